#pragma once

#include <cmath>
#include <utility>

#include <emmintrin.h>

#include <juce_audio_basics/juce_audio_basics.h>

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
/** Replaces every non-finite sample of the first numSamples of each channel by 0; true when
    there was one. Audio thread. */
inline bool zeroNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    bool found = false;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = channels[c];

        // Four samples at a time through their exponent bits (all ones: infinity or NaN), so a
        // clean channel, the usual case, costs a compare per four samples.
        auto allOnes = _mm_setzero_si128();
        const auto exponent = _mm_set1_epi32 (0x7f800000);
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto bits = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i)), exponent);
            allOnes = _mm_or_si128 (allOnes, _mm_cmpeq_epi32 (bits, exponent));
        }
        bool clean = _mm_movemask_epi8 (allOnes) == 0;
        for (; i < numSamples; ++i)
            clean = clean && std::isfinite (x[i]);
        if (clean)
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
