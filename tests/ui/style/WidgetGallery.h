/*
 * Builds a sheet of sample widgets in many states, so that tests can paint it whole or pick out
 * single samples. The constructor fills it section by section: an add method sets a row, and place
 * puts a widget in the next cell, records its caption and takes ownership. Captions, section
 * titles, menu rows and the resizer corner are not components; paint draws them straight onto the
 * sheet, at heights that have to agree with the rows. Widgets that are also gauges are registered
 * with a gauge service, which draws them once showGauges is called. The destructor stops that
 * service before it deletes them.
 */
#pragma once

#include "StyleTestSupport.h"

#include "ui/style/BipolarKnob.h"
#include "ui/style/BypassButton.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/FixedHyphenValueLabel.h"
#include "ui/style/Fonts.h"
#include "ui/style/GainReductionHold.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/style/StereoLinkKnob.h"
#include "ui/style/WideAmountKnob.h"

#include <memory>
#include <vector>

namespace sorbel::test
{
using namespace sorbel;

// Every style the look-and-feel draws, laid out on one sheet with a caption under each sample.
class WidgetGallery : public juce::Component
{
public:
    explicit WidgetGallery (MasteringLookAndFeel& lf) : lookAndFeel (lf)
    {
        // Set before any child is added, so the samples inherit it from the sheet.
        setLookAndFeel (&lookAndFeel);
        // The size has to come first, because place wraps rows by getWidth(). At width 0 every
        // cell would start a new row.
        setSize (1280, 1250);
        addButtons();
        addToggles();
        addSliders();
        addKnobs();
        addLabelsAndCombos();
        addWidgets();
    }

    ~WidgetGallery() override
    {
        // The gauge thread must stop drawing before the gauges go.
        gauges.shutdown();
        // The children go while the gallery is still whole, and gaugeList's pointers dangle from
        // here on.
        owned.clear();
        setLookAndFeel (nullptr);
    }

    // Hands the gauges' drawing to their thread, as the editor does while they show, and waits
    // until each has handed over a picture. False when one has not within the time.
    bool showGauges (int timeoutMs = 3000)
    {
        gauges.activate();
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (;;)
        {
            // The check starts afresh on each pass. With no gauges registered it succeeds at once.
            bool allDrawn = true;
            for (auto* gauge : gaugeList)
                allDrawn = allDrawn && gauge->getFramesHandedOff() >= 1; // a still picture is drawn once
            if (allDrawn)
                return true;
            // The deadline is tested after the gauges, so a timeout of 0 still gets one check, and
            // a picture that arrives during the last sleep still counts.
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            // This blocks the calling thread and does not run the message loop.
            juce::Thread::sleep (5);
        }
    }

    // Every child of the given kind, in the order they were placed.
    template <typename ComponentType>
    std::vector<ComponentType*> findAll() const
    {
        // The cast also accepts derived types, so asking for juce::Slider returns the link and
        // bipolar knobs too. The pointers stay owned by the gallery.
        std::vector<ComponentType*> found;
        for (auto* child : getChildren())
            if (auto* c = dynamic_cast<ComponentType*> (child))
                found.push_back (c);
        return found;
    }

    // The caption under a child, if it has one.
    juce::String captionOf (const juce::Component& child) const
    {
        // The match is by position alone, using the layout of place. The first button spans x 32
        // to 124 and ends at y 52; its caption starts at y 54 and spans 20 to 136. A child moved
        // or resized after placing may no longer match.
        for (const auto& caption : captions)
            if (caption.area.getY() == child.getBottom() + 2 && caption.area.getX() <= child.getX()
                && caption.area.getRight() >= child.getRight())
                return caption.text;
        return {};
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (themeWindowColour());
        g.setColour (themeDimTextColour());
        for (const auto& caption : captions)
        {
            g.setFont (makeMonoFont (9.0f));
            g.drawText (caption.text, caption.area, juce::Justification::centredTop, true);
        }

        // These heights go with the newRow calls in the add methods: the toggles' title at 238
        // stands over their row at 260. A section that moves needs its title moved here as well.
        drawSectionTitle (g, "BUTTONS", 8);
        drawSectionTitle (g, "TOGGLES", 238);
        drawSectionTitle (g, "SLIDERS", 318);
        drawSectionTitle (g, "KNOBS", 578);
        drawSectionTitle (g, "LABELS, COMBO BOXES", 708);
        drawSectionTitle (g, "MENU ITEMS", 788);
        drawSectionTitle (g, "WIDGETS", 985);
        paintMenuItems (g, { 20, 808, 360, 160 });
        // The second copy shows the ticked items highlighted.
        paintMenuItems (g, { 400, 808, 360, 160 }, true);

        g.setColour (themePlateColour());
        // A plate-coloured ground for the corner resizer, which is drawn over the same square.
        g.fillRect (1180, 880, 60, 60);
        juce::Graphics::ScopedSaveState state (g);
        // The look-and-feel is given only a width and height and draws from the origin, so the
        // origin moves to the square. The saved state puts it back when paint ends.
        g.setOrigin ({ 1180, 880 });
        lookAndFeel.drawCornerResizer (g, 60, 60, false, false);
    }

private:
    struct Caption
    {
        juce::String text;
        // Spans the full cell rather than the widget's width; captionOf relies on that.
        juce::Rectangle<int> area;
    };

    // Belongs to the caller and must outlive the gallery.
    MasteringLookAndFeel& lookAndFeel;
    // Declared before owned, so it would be destroyed after the widgets it draws. That is why the
    // destructor shuts it down explicitly instead of leaving it to member order.
    sorbel::GaugeService gauges;
    // Not owning: the same objects are held by owned. showGauges polls this list.
    std::vector<sorbel::ThreadedGauge*> gaugeList;
    // Decibels of gain, negative for reduction. They are written before the bar gets its painter
    // and only read after that, so the painter takes no lock.
    double barHeldDb = 0.0, barLiveDb = 0.0;
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<Caption> captions;
    // Top left corner of the next free cell.
    juce::Point<int> cursor;

    void drawSectionTitle (juce::Graphics& g, const juce::String& text, int y)
    {
        drawThemeCaption (g, text, { 0.0f, (float) y, 4.0f, 14.0f }, 14.0f, 400, true);
    }

    // Puts a widget in the next cell, centred across it, with its caption below. The returned
    // reference is for setting the sample's state and lasts as long as the gallery keeps the
    // widget.
    template <typename ComponentType>
    ComponentType& place (std::unique_ptr<ComponentType> component, int width, int height, const juce::String& caption, int cellWidth)
    {
        // Keeps a margin of 10 pixels at the right. The step down is the new widget's height plus
        // 26: a gap of 2, a caption of 20 and 4 to spare. It uses the new widget's height, not the
        // tallest in the row, so rows that may wrap should hold widgets of one height.
        if (cursor.x + cellWidth > getWidth() - 10)
            cursor = { 20, cursor.y + height + 26 };

        // Taken before the move below, which leaves the pointer null.
        auto& ref = *component;
        addAndMakeVisible (ref);
        // A 92-pixel button in a 116-pixel cell starts 12 pixels in.
        ref.setBounds (cursor.x + (cellWidth - width) / 2, cursor.y, width, height);
        captions.push_back ({ caption, { cursor.x, cursor.y + height + 2, cellWidth, 20 } });
        cursor.x += cellWidth;
        owned.push_back (std::move (component));
        return ref;
    }

    // Starts a row at a fixed height, whatever came before, with the same left margin that place
    // uses when it wraps.
    void newRow (int y) { cursor = { 20, y }; }

    // Stores the drawing options as component properties under their names. An empty list leaves a
    // plain sample.
    static void setProps (juce::Component& c, std::initializer_list<std::pair<const char*, juce::var>> props)
    {
        for (const auto& [name, value] : props)
            c.getProperties().set (name, value);
    }

    // Text is the last argument, so a sample with its own text has to spell out enabled and width
    // as well.
    void addButton (const juce::String& caption, std::initializer_list<std::pair<const char*, juce::var>> props,
                    bool toggled, bool enabled = true, int width = 92, const juce::String& text = "CAPTION")
    {
        auto& button = place (std::make_unique<juce::TextButton> (text), width, 22, caption, 116);
        setProps (button, props);
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setEnabled (enabled);
    }

    void addButtons()
    {
        // Ten cells of 116 fit across, so the forty buttons fill rows at 30, 78, 126 and 174. One
        // more would open a row at 222 and run into the TOGGLES title at 238.
        newRow (30);
        addButton ("plain", {}, false);
        addButton ("plain on", {}, true);
        addButton ("plain on disabled", {}, true, false);
        addButton ("plain disabled", {}, false, false);
        addButton ("noHalo on", { { "noHalo", true } }, true);
        addButton ("forceLit", { { "forceLit", true } }, false);
        addButton ("noUline on", { { "noUline", true } }, true);
        addButton ("meterGlass", { { "meterGlass", true } }, false);
        addButton ("brightGlyph", { { "brightGlyph", true } }, false);
        addButton ("dimCaption", { { "dimCaption", true } }, false);
        addButton ("noBg", { { "noBg", true } }, false);
        addButton ("tipsPill", { { "tipsPill", true } }, false, true, 92, "TIPS");
        addButton ("tipsPill on", { { "tipsPill", true } }, true, true, 92, "TIPS");
        addButton ("noBg+tipsPill", { { "noBg", true }, { "tipsPill", true } }, false, true, 92, "TIPS");
        addButton ("dlgPlate", { { "dlgPlate", true }, { "dlgFont", 13 } }, false, true, 92, "OK");
        // The blink position is fixed at its two ends and the middle, so a still picture can show
        // all three.
        addButton ("autoLit 0", { { "autoLit", true }, { "autoLitBlink", 0.0 } }, false, true, 92, "AUTO");
        addButton ("autoLit 0.5", { { "autoLit", true }, { "autoLitBlink", 0.5 } }, false, true, 92, "AUTO");
        addButton ("autoLit 1", { { "autoLit", true }, { "autoLitBlink", 1.0 } }, false, true, 92, "AUTO");
        addButton ("radio", { { "radio", true } }, false);
        addButton ("radio on", { { "radio", true } }, true);
        addButton ("yellowPlate", { { "yellowPlate", true } }, false);
        addButton ("yellowPlate on", { { "yellowPlate", true } }, true);
        // This and the next three add one property to yellowPlate, to be compared with the plain
        // "yellowPlate on" before them.
        addButton ("yellowInvert on", { { "yellowPlate", true }, { "yellowInvert", true } }, true);
        addButton ("printArm on", { { "yellowPlate", true }, { "printArm", true } }, true, true, 92, "PRINT");
        addButton ("monitorNeutral on", { { "yellowPlate", true }, { "monitorNeutral", true } }, true);
        addButton ("monitorDead on", { { "yellowPlate", true }, { "monitorDead", true } }, true);
        addButton ("dogEar", { { "dogEar", true } }, false);
        addButton ("dogEar on", { { "dogEar", true } }, true);
        addButton ("dogEar disabled", { { "dogEar", true } }, false, false);
        addButton ("cycleButton", { { "cycleButton", true } }, false);
        addButton ("doubleTicks", { { "doubleTicks", true } }, false);
        addButton ("monitorCycle", { { "cycleButton", true }, { "monitorCycle", true } }, false);
        addButton ("monitor gold", { { "cycleButton", true }, { "monitorCycle", true }, { "monitorGold", true } }, false);
        addButton ("gold dead", { { "cycleButton", true }, { "monitorCycle", true }, { "monitorGold", true }, { "monitorDead", true } }, false);
        addButton ("cycle disabled", { { "cycleButton", true } }, false, false);
        addButton ("tightText", { { "tightText", true } }, false, true, 40, "TIGHTER");
        addButton ("bigCaption", { { "bigCaption", true } }, false, true, 92, "BIG");
        addButton ("dlgFont 12", { { "dlgFont", 12 } }, false);
        // The last two are far narrower than their captions. The cell keeps its 116 pixels, so the
        // captions still have room.
        addButton ("10 px", {}, false, true, 10, "X");
        addButton ("short, no indent", {}, true, true, 14, "WIDE");
    }

    void addToggles()
    {
        newRow (260);
        const auto add = [this] (const juce::String& caption, const juce::String& text, bool on, bool enabled, bool slim)
        {
            auto& toggle = place (std::make_unique<juce::ToggleButton> (text), 80, 22, caption, 116);
            toggle.setToggleState (on, juce::dontSendNotification);
            toggle.setEnabled (enabled);
            // Left unset, not set to false, on the other toggles.
            if (slim)
                toggle.getProperties().set ("slimPlate", true);
        };
        add ("BYPASS off", "BYPASS", false, true, false);
        add ("BYPASS on", "BYPASS", true, true, false);
        add ("SOLO on", "SOLO", true, true, false);
        add ("SOLO on disabled", "SOLO", true, false, false);
        add ("slimPlate on", "SLIM", true, true, true);
    }

    // Places a slider with a range of -1 to 1 and returns it, so that the caller can go on to set
    // colours.
    juce::Slider& addSlider (const juce::String& caption, juce::Slider::SliderStyle style, double value,
                             std::initializer_list<std::pair<const char*, juce::var>> props, int width, int height,
                             bool enabled = true, int cell = 160)
    {
        auto& slider = place (std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox), width, height, caption, cell);
        // The range comes before the value: a JUCE slider starts with 0 to 10, and -0.6 set under
        // that range would be limited to 0.
        slider.setRange (-1.0, 1.0);
        setProps (slider, props);
        if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
        {
            // A two-value slider has a thumb at each end of its span, so the value argument is
            // ignored and both thumbs get fixed places.
            slider.setMinAndMaxValues (-0.5, 0.4, juce::dontSendNotification);
        }
        else
        {
            slider.setValue (value, juce::dontSendNotification);
        }
        slider.setEnabled (enabled);
        return slider;
    }

    void addSliders()
    {
        newRow (340);
        addSlider ("horizontal", juce::Slider::LinearHorizontal, 0.3, {}, 140, 20);
        addSlider ("cutSide 0.2..0.7", juce::Slider::LinearHorizontal, 0.0, { { "cutSide", true }, { "passLo", 0.2 }, { "passHi", 0.7 } }, 140, 20);
        addSlider ("fillRight", juce::Slider::LinearHorizontal, -0.2, { { "fillRight", true } }, 140, 20);
        addSlider ("bipolar centre", juce::Slider::LinearHorizontal, 0.0, { { "bipolar", true } }, 140, 20);
        addSlider ("bipolar -0.6", juce::Slider::LinearHorizontal, -0.6, { { "bipolar", true } }, 140, 20);
        addSlider ("disabled", juce::Slider::LinearHorizontal, 0.3, {}, 140, 20, false);
        addSlider ("two-value", juce::Slider::TwoValueHorizontal, 0.0, {}, 140, 20);

        // The tall samples start below the captions above, which end at 382. Their own captions
        // end at 542, clear of the KNOBS title at 578.
        newRow (390);
        addSlider ("two-value vertical", juce::Slider::TwoValueVertical, 0.0, {}, 30, 130, true, 120);
        auto& fader = addSlider ("fader", juce::Slider::LinearVertical, 0.2, {}, 30, 130, true, 120);
        // Faders and trims share one slider style and carry no properties. The background colour,
        // black here and transparent for the trims, and 4 pixels of width are what set them apart.
        fader.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
        auto& faderOff = addSlider ("fader disabled", juce::Slider::LinearVertical, -0.4, {}, 30, 130, false, 120);
        faderOff.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
        // One value just off the middle and one well to either side of it.
        for (const auto value : { 0.04, 0.4, -0.4 })
        {
            auto& trim = addSlider ("trim " + juce::String (value), juce::Slider::LinearVertical, value, {}, 34, 130, true, 120);
            trim.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        }
    }

    void addKnobs()
    {
        newRow (600);
        // Goes through addSlider, so the knobs also run from -1 to 1 and "knob at start" sits at
        // the lowest value. Eleven cells of 112 end at x 1252, within the limit of 1270; a twelfth
        // would wrap to y 682 and cover the next title at 708.
        const auto knob = [this] (const juce::String& caption, double value, std::initializer_list<std::pair<const char*, juce::var>> props,
                                  bool enabled = true)
        { addSlider (caption, juce::Slider::RotaryHorizontalVerticalDrag, value, props, 56, 56, enabled, 112); };

        knob ("knob", 0.4, {});
        knob ("knob at start", -1.0, {});
        knob ("knob disabled", 0.4, {}, false);
        knob ("gaugeScale 0.5 full", 1.0, { { "gaugeScale", 0.5 } });
        knob ("bipolarArc", -0.5, { { "bipolarArc", true } });
        knob ("bipolarArc gauge 0.5", 1.0, { { "bipolarArc", true }, { "gaugeScale", 0.5 } });
        knob ("weightArcGrad", 0.7, { { "bipolarArc", true }, { "weightArcGrad", true } });
        knob ("centerLabel", 0.2, { { "centerLabel", "Q" } });
        knob ("smallCenterLabel", 0.2, { { "centerLabel", "HZ" }, { "smallCenterLabel", true } });
        knob ("bigCenterLabel", 0.2, { { "centerLabel", "A" }, { "bigCenterLabel", true } });
        knob ("label disabled", 0.2, { { "centerLabel", "Q" } }, false);
    }

    void addLabelsAndCombos()
    {
        newRow (730);
        const auto label = [this] (const juce::String& caption, bool enabled, juce::Colour own)
        {
            auto& l = place (std::make_unique<juce::Label> (juce::String(), "-12.5 dB"), 100, 20, caption, 130);
            l.setJustificationType (juce::Justification::centred);
            l.setEnabled (enabled);
            // A default-made colour is transparent and stands for no colour of its own, which
            // leaves the look-and-feel's colour in force.
            if (! own.isTransparent())
                l.setColour (juce::Label::textColourId, own);
        };
        label ("label", true, {});
        label ("label disabled", false, {});
        label ("own colour", true, juce::Colour (0xFF06CAE7));

        const auto combo = [this] (const juce::String& caption, bool enabled, bool padded)
        {
            // Both kinds reach place as a juce::ComboBox pointer, so the same set-up below serves
            // them. A dynamic_cast still tells the padded one apart.
            auto& box = place (padded ? std::unique_ptr<juce::ComboBox> (std::make_unique<MasteringLookAndFeel::PaddedComboBox>())
                                      : std::make_unique<juce::ComboBox>(),
                               110, 22, caption, 140);
            // Item ids start at 1 because JUCE uses 0 for no selection; id 2 is "WARM".
            box.addItemList ({ "CLEAN", "WARM", "TAPE" }, 1);
            box.setSelectedId (2, juce::dontSendNotification);
            box.setEnabled (enabled);
        };
        combo ("combo", true, false);
        combo ("combo disabled", false, false);
        combo ("padded combo", true, true);
    }

    // Call this after place, since the render size is copied from the owner's bounds here and a
    // later resize would not reach the gauge. The gauge and its owner are the same object in the
    // calls below, passed once as each type.
    void registerGauge (sorbel::ThreadedGauge& gauge, juce::Component& owner)
    {
        gauge.setRenderSize (owner.getWidth(), owner.getHeight(), owner.getWidth(), owner.getHeight(), 1.0f);
        gauges.addGauge (&gauge);
        gaugeList.push_back (&gauge);
    }

    void addWidgets()
    {
        // Five cells of 96, four of 150 and the bar's 160 run from 20 to 1260, just inside the
        // limit of 1270. A wider cell would wrap the bar to y 1044, and its caption would run into
        // the strips at 1060.
        newRow (1008);
        const auto bypass = [this] (const juce::String& caption, bool on, bool forceLit, bool flagged)
        {
            auto& button = place (std::make_unique<BypassButton>(), 46, 16, caption, 96);
            button.setClickingTogglesState (true);
            button.setToggleState (on, juce::dontSendNotification);
            // These two are members of BypassButton, not properties as for the plain buttons.
            button.forceLit = forceLit;
            button.flagged = flagged;
        };
        bypass ("BYPASS off", false, false, false);
        bypass ("BYPASS on", true, false, false);
        bypass ("forceLit", false, true, false);
        bypass ("flagged", false, false, true);
        bypass ("flagged on", true, false, true);

        const auto label = [this] (const juce::String& caption, const juce::String& text, bool enabled)
        {
            auto& l = place (std::make_unique<FixedHyphenValueLabel>(), 110, 18, caption, 150);
            l.setText (text, juce::dontSendNotification);
            l.setFont (makeMonoFont (11.0f));
            l.setJustificationType (juce::Justification::centred);
            l.setColour (juce::Label::textColourId, juce::Colour (0xffe5e7ea));
            // Opens the editor on a double click, not on a single one.
            l.setEditable (false, true);
            l.setEnabled (enabled);
        };
        // The hyphen stands after a long left part, a short one and a medium one; the last text
        // has none.
        label ("hyphen value label", "20.5-18.2k", true);
        label ("label, short left", "5-1200", true);
        label ("label disabled", "120-8k", false);
        label ("label, no hyphen", "OFF", true);

        // A gain-reduction bar whose hold comes from the readouts' peak hold: a deep dip, then a
        // shallower value half a second later, still inside the hold time.
        auto& bar = place (std::make_unique<PanelBarGauge>(), 120, 10, "bar gauge + GR hold", 160);
        // A hand-driven clock makes the hold's result the same on every run. The hold keeps a
        // reference to it, and both end with this method; only the two decibel values live on.
        double clockMs = 10000.0;
        GainReductionHold hold ([&clockMs] { return clockMs; });
        hold.update (-9.0f);
        clockMs += 500.0;
        barLiveDb = -4.0;
        barHeldDb = hold.update (-4.0f);
        // Nothing changes after the first picture, so the gauge need not be drawn again.
        bar.changedTest = [] { return false; };
        // The painter holds a pointer to the gallery, so no drawing may outlast it.
        bar.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintReductionBar (g, area); };
        registerGauge (bar, bar);

        newRow (1060);
        const auto strip = [this] (const juce::String& caption, double trim, float left, float right, bool clip, bool enabled)
        {
            auto& s = place (std::make_unique<InputTrimStrip>(), 22, 150, caption, 72);
            s.setRange (-12.0, 12.0);
            s.setValue (trim, juce::dontSendNotification);
            s.setEnabled (enabled);
            s.clipLit = clip;
            double stripClockMs = 1000.0;
            // Starts louder than the final levels, capped at 0 dB, so the strip sees a fall. For
            // "trim 0" that is -9 and -17 before -18 and -23; for "trim +4.5 clip" both sides
            // start at the cap.
            s.setLevelsAt (std::min (0.0f, left + 9.0f), std::min (0.0f, right + 6.0f), stripClockMs);
            // The clock moves on before the call, so the final levels arrive at 1100, 1200 and
            // 1300 ms.
            for (int i = 0; i < 3; ++i)
                s.setLevelsAt (left, right, stripClockMs += 100.0);
            // The value was set without a notification, so the strip is told by hand, before it is
            // registered for drawing.
            s.noteValueChanged();
            registerGauge (s, s);
        };
        strip ("trim 0", 0.0, -18.0f, -23.0f, false, true);
        strip ("trim +4.5 clip", 4.5, -4.0f, -2.5f, true, true);
        strip ("trim -6", -6.0, -40.0f, -36.0f, false, true);
        strip ("trim off", 2.0, -70.0f, -70.0f, false, false);

        // Four strips of 72 and twelve knobs of 78 end at x 1244, so the whole row fits without
        // wrapping. That matters because the strips are 150 high and the knobs far less.
        const auto knobCell = 78;
        // Shared set-up for the three knob kinds. The range goes in before the value, which would
        // otherwise be limited to the old range.
        const auto setUp = [] (juce::Slider& knob, double minimum, double maximum, double value, bool enabled, bool textBox)
        {
            knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            knob.setRange (minimum, maximum);
            knob.setTextBoxStyle (textBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, ! textBox, 56, 16);
            // Unlike the other samples, these notify at once, so whatever a knob does on a value
            // change has run before it is painted.
            knob.setValue (value, juce::sendNotificationSync);
            knob.setEnabled (enabled);
        };
        const auto link = [&] (const juce::String& caption, double value, bool enabled)
        { setUp (place (std::make_unique<StereoLinkKnob>(), 48, 48, caption, knobCell), 0.0, 1.0, value, enabled, false); };
        link ("link 0", 0.0, true);
        link ("link 0.5", 0.5, true);
        link ("link 1", 1.0, true);
        link ("link off", 0.5, false);

        const auto bipolar = [&] (const juce::String& caption, double value, bool enabled)
        {
            auto& knob = place (std::make_unique<BipolarKnob>(), 48, 48, caption, knobCell);
            knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffe6ce34));
            setUp (knob, -1.0, 1.0, value, enabled, false);
        };
        bipolar ("bipolar centre", 0.0, true);
        bipolar ("bipolar -0.6", -0.6, true);
        bipolar ("bipolar +1", 1.0, true);
        bipolar ("bipolar off", 0.4, false);

        const auto wide = [&] (const juce::String& caption, double value, bool enabled)
        {
            // The 16 pixels of the text box leave 48 of the 64 for the dial, the height of the
            // other knobs in this row.
            auto& knob = place (std::make_unique<WideAmountKnob>(), 56, 64, caption, knobCell);
            knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            setUp (knob, 0.0, 2.0, value, enabled, true);
            // Shows the 0 to 2 range as a percentage: 1.6 becomes "160".
            knob.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)); };
            // The value was set before the text function, so the box still holds the default text
            // until it is refreshed.
            knob.updateText();
        };
        wide ("wide 0.5", 0.5, true);
        wide ("wide 1.0", 1.0, true);
        wide ("wide 1.6", 1.6, true);
        wide ("wide off", 0.7, false);
    }

    // Draws the track, then the live reduction as a bar from the left, then the held value as a
    // thin upright mark over both.
    void paintReductionBar (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto bounds = area.toFloat();
        g.setColour (mapThemeColour (juce::Colour (0xff07080b)));
        g.fillRoundedRectangle (bounds, 2.0f);
        // Full width stands for 20 dB of reduction. On the 120-pixel bar, -4 dB fills 24 pixels
        // and a held -9 dB lies at 54. Positive gain gives no width, and anything below -20 dB
        // stops at the right edge.
        const auto widthOf = [&bounds] (double db) { return (float) juce::jlimit (0.0, 1.0, -db / 20.0) * bounds.getWidth(); };
        g.setColour (mapThemeColour (juce::Colour (0xffd6281f)).withAlpha (0.85f));
        g.fillRoundedRectangle (bounds.withWidth (widthOf (barLiveDb)), 2.0f);
        g.setColour (mapThemeColour (juce::Colour (0xfff3f3f2)));
        // Moved left by half its 1.5-pixel width, so the mark is centred on the held value.
        g.fillRect (bounds.getX() + widthOf (barHeldDb) - 0.75f, bounds.getY(), 1.5f, bounds.getHeight());
    }

    void paintMenuItems (juce::Graphics& g, juce::Rectangle<int> area, bool highlighted = false)
    {
        g.setColour (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId));
        g.fillRect (area);

        struct Item { const char* text; juce::String shortcut; bool ticked, subMenu, active, separator; };
        const Item items[] = {
            { "Plain item", {}, false, false, true, false },
            { "Bulleted preset", bulletGlyph, false, false, true, false },
            { "Ticked item", "Ctrl+Z", true, false, true, false },
            { "Sub-menu", bulletGlyph, false, true, true, false },
            { "MAX|HQ\tlatency 64", {}, true, false, true, false },
            { "NORM|\t", {}, false, true, false, false },
        };

        // Of the 160 pixels, 4 go at the top and bottom and 140 to the header and six items. The
        // 13-pixel rule then runs from 144 to 157, still inside the area.
        auto row = area.reduced (0, 4);
        lookAndFeel.drawPopupMenuSectionHeader (g, row.removeFromTop (20), "SECTION");
        // Only ticked items take the highlight, so a highlighted copy also keeps plain rows for
        // comparison. The two nulls stand for no icon and no text colour of its own.
        for (const auto& item : items)
            lookAndFeel.drawPopupMenuItem (g, row.removeFromTop (20), item.separator, item.active, highlighted && item.ticked,
                                           item.ticked, item.subMenu, item.text, item.shortcut, nullptr, nullptr);

        // The rule is a component without a parent, so it cannot inherit a look-and-feel and is
        // given one, then released from it before it goes out of scope.
        MasteringLookAndFeel::MenuDoubleRule rule;
        rule.setLookAndFeel (&lookAndFeel);
        rule.setSize (area.getWidth(), 13);
        juce::Graphics::ScopedSaveState state (g);
        // The rule paints from its own top left corner, so the origin moves to the space left
        // under the items. The saved state restores it for the rest of paint.
        g.setOrigin (row.getTopLeft());
        rule.paintEntireComponent (g, false);
        rule.setLookAndFeel (nullptr);
    }
};
} // namespace sorbel::test
