#pragma once

/*  The parts of the half-band up-sampler's peak reading that another loop can share: the section
    step of a four-lane register, and the AVX-512 kernel that takes a channel pair through both
    stages of a 4x reading in one pass. The kernel is latency-bound (each sample waits on the
    sections' states), so it leaves most of the processor's arithmetic units idle; a caller with
    independent work over the same samples passes it as `beside`, whose steps the kernel runs in
    its own loop between its own (see NothingBeside). The peak's operations and their order are
    the same with or without it.

    The kernel itself is in HalfBandPeakKernelBody.h, compiled by each source that runs it for
    the target its work beside needs. Included by the sources that build these kernels, after
    dsp/common/ExactVectorArithmetic.h (no multiply and add may be fused).
*/
#include <algorithm>

#include "dsp/common/ExactVectorArithmetic.h"
#include "platform/BlockPath.h"

namespace sorbel::halfband
{
// Lane order in a register: channel A direct, A delayed, B direct, B delayed.
constexpr int lanes = 4;

// The direct lanes (0 and 2) of o with the delayed lanes (1 and 3) of v. Written as a plain
// shuffle, the compiler picks the instruction of the function it is inlined into (a blend where
// the processor has one).
__attribute__ ((always_inline)) inline __m128 directFromFirst (__m128 o, __m128 v) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector (o, v, 0, 5, 2, 7);
#else
    using Indices = int __attribute__ ((vector_size (16)));
    return __builtin_shuffle (o, v, Indices { 0, 5, 2, 7 });
#endif
}

// One sample's step through the sections for a register of four lanes.
template <int sections, bool directLonger, bool shuffleBlend = false>
__attribute__ ((always_inline)) inline __m128 runSections (__m128 v, const __m128 (&a)[sections], __m128 (&s)[sections],
                                                          __m128 directLanes) noexcept
{
    for (int j = 0; j < sections; ++j)
    {
        const __m128 o = _mm_add_ps (_mm_mul_ps (a[j], v), s[j]);
        s[j] = _mm_sub_ps (v, _mm_mul_ps (a[j], o));
        if (directLonger && j == sections - 1)
        {
            if constexpr (shuffleBlend)
                v = directFromFirst (o, v);
            else
                v = _mm_or_ps (_mm_and_ps (directLanes, o), _mm_andnot_ps (directLanes, v));
        }
        else
        {
            v = o;
        }
    }
    return v;
}

// A stage's coefficients and states, one register per section.
template <int sections>
__attribute__ ((always_inline)) inline void loadSections (const float* alphas, const float* states, __m128 (&a)[sections],
                                                         __m128 (&s)[sections]) noexcept
{
    for (int j = 0; j < sections; ++j)
    {
        a[j] = _mm_loadu_ps (alphas + lanes * j);
        s[j] = _mm_loadu_ps (states + lanes * j);
    }
}

// The largest of a register's four lanes (none of them a NaN).
inline float largestLane (__m128 v) noexcept
{
    alignas (16) float each[lanes];
    _mm_store_ps (each, v);
    return std::max ({ each[0], each[1], each[2], each[3] });
}

#if SORBEL_X86_AVX_TARGETS
// The larger of `largest` and a wide register's eight lanes.
__attribute__ ((target ("avx"))) inline float largestOfEight (__m256 v, float largest) noexcept
{
    alignas (32) float each[2 * lanes];
    _mm256_store_ps (each, v);
    for (const float lane : each)
        largest = std::max (largest, lane);
    return largest;
}

// The work a caller runs beside the kernel, in sample order over the same n samples: one (t) for
// sample t alone (after the kernel's step for it), or, for samples t to t + 3, readFour (t) and
// then, around the kernel's step for each sample k of the four, firstPart (k) before it and
// secondPart (k) between the step's even and odd second-stage samples. Spread so finely, the
// work's instructions reach the scheduler while the kernel's wait on their states; in one lump
// after four steps they would queue behind them. This one does nothing.
struct NothingBeside
{
    void one (int) const noexcept {}
    void readFour (int) const noexcept {}
    void firstPart (int) const noexcept {}
    void secondPart (int) const noexcept {}
};

// Two 2x stages over n input samples of a channel pair in AVX's three-operand encoding (no copies
// of registers before each multiply) and with a blend for the direct lanes: each section's
// operations in the baseline kernel's order, so the same samples. AVX proper only (no FMA), so
// nothing can be fused. The input is read four samples of both channels at a time, and each input
// sample's even and odd outputs are measured together in one wide register (the largest magnitude
// does not depend on the order it is looked for in). The work beside runs in the same loop, as
// in the AVX-512 kernel: readFour, then firstPart before each sample's step and secondPart
// between its even and odd samples; one (t) after a lone sample's step.
template <int firstSections, bool firstLonger, int secondSections, bool secondLonger, typename Beside = NothingBeside>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) inline float runPairTwoStagesPeakAvx (
    const float* inA, const float* inB, const float* alphas1, float* states1, const float* alphas2, float* states2, int n,
    float largest, float* samplePeaks, Beside&& beside = {}) noexcept
{
    __m128 a1[firstSections], s1[firstSections], a2[secondSections], s2[secondSections];
    loadSections (alphas1, states1, a1, s1);
    loadSections (alphas2, states2, a2, s2);
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 best = _mm256_set1_ps (largest);
    // The input's own peaks: lanes A, B, A, B.
    __m128 inputBest = _mm_setzero_ps();

    // One input sample (A, A, B, B) through both stages. A NaN sample leaves the lane's maximum
    // as it was (the maximum takes its second operand).
#define SORBEL_UPSAMPLER_STEP(x, early, middle) \
    { \
        early; \
        const __m128 v = runSections<firstSections, firstLonger, true> (x, a1, s1, directLanes); \
        const __m128 even = runSections<secondSections, secondLonger, true> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)), \
                                                                             a2, s2, directLanes); \
        middle; \
        const __m128 odd = runSections<secondSections, secondLonger, true> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)), \
                                                                            a2, s2, directLanes); \
        const __m256 both = _mm256_insertf128_ps (_mm256_castps128_ps256 (even), odd, 1); \
        best = _mm256_max_ps (_mm256_and_ps (both, magnitudeBits), best); \
    }

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 xa = _mm_loadu_ps (inA + i), xb = _mm_loadu_ps (inB + i);
        const __m128 first = _mm_unpacklo_ps (xa, xb), second = _mm_unpackhi_ps (xa, xb);   // A0 B0 A1 B1, A2 B2 A3 B3
        if (samplePeaks != nullptr)
        {
            inputBest = _mm_max_ps (_mm_and_ps (first, _mm256_castps256_ps128 (magnitudeBits)), inputBest);
            inputBest = _mm_max_ps (_mm_and_ps (second, _mm256_castps256_ps128 (magnitudeBits)), inputBest);
        }
        beside.readFour (i);
        SORBEL_UPSAMPLER_STEP (_mm_shuffle_ps (first, first, _MM_SHUFFLE (1, 1, 0, 0)), beside.firstPart (0), beside.secondPart (0))
        SORBEL_UPSAMPLER_STEP (_mm_shuffle_ps (first, first, _MM_SHUFFLE (3, 3, 2, 2)), beside.firstPart (1), beside.secondPart (1))
        SORBEL_UPSAMPLER_STEP (_mm_shuffle_ps (second, second, _MM_SHUFFLE (1, 1, 0, 0)), beside.firstPart (2), beside.secondPart (2))
        SORBEL_UPSAMPLER_STEP (_mm_shuffle_ps (second, second, _MM_SHUFFLE (3, 3, 2, 2)), beside.firstPart (3), beside.secondPart (3))
    }
    for (; i < n; ++i)
    {
        const __m128 xa = _mm_load_ss (inA + i);
        const __m128 xb = _mm_load_ss (inB + i);
        if (samplePeaks != nullptr)
            inputBest = _mm_max_ps (_mm_and_ps (_mm_unpacklo_ps (xa, xb), _mm256_castps256_ps128 (magnitudeBits)), inputBest);
        SORBEL_UPSAMPLER_STEP (_mm_movelh_ps (_mm_unpacklo_ps (xa, xa), _mm_unpacklo_ps (xb, xb)), (void) 0, (void) 0)
        beside.one (i);
    }
#undef SORBEL_UPSAMPLER_STEP

    if (samplePeaks != nullptr)
    {
        alignas (16) float inputs[lanes];
        _mm_store_ps (inputs, inputBest);
        samplePeaks[0] = std::max (inputs[0], inputs[2]);
        samplePeaks[1] = std::max (inputs[1], inputs[3]);
    }

    for (int j = 0; j < firstSections; ++j)
        _mm_storeu_ps (states1 + lanes * j, s1[j]);
    for (int j = 0; j < secondSections; ++j)
        _mm_storeu_ps (states2 + lanes * j, s2[j]);

    return largestOfEight (best, largest);
}

// Lanes a, a, b, b of a 16-lane register: the last section's even samples (a and b its outputs'
// direct lanes) or odd ones (its input's delayed lanes) as the second stage takes them.
template <int a, int b>
__attribute__ ((always_inline, target ("avx512f"))) inline __m128 lastSectionLanes (__m512 v) noexcept
{
    return __builtin_shufflevector (v, v, a, a, b, b);
}
#endif
} // namespace sorbel::halfband
