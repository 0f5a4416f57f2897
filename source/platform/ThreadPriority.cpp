/*
 * Applies scheduling, floating-point and naming settings to the calling thread.
 */
#include "platform/ThreadPriority.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <pthread.h>
#include <sched.h>

namespace sorbel
{
bool makeCurrentThreadTimeCritical() noexcept
{
    sched_param param {};
    // With Linux's SCHED_FIFO maximum of 99 this gives 89, leaving higher priorities free; the
    // result is never below 1.
    param.sched_priority = juce::jmax (1, sched_get_priority_max (SCHED_FIFO) - 10);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

bool joinProAudioSchedulingClass() noexcept
{
    return false;
}

void flushDenormalsOnCurrentThread() noexcept
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
}

void nameCurrentThread (const char* name) noexcept
{
    // Zero-filled, with at most 15 bytes copied, so a terminator always remains;
    // pthread_setname_np rejects longer names.
    char shortName[16] {};
    for (size_t i = 0; i < sizeof (shortName) - 1 && name[i] != 0; ++i)
        shortName[i] = name[i];
    pthread_setname_np (pthread_self(), shortName);
}

void yieldCurrentThread() noexcept
{
    sched_yield();
}
} // namespace sorbel
