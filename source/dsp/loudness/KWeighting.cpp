#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/ExactVectorArithmetic.h"
#include "dsp/common/HalfBandPeakKernels.h"
#include "dsp/common/ZeroBits.h"
#include "platform/BlockPath.h"

namespace sorbel
{
void KWeightingBiquad::clearState() noexcept
{
    s1[0] = s1[1] = 0.0;
    s2[0] = s2[1] = 0.0;
}

void designKWeightingFilters (KWeightingBiquad& shelf, KWeightingBiquad& highPass, double sampleRate) noexcept
{
    // The constants are BS.1770's prototype parameters: π × f0 for the corner frequencies,
    // the shelf gain in dB / 20, and the two Q values, as fitted to the printed 48 kHz tables.
    {
        const double k = std::tan (5284.078578647624 / sampleRate);
        const double vh = std::pow (10.0, 0.19999219269866736);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double q = 0.7071752369554193;
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan (119.80611514566837 / sampleRate);
        const double q = 0.5003270373253953;
        const double a0 = 1.0 + k / q + k * k;
        // The standard prints the numerator unnormalised (1, -2, 1), so the pass band has a gain
        // of a0 (+0.043 dB at 48 kHz, included in the -0.691 offset); kept to match its table.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    shelf.clearState();
    highPass.clearState();
}

SORBEL_CHAIN_PATH double loudnessFromPower (double power) noexcept
{
    return 10.0 * std::log10 (std::max (power, 1.0e-12)) - 0.691;
}

// The peak kernel's allpass sections (float; first stage 4, second 3, four lanes each) at rest
// (every state +0.0) on a silent run (every sample +0.0), where one section step from there gives
// +0.0 again, output and state (the kernels' operations in their order): every step of the run
// then repeats that step, so the states stay as they are and the reading meets only +0.0.
namespace
{
bool peakSilentAtRest (const KWeightingBesidePeak& peak, int n) noexcept
{
    constexpr int firstStage = 4 * 4, secondStage = 3 * 4;
    const auto& k = peak.kernel;
    if (SORBEL_MOSTLY (! allZeroBits (k.states1, firstStage) || ! allZeroBits (k.states2, secondStage)))
        return false;
    const auto sectionStaysAtRest = [] (float alpha)
    {
        const float v = 0.0f, state = 0.0f;
        const float out = alpha * v + state;
        return isPositiveZero (out) && isPositiveZero (v - alpha * out);
    };
    return std::all_of (k.alphas1, k.alphas1 + firstStage, sectionStaysAtRest)
        && std::all_of (k.alphas2, k.alphas2 + secondStage, sectionStaysAtRest)
        && allZeroBits (peak.left, n) && (peak.right == peak.left || allZeroBits (peak.right, n));
}
} // namespace

// Both channels share each step as the two lanes of one register; each lane rounds as the
// single-channel arithmetic does. With a second sum, each sample's energy is added to it as well.
namespace
{
template <bool secondSum>
SORBEL_BLOCK_PATH double accumulatePaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left, const float* right,
                         int n, double sum, double* alsoSum) noexcept
{
#if defined(__SSE2__)
    const __m128d sb0 = _mm_set1_pd (shelf.b0), sb1 = _mm_set1_pd (shelf.b1), sb2 = _mm_set1_pd (shelf.b2);
    const __m128d sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
    const __m128d hb0 = _mm_set1_pd (highPass.b0), hb1 = _mm_set1_pd (highPass.b1), hb2 = _mm_set1_pd (highPass.b2);
    const __m128d ha1 = _mm_set1_pd (highPass.a1), ha2 = _mm_set1_pd (highPass.a2);
    __m128d s1 = _mm_loadu_pd (shelf.s1), s2 = _mm_loadu_pd (shelf.s2);
    __m128d h1 = _mm_loadu_pd (highPass.s1), h2 = _mm_loadu_pd (highPass.s2);
    double second = secondSum ? *alsoSum : 0.0;

    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));

        const __m128d shelved = _mm_add_pd (_mm_mul_pd (sb0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (sb1, x), _mm_mul_pd (sa1, shelved)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (sb2, x), _mm_mul_pd (sa2, shelved));
        const __m128d y = _mm_add_pd (_mm_mul_pd (hb0, shelved), h1);
        h1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, shelved), _mm_mul_pd (ha1, y)), h2);
        h2 = _mm_sub_pd (_mm_mul_pd (hb2, shelved), _mm_mul_pd (ha2, y));

        const __m128d squares = _mm_mul_pd (y, y);
        const double energy = _mm_cvtsd_f64 (_mm_add_sd (squares, _mm_unpackhi_pd (squares, squares)));
        sum += energy;
        if constexpr (secondSum)
            second += energy;
    }

    _mm_storeu_pd (shelf.s1, s1);
    _mm_storeu_pd (shelf.s2, s2);
    _mm_storeu_pd (highPass.s1, h1);
    _mm_storeu_pd (highPass.s2, h2);
    if constexpr (secondSum)
        *alsoSum = second;
    return sum;
#else
    if constexpr (secondSum)
    {
        // The same filtering from the same states, once for each sum.
        auto shelfCopy = shelf, highPassCopy = highPass;
        *alsoSum = accumulateKWeightedEnergy (shelfCopy, highPassCopy, left, right, n, *alsoSum);
    }
    return accumulateKWeightedEnergy (shelf, highPass, left, right, n, sum);
#endif
}
} // namespace

SORBEL_BLOCK_PATH double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                         const float* right, int n, double sum) noexcept
{
    return accumulatePaired<false> (shelf, highPass, left, right, n, sum, nullptr);
}

SORBEL_BLOCK_PATH double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                         const float* right, int n, double sum, double& alsoSum) noexcept
{
    return accumulatePaired<true> (shelf, highPass, left, right, n, sum, &alsoSum);
}

#if SORBEL_X86_AVX_TARGETS
namespace
{
#define SORBEL_KWEIGHTING_KERNEL accumulateTwoMetersAvx
#define SORBEL_KWEIGHTING_LANES TwoMetersAvx
#define SORBEL_KWEIGHTING_TARGET "avx"
#include "dsp/loudness/KWeightingTwoMetersBody.h"
#undef SORBEL_KWEIGHTING_KERNEL
#undef SORBEL_KWEIGHTING_LANES
#undef SORBEL_KWEIGHTING_TARGET

#define SORBEL_KWEIGHTING_KERNEL accumulateTwoMetersAvx512
#define SORBEL_KWEIGHTING_LANES TwoMetersAvx512
#define SORBEL_KWEIGHTING_TARGET "avx512f,avx512vl"
#include "dsp/loudness/KWeightingTwoMetersBody.h"
#undef SORBEL_KWEIGHTING_KERNEL
#undef SORBEL_KWEIGHTING_LANES
#undef SORBEL_KWEIGHTING_TARGET

using namespace sorbel::halfband;

#define SORBEL_HALFBAND_PEAK_KERNEL runPairTwoStagesPeakAvx512Vl
#define SORBEL_HALFBAND_PEAK_TARGET "avx512f,avx512vl"
#include "dsp/common/HalfBandPeakKernelBody.h"
#undef SORBEL_HALFBAND_PEAK_KERNEL
#undef SORBEL_HALFBAND_PEAK_TARGET

// For a processor without the vector-length extension, where the filters run apart.
#define SORBEL_HALFBAND_PEAK_KERNEL runPairTwoStagesPeakAvx512F
#define SORBEL_HALFBAND_PEAK_TARGET "avx512f"
#include "dsp/common/HalfBandPeakKernelBody.h"
#undef SORBEL_HALFBAND_PEAK_KERNEL
#undef SORBEL_HALFBAND_PEAK_TARGET

// The peak reading's loop with the two meters' filters run beside it: the peak waits on its
// sections' states at every sample and the filters on theirs, so in one loop each fills the
// other's waits. Each side does its own operations in its own order on the same values.
template <bool unitOuterNumerator>
__attribute__ ((target ("avx512f,avx512vl"))) void accumulateTwoMetersBesidePeakAvx512 (KWeightingRun& a, KWeightingRun& b, int n,
                                                                                      KWeightingBesidePeak& peak) noexcept
{
    typename TwoMetersAvx512<unitOuterNumerator>::Table table;
    TwoMetersAvx512<unitOuterNumerator> meters (a, b, table);
    const auto& k = peak.kernel;
    peak.largest = runPairTwoStagesPeakAvx512Vl<3, true> (peak.left, peak.right, k.alphas1, k.states1, k.alphas2, k.states2, n,
                                                          peak.largest, peak.samplePeaks, meters);
    meters.finish();
}

// Two meters that are one (the same samples into the same filters from the same states): one
// meter's shelf and high-pass as a wavefront in the four lanes of one register, beside the AVX
// peak kernel in place of the two meters' lanes. Lanes: shelf left, shelf right, high-pass left,
// high-pass right; at each step the shelf takes sample t and the high-pass the shelf's output
// for sample t - 1, each with its own operations in its own order (a high-pass numerator of 1
// multiplies its sample exactly). The first step runs the shelf alone, finish the last high-pass
// step; each energy goes to all four sums (a's, a's second, b's, b's second) in sample order.
struct OneMeterWavefrontAvx
{
#define SORBEL_MEMBER __attribute__ ((always_inline, target ("avx"))) inline
    enum Coefficient { b0, b1, b2, a1, a2, coefficientCount };
    // The coefficients (shelf, shelf, high-pass, high-pass), and what waits a sample for its next
    // use, kept in memory for the registers the peak kernel needs: the second states and the sums.
    struct alignas (32) Table
    {
        double lanes[coefficientCount][4];
        __m256d s2, sums;
    };

    KWeightingRun& a;
    KWeightingRun& b;
    Table* table;
    __m256d s1, out;   // the first states; the last step's outputs (the shelf's in lanes 0 and 1)

    SORBEL_MEMBER OneMeterWavefrontAvx (KWeightingRun& first, KWeightingRun& second, Table& memory) noexcept
        : a (first), b (second), table (&memory),
          s1 (_mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a.shelf.s1)), _mm_loadu_pd (a.highPass.s1), 1)),
          out (_mm256_setzero_pd())
    {
        const auto& shelf = a.shelf;
        const auto& highPass = a.highPass;
        const double values[2][coefficientCount] { { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 },
                                                   { highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 } };
        for (int c = 0; c < coefficientCount; ++c)
            for (int lane = 0; lane < 4; ++lane)
                memory.lanes[c][lane] = values[lane / 2][c];
        memory.s2 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a.shelf.s2)), _mm_loadu_pd (a.highPass.s2), 1);
        memory.sums = _mm256_set_pd (b.alsoSum != nullptr ? *b.alsoSum : b.sum, b.sum, a.alsoSum != nullptr ? *a.alsoSum : a.sum, a.sum);
    }

    SORBEL_MEMBER __m256d k (Coefficient c) const noexcept { return _mm256_load_pd (table->lanes[c]); }

    // One step on v, the high-pass's lanes kept as they were where `keep` is 0b1100, the shelf's
    // where it is 0b0011; the high-pass's energy added where `energy`.
    template <int keep, bool energy>
    SORBEL_MEMBER void stepOn (__m256d v) noexcept
    {
        const __m256d s2 = table->s2;
        const __m256d o = _mm256_add_pd (_mm256_mul_pd (k (b0), v), s1);
        const __m256d nextS1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (k (b1), v), _mm256_mul_pd (k (a1), o)), s2);
        const __m256d nextS2 = _mm256_sub_pd (_mm256_mul_pd (k (b2), v), _mm256_mul_pd (k (a2), o));
        s1 = keep == 0 ? nextS1 : _mm256_blend_pd (nextS1, s1, keep);
        table->s2 = keep == 0 ? nextS2 : _mm256_blend_pd (nextS2, s2, keep);
        out = o;
        if constexpr (energy)
        {
            const __m256d squares = _mm256_mul_pd (o, o);
            const __m256d pairs = _mm256_hadd_pd (squares, squares);
            table->sums = _mm256_add_pd (table->sums, _mm256_permute2f128_pd (pairs, pairs, 0x11));
        }
    }

    // A sample (left, right in lanes 0 and 1) into the shelf, the shelf's last output into the
    // high-pass.
    SORBEL_MEMBER __m256d input (__m128 pair) const noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_cvtps_pd (pair)), _mm256_castpd256_pd128 (out), 1);
    }

    SORBEL_MEMBER void one (int t) noexcept
    {
        const __m128 pair = _mm_unpacklo_ps (_mm_load_ss (a.left + t), _mm_load_ss (a.right + t));
        if (t == 0)
            stepOn<0b1100, false> (input (pair));
        else
            stepOn<0, true> (input (pair));
    }

    // With the peak kernel's pair: the meters read the samples the peak reads.
    SORBEL_MEMBER void busyAt (int, __m128 pair) noexcept
    {
        asm ("" : "+r"(table));
        stepOn<0, true> (input (pair));
    }

    // The last sample's high-pass step, then the states and sums back into the runs.
    SORBEL_MEMBER void finish() noexcept
    {
        stepOn<0b0011, true> (_mm256_permute2f128_pd (out, out, 0x00));
        const __m128d shelf1 = _mm256_castpd256_pd128 (s1), highPass1 = _mm256_extractf128_pd (s1, 1);
        const __m128d shelf2 = _mm256_castpd256_pd128 (table->s2), highPass2 = _mm256_extractf128_pd (table->s2, 1);
        for (auto* run : { &a, &b })
        {
            _mm_storeu_pd (run->shelf.s1, shelf1);
            _mm_storeu_pd (run->shelf.s2, shelf2);
            _mm_storeu_pd (run->highPass.s1, highPass1);
            _mm_storeu_pd (run->highPass.s2, highPass2);
        }
        alignas (32) double sums[4];
        _mm256_store_pd (sums, table->sums);
        a.sum = sums[0];
        b.sum = sums[2];
        if (a.alsoSum != nullptr)
            *a.alsoSum = sums[1];
        if (b.alsoSum != nullptr)
            *b.alsoSum = sums[3];
    }
#undef SORBEL_MEMBER
};

// Whether two meters' runs are one beside a peak reading: the samples the peak reads, and shelves
// and high-passes alike to the bit (coefficients and states).
SORBEL_CHAIN_PATH bool runsAreOne (const KWeightingRun& a, const KWeightingRun& b, const KWeightingBesidePeak& peak) noexcept
{
    const auto alike = [] (const KWeightingBiquad& x, const KWeightingBiquad& y)
    {
        return std::memcmp (&x, &y, sizeof (KWeightingBiquad)) == 0;
    };
    return a.left == peak.left && a.right == peak.right && b.left == peak.left && b.right == peak.right
        && alike (a.shelf, b.shelf) && alike (a.highPass, b.highPass);
}

SORBEL_CHAIN_PATH __attribute__ ((target ("avx"))) void accumulateOneMeterBesidePeakAvx (KWeightingRun& a, KWeightingRun& b, int n,
                                                                                       KWeightingBesidePeak& peak) noexcept
{
    OneMeterWavefrontAvx::Table table;
    OneMeterWavefrontAvx meter (a, b, table);
    const auto& k = peak.kernel;
    peak.largest = runPairTwoStagesPeakAvx (peak.left, peak.right, k.alphas1, k.states1, k.alphas2, k.states2, n, peak.largest,
                                            peak.samplePeaks, meter);
    meter.finish();
}

// The same in AVX, with the meters' AVX lanes beside the AVX peak kernel.
template <bool unitOuterNumerator>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) void accumulateTwoMetersBesidePeakAvx (KWeightingRun& a, KWeightingRun& b, int n,
                                                                                        KWeightingBesidePeak& peak) noexcept
{
    typename TwoMetersAvx<unitOuterNumerator>::Table table;
    TwoMetersAvx<unitOuterNumerator> meters (a, b, table);
    const auto& k = peak.kernel;
    peak.largest = runPairTwoStagesPeakAvx (peak.left, peak.right, k.alphas1, k.states1, k.alphas2, k.states2, n, peak.largest,
                                            peak.samplePeaks, meters);
    meters.finish();
}

__attribute__ ((target ("avx512f"))) float peakAloneAvx512 (KWeightingBesidePeak& peak, int n) noexcept
{
    const auto& k = peak.kernel;
    return runPairTwoStagesPeakAvx512F<3, true> (peak.left, peak.right, k.alphas1, k.states1, k.alphas2, k.states2, n,
                                                 peak.largest, peak.samplePeaks);
}
} // namespace
#endif

SORBEL_BLOCK_PATH void accumulateKWeightedEnergyTwoMeters (KWeightingRun a, KWeightingRun b, int n, KWeightingEncoding widest) noexcept
{
#if SORBEL_X86_AVX_TARGETS
    // Two meters' stages share nothing; the same record given twice must run one after the other.
    const auto encoding = sorbel::widestEncodingUpTo (widest, true);
    if (encoding != KWeightingEncoding::sse2 && &a.shelf != &b.shelf && &a.highPass != &b.highPass)
    {
        const bool unitOuter = a.highPass.b0 == 1.0 && a.highPass.b2 == 1.0 && b.highPass.b0 == 1.0 && b.highPass.b2 == 1.0;
        const bool widestRegisters = encoding == KWeightingEncoding::avx512;
        if (widestRegisters && unitOuter)
            accumulateTwoMetersAvx512<true> (a, b, n);
        else if (widestRegisters)
            accumulateTwoMetersAvx512<false> (a, b, n);
        else if (unitOuter)
            accumulateTwoMetersAvx<true> (a, b, n);
        else
            accumulateTwoMetersAvx<false> (a, b, n);
        return;
    }
#else
    (void) widest;
#endif
    for (auto* run : { &a, &b })
        run->sum = run->alsoSum != nullptr
                       ? accumulateKWeightedEnergyPaired (run->shelf, run->highPass, run->left, run->right, n, run->sum, *run->alsoSum)
                       : accumulateKWeightedEnergyPaired (run->shelf, run->highPass, run->left, run->right, n, run->sum);
}

SORBEL_CHAIN_PATH void accumulateKWeightedEnergyTwoMetersBesidePeak (KWeightingRun a, KWeightingRun b, int n, KWeightingBesidePeak& peak) noexcept
{
#if SORBEL_X86_AVX_TARGETS
    if (n <= 0)
        return;

    // A silent run through sections at rest: the meters' filters alone (their high-pass never
    // rests: with denormals flushed its states circle among the smallest normal numbers), and
    // the reading of +0.0 magnitudes leaves the largest as the kernels' maxima would.
    if (SORBEL_RARELY (peakSilentAtRest (peak, n)))
    {
        accumulateKWeightedEnergyTwoMeters (a, b, n, peak.kernel.encoding);
        peak.largest = peak.largest < 0.0f ? 0.0f : peak.largest;
        peak.samplePeaks[0] = peak.samplePeaks[1] = 0.0f;
        return;
    }

    const bool unitOuter = a.highPass.b0 == 1.0 && a.highPass.b2 == 1.0 && b.highPass.b0 == 1.0 && b.highPass.b2 == 1.0;
    const bool twoMeters = &a.shelf != &b.shelf && &a.highPass != &b.highPass;

    // The up-sampler gives an AVX kernel only where the processor has AVX.
    if (SORBEL_MOSTLY (peak.kernel.encoding == KWeightingEncoding::avx))
    {
        // Beside the peak, b's samples are those the peak reads.
        const bool peakReadsB = b.left == peak.left && b.right == peak.right;
        if (twoMeters && runsAreOne (a, b, peak))
            accumulateOneMeterBesidePeakAvx (a, b, n, peak);
        else if (twoMeters && peakReadsB && unitOuter)
            accumulateTwoMetersBesidePeakAvx<true> (a, b, n, peak);
        else if (twoMeters && peakReadsB)
            accumulateTwoMetersBesidePeakAvx<false> (a, b, n, peak);
        else
        {
            accumulateKWeightedEnergyTwoMeters (a, b, n, KWeightingEncoding::avx);
            peak.largest = runPairTwoStagesPeakAvx (peak.left, peak.right, peak.kernel.alphas1, peak.kernel.states1,
                                                    peak.kernel.alphas2, peak.kernel.states2, n, peak.largest, peak.samplePeaks);
        }
        return;
    }

    // The up-sampler gives its AVX-512 kernel only where the processor has AVX-512; the filters
    // run in its loop where it also has the vector-length extension.
    if (sorbel::widestEncodingUpTo (KWeightingEncoding::avx512, true) == KWeightingEncoding::avx512 && twoMeters)
    {
        if (unitOuter)
            accumulateTwoMetersBesidePeakAvx512<true> (a, b, n, peak);
        else
            accumulateTwoMetersBesidePeakAvx512<false> (a, b, n, peak);
        return;
    }

    accumulateKWeightedEnergyTwoMeters (a, b, n);
    peak.largest = peakAloneAvx512 (peak, n);
#else
    (void) a;
    (void) b;
    (void) n;
    (void) peak;
#endif
}
} // namespace sorbel
