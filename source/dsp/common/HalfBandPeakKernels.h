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

namespace sorbel::dsp::halfband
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

// Lanes a, a, b, b of a 16-lane register: the last section's even samples (a and b its outputs'
// direct lanes) or odd ones (its input's delayed lanes) as the second stage takes them.
template <int a, int b>
__attribute__ ((always_inline, target ("avx512f"))) inline __m128 lastSectionLanes (__m512 v) noexcept
{
    return __builtin_shufflevector (v, v, a, a, b, b);
}
#endif
} // namespace sorbel::dsp::halfband
