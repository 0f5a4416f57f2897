// Another thread taking the message thread's lock and letting it go in quick succession, as a
// host's thread does when it releases the plug-in or moves its state: the lock must never be
// left holding the message thread, nor hang the next taker.

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sorbel;

TEST (MessageManagerLock, TakenAndLetGoInQuickSuccessionFromAnotherThreadNeverHangs)
{
    constexpr int rounds = 100000;
    std::atomic<int> taken { 0 };
    std::atomic<bool> done { false };
    std::thread taker ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const juce::MessageManagerLock lock;
            taken.fetch_add (1, std::memory_order_relaxed);
        }
        done.store (true);
    });

    // The message thread runs its queue; a taker that makes no progress for five seconds hangs.
    int lastSeen = -1;
    auto lastProgress = juce::Time::getMillisecondCounterHiRes();
    while (! done.load())
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        const int now = taken.load (std::memory_order_relaxed);
        const auto t = juce::Time::getMillisecondCounterHiRes();
        if (now != lastSeen)
        {
            lastSeen = now;
            lastProgress = t;
        }
        else if (t - lastProgress > 5000.0)
        {
            taker.detach(); // it cannot be joined: it is stuck inside the lock
            FAIL() << "the taker hung after " << now << " of " << rounds << " rounds";
        }
    }
    taker.join();
    EXPECT_EQ (taken.load(), rounds);
}
