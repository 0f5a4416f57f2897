// The saturator panel in a real window, bound to a processor's parameters: every control against
// its parameter both ways, value texts, menus, HQ and the oversampling choice, the band rows, the
// model display's clicks, the clip-model look, the needle and peak ballistics on an injected
// clock, the solo listen, the layout and the look in every skin.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/SaturatorPanel.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include "ui/panels/PanelTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using sorbel::test::GestureCounter;
using sorbel::test::real;
using sorbel::test::setReal;
using namespace sorbel;
using sorbel::test::pumpMessagesFor;

#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

// A panel of a fresh processor in its own desktop window; its clock is the test's (ms).
struct OpenPanel
{
    explicit OpenPanel (int w = 420, int h = 240)
    {
        panel.registerTips();
        panel.setBounds (60, 60, w, h);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        pumpMessagesFor (50);
    }

    ~OpenPanel() { host.reset(); }

    // One frame: the clock moves on by a refresh and the timer runs.
    void frame()
    {
        nowMs += 20.0;
        panel.timerCallback();
    }

    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    double nowMs = 1000.0;
    SaturatorPanel panel { processor.getValueTreeState(), [this] { return nowMs; } };
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

// Every control against its parameter: a drag or click in the window writes it as one host
// gesture, and the control follows when the host moves the parameter.
TEST (SaturatorPanel, EveryControlWritesItsParameterAsOneGestureAndFollowsTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    using Read = std::function<double()>;
    struct Row
    {
        const char* id;
        juce::Component* control;
        Read shown;
        float hostValue;
        juce::Point<float> grab; // where in the control a drag starts (relative to its centre)
    };
    const Row rows[] = {
        { pid::satDrive, &panel.driveKnob, [&] { return panel.driveKnob.getValue(); }, 4.5f, {} },
        { pid::satMix, &panel.addKnob, [&] { return panel.addKnob.getValue(); }, 0.7f, {} },
        { pid::satSoft, &panel.softnessKnob, [&] { return panel.softnessKnob.getValue(); }, 0.1f, {} },
        { pid::satTilt, &panel.emphasKnob, [&] { return panel.emphasKnob.getValue(); }, -40.0f, {} },
        { pid::satPunch, &panel.punchKnob, [&] { return panel.punchKnob.getValue(); }, 55.0f, {} },
        { pid::satSag, &panel.sagKnob, [&] { return panel.sagKnob.getValue(); }, 33.0f, {} },
        { pid::satOutgain, &panel.dryWetKnob, [&] { return panel.dryWetKnob.getValue(); }, 9.0f, {} },
        { pid::satMakeup, &panel.makeupKnob, [&] { return panel.makeupKnob.getValue(); }, -4.0f, {} },
        { pid::satEvenodd, &panel.evenOddKnob, [&] { return panel.evenOddKnob.getValue(); }, 0.25f, {} },
        { pid::satInput, &panel.trimStrip, [&] { return panel.trimStrip.getValue(); }, 3.0f, {} },
        { pid::satLocut, &panel.bandRange, [&] { return panel.bandRange.getMinValue(); }, 120.0f, {} },
        { pid::satHicut, &panel.bandRange, [&] { return panel.bandRange.getMaxValue(); }, 9000.0f, {} },
        // The output filter's row is live only while POST is on: the click turns it on, the host keeps it.
        { pid::satPostEn, &panel.postButton, [&] { return panel.postButton.getToggleState() ? 1.0 : 0.0; }, 1.0f, {} },
        { pid::satPostLo, &panel.postRange, [&] { return panel.postRange.getMinValue(); }, 200.0f, {} },
        { pid::satPostHi, &panel.postRange, [&] { return panel.postRange.getMaxValue(); }, 7000.0f, {} },
        { pid::satBandEn, &panel.bandButton, [&] { return panel.bandButton.getToggleState() ? 1.0 : 0.0; }, 1.0f, {} },
        { pid::satSolo, &panel.soloButton, [&] { return panel.soloButton.getToggleState() ? 1.0 : 0.0; }, 1.0f, {} },
        { pid::satOs, &panel.hqButton, [&] { return panel.oversamplingCombo.getSelectedId() - 1.0; }, 4.0f, {} },
        { pid::satMode, &panel.modelCombo, [&] { return panel.modelCombo.getSelectedId() - 1.0; }, 12.0f, {} },
        { pid::satBypass, &panel.bypassToggle, [&] { return panel.bypassToggle.getToggleState() ? 1.0 : 0.0; }, 0.0f, {} },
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

        if (auto* range = dynamic_cast<juce::Slider*> (row.control); range != nullptr && range->isTwoValue())
        {
            // Grab the thumb of this edge and drag it toward the middle.
            const bool low = juce::String (row.id) == pid::satLocut || juce::String (row.id) == pid::satPostLo;
            const auto bounds = range->getBounds().toFloat();
            const float tx = bounds.getX() + static_cast<float> (low ? range->getPositionOfValue (range->getMinValue())
                                                                      : range->getPositionOfValue (range->getMaxValue()));
            const juce::Point<float> at (tx, bounds.getCentreY());
            const float dir = low ? 1.0f : -1.0f;
            mouse.move (at);
            mouse.down (at);
            for (int i = 1; i <= 4; ++i)
                mouse.drag (at.translated (dir * 8.0f * static_cast<float> (i), 0.0f));
            mouse.up (at.translated (dir * 32.0f, 0.0f));
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (row.control))
        {
            const float sign = slider->valueToProportionOfLength (slider->getValue()) > 0.5 ? -1.0f : 1.0f;
            const auto at = slider->getBounds().getCentre().toFloat();
            mouse.move (at);
            mouse.down (at);
            for (int i = 1; i <= 4; ++i)
                mouse.drag (at.translated (0.0f, -6.0f * sign * static_cast<float> (i)));
            mouse.up (at.translated (0.0f, -24.0f * sign));
        }
        else if (row.control == &panel.bypassToggle)
            panel.bypassToggle.setToggleState (true, juce::sendNotificationSync); // never laid out: the header offers bypass
        else if (row.control == &panel.modelCombo)
            mouse.click (panel.getModelRect().getCentre().translated (0.0f, 10.0f)); // the model display: next model
        else
            mouse.click (row.control->getBounds().getCentre().toFloat());
        pumpMessagesFor (40);

        EXPECT_NE (real (p, row.id), before);
        EXPECT_NEAR (real (p, row.id), row.shown(), std::abs (row.shown()) * 1e-3 + 1e-3);
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        parameter->removeListener (&counter);

        setReal (p, row.id, row.hostValue);
        pumpMessagesFor (30);
        EXPECT_NEAR (row.shown(), real (p, row.id), std::abs (row.hostValue) * 1e-3 + 1e-3);
        EXPECT_NEAR (real (p, row.id), row.hostValue, std::abs (row.hostValue) * 1e-2 + 1e-3);
    }
}

TEST (SaturatorPanel, ValueTextsOfTheKnobs)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;

    const struct
    {
        juce::Slider* knob;
        double value;
        const char* text;
    } shown[] = {
        { &panel.addKnob, 0.2, "20 %" },       { &panel.addKnob, 0.0, "0 %" },         { &panel.dryWetKnob, -18.0, "DRY" },
        { &panel.dryWetKnob, -17.9, "DRY" },   { &panel.dryWetKnob, 0.0, "FULL" },     { &panel.dryWetKnob, 9.0, "75 %" },
        { &panel.dryWetKnob, 17.9, "WET" },    { &panel.evenOddKnob, -0.25, "-25" },   { &panel.evenOddKnob, 0.5, "+50" },
        { &panel.evenOddKnob, 0.0, "0" },      { &panel.makeupKnob, -3.5, "-3.5 dB" }, { &panel.makeupKnob, 0.0, "0.0 dB" },
        { &panel.driveKnob, 2.5, "2.50" },     { &panel.punchKnob, 12.3, "12.3" },
    };
    for (const auto& s : shown)
        EXPECT_EQ (s.knob->getTextFromValue (s.value), s.text) << s.value;

    const struct
    {
        juce::Slider* knob;
        const char* typed;
        double value;
    } typed[] = {
        { &panel.addKnob, "35 %", 0.35 }, { &panel.dryWetKnob, "wet", 18.0 },   { &panel.dryWetKnob, "25", -9.0 },
        { &panel.dryWetKnob, "-25", -9.0 }, { &panel.dryWetKnob, "full", 0.0 }, { &panel.dryWetKnob, "Dry", -18.0 },
        { &panel.dryWetKnob, "250", 18.0 }, { &panel.evenOddKnob, "-30", -0.3 }, { &panel.evenOddKnob, "+250", 1.0 },
    };
    for (const auto& t : typed)
        EXPECT_NEAR (t.knob->getValueFromText (t.typed), t.value, 1e-9) << t.typed;
}

TEST (SaturatorPanel, ClipModelsTurnDriveIntoACeilingAndDisableSag)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    auto& drive = panel.driveKnob;

    for (int mode : { 9, 10 })
    {
        SCOPED_TRACE (mode);
        setReal (p, pid::satMode, static_cast<float> (mode));
        pumpMessagesFor (20);
        open.frame();
        EXPECT_EQ (panel.driveLabel.getText(), "CLIP");
        EXPECT_EQ (drive.getProperties()["tipKey"].toString(), "SAT.DRIVE_CLIP");
        EXPECT_FALSE (panel.sagKnob.isEnabled());
        EXPECT_FALSE (panel.sagLabel.isEnabled());
        const struct
        {
            double value;
            const char* text;
        } rows[] = { { 1.0, "0.0 dB" }, { 1.01, "0.0 dB" }, { 1.03, "0.0 dB" }, { 4.0, "-4.0 dB" }, { 10.0, "-12.0 dB" }, { 0.5, "0.0 dB" } };
        for (const auto& r : rows)
            EXPECT_EQ (drive.getTextFromValue (r.value), r.text) << r.value;
        EXPECT_NEAR (drive.getValueFromText ("-6 dB"), 5.5, 1e-9);
        EXPECT_NEAR (drive.getValueFromText ("-30"), 10.0, 1e-9);
        EXPECT_NEAR (drive.getValueFromText ("0"), 1.0, 1e-9);
        setReal (p, pid::satDrive, 1.0f);
        pumpMessagesFor (20);
        EXPECT_EQ (drive.getTextFromValue (drive.getValue()), "0.0 dB");
    }

    // Crisp is no clip model; back from HardClip the drive shows plain numbers again.
    setReal (p, pid::satMode, 11.0f);
    pumpMessagesFor (20);
    open.frame();
    EXPECT_EQ (panel.driveLabel.getText(), "DRIVE");
    EXPECT_EQ (drive.getProperties()["tipKey"].toString(), "SAT.DRIVE");
    EXPECT_TRUE (panel.sagKnob.isEnabled());
    EXPECT_EQ (drive.getTextFromValue (3.0), "3.00");
}

TEST (SaturatorPanel, HqFollowsTheOversamplingChoiceBothWays)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    sorbel::test::MouseDriver mouse (panel);
    const auto hq = panel.hqButton.getBounds().getCentre().toFloat();

    EXPECT_TRUE (panel.hqButton.getToggleState()) << "Auto";
    setReal (p, pid::satOs, 5.0f); // IIR x8, by automation
    pumpMessagesFor (30);
    EXPECT_TRUE (panel.hqButton.getToggleState());
    mouse.click (hq);
    pumpMessagesFor (30);
    EXPECT_EQ (real (p, pid::satOs), 1.0f) << "Off";
    EXPECT_FALSE (panel.hqButton.getToggleState());
    mouse.click (hq);
    pumpMessagesFor (30);
    EXPECT_EQ (real (p, pid::satOs), 0.0f) << "Auto";
    EXPECT_TRUE (panel.hqButton.getToggleState());
    setReal (p, pid::satOs, 1.0f);
    pumpMessagesFor (30);
    EXPECT_FALSE (panel.hqButton.getToggleState());

    const struct
    {
        int id;
        double rate;
        const char* text;
    } captions[] = { { 1, 44100, "OS: x8 auto" }, { 1, 48000, "OS: x8 auto" }, { 1, 88200, "OS: x4 auto" }, { 1, 96000, "OS: x4 auto" },
                     { 1, 176400, "OS: x2 auto" }, { 1, 192000, "OS: x2 auto" }, { 2, 48000, "OS: off" }, { 3, 48000, "OS: x4" },
                     { 4, 48000, "OS: x8" },       { 5, 48000, "OS: x4" },       { 6, 48000, "OS: x8" } };
    for (const auto& c : captions)
        EXPECT_EQ (SaturatorPanel::oversamplingCaption (c.id, c.rate), c.text) << c.id << " " << c.rate;
}

TEST (SaturatorPanel, BandAndPostRowsFollowTheirEdgesAndTypedEdgesNeverCross)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    EXPECT_EQ (panel.bandReadout.getText(), "5 - 48k");
    setReal (p, pid::satHicut, 5000.0f);
    setReal (p, pid::satLocut, 120.0f);
    setReal (p, pid::satPostLo, 2500.0f);
    pumpMessagesFor (30);
    EXPECT_NEAR (panel.bandRange.getMaxValue(), real (p, pid::satHicut), 0.5);
    EXPECT_NEAR (panel.bandRange.getMinValue(), 120.0, 0.5);
    EXPECT_EQ (panel.bandReadout.getText(), "120 - 5k");
    EXPECT_EQ (panel.postReadout.getText(), "2.5k - 48k");

    // Typing 8 kHz into the low half while the high edge is 5 kHz sets 5 kHz; the right half
    // takes 20k, then 50 Hz below the low edge stops at the low edge.
    sorbel::test::MouseDriver mouse (panel);
    auto typeInto = [&] (bool rightHalf, const char* text) {
        const auto b = panel.bandReadout.getBounds().toFloat();
        const juce::Point<float> at (rightHalf ? b.getRight() - 6.0f : b.getX() + 6.0f, b.getCentreY());
        mouse.click (at);
        mouse.click (at);
        pumpMessagesFor (20);
        auto* editor = panel.bandReadout.getCurrentTextEditor();
        if (editor == nullptr)
            return false;
        editor->setText (text, false);
        panel.bandReadout.hideEditor (false);
        pumpMessagesFor (20);
        return true;
    };
    ASSERT_TRUE (typeInto (false, "8k"));
    EXPECT_NEAR (real (p, pid::satLocut), 5000.0f, 1.0f);
    EXPECT_NEAR (panel.bandRange.getMinValue(), 5000.0, 1.0);
    ASSERT_TRUE (typeInto (true, "20k"));
    EXPECT_NEAR (real (p, pid::satHicut), 20000.0f, 2.0f);
    ASSERT_TRUE (typeInto (true, "50"));
    EXPECT_NEAR (real (p, pid::satHicut), real (p, pid::satLocut), 1.0f);

    // With BAND off the row is disabled but still follows automation.
    setReal (p, pid::satBandEn, 0.0f);
    pumpMessagesFor (20);
    EXPECT_FALSE (panel.bandRange.isEnabled());
    EXPECT_FALSE (panel.bandReadout.isEnabled());
    EXPECT_FALSE (panel.bandSlopeButton.isEnabled());
    EXPECT_TRUE (panel.postRange.isEnabled() == panel.postButton.getToggleState());
    setReal (p, pid::satLocut, 300.0f);
    setReal (p, pid::satHicut, 3000.0f);
    pumpMessagesFor (20);
    EXPECT_EQ (panel.bandReadout.getText(), "300 - 3k");
    EXPECT_NEAR (panel.bandRange.getMaxValue(), 3000.0, 0.5);
}

TEST (SaturatorPanel, MenusListTheModelsAndSlopesAndApplyTheirChoice)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;

    setReal (p, pid::satMode, 6.0f); // Tape+Xfmr
    pumpMessagesFor (30);
    EXPECT_EQ (panel.modelButton.getButtonText(), "Tape+Xfmr");
    juce::StringArray headers, texts;
    juce::Array<int> ids, ticked;
    int separators = 0;
    const auto modelMenu = panel.buildModelMenu();
    for (juce::PopupMenu::MenuItemIterator it (modelMenu); it.next();)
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
            if (item.isTicked)
                ticked.add (item.itemID);
        }
    }
    EXPECT_EQ (headers, juce::StringArray ({ "Valve / Analog", "Combined", "Mellow", "Clip", "Special" }));
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ (separators, 4);
    EXPECT_EQ (ticked, juce::Array<int> ({ 7 }));
    EXPECT_EQ (texts[0], "Tape   -   Warm tape, even harmonics");
    EXPECT_EQ (texts[5], "Tape+Xfmr   -   Tape into transformer (console)");

    panel.applyModelMenuResult (0);
    panel.applyModelMenuResult (16);
    pumpMessagesFor (30);
    EXPECT_EQ (real (p, pid::satMode), 6.0f);
    panel.applyModelMenuResult (13);
    pumpMessagesFor (30);
    EXPECT_EQ (real (p, pid::satMode), 12.0f);
    EXPECT_EQ (panel.modelButton.getButtonText(), "Fold");

    setReal (p, pid::satPostSlope, 3.0f);
    juce::StringArray slopeTexts;
    int tick = -1;
    const auto slopeMenu = panel.buildSlopeMenu (pid::satPostSlope);
    for (juce::PopupMenu::MenuItemIterator it (slopeMenu); it.next();)
        if (it.getItem().itemID > 0 && it.getItem().customComponent == nullptr)
        {
            slopeTexts.add (it.getItem().text);
            if (it.getItem().isTicked)
                tick = it.getItem().itemID;
        }
    EXPECT_EQ (slopeTexts, juce::StringArray ({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "96 dB/oct", "128 dB/oct" }));
    EXPECT_EQ (tick, 4);

    auto* slope = p.getValueTreeState().getParameter (pid::satSlope);
    GestureCounter counter;
    slope->addListener (&counter);
    panel.applySlopeMenuResult (pid::satSlope, 0);
    panel.applySlopeMenuResult (pid::satSlope, 8);
    slope->removeListener (&counter);
    EXPECT_EQ (real (p, pid::satSlope), 7.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    open.frame();
    EXPECT_EQ (panel.bandSlopeButton.getButtonText(), "128dB");
    EXPECT_EQ (panel.postSlopeButton.getButtonText(), "24dB");
}

// Each frame the slope plates follow their parameters (a frame that finds value and caption as it
// left them compares nothing), and a caption changed behind the panel's back is put right.
TEST (SaturatorPanel, SlopeCaptionsFollowEveryChoiceEvenWhereNeighboursShareDigits)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    const struct { const char* id; juce::TextButton& button; } rows[] {
        { pid::satSlope, open.panel.bandSlopeButton },
        { pid::satPostSlope, open.panel.postSlopeButton },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.getValueTreeState().getParameter (row.id));
        ASSERT_NE (choice, nullptr);
        // Up, down and by jumps: "12" after "128", "18" after "12", "6" after "96".
        juce::Array<int> order;
        for (int i = 0; i < choice->choices.size(); ++i)
            order.add (i);
        for (int i = choice->choices.size(); --i >= 0;)
            order.add (i);
        for (int i = 0; i < choice->choices.size(); i += 3)
            order.addArray (juce::Array<int> { choice->choices.size() - 1, i });
        for (const int index : order)
        {
            setReal (p, row.id, static_cast<float> (index));
            open.frame();
            EXPECT_EQ (row.button.getButtonText(), choice->choices[index] + "dB") << index;
            open.frame();
            EXPECT_EQ (row.button.getButtonText(), choice->choices[index] + "dB") << index << ", still";
            // A caption set elsewhere while the value stays is put right on the next frame.
            row.button.setButtonText (juce::String (choice->choices[index] + "dB").replace ("dB", "db"));
            open.frame();
            EXPECT_EQ (row.button.getButtonText(), choice->choices[index] + "dB") << index << ", after another caption";
        }
    }
}

TEST (SaturatorPanel, ClickingTheModelDisplayHalvesStepsThroughTheMenuOrder)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    sorbel::test::MouseDriver mouse (panel);
    const auto r = panel.getModelRect();
    const juce::Point<float> upper (r.getCentreX(), r.getY() + 3.0f), lower (r.getCentreX(), r.getCentreY());

    const struct
    {
        float from;
        bool up;
        float to;
    } steps[] = { { 0, true, 14 }, { 14, false, 0 }, { 6, false, 5 }, { 5, false, 7 }, { 5, true, 6 }, { 4, false, 6 }, { 0, false, 1 } };
    for (const auto& s : steps)
    {
        setReal (p, pid::satMode, s.from);
        pumpMessagesFor (20);
        mouse.click (s.up ? upper : lower);
        pumpMessagesFor (30);
        EXPECT_EQ (real (p, pid::satMode), s.to) << s.from << (s.up ? " up" : " down");
        EXPECT_EQ (panel.modelButton.getButtonText(), panel.modelCombo.getItemText (static_cast<int> (s.to)));
    }

    mouse.move (upper);
    EXPECT_EQ (panel.getHoverHalf(), 1);
    mouse.move (lower);
    EXPECT_EQ (panel.getHoverHalf(), 2);
    mouse.move ({ 2.0f, 2.0f });
    EXPECT_EQ (panel.getHoverHalf(), 0);
}

// The needle and its peak hold, stepped frame by frame on the injected clock, against the
// ballistics written here: a burst, its fall, the 45-frame hold and the 3 % decay.
TEST (SaturatorPanel, NeedleAndPeakBallisticsOnTheInjectedClock)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    const auto& d = panel.getDisplayState();

    // Level 0.5 (-6 dBFS RMS): full level weight, so the target is the harmonics reading itself
    // once the level follower (rising by half the distance a frame) passes -6 dB.
    auto expectedTarget = [] (float follower, float harmonics) {
        if (follower <= 0.012f)
            return 0.0f;
        const float w = std::min (1.0f, std::max (0.0f, (std::max (20.0f * std::log10 (std::max (follower, 0.0001f)), -100.0f) + 42.0f) / 36.0f));
        return std::min (1.0f, (w * 0.75f + 0.25f) * harmonics);
    };

    float follower = 0.0f, needle = 0.0f, peak = 0.0f;
    int hold = 0;
    auto modelStep = [&] (float level, float harmonics) {
        follower += (level - follower) * (level > follower ? 0.5f : 0.25f);
        const float target = expectedTarget (follower, harmonics);
        needle = target > needle ? target : needle + (target - needle) * 0.1f;
        if (needle > peak + 0.002f)
        {
            peak = needle;
            hold = 45;
        }
        else if (hold > 0)
            --hold;
        else
            peak = std::max (peak * 0.97f, needle);
    };

    for (int f = 0; f < 4; ++f)
    {
        panel.setLiveReadings (true, 0.6f, 0.5f, -2.0f, 0.0f);
        open.frame();
        modelStep (0.5f, 0.6f);
    }
    EXPECT_NEAR (d.needle.needle, needle, 1e-5f);
    const float burst = d.needle.peak;
    EXPECT_GT (burst, 0.45f);

    // Silence: the needle falls by 10 % of its distance a frame; the peak holds 45 frames.
    for (int f = 1; f <= 120; ++f)
    {
        panel.setLiveReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
        open.frame();
        modelStep (0.0f, 0.0f);
        ASSERT_NEAR (d.needle.needle, needle, 1e-5f) << f;
        ASSERT_NEAR (d.needle.peak, peak, 1e-5f) << f;
        if (f <= 45)
        {
            ASSERT_EQ (d.needle.peak, burst) << f;
        }
    }
    EXPECT_NEAR (d.needle.peak, burst * std::pow (0.97f, 75.0f), 1e-4f);
    EXPECT_GE (d.needle.peak, d.needle.needle);

    // A rise of 0.002 or less above the held peak does not re-arm the hold.
    SaturatorNeedle n;
    n.step (0.5f);
    for (int i = 0; i < 10; ++i)
        n.step (0.5f);
    EXPECT_EQ (n.holdLeft, SaturatorNeedle::holdSteps - 10);
    n.step (0.5015f);
    EXPECT_EQ (n.holdLeft, SaturatorNeedle::holdSteps - 11);
    n.step (0.5021f);
    EXPECT_EQ (n.holdLeft, SaturatorNeedle::holdSteps);

    // No frame is due before 12.5 ms of the clock have passed.
    const float before = d.levelFollower;
    panel.setLiveReadings (true, 0.6f, 0.9f, 0.0f, 0.0f);
    open.nowMs += 5.0;
    panel.timerCallback();
    EXPECT_EQ (d.levelFollower, before);
}

TEST (SaturatorPanel, TheGaugeSideKeepsItsOwnBallisticsAndRendersFirstOnAFreshStart)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    const auto& g = panel.getGaugeState();

    panel.setMeterReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE (g.dirty) << "the signature starts at 1e9";
    EXPECT_TRUE (panel.meterGauge.changedTest());
    EXPECT_FALSE (panel.meterGauge.changedTest());
    panel.setMeterReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE (g.dirty) << "steady readings cost nothing";

    // Clip models: the needle takes the clip fraction directly, with no level weighting.
    setReal (open.processor, pid::satMode, 10.0f);
    panel.setMeterReadings (true, 0.9f, 0.001f, -5.0f, 0.37f);
    EXPECT_TRUE (g.clipMode);
    EXPECT_FLOAT_EQ (g.needle.needle, 0.37f);
    EXPECT_FLOAT_EQ (g.changeFollower, -2.5f);
    EXPECT_FLOAT_EQ (g.heldReductionDb, -5.0f);
    // Held for a second on the injected clock, then released at 24 dB/s.
    for (int i = 0; i < 9; ++i)
    {
        open.nowMs += 100.0;
        panel.setMeterReadings (true, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    EXPECT_FLOAT_EQ (g.heldReductionDb, -5.0f);
    for (int i = 0; i < 3; ++i)
    {
        open.nowMs += 100.0;
        panel.setMeterReadings (true, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    EXPECT_GT (g.heldReductionDb, -5.0f);
    EXPECT_LT (g.heldReductionDb, 0.0f);
    for (int i = 0; i < 5; ++i)
    {
        open.nowMs += 100.0;
        panel.setMeterReadings (true, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ (g.heldReductionDb, 0.0f);

    // Crisp is no clip model: the clip fraction does not drive the needle.
    setReal (open.processor, pid::satMode, 11.0f);
    for (int i = 0; i < 200; ++i)
        panel.setMeterReadings (true, 0.0f, 0.0f, 0.0f, 0.9f);
    EXPECT_FALSE (g.clipMode);
    EXPECT_LT (g.needle.needle, 0.001f);
}

TEST (SaturatorPanel, SoloListenShowsWetWithoutWritingDryWetAndEndsAtTheRelease)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    std::vector<bool> calls, emphasis;
    panel.onSoloListen = [&] (bool on) { calls.push_back (on); };
    panel.onEmphasisDrag = [&] (bool on) { emphasis.push_back (on); };
    setReal (p, pid::satOutgain, -9.0f);
    pumpMessagesFor (20);

    sorbel::test::MouseDriver mouse (panel);
    const juce::Point<float> outside { -40.0f, 400.0f };
    bool wetWhileHeld = false, disabledWhileHeld = false;
    auto press = [&] (juce::Slider& knob) {
        const auto at = knob.getBounds().getCentre().toFloat();
        mouse.move (at);
        mouse.down (at);
        mouse.drag (at.translated (0.0f, -6.0f));
        pumpMessagesFor (10);
        wetWhileHeld = panel.dryWetKnob.getTextFromValue (panel.dryWetKnob.getValue()) == "WET";
        disabledWhileHeld = ! panel.dryWetKnob.isEnabled();
        const bool armedWhileHeld = panel.isListenArmed();
        mouse.up (outside);
        pumpMessagesFor (20);
        return armedWhileHeld;
    };

    setReal (p, pid::satSolo, 0.0f);
    pumpMessagesFor (20);
    EXPECT_FALSE (press (panel.driveKnob));
    EXPECT_TRUE (calls.empty()) << "SOLO off starts no listen";
    EXPECT_FALSE (wetWhileHeld);

    setReal (p, pid::satSolo, 1.0f);
    pumpMessagesFor (20);
    EXPECT_TRUE (press (panel.driveKnob));
    EXPECT_TRUE (wetWhileHeld);
    EXPECT_TRUE (disabledWhileHeld);
    EXPECT_EQ (calls, (std::vector<bool> { true, false }));
    EXPECT_EQ (real (p, pid::satOutgain), -9.0f) << "the listen never writes the dry/wet parameter";
    EXPECT_EQ (panel.dryWetKnob.getValue(), -9.0);
    EXPECT_TRUE (panel.dryWetKnob.isEnabled());

    calls.clear();
    EXPECT_TRUE (press (panel.emphasKnob));
    EXPECT_EQ (calls, (std::vector<bool> { true, false }));
    EXPECT_EQ (emphasis, (std::vector<bool> { true, false }));

    calls.clear();
    EXPECT_FALSE (press (panel.makeupKnob)) << "MAKEUP does not listen";
    EXPECT_TRUE (calls.empty());

    // No drag end ever arrives: the next frame with no button down ends it.
    panel.beginSoloListen();
    panel.beginSoloListen();
    EXPECT_EQ (calls, (std::vector<bool> { true }));
    juce::ModifierKeys::currentModifiers = {};
    open.frame();
    EXPECT_FALSE (panel.isListenArmed());
    EXPECT_EQ (calls, (std::vector<bool> { true, false }));
    EXPECT_EQ (real (p, pid::satOutgain), -9.0f);
}

TEST (SaturatorPanel, MixTintRunsFromTheLiftedDimColourToTheSaturatorRed)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    setReal (p, pid::satOutgain, -18.0f);
    pumpMessagesFor (20);
    const auto dim = sorbel::themeDimTextColour();
    auto lift = [] (int ch) { return static_cast<int> (255.0 - (255.0 - ch) / 1.1); };
    const auto low = panel.dryWetKnob.findColour (juce::Slider::rotarySliderFillColourId);
    EXPECT_EQ (low.getRed(), lift (dim.getRed()));
    EXPECT_EQ (low.getGreen(), lift (dim.getGreen()));
    EXPECT_EQ (low.getBlue(), lift (dim.getBlue()));
    setReal (p, pid::satOutgain, 18.0f);
    pumpMessagesFor (20);
    EXPECT_EQ (panel.dryWetKnob.findColour (juce::Slider::rotarySliderFillColourId).getARGB(),
               sorbel::mapThemeColour (juce::Colour (0xffba4f4f)).getARGB());
}

// The layout at 420 x 240, worked through by hand from the panel's rules.
TEST (SaturatorPanel, At420By240TheControlsTakeTheirRectangles)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    using R = juce::Rectangle<int>;
    using F = juce::Rectangle<float>;
    // area (3,3,414,234); trim 24; 1; gauge 24 at x 28; 3 -> area x 55, w 362.
    EXPECT_EQ (panel.trimStrip.getBounds(), R (4, 4, 22, 232));
    EXPECT_EQ (panel.getGaugeRect(), F (29.0f, 4.0f, 22.0f, 232.0f));
    EXPECT_EQ (panel.meterGauge.getBounds(), R (26, 1, 28, 238));
    // Header row 15 at y 3: MODE (55,3,34,15); SOLO slot 40 at 377; HQ slot 28 at 347.
    EXPECT_EQ (panel.modeLabel.getBounds(), R (55, 3, 34, 15));
    EXPECT_EQ (panel.soloButton.getBounds(), R (378, 4, 38, 13));
    EXPECT_EQ (panel.hqButton.getBounds(), R (348, 4, 26, 13));
    EXPECT_EQ (panel.modelButton.getX(), 91);
    // Display row: area y 18, h 219 -> d = max (56, 87) = 87; r0 = 120.
    EXPECT_EQ (panel.getCurveRect(), F (57.0f, 20.0f, 234.0f, 83.0f));
    EXPECT_EQ (panel.getModelRect(), F (299.0f, 20.0f, 116.0f, 83.0f));
    // Rows: BAND at y 105, POST at 122; midX = 357, curveRight = 291.
    EXPECT_EQ (panel.bandButton.getBounds(), R (57, 107, 42, 13));
    EXPECT_EQ (panel.bandReadout.getBounds(), R (313, 105, 44, 16));
    EXPECT_EQ (panel.bandRange.getBounds(), R (101, 106, 190, 14));
    EXPECT_EQ (panel.postButton.getBounds(), R (57, 124, 42, 13));
    EXPECT_EQ (panel.postSlopeButton.getY(), 124);
    EXPECT_EQ (panel.postSlopeButton.getX(), 360);
    // Knobs from y 141, h 96; columns of 72.
    EXPECT_EQ (panel.driveLabel.getBounds(), R (55, 176, 72, 13));
    EXPECT_EQ (panel.driveKnob.getBounds(), R (55, 135, 72, 41));
    EXPECT_EQ (panel.addLabel.getBounds(), R (55, 224, 72, 13));
    EXPECT_EQ (panel.addKnob.getBounds(), R (55, 183, 72, 41));
    EXPECT_EQ (panel.evenOddLabel.getBounds(), R (199, 203, 72, 13));
    EXPECT_EQ (panel.evenOddKnob.getBounds(), R (199, 162, 72, 41));
    EXPECT_EQ (panel.dryWetKnob.getX(), 343);

    // Tips of the painted areas: the strip with its slop, the model display, the curve.
    EXPECT_EQ (panel.getTipKeyAt ({ 26.0f, -8.0f }), "SAT.GAUGE");
    EXPECT_EQ (panel.getTipKeyAt ({ 25.9f, 100.0f }), "");
    EXPECT_EQ (panel.getTipKeyAt ({ 300.0f, 50.0f }), "SAT.MODEL");
    EXPECT_EQ (panel.getTipKeyAt ({ 290.9f, 102.9f }), "SAT.CURVE");
    EXPECT_EQ (panel.getTipKeyAt ({ 291.0f, 50.0f }), "");
}

TEST (SaturatorPanel, NarrowPanelsLayOutWithoutNegativeSizes)
{
    SKIP_WITHOUT_DISPLAY();
    for (auto [w, h] : { std::pair (60, 40), std::pair (10, 10), std::pair (0, 0), std::pair (130, 300) })
    {
        OpenPanel open (std::max (w, 1), std::max (h, 1));
        open.panel.setSize (w, h);
        for (auto* c : open.panel.getChildren())
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }
        EXPECT_GE (open.panel.getCurveRect().getWidth(), 0.0f);
        EXPECT_GE (open.panel.getModelRect().getWidth(), 0.0f);
        EXPECT_GE (open.panel.bandRange.getWidth(), 20);
        open.frame();
        open.panel.paintEntireComponent (*std::make_unique<juce::Graphics> (juce::Image (juce::Image::ARGB, 2, 2, true)), false);
    }
}

// With signal and a fixed clock, two pictures are the same; the frames move the texture; with
// nothing moving, a frame repaints nothing.
TEST (SaturatorPanel, TheAnimationIsDeterministicAndStillWhenNothingMoves)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    for (int f = 0; f < 30; ++f)
    {
        panel.setLiveReadings (true, 0.4f, 0.3f, -1.0f, 0.0f);
        open.frame();
    }
    const auto a = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto b = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto curve = panel.getCurveRect().toNearestInt();
    auto same = [] (const juce::Image& x, const juce::Image& y, juce::Rectangle<int> r) {
        for (int py = r.getY(); py < r.getBottom(); ++py)
            for (int px = r.getX(); px < r.getRight(); ++px)
                if (x.getPixelAt (px, py) != y.getPixelAt (px, py))
                    return false;
        return true;
    };
    EXPECT_TRUE (same (a, b, panel.getLocalBounds()));
    panel.setLiveReadings (true, 0.4f, 0.3f, -1.0f, 0.0f);
    open.frame();
    EXPECT_FALSE (same (a, panel.createComponentSnapshot (panel.getLocalBounds()), curve)) << "signal moves the texture";

    // Silence settles; then frames find nothing to repaint.
    for (int f = 0; f < 400; ++f)
    {
        panel.setLiveReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
        open.frame();
    }
    pumpMessagesFor (30);
    struct PaintCounter : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics&) override { ++paints; }
    };
    PaintCounter overlay;
    overlay.setInterceptsMouseClicks (false, false);
    panel.addAndMakeVisible (overlay);
    overlay.setBounds (panel.getLocalBounds());
    // The overlay's own first paint can come late on a loaded machine: wait for it.
    EXPECT_TRUE (sorbel::test::pumpUntil ([&] { return overlay.paints > 0; }));
    pumpMessagesFor (60);
    overlay.paints = 0;
    for (int f = 0; f < 10; ++f)
    {
        panel.setLiveReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
        open.frame();
        pumpMessagesFor (15);
    }
    EXPECT_EQ (overlay.paints, 0);
    panel.removeChildComponent (&overlay);
}

// The panel with signal, in each skin and for a few models; the pictures are kept for people to
// look at (build/tests/ui-gallery).
TEST (SaturatorPanelLook, EverySkinWithSignal)
{
    SKIP_WITHOUT_DISPLAY();
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        OpenPanel open (460, 250);
        sorbel::test::paintOnThisThreadIn (skin);
        open.lookAndFeel.lookAndFeel.applyTheme();
        const int model = std::array<int, 6> { 0, 1, 10, 4, 12, 14 }[static_cast<size_t> (skin)];
        setReal (open.processor, pid::satMode, static_cast<float> (model));
        setReal (open.processor, pid::satDrive, 5.0f);
        setReal (open.processor, pid::satMix, 0.8f);
        pumpMessagesFor (30);
        for (int f = 0; f < 120; ++f)
        {
            open.panel.setLiveReadings (true, 0.5f, 0.35f, -3.5f, 0.2f);
            open.frame();
        }
        sorbel::test::MouseDriver (open.panel).move (open.panel.getModelRect().getCentre().translated (0.0f, -10.0f));
        pumpMessagesFor (30);
        const auto picture = open.panel.createComponentSnapshot (open.panel.getLocalBounds());
        sorbel::test::writePng (picture, "saturator-panel-" + juce::String (skin) + ".png");
        // The curve area is lit by the heat colour: red-dominant pixels inside it.
        int warm = 0;
        const auto c = open.panel.getCurveRect().toNearestInt().reduced (3);
        for (int y = c.getY(); y < c.getBottom(); y += 2)
            for (int x = c.getX(); x < c.getRight(); x += 2)
            {
                const auto px = picture.getPixelAt (x, y);
                warm += px.getRed() > px.getBlue() + 30 ? 1 : 0;
            }
        const auto heat = sorbel::saturatorDisplay::heatColour (0.0f);
        if (heat.getRed() > heat.getBlue() + 40) // skins whose heat colour is no grey
        {
            EXPECT_GT (warm, 20);
        }
    }
}
} // namespace

namespace
{
// The panel's background goes around the curve and model displays where they go on as images of
// their device pixels: what lay under them before the paint never shows, and the pixels are
// those of the panel painted over its background. Over both displays and a margin around them,
// at window zooms that put their edges on and between device pixels, with the device origin on
// and off whole logical units.
TEST (SaturatorPanel, BackgroundLeftOutUnderTheDisplayImagesShowsNothingOfWhatLayThere)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& panel = open.panel;
    for (const float zoom : { 0.8f, 1.0f, 1.25f, 1.5f, 2.0f })
        for (const int originX : { 0, 3 })
            for (const auto display : { panel.getCurveRect(), panel.getModelRect() })
            {
                ASSERT_FALSE (display.isEmpty());
                const auto area = display.toNearestInt().expanded (4);
                juce::Image reference (juce::Image::RGB, 420 * 2 + 8, 240 * 2 + 8, true), kept (reference.getFormat(), reference.getWidth(), reference.getHeight(), true);
                for (auto* image : { &reference, &kept })
                {
                    juce::Graphics g (*image);
                    g.setOrigin ({ originX, 0 });
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    g.reduceClipRegion (area);
                    // The reference: the whole clip filled with the background first, so nothing
                    // of what lay there can show whatever the panel leaves out.
                    g.fillAll (image == &reference ? sorbel::panelBackgroundColour() : juce::Colours::magenta);
                    panel.paint (g);
                }
                const auto compared = (area.toFloat() * zoom).getSmallestIntegerContainer().translated (originX, 0);
                int differing = 0, magenta = 0;
                for (int y = compared.getY(); y < compared.getBottom(); ++y)
                    for (int x = compared.getX(); x < compared.getRight(); ++x)
                    {
                        const auto a = reference.getPixelAt (x, y), b = kept.getPixelAt (x, y);
                        magenta += b == juce::Colours::magenta ? 1 : 0;
                        differing += a != b ? 1 : 0;
                    }
                EXPECT_EQ (magenta, 0) << "zoom " << zoom << " origin " << originX << " display " << display.toString();
                EXPECT_EQ (differing, 0) << "zoom " << zoom << " origin " << originX << " display " << display.toString();
            }
}

// The panel's kept combo box selection against ComboBox::getSelectedId after each way a box's
// selection or text moves: chosen by id with and without notification, an id the box lacks, no
// selection, two items of the same text (only the id moves), and the shown text changed behind
// the box's back (only the text moves: no item is selected then).
TEST (SaturatorPanel, AKeptComboSelectionIsTheBoxsOwnAfterEveryMove)
{
    juce::ComboBox box;
    for (const auto* text : { "Tape", "Tube", "Triode", "Tube" })
        box.addItem (text, box.getNumItems() + 1);
    auto* shown = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (shown, nullptr);
    SaturatorPanel::KeptSelection kept;
    const std::function<void()> moves[] = {
        [&] { box.setSelectedId (1, juce::dontSendNotification); },
        [&] { box.setSelectedId (3, juce::sendNotificationSync); },
        [&] { box.setSelectedId (2, juce::dontSendNotification); },
        [&] { box.setSelectedId (4, juce::dontSendNotification); }, // the same text as id 2
        [&] { box.setSelectedId (2, juce::dontSendNotification); },
        [&] { shown->setText ("Tub", juce::dontSendNotification); }, // the id stays
        [&] { shown->setText ("Tube", juce::dontSendNotification); },
        [&] { box.setSelectedId (9, juce::dontSendNotification); },
        [&] { box.setSelectedId (0, juce::dontSendNotification); },
        [&] { box.setSelectedId (1, juce::dontSendNotification); },
    };
    int step = 0;
    for (const auto& move : moves)
    {
        move();
        // Twice: the second from what was kept.
        for (int look = 0; look < 2; ++look)
            EXPECT_EQ (SaturatorPanel::selectedIdOf (box, kept), box.getSelectedId()) << "move " << step << " look " << look;
        ++step;
    }
}

// The curve display's caption is made again only when the oversampling choice or the sample rate
// moves: painted after each move, the display is byte for byte the one a panel made afresh for
// those settings paints. Each step moves one of the two (the rate alone also where the text stays).
TEST (SaturatorPanel, TheKeptCurveCaptionFollowsTheOversamplingAndTheRate)
{
    SKIP_WITHOUT_DISPLAY();
    OpenPanel open;
    auto& p = open.processor;
    auto& panel = open.panel;
    const auto curve = panel.getCurveRect().toNearestInt();
    ASSERT_FALSE (curve.isEmpty());
    const auto picture = [&] (SaturatorPanel& which) {
        juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        which.paint (g);
        return image;
    };
    const struct
    {
        float choice;
        double rate;
    } steps[] = { { 0.0f, 48000.0 }, { 0.0f, 96000.0 }, { 0.0f, 192000.0 }, { 1.0f, 192000.0 }, { 1.0f, 44100.0 },
                  { 3.0f, 44100.0 }, { 2.0f, 44100.0 }, { 0.0f, 44100.0 }, { 0.0f, 88200.0 }, { 5.0f, 88200.0 } };
    for (const auto& step : steps)
    {
        setReal (p, pid::satOs, step.choice);
        p.setRateAndBufferSizeDetails (step.rate, 512);
        pumpMessagesFor (20);
        const auto kept = picture (panel);
        SaturatorPanel fresh { p.getValueTreeState(), [&open] { return open.nowMs; } };
        fresh.setBounds (panel.getBounds());
        const auto made = picture (fresh);
        int differing = 0;
        for (int y = curve.getY(); y < curve.getBottom(); ++y)
            for (int x = curve.getX(); x < curve.getRight(); ++x)
                differing += kept.getPixelAt (x, y) != made.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "choice " << step.choice << " rate " << step.rate << " ("
                                 << SaturatorPanel::oversamplingCaption (static_cast<int> (step.choice) + 1, step.rate) << ")";
    }
}
} // namespace
