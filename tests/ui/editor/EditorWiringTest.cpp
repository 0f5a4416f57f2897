// The editor's wiring in a real window: the readouts the meter pass copies into the compressor,
// limiter and loudness panels and the UNITY button, the closures behind the views' callbacks
// (meter pairs, TIPS, apply gain, the view settings written back into the processor), and the
// view restore that carries every view choice across closing and reopening the editor.

#include "diagnostics/EventLog.h"
#include "dsp/compressor/CompressorCharacter.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/editor/TipLookup.h"
#include "ui/editor/TipTable.h"
#include "ui/style/UiPreferences.h"
#include "ui/style/WideAmountKnob.h"

#include "support/MessagePump.h"
#include "support/Signals.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace sorbel;

#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

struct OpenEditor
{
    explicit OpenEditor (MasteringChainProcessor& p) : processor (p)
    {
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        sorbel::test::pumpMessagesFor (40);
    }

    ~OpenEditor() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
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

float plainValue (MasteringChainProcessor& p, const char* id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

void playNoise (MasteringChainProcessor& p, int blocks, float amplitude = 0.5f)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto block = sorbel::test::makeNoise (2, 512, static_cast<std::uint32_t> (b + 1), amplitude);
        p.processBlock (block, midi);
    }
}

int view (MasteringChainProcessor& p, ViewElement element)
{
    return p.getStoredUiSettings().uiViewState[element].load();
}

int countLines (const juce::String& text)
{
    int n = 0;
    for (const auto& line : getEventLog().getLines())
        n += line.endsWith (text) ? 1 : 0;
    return n;
}

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0, changes = 0;
};
} // namespace

//==================================================================================================
TEST (EditorReadouts, CompressorAndLimiterReductionsReachTheirBarsAndReadouts)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    setParameter (processor, pid::compThresh, -40.0f);
    setParameter (processor, pid::compRatio, 8.0f);
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor);

    playNoise (processor, 100);
    const auto& compressor = editor->getCompressorPanel();
    {
        // The gauge thread takes the bar's news when it draws its next frame, under the service
        // lock: held here, the pass's news is still there to see however the threads are run.
        const juce::ScopedLock noFrame (editor->getGaugeService().getServiceLock());
        editor->getCompressorPanel().gaugeChanged.store (false); // news of earlier passes
        editor->updateMetersAndStatus();
        EXPECT_TRUE (compressor.gaugeChanged.load()) << "the threaded bar is told to draw again";
    }
    const float published = processor.getMeters().output.compressorStatus.load();
    ASSERT_LT (published, -1.0f) << "the compressor works on this signal";
    EXPECT_NEAR (compressor.liveGainReductionDb, published, 0.05f);
    EXPECT_NEAR (compressor.gaugeGainReductionDb.load(), published, 0.05f);
    EXPECT_LE (compressor.heldGainReductionDb, compressor.liveGainReductionDb + 0.05f) << "the held reading is at least as deep";
    EXPECT_LE (compressor.gaugeHeldGainReductionDb.load(), compressor.gaugeGainReductionDb.load() + 0.05f);
    EXPECT_GT (compressor.inputLevelDb, -60.0f) << "the detector level of a running compressor";

    const auto& limiter = editor->getLimiterPanel();
    EXPECT_NEAR (limiter.grBarLive, processor.getMeters().output.limiterStatus.load(), 0.05f);
    EXPECT_NEAR (limiter.grReadoutLive, processor.getMeters().output.limiterStatus.load(), 0.05f);

    // Bypassed, the compressor's level readout shows nothing at all.
    setParameter (processor, pid::compBypass, 1.0f);
    editor->updateMetersAndStatus();
    EXPECT_EQ (compressor.inputLevelDb, -100.0f);
}

TEST (EditorReadouts, VariMuWidensTheKneeFromThreeQuartersAtZeroToTwiceAndAFifthAtMinus40)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    setParameter (processor, pid::compMode, 7.0f);
    setParameter (processor, pid::compKnee, 6.0f);
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor);

    auto kneeAt = [&] (float threshold)
    {
        setParameter (processor, pid::compThresh, threshold);
        playNoise (processor, 2, 0.01f);
        editor->updateMetersAndStatus();
        return editor->getCompressorPanel().effectiveKneeDb;
    };
    const float wide = kneeAt (-40.0f), narrow = kneeAt (0.0f), middle = kneeAt (-20.0f);
    ASSERT_GT (narrow, 0.0f);
    // The character's own offset cancels out of the ratios: k(-40) = 2.2, k(0) = 0.75, k(-20) = 1.475.
    EXPECT_NEAR (wide / narrow, 2.2 / 0.75, 1.0e-3);
    EXPECT_NEAR (middle / narrow, 1.475 / 0.75, 1.0e-3);

    // Any other character takes the knee as it is.
    setParameter (processor, pid::compMode, 0.0f);
    EXPECT_NEAR (kneeAt (-40.0f), kneeAt (0.0f), 1.0e-4);
}

TEST (EditorReadouts, LoudnessPanelTakesTruePeakReductionsLatencyAndRatio)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto& out = processor.getMeters().output;
    auto& deltas = processor.getMeters().loudnessDeltas;

    // Not prepared: no latency and the rate a panel can still divide by.
    editor->updateMetersAndStatus();
    auto& panel = editor->getMatchPanel();
    EXPECT_EQ (panel.latencySamples, 0);
    EXPECT_EQ (panel.sampleRate, 44100.0);

    // Only what the modules take away counts; the held sum keeps the deepest.
    const float values[] = { -1.5f, 2.0f, -0.25f, 0.0f, -3.0f };
    for (size_t i = 0; i < deltas.size(); ++i)
        deltas[i].published.store (values[i]);
    out.postGainPeakDb.store (-0.7f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (panel.totalGrDb, -4.75f);
    EXPECT_FLOAT_EQ (panel.totalGrMaxDb, -4.75f);
    EXPECT_FLOAT_EQ (panel.truePeakDb, -0.7f);

    for (auto& delta : deltas)
        delta.published.store (-0.5f);
    out.postGainPeakDb.store (-6.0f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (panel.totalGrDb, -2.5f);
    EXPECT_FLOAT_EQ (panel.totalGrMaxDb, -4.75f);
    EXPECT_FLOAT_EQ (panel.truePeakDb, -6.0f);
    EXPECT_FLOAT_EQ (panel.truePeakMaxDb, -0.7f) << "the held true peak only rises";
    EXPECT_EQ (editor->getLimiterPanel().plr, -1.0f) << "no ratio before the programme has a loudness";

    // The limiter panel's target follows the loudness panel's choice.
    for (auto [choice, lufs] : { std::pair (0, -100.0f), std::pair (1, -9.0f), std::pair (2, -14.0f), std::pair (3, -16.0f),
                                 std::pair (4, -23.0f), std::pair (9, -23.0f) })
    {
        panel.targetIndex = choice;
        editor->updateMetersAndStatus();
        EXPECT_EQ (editor->getLimiterPanel().targetLufs, lufs) << "choice " << choice;
    }
}

TEST (EditorReadouts, PeakToLoudnessRatioOfAPlayedProgramme)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor);
    playNoise (processor, 200); // 2.1 s: an integrated loudness exists
    editor->updateMetersAndStatus();
    const auto& panel = editor->getMatchPanel();
    const float integrated = processor.getMeters().loudness.getIntegratedLufs();
    ASSERT_GT (integrated, -90.0f);
    EXPECT_NEAR (editor->getLimiterPanel().plr, panel.truePeakMaxDb - integrated, 0.05f);
    EXPECT_EQ (panel.latencySamples, processor.getLatencySamples());
    EXPECT_EQ (panel.sampleRate, 48000.0);
}

TEST (EditorReadouts, UnityButtonShowsTheMatchGainAndTheLimiterPanelItsState)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto& out = processor.getMeters().output;
    auto& unity = editor->getUnityButton();
    auto& limiter = editor->getLimiterPanel();

    out.matchGainDb.store (-3.2f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (unity.getMatchGain(), -3.2f);
    EXPECT_FALSE (limiter.unityOn);

    setParameter (processor, pid::matchEn, 1.0f);
    sorbel::test::pumpMessagesFor (20); // the attachment turns the button on
    ASSERT_TRUE (unity.getToggleState());
    editor->updateMetersAndStatus();
    EXPECT_TRUE (limiter.unityOn);
    EXPECT_FLOAT_EQ (limiter.unityGainDb, -3.2f);

    // Small moves stay under the panel's threshold; larger ones reach it.
    out.matchGainDb.store (-3.23f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (limiter.unityGainDb, -3.2f);
    out.matchGainDb.store (-4.0f);
    editor->updateMetersAndStatus();
    EXPECT_FLOAT_EQ (limiter.unityGainDb, -4.0f);

    EXPECT_FALSE (static_cast<bool> (unity.getProperties().getWithDefault ("printArm", false)));
    setParameter (processor, pid::unityRender, 1.0f);
    editor->updateMetersAndStatus();
    EXPECT_TRUE (static_cast<bool> (unity.getProperties().getWithDefault ("printArm", false)));
}

TEST (EditorReadouts, FirstPassIsNotedAndTheLongestGapBetweenPassesKept)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    editor->updateMetersAndStatus();
    EXPECT_GE (processor.getDiagnostics().editorStageTimes[4].load(), 0.0) << "the first tick is timed";

    editor->updateMetersAndStatus();
    juce::Thread::sleep (120);
    editor->updateMetersAndStatus();
    EXPECT_GE (processor.getDiagnostics().editorPassGapWorstMs.load(), 119.0);
}

//==================================================================================================
TEST (EditorCallbacks, ApplyGainClampsTo24WithinOneGestureAndFlashesTheInputGain)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    setParameter (processor, pid::limIngain, 20.0f);
    OpenEditor editor (processor);
    editor->getLimiterPanel().inputGainFlashSeconds = 5.0f;

    GestureCounter gestures;
    auto* parameter = processor.getValueTreeState().getParameter (pid::limIngain);
    parameter->addListener (&gestures);
    editor->getMatchPanel().onApplyTarget (10.0f);
    parameter->removeListener (&gestures);

    EXPECT_FLOAT_EQ (plainValue (processor, pid::limIngain), 24.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (gestures.changes, 1);
    EXPECT_EQ (editor->getLimiterPanel().inputGainFlashSeconds, 0.0f) << "the input gain flashes from now";

    editor->getMatchPanel().onApplyTarget (-40.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, pid::limIngain), -6.0f);
}

TEST (EditorCallbacks, MeterPairsZoomAndResetTogetherAndApart)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto zoom = [&] (int i) { return editor->getMeter (i).getZoom(); };

    editor->getMeter (1).onZoomChanged (0.5f);
    EXPECT_FLOAT_EQ (zoom (0), 0.5f);
    EXPECT_FLOAT_EQ (zoom (1), 0.5f);
    EXPECT_FLOAT_EQ (zoom (2), 1.0f);
    EXPECT_FLOAT_EQ (zoom (3), 1.0f);

    editor->getMeter (2).onZoomChanged (2.0f);
    editor->getMeter (3).onDoubleClick();
    EXPECT_FLOAT_EQ (zoom (2), 1.0f);
    EXPECT_FLOAT_EQ (zoom (3), 1.0f);
    EXPECT_FLOAT_EQ (zoom (0), 0.5f) << "resetting the outputs leaves the inputs";

    editor->getMeter (0).onDoubleClick();
    EXPECT_FLOAT_EQ (zoom (1), 1.0f);
}

TEST (EditorCallbacks, ImageViewTipsClickTurnsTipsOnWritesTheFileAndLogs)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    sorbel::setTipsEnabled (false);
    OpenEditor editor (processor);
    ASSERT_FALSE (editor->getAnalyser().tipsOn.load());
    const int before = countLines ("TIPS on");

    editor->getImageView().onTipsPillClicked();
    EXPECT_TRUE (editor->getAnalyser().tipsOn.load());
    EXPECT_EQ (sorbel::getTipsSettingFile().loadFileAsString(), "on\r\n");
    EXPECT_EQ (countLines ("TIPS on"), before + 1);

    editor->getImageView().onTipsPillClicked();
    EXPECT_FALSE (editor->getAnalyser().tipsOn.load());
    EXPECT_EQ (sorbel::getTipsSettingFile().loadFileAsString(), "off\r\n");
    sorbel::setTipsEnabled (true);
}

TEST (EditorCallbacks, SettingsOfTheViewsAreWrittenBackIntoTheViewState)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);

    // The analyser: tilt index is the first table entry within 0.05, else the flat 3.
    auto& analyser = editor->getAnalyser();
    for (auto [tilt, index] : { std::pair (2.0f, 3), std::pair (1.5f, 4), std::pair (-4.47f, 0), std::pair (6.0f, 7),
                                std::pair (4.44f, 3) })
    {
        analyser.tilt.store (tilt);
        analyser.onSettingsChanged();
        EXPECT_EQ (view (processor, ViewElement::analyserTilt), index) << "tilt " << tilt;
    }
    analyser.sourceMode.store (3);
    analyser.speedIndex.store (0);
    analyser.readoutSize.store (-1);
    analyser.analyserOn.store (false);
    analyser.onSettingsChanged();
    EXPECT_EQ (view (processor, ViewElement::analyserSource), 3);
    EXPECT_EQ (view (processor, ViewElement::analyserSpeed), 0);
    EXPECT_EQ (view (processor, ViewElement::analyserReadoutSize), 0);
    EXPECT_EQ (view (processor, ViewElement::analyserOn), 0);

    // The loudness panel's four settings, in the order 1, 2, 3, 25; its display switch (19).
    auto& match = editor->getMatchPanel();
    match.truePeakMode = 1;
    match.gainReductionMode = 1;
    match.targetIndex = 4;
    match.measurementMode = 2;
    match.onSettingsChanged();
    EXPECT_EQ (view (processor, ViewElement::loudnessTruePeakMode), 1);
    EXPECT_EQ (view (processor, ViewElement::loudnessGainReductionMode), 1);
    EXPECT_EQ (view (processor, ViewElement::loudnessTarget), 4);
    EXPECT_EQ (view (processor, ViewElement::loudnessMeasurementMode), 2);
    match.onLoudnessDisplayChanged (false);
    EXPECT_EQ (view (processor, ViewElement::loudnessDisplayOn), 0);

    // The limiter's history mode (0).
    editor->getLimiterPanel().setHistoryMode (0);
    editor->getLimiterPanel().onHistoryModeChanged (0);
    EXPECT_EQ (view (processor, ViewElement::limiterHistoryMode), 0);

    // The image view's options (7 to 11, 13).
    auto& image = editor->getImageView();
    image.dlySetting.store (2);
    image.panelEnabled[1].store (false);
    image.selectedTab.store (4);
    image.trailSetting.store (1);
    image.onViewSettingsChanged();
    EXPECT_EQ (view (processor, ViewElement::imageViewDelay), 2);
    EXPECT_EQ (view (processor, ViewElement::imageViewWidthPanel), 0);
    EXPECT_EQ (view (processor, ViewElement::imageViewTab), 4);
    EXPECT_EQ (view (processor, ViewElement::imageViewTrail), 1);

    // The limiter panel asks whether a state is being applied.
    EXPECT_FALSE (editor->getLimiterPanel().isBusyApplyingState());
    processor.getStateCounters().stateApplyDepth.store (1);
    EXPECT_TRUE (editor->getLimiterPanel().isBusyApplyingState());
    processor.getStateCounters().stateApplyDepth.store (0);
}

TEST (EditorCallbacks, ListenGesturesReachTheAudioThreadsRequests)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto& requests = processor.getListenRequests();

    // The image view's MONO FADE handles: a press plays the fold, the release ends it.
    // SOLO on, through the parameter and (for a panel whose button is not bound) the button.
    setParameter (processor, pid::wideSolo, 1.0f);
    setParameter (processor, pid::compSolo, 1.0f);
    sorbel::test::pumpMessagesFor (20);
    for (auto* solo : { &editor->getWidePanel().soloButton, &editor->getCompressorPanel().soloButton })
        if (! solo->getToggleState())
            solo->setToggleState (true, juce::dontSendNotification);

    editor->getImageView().onHandleDrag (true, true);
    ASSERT_TRUE (editor->getWidePanel().isListenArmed());
    EXPECT_TRUE (requests.wideListenFlags[0].load());
    EXPECT_FALSE (requests.wideListenFlags[1].load());
    EXPECT_TRUE (requests.wideListenFlags[2].load());
    editor->getImageView().onHandleDrag (false, true);
    EXPECT_FALSE (editor->getWidePanel().isListenArmed());
    EXPECT_FALSE (requests.wideListenFlags[0].load());

    // The analyser's compressor band drag.
    editor->getAnalyser().onCompressorListen (true, 2);
    ASSERT_TRUE (editor->getCompressorPanel().isListenArmed());
    EXPECT_TRUE (requests.compSoloActive.load());
    EXPECT_EQ (requests.compSoloMode.load(), 2);
    editor->getAnalyser().onCompressorListen (false, 0);
    EXPECT_FALSE (requests.compSoloActive.load());
    EXPECT_EQ (requests.compSoloMode.load(), 0);
}

//==================================================================================================
TEST (EditorViewRestore, EveryViewChoiceSurvivesClosingAndReopening)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    auto store = [&] (ViewElement element, int value) { processor.getStoredUiSettings().uiViewState[element].store (value); };
    store (ViewElement::limiterHistoryMode, 1);
    store (ViewElement::loudnessTarget, 2);
    store (ViewElement::analyserSource, 2);
    store (ViewElement::analyserOn, 0);
    store (ViewElement::imageViewDelay, 9);  // clamped to 2
    store (ViewElement::imageViewPositionPanel, 0);
    store (ViewElement::imageViewTab, 3);
    store (ViewElement::imageViewTrail, -4); // clamped to 0
    store (ViewElement::analyserSpeed, 7);  // clamped to 3, "MAX"
    store (ViewElement::analyserReadoutSize, 4);
    store (ViewElement::analyserTilt, 6);

    for (int opening = 0; opening < 2; ++opening)
    {
        OpenEditor editor (processor);
        auto& analyser = editor->getAnalyser();
        EXPECT_EQ (editor->getLimiterPanel().getHistoryMode(), 1) << "opening " << opening;
        EXPECT_EQ (editor->getMatchPanel().targetIndex, 2);
        EXPECT_TRUE (editor->getMatchPanel().isLoudnessDisplayOn());
        EXPECT_EQ (analyser.sourceMode.load(), 2);
        EXPECT_FALSE (analyser.analyserOn.load());
        EXPECT_EQ (analyser.speedIndex.load(), 3);
        EXPECT_EQ (analyser.getSpeedButton().getButtonText(), "MAX");
        EXPECT_EQ (analyser.readoutSize.load(), 3);
        EXPECT_FLOAT_EQ (analyser.tilt.load(), FFTMeterComponent::tiltTable[6]);
        EXPECT_EQ (editor->getImageView().dlySetting.load(), 2);
        EXPECT_FALSE (editor->getImageView().panelEnabled[0].load());
        EXPECT_EQ (editor->getImageView().selectedTab.load(), 3);
        EXPECT_EQ (editor->getImageView().trailSetting.load(), 0);

        // What the restore wrote back is what it read (clamped), so a second opening sees the same.
        sorbel::test::pumpMessagesFor (40); // the analyser's restore phase ends
    }

    // The loudness display switched off: the limiter's history can show gain reduction only.
    store (ViewElement::loudnessDisplayOn, 0);
    OpenEditor editor (processor);
    EXPECT_FALSE (editor->getMatchPanel().isLoudnessDisplayOn());
    EXPECT_EQ (editor->getLimiterPanel().getHistoryMode(), 0);
}

// A stored word at either end of the int range (from a host's state or the start-up file) opens
// the nearest choice: the readout's size, stored one above, is off at the low end and largest at
// the high end, not wrapped around.
TEST (EditorViewRestore, WordsAtTheEndsOfTheIntRangeOpenTheNearestChoice)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { int word; int readoutSize, speed, tab, trail; };
    const Case cases[] {
        { std::numeric_limits<int>::min(), -1, 0, 0, 0 },
        { std::numeric_limits<int>::max(), 3, 3, 4, 2 },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        for (const auto element : sorbel::viewElements)
            processor.getStoredUiSettings().uiViewState[element].store (c.word);
        {
            OpenEditor editor (processor);
            EXPECT_EQ (editor->getAnalyser().readoutSize.load(), c.readoutSize) << c.word;
            EXPECT_EQ (editor->getAnalyser().speedIndex.load(), c.speed) << c.word;
            EXPECT_EQ (editor->getImageView().selectedTab.load(), c.tab) << c.word;
            EXPECT_EQ (editor->getImageView().trailSetting.load(), c.trail) << c.word;
        }
        sorbel::test::pumpMessagesFor (20);
    }
}

// The loudness display is restored after the limiter's history mode: without loudness the
// history can show gain reduction only, whatever mode was stored, and the stored mode is what
// it shows once the user switches loudness on again. (Restored the other way round, the stored
// mode would show until the limiter panel's next refresh.)
TEST (EditorViewRestore, TheLoudnessDisplayIsRestoredAfterTheHistoryModeAndOverridesWhatItShows)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { int storedMode; bool loudnessOn; int shown; };
    const Case cases[] {
        { 1, false, 0 }, { 2, false, 0 }, { 0, false, 0 }, { 1, true, 1 }, { 2, true, 2 },
    };
    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        auto& view = processor.getStoredUiSettings().uiViewState;
        view[ViewElement::limiterHistoryMode].store (c.storedMode);
        view[ViewElement::loudnessDisplayOn].store (c.loudnessOn ? 1 : 0);

        // As the constructor leaves it, before any pass could correct it: the first frame shows it.
        std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        auto& limiter = editor->getLimiterPanel();
        EXPECT_EQ (limiter.isLoudnessHistoryAvailable(), c.loudnessOn) << c.storedMode;
        EXPECT_EQ (limiter.getHistoryMode(), c.shown) << "stored " << c.storedMode << ", loudness " << c.loudnessOn;

        editor->getMatchPanel().onLoudnessDisplayChanged (true);
        EXPECT_EQ (limiter.getHistoryMode(), c.storedMode) << "loudness switched on again";
        EXPECT_EQ (view[ViewElement::loudnessDisplayOn].load(), 1);

        editor.reset();
        sorbel::test::pumpMessagesFor (20);
        processor.stopMainQueueProbe();
    }
}

TEST (EditorViewRestore, LabelsAreBufferedTrimStripsAndTheWidthKnobAreNotAndShiftDragsFinely)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    // As the constructor leaves them: later, the look-and-feel's glow takes the image off the
    // controls it lights.
    std::unique_ptr<MasteringChainEditor> built (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));

    int labels = 0, bufferedLabels = 0, sliders = 0, fineSliders = 0;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (dynamic_cast<InputTrimStrip*> (&c) != nullptr || dynamic_cast<WideAmountKnob*> (&c) != nullptr)
        {
            EXPECT_EQ (c.getCachedComponentImage(), nullptr) << "live meters and rings draw themselves";
        }
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isPaintingUnclipped())
        {
            ++labels;
            bufferedLabels += c.getCachedComponentImage() != nullptr ? 1 : 0;
            if (c.getCachedComponentImage() == nullptr)
                ADD_FAILURE() << "not buffered: label \"" << label->getText() << "\" in " << typeid (*c.getParentComponent()).name();
        }
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            ++sliders;
            fineSliders += slider->getVelocityModeIsSwappable() && slider->getVelocitySensitivity() == 0.28
                                   && slider->getVelocityThreshold() == 1 && ! slider->getVelocityBasedMode()
                               ? 1
                               : 0;
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (*built);
    built.reset();
    sorbel::test::pumpMessagesFor (20);
    processor.stopMainQueueProbe();
    EXPECT_GT (labels, 5);
    EXPECT_EQ (bufferedLabels, labels);
    EXPECT_GT (sliders, 3);
    EXPECT_EQ (fineSliders, sliders);
}

//==================================================================================================
TEST (EditorGaugeUpkeep, AZoomTo150PercentGrowsEveryGaugesPixelsAtTheNextTick)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    editor->runTick();

    struct Seen
    {
        sorbel::ThreadedGauge* gauge;
        sorbel::ThreadedGauge::RenderSize size;
    };
    std::vector<Seen> before;
    auto collect = [&] (juce::Component& root, auto& self) -> void
    {
        if (auto* gauge = dynamic_cast<sorbel::ThreadedGauge*> (&root))
            before.push_back ({ gauge, gauge->getRenderSize() });
        for (auto* child : root.getChildren())
            self (*child, self);
    };
    collect (*editor.editor, collect);
    ASSERT_GE (before.size(), 4u);
    for (const auto& seen : before)
    {
        if (seen.size.logicalWidth > 0)
        {
            EXPECT_FLOAT_EQ (seen.size.scale, 1.0f);
        }
    }

    // For its first passes after opening the editor takes the stored zoom back (a host's early
    // resizes are not the user's); past them a resize stays, and the gauges follow it.
    for (int i = 0; i < MasteringChainEditor::settlePasses; ++i)
        editor->updateMetersAndStatus();

    // 150 % (larger than this display: the window may reach past its edge, the scale is the
    // editor's transform alone, the display's own being 1).
    editor->setSize (1980, 1248);
    editor->runTick();
    EXPECT_EQ (editor->getWidth(), 1980) << "the zoom stays";
    int measured = 0;
    for (const auto& seen : before)
    {
        const auto now = seen.gauge->getRenderSize();
        const auto& owner = seen.gauge->getOwner();
        EXPECT_EQ (now.logicalWidth, owner.getWidth());
        if (owner.getWidth() <= 0 || owner.getHeight() <= 0)
        {
            EXPECT_EQ (now.pixelWidth, 1) << "a gauge without width is one pixel wide";
            continue;
        }
        ++measured;
        // Drawn at the window's scale, in the device pixels the gauge's area touches there: a
        // gauge w units wide at a place between pixels touches one more than 1.5 w rounded.
        EXPECT_NEAR (now.scale, 1.5f, 1.0e-5f);
        const auto inWindow = editor.editor->getLocalArea (&owner, owner.getLocalBounds().toFloat()).getSmallestIntegerContainer();
        EXPECT_EQ (now.pixelWidth, inWindow.getWidth());
        EXPECT_EQ (now.pixelHeight, inWindow.getHeight());
        EXPECT_NEAR (now.pixelWidth, seen.size.pixelWidth * 1.5, 1.5);
    }
    EXPECT_GE (measured, 4);
}

TEST (EditorTick, AnOpenPopupMenuClosesWhenTheEditorMovesOnScreenAndOnlyThen)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    auto modalCount = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };

    // As a host holds it: inside a window of the host's, which the window manager manages and
    // which has the focus (a JUCE menu closes itself while no window of the process has it).
    // Moving the editor inside that window moves it on screen without the window manager, whose
    // own moves take the focus away for a moment and so close any menu by themselves.
    juce::Component hostWindow;
    hostWindow.setBounds (20, 20, editor->getWidth() + 200, editor->getHeight() + 100);
    hostWindow.addAndMakeVisible (*editor);
    hostWindow.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    hostWindow.setVisible (true);
    sorbel::test::pumpMessagesFor (100);
    hostWindow.toFront (true);
    const auto centre = editor->getScreenBounds().getCentre();
    juce::Desktop::setMousePosition (centre);
    sorbel::test::pumpMessagesFor (200);
    editor->stopTicks(); // the test runs the ticks itself

    juce::PopupMenu menu;
    menu.addItem (1, "one");
    menu.addItem (2, "two");
    // While the window settles on a busy machine, the window manager may still take the focus
    // away for a moment (a JUCE menu then closes itself) or move the window: it frames it, and
    // places the frame again when JUCE, at the window's first paint, asks for its place once more.
    // When JUCE hears of that move is up to the window manager's pace, so a move can fall between
    // two ticks of the test. The menu is opened again (up to five times) until it stays open while
    // nothing moves, each time after a tick that takes the place the next one compares with.
    const auto hostHasFocus = [&] { return hostWindow.getPeer() != nullptr && hostWindow.getPeer()->isFocused(); };
    bool stayedOpen = false;
    for (int attempt = 0; attempt < 5 && ! stayedOpen; ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        sorbel::test::pumpUntil ([&] { return modalCount() == 0 && hostHasFocus(); });
        editor->runTick();
        const auto placeAtTick = editor->getScreenPosition();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ centre.x + 200, centre.y + 100, 1, 1 }));
        sorbel::test::pumpMessagesFor (300);
        stayedOpen = modalCount() > 0 && editor->getScreenPosition() == placeAtTick;
    }
    ASSERT_TRUE (stayedOpen) << "the menu stays open while nothing moves";

    editor->runTick();
    sorbel::test::pumpMessagesFor (100);
    EXPECT_GT (modalCount(), 0) << "a tick without a move leaves it open";

    editor->setTopLeftPosition (60, 30);
    sorbel::test::pumpMessagesFor (100);
    EXPECT_GT (modalCount(), 0) << "the move alone does not close it";
    editor->runTick();
    sorbel::test::pumpMessagesFor (200);
    EXPECT_EQ (modalCount(), 0) << "the next tick closes it";

    juce::PopupMenu::dismissAllActiveMenus();
    hostWindow.removeChildComponent (editor.get());
    editor.reset();
    sorbel::test::pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}

// The tip line: what lies under the mouse while TIPS is on, through the key table where it knows
// the key and the control's own tooltip where not; the image view draws the same text and a copy
// of the TIPS button, made again only when the button would look different.
TEST (EditorTick, TheTipLineFollowsTheMouseWhileTipsAreOnAndTheImageViewShowsItToo)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    editor->stopTicks(); // the test runs the ticks itself
    auto& analyser = editor->getAnalyser();
    analyser.setTipsOn (true);

    juce::Component* power = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (c.getProperties()["tipKey"].toString() == "HEADER.POWER")
            power = &c;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*editor.editor);
    ASSERT_NE (power, nullptr);
    const auto tooltip = dynamic_cast<juce::TooltipClient*> (power)->getTooltip();
    ASSERT_TRUE (tooltip.isNotEmpty());

    juce::Desktop::setMousePosition (power->getScreenBounds().getCentre());
    ASSERT_TRUE (sorbel::test::pumpUntil ([&] {
        return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == power;
    })) << "the pointer reached the button";
    const auto powerTip = tips::lookUpTip ("HEADER.POWER");
    ASSERT_TRUE (powerTip.isNotEmpty());
    ASSERT_NE (powerTip, tooltip);
    editor->runTick();
    EXPECT_EQ (analyser.getTipText(), powerTip) << "the table's text for the button's key, before its own tooltip";

    analyser.setTipsOn (false);
    editor->runTick();
    EXPECT_EQ (analyser.getTipText(), "") << "TIPS off clears the line at the next tick";

    // Over the image view: the same text reaches its overlay, and the button's copy is made once
    // per look.
    analyser.setTipsOn (true);
    editor->getImageViewButton().triggerClick();
    sorbel::test::pumpMessagesFor (50);
    ASSERT_TRUE (editor->getImageView().isVisible());
    editor->runTick();
    EXPECT_EQ (editor->getImageView().getTooltipText(), powerTip);
    const int made = editor->getImageViewTips().getCopiesMade();
    EXPECT_GE (made, 1);
    editor->runTick();
    EXPECT_EQ (editor->getImageViewTips().getCopiesMade(), made) << "nothing changed";
    auto& tips = analyser.getControlRow().tipsButton;
    tips.setTopLeftPosition (tips.getX(), tips.getY() + 1);
    editor->runTick();
    EXPECT_EQ (editor->getImageViewTips().getCopiesMade(), made) << "a move up or down alone keeps the copy";
    tips.setSize (tips.getWidth() + 2, tips.getHeight());
    editor->runTick();
    EXPECT_EQ (editor->getImageViewTips().getCopiesMade(), made + 1) << "a wider button is copied again";
    analyser.setTipsOn (false);
    editor->runTick();
    EXPECT_EQ (editor->getImageViewTips().getCopiesMade(), made + 2) << "the switch's look is copied again";
    EXPECT_EQ (editor->getImageView().getTooltipText(), "");
}

TEST (TipLookup, TheWalkStopsAtTheStopComponentAndPrefersTheKeysTextToTheTooltip)
{
    struct Tipped : juce::Component, juce::TooltipClient
    {
        juce::String tooltip;
        juce::String getTooltip() override { return tooltip; }
    };
    juce::Component outside;
    Tipped stop, middle, leaf;
    stop.tooltip = "stop's own";
    middle.tooltip = "middle's tooltip";
    stop.addChildComponent (middle);
    middle.addChildComponent (leaf);
    const auto table = [] (const juce::String& key) { return key == "A.KNOWN" ? juce::String ("known text") : juce::String(); };

    EXPECT_EQ (tips::findTipTextForComponent (&leaf, &stop, table), "middle's tooltip") << "the first tooltip on the way up";
    leaf.getProperties().set ("tipKey", "A.UNKNOWN");
    EXPECT_EQ (tips::findTipTextForComponent (&leaf, &stop, table), "middle's tooltip") << "a key not in the table falls through";
    leaf.getProperties().set ("tipKey", "A.KNOWN");
    EXPECT_EQ (tips::findTipTextForComponent (&leaf, &stop, table), "known text");
    EXPECT_EQ (tips::findTipTextForComponent (&leaf, &stop, {}), "middle's tooltip") << "no table given: the built-in table, which lacks the key";
    middle.tooltip = {};
    EXPECT_EQ (tips::findTipTextForComponent (&leaf, &stop, {}), "") << "the stop component never answers";
    EXPECT_EQ (tips::findTipTextForComponent (&outside, &stop, table), "");
    EXPECT_EQ (tips::findTipTextForComponent (nullptr, &stop, table), "");
}
