#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/ExactVectorArithmetic.h"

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

double loudnessFromPower (double power) noexcept
{
    return 10.0 * std::log10 (std::max (power, 1.0e-12)) - 0.691;
}

// Both channels share each step as the two lanes of one register; each lane rounds as the
// single-channel arithmetic does. With a second sum, each sample's energy is added to it as well.
namespace
{
template <bool secondSum>
double accumulatePaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left, const float* right,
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

double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                         const float* right, int n, double sum) noexcept
{
    return accumulatePaired<false> (shelf, highPass, left, right, n, sum, nullptr);
}

double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                         const float* right, int n, double sum, double& alsoSum) noexcept
{
    return accumulatePaired<true> (shelf, highPass, left, right, n, sum, &alsoSum);
}

#if SORBEL_X86_AVX_TARGETS
namespace
{
// Lanes: a's left, a's right, b's left, b's right. Only AVX proper is asked for (no FMA), so the
// compiler has no fused operation to contract into.
//
// Four samples at a time: each channel's four samples widened to double in one step, then turned
// so that each register holds one sample of all four channels. Each meter's sum takes its left
// and right squares added first (a horizontal add: the same two numbers, so the same sum) and then
// adds that to the running sum, in lanes 0 and 2 of one register. Where the high-pass's outer
// numerator coefficients are 1 (as the design makes them), their multiplies are left out: x * 1
// is x to the bit.
template <bool unitOuterNumerator>
__attribute__ ((target ("avx"))) void accumulateTwoMetersAvx (KWeightingRun& a, KWeightingRun& b, int n) noexcept
{
    // (Helpers as macros: a lambda would not inherit the function's AVX target.)
#define SORBEL_BOTH(field) _mm256_set_pd (b.field, b.field, a.field, a.field)
#define SORBEL_STATES(field) _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a.field)), _mm_loadu_pd (b.field), 1)
    const __m256d sb0 = SORBEL_BOTH (shelf.b0), sb1 = SORBEL_BOTH (shelf.b1), sb2 = SORBEL_BOTH (shelf.b2);
    const __m256d sa1 = SORBEL_BOTH (shelf.a1), sa2 = SORBEL_BOTH (shelf.a2);
    const __m256d hb0 = SORBEL_BOTH (highPass.b0), hb1 = SORBEL_BOTH (highPass.b1), hb2 = SORBEL_BOTH (highPass.b2);
    const __m256d ha1 = SORBEL_BOTH (highPass.a1), ha2 = SORBEL_BOTH (highPass.a2);
    __m256d s1 = SORBEL_STATES (shelf.s1), s2 = SORBEL_STATES (shelf.s2);
    __m256d h1 = SORBEL_STATES (highPass.s1), h2 = SORBEL_STATES (highPass.s2);
#undef SORBEL_BOTH
#undef SORBEL_STATES
    // Lane 0 a's sum, lane 2 b's; lanes 1 and 3 carry a's and b's second sums where they have
    // one (each lane adds the same energies as its neighbour), else copies that are never read.
    __m256d sums = _mm256_set_pd (b.alsoSum != nullptr ? *b.alsoSum : b.sum, b.sum,
                                  a.alsoSum != nullptr ? *a.alsoSum : a.sum, a.sum);

#define SORBEL_STEP(x) \
    { \
        const __m256d shelved = _mm256_add_pd (_mm256_mul_pd (sb0, x), s1); \
        s1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (sb1, x), _mm256_mul_pd (sa1, shelved)), s2); \
        s2 = _mm256_sub_pd (_mm256_mul_pd (sb2, x), _mm256_mul_pd (sa2, shelved)); \
        const __m256d y = _mm256_add_pd (unitOuterNumerator ? shelved : _mm256_mul_pd (hb0, shelved), h1); \
        h1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (hb1, shelved), _mm256_mul_pd (ha1, y)), h2); \
        h2 = _mm256_sub_pd (unitOuterNumerator ? shelved : _mm256_mul_pd (hb2, shelved), _mm256_mul_pd (ha2, y)); \
        const __m256d squares = _mm256_mul_pd (y, y); \
        sums = _mm256_add_pd (sums, _mm256_hadd_pd (squares, squares)); \
    }

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d aL = _mm256_cvtps_pd (_mm_loadu_ps (a.left + i)), aR = _mm256_cvtps_pd (_mm_loadu_ps (a.right + i));
        const __m256d bL = _mm256_cvtps_pd (_mm_loadu_ps (b.left + i)), bR = _mm256_cvtps_pd (_mm_loadu_ps (b.right + i));
        const __m256d aEven = _mm256_unpacklo_pd (aL, aR), aOdd = _mm256_unpackhi_pd (aL, aR);   // samples 0 and 2, 1 and 3
        const __m256d bEven = _mm256_unpacklo_pd (bL, bR), bOdd = _mm256_unpackhi_pd (bL, bR);
        const __m256d x0 = _mm256_permute2f128_pd (aEven, bEven, 0x20), x2 = _mm256_permute2f128_pd (aEven, bEven, 0x31);
        const __m256d x1 = _mm256_permute2f128_pd (aOdd, bOdd, 0x20), x3 = _mm256_permute2f128_pd (aOdd, bOdd, 0x31);
        SORBEL_STEP (x0)
        SORBEL_STEP (x1)
        SORBEL_STEP (x2)
        SORBEL_STEP (x3)
    }
    for (; i < n; ++i)
    {
        const __m128 pairA = _mm_unpacklo_ps (_mm_load_ss (a.left + i), _mm_load_ss (a.right + i));
        const __m128 pairB = _mm_unpacklo_ps (_mm_load_ss (b.left + i), _mm_load_ss (b.right + i));
        const __m256d x = _mm256_cvtps_pd (_mm_movelh_ps (pairA, pairB));
        SORBEL_STEP (x)
    }
#undef SORBEL_STEP

#define SORBEL_STORE(v, field) \
    _mm_storeu_pd (a.field, _mm256_castpd256_pd128 (v)); \
    _mm_storeu_pd (b.field, _mm256_extractf128_pd (v, 1))
    SORBEL_STORE (s1, shelf.s1);
    SORBEL_STORE (s2, shelf.s2);
    SORBEL_STORE (h1, highPass.s1);
    SORBEL_STORE (h2, highPass.s2);
#undef SORBEL_STORE
    const __m128d low = _mm256_castpd256_pd128 (sums), high = _mm256_extractf128_pd (sums, 1);
    a.sum = _mm_cvtsd_f64 (low);
    b.sum = _mm_cvtsd_f64 (high);
    if (a.alsoSum != nullptr)
        *a.alsoSum = _mm_cvtsd_f64 (_mm_unpackhi_pd (low, low));
    if (b.alsoSum != nullptr)
        *b.alsoSum = _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
}

} // namespace
#endif

void accumulateKWeightedEnergyTwoMeters (KWeightingRun a, KWeightingRun b, int n, bool baselineOnly) noexcept
{
#if SORBEL_X86_AVX_TARGETS
    // Two meters' stages share nothing; the same record given twice must run one after the other.
    if (! baselineOnly && sorbel::platform::processorHasAvx() && &a.shelf != &b.shelf && &a.highPass != &b.highPass)
    {
        const bool unitOuter = a.highPass.b0 == 1.0 && a.highPass.b2 == 1.0 && b.highPass.b0 == 1.0 && b.highPass.b2 == 1.0;
        if (unitOuter)
            accumulateTwoMetersAvx<true> (a, b, n);
        else
            accumulateTwoMetersAvx<false> (a, b, n);
        return;
    }
#else
    (void) baselineOnly;
#endif
    for (auto* run : { &a, &b })
        run->sum = run->alsoSum != nullptr
                       ? accumulateKWeightedEnergyPaired (run->shelf, run->highPass, run->left, run->right, n, run->sum, *run->alsoSum)
                       : accumulateKWeightedEnergyPaired (run->shelf, run->highPass, run->left, run->right, n, run->sum);
}
