// The EQ panel in a real window, bound to a processor's parameters: model rules, the controls
// against their parameters both ways, menus, the stepping gain knob, band listen and the layout.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/EQPanel.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "support/PostedMessages.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include "ui/panels/PanelTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

namespace
{
using sorbel::test::GestureCounter;
using sorbel::test::real;
using sorbel::test::setReal;
using namespace sorbel;
using sorbel::test::pumpPostedMessages;
using sorbel::test::pumpUntil;

#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

// The waits below are for events, not for a quiet queue: the open window's repaints keep the
// queue busy, and a pump that waited for quiet ran on to its cap of seconds every time.

// Runs the queue until the panel's 83 ms duty (model binding, the listen's safety net) has run at
// least once after this call. A hook of the same period on the same shared clock ticks twice;
// between its two ticks the panel's duty falls due, and it runs first in a pass (it joined first).
bool pumpUntilPanelDutyRan()
{
    int ticks = 0;
    sorbel::FrameClockHook hook { [&ticks] { ++ticks; } };
    hook.joinFrameClockEvery (83);
    return pumpUntil ([&ticks] { return ticks >= 2; });
}

// A panel of a fresh processor, 400 x 300, in its own desktop window.
struct OpenPanel
{
    OpenPanel()
    {
        panel.setBounds (60, 60, 400, 300);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        // Up when the window has painted the panel and the panel's duty has run on it.
        EXPECT_TRUE (pumpUntil ([this] { return panel.backgroundBuilds() > 0; }));
        EXPECT_TRUE (pumpUntilPanelDutyRan());
    }

    ~OpenPanel() { host.reset(); }

    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    EQPanel panel { processor.getValueTreeState() };
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

TEST (EQPanel, LinearShowsHqOnWithoutWritingItAndPartialModelsRebindGainAndQ)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    setReal (p, pid::eqHq, 0.0f);
    setReal (p, pid::eqModel, 4.0f); // LINEAR
    // The panel follows on its timer: on a loaded machine that can take longer than a fixed wait.
    EXPECT_TRUE (pumpUntil ([&] { return panel.isHqForced(); }));
    EXPECT_TRUE (panel.hqButton.getToggleState());
    EXPECT_FALSE (panel.hqButton.isEnabled());
    EXPECT_EQ (real (p, pid::eqHq), 0.0f) << "the forced HQ must not reach the parameter";
    EXPECT_TRUE (panel.hqButton.getTooltip().startsWith ("HQ is always on in LINEAR"));

    // Automation of "eq_hq" under LINEAR: the button stays on, the parameter keeps the value.
    setReal (p, pid::eqHq, 1.0f);
    setReal (p, pid::eqHq, 0.0f);
    EXPECT_TRUE (pumpUntilPanelDutyRan());
    EXPECT_TRUE (panel.hqButton.getToggleState());
    EXPECT_EQ (real (p, pid::eqHq), 0.0f);

    // PARTIAL S1: HQ follows "eq_hq" again, gain and Q show the amount and width.
    setReal (p, pid::eqModel, 5.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isHqForced() && panel.isPartialMode(); }));
    EXPECT_FALSE (panel.isHqForced());
    EXPECT_FALSE (panel.hqButton.getToggleState());
    EXPECT_TRUE (panel.isPartialMode());
    for (int band = 0; band < 5; ++band)
    {
        auto& b = panel.bands[static_cast<size_t> (band)];
        EXPECT_EQ (b.gain.getTextValueSuffix(), "%");
        EXPECT_EQ (b.q.getTextValueSuffix(), "st");
        EXPECT_EQ (b.gain.step, 1.0);
        EXPECT_FALSE (b.typeButton.isEnabled());
        EXPECT_NEAR (b.typeButton.getAlpha(), 0.35f, 0.5f / 255.0f);
    }
    const float gainBefore = real (p, pid::eqGain[1]);
    const float widthBefore = real (p, pid::eqPwid[1]);
    panel.bands[1].gain.setValue (37.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (real (p, pid::eqPamt[1]), 37.0f);
    EXPECT_EQ (real (p, pid::eqGain[1]), gainBefore) << "the partial amount must not write the gain";
    setReal (p, pid::eqPwid[1], widthBefore + 1.0f);
    pumpUntil ([&] { return static_cast<float> (panel.bands[1].q.getValue()) == real (p, pid::eqPwid[1]); });
    EXPECT_FLOAT_EQ (static_cast<float> (panel.bands[1].q.getValue()), real (p, pid::eqPwid[1]));
    EXPECT_TRUE (panel.bands[1].gain.getTextFromValue (37.0).endsWith ("%"));

    // Back to DIGITAL: gain and Q are the band's gain and Q again.
    setReal (p, pid::eqModel, 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isPartialMode(); }));
    panel.bands[1].gain.setValue (4.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (real (p, pid::eqGain[1]), 4.5f);
    EXPECT_FLOAT_EQ (real (p, pid::eqPamt[1]), 37.0f);
    EXPECT_EQ (panel.bands[1].gain.getTextValueSuffix(), "");
    EXPECT_TRUE (panel.bands[1].typeButton.isEnabled());
}

// Every control against its parameter: the control writes it as one host gesture, and follows it
// when the host moves it.
TEST (EQPanel, EveryControlWritesItsParameterAsOneGestureAndFollowsTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    struct Row
    {
        const char* id;
        juce::Component* control;
        float written, hostValue;
    };
    const Row rows[] = {
        { pid::eqFreq[0], &panel.bands[0].frequency, 120.0f, 300.0f },
        { pid::eqGain[2], &panel.bands[2].gain, 3.0f, -6.0f },
        { pid::eqQ[3], &panel.bands[3].q, 2.0f, 0.7f },
        { pid::eqWgt[4], &panel.bands[4].weight, -40.0f, 25.0f },
        { pid::eqEn[1], &panel.bands[1].onButton, 0.0f, 1.0f },
        { pid::eqType[2], &panel.bands[2].typeCombo, 7.0f, 3.0f },
        { pid::eqModel, &panel.modelCombo, 2.0f, 3.0f },
        { pid::eqScale, &panel.scaleCombo, 1.0f, 2.0f },
        { pid::eqSolo, &panel.soloButton, 0.0f, 1.0f },
        { pid::eqHq, &panel.hqButton, 1.0f, 0.0f },
        { pid::eqBypass, &panel.bypassToggle, 1.0f, 0.0f },
        { pid::eqIntrim, &panel.trimStrip, 3.0f, -2.0f },
        { pid::locutFreq, &panel.cuts[0].frequency, 40.0f, 80.0f },
        { pid::hicutFreq, &panel.cuts[1].frequency, 12000.0f, 9000.0f },
        { pid::locutEn, &panel.cuts[0].onButton, 1.0f, 0.0f },
        { pid::hicutEn, &panel.cuts[1].onButton, 1.0f, 0.0f },
        { pid::locutSlope, &panel.cuts[0].slopeCombo, 3.0f, 1.0f },
        { pid::hicutSlope, &panel.cuts[1].slopeCombo, 2.0f, 4.0f },
    };

    auto controlValue = [] (juce::Component* c) -> double {
        if (auto* s = dynamic_cast<juce::Slider*> (c))
            return s->getValue();
        if (auto* b = dynamic_cast<juce::Button*> (c))
            return b->getToggleState() ? 1.0 : 0.0;
        if (auto* combo = dynamic_cast<juce::ComboBox*> (c))
            return combo->getSelectedId() - 1;
        return -1.0;
    };

    sorbel::test::MouseDriver mouse (panel);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* parameter = p.getValueTreeState().getParameter (row.id);
        ASSERT_NE (parameter, nullptr);
        GestureCounter counter;
        parameter->addListener (&counter);

        const float before = real (p, row.id);
        auto* slider = dynamic_cast<juce::Slider*> (row.control);
        if (slider != nullptr)
        {
            // A drag in the window, as the user makes it.
            // Away from the end the value sits at.
            const bool horizontal = slider->isHorizontal();
            const float sign = slider->valueToProportionOfLength (slider->getValue()) > 0.5 ? -1.0f : 1.0f;
            const auto at = slider->getBounds().getCentre().toFloat().translated (horizontal ? -30.0f * sign : 0.0f, 0.0f);
            const juce::Point<float> step { horizontal ? 6.0f * sign : 0.0f, horizontal ? 0.0f : -6.0f * sign };
            mouse.move (at);
            mouse.down (at);
            for (int i = 1; i <= 4; ++i)
                mouse.drag (at + step * static_cast<float> (i));
            mouse.up (at + step * 4.0f);
        }
        else if (auto* b = dynamic_cast<juce::Button*> (row.control))
            b->setToggleState (row.written > 0.5f, juce::sendNotificationSync);
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (row.control))
            combo->setSelectedId (static_cast<int> (row.written) + 1, juce::sendNotificationSync);
        // Waited for as events: the gesture's end, then the control following the host. A quiet
        // queue is no event here: the open window's repaints keep it busy, and a pump that waited
        // for quiet ran on for a second or more each time.
        pumpUntil ([&] { return counter.ends > 0; });
        if (slider != nullptr)
        {
            EXPECT_NE (real (p, row.id), before);
            EXPECT_NEAR (real (p, row.id), slider->getValue(), std::abs (slider->getValue()) * 1e-3 + 1e-3);
        }
        else
            EXPECT_NEAR (real (p, row.id), row.written, std::abs (row.written) * 1e-3f + 1e-3f);

        const auto hostTolerance = std::abs (row.hostValue) * 1e-3 + 1e-3;
        setReal (p, row.id, row.hostValue);
        pumpUntil ([&] { return std::abs (controlValue (row.control) - row.hostValue) <= hostTolerance; });
        EXPECT_NEAR (controlValue (row.control), row.hostValue, hostTolerance);
        // One gesture, also counted after the host's move, so that none came late.
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        parameter->removeListener (&counter);
    }
    setReal (p, pid::eqModel, 0.0f);
}

TEST (EQPanel, CaptionButtonsShowTheirCarriersChoice)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    setReal (p, pid::eqModel, 9.0f);
    setReal (p, pid::eqType[3], 7.0f);
    setReal (p, pid::locutSlope, 2.0f);
    setReal (p, pid::eqScale, 2.0f);
    setReal (p, pid::eqWgt[0], -37.0f);
    setReal (p, pid::eqWmode[2], 1.0f);
    setReal (p, pid::eqWgt[2], -5.0f);
    pumpUntil ([&] {
        return panel.modelButton.getButtonText() == "PARTIAL S2 L" && panel.bands[3].typeButton.getButtonText() == "TL"
               && panel.scaleButton.getButtonText() == "1/4" && panel.bands[2].weightModeButton.getButtonText() == "MS"
               && panel.bands[0].weight.getProperties()["centerLabel"].toString() == "L37"
               && panel.bands[2].weight.getProperties()["centerLabel"].toString() == "M5";
    });
    EXPECT_TRUE (pumpUntilPanelDutyRan());
    EXPECT_TRUE (pumpPostedMessages());
    EXPECT_EQ (panel.modelButton.getButtonText(), "PARTIAL S2 L");
    EXPECT_EQ (panel.bands[3].typeButton.getButtonText(), "TL");
    EXPECT_EQ (panel.cuts[0].slopeButton.getButtonText(),
               dynamic_cast<juce::AudioParameterChoice*> (p.getValueTreeState().getParameter (pid::locutSlope))->choices[2] + "dB");
    EXPECT_EQ (panel.scaleButton.getButtonText(), "1/4");
    for (auto& b : panel.bands)
    {
        EXPECT_EQ (b.gain.getProperties()["centerLabel"].toString(), "1/4");
        EXPECT_DOUBLE_EQ (static_cast<double> (b.gain.getProperties()["gaugeScale"]), 0.25);
    }
    EXPECT_EQ (panel.bands[0].weight.getProperties()["centerLabel"].toString(), "L37");
    EXPECT_EQ (panel.bands[2].weightModeButton.getButtonText(), "MS");
    EXPECT_EQ (panel.bands[2].weight.getProperties()["centerLabel"].toString(), "M5");
    EXPECT_EQ (panel.bands[1].weight.getProperties()["centerLabel"].toString(), "C");

    // The scale button cycles x1 -> 1/2 -> 1/4 -> x1; the weight-mode button toggles its parameter.
    panel.scaleButton.triggerClick();
    pumpUntil ([&] { return real (p, pid::eqScale) == 0.0f && ! panel.bands[0].gain.getProperties().contains ("centerLabel"); });
    EXPECT_EQ (real (p, pid::eqScale), 0.0f);
    EXPECT_FALSE (panel.bands[0].gain.getProperties().contains ("centerLabel"));
    panel.bands[2].weightModeButton.triggerClick();
    pumpUntil ([&] {
        return real (p, pid::eqWmode[2]) == 0.0f && panel.bands[2].weight.getProperties()["centerLabel"].toString() == "L5";
    });
    EXPECT_EQ (real (p, pid::eqWmode[2]), 0.0f);
    EXPECT_EQ (panel.bands[2].weight.getProperties()["centerLabel"].toString(), "L5");
}

TEST (EQPanel, TypeMenusOfferTheBandsFilterTypes)
{
    const struct
    {
        int band;
        juce::Array<int> ids;
    } cases[] = {
        { 0, { 1, 4, 5, 6, 7, 3, 11, 12 } }, { 1, { 1, 4, 5, 6, 7, 8 } }, { 2, { 1, 4, 5, 6, 7, 8 } },
        { 3, { 1, 4, 5, 6, 7, 8 } },         { 4, { 1, 4, 5, 6, 7, 2, 9, 10 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EQPanel::filterTypeMenuIds (c.band), c.ids) << "band " << c.band;
}

TEST (EQPanel, GainKnobStepsWhileDraggedWithoutShiftAndDoubleClickTogglesTheRememberedGain)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    auto& gain = panel.bands[0].gain;

    juce::ModifierKeys::currentModifiers = {};
    EXPECT_DOUBLE_EQ (gain.snapValue (3.26, juce::Slider::absoluteDrag), 3.5);
    EXPECT_DOUBLE_EQ (gain.snapValue (-1.74, juce::Slider::velocityDrag), -1.5);
    EXPECT_DOUBLE_EQ (gain.snapValue (3.26, juce::Slider::notDragging), 3.26) << "typed values stay as typed";
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    EXPECT_DOUBLE_EQ (gain.snapValue (3.26, juce::Slider::absoluteDrag), 3.26);
    juce::ModifierKeys::currentModifiers = {};

    // A real drag in the window lands on a multiple of 0.5 dB.
    sorbel::test::MouseDriver mouse (panel);
    const auto centre = gain.getBounds().getCentre().toFloat();
    mouse.move (centre);
    mouse.down (centre);
    for (int i = 1; i <= 7; ++i)
        mouse.drag (centre.translated (0.0f, -3.3f * static_cast<float> (i)));
    mouse.up (centre.translated (0.0f, -23.1f));
    EXPECT_TRUE (pumpPostedMessages());
    const float dragged = real (p, pid::eqGain[0]);
    EXPECT_GT (dragged, 0.0f);
    EXPECT_FLOAT_EQ (dragged * 2.0f, std::round (dragged * 2.0f));

    float gains[5] {}, amounts[5] {};
    panel.rememberedGain = gains;
    panel.rememberedAmount = amounts;
    setReal (p, pid::eqGain[0], 4.5f);
    pumpUntil ([&] { return gain.getValue() == 4.5; });
    panel.toggleBandAmount (0, false);
    EXPECT_EQ (real (p, pid::eqGain[0]), 0.0f);
    EXPECT_EQ (gains[0], 4.5f);
    EXPECT_EQ (amounts[0], 0.0f) << "gain and amount memories are separate";
    panel.toggleBandAmount (0, false);
    EXPECT_EQ (real (p, pid::eqGain[0]), 4.5f);
    panel.toggleBandAmount (1, false); // 0 dB and nothing remembered
    EXPECT_EQ (real (p, pid::eqGain[1]), 0.0f);
}

// The band listen as the user makes it: a press on a band control with SOLO on, released
// outside the window or never released where the panel can see it.
TEST (EQPanel, SoloBandListenFollowsThePressAndEndsAtTheReleaseEvenOutsideTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    std::vector<int> calls;
    panel.onBandListen = [&] (int band) {
        calls.push_back (band);
        p.getListenRequests().eqListenBand.exchange (band);
    };
    sorbel::test::MouseDriver mouse (panel);
    auto press = [&] (juce::Component& c, juce::Point<float> releaseAt) {
        const auto at = c.getBounds().getCentre().toFloat();
        mouse.move (at);
        mouse.down (at);
        mouse.drag (at.translated (0.0f, -6.0f));
        // Held through a run of the duty, which must not end a listen while the button is down.
        EXPECT_TRUE (pumpPostedMessages());
        EXPECT_TRUE (pumpUntilPanelDutyRan());
        const bool armedWhileHeld = panel.isListenArmed() && real (p, pid::eqListen) > 0.5f;
        mouse.up (releaseAt);
        EXPECT_TRUE (pumpPostedMessages());
        EXPECT_TRUE (pumpUntilPanelDutyRan());
        return armedWhileHeld;
    };
    const juce::Point<float> outside { -40.0f, 360.0f };

    setReal (p, pid::eqSolo, 0.0f);
    pumpUntil ([&] { return ! panel.soloButton.getToggleState(); });
    EXPECT_FALSE (press (panel.bands[2].gain, outside));
    EXPECT_TRUE (calls.empty()) << "SOLO off starts no listen";

    setReal (p, pid::eqSolo, 1.0f);
    setReal (p, pid::eqEn[2], 0.0f);
    pumpUntil ([&] { return panel.soloButton.getToggleState() && ! panel.bands[2].onButton.getToggleState(); });
    EXPECT_FALSE (press (panel.bands[2].gain, outside));
    EXPECT_TRUE (calls.empty()) << "a band that is off starts no listen";

    setReal (p, pid::eqEn[2], 1.0f);
    pumpUntil ([&] { return panel.bands[2].onButton.getToggleState(); });
    EXPECT_TRUE (press (panel.bands[2].gain, outside));
    EXPECT_EQ (calls, (std::vector<int> { 2, -1 }));
    EXPECT_EQ (real (p, pid::eqListen), 0.0f);
    EXPECT_EQ (p.getListenRequests().eqListenBand.load(), -1);

    calls.clear();
    setReal (p, pid::locutEn, 0.0f);
    pumpUntil ([&] { return ! panel.cuts[0].onButton.getToggleState(); });
    EXPECT_TRUE (press (panel.cuts[0].frequency, outside)) << "the cut rows listen whatever their on state";
    EXPECT_EQ (calls, (std::vector<int> { -2, -1 }));

    // A second start while armed changes nothing; with no button held the timer ends the listen.
    calls.clear();
    panel.beginBandListen (3);
    panel.beginBandListen (1);
    EXPECT_EQ (p.getListenRequests().eqListenBand.load(), 3);
    juce::ModifierKeys::currentModifiers = {};
    pumpUntil ([&] { return ! panel.isListenArmed(); });
    EXPECT_TRUE (pumpUntilPanelDutyRan()) << "a later run of the duty ends nothing more";
    EXPECT_FALSE (panel.isListenArmed());
    EXPECT_EQ (calls, (std::vector<int> { 3, -1 }));
    EXPECT_EQ (real (p, pid::eqListen), 0.0f);

    // A stale listen flag (a preset, automation) is cleared by the timer.
    setReal (p, pid::eqListen, 1.0f);
    pumpUntil ([&] { return real (p, pid::eqListen) == 0.0f; });
    EXPECT_EQ (real (p, pid::eqListen), 0.0f);
}

TEST (EQPanel, At400By300TheControlsTakeTheirRectangles)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    const int W = 400, H = 300;
    const int cw = (W - 33) / 5, rh = (H - 128) / 3;
    ASSERT_EQ (cw, 73);
    ASSERT_EQ (rh, 57);

    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.trimStrip.getBounds(), R (4, 4, 22, H - 8));
    EXPECT_EQ (panel.soloButton.getBounds(), R (W - 42, 4, 38, 13));
    EXPECT_EQ (panel.hqButton.getBounds(), R (W - 72, 4, 26, 13));
    EXPECT_EQ (panel.scaleButton.getBounds(), R (W - 110, 4, 32, 13));
    EXPECT_EQ (panel.modeLabel.getBounds(), R (30, 3, 38, 15));
    EXPECT_EQ (panel.modelButton.getX(), 69);
    EXPECT_EQ (panel.modelButton.getY(), 4);
    EXPECT_EQ (panel.modelButton.getHeight(), 13);
    for (int row = 0; row < 2; ++row)
    {
        const int y0 = 18 + 18 * row;
        auto& cut = panel.cuts[static_cast<size_t> (row)];
        EXPECT_EQ (cut.onButton.getBounds(), R (31, y0 + 2, 50, 13));
        EXPECT_EQ (cut.slopeButton.getBounds(), R (W - 59, y0 + 2, 54, 13));
        EXPECT_EQ (cut.frequency.getBounds(), R (84, y0 + 2, W - 147, 14));
        EXPECT_TRUE (cut.slopeCombo.getBounds().isEmpty());
    }
    // The worked example for band 0.
    EXPECT_EQ (panel.bands[0].gain.getBounds(), R (30, 92, 73, 41));
    EXPECT_EQ (panel.bands[0].frequency.getBounds(), R (30, 149, 73, 41));
    EXPECT_EQ (panel.bands[0].q.getBounds(), R (30, 206, 73, 41));
    EXPECT_EQ (panel.bands[0].weight.getBounds(), R (49, 256, 34, 28));
    EXPECT_EQ (panel.bands[0].weightModeButton.getBounds(), R (48, 284, 36, 13));
    for (int i = 0; i < 5; ++i)
    {
        const int x = 30 + i * cw;
        auto& b = panel.bands[static_cast<size_t> (i)];
        EXPECT_EQ (b.onButton.getBounds(), R (x + (cw - 58) / 2, 57, 58, 13));
        EXPECT_EQ (b.typeButton.getBounds(), R (x + (cw - 40) / 2, 70, 40, 13));
        EXPECT_EQ (b.q.getBounds(), R (x, 84 + 2 * rh + (rh - 41) / 2, cw, 41));
        EXPECT_TRUE (b.typeCombo.getBounds().isEmpty());
    }
    EXPECT_TRUE (panel.modelCombo.getBounds().isEmpty());
    EXPECT_TRUE (panel.bypassToggle.getBounds().isEmpty());
    EXPECT_FALSE (panel.bypassToggle.isVisible());
}

TEST (EQPanel, TheBackgroundIsBuiltOncePerStateAndEverySkinRendersLegibly)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;

    juce::Image image (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    const int builds = panel.backgroundBuilds();
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    EXPECT_EQ (panel.backgroundBuilds(), builds) << "an unchanged panel reuses its background";
    open.processor.getValueTreeState().getParameter (pid::locutEn)->setValueNotifyingHost (1.0f);
    pumpUntil ([&] { return panel.cuts[0].onButton.getToggleState(); });
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    EXPECT_EQ (panel.backgroundBuilds(), builds + 1) << "a cut switch rebuilds it once";

    for (int skin = 0; skin < sorbel::numThemes; ++skin)
    {
        sorbel::test::paintOnThisThreadIn (skin);
        open.lookAndFeel.lookAndFeel.applyTheme();
        panel.sendLookAndFeelChange();
        auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
        sorbel::test::writePng (shot, "eq-panel-skin" + juce::String (skin) + ".png");
        // The band-0 gain caption area holds text drawn over the base colour.
        EXPECT_GT (sorbel::test::inkedPixels (shot, { 0, 0, shot.getWidth(), shot.getHeight() }), 1000);
    }
}
} // namespace
