// The helper-thread hand-off: a job posted by the owner runs exactly once, on the helper or
// taken back by the owner, whatever the helper does meanwhile (late, stopped, restarted).

#include "dsp/common/ParSplit.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace sorbel;

// A job that records what the tests check after a join. The owner's id is taken at construction,
// so ranOnHelper means something only when the job is built on the thread that later joins it. The
// test with 3000 jobs builds them on the test thread but posts them from another, and therefore
// reads runs alone.
struct CountingJob
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> ranOnHelper { false };
    std::thread::id owner = std::this_thread::get_id();
    float samples[64] {};

    static void run (void* self)
    {
        auto& job = *static_cast<CountingJob*> (self);
        for (int i = 0; i < 64; ++i)
            job.samples[i] = static_cast<float> (i) * 0.5f;  // plain writes the owner reads after join
        job.ranOnHelper.store (std::this_thread::get_id() != job.owner);
        // Counted up rather than set, so that a job run by both the helper and the owner shows as
        // 2 and a lost one as 0.
        job.runs.fetch_add (1);
    }
};

// A join that hangs would hang the whole test binary: run it with a deadline and end the process
// with a message when it passes.
template <typename Function>
void withinSeconds (int seconds, Function&& function)
{
    // The function runs on a thread of its own, so a join inside it is made from a different
    // thread than the post when the post was made outside.
    auto done = std::async (std::launch::async, std::forward<Function> (function));
    if (done.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "join did not return within %d s\n", seconds);
        // Returning or throwing here would not end the wait: the destructor of a future from
        // std::async blocks until its task has finished. _Exit leaves without running destructors.
        std::_Exit (1);
    }
    // Passes on an exception thrown by the function, which would otherwise be lost with the
    // future.
    done.get();
}

bool waitUntilAccepting (ParHelper& helper)
{
    // Up to 2000 sleeps of at least 1 ms, so a helper that never accepts costs about 2 s or
    // somewhat more before the caller's assertion fails.
    for (int i = 0; i < 2000 && ! helper.isAccepting(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return helper.isAccepting();
}

// The split keeps only a pointer to the helper, so the helper has to outlive it. The tests declare
// the helper first for that reason.
ParSplit splitFor (ParHelper& helper, const char* name = "eq")
{
    ParSplit split;
    split.helper = &helper;
    split.enabled = true;
    split.name = name;
    return split;
}

TEST (ParHelper, PostedJobRunsOnceOnTheHelperWithoutAllocatingOnTheOwner)
{
    ParHelper helper ("SORBEL eq helper");
    ASSERT_TRUE (helper.start (48000.0, 512));
    ASSERT_TRUE (waitUntilAccepting (helper));
    auto split = splitFor (helper);

    int onHelper = 0;
    std::size_t allocations = 0;
    const auto firstClaimDeadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Odd blocks join at once, which favours the owner taking the job back; even blocks leave the
    // helper at least 500 microseconds, unless its first claim ends the wait sooner. Both ways
    // through join are thus exercised.
    for (int block = 0; block < 200; ++block)
    {
        CountingJob job;
        {
            test::ScopedAllocationCount count;
            ASSERT_TRUE (split.post (&CountingJob::run, &job));
            // The owner's own half: in every other block long enough for the helper to wake. Until
            // the helper has claimed a job it lasts until the helper claims this one (for 10 s
            // in all), so that a loaded machine, which may let the helper wait, still shows one.
            const auto now = std::chrono::steady_clock::now();
            const auto until = block % 2 != 0 ? now
                               : onHelper > 0 ? now + std::chrono::microseconds (500)
                                              : std::max (now + std::chrono::microseconds (500), firstClaimDeadline);
            // State 1 is a posted job nobody has claimed. Before the first claim the loop ends as
            // soon as the state leaves 1; afterwards it spins for the block's full time.
            while (std::chrono::steady_clock::now() < until && (onHelper > 0 || helper.state.load() == 1))
            {
            }
            split.join (0.01);
            allocations += count.count();
        }
        ASSERT_EQ (job.runs.load(), 1);
        // The last sample is 63 * 0.5 = 31.5, so the job's plain writes have reached the owner by
        // the time join returns.
        EXPECT_EQ (job.samples[63], 31.5f);
        onHelper += job.ranOnHelper.load() ? 1 : 0;
        EXPECT_EQ (helper.state.load(), 0);
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (split.splitBlocks, 200);
    // With time to wake, the helper claims jobs; every take-back is counted.
    EXPECT_GT (onHelper, 0);
    // Each block was run by one side or the other: with 60 jobs on the helper, 140 must have been
    // counted as taken back.
    EXPECT_EQ (split.stolenBlocks, 200 - onHelper);
}

TEST (ParHelper, StealTestMakesTheOwnerRunAJobTheHelperHasNotClaimed)
{
    setenv ("SORBEL_EQPAR_STEALTEST", "1", 1);
    ParHelper helper ("SORBEL eq helper");
    const auto started = helper.start (48000.0, 512);
    // Removed before the first assertion, since a failing ASSERT leaves the test at once and would
    // keep the variable set for the tests that follow.
    unsetenv ("SORBEL_EQPAR_STEALTEST");
    ASSERT_TRUE (started);
    ASSERT_TRUE (helper.stealTest.load());
    ASSERT_TRUE (waitUntilAccepting (helper));
    auto split = splitFor (helper);

    // A job posted without waking the helper: still unclaimed when the owner joins.
    CountingJob job;
    // Function and argument are written before the state becomes 1, because from then on either
    // thread may claim the job and read them.
    helper.jobFunction = &CountingJob::run;
    helper.jobArgument = &job;
    helper.state.store (1);
    split.join (0.0);

    EXPECT_EQ (job.runs.load(), 1);
    EXPECT_FALSE (job.ranOnHelper.load());
    EXPECT_EQ (split.stolenBlocks, 1);
    EXPECT_EQ (helper.stolenCount.load(), 1);
    EXPECT_EQ (helper.state.load(), 0);
}

TEST (ParHelper, StopBetweenPostAndJoinLeavesTheJobToTheOwner)
{
    ParHelper helper ("SORBEL eq helper");
    ASSERT_TRUE (helper.start (48000.0, 512));
    ASSERT_TRUE (waitUntilAccepting (helper));
    auto split = splitFor (helper);

    CountingJob job;
    ASSERT_TRUE (split.post (&CountingJob::run, &job));
    // The helper may or may not have claimed the job before it stops, so the test checks only that
    // it ran once, not where.
    helper.stop();

    withinSeconds (10, [&] { split.join (0.0); });
    EXPECT_EQ (job.runs.load(), 1);
}

TEST (ParHelper, RestartWithAJobPendingNeitherHangsNorLosesNorRepeatsIt)
{
    ParHelper helper ("SORBEL eq helper");
    ASSERT_TRUE (helper.start (48000.0, 512));
    ASSERT_TRUE (waitUntilAccepting (helper));
    auto split = splitFor (helper);

    for (int round = 0; round < 20; ++round)
    {
        CountingJob job;
        ASSERT_TRUE (split.post (&CountingJob::run, &job)) << round;
        helper.stop();
        helper.start (48000.0, 512);

        withinSeconds (10, [&] { split.join (0.0); });
        ASSERT_EQ (job.runs.load(), 1) << round;
        // The next round asserts that its post is accepted, which needs the restarted helper to be
        // ready. This also covers the result of start, which is not looked at above.
        ASSERT_TRUE (waitUntilAccepting (helper));
    }
}

TEST (ParHelper, StopsAndStartsFromAnotherThreadWhileBlocksRunKeepEveryHalfExactlyOnce)
{
    ParHelper helper ("SORBEL eq helper");
    ASSERT_TRUE (helper.start (48000.0, 512));
    auto split = splitFor (helper);

    constexpr int blocks = 3000;
    // Built in place at full size and never resized, since the atomics make a job neither copyable
    // nor movable and the helper is handed pointers to the elements.
    std::vector<CountingJob> jobs (blocks);
    std::atomic<bool> finished { false };

    std::thread messageThread ([&]
    {
        while (! finished.load())
        {
            helper.stop();
            std::this_thread::sleep_for (std::chrono::microseconds (50));
            helper.start (48000.0, 512);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    withinSeconds (60, [&]
    {
        for (auto& job : jobs)
        {
            // A refused post leaves the job untouched, so the owner runs it directly. Joining as
            // well, or skipping the run, would break the count of one.
            if (split.post (&CountingJob::run, &job))
                split.join (0.0);
            else
            {
                CountingJob::run (&job);
            }
        }
    });

    finished.store (true);
    messageThread.join();

    for (int i = 0; i < blocks; ++i)
        ASSERT_EQ (jobs[static_cast<size_t> (i)].runs.load(), 1) << "block " << i;
}

TEST (ParHelper, TwoOwnersShareOneHelperWithinABlock)
{
    ParHelper helper ("SORBEL eq helper");
    ASSERT_TRUE (helper.start (48000.0, 512));
    ASSERT_TRUE (waitUntilAccepting (helper));
    // Both splits point to the same helper, which holds one job at a time. Each therefore joins
    // before the other posts.
    auto eq = splitFor (helper, "eq");
    auto lim = splitFor (helper, "lim");

    for (int block = 0; block < 100; ++block)
    {
        CountingJob a, b;
        ASSERT_TRUE (eq.post (&CountingJob::run, &a));
        eq.join (0.0);
        ASSERT_TRUE (lim.post (&CountingJob::run, &b));
        lim.join (0.0);
        ASSERT_EQ (a.runs.load(), 1);
        ASSERT_EQ (b.runs.load(), 1);
    }

    EXPECT_EQ (eq.splitBlocks, 100);
    EXPECT_EQ (lim.splitBlocks, 100);
}

TEST (ParSplit, DisabledOrStoppedHelperSendsTheWorkBackAndCountsAsReported)
{
    ParHelper helper ("SORBEL eq helper");
    CountingJob job;

    auto disabled = splitFor (helper);
    disabled.enabled = false;
    EXPECT_FALSE (disabled.post (&CountingJob::run, &job));
    // A split that is switched off does not count the block as serial, unlike the one below, which
    // is enabled but whose helper was never started.
    EXPECT_EQ (disabled.serialBlocks, 0);

    auto notStarted = splitFor (helper);
    for (int block = 0; block < ParSplit::blocksPerReport - 1; ++block)
        ASSERT_FALSE (notStarted.post (&CountingJob::run, &job));

    notStarted.ch0Sum = 3.0;  // with no split block the averages divide by 1
    char line[512];
    notStarted.formatStatistics (line, sizeof (line));
    EXPECT_EQ (std::string (line),
               "eqpar[eq]: blocks 1999 split 0 serial 1999 stolen 0 | ch0 avg 3.000 max 0.00 | helper work avg 0.000 max 0.00"
               " | wait avg 0.000 max 0.00 | wake avg 0.000 max 0.00 | prio NG mmcss - (ms)");

    EXPECT_FALSE (notStarted.post (&CountingJob::run, &job));  // the 2000th block reports and clears
    EXPECT_EQ (notStarted.serialBlocks, 0);
    EXPECT_EQ (notStarted.ch0Sum, 0.0);
    // None of the refused posts ran the job; that is left to the caller.
    EXPECT_EQ (job.runs.load(), 0);
}
} // namespace
