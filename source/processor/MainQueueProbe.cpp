/*
 * Times the message thread from a thread of its own. Each pass of run() first checks how long a
 * ping has gone unanswered, then posts another; onPing() records the delay and sets pendingSinceMs
 * back to 0, which tells a later pass that the queue moved. Each ping holds the shared record,
 * which can therefore outlive the probe.
 */
#include "processor/MainQueueProbe.h"

#include "platform/Clock.h"

namespace sorbel
{
MainQueueProbe::MainQueueProbe (DiagnosticCounters& c, int period, double stall)
    : Thread ("SORBEL mq probe"), counters (c), record (std::make_shared<PingRecord>()),
      periodMs (period), stallThresholdMs (stall)
{
    record->counters = &counters;
}

MainQueueProbe::~MainQueueProbe()
{
    shutDown();
}

void MainQueueProbe::shutDown (int timeoutMs)
{
    // Nothing sets this back to 1, so measuring again takes a new probe.
    record->alive.store (0);
    signalThreadShouldExit();
    notify();
    stopThread (timeoutMs);
}

void MainQueueProbe::run()
{
    while (! threadShouldExit())
    {
        const auto now = sorbel::highResolutionMs();
        // Runs before the post, so the new ping cannot clear pendingSinceMs ahead of its being
        // set.
        checkForStall (now);

        auto ping = record;
        juce::MessageManager::callAsync ([ping, now] { onPing (*ping, now); });

        wait (periodMs);
    }
}

void MainQueueProbe::checkForStall (double now)
{
    const auto pending = record->pendingSinceMs.load();

    if (pending > 0.0)
    {
        // With the default threshold, a ping pending since 10000 opens a stall at the first check
        // from 12000 on; inStall keeps later checks from logging it again.
        if (! inStall && now - pending >= stallThresholdMs)
        {
            inStall = true;
            stallStartMs = pending;
            stallIndex = ((counters.stallCount.fetch_add (1) % 8) + 8) % 8;

            auto& entry = counters.stallRing[static_cast<size_t> (stallIndex)];
            entry.startTimeMs = sorbel::wallClockMs() - static_cast<std::int64_t> (now - pending);
            // Stays at -1 until a pass finds that a ping has run.
            entry.durationMs = -1.0;
            entry.phases = counters.activityPhaseMask.load();
            entry.lastPhase = counters.lastPhase.load();

            const auto boundary = entry.phases != 0 ? counters.phaseBeginMs.load() : counters.phaseEndMs.load();
            entry.sinceBoundaryMs = boundary > 0.0 ? now - boundary : -1.0;
            entry.eventDispatchDepth = 0;
            entry.eventType = 0;
        }
        return;
    }

    if (inStall)
    {
        inStall = false;
        // The end is the time of this check, not of the ping, so the length can include up to
        // about one period more.
        if (stallIndex >= 0 && stallIndex < 8)
            counters.stallRing[static_cast<size_t> (stallIndex)].durationMs = now - stallStartMs;
        return;
    }

    record->pendingSinceMs.store (now);
}

void MainQueueProbe::onPing (PingRecord& ping, double postedMs)
{
    if (ping.alive.load() == 0)
        return;

    auto& c = *ping.counters;
    const auto delay = sorbel::highResolutionMs() - postedMs;
    c.queueLagLastMs.store (delay);
    c.queueLagWorstMs.store (juce::jmax (c.queueLagWorstMs.load(), delay));
    c.queuePingCount.fetch_add (1);
    ping.pendingSinceMs.store (0.0);
}
} // namespace sorbel
