#pragma once

// The order of the four chain modules: the one the audio thread runs, one that waits for the
// reorder fade, and the one last asked for. A new order never lands in the middle of a pass: the
// audio thread fades the output out over one block, swaps the waiting order in, and fades the
// next block in.
//
// Threads: the message thread (or whichever applies a state) posts orders; the audio thread runs
// the chain in the running order (which only it changes) and swaps under the chain-order lock,
// which the posting thread holds only to post; any thread reads the order last asked for without
// that lock.

#include "platform/BlockPath.h"
#include "processor/ChainIds.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

class ChainOrderSwitch
{
public:
    // The order last asked for: the waiting order while one waits, else the running one. Any
    // thread; takes no lock.
    ChainOrder asked() const noexcept;

    // Posts a valid order (a permutation of the four modules, checked by the caller); asking for
    // the running order withdraws one still waiting. Any thread but the audio thread.
    void post (const ChainOrder& order);

    // The running order. Any thread but the audio thread (takes the chain-order lock).
    ChainOrder running() const;

    // The order the next blocks run: the waiting one, else the running one. Any thread (takes the
    // chain-order lock; the audio thread outside its chain pass).
    ChainOrder upcoming() const;

    // Audio thread, at a block start: a waiting order starts the fade out.
    void startFadeIfWaiting() noexcept
    {
        if (SORBEL_RARELY (fadeState == 0 && pendingFlag.load()))
            fadeState = 1;
    }

    // Calls step (moduleIndex) for each module of the running order. Audio thread: the running
    // order changes only in this thread's swap (applyFade), so reading it here needs no lock; the
    // lock keeps other threads' reads whole against that swap.
    template <typename Step>
    void forEachRunning (Step&& step) noexcept
    {
        for (auto moduleIndex : current)
            step (moduleIndex);
    }

    // Fades the block out (and swaps the waiting order in) or in, while a swap is under way.
    // Audio thread, after the chain's pass.
    void applyFade (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // No fade under way. Audio thread or preparing thread, not during a block.
    void resetFade() noexcept { fadeState = 0; }

    // True while applyFade changes the block (a swap's fade out or in). Audio thread.
    bool isFading() const noexcept { return fadeState != 0; }

private:
    // Tests look at and drive the running and waiting orders (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    ChainOrder current = defaultChainOrder;
    ChainOrder pending {};
    std::atomic<bool> pendingFlag { false };
    int fadeState = 0; // 0 none, 1 fading out, 2 fading in; audio thread
    mutable juce::CriticalSection orderLock;

    // The order asked() answers, one module index a byte. Only post changes it (the audio
    // thread's swap makes the waiting order the running one), so the editor, which asks in every
    // meter pass, reads it without the lock the audio thread takes for its swap.
    static constexpr std::uint32_t pack (const ChainOrder& order) noexcept
    {
        std::uint32_t packed = 0;
        for (size_t i = 0; i < order.size(); ++i)
            packed |= static_cast<std::uint32_t> (order[i] & 0xff) << (8 * i);
        return packed;
    }
    std::atomic<std::uint32_t> askedOrder { pack (defaultChainOrder) };
};
} // namespace sorbel
