#pragma once

/*  The AVX accumulator behind sumStereo: four samples of both channels at a time, added in sample
    order (see StereoSums.h). sumStereo runs it over samples in memory; the DC cut runs it over
    the samples its pass has just made, still in registers. Either way each group takes the same
    operations in the same order, so the sums are the same to the bit.

    Any thread (one accumulator a thread); nothing allocated. Include after
    dsp/common/ExactVectorArithmetic.h, from sources that define the AVX paths.
*/
#include "dsp/common/StereoSums.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
// The samples from i on, one at a time (after the groups of four, in either encoding).
template <bool withDoubleSquares, bool withPeaks>
inline void addStereoSumsOneByOne (const float* left, const float* right, int i, int n, StereoSums& sums) noexcept
{
    for (; i < n; ++i)
    {
        if constexpr (withDoubleSquares)
        {
            sums.ll += static_cast<double> (left[i]) * left[i];
            sums.rr += static_cast<double> (right[i]) * right[i];
            sums.lr += static_cast<double> (left[i]) * right[i];
        }
        sums.singleLl += left[i] * left[i];
        sums.singleRr += right[i] * right[i];
        if constexpr (withPeaks)
        {
            sums.peakLeft = std::max (sums.peakLeft, std::abs (left[i]));
            sums.peakRight = std::max (sums.peakRight, std::abs (right[i]));
        }
    }
}

// The largest of a register's four lanes.
inline float largestOfFourLanes (__m128 v) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
}

// The lanes' peaks taken into the sums, then the samples from i on one at a time.
template <bool withDoubleSquares, bool withPeaks>
inline void finishStereoSums (__m128 peakLeft, __m128 peakRight, const float* left, const float* right, int i, int n,
                              StereoSums& sums) noexcept
{
    if constexpr (withPeaks)
    {
        sums.peakLeft = largestOfFourLanes (peakLeft);
        sums.peakRight = largestOfFourLanes (peakRight);
    }
    addStereoSumsOneByOne<withDoubleSquares, withPeaks> (left, right, i, n, sums);
}

#if SORBEL_X86_AVX_TARGETS
#define SORBEL_SUMS_MEMBER __attribute__ ((always_inline, target ("avx"))) inline

template <bool withDoubleSquares, bool withPeaks>
struct StereoSumsAvx
{
    __m128 magnitudeBits;
    __m256d four;       // ll, rr, single ll, single rr
    __m128d singles;    // single ll, single rr (without the double squares)
    __m128d products;
    __m128 peakLeft, peakRight;

    SORBEL_SUMS_MEMBER StereoSumsAvx() noexcept
        : magnitudeBits (_mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))), four (_mm256_setzero_pd()), singles (_mm_setzero_pd()),
          products (_mm_setzero_pd()), peakLeft (_mm_setzero_ps()), peakRight (_mm_setzero_ps())
    {
    }

    // Four samples of each channel, the next in sample order. Each channel's squares (and the
    // products) of the four in one register, turned so that each register holds one sample's
    // terms (ll, rr, single ll, single rr), added in sample order into one register of the four
    // sums. The products' sum takes its four terms one after another.
    SORBEL_SUMS_MEMBER void add (__m128 l, __m128 r) noexcept
    {
        if constexpr (withPeaks)
        {
            peakLeft = _mm_max_ps (_mm_and_ps (l, magnitudeBits), peakLeft);
            peakRight = _mm_max_ps (_mm_and_ps (r, magnitudeBits), peakRight);
        }
        const __m256d singleL = _mm256_cvtps_pd (_mm_mul_ps (l, l)), singleR = _mm256_cvtps_pd (_mm_mul_ps (r, r));
        const __m256d singleEven = _mm256_unpacklo_pd (singleL, singleR);   // samples 0 and 2
        const __m256d singleOdd = _mm256_unpackhi_pd (singleL, singleR);    // samples 1 and 3
        if constexpr (withDoubleSquares)
        {
            const __m256d wideL = _mm256_cvtps_pd (l), wideR = _mm256_cvtps_pd (r);
            const __m256d ll = _mm256_mul_pd (wideL, wideL), rr = _mm256_mul_pd (wideR, wideR);
            const __m256d lr = _mm256_mul_pd (wideL, wideR);
            const __m256d even = _mm256_unpacklo_pd (ll, rr), odd = _mm256_unpackhi_pd (ll, rr);
            four = _mm256_add_pd (four, _mm256_permute2f128_pd (even, singleEven, 0x20));
            four = _mm256_add_pd (four, _mm256_permute2f128_pd (odd, singleOdd, 0x20));
            four = _mm256_add_pd (four, _mm256_permute2f128_pd (even, singleEven, 0x31));
            four = _mm256_add_pd (four, _mm256_permute2f128_pd (odd, singleOdd, 0x31));

            const __m128d low = _mm256_castpd256_pd128 (lr), high = _mm256_extractf128_pd (lr, 1);
            products = _mm_add_sd (products, low);
            products = _mm_add_sd (products, _mm_unpackhi_pd (low, low));
            products = _mm_add_sd (products, high);
            products = _mm_add_sd (products, _mm_unpackhi_pd (high, high));
        }
        else
        {
            singles = _mm_add_pd (singles, _mm256_castpd256_pd128 (singleEven));
            singles = _mm_add_pd (singles, _mm256_castpd256_pd128 (singleOdd));
            singles = _mm_add_pd (singles, _mm256_extractf128_pd (singleEven, 1));
            singles = _mm_add_pd (singles, _mm256_extractf128_pd (singleOdd, 1));
        }
    }

    // The sums of every group added, then samples i to n of the channels in memory one at a time.
    SORBEL_SUMS_MEMBER StereoSums finish (const float* left, const float* right, int i, int n) const noexcept
    {
        StereoSums sums;
        alignas (32) double lanes[4];
        if constexpr (withDoubleSquares)
        {
            _mm256_store_pd (lanes, four);
            sums.ll = lanes[0];
            sums.rr = lanes[1];
            sums.singleLl = lanes[2];
            sums.singleRr = lanes[3];
            sums.lr = _mm_cvtsd_f64 (products);
        }
        else
        {
            _mm_store_pd (lanes, singles);
            sums.singleLl = lanes[0];
            sums.singleRr = lanes[1];
        }
        finishStereoSums<withDoubleSquares, withPeaks> (peakLeft, peakRight, left, right, i, n, sums);
        return sums;
    }
};

#undef SORBEL_SUMS_MEMBER
#endif
} // namespace sorbel
