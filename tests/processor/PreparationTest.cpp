#include "processor/ParameterIds.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "processor/ProcessorFixture.h"
#include "diagnostics/EventLog.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

int countLinesContaining (const juce::String& text)
{
    int count = 0;
    for (const auto& line : getEventLog().getLines())
        if (line.contains (text))
            ++count;
    return count;
}

void runBlocks (MasteringChainProcessor& processor, int count, int size = 512)
{
    juce::AudioBuffer<float> buffer (2, size);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

TEST (Preparation, ARepeatedPrepareWithTheSameConditionsTakesTheFastPath)
{
    struct Case { double rate; int block; bool fast; };
    const Case cases[] = {
        { 48000.0, 512, true }, { 48000.0, 256, true }, { 48000.3, 512, true },
        { 48000.0, 1024, false }, { 44100.0, 512, false },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        ASSERT_EQ (processor.getStateCounters().prepareCount.load(), 1);

        const auto fastLines = countLinesContaining ("prepare: same spec -> fast path");
        processor.prepareToPlay (c.rate, c.block);

        EXPECT_EQ (processor.getStateCounters().prepareCount.load(), c.fast ? 1 : 2) << c.rate << " " << c.block;
        EXPECT_EQ (countLinesContaining ("prepare: same spec -> fast path"), fastLines + (c.fast ? 1 : 0));
        EXPECT_EQ (internals (processor).preparedBlockSize(), c.fast ? 512 : c.block);
    }
}

TEST (Preparation, AChangedChannelCountPreparesAgain)
{
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::mono() } }));
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getStateCounters().prepareCount.load(), 2);
    EXPECT_EQ (internals (processor).preparedOutputChannels(), 1);
}

TEST (Preparation, TheLogNamesRateAndBlockWithATimeStamp)
{
    MasteringChainProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    processor.prepareToPlay (44100.0, 128);

    const auto lines = getEventLog().getLines();
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[lines.size() - 2].substring (9), "prepare: SR 44100 Hz, block 256");
    EXPECT_EQ (lines[lines.size() - 1].substring (9), "prepare: same spec -> fast path (SR 44100, block 128)");
    EXPECT_LE (lines.size(), 400);
}

// The limiter has a look-ahead at the default settings; the saturator's oversampling and the
// width stage, both on by default, are switched off so that the limiter's is the only latency
// (their own reports are tested with each stage).
class LatencyReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setParameter (processor, pid::satOs, 1.0f);
        setParameter (processor, pid::widePower, 0.0f);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        limiterLatency = internals (processor).limiterCore().getLatencySamples();
        ASSERT_GT (limiterLatency, 0);
        ASSERT_EQ (processor.getLatencySamples(), processor.computeTotalLatency());
    }

    MasteringChainProcessor processor;
    int limiterLatency = 0;
};

TEST_F (LatencyReport, TheTotalCountsPoweredModulesOnly)
{
    EXPECT_EQ (processor.computeTotalLatency(), limiterLatency);
    EXPECT_EQ (processor.computeModuleLatency (moduleWidth), limiterLatency);
    EXPECT_EQ (processor.computeModuleLatency (moduleEq), limiterLatency);
    EXPECT_EQ (processor.computeModuleLatency (moduleLimiter), 0);

    setParameter (processor, pid::limPower, 0.0f);
    EXPECT_EQ (processor.computeTotalLatency(), 0);
}

TEST_F (LatencyReport, AChangeWhileProcessingIsReportedFromTheMessageThread)
{
    // The event log is the process's: earlier tests may have logged the same change.
    const auto reportLine = "latency reported: 0 samples (was " + juce::String (limiterLatency) + ")";
    const auto reportsBefore = countLinesContaining (reportLine);
    setParameter (processor, pid::limPower, 0.0f);
    runBlocks (processor, 8); // the power switch takes effect at the bottom of its dip
    EXPECT_EQ (internals (processor).postedLatency().load(), 0);
    EXPECT_EQ (processor.getLatencySamples(), limiterLatency); // not from the audio thread

    pumpMessages (50);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (countLinesContaining (reportLine), reportsBefore + 1);

    // Back to the earlier value: reported too.
    setParameter (processor, pid::limPower, 1.0f);
    runBlocks (processor, 8); // the power switch takes effect at the bottom of its dip
    pumpMessages (50);
    EXPECT_EQ (processor.getLatencySamples(), limiterLatency);

    // A change and its undo before the message thread runs report nothing in the end.
    setParameter (processor, pid::limPower, 0.0f);
    runBlocks (processor, 8); // the power switch takes effect at the bottom of its dip
    setParameter (processor, pid::limPower, 1.0f);
    runBlocks (processor, 8); // the power switch takes effect at the bottom of its dip
    pumpMessages (50);
    EXPECT_EQ (processor.getLatencySamples(), limiterLatency);
    EXPECT_EQ (processor.getStateCounters().prepareCount.load(), 1);
}

TEST_F (LatencyReport, NothingPostedMeansNothingReported)
{
    MasteringChainProcessor fresh;
    EXPECT_EQ (internals (fresh).postedLatency().load(), -1);
    fresh.handleAsyncUpdate();
    EXPECT_EQ (fresh.getLatencySamples(), 0);
}

TEST_F (LatencyReport, ARestoredStateReportsItsLatencyAtOnce)
{
    setParameter (processor, pid::limPower, 0.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    setParameter (processor, pid::limPower, 1.0f);

    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (internals (processor).postedLatency().load(), 0);
}

// When the host hears of the new latency, the modules already hold the settings it stems from:
// checked at the moment the host is told, not afterwards.
TEST (Preparation, TheHostIsToldTheLatencyOnlyAfterTheModulesTookTheSettings)
{
    struct LatencyWatch : juce::AudioProcessorListener
    {
        explicit LatencyWatch (MasteringChainProcessor& p) : processor (p) {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;
            ++reports;
            thresholdWhenTold = internals (processor).compressorStage().thresholdDb;
            ceilingWhenTold = internals (processor).limiterCore().ceilingDb;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        MasteringChainProcessor& processor;
        int reports = 0;
        float thresholdWhenTold = 0.0f, ceilingWhenTold = 0.0f;
    };

    MasteringChainProcessor processor;
    setParameter (processor, pid::compThresh, -40.0f);
    setParameter (processor, pid::limCeil, -1.0f);

    LatencyWatch watch (processor);
    processor.addListener (&watch);
    processor.prepareToPlay (48000.0, 512);
    processor.removeListener (&watch);

    ASSERT_EQ (watch.reports, 1);
    EXPECT_FLOAT_EQ (watch.thresholdWhenTold, -40.0f);
    EXPECT_NEAR (watch.ceilingWhenTold, -1.0f, 1.0e-6f);
}

TEST_F (LatencyReport, TheFastPathReportsALatencyThatChangedWhileStopped)
{
    // The host stops processing, the user switches the limiter off, the host prepares again
    // with the same conditions: it must learn the new latency before it renders a block.
    setParameter (processor, pid::limPower, 0.0f);
    processor.prepareToPlay (48000.0, 512);

    ASSERT_EQ (processor.getStateCounters().prepareCount.load(), 1); // the fast path
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (internals (processor).postedLatency().load(), 0);

    setParameter (processor, pid::limPower, 1.0f);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), limiterLatency);
}
} // namespace
