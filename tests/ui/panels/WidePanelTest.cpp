// The width panel in a real window (Xvfb with a window manager), bound to a processor's parameter
// tree: every control against its parameter (one gesture per touch, following the host), the band
// ranges and readouts, the listen protocol, band states, power and bypass looks in every skin, and
// the listen end to end through the editor and the processor's audio.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/panels/WidePanel.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/views/CorrelationView.h"

#include "support/MessagePump.h"
#include "support/Signals.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include "ui/panels/PanelTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
using sorbel::test::GestureCounter;
using namespace sorbel;
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

// A macro and not a helper function, because GTEST_SKIP returns from the function it stands in;
// inside a helper it would leave only the helper and the test would run on. It comes before a
// window is made.
#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The panel at the editor's size in its own desktop window.
struct PanelWindow
{
    // The processor is held by reference and has to outlive this object, since the panel is bound
    // to its parameter tree.
    explicit PanelWindow (MasteringChainProcessor& p) : processor (p), panel (p.getValueTreeState())
    {
        panel.registerTips();
        panel.setBounds (0, 0, 320, 165);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        // Runs the message loop so that the window is up and queued updates have arrived before a
        // test sends mouse events or reads a control.
        pumpMessagesFor (120);
    }

    // The id has to exist in the tree: getParameter gives null for an unknown one, and it is
    // dereferenced here at once.
    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    // The raw value is in plain units: a frequency as such, a switch as 0 or 1, a choice as its
    // index.
    float plain (const char* id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    // Stands in for the host moving a parameter. setValueNotifyingHost expects 0 to 1, so the
    // plain value is converted first, and no change gesture is opened around it.
    void set (const char* id, float plainValue)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    // A vertical drag of a component by dy pixels in steps, from a point in it.
    void drag (juce::Component& c, juce::Point<float> from, float dy, bool release = true)
    {
        sorbel::test::MouseDriver mouse (panel);
        // The mouse driver works in panel coordinates, while the start point is relative to the
        // component. Adding the top left corner is right only for direct children of the panel.
        const auto at = c.getBounds().getTopLeft().toFloat() + from;
        mouse.move (at);
        mouse.down (at);
        // Five even steps, so dy = -30 visits -6, -12, -18, -24 and -30. The control sees a
        // continuing drag, which has to stay one gesture. Negative dy is upwards and raises a
        // vertical control.
        for (int i = 1; i <= 5; ++i)
            mouse.drag (at.translated (0.0f, dy * static_cast<float> (i) / 5.0f));
        // With release false the button stays down and the drag stays open, which the listen test
        // needs; the caller then has to send the mouse up itself.
        if (release)
            mouse.up (at.translated (0.0f, dy));
        pumpMessagesFor (30);
    }

    void dragKnob (juce::Slider& knob, float dy, bool release = true)
    {
        drag (knob, { knob.getWidth() / 2.0f, 20.0f }, dy, release);
    }

    // A drag of one thumb of a band range: the low cut's (bottom) or the high cut's (top).
    void dragThumb (juce::Slider& range, bool high, float dy)
    {
        // The thumb's place is asked of the slider at the moment of the press, so the grab lands
        // on the thumb wherever earlier steps have moved it. The position is relative to the
        // slider, as drag expects.
        const auto y = static_cast<float> (range.getPositionOfValue (high ? range.getMaxValue() : range.getMinValue()));
        drag (range, { range.getWidth() / 2.0f, y }, dy);
    }

    void click (juce::Component& c)
    {
        sorbel::test::MouseDriver mouse (panel);
        mouse.click (c.getBounds().getCentre().toFloat());
        pumpMessagesFor (30);
    }

    MasteringChainProcessor& processor;
    WidePanel panel;
    // Declared after the panel so that it is destroyed first: the window lets go of the panel
    // while the panel still exists.
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

// Every control of the panel against its parameter: a touch in the window writes it as one host
// gesture, and the control follows when the host moves the parameter.
TEST (WidePanelBindings, EveryControlWritesItsParameterAsOneGestureAndFollowsTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;

    // The kind of touch decides both how a row is operated and how its value is read back in
    // shown.
    enum class Touch { knob, click, lowThumb, highThumb, menu, power };
    struct Row
    {
        const char* id;
        juce::Component* control;
        Touch touch;
        // menuIndex is the choice index a menu row selects, and is unused in the others. hostValue
        // is in plain units and has to differ from what the touch leaves, or the follow check
        // would pass without the control moving.
        float menuIndex, hostValue;
    };
    // The rows share one panel and run in order, so a host value also sets the scene for later
    // rows. wideBandEn, for one, is left at 1 before the wing range is dragged, because a band
    // that is switched off disables its range.
    const Row rows[] {
        { pid::wideAmt, &panel.wingKnob, Touch::knob, 0, 1.4f },
        { pid::wideMono, &panel.monoFadeKnob, Touch::knob, 0, 0.3f },
        { pid::widePartialAdd, &panel.partialKnob, Touch::knob, 0, 0.25f },
        { pid::wideAmtEn, &panel.wingShareButton, Touch::click, 0, 1.0f },
        { pid::wideMonoEn, &panel.monoFadeButton, Touch::click, 0, 1.0f },
        { pid::wideRoute, &panel.routeButton, Touch::click, 0, 0.0f },
        { pid::wideBandEn, &panel.wingBandButton, Touch::click, 0, 1.0f },
        { pid::wideMonoBandEn, &panel.monoBandButton, Touch::click, 0, 1.0f },
        { pid::wideSolo, &panel.soloButton, Touch::click, 0, 1.0f },
        { pid::wideSafe, &panel.monoSafeButton, Touch::click, 0, 0.0f },
        { pid::wideBypass, &panel.bypassButton, Touch::click, 0, 0.0f },
        { pid::wideLocut, &panel.wingBandRange, Touch::lowThumb, 0, 120.0f },
        { pid::wideHicut, &panel.wingBandRange, Touch::highThumb, 0, 9000.0f },
        { pid::wideMonoLocut, &panel.monoBandRange, Touch::lowThumb, 0, 60.0f },
        { pid::wideMonoHicut, &panel.monoBandRange, Touch::highThumb, 0, 300.0f },
        { pid::wideSsMode, &panel.partialModeButton, Touch::menu, 4, 2.0f },
        { pid::wideMfMode, &panel.monoFadeModeButton, Touch::menu, 3, 1.0f },
        { pid::wideSlope, &panel.wingSlopeButton, Touch::menu, 6, 2.0f },
        { pid::wideMonoSlope, &panel.monoSlopeButton, Touch::menu, 0, 4.0f },
        { pid::widePower, nullptr, Touch::power, 0, 1.0f },
    };

    // What the control shows of its parameter.
    auto shown = [&] (const Row& row) -> double
    {
        // The casts rely on the row pairing a control with a fitting touch: a slider listed as a
        // click would give null and crash here.
        switch (row.touch)
        {
            case Touch::knob: return dynamic_cast<juce::Slider*> (row.control)->getValue();
            case Touch::click: return dynamic_cast<juce::Button*> (row.control)->getToggleState() ? 1.0 : 0.0;
            case Touch::lowThumb: return dynamic_cast<juce::Slider*> (row.control)->getMinValue();
            case Touch::highThumb: return dynamic_cast<juce::Slider*> (row.control)->getMaxValue();
            case Touch::menu:
            {
                const auto text = dynamic_cast<juce::Button*> (row.control)->getButtonText();
                // The menu buttons show the name of the choice, so the caption is looked up among
                // the parameter's choices. A caption that matches none gives -1, which equals no
                // valid index and fails the check.
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&w.param (row.id));
                return choice->choices.indexOf (text);
            }
            case Touch::power: return 1.0; // drawn, checked through the parameter below
        }
        return -1.0;
    };

    int count = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        ++count;
        auto& parameter = w.param (row.id);
        GestureCounter counter;
        // The counter lives for one pass of the loop, so it has to be removed before the pass
        // ends. The checks in between are EXPECT and not ASSERT, so a failure still reaches
        // removeListener.
        parameter.addListener (&counter);
        const float before = w.plain (row.id);
        switch (row.touch)
        {
            // The direction leads away from the nearer end: a knob at 1.0 is dragged down by 30
            // px, one at 0 up by 30 px. Dragging a knob at its limit further outwards would change
            // nothing.
            case Touch::knob: w.dragKnob (*dynamic_cast<juce::Slider*> (row.control), before > 0.5f ? 30.0f : -30.0f); break;
            case Touch::click: w.click (*row.control); break;
            // Both thumbs are dragged inwards, the low cut up and the high cut down, so a band
            // that starts at its full span can still move.
            case Touch::lowThumb: w.dragThumb (*dynamic_cast<juce::Slider*> (row.control), false, -12.0f); break;
            case Touch::highThumb: w.dragThumb (*dynamic_cast<juce::Slider*> (row.control), true, 12.0f); break;
            case Touch::menu:
                // The result is handed to the panel directly, without opening a popup. The mode
                // menus take the choice index itself. The slope menu takes the index plus one,
                // because 0 means dismissed: index 6 is sent as 7, index 0 as 1.
                if (row.control == &panel.partialModeButton)
                    panel.applyChoiceResult (panel.partialModeParam, static_cast<int> (row.menuIndex));
                else if (row.control == &panel.monoFadeModeButton)
                    panel.applyChoiceResult (panel.monoFadeModeParam, static_cast<int> (row.menuIndex));
                else
                    panel.applySlopeMenuResult (row.id, static_cast<int> (row.menuIndex) + 1);
                pumpMessagesFor (40);
                break;
            case Touch::power:
            {
                // The power switch is an area of the panel and not a child component, so the click
                // goes to a point in the panel.
                sorbel::test::MouseDriver mouse (panel);
                mouse.click (panel.powerSwitchArea.getCentre().translated (2.5f, -2.5f)); // within the 3 px slop
                pumpMessagesFor (30);
                break;
            }
        }
        const float after = w.plain (row.id);
        EXPECT_NE (after, before);
        if (row.touch == Touch::menu)
        {
            // Choice indices are small whole numbers, which a float holds exactly, so no tolerance
            // is needed.
            EXPECT_EQ (after, row.menuIndex);
        }
        else if (row.touch != Touch::power)
        {
            // The tolerance is relative with a small floor: about 9 at 9000 Hz, and still 0.001 at
            // a value of 0, where a purely relative one would be nothing.
            EXPECT_NEAR (shown (row), after, std::abs (after) * 1.0e-3 + 1.0e-3);
        }
        // The five steps of a drag must share one begin and one end; a gesture for each step would
        // count five of both.
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        parameter.removeListener (&counter);

        // The host moves it: the control follows within a frame.
        w.set (row.id, row.hostValue);
        const double tolerance = std::abs (row.hostValue) * 1.0e-3 + 1.0e-3;
        if (row.touch != Touch::power)
        {
            // The outcome of the wait is not tested here. If it times out, the check below fails
            // and reports the value the control did show.
            pumpUntil ([&] { return std::abs (shown (row) - row.hostValue) <= tolerance; });
            EXPECT_NEAR (shown (row), row.hostValue, tolerance);
        }
    }
    EXPECT_EQ (count, 20); // all twenty "wide_" parameters
    // The count above only proves the length of the table. This walk over the processor's own
    // parameters fails when a "wide_" parameter is added without a row for it.
    int wideIds = 0;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID().startsWith ("wide_"))
            ++wideIds;
    EXPECT_EQ (wideIds, 20);
}

TEST (WidePanelBindings, KnobTextsAndModeCaptionsFollowTheirValues)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    // The wing amount reads as a whole percentage: 0.125 is 12.5 % and shows as 13. Typed text
    // goes the other way, so 150 becomes 1.5.
    const struct { double value; const char* text; } wing[] { { 1.0, "100" }, { 0.125, "13" }, { 2.0, "200" }, { 0.0, "0" } };
    for (const auto& row : wing)
        EXPECT_EQ (panel.wingKnob.getTextFromValue (row.value), row.text);
    EXPECT_NEAR (panel.wingKnob.getValueFromText ("150"), 1.5, 1e-9);
    EXPECT_EQ (panel.partialKnob.getTextFromValue (0.5), "0.50");

    // Above 100 % the WING text turns red (a fixed colour in every skin).
    w.set (pid::wideAmt, 1.001f);
    pumpMessagesFor (40);
    EXPECT_EQ (panel.wingKnob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffff2a2a));
    w.set (pid::wideAmt, 1.0f);
    pumpMessagesFor (40);
    EXPECT_EQ (panel.wingKnob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffe5e7ea));

    // The captions stand in the order of the choice indices, so the loop index serves as both the
    // plain value to set and the text to expect. The two tables below work the same way.
    const char* partial[] { "PARTIAL OFF", "PARTIAL W S1", "PARTIAL W S2", "PARTIAL W S3", "PARTIAL W F", "PARTIAL W F L" };
    for (int i = 0; i < 6; ++i)
    {
        w.set (pid::wideSsMode, static_cast<float> (i));
        pumpUntil ([&] { return panel.partialModeButton.getButtonText() == partial[i]; });
        EXPECT_EQ (panel.partialModeButton.getButtonText(), partial[i]);
    }
    const char* fade[] { "MONO FADE", "DYNAMIC", "ELLIPTIC", "TRANS" };
    for (int i = 0; i < 4; ++i)
    {
        w.set (pid::wideMfMode, static_cast<float> (i));
        pumpUntil ([&] { return panel.monoFadeModeButton.getButtonText() == fade[i]; });
        EXPECT_EQ (panel.monoFadeModeButton.getButtonText(), fade[i]);
    }
    const char* slopes[] { "6", "12", "18", "24", "36", "48", "96", "128" };
    for (int i = 0; i < 8; ++i)
    {
        w.set (pid::wideMonoSlope, static_cast<float> (i));
        pumpUntil ([&] { return panel.monoSlopeButton.getButtonText() == slopes[i]; });
        EXPECT_EQ (panel.monoSlopeButton.getButtonText(), slopes[i]);
    }
    // A dismissed menu changes nothing.
    panel.applySlopeMenuResult (pid::wideSlope, 0);
    // Index 1 is what this slope held from the start, as the loop above moved only the mono slope.
    // A result of 0 must not be taken as index 0 - 1.
    EXPECT_EQ (w.plain (pid::wideSlope), 1.0f);
}

// The readouts: a typed frequency moves the cut and the range thumb; a text without a number is
// a slip that leaves the cut where it was and brings the readout back.
TEST (WidePanelBands, ReadoutEditsMoveTheCutAndSlipsChangeNothing)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    w.set (pid::wideHicut, 8000.0f);
    pumpMessagesFor (60);

    // The rows run in order on one panel, and a slip expects what was there before it: "abc"
    // expects the 1500 typed in the row above. The last row expects the low cut's starting value
    // of 5, as a lone "k" is a suffix without a number.
    const struct { juce::Label* label; const char* id; const char* typed; float expected; } rows[] {
        { &panel.wingHiLabel, pid::wideHicut, "1.5k", 1500.0f },
        { &panel.wingHiLabel, pid::wideHicut, "abc", 1500.0f },
        { &panel.monoLoLabel, pid::wideMonoLocut, "250", 250.0f },
        { &panel.monoLoLabel, pid::wideMonoLocut, "", 250.0f },
        { &panel.wingLoLabel, pid::wideLocut, "k", 5.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " <- '" + row.typed + "'");
        row.label->showEditor();
        // ASSERT and not EXPECT, because the next lines use the editor and a null one would crash
        // the test.
        ASSERT_NE (row.label->getCurrentTextEditor(), nullptr);
        // The text is set without a notification, and hideEditor (false) then closes the editor
        // and keeps its text, as pressing return would. Passing true there would throw the text
        // away.
        row.label->getCurrentTextEditor()->setText (row.typed, false);
        row.label->hideEditor (false);
        pumpMessagesFor (40);
        EXPECT_NEAR (w.plain (row.id), row.expected, row.expected * 1.0e-4f);
        // The expectation goes through the same formatter as the readout, so after a slip the
        // typed text has to be gone and the old frequency back.
        EXPECT_EQ (row.label->getText(), sorbel::formatFrequency (row.expected));
    }
    EXPECT_NEAR (panel.wingBandRange.getMaxValue(), 1500.0, 0.2);
    EXPECT_NEAR (panel.monoBandRange.getMinValue(), 250.0, 0.05);
}

TEST (WidePanelBands, EllipticAndSwitchedOffAmountsDisableTheirBands)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    // The band is narrowed first, so that the full span shown in the elliptic mode can be told
    // from the band's own values.
    w.set (pid::wideMonoLocut, 200.0f);
    w.set (pid::wideMonoHicut, 2000.0f);
    w.set (pid::wideMfMode, 2.0f);
    // The range opening to its full 48000 marks the panel's refresh as done; the checks on the
    // other controls would be too early before it.
    pumpUntil ([&] { return panel.monoBandRange.getMaxValue() > 47999.0; });
    EXPECT_FALSE (panel.monoBandButton.isEnabled());
    EXPECT_FALSE (panel.monoBandRange.isEnabled());
    EXPECT_FALSE (panel.monoSlopeButton.isEnabled());
    EXPECT_FALSE (panel.monoLoLabel.isEnabled());
    EXPECT_NEAR (panel.monoBandRange.getMinValue(), 5.0, 1e-6);
    EXPECT_NEAR (panel.monoBandRange.getMaxValue(), 48000.0, 1e-3);
    EXPECT_NEAR (panel.monoBandRange.getAlpha(), 0.4f, 0.01f);
    // The full span is display only. The parameter keeps its 200, and that is what lets the band
    // come back when the mode changes below.
    EXPECT_NEAR (w.plain (pid::wideMonoLocut), 200.0f, 0.01f);
    w.set (pid::wideMfMode, 0.0f);
    pumpUntil ([&] { return panel.monoBandRange.getMaxValue() < 2001.0; });
    EXPECT_TRUE (panel.monoBandRange.isEnabled());
    EXPECT_NEAR (panel.monoBandRange.getMinValue(), 200.0, 0.01);
    EXPECT_NEAR (panel.monoBandRange.getMaxValue(), 2000.0, 0.1);

    w.set (pid::wideAmtEn, 0.0f);
    pumpUntil ([&] { return ! panel.wingKnob.isEnabled(); });
    // The casts give the list one element type; sliders and buttons side by side would leave it
    // without one and not compile.
    for (juce::Component* c : { static_cast<juce::Component*> (&panel.wingKnob), static_cast<juce::Component*> (&panel.partialKnob),
                                static_cast<juce::Component*> (&panel.wingBandButton), static_cast<juce::Component*> (&panel.wingBandRange),
                                static_cast<juce::Component*> (&panel.wingSlopeButton) })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_NEAR (panel.wingBandRange.getAlpha(), 0.4f, 0.01f);
    // The band is switched off before the amount comes back on, so the two conditions part: the
    // band's button works again with the amount, while its range stays disabled because of its own
    // switch.
    w.set (pid::wideBandEn, 0.0f);
    w.set (pid::wideAmtEn, 1.0f);
    pumpUntil ([&] { return panel.wingKnob.isEnabled(); });
    EXPECT_TRUE (panel.wingBandButton.isEnabled());
    EXPECT_FALSE (panel.wingBandRange.isEnabled());
}

// The listen protocol through real drags: which callback each control gives, nothing with SOLO
// off, nothing for a second start, and a lost drag end ended by the timer.
TEST (WidePanelListen, DragsGiveTheListenTuplesOfTheirControls)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    std::vector<std::tuple<bool, bool, bool>> calls;
    // The arguments are listen on, wing and fold. A start names one of the two signals, and the
    // end is all false.
    panel.onSoloListen = [&calls] (bool l, bool a, bool b) { calls.emplace_back (l, a, b); };

    using T = std::tuple<bool, bool, bool>;
    const T off { false, false, false }, wing { true, true, false }, fold { true, false, true };
    const struct { const char* name; std::function<void()> drag; T start; } rows[] {
        { "wing knob", [&] { w.dragKnob (panel.wingKnob, -20.0f); }, wing },
        { "partial knob", [&] { w.dragKnob (panel.partialKnob, -20.0f); }, wing },
        { "wing band", [&] { w.dragThumb (panel.wingBandRange, true, 8.0f); }, wing },
        { "mono fade knob", [&] { w.dragKnob (panel.monoFadeKnob, -20.0f); }, fold },
        { "mono band", [&] { w.dragThumb (panel.monoBandRange, false, -8.0f); }, fold },
    };

    // The same drags run twice. With SOLO off they must call nothing at all, which shows that the
    // calls counted later come from the listen and not from the drag as such.
    w.set (pid::wideSolo, 0.0f);
    pumpMessagesFor (40);
    for (const auto& row : rows)
        row.drag();
    EXPECT_TRUE (calls.empty());

    w.set (pid::wideSolo, 1.0f);
    pumpMessagesFor (40);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        calls.clear();
        row.drag();
        // One call for the start and one for the end, so the steps of the drag must not repeat the
        // start. ASSERT protects the two index accesses below.
        ASSERT_EQ (calls.size(), 2u);
        EXPECT_EQ (calls[0], row.start);
        EXPECT_EQ (calls[1], off);
    }

    // A second start during a listen calls nothing; a lost end is ended by the timer once no
    // button is held.
    calls.clear();
    w.dragKnob (panel.wingKnob, -10.0f, false);
    // This asks for the fold while the wing is being heard. The count stays at 1, so the running
    // listen is neither replaced nor started again.
    panel.beginSoloListen (false, true);
    EXPECT_EQ (calls.size(), 1u);
    // Clears JUCE's record of held buttons without sending a mouse up, which is how a lost drag
    // end looks to the timer. The pump that follows has to be long enough for the timer to fire.
    juce::ModifierKeys::currentModifiers = {};
    pumpMessagesFor (60);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[1], off);
    EXPECT_FALSE (panel.isListenArmed());
    // Gives the open drag its mouse up at last, so that later tests do not begin with a button
    // still pressed.
    sorbel::test::MouseDriver (panel).up (panel.wingKnob.getBounds().getCentre().toFloat());
}

TEST (WidePanelLook, BypassAndPowerDimTheBodyInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        // The skin and the theme are set before the panel is made. Each pass also gets a new
        // processor, so the bypass and power states of the last skin do not carry over.
        sorbel::test::paintOnThisThreadIn (skin);
        lookAndFeel.lookAndFeel.applyTheme();
        MasteringChainProcessor processor;
        PanelWindow w (processor);
        auto& panel = w.panel;
        w.set (pid::wideAmt, 0.7f);
        w.set (pid::wideMono, 0.4f);
        w.set (pid::wideLocut, 120.0f);
        w.set (pid::wideHicut, 9000.0f);
        w.set (pid::wideMonoHicut, 180.0f);
        w.set (pid::wideRoute, 1.0f);
        pumpMessagesFor (80);
        const auto plain = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_FLOAT_EQ (panel.wingKnob.getAlpha(), 1.0f);

        w.set (pid::wideBypass, 1.0f);
        pumpUntil ([&] { return std::abs (panel.wingKnob.getAlpha() - 0.47f) < 0.01f; });
        const auto bypassed = panel.createComponentSnapshot (panel.getLocalBounds());
        // The two band ranges are left out because they carry a transparency of their own, 0.4
        // when disabled. The three buttons named here have to stay at full strength while the rest
        // dims.
        for (auto* child : panel.getChildren())
        {
            if (child == &panel.bypassButton || child == &panel.imageViewButton || child == &panel.monoSafeButton)
            {
                EXPECT_FLOAT_EQ (child->getAlpha(), 1.0f);
            }
            else if (child->isVisible() && child != &panel.wingBandRange && child != &panel.monoBandRange)
            {
                EXPECT_NEAR (child->getAlpha(), 0.47f, 0.01f);
            }
        }
        // The veil: half-alpha window colour over the body, none over the header.
        const juce::Point<int> body (40, 130), header (160, 12);
        // The expected pixel is mixed from the plain picture: a red of 200 under a window colour
        // of 100 gives about 150. The margin of 3 allows for rounding, while the header pixel
        // below has to match exactly.
        const auto expected = plain.getPixelAt (body.x, body.y).overlaidWith (sorbel::themePaletteColour (0).withAlpha (0.5f));
        EXPECT_NEAR (bypassed.getPixelAt (body.x, body.y).getRed(), expected.getRed(), 3);
        EXPECT_EQ (bypassed.getPixelAt (header.x, header.y), plain.getPixelAt (header.x, header.y));

        // Bypass is lifted before the power goes off, so the next picture shows the off look
        // alone.
        w.set (pid::wideBypass, 0.0f);
        w.set (pid::widePower, 0.0f);
        pumpMessagesFor (80);
        const auto off = panel.createComponentSnapshot (panel.getLocalBounds());
        int colouredOff = 0;
        for (int y = 30; y < 130; y += 2)
            for (int x = 2; x < 318; x += 2)
            {
                const auto c = off.getPixelAt (x, y);
                // A pixel counts as coloured when red or green is more than 12 away from blue:
                // (120, 120, 130) passes as grey, (90, 80, 60) does not. Every second pixel each
                // way is sampled, 7900 in all.
                colouredOff += std::abs (c.getRed() - c.getBlue()) > 12 || std::abs (c.getGreen() - c.getBlue()) > 12 ? 1 : 0;
            }
        EXPECT_EQ (colouredOff, 0);
        // The pictures are written for viewing only; nothing compares them.
        sorbel::test::writePng (plain, "wide-panel-" + juce::String (skin) + ".png");
        sorbel::test::writePng (bypassed, "wide-panel-bypassed-" + juce::String (skin) + ".png");
        sorbel::test::writePng (off, "wide-panel-off-" + juce::String (skin) + ".png");

        // A click on the power LED turns the unit on again.
        sorbel::test::MouseDriver mouse (panel);
        mouse.click (panel.powerSwitchArea.getCentre());
        pumpMessagesFor (30);
        EXPECT_GT (w.plain (pid::widePower), 0.5f);
        // The switch answers a little beyond its drawn area: 3.5 px outside the corner still finds
        // it, 4.5 px to the left no longer does.
        EXPECT_EQ (panel.getTipKeyAt (panel.powerSwitchArea.getTopLeft().translated (-3.5f, -3.5f)), "UNIT.POWER");
        EXPECT_EQ (panel.getTipKeyAt (panel.powerSwitchArea.getTopLeft().translated (-4.5f, 0.0f)), "");
    }
}

//==================================================================================================
// The activity ring around the WING knob follows what the stage does to the programme: it moves
// while the stage runs, and a bypassed stage shows no activity, so the picture stands still
// however long the programme plays on.
TEST (WidePanelLook, TheActivityRingMovesWithTheProgrammeAndStandsStillWhileBypassed)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    sorbel::test::setReal (processor, pid::wideAmt, 2.0f);
    sorbel::test::setReal (processor, pid::wideSsMode, 0.0f); // the ring shows the activity only without a partial mode

    // The caller owns what createEditor returns, and the editor has to be destroyed before its
    // processor, hence the explicit reset at the end.
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    pumpMessagesFor (100);
    auto& panel = editor->getWidePanel();

    juce::MidiBuffer midi;
    std::uint32_t seed = 1;
    // Plays blocks of noise, runs the editor's meter pass and gives back the panel's picture
    // around the WING knob, where the ring is drawn.
    auto frameAfter = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // The seed goes up with each block and across calls, so no two blocks carry the same
            // noise.
            auto block = sorbel::test::makeNoise (2, 512, seed++, 0.5f);
            processor.processBlock (block, midi);
        }
        // The message loop does not run inside this helper, so the meter pass is called by hand.
        // The picture then depends on the blocks played and not on timing.
        editor->updateMetersAndStatus();
        // The cut-out reaches 6 px beyond the knob, so that what is drawn just outside its bounds
        // is compared too.
        return panel.createComponentSnapshot (panel.wingKnob.getBounds().expanded (6));
    };
    auto samePicture = [] (const juce::Image& a, const juce::Image& b)
    {
        // Pictures of different size count as different, which also keeps the pixel loop within
        // both images.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Three stages of one run: nothing played, one block, then 24 more. The middle picture
    // separates a ring that moves from one that merely appears.
    const auto still = frameAfter (0);
    const auto starting = frameAfter (1);
    const auto running = frameAfter (24);
    EXPECT_FALSE (samePicture (still, running)) << "no ring while the stage works on the programme";
    EXPECT_FALSE (samePicture (starting, running)) << "the ring did not move while the stage's activity rose";

    sorbel::test::setReal (processor, pid::wideBypass, 1.0f);
    // The dimming has to be finished before the first bypassed picture is taken, or the fade
    // itself would make the two pictures differ.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (panel.wingKnob.getAlpha() - 0.47f) < 0.01f; })) << "the body dims when bypassed";
    // The reference comes after a single bypassed block, so the activity has to be at rest by then
    // and may not sink slowly over the 24 blocks that follow.
    const auto bypassedFirst = frameAfter (1);
    const auto bypassedLater = frameAfter (24);
    EXPECT_TRUE (samePicture (bypassedFirst, bypassedLater)) << "the ring moved while the unit was bypassed";
    sorbel::test::writePng (bypassedFirst, "wide-ring-bypassed-first.png");
    sorbel::test::writePng (bypassedLater, "wide-ring-bypassed-later.png");

    // The editor goes first, then the message loop runs so that messages left by its window are
    // handled while the processor still exists.
    editor.reset();
    pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}

//==================================================================================================
// End to end: a press on each kind of handle and a drag of each listen knob play, through the
// processor, the signal its listen names: the wing the side WING-SHARE adds (left = -right), the
// fold what MONO FADE folds (at full fold: left = right).

struct ListenMeasure
{
    // Sums of squares over the measured samples, not averages, so results compare only between
    // runs of the same length.
    double mid = 0.0, side = 0.0;
};

ListenMeasure playAndMeasure (MasteringChainProcessor& p)
{
    juce::MidiBuffer midi;
    // The fixed seed gives every call the same programme, so a change between two measurements
    // comes from the processor.
    juce::Random random (7);
    ListenMeasure m;
    for (int b = 0; b < 24; ++b)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            // The common part goes to both channels and the own part with opposite signs, so the
            // mid is 0.3 * common and the side 0.2 * own. With common 0.5 and own 0.25, left is
            // 0.20 and right 0.10: mid 0.15, side 0.05.
            const float common = random.nextFloat() - 0.5f, own = random.nextFloat() - 0.5f;
            block.setSample (0, i, 0.3f * common + 0.2f * own);
            block.setSample (1, i, 0.3f * common - 0.2f * own);
        }
        p.processBlock (block, midi);
        // Drops 12 blocks of 512, or 6144 samples, and measures as many again.
        if (b < 12)
            continue; // past the stage's latency and the listen switch
        for (int i = 0; i < 512; ++i)
        {
            const double l = block.getSample (0, i), r = block.getSample (1, i);
            // The 0.25 is the square of the half in (l + r) / 2. Left 0.20 and right 0.10 give
            // 0.09 * 0.25 = 0.0225, which is 0.15 squared.
            m.mid += (l + r) * (l + r) * 0.25;
            m.side += (l - r) * (l - r) * 0.25;
        }
    }
    return m;
}

TEST (WidePanelListen, EachHandleAndKnobPlaysTheSignalItsListenNamesThroughTheProcessor)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto set = [&processor] (const char* id, float v)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    };
    // The fold is set to its full amount so that no side is left in it, and SOLO has to be on or
    // the presses below would start no listen.
    set (pid::wideAmt, 1.0f);
    set (pid::wideMono, 1.0f);
    set (pid::wideSolo, 1.0f);
    set (pid::limPower, 0.0f);

    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    pumpMessagesFor (100);
    auto& panel = editor->getWidePanel();
    auto* view = &editor->getImageView();
    ASSERT_NE (view, nullptr);
    // The editor has to have connected this callback, because the rows call it directly and an
    // empty std::function would throw.
    ASSERT_TRUE (view->onHandleDrag);

    const auto quiet = playAndMeasure (processor);
    // Makes sure the programme comes through at all. The input alone has a mid energy of about 46
    // over the measured part, and this value is divided by further down.
    ASSERT_GT (quiet.mid, 1.0);

    enum class Heard { wing, fold };
    const struct { const char* name; std::function<void (bool)> press; Heard heard; } rows[] {
        // The image view reports its handles as (pressed, mono fade handle).
        { "wing band handle", [&] (bool on) { view->onHandleDrag (on, false); }, Heard::wing },
        { "mono fade band handle", [&] (bool on) { view->onHandleDrag (on, true); }, Heard::fold },
        { "WING knob", [&] (bool on) { on ? panel.wingKnob.onDragStart() : panel.wingKnob.onDragEnd(); }, Heard::wing },
        { "MONO FADE knob", [&] (bool on) { on ? panel.monoFadeKnob.onDragStart() : panel.monoFadeKnob.onDragEnd(); }, Heard::fold },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.press (true);
        // No messages are pumped while a handle is pressed. The timer ends a listen when no button
        // is held, and here none is, so running the message loop would stop the listen before it
        // is measured.
        const auto heard = playAndMeasure (processor);
        if (row.heard == Heard::wing)
        {
            EXPECT_GT (heard.side, 1.0);
            // A millionth of the energy is a thousandth of the level, so the other signal has to
            // be 60 dB down and not just quieter.
            EXPECT_LT (heard.mid, heard.side * 1.0e-6);
        }
        else
        {
            EXPECT_GT (heard.mid, 1.0);
            EXPECT_LT (heard.side, heard.mid * 1.0e-6);
        }
        // The release has to come before the next row, since a start during a running listen is
        // ignored.
        row.press (false);
        const auto after = playAndMeasure (processor);
        EXPECT_NEAR (after.mid / quiet.mid, 1.0, 0.2); // back to the programme
    }
    editor.reset();
    pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}
} // namespace
