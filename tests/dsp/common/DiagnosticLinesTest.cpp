// Developer diagnostic lines leave the audio thread as figures: the thread that posts one writes
// nothing, allocates nothing, and the line appears, formatted, when the printing side writes the
// queue out (the printing thread, or a test on its own thread).

#include "dsp/common/DiagnosticLines.h"
#include "dsp/common/ParSplit.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
using namespace sorbel;

void numberLine (const Line& l, char* text, std::size_t size) noexcept
{
    std::snprintf (text, size, "line %d of %s", static_cast<int> (l.numbers[0]), l.words[0]);
}

Line lineNumbered (int i, Destination destination = Destination::standardError)
{
    Line line;
    line.format = numberLine;
    line.destination = destination;
    line.numbers[0] = i;
    line.words[0] = "the test";
    return line;
}

// With "SORBEL_EQPAR_LOG" set, the 2000th block's report: the block that reports writes nothing
// and allocates nothing; the line written out afterwards is the statistics line.
TEST (DiagnosticLines, TheEqStatisticsReportWritesNothingOnTheAudioThread)
{
    sorbel::writeQueuedLines();
    ::setenv ("SORBEL_EQPAR_LOG", "1", 1);
    ParSplit split;
    split.name = "eq";
    split.serialBlocks = 1999;
    split.ch0Sum = 3.0;

    testing::internal::CaptureStderr();
    std::size_t allocations = 0;
    {
        test::ScopedAllocationCount count;
        split.logStatistics();
        allocations = count.count();
    }
    const auto writtenByTheBlock = testing::internal::GetCapturedStderr();
    ::unsetenv ("SORBEL_EQPAR_LOG");
    EXPECT_EQ (writtenByTheBlock, "");
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (split.serialBlocks, 0) << "the report clears the statistics";

    testing::internal::CaptureStderr();
    const auto written = sorbel::writeQueuedLines();
    const auto writtenLater = testing::internal::GetCapturedStderr();
    EXPECT_EQ (written, 1);
    EXPECT_EQ (writtenLater, "eqpar[eq]: blocks 1999 split 0 serial 1999 stolen 0 | ch0 avg 3.000 max 0.00 | helper work avg 0.000 max 0.00"
                             " | wait avg 0.000 max 0.00 | wake avg 0.000 max 0.00 | prio NG mmcss - (ms)\n");
}

// Lines come out in the order they were posted, each on its stream; a full queue drops (and
// counts) the lines that find it full, and takes lines again once written out.
TEST (DiagnosticLines, LinesComeOutInOrderAndAFullQueueDropsTheRest)
{
    sorbel::writeQueuedLines();
    const auto droppedBefore = sorbel::droppedLines();
    int accepted = 0;
    for (int i = 0; i < 300; ++i)
        accepted += sorbel::post (lineNumbered (i, i % 2 == 0 ? Destination::standardError
                                                                   : Destination::standardOutput))
                        ? 1
                        : 0;
    EXPECT_EQ (accepted, 256);
    EXPECT_EQ (sorbel::droppedLines() - droppedBefore, 44);

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ (sorbel::writeQueuedLines(), 256);
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();
    std::string expectedOut, expectedErr;
    for (int i = 0; i < 256; ++i)
        (i % 2 == 0 ? expectedErr : expectedOut) += "line " + std::to_string (i) + " of the test\n";
    EXPECT_EQ (out, expectedOut);
    EXPECT_EQ (err, expectedErr);

    EXPECT_TRUE (sorbel::post (lineNumbered (300)));
    testing::internal::CaptureStderr();
    EXPECT_EQ (sorbel::writeQueuedLines(), 1);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "line 300 of the test\n");
}

// The printing thread writes a posted line out by itself, from a thread other than the one that
// posted it (here through the framework's logger, which hears it).
TEST (DiagnosticLines, ThePrintingThreadWritesPostedLinesOut)
{
    struct Listener final : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> l (lock);
            text = message.toStdString();
            thread = std::this_thread::get_id();
            heard.signal();
        }
        std::mutex lock;
        std::string text;
        std::thread::id thread;
        juce::WaitableEvent heard;
    } listener;
    juce::Logger::setCurrentLogger (&listener);

    sorbel::startPrinting();
    std::thread::id poster;
    std::thread audio ([&poster] {
        poster = std::this_thread::get_id();
        sorbel::post (lineNumbered (7, Destination::logger));
    });
    audio.join();
    const bool heard = listener.heard.wait (10000);
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_TRUE (heard);
    const std::lock_guard<std::mutex> l (listener.lock);
    EXPECT_EQ (listener.text, "line 7 of the test");
    EXPECT_NE (listener.thread, poster);
    EXPECT_NE (listener.thread, std::this_thread::get_id());
}
} // namespace
