#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

#include "platform/WakeSignal.h"

/*  Helper thread for splitting a block's work across two cores.

    The audio thread posts one job (as a rule: the processing of channel 1) through its
    ParSplit, does its own half meanwhile, and joins. The helper sleeps on a wake signal, claims a
    posted job by a compare-exchange of the state word and reports back through the same word;
    the owner takes a job back and runs it itself when the helper is late or not there. Exactly
    one side runs each posted job, and nothing on the audio thread takes a lock or allocates.

    State word: 0 idle, 1 posted, 2 done, 3 taken back by the owner, 4 running on the helper.
    Only the owner moves it to 0, 1 or 3; only the helper moves it to 2 or 4. start() and stop()
    never touch it, so restarting the helper while a job is pending can neither lose nor repeat
    that job: the owner sees the helper gone and runs the job itself.

    One helper per plug-in instance; the EQ owns it and two owners ("eq", "lim") use it one after
    the other within a block.
*/
namespace sorbel
{
class ParHelper : public juce::Thread
{
public:
    using JobFunction = void (*) (void*);

    explicit ParHelper (const juce::String& name);

    /** Stops the thread. */
    ~ParHelper() override;

    /** Starts the thread at the highest priority unless it runs already; refreshes the steal-test
        switch ("SORBEL_EQPAR_STEALTEST"). Returns whether the thread runs. Message or preparing
        thread. */
    bool start (double sampleRate, int blockSize);

    /** Asks the thread to leave and waits up to 2 s for it (then kills it and says so on stderr).
        A job posted but not yet claimed stays for the owner to take back. Message or preparing
        thread. */
    void stop();

    /** The helper's loop: real-time priority, flushed denormals, then claim and run jobs. */
    void run() override;

    /** True while the helper's loop can claim jobs. Any thread. */
    bool isAccepting() const noexcept { return ready.load (std::memory_order_acquire); }

    // Timing of the last hand-off, in ms (written by the owner or the helper, read for reports).
    std::atomic<double> waitMs { 0.0 };
    std::atomic<double> wakeMs { 0.0 };
    std::atomic<double> workMs { 0.0 };

    std::atomic<bool> priorityOk { false };
    std::atomic<bool> mmcssOk { false };
    bool stolenLast = false;                // owner only
    std::atomic<int> stolenCount { 0 };     // jobs the owner took back since construction
    std::atomic<bool> stealTest { false };  // the owner takes back every unclaimed job at once
    std::atomic<int> leaveTest { 0 };       // tests: the helper passes over every n-th job it finds (0: none)

    // The posted job; written by the owner before the state becomes 1.
    JobFunction jobFunction = nullptr;
    void* jobArgument = nullptr;
    double postTimeMs = 0.0;

    std::atomic<int> state { 0 };

    /** Wakes the thread. Any thread, real-time safe. */
    void wake() noexcept { wakeSignal.signal(); }

private:
    std::atomic<bool> ready { false };
    WakeSignal wakeSignal;

    JUCE_DECLARE_NON_COPYABLE (ParHelper)
};
} // namespace sorbel
