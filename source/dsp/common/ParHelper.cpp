#include "dsp/common/ParHelper.h"

#include "platform/Clock.h"
#include "platform/ThreadPriority.h"

#include <cstdio>
#include <cstdlib>

namespace sorbel
{
ParHelper::ParHelper (const juce::String& name) : juce::Thread (name)
{
}

ParHelper::~ParHelper()
{
    stop();
}

bool ParHelper::start (double sampleRate, int blockSize)
{
    juce::ignoreUnused (sampleRate, blockSize);

    if (const char* text = std::getenv ("SORBEL_EQPAR_STEALTEST"))
        stealTest.store (std::atol (text) != 0);

    if (isThreadRunning())
        return true;

    // The state word is left alone: a job posted before the restart is still the owner's to
    // collect (the new thread may claim it, or the owner takes it back).
    ready.store (false, std::memory_order_release);
    return startThread (juce::Thread::Priority::highest);
}

void ParHelper::stop()
{
    if (! isThreadRunning())
        return;

    const auto stateBefore = state.load();
    signalThreadShouldExit();
    wake();

    if (! stopThread (2000))
        std::fprintf (stderr, "[parhelper] stop: FORCE-KILLED  state before=%d now=%d ready=%d stolen=%d\n",
                      stateBefore, state.load(), ready.load() ? 1 : 0, stolenCount.load());
}

void ParHelper::run()
{
    priorityOk.store (sorbel::makeCurrentThreadTimeCritical());
    mmcssOk.store (sorbel::joinProAudioSchedulingClass());
    sorbel::flushDenormalsOnCurrentThread();
    ready.store (true, std::memory_order_release);

    int jobsFound = 0;
    int stolenWhenLeft = -1;
    for (;;)
    {
        wakeSignal.wait();

        if (threadShouldExit())
            break;

        // A test can have the helper pass over some jobs, so that the owner takes them back
        // whichever thread the scheduler runs first. A job passed over is the owner's even when
        // a pending wake-up brings the helper back to it: only the owner's take-back (which
        // counts) ends it, and the owner posts the next job only after that.
        if (const int leave = leaveTest.load (std::memory_order_relaxed); leave > 0 && state.load (std::memory_order_acquire) == 1)
        {
            const int stolen = stolenCount.load();
            if (stolen == stolenWhenLeft)
                continue;
            if (++jobsFound % leave == 0)
            {
                stolenWhenLeft = stolen;
                continue;
            }
        }

        int expected = 1;
        if (! state.compare_exchange_strong (expected, 4, std::memory_order_acquire))
            continue;

        const auto t0 = sorbel::highResolutionMs();
        wakeMs.store (t0 - postTimeMs, std::memory_order_relaxed);
        jobFunction (jobArgument);
        workMs.store (sorbel::highResolutionMs() - t0, std::memory_order_relaxed);
        state.store (2, std::memory_order_release);
    }

    // From here on nobody claims: an owner waiting on a posted job takes it back at once.
    ready.store (false, std::memory_order_release);
}
} // namespace sorbel
