#pragma once

/*  The parts of the half-band up-sampler's peak reading that another loop can share: the section
    step of a four-lane register, and the AVX and AVX-512 kernels that take a channel pair through
    both stages of a 4x reading in one pass. The kernels are latency-bound (each sample waits on
    the sections' states), so they leave much of the processor's arithmetic units idle; a caller with
    independent work over the same samples passes it as `beside`, whose steps the kernel runs in
    its own loop between its own (see NothingBeside). The peak's operations and their order are
    the same with or without it.

    The AVX-512 kernel itself is in HalfBandPeakKernelBody.h, compiled by each source that runs it for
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

// The work a caller runs beside a kernel, in sample order over the same n samples: one (t) for
// sample t alone (after the kernel's step for it). The AVX kernel calls busyAt (t, pair) after
// its step for sample t, with the pair it read (sample t of A and B in lanes 0 and 1), where
// every section is busy (the work then reads its constants from memory, leaving the registers to
// both loops' states; placed before the kernel's step, the work's states went to the stack, as
// the compiler held the kernel's next inputs in registers across it). The AVX-512 kernel, for
// samples t to t + 3, calls readFour (t) and then, around its step for each sample k of the
// four, firstPart (k) before it and secondPart (k) between the step's even and odd second-stage
// samples. Spread so finely, the work's instructions reach the scheduler while the kernel's wait
// on their states; in one lump after four steps they would queue behind them. This one does
// nothing.
struct NothingBeside
{
    void one (int) const noexcept {}
    void busyAt (int, __m128) const noexcept {}
    void readFour (int) const noexcept {}
    void firstPart (int) const noexcept {}
    void secondPart (int) const noexcept {}
};

// The 4x designs' two stages (four sections, then three, the direct paths one longer) as
// wavefronts in AVX registers: the first stage's sections two to a register (0 and 1, 2 and 3;
// each quarter in the lane order above), the second's likewise (0 and 1, then 2 in a register's
// upper half). At each step section j works on the sample section j - 1 gave at the step before,
// so one multiply, add, multiply and subtract step two sections at once; the second stage steps
// twice for each step of the first (its even and odd samples). Each section still does its own
// operations in its own order on the same values, never fused (AVX proper, no FMA): only when
// they happen changes. What bounds the pass is each section's wait on its own state from its
// previous sample (twice as long in the second stage, with two samples a step), and at that pace
// the wavefront leaves room beside it. The last sections' even samples are their outputs' direct
// lanes, the odd ones their inputs' delayed lanes (that path has one section less). Only the
// largest magnitude of the second stage's samples is kept (a NaN sample leaves the lane's maximum
// as it was: the maximum takes its second operand), and each channel's largest input magnitude.
struct AvxPeakWavefront
{
#define SORBEL_WAVEFRONT_MEMBER __attribute__ ((always_inline, target ("avx"))) inline
    static constexpr int firstSections = 4, secondSections = 3;
    const float* inA;
    const float* inB;
    int n;
    const float* alphas1;
    const float* alphas2;
    __m256 s10, s11, s20;      // states: the first stage's sections 0|1 and 2|3, the second's 0|1
    // The second stage's section 2 in the upper half, where its input (section 1's output) is in
    // o20: no lane moves on its way in. The lower half runs section 1's coefficients on section
    // 0's outputs, an allpass of bounded samples whose outputs nothing reads.
    __m256 s21;
    __m256 o10, o11, o20;      // what those registers gave at the step before
    __m256 firstIn;            // the first stage's sections 2|3 input at the last step

    // The largest magnitudes so far, the samples' and the input's (lanes A, B, A, B). Kept in
    // memory: a maximum waits one operation on the one before, so it can take the detour, and
    // the registers are left to the states.
    struct Maxima
    {
        __m256 best;
        __m128 inputBest;
    };
    Maxima* maxima;

    SORBEL_WAVEFRONT_MEMBER AvxPeakWavefront (const float* a, const float* b, int length, const float* a1, const float* s1,
                                              const float* a2, const float* s2, Maxima& m) noexcept
        : inA (a), inB (b), n (length), alphas1 (a1), alphas2 (a2), s10 (_mm256_loadu_ps (s1)), s11 (_mm256_loadu_ps (s1 + 8)),
          s20 (_mm256_loadu_ps (s2)), s21 (_mm256_insertf128_ps (_mm256_setzero_ps(), _mm_loadu_ps (s2 + 8), 1)),
          o10 (_mm256_setzero_ps()), o11 (_mm256_setzero_ps()), o20 (_mm256_setzero_ps()), firstIn (_mm256_setzero_ps()), maxima (&m)
    {
    }

    // Copied member by member: a copy of the whole record would go through memory, and the copy
    // that the busy steps run on lives in registers.
    SORBEL_WAVEFRONT_MEMBER AvxPeakWavefront (const AvxPeakWavefront& other) noexcept { *this = other; }
    SORBEL_WAVEFRONT_MEMBER AvxPeakWavefront& operator= (const AvxPeakWavefront& other) noexcept
    {
        inA = other.inA;
        inB = other.inB;
        n = other.n;
        alphas1 = other.alphas1;
        alphas2 = other.alphas2;
        s10 = other.s10;
        s11 = other.s11;
        s20 = other.s20;
        s21 = other.s21;
        o10 = other.o10;
        o11 = other.o11;
        o20 = other.o20;
        firstIn = other.firstIn;
        maxima = other.maxima;
        return *this;
    }

    static SORBEL_WAVEFRONT_MEMBER __m256 magnitudeBits() noexcept { return _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)); }

    // `next` where `active` (each lane all ones or all zeros) is set, `kept` elsewhere, in bit
    // operations: GCC 12 turns _mm256_blendv_ps into a select on the mask's sign, a compare of
    // 32-bit integer lanes that AVX without AVX2 lacks, and expands it into a test and branch per
    // lane (eight a register), which a host's pause between blocks leaves unpredicted.
    static SORBEL_WAVEFRONT_MEMBER __m256 select (__m256 active, __m256 next, __m256 kept) noexcept
    {
        return _mm256_or_ps (_mm256_and_ps (active, next), _mm256_andnot_ps (active, kept));
    }

    // One section pair: output a * v + s, state v - a * output; where `masked`, the lanes of
    // sections without a sample at this step keep their states.
    template <bool masked>
    static SORBEL_WAVEFRONT_MEMBER __m256 sections (__m256 v, const float* alphas, __m256& s, __m256 active) noexcept
    {
        const __m256 a = _mm256_loadu_ps (alphas);
        const __m256 o = _mm256_add_ps (_mm256_mul_ps (a, v), s);
        const __m256 next = _mm256_sub_ps (v, _mm256_mul_ps (a, o));
        s = masked ? select (active, next, s) : next;
        return o;
    }

    // The first stage's step with x (A, A, B, B) entering section 0. The sample leaving section 3
    // is then in the upper halves of o11 (its output) and firstIn (its input).
    template <bool masked>
    SORBEL_WAVEFRONT_MEMBER void firstStage (__m128 x, __m256 active0, __m256 active1) noexcept
    {
        const __m256 v0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (x), _mm256_castps256_ps128 (o10), 1);
        firstIn = _mm256_permute2f128_ps (o10, o11, 0x21);
        o10 = sections<masked> (v0, alphas1, s10, active0);
        o11 = sections<masked> (firstIn, alphas1 + 8, s11, active1);
    }

    // The second stage's inputs from the sample leaving the first: its even samples, then its odd
    // ones, each in the upper half (A, A, B, B).
    SORBEL_WAVEFRONT_MEMBER __m256 evenSamples() const noexcept { return _mm256_shuffle_ps (o11, o11, _MM_SHUFFLE (2, 2, 0, 0)); }
    SORBEL_WAVEFRONT_MEMBER __m256 oddSamples() const noexcept { return _mm256_shuffle_ps (firstIn, firstIn, _MM_SHUFFLE (3, 3, 1, 1)); }

    // The second stage's step with the upper half of `in` entering section 0; returns the samples
    // leaving section 2 (A even, A odd, B even, B odd) in the upper half.
    template <bool masked>
    SORBEL_WAVEFRONT_MEMBER __m256 secondStage (__m256 in, __m256 active0, __m256 active1) noexcept
    {
        const __m256 v0 = _mm256_permute2f128_ps (in, o20, 0x21);
        const __m256 v1 = o20;
        o20 = sections<masked> (v0, alphas2, s20, active0);
        const __m256 o = sections<masked> (v1, alphas2 + 4, s21, active1);
        return _mm256_blend_ps (o, v1, 0xa0);
    }

    // Input sample t of both channels in lanes 0 and 1 (A, B), taken into the input maxima.
    SORBEL_WAVEFRONT_MEMBER __m128 pairAt (int t) noexcept
    {
        const __m128 pair = _mm_unpacklo_ps (_mm_load_ss (inA + t), _mm_load_ss (inB + t));
        maxima->inputBest = _mm_max_ps (_mm_and_ps (pair, _mm256_castps256_ps128 (magnitudeBits())), maxima->inputBest);
        return pair;
    }

    // A pair as the first stage takes it (A, A, B, B).
    static SORBEL_WAVEFRONT_MEMBER __m128 spread (__m128 pair) noexcept { return _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 0, 0)); }
    SORBEL_WAVEFRONT_MEMBER __m128 readOne (int t) noexcept { return spread (pairAt (t)); }

    // Steps with every section busy: first (before the sample is read) the coefficients' and
    // maxima's addresses hidden from the compiler, so that it reads them from memory at each
    // step instead of keeping them in registers, which hold the states (this loop's and those
    // of the work beside it).
    SORBEL_WAVEFRONT_MEMBER void beginBusyStep() noexcept { asm ("" : "+r"(alphas1), "+r"(alphas2), "+r"(maxima)); }
    SORBEL_WAVEFRONT_MEMBER void busyFirstStep (__m128 x) noexcept { firstStage<false> (x, _mm256_setzero_ps(), _mm256_setzero_ps()); }
    SORBEL_WAVEFRONT_MEMBER __m256 busyEven() noexcept { return secondStage<false> (evenSamples(), _mm256_setzero_ps(), _mm256_setzero_ps()); }
    SORBEL_WAVEFRONT_MEMBER void busyOdd (__m256 even) noexcept
    {
        const __m256 odd = secondStage<false> (oddSamples(), _mm256_setzero_ps(), _mm256_setzero_ps());
        const __m256 both = _mm256_permute2f128_ps (even, odd, 0x31);
        maxima->best = _mm256_max_ps (_mm256_and_ps (both, magnitudeBits()), maxima->best);
    }

    // The lanes of sections first to last in a register whose lanes 0-3 are section `lowest`'s
    // and 4-7 the next one's.
    static SORBEL_WAVEFRONT_MEMBER __m256 activeLanes (int lowest, int first, int last) noexcept
    {
        const __m256 index = _mm256_set_ps (1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        const __m256 from = _mm256_set1_ps (static_cast<float> (first - lowest)), to = _mm256_set1_ps (static_cast<float> (last - lowest));
        return _mm256_and_ps (_mm256_cmp_ps (index, from, _CMP_GE_OQ), _mm256_cmp_ps (index, to, _CMP_LE_OQ));
    }

    // The second stage's step u at the block's edges, where sections j with u - j outside
    // 0 .. 2n - 1 have no sample.
    SORBEL_CHAIN_PATH_SHARED __attribute__ ((target ("avx"), noinline)) void secondAtEdge (__m256 in, int u) noexcept
    {
        const int first = std::max (0, u - 2 * n + 1), last = std::min (secondSections - 1, u);
        const __m256 out = secondStage<true> (in, activeLanes (0, first, last), activeLanes (1, first, last));
        if (u >= secondSections - 1)
            maxima->best = _mm256_max_ps (_mm256_and_ps (_mm256_permute2f128_ps (out, out, 0x11), magnitudeBits()), maxima->best);
    }

    // The first stage's step t at the block's edges (sections j with t - j outside 0 .. n - 1
    // have no sample; past the last one nothing enters), with the second stage's steps for the
    // sample leaving it; from t = n + 2 on, the second stage's last two steps.
    SORBEL_CHAIN_PATH_SHARED __attribute__ ((target ("avx"), noinline)) void stepAtEdge (int t) noexcept
    {
        const __m128 x = t < n ? readOne (t) : _mm_setzero_ps();
        const int first = std::max (0, t - n + 1), last = std::min (firstSections - 1, t);
        firstStage<true> (x, activeLanes (0, first, last), activeLanes (2, first, last));
        if (t >= firstSections - 1)
        {
            const int u = 2 * (t - (firstSections - 1));
            secondAtEdge (evenSamples(), u);
            secondAtEdge (oddSamples(), u + 1);
        }
        if (t == n + firstSections - 2)
            for (int u = 2 * n; u < 2 * n + secondSections - 1; ++u)
                secondAtEdge (_mm256_setzero_ps(), u);
    }

    // The states back, the input peaks (A, B) where asked, and the larger of `largest` and the
    // samples' magnitudes.
    SORBEL_WAVEFRONT_MEMBER float finish (float* s1, float* s2, float* samplePeaks, float largest) const noexcept
    {
        _mm256_storeu_ps (s1, s10);
        _mm256_storeu_ps (s1 + 8, s11);
        _mm256_storeu_ps (s2, s20);
        _mm_storeu_ps (s2 + 8, _mm256_extractf128_ps (s21, 1));
        if (samplePeaks != nullptr)
        {
            alignas (16) float inputs[lanes];
            _mm_store_ps (inputs, maxima->inputBest);
            samplePeaks[0] = std::max (inputs[0], inputs[2]);
            samplePeaks[1] = std::max (inputs[1], inputs[3]);
        }
        return largestOfEight (maxima->best, largest);
    }
#undef SORBEL_WAVEFRONT_MEMBER
};

// The 4x peak reading of a channel pair over n input samples (AvxPeakWavefront), with the work
// beside in the same loop: one (t) after the step of each of the first samples, while the
// wavefront's sections fill, and busyAt (t, pair) after the step of every later sample, once
// every section is busy.
template <typename Beside = NothingBeside>
SORBEL_CHAIN_PATH_SHARED __attribute__ ((target ("avx"))) inline float runPairTwoStagesPeakAvx (
    const float* inA, const float* inB, const float* alphas1, float* states1, const float* alphas2, float* states2, int n,
    float largest, float* samplePeaks, Beside&& beside = {}) noexcept
{
    // The steps at the edges run in calls of their own on a wavefront in memory, the busy ones
    // on a copy that lives in registers.
    AvxPeakWavefront::Maxima maxima { _mm256_set1_ps (largest), _mm_setzero_ps() };
    AvxPeakWavefront edges (inA, inB, n, alphas1, states1, alphas2, states2, maxima);

    // Every section is busy from step 4 to the last sample's.
    const int edge = std::min (n, AvxPeakWavefront::firstSections);
    int t = 0;
    for (; t < edge; ++t)
    {
        edges.stepAtEdge (t);
        beside.one (t);
    }

    if (t < n)
    {
        AvxPeakWavefront w = edges;
        for (; t < n; ++t)
        {
            w.beginBusyStep();
            const __m128 pair = w.pairAt (t);
            w.busyFirstStep (AvxPeakWavefront::spread (pair));
            w.busyOdd (w.busyEven());
            beside.busyAt (t, pair);
        }
        edges = w;
    }

    for (; t < n + AvxPeakWavefront::firstSections - 1; ++t)
        edges.stepAtEdge (t);
    return edges.finish (states1, states2, samplePeaks, largest);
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
