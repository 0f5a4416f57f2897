#pragma once

// The switch dips: a short dip of the whole output around the moment a watched switch (a power
// switch, a mode, a quality setting; switchWatchIds) takes effect at the output, so that the
// change is heard as a clean cut rather than a click. A change found at a block start is
// scheduled to reach the output 12 ms into an 18 ms silent hold after a 3 ms fall; where the
// change would reach the output sooner than that, the block's parameter sync is held back and
// run from inside the hold instead.
//
// What it touches: the watched parameter words (read only), and, through Chain, the latency after
// a module and the deferred sync. Threads: the audio thread schedules and applies the dips; any
// thread that changes a parameter raises the watch flag (noteParameterMoved).

#include "platform/BlockPath.h"
#include "processor/ParameterWords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

// A dip's state between blocks. Audio thread only.
struct SwitchDipState
{
    std::array<float, 12> watchedValues {};
    bool initialised = false;
    bool watchedNaN = false; // a NaN word reads as changed at every block
    int blockCounter = 0;
    int startCountdown = -1;
    int holdSamples = 0;
    bool syncDeferred = false;
    int phase = 0; // 0 idle, 1 falling and holding, 2 rising
    float gain = 1.0f;
};

class SwitchDips
{
public:
    // What a dip needs of the chain around it. Audio thread.
    class Chain
    {
    public:
        // Latency in samples from a module's output (0-5) to the chain's output.
        virtual int latencyAfterModule (int moduleIndex) const = 0;

        // Runs the parameter sync the dip held back, when its lock can be had without waiting.
        virtual void runDeferredSync() noexcept = 0;

    protected:
        ~Chain() = default;
    };

    SwitchDips (const ParameterWords& parameterWords, Chain& around) noexcept : words (parameterWords), chain (around) {}

    // A parameter's new value is in place: the next block start looks at the watched words
    // again. Any thread; allocates nothing.
    void noteParameterMoved() noexcept { watchWanted.store (true, std::memory_order_release); }

    // Looks for a change of a watched word and schedules a dip for it. `everyBlock` looks at the
    // words whether or not a parameter moved (the test reference of the change tracking). Audio
    // thread, at a block start.
    void schedule (double sampleRate, bool everyBlock) noexcept;

    // True while a scheduled dip holds the block's parameter sync back until its hold. Audio thread.
    bool holdsSyncBack() const noexcept { return SORBEL_RARELY (state.syncDeferred) && state.phase != 2; }

    // Applies the dip in progress to the block's samples. Audio thread, near the block's end.
    void apply (juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate) noexcept;

    // No dip under way; the watched words are read again as if for the first time. Audio thread
    // or preparing thread, not during a block.
    void reset() noexcept { state = SwitchDipState {}; }

private:
    // Tests look at the dip's phase (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    const ParameterWords& words;
    Chain& chain;
    SwitchDipState state;
    // Raised by every parameter change once its value is in place; taken by each block start.
    std::atomic<bool> watchWanted { true };
};
} // namespace sorbel
