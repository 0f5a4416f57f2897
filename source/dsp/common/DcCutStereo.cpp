#include "dsp/common/DcCutStereo.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <type_traits>

#include "dsp/common/ExactVectorArithmetic.h"

namespace
{
using sorbel::dsp::DcCutStereoState;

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
// In runs of `chunk` samples: the differences a * (x[i] - x[i-1]) four at a time into a list of
// (left, right) pairs, the recursion through the list, then the blends four at a time. A unit mix
// leaves out the multiply by 1, which changes nothing.
template <bool writeOutput, bool unitMix>
__attribute__ ((target ("avx"))) void runWide (float* left, float* right, int n, double a, double b, double mix,
                                               DcCutStereoState& state) noexcept
{
    constexpr int chunk = 128;
    alignas (32) double pairs[2 * chunk];
    const __m256d coefA = _mm256_set1_pd (a), mixes = _mm256_set1_pd (mix);
    const __m128d coefB = _mm_set1_pd (b);
    __m128d y = _mm_loadu_pd (state.previousOutput);
    double lastLeft = state.previousInput[0], lastRight = state.previousInput[1];

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float* const l = left + start;
        float* const r = right + start;

        pairs[0] = a * (static_cast<double> (l[0]) - lastLeft);
        pairs[1] = a * (static_cast<double> (r[0]) - lastRight);
        int i = 1;
        for (; i + 4 <= m; i += 4)
        {
            const __m256d ul = _mm256_mul_pd (coefA, _mm256_sub_pd (_mm256_cvtps_pd (_mm_loadu_ps (l + i)),
                                                                     _mm256_cvtps_pd (_mm_loadu_ps (l + i - 1))));
            const __m256d ur = _mm256_mul_pd (coefA, _mm256_sub_pd (_mm256_cvtps_pd (_mm_loadu_ps (r + i)),
                                                                     _mm256_cvtps_pd (_mm_loadu_ps (r + i - 1))));
            const __m256d even = _mm256_unpacklo_pd (ul, ur);   // samples i and i + 2
            const __m256d odd = _mm256_unpackhi_pd (ul, ur);    // samples i + 1 and i + 3
            double* const p = pairs + 2 * i;
            _mm_store_pd (p, _mm256_castpd256_pd128 (even));
            _mm_store_pd (p + 2, _mm256_castpd256_pd128 (odd));
            _mm_store_pd (p + 4, _mm256_extractf128_pd (even, 1));
            _mm_store_pd (p + 6, _mm256_extractf128_pd (odd, 1));
        }
        for (; i < m; ++i)
        {
            pairs[2 * i] = a * (static_cast<double> (l[i]) - static_cast<double> (l[i - 1]));
            pairs[2 * i + 1] = a * (static_cast<double> (r[i]) - static_cast<double> (r[i - 1]));
        }
        // The blend below overwrites the inputs the next run's first difference needs.
        lastLeft = l[m - 1];
        lastRight = r[m - 1];

        int k = 0;
#define SORBEL_DCCUT_STEP(at) \
    y = _mm_add_pd (_mm_load_pd (pairs + 2 * (at)), _mm_mul_pd (coefB, y)); \
    if constexpr (writeOutput) \
        _mm_store_pd (pairs + 2 * (at), y);
        for (; k + 4 <= m; k += 4)
        {
            SORBEL_DCCUT_STEP (k)
            SORBEL_DCCUT_STEP (k + 1)
            SORBEL_DCCUT_STEP (k + 2)
            SORBEL_DCCUT_STEP (k + 3)
        }
        for (; k < m; ++k)
        {
            SORBEL_DCCUT_STEP (k)
        }
#undef SORBEL_DCCUT_STEP

        if constexpr (writeOutput)
        {
            int j = 0;
            for (; j + 4 <= m; j += 4)
            {
                const double* const p = pairs + 2 * j;
                const __m256d first = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (p)), _mm_load_pd (p + 4), 1);
                const __m256d second = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (p + 2)), _mm_load_pd (p + 6), 1);
                const __m256d yl = _mm256_unpacklo_pd (first, second), yr = _mm256_unpackhi_pd (first, second);
                const __m256d xl = _mm256_cvtps_pd (_mm_loadu_ps (l + j)), xr = _mm256_cvtps_pd (_mm_loadu_ps (r + j));
                __m256d dl = _mm256_sub_pd (yl, xl), dr = _mm256_sub_pd (yr, xr);
                if constexpr (! unitMix)
                {
                    dl = _mm256_mul_pd (dl, mixes);
                    dr = _mm256_mul_pd (dr, mixes);
                }
                _mm_storeu_ps (l + j, _mm256_cvtpd_ps (_mm256_add_pd (xl, dl)));
                _mm_storeu_ps (r + j, _mm256_cvtpd_ps (_mm256_add_pd (xr, dr)));
            }
            for (; j < m; ++j)
            {
                const double xl = l[j], xr = r[j];
                l[j] = static_cast<float> (xl + (pairs[2 * j] - xl) * mix);
                r[j] = static_cast<float> (xr + (pairs[2 * j + 1] - xr) * mix);
            }
        }
    }

    state.previousInput[0] = lastLeft;
    state.previousInput[1] = lastRight;
    _mm_storeu_pd (state.previousOutput, y);
}

#endif
} // namespace

void sorbel::dsp::runDcCutStereo (float* left, float* right, int n, double a, double b, float mix, DcCutStereoState& state,
                                  bool baselineOnly) noexcept
{
    if (n <= 0)
        return;

    const double mixValue = mix;
#if SORBEL_X86_AVX_TARGETS
    if (! baselineOnly && sorbel::platform::processorHasAvx())
    {
        if (mix <= 0.0f)
            runWide<false, false> (left, right, n, a, b, mixValue, state);
        else if (mix == 1.0f)
            runWide<true, true> (left, right, n, a, b, mixValue, state);
        else
            runWide<true, false> (left, right, n, a, b, mixValue, state);
        return;
    }
#else
    (void) baselineOnly;
#endif
    if (mix > 0.0f)
        runTwoLanes<true> (left, right, n, a, b, mixValue, state);
    else
        runTwoLanes<false> (left, right, n, a, b, mixValue, state);
}
