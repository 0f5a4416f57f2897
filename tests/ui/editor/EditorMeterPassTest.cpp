// The meter and status pass in a real window: the output over lamps (one log line per latch,
// cleared by a new preparation and not by opening the editor), the meter zoom captions, and the
// de-esser, width, limiter and saturator readouts that follow the audio and fade with the power.

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "support/Signals.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
using namespace sorbel;

#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

struct OpenEditor
{
    OpenEditor (MasteringChainProcessor& p, bool settle) : processor (p)
    {
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        if (settle)
            sorbel::test::pumpMessagesFor (60);
    }

    ~OpenEditor()
    {
        editor.reset();
        sorbel::test::pumpMessagesFor (20);
        processor.stopMainQueueProbe();
    }

    MasteringChainEditor* operator->() const { return editor.get(); }

    MasteringChainProcessor& processor;
    std::unique_ptr<MasteringChainEditor> editor;
};

void setParameter (MasteringChainProcessor& p, const char* id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int countLines (const juce::String& start)
{
    int n = 0;
    for (const auto& line : getEventLog().getLines())
        n += line.contains (start) ? 1 : 0;
    return n;
}

juce::Label* findLabelWithText (juce::Component& root, const juce::String& text)
{
    if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->getText() == text)
        return label;
    for (auto* child : root.getChildren())
        if (auto* found = findLabelWithText (*child, text))
            return found;
    return nullptr;
}

void playNoise (MasteringChainProcessor& p, int blocks)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto block = sorbel::test::makeNoise (2, 512, static_cast<std::uint32_t> (b + 1), 0.5f);
        p.processBlock (block, midi);
    }
}
} // namespace

TEST (EditorMeterPass, OverLampLogsOneLinePerLatchAndANewPreparationClearsIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor, false);

    // A latch before the editor's first pass survives it: opening the editor clears nothing.
    editor->getMeter (2).latchOver (1.5f);
    const int before = countLines ("OUT clip lamp L: latched 1.50 dBFS");
    editor->updateMetersAndStatus();
    editor->updateMetersAndStatus();
    EXPECT_TRUE (editor->getMeter (2).overLatched.load());
    EXPECT_EQ (countLines ("OUT clip lamp L: latched 1.50 dBFS"), before + 1);
    EXPECT_EQ (countLines ("OUT clip lamp R: latched"), 0);
    const auto lines = getEventLog().getLines();
    EXPECT_TRUE (lines[lines.size() - 1].contains (" (limGR ")) << lines[lines.size() - 1];
    EXPECT_TRUE (lines[lines.size() - 1].contains (", monMode 0)")) << lines[lines.size() - 1];

    // A restart at a new rate clears both lamps at the next pass; a new latch logs again.
    processor.prepareToPlay (44100.0, 512);
    editor->updateMetersAndStatus();
    // While the gauge thread draws the meter, the clear lands at its next frame.
    for (int wait = 0; wait < 100 && editor->getMeter (2).overLatched.load(); ++wait)
        sorbel::test::pumpMessagesFor (10);
    EXPECT_FALSE (editor->getMeter (2).overLatched.load());
    editor->getMeter (2).latchOver (2.0f);
    editor->updateMetersAndStatus();
    EXPECT_EQ (countLines ("OUT clip lamp L: latched 2.00 dBFS"), 1);
}

// The undo debounce runs on every sixth pass: a change is taken as the candidate by the first
// commit that sees it and becomes a step once three further commits find it unchanged; a change
// taken back before that leaves no step. The passes are run by hand (no message is pumped), so
// the pass number is known; the model below counts the commits itself.
TEST (EditorMeterPass, EverySixthPassCommitsTheUndoDebounceSoAChangeBecomesAStepThreeCommitsLater)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor, false);

    constexpr int passesPerCommit = 6, furtherCommitsToStep = 3;
    // The input gain (dB) set before each pass where the live state changes.
    const std::map<int, float> changesBeforePass { { 8, 3.0f }, { 35, -2.0f }, { 57, 5.0f }, { 61, -2.0f } };

    const auto initial = processor.getUndoDisplay();
    int steps = initial.count, stable = 0;
    bool candidate = false;
    float live = 0.0f, current = 0.0f, candidateValue = 0.0f;
    auto commit = [&]
    {
        if (steps == 0)
        {
            steps = 1;
            current = live;
        }
        else if (live == current)
        {
            candidate = false;
        }
        else if (candidate && candidateValue == live)
        {
            if (++stable >= furtherCommitsToStep)
            {
                ++steps;
                current = live;
                candidate = false;
            }
        }
        else
        {
            candidate = true;
            candidateValue = live;
            stable = 0;
        }
    };

    for (int pass = 1; pass <= 72; ++pass)
    {
        if (const auto change = changesBeforePass.find (pass); change != changesBeforePass.end())
        {
            live = change->second;
            setParameter (processor, pid::inGain, live);
        }
        if (pass % passesPerCommit == 0)
            commit();

        editor->updateMetersAndStatus();
        const auto shown = processor.getUndoDisplay();
        ASSERT_EQ (shown.count, steps) << "pass " << pass;
        ASSERT_EQ (shown.candidatePending, candidate) << "pass " << pass;
    }
    // The two changes that stayed became steps; the one taken back did not.
    EXPECT_EQ (steps, std::max (initial.count, 1) + 2);
}

TEST (EditorMeterPass, ZoomCaptionFollowsTheInputPairsZoom)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor, true);
    editor->getMeter (0).setZoom (0.8f);
    editor->updateMetersAndStatus();
    EXPECT_NE (findLabelWithText (*editor.editor, "x1.3"), nullptr);
    editor->getMeter (0).setZoom (0.15f);
    editor->updateMetersAndStatus();
    EXPECT_NE (findLabelWithText (*editor.editor, "x6.7"), nullptr);
}

// The range buttons show what the pass colours them: a pair's "+" lights green once the pair is
// magnified, its "-" orange once it is shrunk, and both wear the dim tint at x1.0. The colour is
// laid over the button's dark plate (0xFF16191F at 0.85 when the pointer is elsewhere): a plate
// pixel clear of the glyph, drawn over black, is that plate with the tint over it, in two skins.
TEST (EditorMeterPass, RangeButtonsShowTheirPairsZoomTintAfterAPress)
{
    SKIP_WITHOUT_DISPLAY();
    for (const int skin : { 0, 3 })
    {
        SCOPED_TRACE ("skin " + juce::String (skin));
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().uiThemeId.store (skin);
        OpenEditor editor (processor, true);
        juce::Desktop::setMousePosition ({ 1900, 1070 }); // no button under the pointer
        // The plates are painted and their colours worked out here in the editor's skin.
        const ScopedSkin paintSkin (skin);

        struct Side
        {
            juce::Rectangle<int> plus, minus;
            int first; // the pair's first meter
        };
        for (const auto& side : { Side { area::inputRangePlus, area::inputRangeMinus, 0 },
                                  Side { area::outputRangePlus, area::outputRangeMinus, 2 } })
        {
            juce::TextButton* plus = nullptr;
            juce::TextButton* minus = nullptr;
            for (auto* child : editor->getContent().getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                {
                    if (button->getBounds() == side.plus)
                        plus = button;
                    if (button->getBounds() == side.minus)
                        minus = button;
                }
            ASSERT_NE (plus, nullptr);
            ASSERT_NE (minus, nullptr);
            ASSERT_EQ (plus->getButtonText(), "+");
            ASSERT_EQ (minus->getButtonText(), "-");

            const auto plateOf = [] (juce::TextButton& button)
            {
                juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
                {
                    juce::Graphics g (image);
                    g.fillAll (juce::Colours::black);
                    button.paintEntireComponent (g, false);
                }
                return image.getPixelAt (2, button.getHeight() / 2);
            };
            const auto plate = juce::Colours::black.overlaidWith (sorbel::mapThemeColour (juce::Colour (0xff16191f)).withAlpha (0.85f));
            const auto dim = plate.overlaidWith (sorbel::themePaletteColour (14).withAlpha (0.16f));
            const auto green = plate.overlaidWith (sorbel::mapThemeColour (juce::Colour (0xff00ee88)).withAlpha (0.55f));
            const auto orange = plate.overlaidWith (sorbel::mapThemeColour (juce::Colour (0xffee7722)).withAlpha (0.55f));
            const auto expectNear = [] (juce::Colour actual, juce::Colour expected, const char* what)
            {
                EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << what << ": " << actual.toDisplayString (false) << " for "
                                                                   << expected.toDisplayString (false);
                EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << what;
                EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << what;
            };

            expectNear (plateOf (*plus), dim, "+ at x1.0");
            expectNear (plateOf (*minus), dim, "- at x1.0");

            // A click through the button: the pair's zoom moves, and the button shows itself
            // pressed for a moment; its plate is read once it is up again.
            const auto press = [&] (juce::TextButton& button, float zoomAfter)
            {
                button.triggerClick();
                ASSERT_TRUE (sorbel::test::pumpUntil ([&] { return std::abs (editor->getMeter (side.first).getZoom() - zoomAfter) < 1.0e-4f
                                                                  && button.getState() == juce::Button::buttonNormal; }));
                editor->updateMetersAndStatus();
            };

            press (*plus, 0.8f); // x1.3
            expectNear (plateOf (*plus), green, "+ after a + press");
            expectNear (plateOf (*minus), dim, "- after a + press");

            press (*minus, 1.0f);
            press (*minus, 1.25f); // x0.8
            expectNear (plateOf (*plus), dim, "+ after two - presses");
            expectNear (plateOf (*minus), orange, "- after two - presses");
        }
    }
}

TEST (EditorMeterPass, PanelsFollowTheAudioAndFadeWhenTheChainIsSwitchedOff)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    setParameter (processor, pid::deMode, 5.0f);
    setParameter (processor, pid::deThresh, -40.0f);
    setParameter (processor, pid::wideAmt, 1.5f);
    setParameter (processor, pid::wideSsMode, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor, false);

    playNoise (processor, 400); // 4.3 s: the loudness history's first points need 3 s
    editor->updateMetersAndStatus();
    const auto& bands = editor->getDeEsserPanel().unitBands[0];
    EXPECT_EQ (bands.count, 7);
    EXPECT_GT (bands.bands[6].first, bands.bands[0].first);
    EXPECT_GT (editor->getWidePanel().amountRing, 0.05f);
    EXPECT_GT (editor->getLimiterPanel().loudnessHistoryCount, 0);
    EXPECT_GT (editor->getSaturatorPanel().getLiveReadings().level, 0.0f);

    // Chain off: 25 passes to silence; the band display empties, the ring goes to 0.
    setParameter (processor, pid::masterPower, 0.0f);
    for (int pass = 0; pass < 25; ++pass)
    {
        playNoise (processor, 1);
        editor->updateMetersAndStatus();
    }
    EXPECT_FLOAT_EQ (editor->getPassFade(), 1.0f);
    EXPECT_EQ (editor->getDeEsserPanel().unitBands[0].count, 0);
    EXPECT_EQ (editor->getWidePanel().amountRing, 0.0f);
    EXPECT_EQ (editor->getSaturatorPanel().getLiveReadings().harmonics, 0.0f);

    // Width switched off: the stage no longer runs, and the ring does not keep its last value.
    setParameter (processor, pid::masterPower, 1.0f);
    setParameter (processor, pid::widePower, 0.0f);
    for (int pass = 0; pass < 10; ++pass)
    {
        playNoise (processor, 1);
        editor->updateMetersAndStatus();
    }
    EXPECT_EQ (editor->getWidePanel().amountRing, 0.0f);
}

TEST (EditorGaugeUpkeep, HidingTheFirstInputMeterStopsTheGaugeThreadAndShowingItRestartsIt)
{
    SKIP_WITHOUT_DISPLAY();
    if (juce::SystemStats::getEnvironmentVariable ("SORBEL_GAUGEWORKER", {}) == "0")
        GTEST_SKIP() << "the gauge thread is switched off in this process";
    MasteringChainProcessor processor;
    OpenEditor editor (processor, true);
    editor->runTick();
    ASSERT_TRUE (editor->getGaugeService().isActive());

    editor->getMeter (0).setVisible (false);
    editor->runTick();
    EXPECT_FALSE (editor->getGaugeService().isActive());
    EXPECT_FALSE (editor->getMeter (2).isWorkerRendering()) << "every owner paints itself again";

    editor->getMeter (0).setVisible (true);
    editor->runTick();
    EXPECT_TRUE (editor->getGaugeService().isActive());
}

TEST (EditorLoudnessPanel, ApplyTargetMovesTheLimiterTrimWithinItsRangeAndReportsWhatItMoved)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor, true);
    auto& panel = editor->getMatchPanel();
    struct Case { float from, delta, to; };
    const Case cases[] = { { 20.0f, 10.0f, 24.0f }, { 0.0f, 3.0f, 3.0f }, { -4.0f, -5.0f, -6.0f } };
    for (const auto& c : cases)
    {
        setParameter (processor, pid::limIngain, c.from);
        const float moved = panel.onApplyTarget (c.delta);
        EXPECT_NEAR (processor.getRawValue (pid::limIngain), c.to, 0.01f) << c.from << " + " << c.delta;
        EXPECT_NEAR (moved, c.to - c.from, 0.01f) << c.from << " + " << c.delta;
    }
}

TEST (EditorLoudnessPanel, ThePassWritesTheReadoutsAndTheSettingsReachTheViewState)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512); // as a host does before preparing
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor, true);
    auto& panel = editor->getMatchPanel();
    processor.getMeters().output.postGainPeakDb.store (0.4f);
    editor->updateMetersAndStatus();
    processor.getMeters().output.postGainPeakDb.store (-2.0f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (panel.truePeakDb, -2.0f);
    EXPECT_FLOAT_EQ (panel.truePeakMaxDb, 0.4f);
    EXPECT_EQ (panel.sampleRate, 48000.0);
    EXPECT_EQ (panel.latencySamples, processor.getLatencySamples());

    panel.chooseMenuItem (4); // -16 LUFS
    panel.chooseMenuItem (10);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::loudnessTarget].load(), 3);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::loudnessMeasurementMode].load(), 0);
    panel.ldnsButton.triggerClick();
    sorbel::test::pumpMessagesFor (50);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::loudnessDisplayOn].load(), 0);
    EXPECT_FALSE (editor->getLimiterPanel().isLoudnessHistoryAvailable());
}

TEST (EditorHeaderButtons, UnityTogglesMatchEnAndShowsTheMatchGainAndTheViewSwitchCaptionsAgree)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor, true);
    auto& unity = editor->getUnityButton();
    EXPECT_EQ (unity.getWidth(), 102);
    unity.triggerClick();
    sorbel::test::pumpMessagesFor (50);
    EXPECT_GT (processor.getRawValue (pid::matchEn), 0.5f);
    processor.getMeters().output.matchGainDb.store (-1.26f);
    setParameter (processor, pid::unityRender, 1.0f);
    editor->updateMetersAndStatus();
    EXPECT_EQ (MatchButton::gainText (unity.matchGainDb), "-1.3 dB");
    EXPECT_TRUE (static_cast<bool> (unity.getProperties()["printArm"]));
    unity.triggerClick();
    sorbel::test::pumpMessagesFor (50);
    EXPECT_LT (processor.getRawValue (pid::matchEn), 0.5f);

    auto& header = editor->getImageViewButton();
    auto& wide = editor->getWidePanel().imageViewButton;
    EXPECT_EQ (CorrButton::captionFor (header.getToggleState()), "IMAGE VIEW");
    header.triggerClick();
    sorbel::test::pumpMessagesFor (50);
    EXPECT_TRUE (header.getToggleState());
    EXPECT_TRUE (wide.getToggleState());
    EXPECT_EQ (CorrButton::captionFor (wide.getToggleState()), "FFT VIEW");
    wide.triggerClick();
    sorbel::test::pumpMessagesFor (50);
    EXPECT_FALSE (header.getToggleState());
    EXPECT_EQ (CorrButton::captionFor (header.getToggleState()), "IMAGE VIEW");
}
namespace
{
// The saturator panel's solo listen reaches the processor's listen flag through the editor, and
// closing the editor while it listens leaves the flag down.
TEST (EditorSaturatorListen, ThePanelsListenSetsAndClearsTheProcessorsFlag)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    setParameter (processor, pid::satSolo, 1.0f);
    {
        OpenEditor editor (processor, true);
        auto& panel = editor->getSaturatorPanel();
        panel.beginSoloListen();
        EXPECT_TRUE (processor.getListenRequests().satListenOn.load());
        panel.endSoloListen();
        EXPECT_FALSE (processor.getListenRequests().satListenOn.load());

        setParameter (processor, pid::satSolo, 0.0f);
        panel.beginSoloListen();
        EXPECT_FALSE (processor.getListenRequests().satListenOn.load()) << "SOLO off";
        setParameter (processor, pid::satSolo, 1.0f);
        panel.beginSoloListen();
        EXPECT_TRUE (processor.getListenRequests().satListenOn.load());
    }
    EXPECT_FALSE (processor.getListenRequests().satListenOn.load());
}
} // namespace
