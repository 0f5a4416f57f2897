#pragma once

#include "processor/DiagnosticCounters.h"

#include <juce_events/juce_events.h>

#include <memory>

// A watchdog that measures how long the host's message thread takes to run a posted ping. It
// keeps the worst and last delay and records every stall (a span with no ping run) of two seconds
// or more, with the activity phases that were running, in the eight-entry stall ring. It only
// observes. Started with the first editor; stopped when the editor closes.
namespace sorbel
{
class MainQueueProbe : public juce::Thread
{
public:
    // Shared between the probe and every ping in flight, so a ping that runs after its probe
    // was stopped finds `alive` at 0 and touches nothing.
    struct PingRecord
    {
        std::atomic<int> alive { 1 };
        DiagnosticCounters* counters = nullptr;
        std::atomic<double> pendingSinceMs { 0.0 }; // 0: no ping waits
    };

    // The period and stall threshold are fixed in use; tests shorten them.
    explicit MainQueueProbe (DiagnosticCounters& counters, int periodMs = 500, double stallMs = 2000.0);
    ~MainQueueProbe() override;

    // Marks the shared record dead, stops the thread and waits for it.
    void shutDown (int timeoutMs = 1000);

    void run() override;

    // Runs on the message thread for a ping posted at `postedMs`.
    static void onPing (PingRecord& record, double postedMs);

private:
    void checkForStall (double nowMs);

    DiagnosticCounters& counters;
    std::shared_ptr<PingRecord> record;
    const int periodMs;
    const double stallThresholdMs;

    bool inStall = false;
    double stallStartMs = 0.0;
    int stallIndex = -1;
};
} // namespace sorbel
