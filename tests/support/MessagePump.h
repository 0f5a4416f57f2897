#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatcher for one message of the system queue (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sorbel::test
{
// Runs the message thread's queue (the test's main thread) for at least the given time.
inline void pumpMessages (int milliseconds)
{
    // At least the given time, then on until the queue has stayed empty for a while: news often
    // comes as a chain of messages, and on a loaded machine the given time can pass before the
    // chain has run to its end.
    constexpr double quietMs = 20.0, longestMs = 5000.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto lastMessage = start;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - start >= longestMs || (now - start >= milliseconds && now - lastMessage >= quietMs))
            break;
        if (juce::dispatchNextMessageOnSystemQueue (true))
            lastMessage = juce::Time::getMillisecondCounterHiRes();
        else
            juce::Thread::sleep (1);
    }
}

// Runs the message thread's queue for exactly the given time. For queues that never go quiet
// (a gauge service handing off frames, a window under a window manager), where pumpMessages
// would always run to its cap.
inline void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message thread's queue until the condition holds or the time is up, and says whether
// it holds. For what a panel does on its next paced frame: on a loaded machine the frames can
// come later than a fixed wait allows.
template <typename Condition>
bool pumpUntil (Condition done, int maxMilliseconds = 3000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + maxMilliseconds;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        pumpMessagesFor (5);
    return done();
}

// Runs the message thread's queue until the condition holds and gives back how many
// milliseconds that took, or a negative number when the cap passed first. For rates: a test
// counts events up to a number it needs and compares the time they took with the fastest pace
// allowed, so that a slow machine only takes longer; the cap is there only to end a hung test.
template <typename Condition>
double pumpUntilTimed (Condition done, int capMilliseconds = 60000)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start >= capMilliseconds)
            return -1.0;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace sorbel::test
