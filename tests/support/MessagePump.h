#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatcher for one message of the system queue (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sorbel::test
{
// Runs the message thread's queue (the test's main thread) for the given time.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace sorbel::test
