// The processor's EQ thread setting and editor creation: the mode is clamped, written to
// "eqthreads.txt" in the settings folder, read back by the next processor and applied at once;
// the smooth limiter never hands work to the helper, whatever the mode; createEditor starts the
// message-queue watchdog once and stamps the editor's build.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sorbel;

namespace
{
// Drives whole processors through `setEqThreadMode` and `createEditor` and reads the results from
// their diagnostics, their internals and the settings file. That file is the state processors
// share: a new one takes its mode from it on construction, so the fixture empties the test home
// around each test. The mode sets the EQ's `useHelper` flag at once, but the helper thread runs
// only after `prepareToPlay`. Tests that look at the thread therefore prepare first, while those
// that look at flags or the file need not.
class EqThreadSetting : public ::testing::Test
{
protected:
    // Cleared before as well as after, so a file left by a run that died midway cannot set the
    // mode here.
    void SetUp() override { sorbel::test::clearTestHome(); }
    void TearDown() override { sorbel::test::clearTestHome(); }

    // Where the settings folder lies under the test's HOME, written out independently.
    static juce::File settingsFile()
    {
        return sorbel::test::testHome().getChildFile (".config/VELT Audio/SORBEL/eqthreads.txt");
    }
};

TEST_F (EqThreadSetting, SetModeClampsStoresWritesAndTheNextProcessorReadsItBack)
{
    // Each row stores a different mode from the row before (2, 1, 0, 2, 0), and the file outlives
    // the loop's processors, so a write that did nothing would leave the wrong text. Out-of-range
    // 7 ends as 2 and -1 as 0. The AUTO status names the platform, so those rows hold on Linux
    // only.
    const struct
    {
        int mode, stored;
        const char* text;
        bool helper;
        const char* status;
    } cases[] {
        { 2, 2, "off\r\n", false, "OFF" },
        { 1, 1, "on\r\n", true, "ON" },
        { 0, 0, "auto\r\n", true, "ON (AUTO: Linux)" },
        { 7, 2, "off\r\n", false, "OFF" },
        { -1, 0, "auto\r\n", true, "ON (AUTO: Linux)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        MasteringChainProcessor processor;
        processor.setEqThreadMode (c.mode);
        EXPECT_EQ (processor.getDiagnostics().eqThreadMode.load(), c.stored);
        // This is only the permission to use the helper; no thread runs, as nothing was prepared.
        EXPECT_EQ (internals (processor).eqStage().useHelper.load(), c.helper);
        EXPECT_FALSE (internals (processor).smoothLimiter().useHelper.load());
        EXPECT_EQ (processor.describeEqThreadStatus(), c.status);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (settingsFile().loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), c.text);

        // Built without calling the setter and while the first processor is still alive, so the
        // mode can only come from what is already on disk.
        MasteringChainProcessor next;
        EXPECT_EQ (next.getDiagnostics().eqThreadMode.load(), c.stored);
    }
}

TEST_F (EqThreadSetting, TheSmoothLimiterPostsNoWorkToTheHelperInAnyModeOrBlockSize)
{
    // Handing the smooth engine's channel 1 to the helper cost more CPU in total than it saved
    // the audio thread, so the EQ's helper must stay the EQ's: with the helper running (ON, AUTO),
    // loud stereo noise through SMOOTH in blocks of a hop and longer posts nothing.
    const struct
    {
        int mode, blockSize;
    } cases[] { { 1, 512 }, { 1, 4096 }, { 0, 1024 }, { 2, 512 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", block " << c.blockSize);
        MasteringChainProcessor processor;
        processor.setEqThreadMode (c.mode);
        processor.prepareToPlay (48000.0, c.blockSize);
        EXPECT_EQ (internals (processor).eqStage().getHelper().isThreadRunning(), c.mode != 2);
        sorbel::test::setParameter (processor, sorbel::pid::limPower, 1.0f);
        sorbel::test::setParameter (processor, sorbel::pid::limMode, 3.0f);
        sorbel::test::setParameter (processor, sorbel::pid::limIngain, 12.0f);

        juce::Random random (7);
        juce::AudioBuffer<float> block (2, c.blockSize);
        juce::MidiBuffer midi;
        // At least a second of audio at each size: 512 gives 93 + 8 = 101 blocks, 4096 gives 11 +
        // 8 = 19.
        for (int b = 0; b < 48000 / c.blockSize + 8; ++b)
        {
            // `processBlock` works in place, so the noise is refilled every time. The channels
            // draw separate values and thus differ.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    block.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (block, midi);
        }

        // Without SMOOTH really selected, the zero counters below would prove nothing.
        ASSERT_EQ (static_cast<int> (processor.getRawValue (sorbel::pid::limMode)), 3);
        EXPECT_EQ (internals (processor).smoothLimiter().parSplit.splitBlocks, 0);
        EXPECT_EQ (internals (processor).smoothLimiter().parSplit.serialBlocks, 0);
        EXPECT_EQ (internals (processor).smoothLimiter().parSplit.helper, nullptr);
    }
}

TEST_F (EqThreadSetting, TheModeStartsAndStopsTheEqHelper)
{
    MasteringChainProcessor processor;
    processor.setEqThreadMode (0);
    EXPECT_FALSE (internals (processor).eqStage().getHelper().isThreadRunning()) << "not prepared: nothing started";

    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (internals (processor).eqStage().getHelper().isThreadRunning());
    EXPECT_EQ (internals (processor).smoothLimiter().parSplit.helper, nullptr);

    // Starting from the running thread, each step flips its state, so ON and AUTO must both
    // restart a stopped helper. There is no wait and no new prepare: the change must be complete
    // when the setter returns.
    const struct
    {
        int mode;
        bool running;
    } steps[] { { 2, false }, { 1, true }, { 2, false }, { 0, true } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.mode);
        processor.setEqThreadMode (step.mode);
        EXPECT_EQ (internals (processor).eqStage().threadSetting.load(), step.mode);
        EXPECT_EQ (internals (processor).eqStage().getHelper().isThreadRunning(), step.running);
        EXPECT_EQ (internals (processor).eqStage().useHelper.load(), step.running);
        EXPECT_FALSE (internals (processor).smoothLimiter().useHelper.load());
    }
}

TEST_F (EqThreadSetting, AnUnwritableSettingStillAppliesInMemory)
{
    // A folder holding a file where the setting should be.
    ASSERT_TRUE (settingsFile().getChildFile ("inside").create());
    // Construction must also cope with a folder where it looks for the file.
    MasteringChainProcessor processor;
    processor.setEqThreadMode (2);
    EXPECT_EQ (processor.getDiagnostics().eqThreadMode.load(), 2);
    EXPECT_FALSE (internals (processor).smoothLimiter().useHelper.load());
    // Still a folder, so the write did fail and the mode above was held in memory alone.
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (EqThreadSetting, CreateEditorStartsTheWatchdogOnceAndTimesTheBuild)
{
    MasteringChainProcessor processor;
    ASSERT_EQ (internals (processor).mainQueueProbe(), nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (internals (processor).mainQueueProbe(), nullptr);
    EXPECT_TRUE (internals (processor).mainQueueProbe()->isThreadRunning());
    // Kept only to compare addresses after the second build.
    const auto* probe = internals (processor).mainQueueProbe().get();
    EXPECT_EQ (processor.getDiagnostics().editorBuildCount.load(), 1);
    EXPECT_GE (processor.getDiagnostics().editorBuildLastMs.load(), 0.0);
    // Stage 0 is the zero point of the build's times; later stages depend on the machine, so they
    // are only bounded.
    EXPECT_EQ (processor.getDiagnostics().editorStageTimes[0].load(), 0.0);
    EXPECT_GE (processor.getDiagnostics().editorStageTimes[1].load(), 0.0);
    EXPECT_GE (processor.getDiagnostics().editorStageMax.load(), 1);
    EXPECT_EQ (processor.getDiagnostics().activityPhaseMask.load(), 0) << "the editor-create phase ended";

    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    EXPECT_EQ (internals (processor).mainQueueProbe().get(), probe) << "a second editor reuses the running watchdog";
    EXPECT_EQ (processor.getDiagnostics().editorBuildCount.load(), 2);
    EXPECT_GE (processor.getDiagnostics().editorBuildWorstMs.load(), processor.getDiagnostics().editorBuildLastMs.load());

    // The editors go while their processor still lives, and before the watchdog stops.
    second.reset();
    first.reset();
    // Stopping also releases the watchdog, so `probe` dangles from here on.
    processor.stopMainQueueProbe();
    EXPECT_EQ (internals (processor).mainQueueProbe(), nullptr);
}
} // namespace
