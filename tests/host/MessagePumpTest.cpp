// The host's message pump, with SORBEL loaded as a host test has it: JUCE's VST3 hosting then
// posts a timer message about every 16 ms, so the queue never stays quiet.

#include "HostedSorbel.h"

#include "host/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
using namespace sorbel;

double millisecondsNow()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A chain of news as a plug-in's own message thread sends it: each step runs on the message
// thread and wakes a second thread, which posts the next step back after a short pause.
class RelayChain final : private juce::Thread
{
public:
    RelayChain (int stepsToRun, int firstStepAfterMs)
        : Thread ("relay chain"), steps (stepsToRun), firstAfterMs (firstStepAfterMs)
    {
        startThread();
    }

    ~RelayChain() override
    {
        signalThreadShouldExit();
        shared->wake.signal();
        stopThread (2000);
    }

    int delivered() const { return shared->delivered.load(); }

    // When the last step arrived on the message thread (0 before the first).
    double lastDeliveredAt() const { return shared->lastAt.load(); }

private:
    // Outlives the chain: a step still queued when a test fails must find it.
    struct Shared
    {
        std::atomic<int> delivered { 0 };
        std::atomic<double> lastAt { 0.0 };
        juce::WaitableEvent wake;
    };

    void run() override
    {
        wait (firstAfterMs);

        while (! threadShouldExit() && shared->delivered.load() < steps)
        {
            sleep (2);
            juce::MessageManager::callAsync ([s = shared]
            {
                s->lastAt.store (millisecondsNow());
                s->delivered.fetch_add (1);
                s->wake.signal();
            });
            shared->wake.wait (1000);
        }
    }

    const int steps, firstAfterMs;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

class HostedMessagePump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::loadSorbel();
        ASSERT_NE (plugin, nullptr);
        host::pumpMessages (100); // past the loading's own messages
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedMessagePump, RunsTheGivenTimeAndEndsSoonAfterWhenOnlyTheHostingsTimerTicks)
{
    for (const int given : { 10, 50, 300 })
    {
        const auto start = millisecondsNow();
        host::pumpMessages (given);
        const auto took = millisecondsNow() - start;

        EXPECT_GE (took, given);
        // Five beats of JUCE's 60 Hz hosting timer are 83 ms; the cap of the pump is 5 s.
        EXPECT_LT (took, given + 1500.0) << "given " << given << " ms";
    }
}

TEST_F (HostedMessagePump, AChainOfNewsThatOutlastsTheGivenTimeRunsToItsEnd)
{
    // Starts just before the given time is over and takes about 100 ms more, step by step. A
    // pump may end a chain only where the chain itself fell quiet for the pump's quiet time: on a
    // loaded machine the chain's own thread can be kept from running that long, and then the run
    // proves nothing and is repeated.
    constexpr int steps = 40, given = 50, attempts = 5;
    constexpr double quietMs = 20.0;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        int delivered = 0;
        double silentAtEnd = 0.0;
        {
            RelayChain chain (steps, given - 10);
            host::pumpMessages (given);
            delivered = chain.delivered();
            silentAtEnd = millisecondsNow() - chain.lastDeliveredAt();
        }

        if (delivered == steps)
            return;

        // The pump ended before the chain did while the chain was still talking: a fault.
        ASSERT_GE (silentAtEnd, quietMs) << delivered << " of " << steps << " steps delivered";
        host::pumpMessages (300); // the rest of the stalled chain, before the next attempt
    }

    GTEST_SKIP() << "the chain's thread was held up past the pump's quiet time in every attempt (machine overloaded)";
}
} // namespace
