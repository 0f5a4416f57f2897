/*
 * Tests the probe thread that measures how promptly the message thread answers, and the timing of
 * the stages of an editor build. The test itself runs on the message thread: pumpMessages lets
 * waiting pings through, while a plain sleep leaves them in the queue. Results arrive in the
 * DiagnosticCounters given to the probe, which must therefore outlive it.
 */
#include "processor/MasteringChainProcessor.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
// The probe's period and stall threshold are shortened: 20 ms and 150 ms.
constexpr int period = 20;
constexpr double threshold = 150.0;

TEST (MainQueueProbe, PingsMeasureTheQueueDelay)
{
    DiagnosticCounters counters;
    MainQueueProbe probe (counters, period, threshold);
    probe.startThread();
    sorbel::test::pumpMessages (200);
    probe.shutDown();

    // 200 ms at a period of 20 ms leaves time for about ten pings; asking for more than three
    // allows for a slow machine.
    EXPECT_GT (counters.queuePingCount.load(), 3);
    EXPECT_GE (counters.queueLagWorstMs.load(), counters.queueLagLastMs.load());
    EXPECT_EQ (counters.stallCount.load(), 0);
}

TEST (MainQueueProbe, ABlockedMessageThreadLeavesAStallRecord)
{
    DiagnosticCounters counters;
    counters.activityPhaseMask = 1 << 2; // a state save is running
    counters.phaseBeginMs = juce::Time::getMillisecondCounterHiRes();

    MainQueueProbe probe (counters, period, threshold);
    probe.startThread();
    sorbel::test::pumpMessages (100);

    juce::Thread::sleep (500); // the message thread is stuck
    sorbel::test::pumpMessages (150);
    probe.shutDown();

    // One long block must give one record, although 500 ms is over three times the threshold. The
    // assertion also keeps the ring from being read when nothing was recorded.
    ASSERT_EQ (counters.stallCount.load(), 1);
    const auto& stall = counters.stallRing[0];
    EXPECT_GE (stall.durationMs, 450.0);
    EXPECT_LE (stall.durationMs, 800.0);
    EXPECT_EQ (stall.phases, 1 << 2);
    EXPECT_GT (stall.sinceBoundaryMs, 0.0);
    EXPECT_NEAR (static_cast<double> (stall.startTimeMs), static_cast<double> (juce::Time::currentTimeMillis()), 2000.0);
}

TEST (MainQueueProbe, PingsLeftAfterAStopChangeNothing)
{
    DiagnosticCounters counters;
    {
        // The scope destroys the probe while its pings still wait in the queue. Delivering them
        // afterwards must neither count nor reach the destroyed probe.
        MainQueueProbe probe (counters, period, threshold);
        probe.startThread();
        juce::Thread::sleep (100); // pings queue up unanswered
        probe.shutDown();
    }

    const auto pings = counters.queuePingCount.load();
    sorbel::test::pumpMessages (100);
    EXPECT_EQ (counters.queuePingCount.load(), pings);
}

TEST (EditorStages, EachStageIsTimedOncePerBuild)
{
    MasteringChainProcessor processor;
    auto& times = processor.getDiagnostics().editorStageTimes;

    processor.noteEditorStage (3); // before any build: ignored
    EXPECT_EQ (times[3].load(), -1.0);

    // Stage 0 starts the build and is its zero point, so later stages hold the time since then.
    // Until it is noted, the other stages stay at -1.
    processor.noteEditorStage (0);
    EXPECT_EQ (times[0].load(), 0.0);
    juce::Thread::sleep (5);
    processor.noteEditorStage (3);
    const auto first = times[3].load();
    EXPECT_GT (first, 0.0);
    // A repeated stage within the same build keeps its first time.
    processor.noteEditorStage (3);
    EXPECT_EQ (times[3].load(), first);
    EXPECT_EQ (processor.getDiagnostics().editorStageMax.load(), 3);

    processor.noteEditorStage (7); // no such stage
    EXPECT_EQ (processor.getDiagnostics().editorStageMax.load(), 3);
}

TEST (EditorCreation, TheFirstEditorStartsTheWatchdogAndLaterOnesReuseIt)
{
    MasteringChainProcessor processor;
    // The caller owns the editor that createEditor returns. Declared after the processor, it is
    // destroyed before it, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    ASSERT_NE (internals (processor).mainQueueProbe(), nullptr);
    auto* probe = internals (processor).mainQueueProbe().get();
    EXPECT_TRUE (probe->isThreadRunning());

    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    EXPECT_EQ (internals (processor).mainQueueProbe().get(), probe);
    EXPECT_EQ (processor.getDiagnostics().editorBuildCount.load(), 2);
    EXPECT_GE (processor.getDiagnostics().editorStageTimes[1].load(), 0.0);
    EXPECT_EQ (processor.getDiagnostics().activityPhaseMask.load() & (1 << 5), 0);

    // Stopping also releases the probe, so the raw pointer taken above must not be used from here
    // on.
    processor.stopMainQueueProbe();
    EXPECT_EQ (internals (processor).mainQueueProbe(), nullptr);
}
} // namespace
