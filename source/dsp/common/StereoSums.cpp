/*
 * Adds up a stereo run's squares, products and peaks with a loop chosen at run time. sumStereo
 * turns its two flags into template arguments, so the loops carry no tests for them, and sumOnBest
 * then picks the AVX or the SSE2 loop. Both loops take whole groups of four samples and pass the
 * index they stopped at to a shared finish, which adds the remaining samples to the same sums.
 */
#include "dsp/common/StereoSums.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/ExactVectorArithmetic.h"
#include "dsp/common/StereoSumsAvx.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{

// Each of the two channels' sums is one lane of a register; the pairs (left, right) in order.
template <bool withDoubleSquares, bool withPeaks>
StereoSums sumBaseline (const float* left, const float* right, int n) noexcept
{
    StereoSums sums;
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128d squares = _mm_setzero_pd(), products = _mm_setzero_pd(), singleSquares = _mm_setzero_pd();
    __m128 peakLeft = _mm_setzero_ps(), peakRight = _mm_setzero_ps();
    const auto addPair = [&] (__m128 pair, __m128 pairSquared)
    {
        if constexpr (withDoubleSquares)
        {
            // Widened before squaring, whereas pairSquared was rounded to single first, so the two
            // kinds of sum can differ in their last digits.
            const __m128d x = _mm_cvtps_pd (pair);
            squares = _mm_add_pd (squares, _mm_mul_pd (x, x));
            // Only the low lane counts here: x holds (L, R), its high half moved down gives R, and
            // the low product is L·R.
            products = _mm_add_sd (products, _mm_mul_sd (x, _mm_unpackhi_pd (x, x)));
        }
        singleSquares = _mm_add_pd (singleSquares, _mm_cvtps_pd (pairSquared));
    };
    int i = 0;
    // With n = 10 the groups start at 0 and 4, i stops at 8, and samples 8 and 9 are left to
    // finishStereoSums.
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        if constexpr (withPeaks)
        {
            // The running peak is the second operand because maxps returns that one when either is
            // NaN.
            peakLeft = _mm_max_ps (_mm_and_ps (l, magnitudeBits), peakLeft);
            peakRight = _mm_max_ps (_mm_and_ps (r, magnitudeBits), peakRight);
        }
        const __m128 first = _mm_unpacklo_ps (l, r), second = _mm_unpackhi_ps (l, r);   // L0 R0 L1 R1, L2 R2 L3 R3
        const __m128 firstSquared = _mm_mul_ps (first, first), secondSquared = _mm_mul_ps (second, second);
        addPair (first, firstSquared);
        // The widening reads just the two low lanes, so the upper pair is moved down first.
        // Floating-point sums depend on order, so the four calls must stay in sample order.
        addPair (_mm_movehl_ps (first, first), _mm_movehl_ps (firstSquared, firstSquared));
        addPair (second, secondSquared);
        addPair (_mm_movehl_ps (second, second), _mm_movehl_ps (secondSquared, secondSquared));
    }
    alignas (16) double lanes[2];
    _mm_store_pd (lanes, squares);
    sums.ll = lanes[0];
    sums.rr = lanes[1];
    sums.lr = _mm_cvtsd_f64 (products);
    _mm_store_pd (lanes, singleSquares);
    sums.singleLl = lanes[0];
    sums.singleRr = lanes[1];
    // The lanes must be stored in sums before this call, which adds the leftover samples on top of
    // them.
    finishStereoSums<withDoubleSquares, withPeaks> (peakLeft, peakRight, left, right, i, n, sums);
    return sums;
}

#if SORBEL_X86_AVX_TARGETS
// Four samples at a time (StereoSumsAvx), the rest one at a time.
template <bool withDoubleSquares, bool withPeaks>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) StereoSums sumAvx (const float* left, const float* right, int n) noexcept
{
    StereoSumsAvx<withDoubleSquares, withPeaks> sums;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        sums.add (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i));
    return sums.finish (left, right, i, n);
}
#endif

template <bool withDoubleSquares, bool withPeaks>
StereoSums sumOnBest (const float* left, const float* right, int n, bool baselineOnly) noexcept
{
#if SORBEL_X86_AVX_TARGETS
    // The processor check must come before the call, since sumAvx contains instructions that fault
    // on a processor without AVX.
    if (! baselineOnly && sorbel::processorHasAvx())
        return sumAvx<withDoubleSquares, withPeaks> (left, right, n);
#else
    (void) baselineOnly;
#endif
    return sumBaseline<withDoubleSquares, withPeaks> (left, right, n);
}
} // namespace

SORBEL_BLOCK_PATH sorbel::StereoSums sumStereo (const float* left, const float* right, int n, bool withDoubleSquares,
                                                bool withPeaks, bool baselineOnly) noexcept
{
    if (withDoubleSquares)
        return withPeaks ? sumOnBest<true, true> (left, right, n, baselineOnly) : sumOnBest<true, false> (left, right, n, baselineOnly);
    return withPeaks ? sumOnBest<false, true> (left, right, n, baselineOnly) : sumOnBest<false, false> (left, right, n, baselineOnly);
}
} // namespace sorbel
