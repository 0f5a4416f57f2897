#pragma once

#include "support/MessagePump.h"

namespace sorbel::test
{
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
