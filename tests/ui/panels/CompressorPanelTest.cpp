// The compressor panel in a real window, bound to a processor's parameters: the controls against
// their parameters both ways, the cycling plates, value texts, menus, the BAND and KEY edges, solo
// listen, the transfer graph's mouse zoom and live point, the gain-reduction meter's pixels, the
// tip areas and the layout.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"

#include "support/GaugePictures.h"
#include "support/MessagePump.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include "ui/panels/PanelTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using sorbel::test::GestureCounter;
using sorbel::test::real;
using sorbel::test::setReal;
using namespace sorbel;
// The windows' refresh timer keeps the queue busy: pump for fixed times.
void pumpMessages (int ms) { sorbel::test::pumpMessagesFor (ms + 30); }

// GTEST_SKIP returns from the function it stands in, so this macro has to sit directly in the test
// body, ahead of OpenPanel, whose constructor opens a window.
#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

// A panel of a fresh processor, 400 x 300, in its own desktop window.
struct OpenPanel
{
    // The tips are registered and the size is set before the panel is put into its window, so the
    // layout is in place when the window appears. The pump afterwards runs the messages that a new
    // window queues before a test starts to look at the controls.
    OpenPanel()
    {
        // A test that reads the "tipKey" properties of the controls relies on this call having
        // been made.
        panel.registerTips();
        panel.setBounds (60, 60, 400, 300);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        pumpMessages (50);
    }

    // The current modifiers are a static member of JUCE, so a button or Shift left set by one
    // test's mouse would be seen by the next. The window is then taken down while the panel, the
    // processor and the look and feel it uses are still alive.
    ~OpenPanel()
    {
        juce::ModifierKeys::currentModifiers = {};
        host.reset();
    }

    // Takes a component whose parent is the panel: getBounds gives a rectangle in the parent's
    // coordinates, which are then the coordinates the mouse driver is built on. For a component
    // nested deeper the click would land elsewhere.
    void click (juce::Component& c)
    {
        sorbel::test::MouseDriver mouse (panel);
        mouse.click (c.getBounds().getCentre().toFloat());
        pumpMessages (30);
    }

    // A drag in the window from a point by a travel, in small steps.
    void drag (juce::Point<float> from, juce::Point<float> travel, juce::ModifierKeys mods = {})
    {
        sorbel::test::MouseDriver mouse (panel);
        // The same modifiers go with the move, the press, the steps and the release, so a Shift
        // drag is a Shift drag from start to end.
        mouse.move (from, mods);
        mouse.down (from, mods);
        // Ten equal steps. The tenth lands exactly on from + travel, where the button is then
        // released, so the release adds no movement of its own and the total travel is what the
        // caller asked for.
        for (int i = 1; i <= 10; ++i)
            mouse.drag (from + travel * (static_cast<float> (i) / 10.0f), mods);
        mouse.up (from + travel, mods);
        pumpMessages (20);
    }

    // The order of these members matters. The look and feel is built first and destroyed last, the
    // processor exists before the panel that binds to its parameters, and the window, which refers
    // to the panel, goes before either of them.
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    CompressorPanel panel { processor.getValueTreeState() };
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

// The x of a value on a range slider's track, from JUCE's linear slider geometry.
float thumbX (juce::Slider& s, double value)
{
    // The track comes from the look and feel in the slider's own coordinates, so the slider's x is
    // added to get a point in the panel, as the mouse helpers need it. The proportion goes through
    // the slider's own value mapping, so a skewed range is handled as the slider handles it.
    const auto layout = s.getLookAndFeel().getSliderLayout (s);
    const auto track = layout.sliderBounds;
    return static_cast<float> (s.getX() + track.getX()) + static_cast<float> (s.valueToProportionOfLength (value)) * static_cast<float> (track.getWidth());
}

// Walks both plates by real clicks and by host changes. Each click must move its parameter by one
// step, change the text on the plate, and be reported to the host as one begin and one end.
TEST (CompressorPanel, KneePlateCyclesThroughItsListAndLrPlateThroughItsSteps)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    setReal (p, pid::compKnee, 0.0f);
    pumpMessages (20);
    EXPECT_EQ (panel.kneeButton.getButtonText(), "0dB");
    // The list in the order the clicks reach it, starting from the 0 dB set above. The last entry
    // is the wrap from 30 back to 0.
    const float steps[] = { 1, 3, 5, 10, 15, 20, 25, 30, 0 };
    for (const float expected : steps)
    {
        // Made anew for each click, so the counts below belong to that click alone.
        GestureCounter counter (p, pid::compKnee);
        open.click (panel.kneeButton);
        EXPECT_FLOAT_EQ (real (p, pid::compKnee), expected);
        EXPECT_EQ (panel.kneeButton.getButtonText(), juce::String (static_cast<int> (expected)) + "dB");
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
    }
    // Values a host can set that are not in the plate's list. The results fit rounding to a whole
    // dB first and then taking the first entry above it, or 0 when there is none. So 2.4 counts as
    // 2 and goes to 3, 2.6 counts as 3 and goes to 5, and 29.6 counts as 30 and wraps to 0.
    const struct
    {
        float from, to;
    } between[] = { { 7.4f, 10.0f }, { 40.0f, 0.0f }, { 2.4f, 3.0f }, { 2.6f, 5.0f }, { 12.0f, 15.0f }, { 29.6f, 0.0f } };
    for (const auto& c : between)
    {
        setReal (p, pid::compKnee, c.from);
        pumpMessages (10);
        // Called directly and not through a click, because this loop checks the choice of the next
        // value and not the mouse path, which the loop above covers.
        panel.cycleKnee();
        EXPECT_FLOAT_EQ (real (p, pid::compKnee), c.to) << "from " << c.from;
    }

    // "100" is the default; a click goes round to 0 %.
    EXPECT_EQ (panel.lrButton.getButtonText(), "100%");
    // The parameter holds the index into this list, not the percentage. It starts at index 4,
    // shown as 100%, so the first click wraps to index 0.
    const char* const lr[] = { "0%", "25%", "50%", "75%", "100%" };
    for (int i = 0; i < 5; ++i)
    {
        GestureCounter counter (p, pid::compLrLink);
        open.click (panel.lrButton);
        EXPECT_EQ (real (p, pid::compLrLink), static_cast<float> (i));
        EXPECT_EQ (panel.lrButton.getButtonText(), lr[i]);
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
    }
    // The other direction: the host sets index 2 and the plate has to show the third text without
    // a click.
    setReal (p, pid::compLrLink, 2.0f);
    pumpMessages (20);
    EXPECT_EQ (panel.lrButton.getButtonText(), "50%");
}

// Checks the conversions between value and text in both directions, then sends one typed value the
// whole way to the parameter.
TEST (CompressorPanel, DetectorAndPercentKnobsShowAndReadTheirTexts)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;

    // The knob runs from 0 to 100 and shows half its value in milliseconds, so 15 reads 7.5ms and
    // 100 reads 50ms. Values under 0.05 read PEAK, while 0.05 itself is already a time and reads
    // 0.0ms. From 10 ms on the decimal is dropped: 19.8 gives 9.9ms, 20 gives 10ms.
    const struct
    {
        double value;
        const char* text;
    } detector[] = { { 0.0, "PEAK" }, { 0.04, "PEAK" }, { 0.05, "0.0ms" }, { 15.0, "7.5ms" }, { 19.8, "9.9ms" }, { 20.0, "10ms" }, { 50.0, "25ms" }, { 100.0, "50ms" } };
    for (const auto& c : detector)
        EXPECT_EQ (panel.detectKnob.getTextFromValue (c.value), c.text) << c.value;
    // Typed numbers are milliseconds, so they are doubled to get the knob's value: 30 becomes 60.
    // The result is held within the knob's range, so 80 would be 160 and stops at 100, and -3
    // stops at 0. The word for peak is accepted in any case and with spaces around it.
    const struct
    {
        const char* text;
        double value;
    } typed[] = { { "Peak", 0.0 }, { " PEAK ", 0.0 }, { "peak", 0.0 }, { "30", 60.0 }, { "80", 100.0 }, { "7.5ms", 15.0 }, { "-3", 0.0 } };
    for (const auto& c : typed)
        EXPECT_DOUBLE_EQ (panel.detectKnob.getValueFromText (c.text), c.value) << c.text;

    for (auto* knob : { &panel.mixKnob, &panel.flexKnob })
    {
        // The percentage is rounded to the nearest whole number, not cut off: 0.996 is 99.6 % and
        // reads 100 %, and 0.504 reads 50 %.
        EXPECT_EQ (knob->getTextFromValue (0.996), "100 %");
        EXPECT_EQ (knob->getTextFromValue (0.504), "50 %");
        EXPECT_EQ (knob->getTextFromValue (0.0), "0 %");
        // Typed text is a percentage with or without its sign, and fractions are kept even though
        // the display rounds: 12.5 gives 0.125.
        EXPECT_DOUBLE_EQ (knob->getValueFromText ("50 %"), 0.5);
        EXPECT_DOUBLE_EQ (knob->getValueFromText ("12.5"), 0.125);
    }

    // Typed into the box, the texts reach the parameters.
    panel.detectKnob.setValue (panel.detectKnob.getValueFromText ("30"), juce::sendNotificationSync);
    // The notification was synchronous, so the parameter can be read without pumping. 30 ms is
    // stored as 60.
    EXPECT_FLOAT_EQ (real (open.processor, pid::compDetect), 60.0f);
    EXPECT_EQ (panel.detectKnob.getTextFromValue (panel.detectKnob.getValue()), "30ms");
}

// Reads the menu as data and never opens it as a popup, then passes item IDs to the method that
// takes the menu's result. An item's ID is the parameter's index plus 1, since 0 is what a JUCE
// menu returns when nothing was chosen.
TEST (CompressorPanel, ModeMenuListsTheModesInItsOrderAndItsResultSetsTheMode)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    EXPECT_EQ (panel.modeButton.getButtonText(), "BUS");
    const auto menu = panel.buildModeMenu();
    juce::StringArray headers, texts;
    juce::Array<int> ids;
    int ticked = 0, separators = 0;
    // Sorts the items into headers, separators and choices. Items with a custom component or
    // without a positive ID are passed over, as they are not modes.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headers.add (item.text);
        else if (item.isSeparator)
            ++separators;
        else if (item.itemID > 0 && item.customComponent == nullptr)
        {
            ids.add (item.itemID);
            texts.add (item.text);
            EXPECT_TRUE (item.isEnabled);
            if (item.isTicked)
                ticked = item.itemID;
        }
    }
    EXPECT_EQ (headers, juce::StringArray ("Master Bus", "Character"));
    EXPECT_GE (separators, 1);
    // The menu's order differs from the parameter's order, so the IDs are not ascending. An index
    // must be taken from the ID and not from the position in the menu: the first entry has ID 6
    // and stands for index 5.
    EXPECT_EQ (ids, (juce::Array<int> { 6, 2, 8, 3, 4, 7, 5, 1 }));
    // ID 2 is index 1, the mode whose plate reads BUS at the start.
    EXPECT_EQ (ticked, 2);
    EXPECT_EQ (texts[0], "NEUTRAL  -  neutral reference - CHARA adds a color-free saturation");
    EXPECT_EQ (texts[2], "VARI-MU  -  tube re-bias - the ratio itself grows with the program");
    EXPECT_EQ (texts[7], "VCA  -  feed-forward precision - fast, honest, a trace of odd order");

    GestureCounter counter (p, pid::compMode);
    // ID 8 is index 7, the third entry of the menu, whose plate text is V-MU.
    panel.applyModeMenuResult (8);
    pumpMessages (30);
    EXPECT_EQ (real (p, pid::compMode), 7.0f);
    EXPECT_EQ (panel.modeButton.getButtonText(), "V-MU");
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    // None of these may write: 0 is a dismissed menu, -1 lies below the range, and 9 is one past
    // the eight modes. The parameter must still hold 7 afterwards.
    for (const int outside : { 0, -1, 9 })
        panel.applyModeMenuResult (outside);
    pumpMessages (30);
    EXPECT_EQ (real (p, pid::compMode), 7.0f);

    // Index 5 belongs to ID 6, the menu's first entry. The plate uses a shorter text than the menu
    // does.
    setReal (p, pid::compMode, 5.0f);
    pumpMessages (20);
    EXPECT_EQ (panel.modeButton.getButtonText(), "NEUTRL");
}

// One builder and one result handler serve both slope plates, with a flag that selects the key's
// list or the band's. The two lists differ in length, so the same index can mean a different slope
// in each.
TEST (CompressorPanel, SlopeMenusShowTheChoicesAndWriteOneGesture)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    EXPECT_EQ (panel.bandSlopeButton.getButtonText(), "6dB");
    EXPECT_EQ (panel.keySlopeButton.getButtonText(), "24dB");
    // The key's list has 18 dB/oct as an extra third entry, giving eight choices against the
    // band's seven. The ticked IDs match the plates read above: 6dB is the band's first entry,
    // 24dB the key's fourth.
    const struct
    {
        bool key;
        juce::StringArray texts;
        int ticked;
    } menus[] = {
        { false, { "6 dB/oct (soft)", "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "96 dB/oct", "128 dB/oct" }, 1 },
        { true, { "6 dB/oct (soft)", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "96 dB/oct", "128 dB/oct" }, 4 },
    };
    for (const auto& m : menus)
    {
        juce::StringArray texts;
        int ticked = 0;
        const auto menu = panel.buildSlopeMenu (m.key);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID > 0 && it.getItem().customComponent == nullptr)
            {
                texts.add (it.getItem().text);
                // The text was added just before, so the size of the list is the item's position
                // counted from 1. The IDs therefore have to run 1, 2, 3 without gaps.
                EXPECT_EQ (it.getItem().itemID, texts.size());
                if (it.getItem().isTicked)
                    ticked = it.getItem().itemID;
            }
        EXPECT_EQ (texts, m.texts);
        EXPECT_EQ (ticked, m.ticked);
    }

    GestureCounter counter (p, pid::compKeySlope);
    // ID 7 is index 6, which in the key's list is 96 dB/oct.
    panel.applySlopeMenuResult (true, 7);
    EXPECT_EQ (real (p, pid::compKeySlope), 6.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    pumpMessages (20);
    EXPECT_EQ (panel.keySlopeButton.getButtonText(), "96dB");
    panel.applySlopeMenuResult (true, 0);
    // ID 8 exists in the key's menu but is one past the end of the band's, so the band's slope has
    // to stay at index 0.
    panel.applySlopeMenuResult (false, 8);
    EXPECT_EQ (real (p, pid::compKeySlope), 6.0f);
    EXPECT_EQ (real (p, pid::compBandSlope), 0.0f);
    // The same index 6 that reads 96dB on the key's plate reads 128dB on the band's, because the
    // band's list lacks the 18 dB entry.
    setReal (p, pid::compBandSlope, 6.0f);
    pumpMessages (20);
    EXPECT_EQ (panel.bandSlopeButton.getButtonText(), "128dB");
}

// Every control against its parameter: a drag or click in the window writes it as one host
// gesture, and the control follows the parameter when the host moves it.
TEST (CompressorPanel, EveryControlWritesItsParameterAsOneGestureAndFollowsTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    // One parameter with the control that carries its value. The control is written through in the
    // first half of the loop below and must follow hostValue in the second half.
    struct Row
    {
        const char* id;
        juce::Component* control;
        float hostValue;
        juce::Component* face = nullptr; // a caption control that drives the carrier
    };
    const Row rows[] = {
        { pid::compThresh, &panel.thresholdKnob, -30.0f },  { pid::compRatio, &panel.ratioKnob, 4.0f },
        { pid::compAttack, &panel.attackKnob, 30.0f },      { pid::compRelease, &panel.releaseKnob, 300.0f },
        { pid::compMakeup, &panel.makeupKnob, 3.0f },       { pid::compRange, &panel.rangeKnob, 12.0f },
        { pid::compDetect, &panel.detectKnob, 40.0f },      { pid::compChara, &panel.charaKnob, 0.2f },
        { pid::compDevel, &panel.develKnob, 0.7f },         { pid::compMix, &panel.mixKnob, 0.4f },
        { pid::compFlexflow, &panel.flexKnob, 0.6f },       { pid::compIntrim, &panel.trimStrip, -4.0f },
        { pid::compKnee, &panel.kneeHolder, 12.0f, &panel.kneeButton },
        { pid::compLrLink, &panel.lrCombo, 1.0f, &panel.lrButton },
        { pid::compMode, &panel.modeCombo, 4.0f },
        { pid::compBandEn, &panel.bandButton, 0.0f },       { pid::compKeyEn, &panel.keyButton, 0.0f },
        { pid::compHq, &panel.hqButton, 0.0f },             { pid::compSolo, &panel.soloButton, 0.0f },
        { pid::compBypass, &panel.bypassToggle, 0.0f },
    };

    // Brings the three kinds of control to the parameter's scale. A combo box's selected ID is one
    // more than the index, hence the minus 1. The final -1 is for a control of another kind and
    // equals none of the host values in the table.
    auto controlValue = [] (juce::Component* c) -> double {
        if (auto* s = dynamic_cast<juce::Slider*> (c))
            return s->getValue();
        if (auto* b = dynamic_cast<juce::Button*> (c))
            return b->getToggleState() ? 1.0 : 0.0;
        if (auto* combo = dynamic_cast<juce::ComboBox*> (c))
            return combo->getSelectedId() - 1;
        return -1.0;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        GestureCounter counter (p, row.id);
        const float before = real (p, row.id);
        // Null for buttons and combo boxes, which selects the branches further down.
        auto* slider = dynamic_cast<juce::Slider*> (row.control);
        // Tested before the slider branch, because the carriers of these rows are not what the
        // user clicks: the plate is clicked and the carrier's value is compared afterwards.
        if (row.face != nullptr)
            open.click (*row.face);
        else if (slider != nullptr)
        {
            // Drags away from the nearer end of the range, so the value has room to move. A slider
            // above its middle is dragged down, the others up. Without this a knob resting at its
            // maximum would not change and the test for a changed parameter would fail.
            const float sign = slider->valueToProportionOfLength (slider->getValue()) > 0.5 ? -1.0f : 1.0f;
            // The strip is a linear vertical slider, so where the pointer stands along it matters.
            // The press is 20 px to one side of the centre and the 24 px of travel end 4 px to the
            // other side, while the knobs are pressed at their centre.
            const bool vertical = slider == &panel.trimStrip;
            open.drag (slider->getBounds().getCentre().toFloat().translated (0.0f, vertical ? 20.0f * sign : 0.0f),
                       { 0.0f, -24.0f * sign });
        }
        else if (row.control == &panel.modeCombo)
        {
            // The menu's result is applied directly, so no popup has to be opened and clicked. ID
            // 1 is index 0, which differs from the starting index 1.
            panel.applyModeMenuResult (1);
            pumpMessages (30);
        }
        else if (row.control == &panel.bypassToggle)
        {
            panel.bypassToggle.setToggleState (true, juce::sendNotificationSync); // the chain section's header drives it
        }
        else
            open.click (*row.control);
        pumpMessages (20);
        EXPECT_NE (real (p, row.id), before);
        // The tolerance grows with the value: 1e-3 plus a thousandth of it, so about 0.3 for a
        // release time of 300 and 0.001 close to zero.
        EXPECT_NEAR (real (p, row.id), controlValue (row.control), std::abs (real (p, row.id)) * 1e-3 + 1e-3);
        // Checked before the host's change below, so the counts cover just the user's action.
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);

        setReal (p, row.id, row.hostValue);
        pumpMessages (30);
        EXPECT_NEAR (controlValue (row.control), row.hostValue, std::abs (row.hostValue) * 1e-3 + 1e-3);
    }
}

// Covers the two range sliders and their readouts: host changes, drags of one thumb, the limits of
// the key's two parameters, and texts typed into the readouts. The blocks build on one another, so
// the edges left by one are the start of the next.
TEST (CompressorPanel, BandAndKeyReadoutsFollowTheirEdgesBothWays)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    // Both rows are switched on first, since a row's range and readout are disabled while its
    // toggle is off.
    setReal (p, pid::compBandEn, 1.0f);
    setReal (p, pid::compKeyEn, 1.0f);

    // The host moves the edges: thumbs and readouts follow.
    setReal (p, pid::compLc, 120.0f);
    setReal (p, pid::compHc, 9000.0f);
    setReal (p, pid::compKey, 80.0f);
    setReal (p, pid::compKeyHc, 2500.0f);
    pumpMessages (30);
    EXPECT_NEAR (panel.bandRange.getMinValue(), 120.0, 0.1);
    EXPECT_NEAR (panel.bandRange.getMaxValue(), 9000.0, 1.0);
    EXPECT_EQ (panel.bandReadout.getText(), "120 - 9k");
    EXPECT_EQ (panel.keyReadout.getText(), "80 - 2.5k");

    // A drag of the band's low thumb writes "comp_lc" as one gesture and leaves "comp_hc".
    {
        // Both edges are counted, so the test can tell that moving the low thumb opens no gesture
        // on the high edge.
        GestureCounter low (p, pid::compLc), high (p, pid::compHc);
        // The drag has to begin on the low thumb itself, so its x is worked out from the current
        // value rather than taken from the middle of the slider.
        const float x = thumbX (panel.bandRange, panel.bandRange.getMinValue());
        open.drag ({ x, static_cast<float> (panel.bandRange.getBounds().getCentreY()) }, { 25.0f, 0.0f });
        EXPECT_GT (real (p, pid::compLc), 150.0f);
        EXPECT_NEAR (real (p, pid::compHc), 9000.0f, 1.0f);
        EXPECT_EQ (low.begins, 1);
        EXPECT_EQ (low.ends, 1);
        EXPECT_EQ (high.begins, 0);
        EXPECT_NEAR (panel.bandRange.getMinValue(), real (p, pid::compLc), 0.01);
        // The exact frequency depends on where the drag ends in pixels, so the low half of the
        // text is formed from the parameter. The high half is fixed.
        EXPECT_EQ (panel.bandReadout.getText(), sorbel::formatFrequency (real (p, pid::compLc)) + " - 9k");
    }

    // The key's low edge ends at 5 kHz though the range goes on: dragging the thumb past it
    // leaves the thumb and the readout on what the parameter took.
    {
        // Taken while the low edge is still at 80 Hz. The high edge is then moved to 40 kHz to
        // clear the way, so the drag's end at 30 kHz is stopped by the parameter's own limit and
        // not by the other thumb.
        const float x = thumbX (panel.keyRange, panel.keyRange.getMinValue());
        setReal (p, pid::compKeyHc, 40000.0f);
        pumpMessages (20);
        const float to = thumbX (panel.keyRange, 30000.0);
        open.drag ({ x, static_cast<float> (panel.keyRange.getBounds().getCentreY()) }, { to - x, 0.0f });
        // The parameter cuts 30 kHz down to 5 kHz. The two checks that follow make sure the thumb
        // and the text go back to what was stored and do not stay at the pointer.
        EXPECT_FLOAT_EQ (real (p, pid::compKey), 5000.0f);
        EXPECT_NEAR (panel.keyRange.getMinValue(), 5000.0, 0.5);
        EXPECT_EQ (panel.keyReadout.getText(), "5k - 40k");
    }
    // ... and its high edge at 20 Hz.
    {
        setReal (p, pid::compKey, 5.0f);
        pumpMessages (20);
        // The low edge has just been put at 5 Hz, so the high thumb can be pulled to 6 Hz without
        // meeting it. What stops it at 20 is the parameter's lower limit.
        const float x = thumbX (panel.keyRange, panel.keyRange.getMaxValue());
        const float to = thumbX (panel.keyRange, 6.0);
        open.drag ({ x, static_cast<float> (panel.keyRange.getBounds().getCentreY()) }, { to - x, 0.0f });
        EXPECT_FLOAT_EQ (real (p, pid::compKeyHc), 20.0f);
        EXPECT_NEAR (panel.keyRange.getMaxValue(), 20.0, 0.01);
        EXPECT_EQ (panel.keyReadout.getText(), "5 - 20");
    }

    // Typed edges: the half that was double-clicked takes the value, never crossing the other.
    setReal (p, pid::compLc, 100.0f);
    setReal (p, pid::compHc, 8000.0f);
    pumpMessages (20);
    // One driver is kept for the edits that follow, because a double click is made of two clicks
    // from the same mouse.
    sorbel::test::MouseDriver mouse (panel);
    // Opens the readout's editor, puts the text in and commits it. The click lands at a quarter or
    // three quarters of the width, which chooses the low or the high edge. An ASSERT in here
    // leaves just the lambda, not the test.
    const auto edit = [&] (juce::Label& readout, bool rightHalf, const juce::String& text) {
        const auto b = readout.getBounds();
        const juce::Point<float> at { static_cast<float> (b.getX() + (rightHalf ? b.getWidth() * 3 / 4 : b.getWidth() / 4)),
                                      static_cast<float> (b.getCentreY()) };
        mouse.click (at);
        mouse.click (at);
        pumpMessages (30);
        auto* editor = readout.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << "a double click opens the editor";
        // The text is put in without a change message; it takes effect when the editor is closed.
        editor->setText (text, false);
        // The false means the editor's contents are not thrown away, so closing it commits the
        // text as Return would.
        readout.hideEditor (false);
        pumpMessages (30);
    };
    {
        GestureCounter low (p, pid::compLc);
        edit (panel.bandReadout, false, "12k");
        // The low edge is now equal to the high edge at 8 kHz, which the next edit relies on.
        EXPECT_NEAR (real (p, pid::compLc), 8000.0f, 0.5f) << "a low edge above the high edge stops there";
        EXPECT_EQ (low.begins, 1);
        EXPECT_EQ (low.ends, 1);
    }
    // The low edge still stands at 8 kHz, so a typed 50 for the high edge is held there and
    // nothing moves.
    edit (panel.bandReadout, true, "50");
    EXPECT_NEAR (real (p, pid::compHc), 8000.0f, 0.5f) << "a high edge below the low edge stops there";
    // Moves the low edge out of the way again, so that 2.5 kHz is a permitted high edge in the
    // next edit.
    setReal (p, pid::compLc, 100.0f);
    pumpMessages (20);
    edit (panel.bandReadout, true, "2.5k");
    EXPECT_NEAR (real (p, pid::compHc), 2500.0f, 0.5f);
    EXPECT_EQ (panel.bandReadout.getText(), "100 - 2.5k");
    // With the high edge at 40 kHz a typed 9 kHz would not cross it, so the result of 5 kHz comes
    // from the parameter's limit alone.
    setReal (p, pid::compKeyHc, 40000.0f);
    pumpMessages (20);
    edit (panel.keyReadout, false, "9k");
    EXPECT_FLOAT_EQ (real (p, pid::compKey), 5000.0f) << "the key's low edge ends at 5 kHz";
    EXPECT_EQ (panel.keyReadout.getText(), "5k - 40k");
}

// Runs the four combinations of the two toggles. Mixed states are what shows that a toggle does
// not reach into the other row.
TEST (CompressorPanel, BandAndKeyTogglesEnableTheirOwnRowOnly)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    for (const bool bandOn : { false, true })
        for (const bool keyOn : { false, true })
        {
            setReal (p, pid::compBandEn, bandOn ? 1.0f : 0.0f);
            setReal (p, pid::compKeyEn, keyOn ? 1.0f : 0.0f);
            pumpMessages (20);
            EXPECT_EQ (panel.bandRange.isEnabled(), bandOn);
            EXPECT_EQ (panel.bandReadout.isEnabled(), bandOn);
            EXPECT_EQ (panel.bandSlopeButton.isEnabled(), bandOn);
            EXPECT_EQ (panel.keyRange.isEnabled(), keyOn);
            EXPECT_EQ (panel.keyReadout.isEnabled(), keyOn);
            EXPECT_EQ (panel.keySlopeButton.isEnabled(), keyOn);
        }
}

// Listening is reported through onSoloListen as a flag and a source number. A press on a listening
// control while SOLO is on has to report the start, and the release the end.
TEST (CompressorPanel, SoloListenArmsOnTheListeningControlsOnly)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    // Records the calls in order, so a missing, doubled or misplaced call shows when the whole
    // list is compared.
    std::vector<std::pair<bool, int>> calls;
    panel.onSoloListen = [&] (bool on, int source) { calls.emplace_back (on, source); };
    // The ranges of both rows are dragged below, so both rows must be enabled.
    setReal (p, pid::compBandEn, 1.0f);
    setReal (p, pid::compKeyEn, 1.0f);

    const auto dragOn = [&] (juce::Component& c) {
        const auto at = c.getBounds().getCentre().toFloat();
        open.drag (at, { 0.0f, -10.0f });
    };
    setReal (p, pid::compSolo, 0.0f);
    pumpMessages (20);
    // The ratio knob does listen when SOLO is on, as the table below shows, so the silence here is
    // due to SOLO being off and not to the choice of knob.
    dragOn (panel.ratioKnob);
    EXPECT_TRUE (calls.empty()) << "SOLO off";

    setReal (p, pid::compSolo, 1.0f);
    pumpMessages (20);
    for (auto* quiet : { static_cast<juce::Component*> (&panel.makeupKnob), static_cast<juce::Component*> (&panel.mixKnob),
                         static_cast<juce::Component*> (&panel.flexKnob), static_cast<juce::Component*> (&panel.trimStrip) })
        dragOn (*quiet);
    open.click (panel.kneeButton);
    EXPECT_TRUE (calls.empty()) << "MAKEUP, MIX, Flex-Flow, KNEE and IN do not listen";

    // The knobs report source 0, the band's range 1 and the key's range 2. The call at release
    // carries 0 whichever source was armed, so a receiver cannot learn from it what has ended.
    const struct
    {
        juce::Component* control;
        int source;
    } listening[] = { { &panel.thresholdKnob, 0 }, { &panel.ratioKnob, 0 }, { &panel.attackKnob, 0 }, { &panel.releaseKnob, 0 },
                      { &panel.rangeKnob, 0 },     { &panel.detectKnob, 0 }, { &panel.charaKnob, 0 },  { &panel.develKnob, 0 },
                      { &panel.bandRange, 1 },     { &panel.keyRange, 2 } };
    for (const auto& l : listening)
    {
        // Cleared per control, so the comparison sees exactly the two calls of this drag.
        calls.clear();
        dragOn (*l.control);
        EXPECT_EQ (calls, (std::vector<std::pair<bool, int>> { { true, l.source }, { false, 0 } })) << l.control->getName();
        EXPECT_FALSE (panel.isListenArmed());
    }
}

// Bypass turns the fill of six knobs to a translucent grey and leaves the others in their own
// colours. Switching it off must bring the teal back.
TEST (CompressorPanel, BypassTintsTheMainKnobsOnly)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    const auto fill = [] (juce::Slider& s) { return s.findColour (juce::Slider::rotarySliderFillColourId); };
    const juce::Colour teal (0xff1cb8ba);

    setReal (p, pid::compBypass, 1.0f);
    pumpMessages (20);
    // The alpha of 0x59 is 89 of 255, about 35 %. It is part of the comparison, so a grey of the
    // same hue at another opacity fails.
    const auto grey = sorbel::themePaletteColour (sorbel::dimTextColumn).withAlpha (static_cast<juce::uint8> (0x59));
    for (auto* knob : { &panel.thresholdKnob, &panel.ratioKnob, &panel.mixKnob, &panel.attackKnob, &panel.releaseKnob, &panel.makeupKnob })
        EXPECT_EQ (fill (*knob), grey);
    EXPECT_EQ (fill (panel.rangeKnob), teal);
    EXPECT_EQ (fill (panel.detectKnob), teal);
    EXPECT_EQ (fill (panel.charaKnob), juce::Colour (0xfff3f3f2));
    EXPECT_EQ (fill (panel.develKnob), juce::Colour (0xfff3f3f2));
    EXPECT_EQ (fill (panel.flexKnob), juce::Colour (0xffe6ce34));

    setReal (p, pid::compBypass, 0.0f);
    pumpMessages (20);
    for (auto* knob : { &panel.thresholdKnob, &panel.ratioKnob, &panel.mixKnob, &panel.attackKnob, &panel.releaseKnob, &panel.makeupKnob })
        EXPECT_EQ (fill (*knob), teal);
}

// The axes as the graph's design gives them, written here from the threshold, makeup and view.
struct ModelAxes
{
    // The input range (x) and the output range (y) of the graph in dB.
    float xlo, xhi, ylo, yhi;
};

ModelAxes modelAxes (float thr, float mk, float zoom, float offX, float offY)
{
    // Half of the visible span: 36 dB at zoom 1, so 72 dB in all, and 4.5 dB at zoom 8. The input
    // axis is centred on the threshold plus its offset, the output axis also on the makeup. With a
    // threshold of -20 and 6 dB of makeup, zoom 1 shows inputs from -56 to 16 and outputs from -50
    // to 22.
    const float h = 36.0f / zoom;
    return { thr + offX - h, thr + offX + h, thr + mk + offY - h, thr + mk + offY + h };
}

// Drives the graph's view by mouse: a plain drag zooms about the pressed point, a Shift drag pans,
// and a double click or RESET returns to the default view. The steps run on one panel, so each
// begins with the zoom and offsets the last one left.
TEST (CompressorPanelGraph, DragZoomKeepsTheValueUnderThePointerAndDoubleClickRestores)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compThresh, -20.0f);
    setReal (p, pid::compMakeup, 6.0f);
    pumpMessages (20);
    const auto g = panel.graphRect;
    // The drags below travel up to 200 px, and the positions are divided by this width, so a
    // collapsed layout has to stop the test here.
    ASSERT_GT (g.getWidth(), 100.0f);

    // The input and output value under a graph point, from the model's axes.
    const auto valuesAt = [&] (juce::Point<float> at) {
        // Uses the panel's zoom and offsets but the test's own axis formula. The output is
        // measured down from the top, because pixel rows grow downwards while dB grow upwards.
        const auto a = modelAxes (-20.0f, 6.0f, panel.zoomX, panel.offsetX, panel.offsetY);
        return juce::Point<float> { a.xlo + (a.xhi - a.xlo) * (at.x - g.getX()) / g.getWidth(),
                                    a.yhi - (a.yhi - a.ylo) * (at.y - g.getY()) / g.getHeight() };
    };

    // Deliberately off the centre. At the centre a zoom would keep the value in place with no
    // change of offset, and the correction that holds the value under the pointer would go
    // untested.
    const juce::Point<float> press { g.getX() + g.getWidth() * 0.3f, g.getY() + g.getHeight() * 0.6f };
    const auto before = valuesAt (press);
    open.drag (press, { 100.0f, 0.0f });
    // A travel of 100 px to the right multiplies the zoom by e^0.4, which is 0.004 per pixel in
    // the exponent.
    EXPECT_NEAR (panel.zoomX, std::exp (0.4f), 1e-4f);
    EXPECT_EQ (panel.zoomY, panel.zoomX);
    const auto after = valuesAt (press);
    EXPECT_NEAR (after.x, before.x, 1e-3f);
    EXPECT_NEAR (after.y, before.y, 1e-3f);

    // Down zooms out; the zoom stays within 0.5 .. 8.
    open.drag (press, { 0.0f, 60.0f });
    // The same 0.004 per pixel the other way: 60 px down multiply by e^-0.24. Together with the
    // first drag that leaves e^0.16, about 1.17.
    EXPECT_NEAR (panel.zoomX, std::exp (0.4f) * std::exp (-0.24f), 1e-4f);
    // Three more drags of 80 px multiply by e^-0.96, about 0.38. From 1.17 that would give 0.45,
    // so the lower limit of 0.5 is what shows.
    for (int i = 0; i < 3; ++i)
        open.drag (press, { 0.0f, 80.0f });
    EXPECT_FLOAT_EQ (panel.zoomX, 0.5f);
    // The 200 px to the right alone are worth e^0.8 per drag. Four of them from 0.5 would reach
    // about 12, so the upper limit of 8 has to hold. The start lies at the left edge so that the
    // travel fits into the graph.
    for (int i = 0; i < 4; ++i)
        open.drag ({ g.getX() + 2.0f, g.getBottom() - 30.0f }, { 200.0f, -20.0f });
    EXPECT_FLOAT_EQ (panel.zoomX, 8.0f);

    // Shift pans: 1/4 of the width moves the input centre by a quarter of the input span.
    const float zoom = panel.zoomX, offX = panel.offsetX, offY = panel.offsetY;
    // At zoom 8 the visible span is 9 dB, so a quarter of the width is 2.25 dB. The picture
    // follows the pointer, so a drag to the right shows lower inputs and lowers offsetX, and a
    // drag upwards lowers offsetY.
    open.drag ({ g.getCentreX(), g.getCentreY() }, { g.getWidth() / 4.0f, -g.getHeight() / 4.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (panel.zoomX, zoom);
    EXPECT_NEAR (panel.offsetX, offX - 72.0f / zoom / 4.0f, 1e-3f);
    EXPECT_NEAR (panel.offsetY, offY - 72.0f / zoom / 4.0f, 1e-3f);

    // A double click on the graph restores the view: the threshold at the horizontal centre,
    // threshold plus makeup at the vertical centre, 72 dB on each axis.
    sorbel::test::MouseDriver mouse (panel);
    // Two clicks on one spot make the double click.
    mouse.click (press);
    mouse.click (press);
    pumpMessages (20);
    EXPECT_EQ (panel.zoomX, 1.0f);
    EXPECT_EQ (panel.zoomY, 1.0f);
    EXPECT_EQ (panel.offsetX, 0.0f);
    EXPECT_EQ (panel.offsetY, 0.0f);
    EXPECT_NEAR (panel.inputToX (-20.0f), g.getCentreX(), 1e-3f);
    // -14 is the threshold of -20 plus the 6 dB of makeup.
    EXPECT_NEAR (panel.outputToY (-14.0f), g.getCentreY(), 1e-3f);
    // 16 and -56 are the threshold plus and minus 36, so their distance must be the full width.
    EXPECT_NEAR (panel.inputToX (16.0f) - panel.inputToX (-56.0f), g.getWidth(), 1e-3f);

    // RESET does the same.
    open.drag (press, { 50.0f, 0.0f });
    // Makes sure there is a changed view for RESET to undo: 50 px give e^0.2, about 1.22.
    EXPECT_GT (panel.zoomX, 1.0f);
    open.click (panel.resetButton);
    EXPECT_EQ (panel.zoomX, 1.0f);
    EXPECT_EQ (panel.offsetX, 0.0f);
}

// The graph's captions (OUT, IN, the zoom factor, the threshold's value) and the RESET button
// never touch one another on screen: walked over threshold lines across the whole graph, at the
// panel's size in the editor and a larger one, in pixels at every window zoom of the zoom menu.
TEST (CompressorPanelGraph, CaptionsAndResetStayApartAtEveryWindowZoom)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    // The captions are laid out in logical units, but whether two of them touch is decided after
    // scaling to the window zoom, where rounding to pixels can close a small gap.
    const double windowZooms[] = { 0.8, 1.0, 1.2, 1.5, 1.8, 2.0 };
    const juce::Point<int> panelSizes[] = { { 289, 261 }, { 400, 300 } }; // in a chain section, and larger

    for (const auto size : panelSizes)
    {
        panel.setSize (size.x, size.y);
        for (float threshold = -60.0f; threshold <= 0.0f; threshold += 6.0f)
            for (float offset = -36.0f; offset <= 36.0f; offset += 4.5f)
                for (const float zoom : { 1.0f, 8.0f })
                {
                    setReal (p, pid::compThresh, threshold);
                    // The view is written straight into the panel's fields, as the mouse would
                    // take far too long for this many combinations.
                    panel.zoomX = panel.zoomY = zoom;
                    // The offset is divided by the zoom so that the threshold line crosses the
                    // graph from edge to edge at both zooms. At zoom 8 an offset of 36 becomes 4.5
                    // dB, which is exactly half of the visible 9 dB.
                    panel.offsetX = offset / zoom;
                    const auto c = panel.getGraphCaptions();
                    const float xt = panel.inputToX (threshold);
                    const auto graph = panel.graphRect;
                    const auto where = [&] { return juce::String (size.x) + " wide, threshold " + juce::String (threshold) + ", line at x "
                                                    + juce::String (xt - graph.getX(), 1) + ", graph zoom " + juce::String (zoom); };

                    // The boxes that are checked in any view. The threshold's caption joins them
                    // further down only when its line is in the graph.
                    std::vector<std::pair<const char*, juce::Rectangle<float>>> boxes {
                        { "OUT", c.out }, { "IN", c.in }, { "zoom", c.zoom }, { "RESET", panel.resetButton.getBounds().toFloat() }
                    };
                    // The right edge is excluded: a line exactly on it is outside the graph, and
                    // its caption takes no part.
                    const bool lineShown = xt >= graph.getX() && xt < graph.getRight();
                    if (lineShown)
                    {
                        boxes.push_back ({ "threshold", c.threshold });
                        EXPECT_TRUE (graph.contains (c.threshold)) << where();
                    }
                    for (const auto& b : boxes)
                        EXPECT_TRUE (graph.contains (b.second)) << b.first << " leaves the graph; " << where();

                    for (const double windowZoom : windowZooms)
                    {
                        // Rounds outwards to whole pixels, so two boxes that merely share one
                        // device pixel count as overlapping. That is stricter than comparing the
                        // logical rectangles.
                        const auto onScreen = [windowZoom] (juce::Rectangle<float> r) {
                            return (r * static_cast<float> (windowZoom)).getSmallestIntegerContainer();
                        };
                        // Starting j at i + 1 compares each pair once and no box with itself: six
                        // pairs without the threshold, ten with it.
                        for (size_t i = 0; i < boxes.size(); ++i)
                            for (size_t j = i + 1; j < boxes.size(); ++j)
                                EXPECT_FALSE (onScreen (boxes[i].second).intersects (onScreen (boxes[j].second)))
                                    << boxes[i].first << " and " << boxes[j].first << " overlap at window zoom " << windowZoom << "; " << where();
                    }
                }
    }
}

// A right drag marks a rectangle and the view zooms onto it. Both axes share one zoom, so the
// larger span in dB decides and the smaller one is centred with room around it.
TEST (CompressorPanelGraph, RightDragRectangleZoomsOntoItsLargerSpan)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    panel.setSize (800, 600); // tall enough for 4 dB of output to span 8 px
    setReal (p, pid::compThresh, -24.0f);
    setReal (p, pid::compMakeup, 0.0f);
    pumpMessages (20);
    const auto g = panel.graphRect;
    // Pixels per dB at zoom 1, where each axis spans 72 dB. They let the rectangles below be given
    // in dB.
    const float pxPerDbX = g.getWidth() / 72.0f, pxPerDbY = g.getHeight() / 72.0f;
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    sorbel::test::MouseDriver mouse (panel);
    // The right button is passed as a modifier with the press and with each step. The last step is
    // already at the end point, so the release does not change the rectangle.
    const auto rightDrag = [&] (juce::Point<float> from, juce::Point<float> to) {
        mouse.move (from);
        mouse.send (from, right);
        for (int i = 1; i <= 8; ++i)
            mouse.send (from + (to - from) * (static_cast<float> (i) / 8.0f), right);
        mouse.up (to);
        pumpMessages (20);
    };

    // With a threshold of -24 and no makeup both axes run from -60 to 12. This corner is 12 dB in
    // from the left, at -48 dB of input, and 20 dB down from the top, at -8 dB of output.
    const juce::Point<float> from { g.getX() + 12.0f * pxPerDbX, g.getY() + 20.0f * pxPerDbY };
    rightDrag (from, from + juce::Point<float> { 7.0f, 30.0f });
    EXPECT_EQ (panel.zoomX, 1.0f) << "narrower than 8 px changes nothing";

    // 12 dB of input by 4 dB of output: zoom 36 / 6 = 6, centred on the rectangle.
    const juce::Point<float> to = from + juce::Point<float> { 12.0f * pxPerDbX, 4.0f * pxPerDbY };
    // Guards the test's own setup: a rectangle lower than 8 px could be refused as too small, and
    // the failure would then look like a wrong zoom.
    ASSERT_GE (4.0f * pxPerDbY, 8.0f);
    rightDrag (from, to);
    EXPECT_NEAR (panel.zoomX, 6.0f, 1e-3f);
    EXPECT_EQ (panel.zoomY, panel.zoomX);
    // The centre in dB: -60 + 12 + 6 is -42 of input and 12 - 20 - 2 is -10 of output. The offsets
    // are measured from the threshold of -24, so they come out as -18 and 14.
    const float centreIn = -60.0f + 12.0f + 6.0f, centreOut = 12.0f - 20.0f - 2.0f;
    EXPECT_NEAR (panel.offsetX, centreIn - (-24.0f), 1e-3f);
    EXPECT_NEAR (panel.offsetY, centreOut - (-24.0f), 1e-3f);
    // The marked rectangle has to be gone after the release, or it would go on being drawn.
    EXPECT_TRUE (panel.getZoomRect().isEmpty());
}

// Feeds input levels into the panel, paints it, and compares the live point with a position worked
// out from the test's own axes.
TEST (CompressorPanelGraph, LivePointSitsOnTheCurveWithMakeupAndHidesOutsideTheAxis)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    // The live point is read after a paint with the new settings. The panel is painted into an
    // image by hand, so the test need not wait for the window to do it.
    const auto paintOnce = [&] {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    };
    const auto g = panel.graphRect;

    const struct
    {
        // A ratio of 1 makes the curve a straight line, so the output is the input plus makeup and
        // the expected height needs no compressor formula.
        float thr, mk, ratio, input;
    } cases[] = {
        { -18.0f, 24.0f, 1.0f, 17.0f },   // output above the input axis's top
        { -18.0f, -12.0f, 1.0f, -53.0f }, // output below the input axis's bottom
        { -18.0f, 0.0f, 1.0f, -30.0f },
        { -10.0f, 10.0f, 1.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        setReal (p, pid::compThresh, c.thr);
        setReal (p, pid::compMakeup, c.mk);
        setReal (p, pid::compRatio, c.ratio);
        pumpMessages (20);
        panel.inputLevelDb = c.input;
        paintOnce();
        const auto live = panel.getLivePoint();
        ASSERT_TRUE (live.has_value());
        const auto a = modelAxes (c.thr, c.mk, 1.0f, 0.0f, 0.0f);
        // The height must be measured on the output axis, which makeup shifts away from the input
        // axis. In the first case 17 dB in gives 41 dB out, while the input axis ends at 18 and
        // the output axis at 42, so the point sits just below the graph's top.
        const float expectedY = juce::jlimit (g.getY(), g.getBottom(), g.getBottom() - (c.input + c.mk - a.ylo) / (a.yhi - a.ylo) * g.getHeight());
        EXPECT_NEAR (live->y, expectedY, 0.01f) << c.mk << " " << c.input;
        EXPECT_NEAR (live->x, g.getX() + (c.input - a.xlo) / 72.0f * g.getWidth(), 0.01f);
    }
    // The last case left the input axis at -46 to 26 dB, so this level has no place on it and the
    // point must be absent rather than held at the edge.
    panel.inputLevelDb = -100.0f;
    paintOnce();
    EXPECT_FALSE (panel.getLivePoint().has_value()) << "-100 dB lies outside the axis";
}

// Checks the static curve with numbers that can be worked out by hand, then the ratio that FLEX
// leaves in effect. The curve's arguments are input, threshold, knee, ratio and makeup.
TEST (CompressorPanelGraph, StaticCurveAndFlexRatioFollowTheirFormulas)
{
    // Hard knee, soft knee edges and middle, makeup.
    EXPECT_FLOAT_EQ (CompressorPanel::staticCurveDb (-30.0f, -20.0f, 0.0f, 4.0f, 0.0f), -30.0f);
    // 8 dB over the threshold at 4:1 leaves 2 dB, so the output is -20 + 2.
    EXPECT_FLOAT_EQ (CompressorPanel::staticCurveDb (-12.0f, -20.0f, 0.0f, 4.0f, 0.0f), -18.0f);
    // The lower edge of a 12 dB knee lies 6 dB below the threshold. Nothing is reduced there yet,
    // so only the 3 dB of makeup are added to -26.
    EXPECT_FLOAT_EQ (CompressorPanel::staticCurveDb (-26.0f, -20.0f, 12.0f, 4.0f, 3.0f), -23.0f);
    // The upper edge of the knee must meet the straight part of the curve: 6 dB over at 4:1 leaves
    // 1.5 dB, giving -18.5.
    EXPECT_FLOAT_EQ (CompressorPanel::staticCurveDb (-14.0f, -20.0f, 12.0f, 4.0f, 0.0f), -18.5f);
    // At the threshold inside a 12 dB knee: x + (1/R - 1)(K/2)^2 / 2K = -20 - 0.75 * 36 / 24.
    EXPECT_FLOAT_EQ (CompressorPanel::staticCurveDb (-20.0f, -20.0f, 12.0f, 4.0f, 0.0f), -21.125f);

    // Placed after the formula checks on purpose, as those need no window and so run without a
    // display too.
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compRatio, 4.0f);
    setReal (p, pid::compFlexflow, 1.0f);
    pumpMessages (20);
    panel.flexState = 0.0f;
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    // With FLEX at full and a flex state of 0, a set ratio of 4 comes out at 1.75, a quarter of
    // the way from 1 to 4. The value is read after a paint, which brings it up to date.
    EXPECT_NEAR (panel.effectiveRatio, 1.75f, 1e-4f);
    setReal (p, pid::compFlexflow, 0.0f);
    pumpMessages (20);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    // With FLEX at 0 the set ratio applies unchanged, whatever the flex state is.
    EXPECT_FLOAT_EQ (panel.effectiveRatio, 4.0f);
}

// The meter's pixels for fed values, against a picture the test draws from the design: the bar's
// fill length, the range line, and the number's colour.
TEST (CompressorPanelMeter, GainReductionMeterDrawsItsScaleRangeAndNumberColours)
{
    // No window and no display check: the meter is painted by a static function into an image,
    // with just the look and feel in place.
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (10.0f, 10.0f, 22.0f, 230.0f);
    // The bar is 30 px shorter than the area, the rest being below it for the number. Here it is
    // 200 px high and runs from y 10 to 210, which the positions below are derived from.
    const float bar = 230.0f - 30.0f;
    // The live value drives the bar, the held value the number, and the range the dashed line.
    // Passing 0 or 24 for those not under test keeps them from adding to the picture.
    const auto render = [&] (float live, float held, float range) {
        juce::Image image (juce::Image::ARGB, 60, 260, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        CompressorPanel::paintGainReduction (g, area, live, held, range);
        return image;
    };
    const auto brightness = [] (const juce::Image& im, int x, int y) { return im.getPixelAt (x, y).getBrightness(); };

    // -12 dB fills half the bar, from the top down, brightest at the top.
    {
        // 12 of the scale's 24 dB fill 100 of the 200 px, so the fill runs from y 10 to 110.
        const auto im = render (-12.0f, 0.0f, 24.0f);
        // The fill's alpha falls linearly from 245 at the top to 20 at the fill's end, over the
        // bar's own colour.
        const float white = sorbel::mapThemeColour (juce::Colour (0xfff3f3f2)).getBrightness();
        const float base = sorbel::mapThemeColour (juce::Colour (0xff07080b)).getBrightness();
        // Rows inside the fill, read in the middle column of the meter.
        for (const int y : { 14, 40, 60, 90, 104 })
        {
            // The half pixel takes the gradient at the row's centre. For y 60 that is 50.5 of 100
            // px down, an alpha of about 131 of 255, so the bar's own colour shows through by
            // nearly half.
            const float alpha = (245.0f + (20.0f - 245.0f) * (static_cast<float> (y) + 0.5f - 10.0f) / (bar * 0.5f)) / 255.0f;
            EXPECT_NEAR (brightness (im, 21, y), white * alpha + base * (1.0f - alpha), 0.02f) << y;
        }
        // Read 8 px below the fill's end, at y 118, where just the bar's colour may be left.
        EXPECT_NEAR (brightness (im, 21, 10 + static_cast<int> (bar * 0.5f) + 8), base, 0.01f) << "the fill ends at half the bar";
        const auto none = render (0.0f, 0.0f, 24.0f);
        EXPECT_LT (brightness (none, 21, 14), 0.1f);
    }

    // RANGE 12 dB draws the dashed line at half the bar; 24 draws none.
    {
        // 12 dB of the 24 dB scale again falls on half the bar, at y 110.
        const int yr = 10 + static_cast<int> (bar * 0.5f);
        const auto with = render (0.0f, 0.0f, 12.0f), without = render (0.0f, 0.0f, 24.0f);
        // The line lies on the border between two pixel rows and may light either, so the brighter
        // of the two is taken.
        const auto line = [&] (const juce::Image& im, int x) { return std::max (brightness (im, x, yr - 1), brightness (im, x, yr)); };
        const auto bare = render (0.0f, 0.0f, 30.0f); // above the scale: no line either
        int lit = 0, litWithout = 0;
        // Each of 18 columns is compared with a picture that has no range line, so that tick marks
        // and the bar's own colour cancel out and just the line's light remains.
        for (int x = 12; x < 30; ++x)
        {
            lit += line (with, x) - line (bare, x) > 0.08f ? 1 : 0;
            litWithout += line (without, x) - line (bare, x) > 0.08f ? 1 : 0;
        }
        // At least 6 lit columns show that the line is there, and fewer than 18 show that it has
        // gaps.
        EXPECT_GE (lit, 6);
        EXPECT_LT (lit, 18) << "dashed, not solid";
        EXPECT_EQ (litWithout, 0);
        // Not at a quarter of the bar.
        int elsewhere = 0;
        // The same measure at y 60, a quarter of the way down. It catches a line placed by a wrong
        // scale, for example 12 dB taken as a quarter.
        for (int x = 12; x < 30; ++x)
            elsewhere += std::max (brightness (with, x, 10 + static_cast<int> (bar * 0.25f) - 1), brightness (with, x, 10 + static_cast<int> (bar * 0.25f)))
                                 - std::max (brightness (bare, x, 10 + static_cast<int> (bar * 0.25f) - 1), brightness (bare, x, 10 + static_cast<int> (bar * 0.25f)))
                             > 0.08f ? 1 : 0;
        EXPECT_EQ (elsewhere, 0);
    }

    // The number: dim 0.0 above -0.05 dB, light at -8, red below -12.
    const struct
    {
        // The held reduction as it is fed in; shown is the number that has to appear. -0.04 is
        // close enough to zero to be drawn as 0.0 and in the dim colour.
        float held;
        double shown;
        juce::Colour colour;
    } numbers[] = {
        { -0.04f, 0.0, sorbel::themePaletteColour (sorbel::dimTextColumn) },
        { -8.0f, -8.0, sorbel::mapThemeColour (juce::Colour (0xffeaedf0)) },
        { -15.0f, -15.0, sorbel::mapThemeColour (juce::Colour (0xffe0402e)) },
    };
    // Starts just below the bar's lower end at 210 and covers the image's full width, so ink
    // beside the number counts as a difference too.
    const juce::Rectangle<int> numberArea (0, 11 + static_cast<int> (bar), 60, 18);
    for (const auto& n : numbers)
    {
        const auto im = render (0.0f, n.held, 24.0f);
        juce::Image expected (juce::Image::ARGB, 60, 260, true);
        {
            juce::Graphics g (expected);
            g.fillAll (juce::Colours::black);
            g.setColour (n.colour.withAlpha (static_cast<juce::uint8> (0xf2)));
            // The number's box is 4 px wider than the meter on either side: x 6 to 36 around a
            // meter from 10 to 32.
            sorbel::drawFixedWidthNumber (g, n.shown, { 6.0f, 10.0f + bar, 30.0f, 19.0f }, sorbel::makeMonoFont (9.0f, true), false);
        }
        int differing = 0, inked = 0;
        for (int y = numberArea.getY(); y < numberArea.getBottom(); ++y)
            for (int x = 0; x < 60; ++x)
            {
                const auto a = im.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                inked += b.getBrightness() > 0.2f ? 1 : 0;
                // The three channel differences are added up and up to 24 is let through, which
                // allows small rounding in blending but not another digit or colour.
                differing += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 24 ? 1 : 0;
            }
        // Without this, two empty pictures would pass as equal.
        EXPECT_GT (inked, 10) << n.held;
        EXPECT_EQ (differing, 0) << n.held;
    }
}

// The gauge learns of new values by two ways: a flag that its change test reads and clears, and a
// sync that fetches RANGE from the parameter and counts a change when it differs.
TEST (CompressorPanel, GaugeHooksHandTheRangeAndTheChangedFlagToTheGaugeThread)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    EXPECT_FALSE (panel.barGauge.changedTest());
    panel.gaugeChanged = true;
    EXPECT_TRUE (panel.barGauge.changedTest());
    EXPECT_FALSE (panel.barGauge.changedTest()) << "the change test consumes the flag";

    // The count at the start is unknown to the test, so the checks are relative to it.
    const int before = panel.barGauge.getChangeCounter();
    panel.barGauge.sync();
    EXPECT_EQ (panel.barGauge.getChangeCounter(), before) << "RANGE unchanged";
    setReal (open.processor, pid::compRange, 12.0f);
    pumpMessages (20);
    panel.barGauge.sync();
    // The value is held in an atomic, as the thread that draws the gauge reads it while the
    // parameter is followed elsewhere.
    EXPECT_FLOAT_EQ (panel.gaugeRangeDb.load(), 12.0f);
    EXPECT_EQ (panel.barGauge.getChangeCounter(), before + 1);
}

// The meter as the gauge thread hands it off, its plate, outline, range line, ticks and caption
// kept in a still layer and only the bar and the number drawn each frame (the picture drawn whole
// again in the rows of the bar), against the meter drawn whole over the panel's colour through
// JUCE's renderer: quiet stretches, a moving bar and number, RANGE moved twice, at three scales in
// two skins. The pixels must be the same.
TEST (CompressorPanelMeter, TheGaugeThreadsLayeredPicturesAreTheWholeDrawingFrameByFrame)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            const sorbel::test::SkinAtScale look (skin, scale);
            // Built anew in each pass, after the skin and scale are in place, and not put in a
            // window. The test itself plays both the side that supplies the values and the side
            // that draws.
            CompressorPanel panel { processor.getValueTreeState() };
            panel.setBounds (0, 0, 400, 300);
            auto& gauge = panel.barGauge;
            const int width = gauge.getWidth(), height = gauge.getHeight();
            // Makes sure the layout gave the gauge a real height, as comparing pictures of nearly
            // no size would prove little.
            ASSERT_GT (height, 100);
            sorbel::test::GaugeAtScale drawn (gauge, width, height, scale);
            int layered = 0;
            for (int frame = 0; frame < 60; ++frame)
            {
                const auto f = static_cast<float> (frame);
                // Quiet stretches (no bar), then a bar that grows past the range line and shrinks.
                const bool quiet = frame % 20 < 4;
                // Swings down to almost -26 dB, past the end of the 24 dB scale, so the full bar
                // is covered as well. In four of each twenty frames it is 0, and the bar has to
                // vanish without leaving traces from the frame before.
                const float live = quiet ? 0.0f : -26.0f * std::abs (std::sin (f * 0.29f));
                const float held = quiet ? 0.0f : -15.0f * std::abs (std::sin (f * 0.11f + 0.3f));
                // The range line is part of the still layer, so moving it at frames 25 and 45
                // forces that layer to be made again. At 24 dB no line is drawn; at 12 and 6.5 it
                // is.
                const float range = frame < 25 ? 24.0f : frame < 45 ? 12.0f : 6.5f;
                panel.gaugeGainReductionDb.store (live);
                panel.gaugeHeldGainReductionDb.store (held);
                panel.gaugeRangeDb.store (range);
                // Set after the values, so that a drawing started by the flag finds the new ones.
                // It is set in quiet frames too, as the change test clears it each time.
                panel.gaugeChanged.store (true);
                drawn.service.drawOneFrame();

                // The reference for this frame: the background and the meter drawn in one go at
                // the same scale and with the same values, without any layer.
                const auto whole = sorbel::test::drawnWholeAtScale (drawn.pw, drawn.ph, scale, [&] (juce::Graphics& g)
                {
                    g.setColour (sorbel::panelBackgroundColour());
                    g.fillRect (gauge.getLocalBounds());
                    // The gauge is 3 px larger than the meter on each side, so the meter's area is
                    // its bounds reduced by 3.
                    CompressorPanel::paintGainReduction (g, gauge.getLocalBounds().reduced (3).toFloat(), live, held, range);
                });
                const auto shown = gauge.getFrontImage();
                ASSERT_TRUE (shown.isValid());
                EXPECT_EQ (sorbel::test::differingPixels (shown, whole), 0) << "frame " << frame;
                // A key other than 0 says that a still layer applies to this size and scale.
                // Counting them shows that the equal pixels did come by way of the layer and not
                // from drawing the whole meter each time.
                layered += gauge.staticLayerKey (gauge.getLocalBounds(), scale) != 0 ? 1 : 0;
            }
            EXPECT_EQ (layered, 60) << "every frame drawn over the still layer";
            // Stops the drawing service while the gauge and the panel of this pass still exist.
            drawn.service.shutdown();
        }
    // Puts this thread back on skin 0, so later tests do not paint in the last skin used here.
    sorbel::test::paintOnThisThreadIn (0);
}

// The graph and the meter's surroundings are areas of the panel, so their tips are found by
// position, while the buttons and knobs carry a key in their properties.
TEST (CompressorPanel, TipKeysCoverTheMeterWithItsMarginsAndTheGraph)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    const auto m = panel.grMeterRect, g = panel.graphRect;
    // The meter's area reaches 3 px beyond its sides and takes in the number below: 2.9 px out
    // still hits and 3.5 px misses. A point on a knob gives an empty key here, as the knob has its
    // own.
    const struct
    {
        juce::Point<float> at;
        const char* key;
    } cases[] = {
        { m.getCentre(), "COMP.GR" },
        { { m.getX() - 2.9f, m.getY() + 20.0f }, "COMP.GR" },
        { { m.getRight() + 2.9f, m.getY() + 20.0f }, "COMP.GR" },
        { { m.getCentreX(), m.getBottom() + 11.0f }, "COMP.GR" },
        { { m.getX() - 3.5f, m.getY() + 20.0f }, "" },
        { g.getCentre(), "COMP.CURVE" },
        { { g.getRight() + 1.0f, g.getCentreY() }, "" },
        { panel.thresholdKnob.getBounds().getCentre().toFloat(), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (panel.getTipKeyAt (c.at), c.key) << c.at.toString();
    // The release knob shares the key of the attack knob, so one tip serves both.
    EXPECT_EQ (panel.releaseKnob.getProperties()["tipKey"].toString(), "COMP.ATTACK");
    EXPECT_EQ (panel.lrButton.getProperties()["tipKey"].toString(), "COMP.LRLINK");
    EXPECT_EQ (panel.resetButton.getProperties()["tipKey"].toString(), "VIEW.RESET");
    EXPECT_FALSE (panel.bandReadout.getProperties().contains ("tipKey"));
}

// Pins the layout at one size in whole pixels. The expected values are built from the same few
// measures the layout rests on, so a change to one of them shows in the group of controls that
// depends on it.
TEST (CompressorPanel, At400By300TheControlsTakeTheirRectangles)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    const int W = 400, H = 300;
    using R = juce::Rectangle<int>;
    // Upper band: A is 279 high, so h1 = 111; U is 342 wide, so the right column is 114.
    const int h1 = 111, rw = 114;
    EXPECT_EQ (panel.trimStrip.getBounds(), R (4, 4, 22, H - 8));
    EXPECT_EQ (panel.grMeterRect, juce::Rectangle<float> (29.0f, 4.0f, 22.0f, static_cast<float> (H - 8)));
    // The gauge component is 3 px larger than the meter's rectangle on each side, room that the
    // meter's margins and its tip area use.
    EXPECT_EQ (panel.barGauge.getBounds(), R (26, 1, 28, H - 2));
    EXPECT_EQ (panel.hqButton.getBounds(), R (W - 72, 4, 26, 13));
    EXPECT_EQ (panel.soloButton.getBounds(), R (W - 42, 4, 38, 13));
    EXPECT_EQ (panel.modeCaption.getBounds(), R (55, 3, 34, 15));
    EXPECT_EQ (panel.modeButton.getPosition(), juce::Point<int> (90, 4));
    EXPECT_EQ (panel.lrButton.getHeight(), 13);
    EXPECT_EQ (panel.lrButton.getWidth(), 46);
    // The graph is 220 px wide and 107 high, starting at 57, 20.
    EXPECT_EQ (panel.graphRect, juce::Rectangle<float> (57.0f, 20.0f, static_cast<float> (342 - rw - 8), static_cast<float> (h1 - 4)));
    // RESET sits in the graph's lower right corner: its right edge is the graph's at 277, its
    // lower edge the graph's at 127.
    EXPECT_EQ (panel.resetButton.getBounds(), R (57 + 342 - rw - 8 - 56, 20 + h1 - 4 - 18, 56, 18));
    EXPECT_EQ (panel.kneeCaption.getBounds(), R (W - 3 - rw, 18 + h1 - 19 + 1, 32, 17));
    EXPECT_EQ (panel.kneeButton.getBounds(), R (W - 3 - rw + 35 + 1, 18 + h1 - 19 + 2, 40, 15));
    // Flex-Flow: r = 92, k = 13, o = 18, w = 46.
    EXPECT_EQ (panel.flexKnob.getBounds(), R (W - 3 - rw + 34, 18 + 18 + 3, 46, 41));
    EXPECT_EQ (panel.flexCaption.getBounds(), R (W - 3 - rw, 18 + 18 + 44, rw, 13));
    const int bandY = 18 + h1, keyY = bandY + 17;
    EXPECT_EQ (panel.bandButton.getBounds(), R (57, bandY + 2, 42, 13));
    // Runs from 2 px after the BAND button to x 277, so it ends in line with the graph above it.
    EXPECT_EQ (panel.bandRange.getBounds(), R (101, bandY + 1, 57 + 342 - rw - 8 - 101, 14));
    EXPECT_EQ (panel.bandReadout.getBounds(), R (W - 47 - rw / 2, bandY, 44, 16));
    EXPECT_EQ (panel.bandReadout.getRight(), W - 3 - rw / 2) << "the readout ends on the right column's centre";
    EXPECT_EQ (panel.bandSlopeButton.getPosition(), juce::Point<int> (W - rw / 2, bandY + 2));
    EXPECT_EQ (panel.keyButton.getBounds(), R (57, keyY + 2, 42, 13));
    EXPECT_EQ (panel.keyReadout.getBounds(), R (W - 47 - rw / 2, keyY, 44, 16));
    // Knob rows: 300 - 3 - (keyY + 16 + 3) left, split in two; columns of 342 / 5.
    const int rowsTop = keyY + 16 + 3, rest = H - 3 - rowsTop, firstRow = rest / 2, cw = 342 / 5;
    // With these numbers rowsTop is 165 and 132 px are left, so each row has 66. A caption takes
    // the last 13 px of its row and the knob the 41 px above it.
    EXPECT_EQ (panel.thresholdCaption.getBounds(), R (55, rowsTop + firstRow - 13, cw, 13));
    EXPECT_EQ (panel.thresholdKnob.getBounds(), R (55, rowsTop + firstRow - 13 - 41, cw, 41));
    // A column is 342 / 5, cut to 68, and the last one takes what the division leaves over: 342 -
    // 272 is 70.
    EXPECT_EQ (panel.mixKnob.getBounds(), R (55 + 4 * cw, rowsTop + firstRow - 54, 342 - 4 * cw, 41));
    EXPECT_EQ (panel.makeupCaption.getBounds(), R (55 + 4 * cw, H - 3 - 13, 342 - 4 * cw, 13));
    EXPECT_EQ (panel.detectKnob.getBounds(), R (55 + 2 * cw, H - 3 - 54, cw, 41));
    // These controls only carry values: the two combo boxes have no area, the bypass toggle is
    // hidden and the knee's holder has no parent. The plates or the section's header stand in for
    // them on screen.
    EXPECT_TRUE (panel.modeCombo.getBounds().isEmpty());
    EXPECT_TRUE (panel.lrCombo.getBounds().isEmpty());
    EXPECT_FALSE (panel.bypassToggle.isVisible());
    EXPECT_EQ (panel.kneeHolder.getParentComponent(), nullptr);
}

// A broad check that no skin leaves the panel blank, with a picture written per skin for looking
// at. The settings are chosen so that the knee, the flex curve, the range line and both meter
// values appear.
TEST (CompressorPanel, EverySkinRendersTheGraphAndMeterLegibly)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compKnee, 12.0f);
    setReal (p, pid::compFlexflow, 0.8f);
    setReal (p, pid::compRange, 12.0f);
    setReal (p, pid::compBandEn, 1.0f);
    pumpMessages (30);
    // Set after the pump and directly in the panel's fields, so the snapshots show a signal
    // although none is playing.
    panel.inputLevelDb = -10.0f;
    panel.liveGainReductionDb = -6.0f;
    panel.heldGainReductionDb = -8.0f;

    for (int skin = 0; skin < sorbel::numThemes; ++skin)
    {
        sorbel::test::paintOnThisThreadIn (skin);
        // The skin takes effect in three steps: the thread's skin is chosen, the look and feel
        // takes over its colours, and the panel passes the change on to its children. Without the
        // last one controls could keep colours from the skin before.
        open.lookAndFeel.lookAndFeel.applyTheme();
        panel.sendLookAndFeelChange();
        auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
        sorbel::test::writePng (shot, "compressor-panel-skin" + juce::String (skin) + ".png");
        // A low bar on purpose: it tells a drawn panel from an empty one and says nothing about
        // how it looks.
        EXPECT_GT (sorbel::test::inkedPixels (shot, { 0, 0, shot.getWidth(), shot.getHeight() }), 1000);
    }
    // The skin outlives the test, so it is set back to 0 and the look and feel follows.
    sorbel::test::paintOnThisThreadIn (0);
    open.lookAndFeel.lookAndFeel.applyTheme();
}
} // namespace

namespace
{
// The graph as the panel paints it (its still part kept as an image) against the graph drawn
// whole, frame after frame while the live point moves, the flex state breathes and the settings
// and the view change, at window zooms 1.0, 1.25 and 2.0 in two skins.
TEST (CompressorPanelGraph, KeptStillPartLooksAsTheWholeDrawingFrameAfterFrame)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compFlexflow, 0.7f);
    setReal (p, pid::compKnee, 12.0f);
    pumpMessages (20);
    int largest = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
        {
            sorbel::test::paintOnThisThreadIn (skin);
            int builds = 0; // by the paints below, not by the window's own repaints while messages are pumped
            // The graph's rectangle in device pixels, rounded outwards so that edge pixels it
            // covers in part are compared too.
            const auto device = (panel.graphRect * zoom).getSmallestIntegerContainer();
            // Large enough for the 400 x 300 panel at zoom 2. Both images have the same format and
            // size, so that differences come from the drawing.
            juce::Image whole (juce::Image::RGB, 400 * 2 + 2, 300 * 2 + 2, true), kept (whole.getFormat(), whole.getWidth(), whole.getHeight(), true);
            for (int frame = 0; frame < 16; ++frame)
            {
                // The live point moves on in each frame, 3 dB at a time, and must not cause the
                // still part to be built again.
                panel.inputLevelDb = -40.0f + 3.0f * static_cast<float> (frame);
                panel.flexState = frame < 12 ? 0.3f : 0.6f; // the flex-flow curve moves with it
                // The threshold at frame 6, the view at frame 10 and the flex state at frame 12
                // each change the still part, so a stale image would show up as a difference in
                // that frame.
                if (frame == 6)
                    setReal (p, pid::compThresh, -24.0f);
                if (frame == 10)
                    panel.zoomX = panel.zoomY = 1.7f;
                if (frame == 6 || frame == 10)
                    pumpMessages (20);
                for (auto* image : { &whole, &kept })
                {
                    juce::Graphics g (*image);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    g.fillAll (sorbel::panelBackgroundColour());
                    if (image == &whole)
                        panel.paintGraphWhole (g);
                    else
                    {
                        // The counter is read just before and after this paint, which leaves out
                        // builds made by the window itself.
                        const int before = panel.stillGraphBuilds;
                        panel.paint (g);
                        builds += panel.stillGraphBuilds - before;
                    }
                }
                int frameLargest = 0;
                for (int y = device.getY(); y < device.getBottom(); ++y)
                    for (int x = device.getX(); x < device.getRight(); ++x)
                    {
                        const auto a = whole.getPixelAt (x, y), b = kept.getPixelAt (x, y);
                        frameLargest = std::max ({ frameLargest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                   std::abs (a.getBlue() - b.getBlue()) });
                    }
                // One step per channel is allowed for the rounding that comes with drawing through
                // an intermediate image.
                EXPECT_LE (frameLargest, 1) << "skin " << skin << " zoom " << zoom << " frame " << frame;
                largest = std::max (largest, frameLargest);
            }
            // Four changes here (the zoom, the threshold, the view, the flex curve); drawn per
            // frame it would be 16.
            EXPECT_LE (builds, 5) << "the still part is drawn again when it changes, not per frame";
            // Puts the view and the threshold back, so that the next skin and zoom starts from the
            // same state and frames 6 and 10 bring real changes again.
            panel.zoomX = panel.zoomY = 1.0f;
            setReal (p, pid::compThresh, -18.0f);
            pumpMessages (20);
        }
    std::cout << "largest channel difference: " << largest << "\n";
}
} // namespace

namespace
{
// The window paints each frame into an image of that frame's repaint region, so the device origin
// moves by whole pixels from frame to frame; and the flex-flow state follows the signal every
// frame. Neither changes the still part while FLEX is off: it is drawn once per skin and zoom and
// every frame still looks as the graph drawn whole at that origin. With FLEX on, the still part
// follows the flex curve and looks right frame after frame.
TEST (CompressorPanelGraph, StillPartIsKeptWhileTheOriginAndAnUnseenFlexStateMove)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compKnee, 12.0f);
    int largest = 0;
    for (const float flex : { 0.0f, 0.7f })
    {
        setReal (p, pid::compFlexflow, flex);
        pumpMessages (20);
        for (const int skin : { 0, 3 })
            for (const float zoom : { 1.0f, 1.25f, 2.0f })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                int builds = 0, flexCurveChanges = 0;
                std::optional<float> previousFlexCurve;
                // The extra 12 px leave room for the moved origin, which goes up to 4 px right and
                // 3 px down.
                juce::Image whole (juce::Image::RGB, 400 * 2 + 12, 300 * 2 + 12, true), kept (whole.getFormat(), whole.getWidth(), whole.getHeight(), true);
                for (int frame = 0; frame < 12; ++frame)
                {
                    panel.inputLevelDb = -40.0f + 3.0f * static_cast<float> (frame);
                    // The flex curve moves on even frames only: odd ones hold it still.
                    panel.flexState = 0.2f + 0.05f * static_cast<float> (frame / 2);
                    // The two steps have different periods, 5 and 4, so the origin changes in both
                    // directions and in varied pairs. It is set before the scale, so it counts in
                    // device pixels.
                    const juce::Point<int> origin (frame % 5, (frame * 7) % 4);
                    for (auto* image : { &whole, &kept })
                    {
                        juce::Graphics g (*image);
                        g.setOrigin (origin);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        g.fillAll (sorbel::panelBackgroundColour());
                        if (image == &whole)
                            panel.paintGraphWhole (g);
                        else
                        {
                            const int before = panel.stillGraphBuilds;
                            panel.paint (g);
                            builds += panel.stillGraphBuilds - before;
                        }
                    }
                    const auto flexCurve = panel.flexCurveRatio();
                    // The first frame has nothing to compare with, so it is not counted. The state
                    // moves at frames 2, 4, 6, 8 and 10.
                    flexCurveChanges += frame > 0 && flexCurve != previousFlexCurve ? 1 : 0;
                    previousFlexCurve = flexCurve;
                    // The compared area has to move along with the origin of this frame.
                    const auto device = (panel.graphRect * zoom).getSmallestIntegerContainer() + origin;
                    int frameLargest = 0;
                    for (int y = device.getY(); y < device.getBottom(); ++y)
                        for (int x = device.getX(); x < device.getRight(); ++x)
                        {
                            const auto a = whole.getPixelAt (x, y), b = kept.getPixelAt (x, y);
                            frameLargest = std::max ({ frameLargest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                       std::abs (a.getBlue() - b.getBlue()) });
                        }
                    EXPECT_LE (frameLargest, 1) << "flex " << flex << " skin " << skin << " zoom " << zoom << " frame " << frame;
                    largest = std::max (largest, frameLargest);
                }
                // With FLEX off the flex curve is not shown, so a moving flex state must not cost
                // a rebuild. One build is allowed for the new skin or zoom.
                if (flex == 0.0f)
                    EXPECT_LE (builds, 1) << "skin " << skin << " zoom " << zoom << ": drawn again although nothing it shows moved";
                else
                {
                    // Guards the check below: if the curve stood still, a small number of builds
                    // would prove nothing.
                    EXPECT_GE (flexCurveChanges, 4) << "the flex curve moves in this run";
                    // One build for the new skin or zoom and one per movement of the curve. The
                    // odd frames, in which just the point and the origin move, must add none.
                    EXPECT_LE (builds, flexCurveChanges + 1) << "skin " << skin << " zoom " << zoom;
                }
            }
    }
    sorbel::test::paintOnThisThreadIn (0);
    std::cout << "largest channel difference: " << largest << "\n";
}
} // namespace

namespace
{
// The panel's background goes around the graph where the graph is its kept image: what lay under
// the graph before the paint never shows. The panel painted over a loud colour against the
// background and the graph drawn whole, over the graph and a margin around it, at window zooms
// that put its edges on and between device pixels, with the device origin on and off whole
// logical units.
TEST (CompressorPanelGraph, BackgroundLeftOutUnderTheKeptGraphShowsNothingOfWhatLayThere)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    pumpMessages (20);
    for (const float zoom : { 0.8f, 1.0f, 1.25f, 1.5f, 2.0f })
        for (const int originX : { 0, 3 })
        {
            const auto device = (panel.graphRect * zoom).getSmallestIntegerContainer().translated (originX, 0);
            // The margin stays clear of the meter beside the graph.
            auto compared = device.expanded (2);
            // The reference holds the background and the graph and no meter, so the compared
            // margin must not reach into the meter. One more pixel is added for its soft edges.
            const auto meter = (panel.grMeterRect * zoom).getSmallestIntegerContainer().translated (originX, 0).expanded (1);
            if (meter.getX() >= device.getRight())
                compared.setRight (std::min (compared.getRight(), meter.getX()));
            juce::Image whole (juce::Image::RGB, 400 * 2 + 8, 300 * 2 + 8, true), kept (whole.getFormat(), whole.getWidth(), whole.getHeight(), true);
            for (auto* image : { &whole, &kept })
            {
                juce::Graphics g (*image);
                // Set before the scale, so it stays 3 device pixels at any zoom. At zoom 2 that is
                // one and a half logical units.
                g.setOrigin ({ originX, 0 });
                g.addTransform (juce::AffineTransform::scale (zoom));
                // Keeps both paints to the graph and 4 logical units around it. At the smallest
                // zoom of 0.8 that is still more than the 2 px margin that is compared.
                g.reduceClipRegion (panel.graphRect.toNearestInt().expanded (4));
                if (image == &whole)
                {
                    g.fillAll (sorbel::panelBackgroundColour());
                    panel.paintGraphWhole (g);
                }
                else
                {
                    // A colour the panel does not use, so a gap between the background and the
                    // kept graph stands out.
                    g.fillAll (juce::Colours::magenta);
                    panel.paint (g);
                }
            }
            int largest = 0, magenta = 0;
            for (int y = compared.getY(); y < compared.getBottom(); ++y)
                for (int x = compared.getX(); x < compared.getRight(); ++x)
                {
                    const auto a = whole.getPixelAt (x, y), b = kept.getPixelAt (x, y);
                    // Counts pixels nothing was painted on. A pixel that was covered in part is
                    // mixed with magenta and is caught by the channel difference below instead.
                    if (b == juce::Colours::magenta)
                        ++magenta;
                    largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
                }
            EXPECT_EQ (magenta, 0) << "zoom " << zoom << " origin " << originX;
            EXPECT_LE (largest, 1) << "zoom " << zoom << " origin " << originX;
        }
}
} // namespace

namespace
{
// A frame that moves only the live point repaints where the point was drawn and where it goes,
// not the whole graph: a picture kept from frame to frame and repainted only over the areas the
// panel asks for looks, pixel for pixel, as the whole panel painted anew each frame. The level
// crosses the axis's edges and leaves it; the flex-flow state and the knee in effect change
// the still part on some frames (FLEX on); the point's line crosses the axis captions; the meter's own repaint, which reaches the graph's
// edge, comes before or after the graph's. At window zooms that put the point on and between device pixels, in two
// skins, with the panel on and off whole device pixels.
TEST (CompressorPanelGraph, LivePointRepaintsCoverWhereItWasAndWhereItGoes)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::compKnee, 12.0f);
    // Turns the areas the panel asks for into device pixels, each rounded outwards, so a box that
    // ends between two pixels repaints both.
    const auto deviceClip = [] (const juce::RectangleList<int>& areas, float zoom, juce::Point<int> origin) {
        juce::RectangleList<int> clip;
        for (const auto& r : areas)
            clip.add ((r.toFloat() * zoom).getSmallestIntegerContainer() + origin);
        return clip;
    };
    int partialFrames = 0;
    for (const float flex : { 0.0f, 0.7f })
    {
        setReal (p, pid::compFlexflow, flex);
        pumpMessages (20);
        for (const int skin : { 0, 3 })
            for (const float zoom : { 1.0f, 1.25f, 2.0f })
                for (const int originX : { 0, 3 })
                {
                    sorbel::test::paintOnThisThreadIn (skin);
                    const juce::Point<int> origin (originX, 1);
                    juce::Image whole (juce::Image::RGB, 400 * 2 + 8, 300 * 2 + 8, true), kept (whole.getFormat(), whole.getWidth(), whole.getHeight(), true);
                    const auto paintInto = [&] (juce::Image& image, const juce::RectangleList<int>& areas) {
                        juce::Graphics g (image);
                        // The clip is already in device pixels, so it must be set before the
                        // origin and the scale; afterwards it would be transformed a second time.
                        g.reduceClipRegion (deviceClip (areas, zoom, origin));
                        g.setOrigin (origin);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        panel.paint (g);
                    };
                    const juce::RectangleList<int> everything (panel.getLocalBounds());
                    // Sets the starting state. The areas it returns are not needed, as the whole
                    // panel is painted next and becomes the picture that is kept.
                    panel.setLiveInput (-40.0f, 0.2f, 0.0f);
                    paintInto (kept, everything);
                    for (int frame = 1; frame < 24; ++frame)
                    {
                        // Frames 3 and 7 put the point's line across the OUT and IN captions.
                        const auto captions = panel.getGraphCaptions();
                        // The reverse of inputToX: the level whose line falls on a given x under
                        // the axes in effect now.
                        const auto levelAt = [&] (float x) {
                            const auto a = panel.getAxes();
                            return a.xlo + (x - panel.graphRect.getX()) / panel.graphRect.getWidth() * (a.xhi - a.xlo);
                        };
                        // Otherwise the level climbs by 4.3 dB per frame, from -55.7 to 38.9. At
                        // frame 9 it leaves the axis, so the old point has to be wiped with no new
                        // one drawn, and at frame 10 it comes back with no old place to wipe.
                        const float level = frame == 9   ? -100.0f
                                            : frame == 3 ? levelAt (captions.out.getCentreX())
                                            : frame == 7 ? levelAt (captions.in.getCentreX())
                                                         : -60.0f + 4.3f * static_cast<float> (frame);
                        // A whole-number division, so the state holds for four frames and then
                        // steps. With FLEX on a step changes the still part and needs more than
                        // the point's boxes repainted.
                        const float flexState = 0.2f + 0.05f * static_cast<float> (frame / 4);
                        // Differs from 0 for three frames, so the change is tested on its way in
                        // at 15 and on its way out at 18.
                        const float knee = frame >= 15 && frame < 18 ? 6.0f : 0.0f;
                        panel.liveGainReductionDb = -0.7f * static_cast<float> (frame % 7);
                        // Called once per frame, as the areas depend on where the point was left
                        // by the call before. They must cover both the old and the new place.
                        const auto areas = panel.setLiveInput (level, flexState, knee);
                        // Counts frames whose areas leave out some of the graph. Areas that
                        // covered the whole graph would also give the right pixels, so this is
                        // needed to show that something is saved.
                        if (! areas.containsRectangle (panel.graphRect.toNearestInt()))
                            ++partialFrames;
                        paintInto (whole, everything);
                        // The meter's own repaint (its reduction moved), before or after the
                        // graph's, as the window merges them.
                        const juce::RectangleList<int> meter (panel.grMeterRect.toNearestInt().expanded (3));
                        // On even frames the meter is painted before the graph's areas and on odd
                        // frames after them, as neither order may leave traces where the two meet.
                        if (frame % 2 == 0)
                            paintInto (kept, meter);
                        paintInto (kept, areas);
                        if (frame % 2 == 1)
                            paintInto (kept, meter);
                        int differing = 0;
                        for (int y = 0; y < whole.getHeight(); ++y)
                            for (int x = 0; x < whole.getWidth(); ++x)
                                differing += whole.getPixelAt (x, y) != kept.getPixelAt (x, y) ? 1 : 0;
                        // Exact equality is asked for here, without the one step allowed above,
                        // because both pictures come from the panel's own paint and differ only in
                        // the clip. The test stops at the first bad frame, since later ones build
                        // on the same kept picture.
                        ASSERT_EQ (differing, 0) << "flex " << flex << " skin " << skin << " zoom " << zoom << " origin " << originX
                                                 << " frame " << frame;
                    }
                }
    }
    sorbel::test::paintOnThisThreadIn (0);
    // The loops make 24 runs of 23 frames, 552 in all. At least 288 of them, 12 per run, have to
    // be partial.
    EXPECT_GE (partialFrames, 2 * 2 * 3 * 2 * 12) << "most frames repaint only the point's boxes";
}
} // namespace
