// The de-esser panel in a real window (Xvfb with a window manager), bound to a processor's
// parameter tree: both units' controls against their parameters, the MAX GR text, the weight
// label, HQ above 88.2 kHz, band listening, and the band display: the shapes drawn for fed gain
// reduction, the view's zoom and pan limits, and the mouse mapped over the plot it draws.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/DeEsserPanel.h"
#include "ui/style/ThemeColours.h"

#include "support/AllocationCounter.h"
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
using namespace sorbel;
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The panel at the size a chain section gives it, in its own desktop window.
struct PanelWindow
{
    explicit PanelWindow (MasteringChainProcessor& p, int width = 292, int height = 268) : processor (p), panel (p.getValueTreeState())
    {
        panel.registerTips();
        panel.setBounds (0, 0, width, height);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        pumpMessagesFor (120);
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.getValueTreeState().getParameter (id); }
    float plain (const juce::String& id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plainValue)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    void click (juce::Component& c)
    {
        sorbel::test::MouseDriver mouse (panel);
        mouse.click (c.getBounds().getCentre().toFloat());
        pumpMessagesFor (30);
    }

    // A drag in the panel from a to b in steps, with the given modifiers (left button unless the
    // right one is asked for).
    void drag (juce::Point<float> a, juce::Point<float> b, juce::ModifierKeys mods = {})
    {
        sorbel::test::MouseDriver mouse (panel);
        auto buttons = mods.isRightButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        mouse.move (a, mods);
        mouse.send (a, buttons);
        for (int i = 1; i <= 8; ++i)
            mouse.send (a + (b - a) * (static_cast<float> (i) / 8.0f), buttons);
        mouse.up (b, mods);
        pumpMessagesFor (20);
    }

    MasteringChainProcessor& processor;
    DeEsserPanel panel;
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

TEST (DeEsserPanelBindings, BothUnitsControlsWriteOneGestureAndFollowTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;

    enum class Touch { knob, click, menu };
    struct Row
    {
        juce::String id;
        juce::Component* control;
        Touch touch;
        float hostValue;
    };
    std::vector<Row> rows;
    for (size_t u = 0; u < 2; ++u)
    {
        const juce::String P = u == 0 ? "de_" : "de2_";
        rows.push_back ({ P + "freq", &panel.freqKnob[u], Touch::knob, 3000.0f });
        rows.push_back ({ P + "thresh", &panel.threshKnob[u], Touch::knob, -30.0f });
        rows.push_back ({ P + "ratio", &panel.ratioKnob[u], Touch::knob, 4.0f });
        rows.push_back ({ P + "bw", &panel.bwKnob[u], Touch::knob, 1.5f });
        rows.push_back ({ P + "reduction", &panel.maxGrKnob[u], Touch::knob, 0.5f });
        rows.push_back ({ P + "transient", &panel.speedKnob[u], Touch::knob, 0.2f });
        rows.push_back ({ P + "weight", &panel.weightKnob[u], Touch::knob, -40.0f });
        rows.push_back ({ P + "link", &panel.linkButton[u], Touch::click, 1.0f });
        rows.push_back ({ P + "hq", &panel.hqButton[u], Touch::click, 0.0f });
        rows.push_back ({ P + "mode", &panel.modeButton[u], Touch::menu, 4.0f });
        rows.push_back ({ P + "phase", &panel.phaseButton[u], Touch::click, 0.0f });
        rows.push_back ({ P + "wmode", &panel.weightModeButton[u], Touch::click, 0.0f });
    }
    rows.push_back ({ pid::deSolo, &panel.soloButton, Touch::click, 1.0f });
    rows.push_back ({ pid::deIntrim, &panel.trimStrip, Touch::knob, -2.0f });

    auto shown = [&] (const Row& row) -> double
    {
        if (row.touch == Touch::menu)
            return dynamic_cast<juce::Button*> (row.control)->getButtonText() == juce::String ("HI SHELF") ? 4.0 : -1.0;
        if (row.id.endsWith ("phase"))
            return juce::StringArray { "MIN", "NAT", "LIN" }.indexOf (dynamic_cast<juce::Button*> (row.control)->getButtonText());
        if (row.id.endsWith ("wmode"))
            return dynamic_cast<juce::Button*> (row.control)->getButtonText() == "MS" ? 1.0 : 0.0;
        if (auto* s = dynamic_cast<juce::Slider*> (row.control))
            return s->getValue();
        return dynamic_cast<juce::Button*> (row.control)->getToggleState() ? 1.0 : 0.0;
    };

    sorbel::test::MouseDriver mouse (panel);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& parameter = w.param (row.id);
        GestureCounter counter;
        parameter.addListener (&counter);
        const float before = w.plain (row.id);
        if (row.touch == Touch::knob)
        {
            auto* s = dynamic_cast<juce::Slider*> (row.control);
            const float sign = s->valueToProportionOfLength (s->getValue()) > 0.5 ? 1.0f : -1.0f;
            const auto at = s->getBounds().toFloat().getCentre().withY (static_cast<float> (s->getY()) + 10.0f);
            mouse.move (at);
            mouse.down (at);
            for (int i = 1; i <= 4; ++i)
                mouse.drag (at.translated (0.0f, 6.0f * sign * static_cast<float> (i)));
            mouse.up (at.translated (0.0f, 24.0f * sign));
        }
        else if (row.touch == Touch::click)
            w.click (*row.control);
        else
        {
            panel.applyModeMenuResult (row.id.startsWith ("de2") ? 1 : 0, 8); // PEAK 128
            pumpMessagesFor (40);
        }
        pumpMessagesFor (30);
        EXPECT_NE (w.plain (row.id), before);
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        parameter.removeListener (&counter);

        w.set (row.id, row.hostValue);
        const double tolerance = std::abs (row.hostValue) * 1.0e-3 + 1.0e-3;
        pumpUntil ([&] { return std::abs (shown (row) - row.hostValue) <= tolerance; });
        EXPECT_NEAR (shown (row), row.hostValue, tolerance);
    }
}

TEST (DeEsserPanelTexts, MaxGrTextReadsBothWays)
{
    const struct { double value; const char* text; } toText[] {
        { 0.0, "INF" }, { 0.004, "INF" }, { 0.005, "23.8" }, { 0.5, "6.0" }, { 1.0, "0.0" },
    };
    for (const auto& row : toText)
        EXPECT_EQ (DeEsserPanel::maxGrText (row.value), row.text) << row.value;
    const struct { const char* text; double value; } fromText[] {
        { "inf", 0.0 }, { "INF", 0.0 }, { "-6", 0.5 }, { "30", 0.0 }, { "24", 0.0 }, { "0", 1.0 }, { "13.5", 1.0 - std::sqrt (13.5 / 24.0) },
    };
    for (const auto& row : fromText)
        EXPECT_NEAR (DeEsserPanel::maxGrValue (row.text), row.value, 1e-9) << row.text;
}

// The grid's labels come from a cache; they must read as the text written out, whichever were
// asked before (one value as tenths and as whole dB, more values than are kept, each twice), and
// asking again for a kept one makes no string.
TEST (DeEsserPanelTexts, GridLabelsReadAsWrittenWhateverWasAskedBefore)
{
    const struct { float hz; const char* text; } frequencies[] {
        { 30.0f, "30" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" }, { 1000.0f, "1k" },
        { 2000.0f, "2k" }, { 4000.0f, "4k" }, { 8000.0f, "8k" }, { 16000.0f, "16k" }, { 30000.0f, "30k" },
    };
    const struct { float db; bool tenths; const char* text; } depths[] {
        { 0.5f, true, "-0.5" }, { 1.0f, true, "-1.0" }, { 1.0f, false, "-1" }, { 1.5f, true, "-1.5" }, { 2.0f, false, "-2" },
        { 3.0f, true, "-3.0" }, { 3.0f, false, "-3" }, { 6.0f, false, "-6" }, { 12.0f, false, "-12" }, { 18.0f, false, "-18" },
        { 24.0f, false, "-24" }, { 2.6f, false, "-3" }, { 48.0f, false, "-48" }, { 96.0f, false, "-96" },
    };
    for (int round = 0; round < 3; ++round)
    {
        for (const auto& row : frequencies)
            EXPECT_EQ (DeEsserPanel::frequencyGridLabel (row.hz), juce::String (row.text)) << row.hz << ", round " << round;
        for (const auto& row : depths)
            EXPECT_EQ (DeEsserPanel::depthGridLabel (row.db, row.tenths), juce::String (row.text)) << row.db << (row.tenths ? " tenths" : " whole") << ", round " << round;
        // Each value as the other kinds too: a frequency of 3 Hz is not the depth 3.
        EXPECT_EQ (DeEsserPanel::frequencyGridLabel (3.0f), "3");
    }

    const auto first = DeEsserPanel::depthGridLabel (6.0f, false);
    const sorbel::test::ScopedAllocationCount allocations;
    const auto second = DeEsserPanel::depthGridLabel (6.0f, false);
    EXPECT_EQ (allocations.count(), 0u) << "a kept label is handed out without a heap block";
    EXPECT_EQ (second, first);
}

TEST (DeEsserPanelTexts, WeightLabelFollowsValueAndDomain)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const struct { const char* id; const char* wmode; float weight, ms; size_t unit; const char* label; } rows[] {
        { pid::deWeight, pid::deWmode, 0.0f, 0.0f, 0, "C" },     { pid::deWeight, pid::deWmode, -1.0f, 0.0f, 0, "L1" },
        { pid::deWeight, pid::deWmode, -25.0f, 0.0f, 0, "L25" }, { pid::de2Weight, pid::de2Wmode, 40.0f, 1.0f, 1, "S40" },
        { pid::de2Weight, pid::de2Wmode, 100.0f, 1.0f, 1, "S100" }, { pid::de2Weight, pid::de2Wmode, -7.0f, 1.0f, 1, "M7" },
    };
    for (const auto& row : rows)
    {
        w.set (row.wmode, row.ms);
        w.set (row.id, row.weight);
        pumpUntil ([&] { return w.panel.weightKnob[row.unit].getProperties()["centerLabel"].toString() == row.label
                                && w.panel.weightModeButton[row.unit].getButtonText() == (row.ms > 0.5f ? "MS" : "LR"); });
        EXPECT_EQ (w.panel.weightKnob[row.unit].getProperties()["centerLabel"].toString(), row.label);
        EXPECT_EQ (w.panel.weightModeButton[row.unit].getButtonText(), row.ms > 0.5f ? "MS" : "LR");
    }
    // Double clicks: RATIO to 10, weight to centre.
    EXPECT_TRUE (w.panel.ratioKnob[0].isDoubleClickReturnEnabled());
    EXPECT_EQ (w.panel.ratioKnob[0].getDoubleClickReturnValue(), 10.0);
    EXPECT_EQ (w.panel.weightKnob[1].getDoubleClickReturnValue(), 0.0);
}

TEST (DeEsserPanelHq, BlockedAtAndAbove88kWhileTheParameterKeepsItsValue)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    PanelWindow w (processor);
    auto& hq = w.panel.hqButton;
    w.set (pid::deHq, 1.0f);
    pumpMessagesFor (40);
    EXPECT_TRUE (hq[0].getToggleState());

    const struct { double rate; const char* text; bool blocked; } rows[] {
        { 88199.0, "HQ", false }, { 88200.0, "88k", true }, { 96000.0, "96k", true }, { 176400.0, "176k", true }, { 44100.0, "HQ", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        processor.setRateAndBufferSizeDetails (row.rate, 512);
        pumpUntil ([&] { return hq[1].getButtonText() == row.text; });
        for (size_t u = 0; u < 2; ++u)
        {
            EXPECT_EQ (hq[u].getButtonText(), row.text);
            EXPECT_EQ (hq[u].isEnabled(), ! row.blocked);
        }
        EXPECT_EQ (hq[0].getToggleState(), ! row.blocked); // shows off while blocked
        EXPECT_EQ (w.plain (pid::deHq), 1.0f);           // and keeps the user's choice
        EXPECT_FALSE (hq[1].getToggleState());
    }
    // A unit switched off and on again leaves a blocked HQ disabled.
    processor.setRateAndBufferSizeDetails (96000.0, 512);
    w.set (pid::deEn, 0.0f);
    pumpUntil ([&] { return ! w.panel.freqKnob[0].isEnabled(); });
    w.set (pid::deEn, 1.0f);
    pumpUntil ([&] { return w.panel.freqKnob[0].isEnabled(); });
    EXPECT_FALSE (hq[0].isEnabled());
    EXPECT_TRUE (w.panel.freqKnob[0].isEnabled());
}

TEST (DeEsserPanelListen, BandListenArmsOnlyWithSoloAndEndsWithTheButtons)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    std::vector<int> bands;
    panel.onBandListen = [&bands] (int b) { bands.push_back (b); };

    w.set (pid::deSolo, 0.0f);
    pumpMessagesFor (30);
    panel.beginBandListen (0);
    EXPECT_TRUE (bands.empty());
    EXPECT_EQ (w.plain (pid::deListen), 0.0f);

    w.set (pid::deSolo, 1.0f);
    pumpMessagesFor (30);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    panel.beginBandListen (5);
    panel.beginBandListen (0);
    EXPECT_EQ (bands, std::vector<int> { 1 });
    EXPECT_EQ (w.plain (pid::deListen), 1.0f);
    juce::ModifierKeys::currentModifiers = {};
    pumpUntil ([&] { return bands.size() == 2; });
    EXPECT_EQ (bands, (std::vector<int> { 1, -1 }));
    EXPECT_EQ (w.plain (pid::deListen), 0.0f);

    // A listen flag left on by automation goes off within a frame.
    w.set (pid::deListen, 1.0f);
    pumpUntil ([&] { return w.plain (pid::deListen) == 0.0f; });
    EXPECT_EQ (w.plain (pid::deListen), 0.0f);

    // A knob drag of unit 2 listens to band 1.
    bands.clear();
    auto& knob = panel.threshKnob[1];
    const auto at = knob.getBounds().toFloat().getCentre().withY (static_cast<float> (knob.getY()) + 10.0f);
    sorbel::test::MouseDriver mouse (panel);
    mouse.move (at);
    mouse.down (at);
    mouse.drag (at.translated (0.0f, -10.0f));
    EXPECT_EQ (w.plain (pid::deListen), 1.0f);
    mouse.up (at.translated (0.0f, -10.0f));
    pumpMessagesFor (30);
    EXPECT_EQ (bands, (std::vector<int> { 1, -1 }));
}

TEST (DeEsserPanelHeader, PillClicksFlipTheUnitsAndDisableTheirControls)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    sorbel::test::MouseDriver mouse (panel);
    GestureCounter counter;
    w.param (pid::de2En).addListener (&counter);
    mouse.click (panel.headerArea[1].getCentre().toFloat());
    pumpUntil ([&] { return ! panel.threshKnob[1].isEnabled(); });
    w.param (pid::de2En).removeListener (&counter);
    EXPECT_EQ (w.plain (pid::de2En), 0.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_FALSE (panel.threshKnob[1].isEnabled());
    EXPECT_FALSE (panel.weightModeButton[1].isEnabled());
    EXPECT_TRUE (panel.soloButton.isEnabled());
    EXPECT_TRUE (panel.resetButton.isEnabled());
    EXPECT_TRUE (panel.trimStrip.isEnabled());
    EXPECT_TRUE (panel.threshKnob[0].isEnabled());
    EXPECT_EQ (panel.getTipKeyAt (panel.headerArea[0].getCentre().toFloat()), "DEDYN.UNIT");
    EXPECT_EQ (panel.getTipKeyAt (panel.getDisplayArea().getCentre()), "DEDYN.DISPLAY");
    EXPECT_EQ (panel.getTipKeyAt (panel.getDisplayArea().getBottomRight()), "");
    mouse.click (panel.headerArea[1].getCentre().toFloat());
    pumpUntil ([&] { return panel.threshKnob[1].isEnabled(); });
    EXPECT_EQ (w.plain (pid::de2En), 1.0f);
    EXPECT_TRUE (panel.threshKnob[1].isEnabled());
}

//==================================================================================================
// The band display. The model below is written from the drawing rules: the plot is the display
// less its 13 px readout row; frequency runs logarithmically across the display's width, depth
// linearly down the plot.

struct ViewModel
{
    juce::Rectangle<float> r;
    float minHz, maxHz, loDb, hiDb;

    float x (float hz) const { return r.getX() + r.getWidth() * std::log (hz / minHz) / std::log (maxHz / minHz); }
    float y (float db) const { return r.getY() + 13.0f + (db - loDb) / (hiDb - loDb) * (r.getHeight() - 13.0f); }
    float depthAt (float py) const { return loDb + (py - r.getY() - 13.0f) / (r.getHeight() - 13.0f) * (hiDb - loDb); }
    float hzAt (float px) const { return minHz * std::pow (maxHz / minHz, (px - r.getX()) / r.getWidth()); }
};

ViewModel modelOf (const DeEsserPanel& p) { return { p.getDisplayArea(), p.viewMinHz, p.viewMaxHz, p.viewLoDb, p.viewHiDb }; }

TEST (DeEsserPanelDisplay, ShapesFollowTheFedGainReductionAndTheUnitsMode)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor, 600, 400);
    auto& panel = w.panel;
    w.set (pid::deFreq, 2000.0f);
    w.set (pid::deBw, 1.0f);
    w.set (pid::de2Freq, 8000.0f);
    w.set (pid::de2Bw, 1.0f);
    pumpMessagesFor (60);
    const auto m = modelOf (panel);

    struct Case
    {
        const char* mode;
        int id;       // mode id of unit 1
        float grDb;   // fed reduction
        bool flat;    // a plateau at full depth around the centre
    };
    const Case cases[] { { "PEAK", 1, -9.0f, false }, { "PEAK 48", 3, -6.0f, true }, { "PEAK 12", 7, -12.0f, true },
                         { "HI SHELF", 5, -9.0f, false }, { "LO SHELF", 9, -9.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        panel.modeBox[0].setSelectedId (c.id, juce::sendNotificationSync);
        panel.setGainReduction (c.grDb, 0.0f);
        bool filled = false;
        float strength = 0.0f;
        const auto path = panel.makeBandCurve (0, filled, strength);
        ASSERT_FALSE (path.isEmpty());
        const auto b = path.getBounds();
        EXPECT_NEAR (b.getBottom(), m.y (-c.grDb), 0.6f);      // as deep as the fed reduction
        EXPECT_NEAR (b.getY(), m.y (0.0f), 0.6f);               // from the zero line
        EXPECT_NEAR (strength, -c.grDb / 18.0f, 1e-4f);
        EXPECT_TRUE (filled);
        const float xc = m.x (2000.0f);
        auto depthAtX = [&] (float x)
        {
            // The lowest point of the path on a vertical line at x.
            float lowest = -1.0f;
            juce::PathFlatteningIterator it (path);
            while (it.next())
                if ((it.x1 - x) * (it.x2 - x) <= 0.0f && it.x1 != it.x2)
                    lowest = juce::jmax (lowest, it.y1 + (it.y2 - it.y1) * (x - it.x1) / (it.x2 - it.x1));
            return lowest < 0.0f ? 0.0f : m.depthAt (lowest);
        };
        if (c.id == 5)
        {
            EXPECT_NEAR (b.getRight(), m.r.getRight(), 0.6f);   // runs to the right edge
            EXPECT_NEAR (depthAtX (m.r.getRight() - 1.0f), -c.grDb, 0.3f);
            EXPECT_NEAR (depthAtX (xc), -c.grDb / 2.0f, 0.3f);    // half depth at the corner frequency
        }
        else if (c.id == 9)
        {
            EXPECT_NEAR (b.getX(), m.r.getX(), 0.6f);           // starts at the left edge
            EXPECT_NEAR (depthAtX (m.r.getX() + 1.0f), -c.grDb, 0.3f);
            // Half depth at the corner, tapered to zero over the last 18 % of the drawn range,
            // which ends two shelf widths (0.45 octave each at bw 1) above the corner.
            const float lc = std::log (2000.0f), from = std::log (20.0f), to = lc + 2.0f * 0.45f * std::log (2.0f);
            const float q = (1.0f - (lc - from) / (to - from)) / 0.18f;
            EXPECT_NEAR (depthAtX (xc), q * q * (3.0f - 2.0f * q) * -c.grDb / 2.0f, 0.3f);
        }
        else
        {
            EXPECT_NEAR (depthAtX (xc), -c.grDb, 0.05f);         // full depth at the unit's frequency
            // Half an octave off the centre: a bell (bw 1 octave, sigma = ln2 / 2) has fallen to
            // exp(-0.5 (ln 2^0.5 / (ln 2 / 2))^2) = exp(-0.5); a plateau (half-width half an octave)
            // is still at full depth just inside its edge.
            const float offCentre = m.x (2000.0f * std::pow (2.0f, c.flat ? 0.45f : 0.5f));
            EXPECT_NEAR (depthAtX (offCentre), c.flat ? -c.grDb : -c.grDb * std::exp (-0.5f), 0.25f);
        }
    }

    // No reduction: the shape lies on the zero line, unfilled.
    panel.modeBox[0].setSelectedId (1, juce::sendNotificationSync);
    panel.setGainReduction (0.0f, 0.0f);
    bool filled = true;
    float strength = 1.0f;
    auto rest = panel.makeBandCurve (0, filled, strength);
    EXPECT_NEAR (rest.getBounds().getHeight(), 0.0f, 0.01f);
    EXPECT_FALSE (filled);

    // SP ADAPT draws the bands the audio side publishes, each as deep as its reduction.
    panel.modeBox[0].setSelectedId (6, juce::sendNotificationSync);
    panel.unitBands[0].count = 2;
    panel.unitBands[0].bands[0] = { 3000.0f, 0.25f }; // 6 dB
    panel.unitBands[0].bands[1] = { 9000.0f, 0.5f };  // 12 dB
    auto adaptive = panel.makeBandCurve (0, filled, strength);
    EXPECT_NEAR (strength, 12.0f / 18.0f, 1e-4f);
    EXPECT_NEAR (adaptive.getBounds().getBottom(), m.y (12.0f), 0.8f);

    // A unit switched off draws nothing.
    w.set (pid::de2En, 0.0f);
    panel.setGainReduction (-3.0f, -6.0f);
    EXPECT_TRUE (panel.makeBandCurve (1, filled, strength).isEmpty());
}

TEST (DeEsserPanelDisplay, ZoomAndPanStayWithinTheLimits)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor, 600, 400);
    auto& panel = w.panel;
    const auto r = panel.getDisplayArea();
    const auto centre = r.getCentre();
    const float fullSpan = std::log (40000.0f / 20.0f);
    auto span = [&] { return std::log (panel.viewMaxHz / panel.viewMinHz); };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // Dragging right by 200 px divides the span by e and keeps the anchor frequency under the press.
    const float anchorHz = modelOf (panel).hzAt (centre.x);
    w.drag (centre, centre.translated (200.0f, 0.0f));
    EXPECT_NEAR (span(), fullSpan / std::exp (1.0f), 1e-3f);
    EXPECT_NEAR (modelOf (panel).hzAt (centre.x), anchorHz, anchorHz * 1e-3f);
    // Left by far more: back to the full range, never beyond.
    w.drag (centre, centre.translated (-400.0f, 0.0f));
    EXPECT_NEAR (panel.viewMinHz, 20.0f, 0.01f);
    EXPECT_NEAR (panel.viewMaxHz, 40000.0f, 1.0f);

    // Dragging down by 200 px multiplies the depth range by e, within 4 .. 96 dB.
    w.drag (centre, centre.translated (0.0f, 200.0f));
    EXPECT_NEAR (panel.viewHiDb - panel.viewLoDb, 18.0f * std::exp (1.0f), 0.01f);
    w.drag (centre, centre.translated (0.0f, 900.0f));
    EXPECT_NEAR (panel.viewHiDb - panel.viewLoDb, 96.0f, 0.01f);
    w.drag (centre, centre.translated (0.0f, -900.0f));
    EXPECT_NEAR (panel.viewHiDb - panel.viewLoDb, 4.0f, 0.01f);
    EXPECT_GE (panel.viewLoDb, 0.0f);

    // Double click resets.
    sorbel::test::MouseDriver mouse (panel);
    mouse.click (centre);
    mouse.click (centre);
    pumpMessagesFor (30);
    EXPECT_EQ (panel.viewMinHz, 20.0f);
    EXPECT_EQ (panel.viewMaxHz, 40000.0f);
    EXPECT_EQ (panel.viewLoDb, 0.0f);
    EXPECT_EQ (panel.viewHiDb, 18.0f);

    // Shift-drag pans without changing the span and stops at the ends.
    w.drag (centre, centre.translated (150.0f, 0.0f)); // zoom in first
    const float zoomed = span();
    w.drag (centre, centre.translated (2000.0f, 0.0f), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (span(), zoomed, 1e-3f);
    EXPECT_NEAR (panel.viewMinHz, 20.0f, 0.01f);
    w.drag (centre, centre.translated (-4000.0f, 0.0f), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (panel.viewMaxHz, 40000.0f, 1.0f);
    panel.resetButton.triggerClick();
    pumpMessagesFor (30);
    EXPECT_EQ (panel.viewHiDb, 18.0f);

    // Rectangle zooms: 7 x 7 changes nothing; 40 x 4 zooms frequency only, widened to the
    // minimum span; a narrow one at the very left starts at 20 Hz.
    w.drag (centre, centre.translated (7.0f, 7.0f), right);
    EXPECT_EQ (panel.viewMinHz, 20.0f);
    EXPECT_EQ (panel.viewHiDb, 18.0f);
    w.drag (centre, centre.translated (40.0f, 4.0f), right);
    EXPECT_NEAR (span(), 0.1f * fullSpan, 1e-3f);
    EXPECT_EQ (panel.viewHiDb, 18.0f);
    panel.resetView();
    const juce::Point<float> leftEdge (r.getX() + 1.0f, centre.y);
    w.drag (leftEdge, leftEdge.translated (10.0f, 2.0f), right);
    EXPECT_NEAR (panel.viewMinHz, 20.0f, 0.01f);
    EXPECT_NEAR (span(), 0.1f * fullSpan, 1e-3f);
    panel.resetView();
    // A depth zoom never goes above 96 dB or narrower than 3 dB.
    w.drag (centre, centre.translated (4.0f, 9.0f), right);
    EXPECT_NEAR (panel.viewHiDb - panel.viewLoDb, 3.0f, 1e-3f);
    panel.resetView();
}

// The mouse and the drawing map depth over the same plot: the depth drawn under the pointer when
// a drag zoom starts stays under it, and a zoom rectangle's edges become the view's depths drawn
// at its edges.
TEST (DeEsserPanelDisplay, MouseMapsDepthOverThePlotItDraws)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor, 600, 400);
    auto& panel = w.panel;
    const auto r = panel.getDisplayArea();
    const juce::Point<float> press (r.getCentreX(), r.getY() + 0.3f * r.getHeight());

    const float depthUnderPress = modelOf (panel).depthAt (press.y);
    w.drag (press, press.translated (0.0f, -60.0f)); // narrows the depth range around the press
    ASSERT_GT (panel.viewLoDb, 0.0f);                  // (no limit reached)
    EXPECT_NEAR (modelOf (panel).depthAt (press.y), depthUnderPress, 0.01f);
    EXPECT_NEAR (panel.yOfDepth (depthUnderPress), press.y, 0.05f);

    panel.resetView();
    const float top = r.getY() + 60.0f, bottom = r.getY() + 160.0f;
    const auto before = modelOf (panel);
    w.drag ({ r.getCentreX(), top }, { r.getCentreX() + 20.0f, bottom }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_NEAR (panel.viewLoDb, before.depthAt (top), 0.01f);
    EXPECT_NEAR (panel.viewHiDb, before.depthAt (bottom), 0.01f);
}

// A software renderer that notes where each glyph lands (user space of the panel's own paint):
// the box from its baseline origin up by the font's ascent and half a font height wide. (The
// rotated WEIGHT captions land beside their knobs, outside the display.)
struct GlyphRecorder final : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto f = getFont();
        glyphs.push_back ({ t.getTranslationX(), t.getTranslationY() - f.getAscent(), f.getHeight() * 0.5f, f.getAscent() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<juce::Rectangle<float>> glyphs;
};

// The display's RESET button covers its lower left corner: no grid label (frequencies along the
// bottom, depths down the left) is drawn under it, in the default view and zoomed out in depth,
// while the labels clear of it stay.
TEST (DeEsserPanelDisplay, NoGridLabelIsDrawnUnderTheResetButton)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const auto reset = w.panel.resetButton.getBounds().toFloat();
    const auto display = w.panel.getDisplayArea();
    ASSERT_TRUE (display.contains (reset));

    for (const float hiDb : { DeEsserPanel::defaultHiDb, 6.0f })
    {
        w.panel.resetView();
        w.panel.viewHiDb = hiDb;
        juce::Image image (juce::Image::ARGB, w.panel.getWidth(), w.panel.getHeight(), true);
        GlyphRecorder recorder (image);
        {
            // The display drawn whole: the panel's paint draws the grid into its kept image
            // (which looks the same; KeptDisplayLooksAsTheWholeDrawingFrameAfterFrame).
            juce::Graphics g (recorder);
            w.panel.paintDisplayWhole (g);
        }
        int inDisplay = 0;
        for (const auto& glyph : recorder.glyphs)
        {
            if (! display.intersects (glyph))
                continue;
            ++inDisplay;
            EXPECT_FALSE (glyph.intersects (reset)) << "a glyph at " << glyph.toString() << " under RESET " << reset.toString()
                                                    << ", depth range " << hiDb;
        }
        EXPECT_GT (inDisplay, 20) << "the grid labels clear of RESET are drawn";
    }
}

TEST (DeEsserPanelLook, DisplayWithReductionInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        sorbel::test::paintOnThisThreadIn (skin);
        lookAndFeel.lookAndFeel.applyTheme();
        MasteringChainProcessor processor;
        PanelWindow w (processor);
        w.set (pid::deMode, 2.0f); // PEAK 48
        w.set (pid::deReduction, 0.3f);
        w.set (pid::de2Mode, 4.0f); // HI SHELF
        w.set (pid::de2Freq, 9000.0f);
        pumpMessagesFor (60);
        w.panel.setGainReduction (-6.5f, -3.2f);
        pumpMessagesFor (40);
        const auto shot = w.panel.createComponentSnapshot (w.panel.getLocalBounds());
        sorbel::test::writePng (shot, "deesser-panel-" + juce::String (skin) + ".png");
        // The unit's accent shows in the display where its shape is drawn.
        const auto accent = sorbel::mapThemeColour (sorbel::mapThemeColour (juce::Colour (0xff14ce96)));
        const auto r = w.panel.getDisplayArea().toNearestInt();
        int near = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                near += std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
                                + std::abs (c.getBlue() - accent.getBlue()) < 60 ? 1 : 0;
            }
        EXPECT_GT (near, 20);
    }
}
} // namespace

namespace
{
// The band display's still part (plate, grid, labels, the MAX GR lines) is kept as an image and
// the shapes and readouts are drawn over it. The panel painted whole each frame and a picture
// kept from frame to frame, repainted only over the areas the panel asks for, are the same pixel
// for pixel; and the kept display (its still image and each unit's kept shape) looks as the
// display drawn whole with nothing kept. Reductions moving and resting, a readout crossing 10 dB,
// a unit switched off, D1's filter mode changed and the view zoomed between frames; at window zooms that put the display on and
// between device pixels, in two skins, on and off whole device pixels.
TEST (DeEsserPanelDisplay, KeptDisplayLooksAsTheWholeDrawingFrameAfterFrame)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    w.set (pid::deMode, 2.0f); // PEAK 48
    w.set (pid::de2Mode, 4.0f); // HI SHELF
    w.set (pid::de2Freq, 9000.0f);
    pumpMessagesFor (60);
    const auto deviceClip = [] (const juce::RectangleList<int>& areas, float zoom, juce::Point<int> origin) {
        juce::RectangleList<int> clip;
        for (const auto& r : areas)
            clip.add ((r.toFloat() * zoom).getSmallestIntegerContainer() + origin);
        return clip;
    };
    int builds = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const int originX : { 0, 3 })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const juce::Point<int> origin (originX, 1);
                juce::Image whole (juce::Image::RGB, 300 * 2 + 8, 270 * 2 + 8, true), kept (whole.getFormat(), whole.getWidth(), whole.getHeight(), true),
                    drawn (whole.getFormat(), whole.getWidth(), whole.getHeight(), true);
                const auto paintInto = [&] (juce::Image& image, const juce::RectangleList<int>& areas) {
                    juce::Graphics g (image);
                    g.reduceClipRegion (deviceClip (areas, zoom, origin));
                    g.setOrigin (origin);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    const int before = panel.stillDisplayBuilds;
                    panel.paint (g);
                    if (&image == &kept)
                        builds += panel.stillDisplayBuilds - before;
                };
                const juce::RectangleList<int> everything (panel.getLocalBounds());
                panel.setGainReduction (0.0f, 0.0f);
                paintInto (kept, everything);
                for (int frame = 1; frame < 30; ++frame)
                {
                    const float t = static_cast<float> (frame);
                    const float d1 = frame >= 20 && frame < 24 ? 0.0f : -6.0f - 5.5f * std::sin (t * 0.4f);
                    const float d2 = frame < 8 ? -1.0f : -3.0f + 2.9f * std::cos (t * 0.7f);
                    if (frame == 12 || frame == 16)
                    {
                        // A unit switched off and on: the panel repaints whole, as a control does.
                        w.set (pid::de2En, frame == 12 ? 0.0f : 1.0f);
                        pumpMessagesFor (20);
                        paintInto (kept, everything);
                    }
                    if (frame == 18)
                    {
                        panel.viewHiDb = 30.0f;
                        paintInto (kept, everything);
                    }
                    if (frame == 10 || frame == 26)
                    {
                        // D1's filter changes shape (its kept shape with it), and back.
                        w.set (pid::deMode, frame == 10 ? 0.0f : 2.0f);
                        pumpMessagesFor (20);
                        paintInto (kept, everything);
                    }
                    const auto areas = panel.setGainReduction (d1, d2);
                    paintInto (whole, everything);
                    paintInto (kept, areas);
                    int differing = 0;
                    for (int y = 0; y < whole.getHeight(); ++y)
                        for (int x = 0; x < whole.getWidth(); ++x)
                            differing += whole.getPixelAt (x, y) != kept.getPixelAt (x, y) ? 1 : 0;
                    ASSERT_EQ (differing, 0) << "skin " << skin << " zoom " << zoom << " origin " << originX << " frame " << frame;

                    // The display drawn whole, with nothing kept.
                    {
                        juce::Graphics g (drawn);
                        g.setOrigin (origin);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        g.fillAll (sorbel::panelBackgroundColour());
                        panel.paintDisplayWhole (g);
                    }
                    const auto device = (panel.getDisplayArea() * zoom).getSmallestIntegerContainer() + origin;
                    int largest = 0;
                    for (int y = device.getY(); y < device.getBottom(); ++y)
                        for (int x = device.getX(); x < device.getRight(); ++x)
                        {
                            const auto a = drawn.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                  std::abs (a.getBlue() - b.getBlue()) });
                        }
                    ASSERT_EQ (largest, 0) << "skin " << skin << " zoom " << zoom << " origin " << originX << " frame " << frame;
                }
                panel.resetView();
            }
    sorbel::test::paintOnThisThreadIn (0);
    // Per run of 29 frames: the first paint, the view's change, and the paints after the window's
    // own (at its placement) while the unit is switched (the switch itself leaves the still part).
    EXPECT_LE (builds, 12 * 5) << "the still part is drawn again when it changes, not per frame: " << builds;
}
} // namespace
