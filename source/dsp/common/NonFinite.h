#pragma once

#include <cmath>
#include <utility>

#include <juce_audio_basics/juce_audio_basics.h>

#include "platform/BlockPath.h"
#include "platform/CpuFeatures.h"

/*  Keeping NaN and infinity out of a stage's memory.

    One non-finite sample from upstream (another plug-in, a host fault) would otherwise stay in a
    filter state, an envelope or a delay line and ruin every later block. Each stateful stage
    therefore reads such a sample as silence where it enters, and, because a stage can also make
    one itself (an extreme filter setting, an overflow), checks its output at the end of the block:
    a non-finite output sample becomes silence and the stage clears its memory, so it recovers by
    itself from the next block on. All of it is allocation-free and lock-free (audio thread).
*/
namespace sorbel
{
/** True when one of the n samples is an infinity or a NaN. Audio thread. */
bool anyNonFinite (const float* x, int n) noexcept;

/** The same in the given encoding, which the processor must run (sse2 or avx). */
bool anyNonFinite (const float* x, int n, Encoding encoding) noexcept;

/** Replaces every non-finite sample of the first numSamples of each channel by 0; true when
    there was one. Audio thread. */
inline bool zeroNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    bool found = false;
    for (int c = 0; c < numChannels; ++c)
    {
        // A clean channel, the usual case, is one vector pass.
        auto* x = channels[c];
        if (SORBEL_MOSTLY (! anyNonFinite (x, numSamples)))
            continue;

        for (int k = 0; k < numSamples; ++k)
            if (! std::isfinite (x[k]))
            {
                x[k] = 0.0f;
                found = true;
            }
    }
    return found;
}

inline bool zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    return zeroNonFinite (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

/** Guards one process() call of a stage: the constructor reads non-finite input as silence; the
    destructor, on every way out of the call, silences non-finite output and then calls
    settle (bool outputWasNonFinite), where the stage clears what it keeps when the output was bad
    or its own memory is not finite. Audio thread. */
template <typename Settle>
class NonFiniteBlockGuard
{
public:
    NonFiniteBlockGuard (juce::AudioBuffer<float>& block, Settle settleFunction) noexcept
        : buffer (block), settle (std::move (settleFunction))
    {
        zeroNonFinite (buffer);
    }

    ~NonFiniteBlockGuard() { settle (zeroNonFinite (buffer)); }

    NonFiniteBlockGuard (const NonFiniteBlockGuard&) = delete;
    NonFiniteBlockGuard& operator= (const NonFiniteBlockGuard&) = delete;

private:
    juce::AudioBuffer<float>& buffer;
    Settle settle;
};

/** True when every value is finite (a sum hides nothing: a non-finite term makes it non-finite). */
template <typename... Values>
inline bool allFinite (Values... values) noexcept
{
    return std::isfinite ((static_cast<double> (values) + ... + 0.0));
}
} // namespace sorbel
