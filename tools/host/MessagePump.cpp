#include "MessagePump.h"

#include <cmath>

using namespace sorbel;

namespace juce
{
// JUCE's dispatcher for one message of this thread's system queue (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sorbel::host
{
void pumpMessages (int milliseconds)
{
    // At least the given time, then on until the queue has settled: news often comes as a chain
    // of messages, and on a loaded machine the given time can pass before the chain has run to
    // its end. Settled is no message for 20 ms, or, past the given time, nothing but a steady beat
    // for a few beats. The beat is JUCE's VST3 hosting itself: every hosted instance hands
    // parameter values on to its edit controller from a 60 Hz timer, so with a plug-in loaded the
    // queue is never quiet for 20 ms and a quiet rule alone always ran to the cap. Any message off
    // the beat (a step of a chain) starts the count again; a beat that wanders under load only
    // makes the pump wait longer.
    constexpr double quietMs = 20.0, longestMs = 5000.0;
    constexpr double shortestBeatMs = 8.0, beatToleranceMs = 3.0;
    constexpr int settledBeats = 4;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto lastMessage = start;
    double lastInterval = 0.0;
    int beats = 0; // messages on the beat since the given time, with nothing off it in between

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const bool givenTimeOver = now - start >= milliseconds;

        if (now - start >= longestMs || (givenTimeOver && (now - lastMessage >= quietMs || beats >= settledBeats)))
            break;

        if (juce::dispatchNextMessageOnSystemQueue (true))
        {
            const auto arrived = juce::Time::getMillisecondCounterHiRes();
            const auto interval = arrived - lastMessage;
            const bool onBeat = interval >= shortestBeatMs && lastInterval >= shortestBeatMs
                             && std::abs (interval - lastInterval) <= beatToleranceMs;

            beats = onBeat ? (arrived - start >= milliseconds ? beats + 1 : 0) : 0;
            lastInterval = interval;
            lastMessage = arrived;
        }
        else
        {
            juce::Thread::sleep (1);
        }
    }
}

void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false); // waits for the next message
}
} // namespace sorbel::host
