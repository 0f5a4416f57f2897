#include "dsp/common/DcCutStereo.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/common/ExactVectorArithmetic.h"
#include "dsp/common/StereoSumsAvx.h"
#include "dsp/common/ZeroBits.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{

// Both channels as the two lanes of a register, one sample after the other.
template <bool writeOutput>
void runTwoLanes (float* left, float* right, int n, double a, double b, double mix, DcCutStereoState& state) noexcept
{
    const __m128d coefA = _mm_set1_pd (a), coefB = _mm_set1_pd (b), mixes = _mm_set1_pd (mix);
    __m128d previousIn = _mm_loadu_pd (state.previousInput), previousOut = _mm_loadu_pd (state.previousOutput);
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        const __m128d y = _mm_add_pd (_mm_mul_pd (coefA, _mm_sub_pd (x, previousIn)), _mm_mul_pd (coefB, previousOut));
        previousIn = x;
        previousOut = y;
        if constexpr (writeOutput)
        {
            const __m128 out = _mm_cvtpd_ps (_mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), mixes)));
            _mm_store_ss (left + i, out);
            _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    }
    _mm_storeu_pd (state.previousInput, previousIn);
    _mm_storeu_pd (state.previousOutput, previousOut);
}

#if SORBEL_X86_AVX_TARGETS
// No sums taken beside the pass.
struct NoSums
{
    __attribute__ ((always_inline, target ("avx"))) void add (__m128, __m128) noexcept {}
};

// Four samples of both channels at a time in one pass: the differences a * (x[i] - x[i-1]) four
// at a time (the previous sample taken from the registers, as the outputs overwrite the inputs),
// the recursion through them in (left, right) pairs, then the blends four at a time. Only the
// recursion waits on the previous output; the rest of the next group runs beside it. A unit mix
// leaves out the multiply by 1, which changes nothing.
//
// With Sums (StereoSumsAvx) the pass also takes the sums of its output, each group from the
// registers it was stored from, in sample order, two groups after the pass made it: by then its
// samples are there and the sums' additions wait for nothing while the recursion runs (the same
// additions one group behind took 1.33-1.41 us a 512-sample block, at once 1.61-1.72, and the
// sums' own pass after the cut 1.49-1.62; two behind, 1.23-1.25, ChainDcCut/taps:1).
template <bool writeOutput, bool unitMix, typename Sums = NoSums>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) void runWide (float* left, float* right, int n, double a, double b, double mix,
                                                                 DcCutStereoState& state, StereoSums* sumsOut = nullptr) noexcept
{
    Sums sums;
    // The last two groups the pass made, for the sums (the newer in last).
    __m128 lastOutLeft = _mm_setzero_ps(), lastOutRight = _mm_setzero_ps();
    __m128 olderOutLeft = _mm_setzero_ps(), olderOutRight = _mm_setzero_ps();
    const __m256d coefA = _mm256_set1_pd (a), mixes = _mm256_set1_pd (mix);
    const __m128d coefB = _mm_set1_pd (b);
    __m128d y = _mm_loadu_pd (state.previousOutput);
    // The group before, widened; only its last lane is read.
    __m256d lastL = _mm256_set1_pd (state.previousInput[0]), lastR = _mm256_set1_pd (state.previousInput[1]);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d xl = _mm256_cvtps_pd (_mm_loadu_ps (left + i)), xr = _mm256_cvtps_pd (_mm_loadu_ps (right + i));
        // (x[i-1], x[i], x[i+1], x[i+2])
        const __m256d pl = _mm256_shuffle_pd (_mm256_permute2f128_pd (lastL, xl, 0x21), xl, 5);
        const __m256d pr = _mm256_shuffle_pd (_mm256_permute2f128_pd (lastR, xr, 0x21), xr, 5);
        lastL = xl;
        lastR = xr;
        const __m256d ul = _mm256_mul_pd (coefA, _mm256_sub_pd (xl, pl)), ur = _mm256_mul_pd (coefA, _mm256_sub_pd (xr, pr));
        const __m256d even = _mm256_unpacklo_pd (ul, ur);   // samples i and i + 2
        const __m256d odd = _mm256_unpackhi_pd (ul, ur);    // samples i + 1 and i + 3

        const __m128d y0 = _mm_add_pd (_mm256_castpd256_pd128 (even), _mm_mul_pd (coefB, y));
        const __m128d y1 = _mm_add_pd (_mm256_castpd256_pd128 (odd), _mm_mul_pd (coefB, y0));
        const __m128d y2 = _mm_add_pd (_mm256_extractf128_pd (even, 1), _mm_mul_pd (coefB, y1));
        y = _mm_add_pd (_mm256_extractf128_pd (odd, 1), _mm_mul_pd (coefB, y2));

        if constexpr (writeOutput)
        {
            const __m256d first = _mm256_insertf128_pd (_mm256_castpd128_pd256 (y0), y2, 1);
            const __m256d second = _mm256_insertf128_pd (_mm256_castpd128_pd256 (y1), y, 1);
            const __m256d yl = _mm256_unpacklo_pd (first, second), yr = _mm256_unpackhi_pd (first, second);
            __m256d dl = _mm256_sub_pd (yl, xl), dr = _mm256_sub_pd (yr, xr);
            if constexpr (! unitMix)
            {
                dl = _mm256_mul_pd (dl, mixes);
                dr = _mm256_mul_pd (dr, mixes);
            }
            const __m128 outLeft = _mm256_cvtpd_ps (_mm256_add_pd (xl, dl)), outRight = _mm256_cvtpd_ps (_mm256_add_pd (xr, dr));
            _mm_storeu_ps (left + i, outLeft);
            _mm_storeu_ps (right + i, outRight);
            if (i >= 8)
                sums.add (olderOutLeft, olderOutRight);
            olderOutLeft = lastOutLeft;
            olderOutRight = lastOutRight;
            lastOutLeft = outLeft;
            lastOutRight = outRight;
        }
    }

    double previousLeft = _mm_cvtsd_f64 (_mm_unpackhi_pd (_mm256_extractf128_pd (lastL, 1), _mm256_extractf128_pd (lastL, 1)));
    double previousRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (_mm256_extractf128_pd (lastR, 1), _mm256_extractf128_pd (lastR, 1)));
    // The groups still waiting for the sums, then the samples after them one at a time (below).
    const int groupsEnd = i;
    if (groupsEnd > 4)
        sums.add (olderOutLeft, olderOutRight);
    if (groupsEnd > 0)
        sums.add (lastOutLeft, lastOutRight);
    for (; i < n; ++i)
    {
        const double xl = left[i], xr = right[i];
        y = _mm_add_pd (_mm_set_pd (a * (xr - previousRight), a * (xl - previousLeft)), _mm_mul_pd (coefB, y));
        previousLeft = xl;
        previousRight = xr;
        if constexpr (writeOutput)
        {
            left[i] = static_cast<float> (xl + (_mm_cvtsd_f64 (y) - xl) * mix);
            right[i] = static_cast<float> (xr + (_mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)) - xr) * mix);
        }
    }

    state.previousInput[0] = previousLeft;
    state.previousInput[1] = previousRight;
    _mm_storeu_pd (state.previousOutput, y);

    if constexpr (! std::is_same_v<Sums, NoSums>)
        *sumsOut = sums.finish (left, right, groupsEnd, n);
    else
        (void) sumsOut;
}

// The usual block's pass (a unit mix, the sums with the double squares) in a function of its own:
// GCC places a template's instances in the hot text section whatever section the template asks
// for, and this one belongs with the rest of the usual block's code.
SORBEL_CHAIN_PATH __attribute__ ((target ("avx"), flatten)) void runWideUnitSummed (float* left, float* right, int n, double a, double b,
                                                                                 double mix, DcCutStereoState& state,
                                                                                 StereoSums* sums) noexcept
{
    runWide<true, true, StereoSumsAvx<true, true>> (left, right, n, a, b, mix, state, sums);
}

// The pass with the sums of its output taken beside it (a mix above 0).
template <bool unitMix>
SORBEL_BLOCK_PATH void runWideSummed (float* left, float* right, int n, double a, double b, double mix, DcCutStereoState& state,
                                      const DcCutOutputTaps& taps) noexcept
{
    if (taps.withDoubleSquares)
        runWide<true, unitMix, StereoSumsAvx<true, true>> (left, right, n, a, b, mix, state, taps.sums);
    else
        runWide<true, unitMix, StereoSumsAvx<false, true>> (left, right, n, a, b, mix, state, taps.sums);
}

#endif

// A filter at rest (every state +0.0) on a silent block (every sample +0.0), where one step of it
// gives +0.0 again, output and state: every step of the block then repeats that step, so the
// samples and the states stay as they are and the taps are those of a block of zeros. Both
// recursions make one step as the passes above do.
bool restsThroughSilence (const float* left, const float* right, int n, double a, double b, float mix,
                          const DcCutStereoState& state) noexcept
{
    if (SORBEL_MOSTLY (! allZeroBits (state.previousInput, 2) || ! allZeroBits (state.previousOutput, 2)))
        return false;

    const double x = 0.0, previousInput = 0.0, previousOutput = 0.0;
    const double y = a * (x - previousInput) + b * previousOutput;
    const double mixValue = mix;
    const bool blendAtRest = mix <= 0.0f || isPositiveZero (static_cast<float> (x + (y - x) * mixValue));
    return isPositiveZero (y) && blendAtRest && allZeroBits (left, n) && allZeroBits (right, n);
}
} // namespace

SORBEL_CHAIN_PATH void runDcCutStereo (float* left, float* right, int n, double a, double b, float mix, DcCutStereoState& state,
                                  bool baselineOnly, const DcCutOutputTaps& taps) noexcept
{
    if (SORBEL_RARELY (n <= 0))
    {
        if (taps.sums != nullptr)
            *taps.sums = {};
        return;
    }

    if (SORBEL_RARELY (restsThroughSilence (left, right, n, a, b, mix, state)))
    {
        if (taps.copyLeft != nullptr && taps.copyRight != nullptr)
        {
            std::fill (taps.copyLeft, taps.copyLeft + n, 0.0f);
            std::fill (taps.copyRight, taps.copyRight + n, 0.0f);
        }
        if (taps.sums != nullptr)
            *taps.sums = {};
        return;
    }

    const double mixValue = mix;
    bool wide = false, summed = false;
#if SORBEL_X86_AVX_TARGETS
    wide = ! baselineOnly && sorbel::processorHasAvx();
    if (SORBEL_MOSTLY (wide))
    {
        if (SORBEL_RARELY (mix <= 0.0f))
            runWide<false, false> (left, right, n, a, b, mixValue, state);
        else if (SORBEL_MOSTLY (taps.sums != nullptr))
        {
            if (SORBEL_MOSTLY (mix == 1.0f && taps.withDoubleSquares))
                runWideUnitSummed (left, right, n, a, b, mixValue, state, taps.sums);
            else if (mix == 1.0f)
                runWideSummed<true> (left, right, n, a, b, mixValue, state, taps);
            else
                runWideSummed<false> (left, right, n, a, b, mixValue, state, taps);
            summed = true;
        }
        else if (mix == 1.0f)
            runWide<true, true> (left, right, n, a, b, mixValue, state);
        else
            runWide<true, false> (left, right, n, a, b, mixValue, state);
    }
#endif
    if (! wide)
    {
        if (mix > 0.0f)
            runTwoLanes<true> (left, right, n, a, b, mixValue, state);
        else
            runTwoLanes<false> (left, right, n, a, b, mixValue, state);
    }

    // The copy after the pass (taken inside the recursion's loop it made the loop slower), the
    // sums there where the pass did not take them.
    if (taps.copyLeft != nullptr && taps.copyRight != nullptr)
    {
        std::copy (left, left + n, taps.copyLeft);
        std::copy (right, right + n, taps.copyRight);
    }
    if (taps.sums != nullptr && ! summed)
        *taps.sums = sumStereo (left, right, n, taps.withDoubleSquares, true, baselineOnly);
}
} // namespace sorbel
