#include "dsp/saturator/HalfBandFirOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/common/ExactVectorArithmetic.h"

namespace sorbel
{
namespace
{
// Four floats in one SSE register or eight in one AVX register; GCC and clang give these
// element-wise arithmetic in the instructions of the function they are compiled in. The helpers
// below are always inlined into each encoding's function, at every optimisation level: a copy
// of one left out of line is compiled for the baseline, which passes eight-float vectors in
// memory where the AVX function passes them in registers.
typedef float Lanes4 __attribute__ ((vector_size (16)));
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef int Indices4 __attribute__ ((vector_size (16)));
typedef int Indices8 __attribute__ ((vector_size (32)));

template <typename V>
[[gnu::always_inline]] inline V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

template <typename V>
constexpr int lanesOf = static_cast<int> (sizeof (V) / sizeof (float));

// Lanes of a and b by index (b's lanes follow a's), as one shuffle.
template <typename V, int... index>
[[gnu::always_inline]] inline V pick (V a, V b) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector (a, b, index...);
#else
    using Indices = std::conditional_t<sizeof (V) == sizeof (Lanes8), Indices8, Indices4>;
    return __builtin_shuffle (a, b, Indices { index... });
#endif
}

// a0 b0 a1 b1 ... from the first and the second half of the lanes.
[[gnu::always_inline]] inline Lanes4 interleaveLow (Lanes4 a, Lanes4 b) noexcept { return pick<Lanes4, 0, 4, 1, 5> (a, b); }
[[gnu::always_inline]] inline Lanes4 interleaveHigh (Lanes4 a, Lanes4 b) noexcept { return pick<Lanes4, 2, 6, 3, 7> (a, b); }
[[gnu::always_inline]] inline Lanes8 interleaveLow (Lanes8 a, Lanes8 b) noexcept { return pick<Lanes8, 0, 8, 1, 9, 2, 10, 3, 11> (a, b); }
[[gnu::always_inline]] inline Lanes8 interleaveHigh (Lanes8 a, Lanes8 b) noexcept { return pick<Lanes8, 4, 12, 5, 13, 6, 14, 7, 15> (a, b); }

// The even and the odd lanes of a followed by b.
[[gnu::always_inline]] inline Lanes4 evenLanes (Lanes4 a, Lanes4 b) noexcept { return pick<Lanes4, 0, 2, 4, 6> (a, b); }
[[gnu::always_inline]] inline Lanes4 oddLanes (Lanes4 a, Lanes4 b) noexcept { return pick<Lanes4, 1, 3, 5, 7> (a, b); }
[[gnu::always_inline]] inline Lanes8 evenLanes (Lanes8 a, Lanes8 b) noexcept { return pick<Lanes8, 0, 2, 4, 6, 8, 10, 12, 14> (a, b); }
[[gnu::always_inline]] inline Lanes8 oddLanes (Lanes8 a, Lanes8 b) noexcept { return pick<Lanes8, 1, 3, 5, 7, 9, 11, 13, 15> (a, b); }

// What a stage does with the centre tap's branch: the up-sampler's odd outputs (interleaved
// with the even branch's), or the down-sampler's second term added to the even branch's sum.
enum class CentreTap
{
    interleave,
    add
};

// The even branch's sum for the input at line[history + i], over the tap pairs in ascending
// order, each pair's two samples added before the multiply; four registers of neighbouring
// outputs at a time, each lane keeping the single-sample order. Then the centre tap's term,
// centreLine[i] times the centre: written after the sum at out[2 i + 1] (interleave, the sum at
// out[2 i]) or added to the sum (add, at out[i]).
template <typename V, CentreTap mode>
[[gnu::always_inline]] inline void runBranch (const float* c, int pairs, int history, float centre, const float* line, const float* centreLine, float* out,
                       int count) noexcept
{
    constexpr int lanes = lanesOf<V>;
    int i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes)
    {
        V a0 {}, a1 {}, a2 {}, a3 {};
        const float* older = line + i;             // line[i + t]: the far end of each pair
        const float* newer = line + history + i;   // line[history + i - t]: the near end
        for (int t = 0; t < pairs; ++t)
        {
            const float k = c[t];
            const float* p = older + t;
            const float* q = newer - t;
            a0 += (load<V> (p) + load<V> (q)) * k;
            a1 += (load<V> (p + lanes) + load<V> (q + lanes)) * k;
            a2 += (load<V> (p + 2 * lanes) + load<V> (q + 2 * lanes)) * k;
            a3 += (load<V> (p + 3 * lanes) + load<V> (q + 3 * lanes)) * k;
        }

        const V sums[4] { a0, a1, a2, a3 };
        for (int r = 0; r < 4; ++r)
        {
            const int at = i + r * lanes;
            const V odd = load<V> (centreLine + at) * centre;
            if constexpr (mode == CentreTap::interleave)
            {
                store (out + 2 * at, interleaveLow (sums[r], odd));
                store (out + 2 * at + lanes, interleaveHigh (sums[r], odd));
            }
            else
            {
                store (out + at, sums[r] + odd);
            }
        }
    }

    for (; i < count; ++i)
    {
        float sum = 0.0f;
        for (int t = 0; t < pairs; ++t)
            sum += (line[i + t] + line[history + i - t]) * c[t];
        if constexpr (mode == CentreTap::interleave)
        {
            out[2 * i] = sum;
            out[2 * i + 1] = centreLine[i] * centre;
        }
        else
        {
            out[i] = sum + centreLine[i] * centre;
        }
    }
}

// even[i] = u[2 i], odd[i] = u[2 i + 1] for i < count.
template <typename V>
[[gnu::always_inline]] inline void splitPhases (const float* u, float* even, float* odd, int count) noexcept
{
    constexpr int lanes = lanesOf<V>;
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        const V a = load<V> (u + 2 * i), b = load<V> (u + 2 * i + lanes);
        store (even + i, evenLanes (a, b));
        store (odd + i, oddLanes (a, b));
    }
    for (; i < count; ++i)
    {
        even[i] = u[2 * i];
        odd[i] = u[2 * i + 1];
    }
}

// The stages' loops in each encoding; every one gives the same bits.
__attribute__ ((flatten)) void upBranchSse (const float* c, int pairs, int history, float centre, const float* line, const float* centreLine,
                                            float* out, int count) noexcept
{
    runBranch<Lanes4, CentreTap::interleave> (c, pairs, history, centre, line, centreLine, out, count);
}

__attribute__ ((flatten)) void downBranchSse (const float* c, int pairs, int history, float centre, const float* line, const float* centreLine,
                                              float* out, int count) noexcept
{
    runBranch<Lanes4, CentreTap::add> (c, pairs, history, centre, line, centreLine, out, count);
}

__attribute__ ((flatten)) void splitSse (const float* u, float* even, float* odd, int count) noexcept
{
    splitPhases<Lanes4> (u, even, odd, count);
}

#if SORBEL_X86_AVX_TARGETS
__attribute__ ((target ("avx"), flatten)) void upBranchAvx (const float* c, int pairs, int history, float centre, const float* line,
                                                            const float* centreLine, float* out, int count) noexcept
{
    runBranch<Lanes8, CentreTap::interleave> (c, pairs, history, centre, line, centreLine, out, count);
}

__attribute__ ((target ("avx"), flatten)) void downBranchAvx (const float* c, int pairs, int history, float centre, const float* line,
                                                              const float* centreLine, float* out, int count) noexcept
{
    runBranch<Lanes8, CentreTap::add> (c, pairs, history, centre, line, centreLine, out, count);
}

__attribute__ ((target ("avx"), flatten)) void splitAvx (const float* u, float* even, float* odd, int count) noexcept
{
    splitPhases<Lanes8> (u, even, odd, count);
}
#endif
} // namespace

void HalfBandFirOversampler::design (Filter& filter, float transitionWidth, float stopbandDb)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* fir = coefficients->getRawCoefficients();
    filter.numTaps = static_cast<int> (coefficients->getFilterOrder()) + 1;
    const int half = filter.numTaps / 2;     // the centre tap's index
    filter.pairs = (half + 1) / 2;           // even indices below the centre
    filter.pairCoefficients.resize (static_cast<size_t> (filter.pairs));
    for (int t = 0; t < filter.pairs; ++t)
        filter.pairCoefficients[static_cast<size_t> (t)] = fir[2 * t];
    filter.centre = fir[half];
    filter.history = half;
}

void HalfBandFirOversampler::prepare (int numChannels, int exponent, int maximumBlock, Encoding widest)
{
    avx = widestEncodingUpTo (widest, false) != Encoding::sse2;
    channels = std::max (1, numChannels);
    maxBlock = std::max (1, maximumBlock);
    const int numStages = std::clamp (exponent, 1, 3);

    // The transition widths and stopbands juce::dsp::Oversampling gives its FIR stages.
    stages.assign (static_cast<size_t> (numStages), {});
    float uncompensated = 0.0f;
    size_t order = 1;
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        const float first = s == 0 ? 0.5f : 1.0f;
        design (stage.up, 0.12f * first, -70.0f + 8.0f * static_cast<float> (s));
        design (stage.down, 0.15f * first, -60.0f + 8.0f * static_cast<float> (s));
        stage.oddDelay = stage.down.numTaps / 4 + 1;

        const int inputLength = maxBlock << s;
        stage.upLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.up.history + inputLength)));
        stage.evenLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.down.history + inputLength)));
        stage.oddLine.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (stage.oddDelay + inputLength)));
        stage.output.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (2 * inputLength)));

        // The same float arithmetic as juce::dsp::Oversampling, so the latency is the same number.
        order *= 2;
        const float stageLatency = static_cast<float> ((stage.up.numTaps - 1) + (stage.down.numTaps - 1)) * 0.5f;
        uncompensated += stageLatency / static_cast<float> (order);
    }

    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.prepare ({ 0.0, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (channels) });
    delay.setDelay (fractionalDelay);
    pointerScratch.assign (static_cast<size_t> (channels), nullptr);
    reset();
}

void HalfBandFirOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (auto* lines : { &stage.upLine, &stage.evenLine, &stage.oddLine, &stage.output })
            for (auto& line : *lines)
                std::fill (line.begin(), line.end(), 0.0f);
    delay.reset();
}

float* HalfBandFirOversampler::getUpsampledChannel (int channel) noexcept
{
    return stages.back().output[static_cast<size_t> (channel)].data();
}

void HalfBandFirOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, channels);
    numSamples = std::clamp (numSamples, 0, maxBlock);

    int length = numSamples;
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const auto& f = stage.up;
        const int m = (f.numTaps - 3) / 4;
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = s == 0 ? input[c] : stages[s - 1].output[static_cast<size_t> (c)].data();
            float* line = stage.upLine[static_cast<size_t> (c)].data();
            float* out = stage.output[static_cast<size_t> (c)].data();

            // The filter sees the input doubled, which keeps the pass band at unity gain.
            for (int i = 0; i < length; ++i)
                line[f.history + i] = 2.0f * x[i];

            // The centre tap's branch is the input delayed by the even branch's m pairs.
            const float* centreLine = line + f.history - m;
#if SORBEL_X86_AVX_TARGETS
            if (avx)
                upBranchAvx (f.pairCoefficients.data(), f.pairs, f.history, f.centre, line, centreLine, out, length);
            else
#endif
                upBranchSse (f.pairCoefficients.data(), f.pairs, f.history, f.centre, line, centreLine, out, length);

            std::memmove (line, line + length, static_cast<size_t> (f.history) * sizeof (float));
        }
        length *= 2;
    }
}

void HalfBandFirOversampler::processSamplesDown (float* const* outputChannels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, channels);
    numSamples = std::clamp (numSamples, 0, maxBlock);

    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const auto& f = stage.down;
        const int length = numSamples << s;    // output samples of this stage
        for (int c = 0; c < numChannels; ++c)
        {
            const float* u = stage.output[static_cast<size_t> (c)].data();
            float* y = s == 0 ? outputChannels[c] : stages[s - 1].output[static_cast<size_t> (c)].data();
            float* even = stage.evenLine[static_cast<size_t> (c)].data();
            float* odd = stage.oddLine[static_cast<size_t> (c)].data();

#if SORBEL_X86_AVX_TARGETS
            if (avx)
            {
                splitAvx (u, even + f.history, odd + stage.oddDelay, length);
                downBranchAvx (f.pairCoefficients.data(), f.pairs, f.history, f.centre, even, odd, y, length);
            }
            else
#endif
            {
                splitSse (u, even + f.history, odd + stage.oddDelay, length);
                downBranchSse (f.pairCoefficients.data(), f.pairs, f.history, f.centre, even, odd, y, length);
            }

            std::memmove (even, even + length, static_cast<size_t> (f.history) * sizeof (float));
            std::memmove (odd, odd + length, static_cast<size_t> (stage.oddDelay) * sizeof (float));
        }
    }

    if (fractionalDelay > 0.0f)
        for (int c = 0; c < numChannels; ++c)
        {
            float* y = outputChannels[c];
            for (int i = 0; i < numSamples; ++i)
            {
                delay.pushSample (c, y[i]);
                y[i] = delay.popSample (c);
            }
        }
}
} // namespace sorbel
