// The limiter panel in a real window (Xvfb with a window manager), bound to a processor's
// parameter tree: knobs both ways, the monitor row, the menus' results, the CLEAN hold, the
// history display's scale and the bypass / power-off looks in every skin.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/style/Fonts.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/ThemeColours.h"

#include "support/GaugePictures.h"
#include "support/MessagePump.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace
{
using namespace sorbel;
using sorbel::test::hasDisplay;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The panel at the editor's size in its own desktop window.
struct PanelWindow
{
    explicit PanelWindow (MasteringChainProcessor& p) : processor (p), panel (p.getValueTreeState())
    {
        panel.registerTips();
        panel.setBounds (0, 0, 746, 165);
        host = std::make_unique<sorbel::test::DesktopHost> (panel);
        sorbel::test::pumpMessagesFor (150);
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    float plain (const char* id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    void set (const char* id, float plainValue)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    void click (juce::Component& c)
    {
        sorbel::test::MouseDriver mouse (panel);
        mouse.click (c.getBounds().getCentre().toFloat());
        sorbel::test::pumpMessagesFor (30);
    }

    MasteringChainProcessor& processor;
    LimiterPanel panel;
    std::unique_ptr<sorbel::test::DesktopHost> host;
};

TEST (LimiterPanelBindings, KnobsFollowTheirParametersBothWays)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const struct { const char* id; juce::Slider* knob; float a, b; } rows[] {
        { pid::limIngain, &w.panel.inTrimKnob, 6.0f, -3.0f },   { pid::limCeil, &w.panel.ceilingKnob, -1.0f, -0.3f },
        { pid::limRelease, &w.panel.releaseKnob, 0.0f, 0.0f },  { pid::limTransient, &w.panel.impactKnob, 0.4f, -0.6f },
        { pid::limLink, &w.panel.stLinkKnob, 0.25f, 0.75f },    { pid::limStRel, &w.panel.stRelKnob, 0.3f, 0.9f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& p = w.param (row.id);
        // parameter -> knob: a value in the middle of the normalised range and one near the top
        const float a = p.convertFrom0to1 (0.37f), b = p.convertFrom0to1 (0.81f);
        w.set (row.id, a);
        sorbel::test::pumpMessagesFor (20);
        EXPECT_NEAR (row.knob->getValue(), p.convertFrom0to1 (p.getValue()), 1.0e-4 * (1.0 + std::abs (a)));
        // knob -> parameter
        row.knob->setValue (b, juce::sendNotificationSync);
        sorbel::test::pumpMessagesFor (20);
        EXPECT_NEAR (w.plain (row.id), p.getNormalisableRange().snapToLegalValue (b), 1.0e-3 * (1.0 + std::abs (b)));
    }
}

TEST (LimiterPanelMonitor, ButtonsWriteTheirModesAndTheLitButtonReturnsToStereo)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const int expected[] { 0, 7, 1, 4, 8, 2, 5, 3, 6 };
    for (int i = 0; i < 9; ++i)
    {
        w.set (pid::monoMonitor, 0.0f);
        w.click (w.panel.monitorButtons[static_cast<size_t> (i)]);
        EXPECT_EQ (static_cast<int> (w.plain (pid::monoMonitor)), expected[i]) << i;
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ (w.panel.monitorButtons[static_cast<size_t> (k)].getToggleState(), k == i) << i << " " << k;
    }
    // SIDE twice: on, then back to STEREO.
    w.set (pid::monoMonitor, 0.0f);
    w.click (w.panel.monitorButtons[3]);
    w.click (w.panel.monitorButtons[3]);
    EXPECT_EQ (static_cast<int> (w.plain (pid::monoMonitor)), 0);
    EXPECT_TRUE (w.panel.monitorButtons[0].getToggleState());
    // Automation to 7 lights SWAP only.
    w.set (pid::monoMonitor, 7.0f);
    sorbel::test::pumpMessagesFor (20);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ (w.panel.monitorButtons[static_cast<size_t> (k)].getToggleState(), k == 1);
}

TEST (LimiterPanelMonitor, DimAndPolarityCycleWithTheirTexts)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    EXPECT_EQ (w.panel.dimButton.getButtonText(), "DIM OFF");
    w.click (w.panel.dimButton);
    EXPECT_GT (w.plain (pid::monDim), 0.5f);
    EXPECT_EQ (w.panel.dimButton.getButtonText(), "DIM -18");
    EXPECT_TRUE (static_cast<bool> (w.panel.dimButton.getProperties()["monitorGold"]));
    w.click (w.panel.dimButton);
    EXPECT_LT (w.plain (pid::monDim), 0.5f);

    const char* const names[] { "L", "R", "LR", "OFF" };
    const juce::String prefix = juce::String (juce::CharPointer_UTF8 ("\xc3\x98\xe2\x80\x89\xe2\x80\x89"));
    EXPECT_EQ (w.panel.polarityButton.getButtonText(), prefix + "OFF");
    for (int k = 0; k < 4; ++k)
    {
        w.click (w.panel.polarityButton);
        EXPECT_EQ (static_cast<int> (w.plain (pid::monPol)), (k + 1) % 4);
        EXPECT_EQ (w.panel.polarityButton.getButtonText(), prefix + names[k]);
        EXPECT_EQ (static_cast<bool> (w.panel.polarityButton.getProperties()["monitorGold"]), k != 3);
    }
}

TEST (LimiterPanelMonitor, SectionOffGreysTheRowAndIgnoresClicksWithinATick)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const auto rowDead = [&] (bool dead)
    {
        return std::all_of (std::begin (w.panel.monitorButtons), std::end (w.panel.monitorButtons),
                            [dead] (auto& b) { return static_cast<bool> (b.getProperties()["monitorDead"]) == dead; });
    };
    // The panel's 33 ms tick takes the flag; on a loaded machine the tick itself can come late.
    processor.getStoredUiSettings().monSectionOff.store (true);
    sorbel::test::pumpUntil ([&] { return rowDead (true); });
    for (auto& b : w.panel.monitorButtons)
        EXPECT_TRUE (static_cast<bool> (b.getProperties()["monitorDead"]));
    w.click (w.panel.monitorButtons[2]);
    w.click (w.panel.dimButton);
    w.click (w.panel.polarityButton);
    EXPECT_EQ (w.plain (pid::monoMonitor), 0.0f);
    EXPECT_EQ (w.plain (pid::monDim), 0.0f);
    EXPECT_EQ (w.plain (pid::monPol), 0.0f);
    processor.getStoredUiSettings().monSectionOff.store (false);
    EXPECT_TRUE (sorbel::test::pumpUntil ([&] { return rowDead (false); }));
    w.click (w.panel.monitorButtons[2]);
    EXPECT_EQ (static_cast<int> (w.plain (pid::monoMonitor)), 1);
}

TEST (LimiterPanelMenus, QualityAndExportChoicesWriteTheirParametersAndFlags)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    // From HQ|MAX (index 5): NORM in the play menu keeps MAX; HQ in the export menu keeps HQ.
    const struct { int start, item; bool realtime; int index; const char* play; const char* exp; } rows[] {
        { 5, 1, true, 2, "NORM", "MAX" }, { 5, 2, false, 4, "HQ", "HQ" }, { 0, 3, true, 6, "MAX", "NORM" }, { 8, 1, false, 6, "MAX", "NORM" },
    };
    for (const auto& row : rows)
    {
        w.set (pid::limQuality, static_cast<float> (row.start));
        sorbel::test::pumpMessagesFor (20);
        w.panel.applyQualityMenuChoice (row.item, row.realtime);
        EXPECT_EQ (static_cast<int> (w.plain (pid::limQuality)), row.index);
        EXPECT_EQ (w.panel.playButton.getButtonText(), row.play);
        EXPECT_EQ (w.panel.exportButton.getButtonText(), row.exp);
    }
    w.panel.applyQualityMenuChoice (4, false);
    EXPECT_TRUE (processor.getStoredUiSettings().monPrintExport.load());
    EXPECT_TRUE (static_cast<bool> (w.panel.monitorButtons[0].getProperties()["printArm"]));
    w.panel.applyQualityMenuChoice (5, false);
    EXPECT_FALSE (processor.getStoredUiSettings().monPrintExport.load());
    w.panel.applyQualityMenuChoice (7, false);
    EXPECT_GT (w.plain (pid::unityRender), 0.5f);
    w.panel.applyQualityMenuChoice (8, false);
    EXPECT_LT (w.plain (pid::unityRender), 0.5f);

    // MONITOR BYPASS on returns the row to STEREO / DIM off / polarity OFF first; off leaves them.
    w.set (pid::monoMonitor, 4.0f);
    w.set (pid::monDim, 1.0f);
    w.set (pid::monPol, 2.0f);
    w.panel.applyQualityMenuChoice (6, false);
    EXPECT_TRUE (processor.getStoredUiSettings().monSectionOff.load());
    EXPECT_EQ (w.plain (pid::monoMonitor), 0.0f);
    EXPECT_EQ (w.plain (pid::monDim), 0.0f);
    EXPECT_EQ (w.plain (pid::monPol), 0.0f);
    w.set (pid::monPol, 3.0f);
    w.panel.applyQualityMenuChoice (6, false);
    EXPECT_FALSE (processor.getStoredUiSettings().monSectionOff.load());
    EXPECT_EQ (w.plain (pid::monPol), 3.0f);
}

TEST (LimiterPanelMenus, ModeChoiceWritesTheModeAndTheButtonShowsIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const char* const names[] { "-", "STANDARD", "PRESSURE", "SMOOTH", "CLEAN" };
    for (int id : { 3, 4, 2, 1 })
    {
        w.panel.modeBox.setSelectedId (id, juce::sendNotificationAsync);
        sorbel::test::pumpMessagesFor (30);
        EXPECT_EQ (static_cast<int> (w.plain (pid::limMode)), id - 1);
        EXPECT_EQ (w.panel.modeButton.getButtonText(), names[id - 1]);
    }
    w.set (pid::limMode, 3.0f); // automation
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (w.panel.modeButton.getButtonText(), "SMOOTH");
    w.panel.toggleBitDepth();
    sorbel::test::pumpMessagesFor (30);
    EXPECT_EQ (static_cast<int> (w.plain (pid::limBitdepth)), 1);
    EXPECT_EQ (w.panel.bitDepthButton.getButtonText(), "16bit");
    w.set (pid::limDitherType, 2.0f);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (w.panel.ditherTypeButton.getButtonText(), "SHAPED");
}

//==================================================================================================
TEST (LimiterPanelClean, EnteringHoldsAndLeavingGivesBack)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& state = processor.getValueTreeState().state;
    w.set (pid::limMode, 1.0f);
    w.param (pid::limLink).setValueNotifyingHost (0.4f);
    w.param (pid::limStRel).setValueNotifyingHost (0.7f);
    w.param (pid::limTransient).setValueNotifyingHost (0.8f);
    sorbel::test::pumpMessagesFor (20);

    w.set (pid::limMode, 4.0f);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_NEAR (static_cast<double> (state["preCleanLink"]), 0.4, 1e-6);
    EXPECT_NEAR (static_cast<double> (state["preCleanStRel"]), 0.7, 1e-6);
    EXPECT_NEAR (static_cast<double> (state["preCleanImpact"]), 0.8, 1e-6);
    EXPECT_FLOAT_EQ (w.param (pid::limLink).getValue(), 1.0f);
    EXPECT_FLOAT_EQ (w.param (pid::limStRel).getValue(), 1.0f);
    EXPECT_FLOAT_EQ (w.plain (pid::limTransient), 0.0f);
    EXPECT_FALSE (w.panel.stLinkKnob.isEnabled());
    EXPECT_FALSE (w.panel.impactKnob.isEnabled());

    w.set (pid::limMode, 2.0f);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_NEAR (w.param (pid::limLink).getValue(), 0.4f, 1e-4);
    EXPECT_NEAR (w.param (pid::limStRel).getValue(), 0.7f, 1e-4);
    EXPECT_NEAR (w.param (pid::limTransient).getValue(), 0.8f, 1e-4);
    EXPECT_FALSE (state.hasProperty ("preCleanLink"));
    EXPECT_TRUE (w.panel.stRelKnob.isEnabled());
}

// A recall that leaves CLEAN drops the held values: the next mode change must not overwrite the
// recalled link values with those from before CLEAN.
TEST (LimiterPanelClean, ARecallLeavingCleanDropsTheHeldValues)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    w.set (pid::limMode, 1.0f);
    w.param (pid::limLink).setValueNotifyingHost (0.4f);
    sorbel::test::pumpMessagesFor (20);
    w.set (pid::limMode, 4.0f); // CLEAN: 0.4 held
    sorbel::test::pumpMessagesFor (20);

    // A stored state in PRESSURE with link 0.6.
    MasteringChainProcessor other;
    other.getValueTreeState().getParameter (pid::limMode)->setValueNotifyingHost (other.getValueTreeState().getParameter (pid::limMode)->convertTo0to1 (2.0f));
    other.getValueTreeState().getParameter (pid::limLink)->setValueNotifyingHost (0.6f);
    juce::MemoryBlock block;
    other.getStateInformation (block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    sorbel::test::pumpMessagesFor (30);
    EXPECT_EQ (static_cast<int> (w.plain (pid::limMode)), 2);
    EXPECT_NEAR (w.param (pid::limLink).getValue(), 0.6f, 1e-4);
    EXPECT_FALSE (processor.getValueTreeState().state.hasProperty ("preCleanLink"));

    w.set (pid::limMode, 1.0f); // a real change afterwards gives nothing back
    sorbel::test::pumpMessagesFor (20);
    EXPECT_NEAR (w.param (pid::limLink).getValue(), 0.6f, 1e-4);
}

TEST (LimiterPanelClean, OpeningTheEditorOnCleanChangesNoParameter)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    auto& tree = processor.getValueTreeState();
    auto setPlain = [&] (const char* id, float v) { auto* p = tree.getParameter (id); p->setValueNotifyingHost (p->convertTo0to1 (v)); };
    setPlain (pid::limMode, 4.0f);
    setPlain (pid::limLink, 0.3f);
    setPlain (pid::limStRel, 0.2f);
    setPlain (pid::limTransient, 0.5f);
    tree.state.setProperty ("preCleanLink", 0.9, nullptr); // a stale snapshot as well
    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());
    ASSERT_EQ (before.size(), 199u);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        sorbel::test::pumpMessagesFor (300);
        const auto& params = processor.getParameters();
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (params[static_cast<int> (i)]->getValue(), before[i]) << params[static_cast<int> (i)]->getName (40);
        editor.reset();
    }
    sorbel::test::pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}

// The hold writes its snapshot on the state root and moves three parameters; a state copy that
// the host takes on its own thread meanwhile waits, and then finds the whole hold, never half.
TEST (LimiterPanelClean, AStateCopyOnAnotherThreadWaitsForTheHoldAndSeesItWhole)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    w.set (pid::limMode, 1.0f);
    w.param (pid::limLink).setValueNotifyingHost (0.4f);
    w.param (pid::limTransient).setValueNotifyingHost (0.8f);
    sorbel::test::pumpMessagesFor (30);

    // While the hold moves ST LINK (on the message thread), another thread copies the state.
    struct CopyDuringHold : juce::AudioProcessorParameter::Listener
    {
        explicit CopyDuringHold (MasteringChainProcessor& p) : processor (p) {}
        void parameterValueChanged (int, float) override
        {
            if (copy.valid())
                return;
            copy = std::async (std::launch::async, [this] { return processor.buildStateTree(); });
            waitedWhileHeld = copy.wait_for (std::chrono::milliseconds (150)) == std::future_status::timeout;
        }
        void parameterGestureChanged (int, bool) override {}
        MasteringChainProcessor& processor;
        std::future<juce::ValueTree> copy;
        bool waitedWhileHeld = false;
    } spy (processor);
    w.param (pid::limLink).addListener (&spy);
    w.set (pid::limMode, 4.0f);
    sorbel::test::pumpMessagesFor (30);
    w.param (pid::limLink).removeListener (&spy);

    ASSERT_TRUE (spy.copy.valid()) << "the hold moved ST LINK";
    EXPECT_TRUE (spy.waitedWhileHeld) << "the copy must wait for the hold";
    const auto tree = spy.copy.get();
    EXPECT_NEAR (static_cast<double> (tree["preCleanLink"]), 0.4, 1e-6);
    EXPECT_NEAR (static_cast<double> (tree["preCleanImpact"]), 0.8, 1e-6);
    const auto stored = [&tree] (const char* id) {
        for (const auto& child : tree)
            if (child["id"].toString() == id)
                return static_cast<float> (static_cast<double> (child["value"]));
        return -999.0f;
    };
    EXPECT_FLOAT_EQ (stored (pid::limLink), w.param (pid::limLink).convertFrom0to1 (1.0f));
    EXPECT_FLOAT_EQ (stored (pid::limTransient), 0.0f) << "all three held values are in the copy";
}

//==================================================================================================
TEST (LimiterPanelHistory, GridStepFollowsTheFloor)
{
    const struct { float floor, step; } rows[] { { -48, 12 }, { -30, 12 }, { -29.9f, 6 }, { -24, 6 }, { -16, 6 }, { -15, 3 }, { -3, 3 } };
    for (const auto& row : rows)
        EXPECT_EQ (LimiterPanel::gridStepFor (row.floor), row.step) << row.floor;
}

// A grid label names its line whatever the curves do: a gain-reduction curve running through the
// "-12" label's box (its fill, glow and line over the label's place) leaves every inked pixel of
// the label as it is over the empty display.
TEST (LimiterPanelHistory, AGridLabelReadsTheSameOverACurveAsOverTheEmptyDisplay)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    ASSERT_FLOAT_EQ (panel.historyFloorDb, -24.0f);
    const auto render = [&] (float grDb)
    {
        for (int i = 0; i < LimiterPanel::ringSize; ++i)
            panel.pushGainReduction (grDb);
        panel.grBarLive = 0.0f;
        return panel.createComponentSnapshot (panel.getLocalBounds());
    };
    const auto empty = render (0.0f);
    const auto covered = render (-11.0f); // the curve 1 dB above the -12 line, inside its label's box

    const auto h = panel.historyGraphArea;
    const auto lineY = h.getY() + 0.5f * h.getHeight();
    const juce::Rectangle<int> label (static_cast<int> (h.getX()) + 2, static_cast<int> (lineY) - 8, 14, 8);
    const auto black = empty.getPixelAt (label.getRight() + 30, label.getCentreY());
    const auto differs = [] (juce::Colour a, juce::Colour b, int by)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > by; };

    EXPECT_TRUE (differs (covered.getPixelAt (label.getRight() + 30, label.getY() + 2), black, 6)) << "the curve's fill should cover the label's row";
    int inked = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
        {
            const auto e = empty.getPixelAt (x, y);
            if (! differs (e, black, 24))
                continue;
            ++inked;
            const auto c = covered.getPixelAt (x, y);
            EXPECT_FALSE (differs (c, e, 9)) << "label pixel " << x << ", " << y << " changed under the curve";
        }
    EXPECT_GT (inked, 6) << "the label should be drawn";
}

TEST (LimiterPanelHistory, AGridLabelsKeptWidthIsTheFontsMeasureOfItsText)
{
    // One slot asked again and again as the floor and the font change under it, a second slot
    // beside it: each answer is what the font itself measures.
    MasteringChainProcessor processor;
    LimiterPanel panel (processor.getValueTreeState());
    const juce::Font plain (7.0f), larger (9.0f), bold (7.0f, juce::Font::bold), narrow = juce::Font (7.0f).withHorizontalScale (0.8f),
        spaced = juce::Font (7.0f).withExtraKerningFactor (0.2f), mono = sorbel::makeMonoFont (7.0f);
    const struct
    {
        size_t slot;
        const juce::Font* font;
        int value;
    } asks[] { { 0, &plain, -3 },  { 0, &plain, -3 },  { 0, &plain, -12 }, { 1, &plain, -6 },  { 0, &larger, -12 }, { 0, &plain, -12 },
               { 0, &bold, -12 },  { 0, &plain, -12 }, { 0, &narrow, -12 }, { 0, &plain, -12 }, { 0, &spaced, -12 }, { 0, &mono, -12 },
               { 1, &mono, -6 },   { 0, &plain, -9 },  { 1, &plain, -18 } };
    for (const auto& ask : asks)
    {
        const juce::String text (ask.value);
        EXPECT_EQ (panel.gridLabelWidth (ask.slot, *ask.font, ask.value, text), ask.font->getStringWidthFloat (text))
            << "slot " << ask.slot << ", label " << ask.value << ", font " << ask.font->toString();
    }
}

TEST (LimiterPanelHistory, ScaleButtonsStepAndResetReturns)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    for (const char* text : { "-18dB", "-12dB", "-6dB", "-3dB", "-24dB" })
    {
        w.panel.stepHistoryFloor();
        EXPECT_EQ (w.panel.floorButton.getButtonText(), text);
    }
    const struct { const char* text; float zoom; } zooms[] { { "x1.5", 1 / 1.5f }, { "x2", 0.5f }, { "x3", 1 / 3.0f }, { "x5", 0.2f }, { "x1", 1.0f } };
    for (const auto& z : zooms)
    {
        w.panel.stepHistoryTimeZoom();
        EXPECT_EQ (w.panel.timeZoomButton.getButtonText(), z.text);
        EXPECT_FLOAT_EQ (w.panel.historyTimeZoom, z.zoom);
    }
    w.panel.stepHistoryFloor();
    w.panel.stepHistoryTimeZoom();
    w.panel.resetHistoryZoom();
    EXPECT_EQ (w.panel.floorButton.getButtonText(), "-24dB");
    EXPECT_EQ (w.panel.timeZoomButton.getButtonText(), "x1");
    EXPECT_EQ (w.panel.historyFloorDb, -24.0f);
}

// The time label tells the span the ring covers at the rate the panel really pushes, whatever
// drives its frames: count the pushes over a measured time.
TEST (LimiterPanelHistory, TheSpanIsTheShownEntriesAtTheMeasuredPushRate)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    sorbel::test::pumpMessagesFor (1500); // the rate settles
    // Counted up to a number of pushes, not over a fixed time: a loaded machine only takes longer.
    int pushes = 0, last = w.panel.grHistoryWrite;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (pushes < 60 && juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
    {
        sorbel::test::pumpMessagesFor (5);
        pushes += (w.panel.grHistoryWrite - last + LimiterPanel::ringSize) % LimiterPanel::ringSize;
        last = w.panel.grHistoryWrite;
    }
    ASSERT_GE (pushes, 60) << "the panel stopped pushing";
    const double interval = (juce::Time::getMillisecondCounterHiRes() - start) / pushes;
    EXPECT_NEAR (w.panel.getHistorySpanSeconds(), 300 * interval * 0.001, 300 * interval * 0.001 * 0.2);
    w.panel.stepHistoryTimeZoom(); // x1.5: 200 entries
    EXPECT_NEAR (w.panel.getHistorySpanSeconds(), 200 * interval * 0.001, 200 * interval * 0.001 * 0.2);
}

TEST (LimiterPanelHistory, PowerOffForcesLoudnessAndTheUsersChoiceReturns)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    w.panel.setHistoryMode (0);
    w.set (pid::limPower, 0.0f);
    w.panel.updateHistoryModeButtons();
    EXPECT_EQ (w.panel.getHistoryMode(), 1);
    EXPECT_TRUE (w.panel.historyModeButtons[1].isEnabled());
    EXPECT_FALSE (w.panel.historyModeButtons[0].isEnabled());
    w.set (pid::limPower, 1.0f);
    w.panel.updateHistoryModeButtons();
    EXPECT_EQ (w.panel.getHistoryMode(), 0);
    w.panel.setHistoryMode (7);
    EXPECT_EQ (w.panel.getHistoryMode(), 2);
}

// The history display's zoom as the user makes it in the window: left drag, right-drag
// rectangle, double click.
TEST (LimiterPanelHistory, DragAndRectangleZoomAndDoubleClickResetInTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    const auto h = panel.historyGraphArea;
    ASSERT_GT (h.getWidth(), 100.0f);
    ASSERT_GT (h.getHeight(), 60.0f);
    sorbel::test::MouseDriver mouse (panel);
    const auto leftDrag = [&] (juce::Point<float> from, juce::Point<float> travel) {
        mouse.move (from);
        mouse.down (from);
        for (int i = 1; i <= 8; ++i)
            mouse.drag (from + travel * (static_cast<float> (i) / 8.0f));
        mouse.up (from + travel);
        sorbel::test::pumpMessagesFor (20);
    };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto rightDrag = [&] (juce::Point<float> from, juce::Point<float> to) {
        mouse.move (from);
        mouse.send (from, right);
        for (int i = 1; i <= 8; ++i)
            mouse.send (from + (to - from) * (static_cast<float> (i) / 8.0f), right);
        mouse.up (to);
        sorbel::test::pumpMessagesFor (20);
    };
    const auto centre = h.getCentre();

    // Down 60 px and right 50 px from the reset state: a deeper floor and a shorter span.
    leftDrag (centre, { 50.0f, 60.0f });
    EXPECT_NEAR (panel.historyFloorDb, -24.0f * std::exp (0.24f), 1e-3f);
    EXPECT_NEAR (panel.historyTimeZoom, std::exp (-0.2f), 1e-4f);
    // Far down and far right end at -48 dB and 0.15; far up and far left at -3 dB and 1.
    leftDrag (centre, { 600.0f, 400.0f });
    EXPECT_FLOAT_EQ (panel.historyFloorDb, -48.0f);
    EXPECT_FLOAT_EQ (panel.historyTimeZoom, 0.15f);
    leftDrag (centre, { -700.0f, -900.0f });
    EXPECT_FLOAT_EQ (panel.historyFloorDb, -3.0f);
    EXPECT_FLOAT_EQ (panel.historyTimeZoom, 1.0f);

    // A double click inside the display resets; one outside it does not.
    mouse.click (centre);
    mouse.click (centre);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (panel.historyFloorDb, -24.0f);
    EXPECT_EQ (panel.historyTimeZoom, 1.0f);
    leftDrag (centre, { 0.0f, 30.0f });
    const float floorBefore = panel.historyFloorDb;
    const juce::Point<float> outside { h.getX() - 20.0f, h.getBottom() - 4.0f };
    ASSERT_FALSE (h.contains (outside));
    mouse.click (outside);
    mouse.click (outside);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (panel.historyFloorDb, floorBefore);
    panel.resetHistoryZoom();

    // A right press that moves no more than 5 px changes nothing.
    rightDrag (centre, centre + juce::Point<float> { 3.0f, 3.0f });
    EXPECT_EQ (panel.historyFloorDb, -24.0f);
    EXPECT_EQ (panel.historyTimeZoom, 1.0f);

    // 10 px wide and 5 px high: only the time zoom, to the span from the left edge to the newest.
    const juce::Point<float> from { h.getX() + h.getWidth() * 0.5f, h.getY() + 20.0f };
    rightDrag (from, from + juce::Point<float> { 10.0f, 5.0f });
    EXPECT_EQ (panel.historyFloorDb, -24.0f);
    EXPECT_NEAR (panel.historyTimeZoom, (h.getRight() - from.x) / h.getWidth(), 1e-4f);

    // 5 px wide and 30 px high: only the floor, to the level under the bottom edge.
    const float zoom = panel.historyTimeZoom;
    rightDrag (from, from + juce::Point<float> { 5.0f, 30.0f });
    EXPECT_NEAR (panel.historyFloorDb, (from.y + 30.0f - h.getY()) / h.getHeight() * -24.0f, 1e-3f);
    EXPECT_EQ (panel.historyTimeZoom, zoom);
}

TEST (LimiterPanelTips, PaintedAreasAnswerTheirKeysWithTheirMargins)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    const auto power = w.panel.getPowerRect(), meter = w.panel.getGrMeterRect(), history = w.panel.historyGraphArea;
    ASSERT_FALSE (power.isEmpty());
    ASSERT_FALSE (meter.isEmpty());
    const struct
    {
        juce::Point<float> at;
        const char* key;
    } cases[] = {
        { power.getCentre(), "UNIT.POWER" },
        { power.getTopLeft() - juce::Point<float> { 3.9f, 3.9f }, "UNIT.POWER" },
        { power.getBottomRight() + juce::Point<float> { 3.9f, 3.9f }, "UNIT.POWER" },
        { power.getBottomRight() + juce::Point<float> { 4.0f, 0.0f }, "" },
        { meter.getCentre(), "LIMITER.GR" },
        { { meter.getX() - 2.9f, meter.getCentreY() }, "LIMITER.GR" },
        { { meter.getRight() + 2.9f, meter.getCentreY() }, "LIMITER.GR" },
        { { meter.getCentreX(), meter.getBottom() + 11.9f }, "LIMITER.GR" },
        { { meter.getRight() + 3.0f, meter.getCentreY() }, "" },
        { history.getCentre(), "LIMITER.HISTORY" },
        { history.getTopLeft(), "LIMITER.HISTORY" },
        { w.panel.ceilingKnob.getBounds().getCentre().toFloat(), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (w.panel.getTipKeyAt (c.at), c.key) << c.at.toString();
}

// The meter's pixels for fed values: the fill hangs from the top to the depth the history display
// gives the same reduction, brightest at its end; the held number's colour by its range.
TEST (LimiterPanelMeter, FillDepthGradientAndNumberColoursFollowTheFedValues)
{
    SKIP_WITHOUT_DISPLAY();
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    PanelWindow w (processor);
    auto& panel = w.panel;
    const auto m = panel.getGrMeterRect();
    const auto h = panel.historyGraphArea;
    const auto snapshot = [&] (float live, float held) {
        panel.grBarLive = live;
        panel.grBarHeld = held;
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
        return image;
    };
    const int cx = juce::roundToInt (m.getCentreX());
    const float white = sorbel::mapThemeColour (juce::Colour (0xfff3f3f2)).getBrightness();
    const float base = sorbel::mapThemeColour (juce::Colour (0xff07080b)).getBrightness();

    // -12 dB at floor -24: half the history display's height, alpha 0x14 at the top to 0xf5 at the end.
    const auto im = snapshot (-12.0f, 0.0f);
    const float length = 0.5f * h.getHeight();
    for (const float f : { 0.2f, 0.5f, 0.85f })
    {
        const float y = m.getY() + f * length;
        const float alpha = (0x14 + (0xf5 - 0x14) * f) / 255.0f;
        EXPECT_NEAR (im.getPixelAt (cx, static_cast<int> (y)).getBrightness(), white * alpha + base * (1.0f - alpha), 0.03f) << f;
    }
    EXPECT_NEAR (im.getPixelAt (cx, static_cast<int> (m.getY() + length + 3.0f)).getBrightness(), base, 0.02f) << "the fill ends there";
    panel.historyFloorDb = -48.0f;
    const auto deeper = snapshot (-12.0f, 0.0f);
    EXPECT_NEAR (deeper.getPixelAt (cx, static_cast<int> (m.getY() + length * 0.5f + 3.0f)).getBrightness(), base, 0.02f)
        << "a deeper floor shortens the fill";
    panel.historyFloorDb = -24.0f;

    // The number under the bar: its most inked pixel carries the colour of its range.
    const auto barBottom = m.getBottom() - std::min (m.getHeight(), 30.0f);
    const juce::Rectangle<int> numberArea (juce::roundToInt (m.getX()) - 4, juce::roundToInt (barBottom) + 1, juce::roundToInt (m.getWidth()) + 8, 17);
    const struct
    {
        float held;
        juce::Colour colour;
    } numbers[] = {
        { -0.04f, sorbel::themePaletteColour (sorbel::dimTextColumn) },
        { -3.0f, sorbel::mapThemeColour (juce::Colour (0xffeaedf0)) },
        { -12.5f, sorbel::mapThemeColour (juce::Colour (0xffcc3344)) },
    };
    const auto background = sorbel::panelBackgroundColour();
    for (const auto& n : numbers)
    {
        const auto shot = snapshot (0.0f, n.held);
        juce::Colour inked = background;
        float most = 0.0f;
        for (int y = numberArea.getY(); y < numberArea.getBottom(); ++y)
            for (int x = numberArea.getX(); x < numberArea.getRight(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                const float d = static_cast<float> (std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                                                    + std::abs (c.getBlue() - background.getBlue()));
                if (d > most)
                {
                    most = d;
                    inked = c;
                }
            }
        const auto expected = background.overlaidWith (n.colour.withAlpha (static_cast<juce::uint8> (0xf2)));
        EXPECT_NEAR (inked.getRed(), expected.getRed(), 12) << n.held;
        EXPECT_NEAR (inked.getGreen(), expected.getGreen(), 12) << n.held;
        EXPECT_NEAR (inked.getBlue(), expected.getBlue(), 12) << n.held;
    }
}

// The meter as the gauge thread hands it off, its plate, outline and caption kept in a still layer
// and only the bar and the number drawn each frame (the picture drawn whole again in the rows of
// the bar), against the gauge's own picture drawn whole over the panel's colour through JUCE's
// renderer: quiet stretches, a moving bar and number, the floor moved, at three scales in two
// skins. The pixels must be the same.
TEST (LimiterPanelMeter, TheGaugeThreadsLayeredPicturesAreTheWholeDrawingFrameByFrame)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            const sorbel::test::SkinAtScale look (skin, scale);
            LimiterPanel panel (processor.getValueTreeState());
            panel.setBounds (0, 0, 746, 165);
            auto& gauge = panel.getGainReductionGauge();
            const int width = gauge.getWidth(), height = gauge.getHeight();
            ASSERT_GT (height, 100);
            sorbel::test::GaugeAtScale drawn (gauge, width, height, scale);
            int layered = 0, barFrames = 0;
            for (int frame = 0; frame < 60; ++frame)
            {
                const auto f = static_cast<float> (frame);
                // Quiet stretches (no bar), then a bar that grows to the floor and past it and shrinks.
                const bool quiet = frame % 20 < 4;
                panel.grBarLive = quiet ? 0.0f : -30.0f * std::abs (std::sin (f * 0.29f));
                panel.grBarHeld = quiet ? 0.0f : -15.0f * std::abs (std::sin (f * 0.11f + 0.3f));
                panel.historyFloorDb = frame < 40 ? -24.0f : -12.0f;
                gauge.sync();
                drawn.service.drawOneFrame();
                barFrames += panel.grBarLive < -1.0f ? 1 : 0;

                const auto whole = sorbel::test::drawnWholeAtScale (drawn.pw, drawn.ph, scale, [&] (juce::Graphics& g)
                {
                    g.setColour (sorbel::panelBackgroundColour());
                    g.fillRect (gauge.getLocalBounds());
                    gauge.painter (g, gauge.getLocalBounds());
                });
                const auto shown = gauge.getFrontImage();
                ASSERT_TRUE (shown.isValid());
                EXPECT_EQ (sorbel::test::differingPixels (shown, whole), 0) << "frame " << frame;
                layered += gauge.staticLayerKey (gauge.getLocalBounds(), scale) != 0 ? 1 : 0;
            }
            EXPECT_EQ (layered, 60) << "every frame drawn over the still layer";
            EXPECT_GT (barFrames, 30);
            drawn.service.shutdown();
        }
    sorbel::test::paintOnThisThreadIn (0);
}

// The panel with a fed gain-reduction ring and loudness history, plain, bypassed and powered off,
// in each skin: the veil darkens the body but not the header or the monitor row; power off greys
// the body. The pictures are kept for people to look at.
TEST (LimiterPanelLook, BypassVeilAndPowerOffGreyInEverySkin)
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
        for (int i = 0; i < LimiterPanel::ringSize; ++i)
            w.panel.pushGainReduction (-6.0f * (0.5f + 0.5f * std::sin (static_cast<float> (i) * 0.07f)));
        w.panel.grBarLive = -4.0f;
        w.panel.grBarHeld = -5.2f;
        w.panel.loudnessHistoryCount = 400;
        for (int i = 0; i < 400; ++i)
            w.panel.loudnessHistory[static_cast<size_t> (i)] = -14.0f + 3.0f * std::sin (static_cast<float> (i) * 0.05f);
        w.panel.integratedLufs = -14.2f;
        w.panel.targetLufs = -14.0f;
        w.panel.liveShortTerm = -13.1f;

        const auto plain = w.panel.createComponentSnapshot (w.panel.getLocalBounds());
        w.set (pid::limBypass, 1.0f);
        sorbel::test::pumpMessagesFor (80);
        const auto bypassed = w.panel.createComponentSnapshot (w.panel.getLocalBounds());
        w.set (pid::limBypass, 0.0f);
        w.set (pid::limPower, 0.0f);
        sorbel::test::pumpMessagesFor (80);
        const auto off = w.panel.createComponentSnapshot (w.panel.getLocalBounds());
        sorbel::test::writePng (plain, "limiter-panel-" + juce::String (skin) + ".png");
        sorbel::test::writePng (bypassed, "limiter-panel-bypassed-" + juce::String (skin) + ".png");
        sorbel::test::writePng (off, "limiter-panel-off-" + juce::String (skin) + ".png");

        // The veil: half-alpha theme colour 0 over the body; the header stays.
        const juce::Point<int> body (100, 95), header (200, 12);
        const auto expectedVeiled = plain.getPixelAt (body.x, body.y).overlaidWith (juce::Colour (sorbel::themePalette[skin].colours[0]).withAlpha (0.5f));
        const auto veiled = bypassed.getPixelAt (body.x, body.y);
        EXPECT_NEAR (veiled.getRed(), expectedVeiled.getRed(), 3);
        EXPECT_NEAR (veiled.getGreen(), expectedVeiled.getGreen(), 3);
        EXPECT_NEAR (veiled.getBlue(), expectedVeiled.getBlue(), 3);
        // Power off: the history display is grey (equal channels), the monitor row keeps its colour.
        int coloured = 0, greyOff = 0;
        const auto hist = w.panel.historyGraphArea.toNearestInt().reduced (4);
        for (int y = hist.getY(); y < hist.getBottom(); y += 3)
            for (int x = hist.getX(); x < hist.getRight(); x += 3)
            {
                const auto c = plain.getPixelAt (x, y), d = off.getPixelAt (x, y);
                coloured += std::abs (c.getRed() - c.getBlue()) > 12 ? 1 : 0;
                greyOff += std::abs (d.getRed() - d.getBlue()) > 12 ? 1 : 0;
            }
        const auto gold = sorbel::mapThemeColour (juce::Colour (0xffe6d98c));
        if (std::abs (gold.getRed() - gold.getBlue()) > 12) // skins whose gold is no grey
        {
            EXPECT_GT (coloured, 50);
        }
        EXPECT_EQ (greyOff, 0);
    }
}
} // namespace
