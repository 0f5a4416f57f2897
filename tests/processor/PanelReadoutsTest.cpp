// What the audio side publishes for the editor's panels: the saturator's meter words, the
// de-esser units' band displays, the width stage's activity and partial mode, the monitoring mode
// in force, and the EQ gain memory. Values are checked against models written here from the
// rules the panels rely on, and read from another thread while blocks run.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// With 512 samples at 48 kHz a block lasts about 10.7 ms, so the block counts below are waiting
// times: 20 blocks are about 213 ms, 40 about 427 ms and 60 about 640 ms.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class PanelReadouts : public ::testing::Test
{
protected:
    // Called by each test rather than from SetUp, so that a test can set parameters, or write to
    // the processor's state, before the processor is prepared.
    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // processBlock works in place, so each round gets a fresh copy; without it the second block
    // would be fed the first one's output. The same block repeats, so the signal is not continuous
    // across block borders.
    void run (const juce::AudioBuffer<float>& signal, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (signal);
            processor.processBlock (block, midi);
        }
    }

    // 512 samples hold about 10.63 cycles of 997 Hz, not a whole number, so the RMS of a block is
    // only close to amplitude / sqrt(2). Amplitude 0 gives silent blocks that still run the whole
    // chain.
    void runSine (float amplitude, int blocks) { run (makeSine (2, blockSize, 997.0, sampleRate, amplitude), blocks); }

    MasteringChainProcessor processor;
    juce::MidiBuffer midi;
};

// Sibilant-like stereo noise: independent white noise per channel.
juce::AudioBuffer<float> wideNoise (float amplitude)
{
    auto noise = makeNoise (2, blockSize, 7, amplitude);
    return noise;
}
} // namespace

TEST_F (PanelReadouts, SaturatorLevelIsTheDryInputsRmsWithItsRisingAndFallingSteps)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::satPower, 1.0f);
    setParameter (processor, pid::satOs, 1.0f); // no oversampling: the dry input is not delayed
    prepare();

    const auto& words = internals (processor).saturatorStage().getMeterWords();
    // 0.5 / sqrt(2) is about 0.354, so the three rising steps are expected near 0.177, 0.265 and
    // 0.309.
    const float rms = 0.5f / std::sqrt (2.0f);
    // Rising by half the distance per block from 0.
    for (int k = 1; k <= 3; ++k)
    {
        runSine (0.5f, 1);
        EXPECT_NEAR (words.level.load(), rms * (1.0f - std::pow (0.5f, static_cast<float> (k))), 0.01f) << k;
    }
    // After 33 halvings nothing measurable is left of the distance, so the tolerance only has to
    // cover the incomplete last cycle of the sine.
    runSine (0.5f, 30);
    EXPECT_NEAR (words.level.load(), rms, 0.005f);
    // Falling by 0.15 of the distance per block towards silence.
    const float settled = words.level.load();
    // The fall is modelled from the level actually read, so a small error in the settled value
    // does not add to the error of the steps. From 0.354 they are about 0.301, 0.255 and 0.217.
    for (int k = 1; k <= 3; ++k)
    {
        runSine (0.0f, 1);
        EXPECT_NEAR (words.level.load(), settled * std::pow (0.85f, static_cast<float> (k)), 0.004f) << k;
    }
}

TEST_F (PanelReadouts, SaturatorCountsBlocksAndReadsHarmonicsAndClipByModel)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::satPower, 1.0f);
    setParameter (processor, pid::satMix, 1.0f);
    prepare();
    const auto& words = internals (processor).saturatorStage().getMeterWords();

    struct Case { float mode, drive; bool clips; };
    // The order matters: the first case stores tapeLight for the second to compare with, and the
    // two cases that expect a clip word of exactly 0 run before any clipping mode has been used.
    // The processor is not prepared again between cases.
    const Case cases[] { { 0.0f, 1.0f, false }, { 0.0f, 8.0f, false }, { 10.0f, 8.0f, true }, { 9.0f, 8.0f, true } };
    float tapeLight = -1.0f;
    for (const auto& c : cases)
    {
        setParameter (processor, pid::satMode, c.mode);
        setParameter (processor, pid::satDrive, c.drive);
        // The counter runs on from case to case, so only the difference is checked: one count for
        // each processBlock call.
        const int before = words.blockCounter.load();
        runSine (0.7f, 40);
        EXPECT_EQ (words.blockCounter.load() - before, 40) << c.mode;

        const float harmonics = words.harmonics.load();
        EXPECT_GE (harmonics, 0.0f);
        EXPECT_LE (harmonics, 1.0f);
        if (c.mode == 0.0f && c.drive == 1.0f)
            tapeLight = harmonics;
        if (c.mode == 0.0f && c.drive == 8.0f)
        {
            EXPECT_GT (harmonics, tapeLight + 0.05f) << "more drive, more added signal";
        }
        if (c.clips)
            EXPECT_GT (words.clip.load(), 0.05f) << c.mode;
        else
            EXPECT_EQ (words.clip.load(), 0.0f) << c.mode;
        EXPECT_LE (words.peakChangeDb.load(), 0.0f);
        EXPECT_GE (words.peakChangeDb.load(), -24.0f);
    }

    // Switched off: every word reads 0 once the stage's fade is over.
    setParameter (processor, pid::satPower, 0.0f);
    // Level must be cleared, not just left to fall: 20 steps of 0.85 from about 0.495 would still
    // leave about 0.019, and the check below asks for exactly 0.
    runSine (0.7f, 20);
    EXPECT_EQ (words.harmonics.load(), 0.0f);
    EXPECT_EQ (words.level.load(), 0.0f);
    EXPECT_EQ (words.clip.load(), 0.0f);
}

TEST_F (PanelReadouts, DeEsserPublishesSevenAdaptiveBandsOrItsOneBand)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dePower, 1.0f);
    setParameter (processor, pid::deThresh, -40.0f);
    setParameter (processor, pid::deFreq, 6500.0f);
    prepare();

    DeEsserDisplay::Snapshot s;
    run (wideNoise (0.5f), 20);
    // An assertion that ends the test, because the checks after it mean nothing if no snapshot was
    // read into s.
    ASSERT_TRUE (internals (processor).deEsserUnit1().getDisplay().read (s));
    EXPECT_EQ (s.bandCount, 1);
    EXPECT_NEAR (s.frequency[0], 6500.0f, 1.0f);
    EXPECT_GT (s.activity[0], 0.0f) << "loud noise over a -40 dB threshold is reduced";
    EXPECT_EQ (s.activityScale, 1.0f);

    setParameter (processor, pid::deMode, 5.0f); // SP ADAPT
    // The mode changes while the processor is running, without a new prepare, so the display has
    // to go from one band to seven by itself within these blocks.
    run (wideNoise (0.5f), 40);
    ASSERT_TRUE (internals (processor).deEsserUnit1().getDisplay().read (s));
    EXPECT_EQ (s.bandCount, 7);
    float activitySum = 0.0f;
    for (size_t b = 0; b < 7; ++b)
    {
        EXPECT_GT (s.frequency[b], 20.0f);
        if (b > 0)
        {
            EXPECT_GT (s.frequency[b], s.frequency[b - 1]) << "centres rise band by band";
        }
        EXPECT_GE (s.activity[b], 0.0f);
        EXPECT_LE (s.activity[b], 1.0f);
        activitySum += s.activity[b];
    }
    EXPECT_GT (activitySum, 0.0f);
    EXPECT_GE (s.activityScale, 0.12f);
    EXPECT_LE (s.activityScale, 1.0f);

    // The activity the display draws is the reduction the unit applies, at 24 dB full height.
    float deepest = 0.0f;
    // A band's real share of full height is activity times activityScale, so neither can be
    // compared alone. For example, activity 0.5 at scale 0.5 is 0.25 of 24 dB, a gain reduction of
    // -6 dB. The unit's single figure is matched against the deepest band.
    for (size_t b = 0; b < 7; ++b)
        deepest = std::max (deepest, s.activity[b] * s.activityScale);
    if (deepest < 0.99f) // beyond 24 dB the display is full height
    {
        EXPECT_NEAR (deepest * -24.0f, internals (processor).deEsserUnit1().gainReductionDb, 0.3f);
    }
}

TEST_F (PanelReadouts, WidthActivityFollowsWhatTheStageChangesAndItsPartialMode)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::widePower, 1.0f);
    setParameter (processor, pid::wideSsMode, 0.0f);
    setParameter (processor, pid::wideAmt, 0.0f);
    prepare();
    const auto& readout = internals (processor).wideStage().getReadout();

    // The input is the same noise in both halves of the test, so the rise in activity further down
    // comes from the changed settings and not from the signal.
    run (wideNoise (0.3f), 60);
    EXPECT_LT (readout.activity.load(), 0.02f) << "nothing widened, nothing folded";
    EXPECT_EQ (readout.partialMode.load(), 0);

    setParameter (processor, pid::wideAmt, 1.5f);
    setParameter (processor, pid::wideSsMode, 3.0f);
    run (wideNoise (0.3f), 60);
    EXPECT_GT (readout.activity.load(), 0.1f);
    EXPECT_LE (readout.activity.load(), 1.0f);
    EXPECT_EQ (readout.partialMode.load(), 3);
}

TEST_F (PanelReadouts, MonitorModeNumberIsTheModeInForce)
{
    switchOffAllModules (processor);
    prepare();
    const auto& monitor = processor.getMonitorReadout();
    EXPECT_EQ (monitor.monitorModeNumber.load(), 0);

    setParameter (processor, pid::monoMonitor, 2.0f);
    // The mode is set after prepare, and 40 blocks give the change time to take effect before the
    // number is read.
    runSine (0.3f, 40);
    EXPECT_EQ (monitor.monitorModeNumber.load(), 2);

    // The monitor section switched off: no mode plays, and the number says so once faded.
    processor.getStoredUiSettings().monSectionOff.store (true);
    // The parameter still asks for mode 2 here, so a readout that merely copied the parameter
    // would fail the check for 0.
    runSine (0.3f, 60);
    EXPECT_EQ (monitor.monitorModeNumber.load(), 0);
}

TEST_F (PanelReadouts, EqGainMemoryStartsAtZeroAndKeepsWhatTheEditorStores)
{
    auto& memory = processor.getEqGainMemory();
    for (int b = 0; b < EqGainMemory::numBands; ++b)
    {
        EXPECT_EQ (memory.gain[static_cast<size_t> (b)], 0.0f);
        EXPECT_EQ (memory.partialAmount[static_cast<size_t> (b)], 0.0f);
    }
    // Written before prepare, so the value has to survive both the preparation and the processed
    // blocks.
    memory.gain[2] = 4.5f;
    prepare();
    runSine (0.3f, 4);
    EXPECT_EQ (processor.getEqGainMemory().gain[2], 4.5f) << "the processor never writes it";
}

TEST_F (PanelReadouts, ReadersOnAnotherThreadSeeOnlyWholeValuesAndBlocksAllocateNothing)
{
    setParameter (processor, pid::deMode, 5.0f);
    setParameter (processor, pid::deThresh, -40.0f);
    setParameter (processor, pid::wideAmt, 1.2f);
    setParameter (processor, pid::monoMonitor, 1.0f);
    setParameter (processor, pid::compThresh, -30.0f);
    setParameter (processor, pid::compMode, 7.0f);
    prepare();
    // These blocks run before the reader thread starts, so that the compressor has already
    // published its settings; its character reads 0 until a block has run, which the reader would
    // count as bad.
    run (wideNoise (0.5f), 4);

    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 }, reads { 0 };
    // The thread only tallies in atomics, and the expectations are checked after the join. It
    // captures locals by reference, so it must be joined before they go out of scope; an assertion
    // that returned early between here and the join would destroy a joinable thread and terminate
    // the program.
    std::thread editor ([&] {
        while (! stop.load())
        {
            for (int unit : { 0, 1 })
            {
                DeEsserDisplay::Snapshot s;
                // A read that returns false is skipped and not counted as bad; only snapshots
                // reported as complete are judged.
                if (processor.readDeEsserDisplay (unit, s))
                {
                    const bool ok = (s.bandCount == 1 || s.bandCount == 7) && s.activityScale >= 0.12f && s.activityScale <= 1.0f;
                    bad.fetch_add (ok ? 0 : 1);
                }
            }
            const auto& words = processor.getSaturatorMeterWords();
            for (float v : { words.harmonics.load(), words.level.load(), words.clip.load() })
                bad.fetch_add (std::isfinite (v) && v >= 0.0f && v <= 1.0f ? 0 : 1);
            const float activity = processor.getWideReadout().activity.load();
            bad.fetch_add (activity >= 0.0f && activity <= 1.0f ? 0 : 1);
            const int mode = processor.getMonitorReadout().monitorModeNumber.load();
            bad.fetch_add (mode >= 0 && mode <= 8 ? 0 : 1);
            const auto panel = processor.readCompressorPanel();
            bad.fetch_add (panel.activity >= 0.0f && panel.activity <= 1.0f ? 0 : 1);
            bad.fetch_add (std::isfinite (panel.effectiveKneeDb) && panel.effectiveKneeDb >= 0.0f && panel.effectiveKneeDb <= 60.0f ? 0 : 1);
            const auto& compressor = internals (processor).compressorStage().getReadout();
            // Both settings stay constant for the whole run, so any other value at any moment is
            // an error and exact comparison is right.
            bad.fetch_add (compressor.thresholdDb.load() == -30.0f && compressor.character.load() == 7 ? 0 : 1);
            reads.fetch_add (1);
        }
    });

    const auto noise = wideNoise (0.5f);
    // All 200 copies are made before counting starts, since building them allocates. Each is then
    // processed in place once, about 2.1 s of audio in total.
    std::vector<juce::AudioBuffer<float>> blocks (200, noise);
    std::size_t allocations = 0;
    {
        ScopedAllocationCount counter;
        for (auto& block : blocks)
            processor.processBlock (block, midi);
        // Read inside the scope, while the counter still exists and before the thread is joined or
        // an expectation is evaluated.
        allocations = counter.count();
    }
    stop.store (true);
    editor.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (bad.load(), 0);
    // Zero bad values would prove nothing if the reader had never completed a pass.
    EXPECT_GT (reads.load(), 0);
}

TEST_F (PanelReadouts, CompressorPublishesTheSettingsItRanWithAndItsFlexActivity)
{
    setParameter (processor, pid::compThresh, -36.0f);
    setParameter (processor, pid::compKnee, 9.0f);
    setParameter (processor, pid::compMode, 4.0f);
    setParameter (processor, pid::compFlexflow, 1.0f);
    prepare();
    const auto& readout = internals (processor).compressorStage().getReadout();
    // Preparing alone must not publish the settings, although mode 4 is already set.
    EXPECT_EQ (readout.character.load(), 0) << "nothing published before a block ran";

    run (wideNoise (0.5f), 40);
    // Exact comparison, because the settings are expected to be published as they were set, with
    // no smoothing or conversion error.
    EXPECT_EQ (readout.thresholdDb.load(), -36.0f);
    EXPECT_EQ (readout.kneeDb.load(), 9.0f);
    EXPECT_EQ (readout.character.load(), 4);
    EXPECT_GE (readout.activity.load(), 0.0f);
    EXPECT_LE (readout.activity.load(), 1.0f);

    // Bypassed, the stage shows no activity.
    setParameter (processor, pid::compBypass, 1.0f);
    run (wideNoise (0.5f), 40);
    EXPECT_EQ (readout.activity.load(), 0.0f);
}

// The compressor panel's reading: the knee the compressor works with, worked out on the processor
// side. VARI-MU widens the knee with the threshold, from 3/4 of it at 0 dB to 2.2 times at -40 dB
// (the character's own offset cancels out of the ratios); every other character keeps it.
TEST_F (PanelReadouts, CompressorPanelReadingCarriesTheKneeTheCharacterWorksWith)
{
    setParameter (processor, pid::compMode, 7.0f);
    setParameter (processor, pid::compKnee, 6.0f);
    prepare();

    // The panel reading follows the settings the compressor ran with, so two quiet blocks are
    // processed after each threshold change before the knee is read.
    auto kneeAt = [this] (float threshold)
    {
        setParameter (processor, pid::compThresh, threshold);
        runSine (0.01f, 2);
        return processor.readCompressorPanel().effectiveKneeDb;
    };
    const float wide = kneeAt (-40.0f), narrow = kneeAt (0.0f), middle = kneeAt (-20.0f);
    ASSERT_GT (narrow, 0.0f);
    EXPECT_NEAR (wide / narrow, 2.2 / 0.75, 1.0e-3);
    // -20 dB lies halfway, so the factor is 0.75 + 0.5 * (2.2 - 0.75) = 1.475, which shows that
    // the widening is linear in the threshold.
    EXPECT_NEAR (middle / narrow, 1.475 / 0.75, 1.0e-3);

    setParameter (processor, pid::compMode, 0.0f);
    // The two calls may be evaluated in either order; each sets its own threshold first, so the
    // result does not depend on it.
    EXPECT_NEAR (kneeAt (-40.0f), kneeAt (0.0f), 1.0e-4);

    // The detector's level of a compressor that hears a signal, and none before it ran.
    MasteringChainProcessor idle;
    // This second processor has been neither prepared nor run, so it shows the reading's starting
    // value.
    EXPECT_EQ (idle.readCompressorPanel().detectorLevelDb, -100.0f);
    // A sine of 0.5 peaks at about -6 dB and has an RMS of about -9 dB, well above the -20 dB
    // limit whichever of the two the detector follows.
    runSine (0.5f, 20);
    EXPECT_GT (processor.readCompressorPanel().detectorLevelDb, -20.0f);
}
