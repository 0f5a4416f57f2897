/*
 * Scans a run of floats for an infinity or a NaN, eight lanes at a time with AVX or four with
 * SSE2. The call without an encoding picks one and passes it to the other overload, which chooses
 * the loop. Neither vector loop leaves early: evidence gathers in a register that is tested once
 * at the end, and n of 0 gives false.
 */
#include "dsp/common/NonFinite.h"

#include "platform/CpuFeatures.h"

#include <emmintrin.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define SORBEL_NON_FINITE_AVX 1
#endif

namespace sorbel
{
namespace
{
// x - x is +0 for every finite sample and a NaN for an infinity or a NaN; ORed together a NaN
// stays a NaN, so a clean run costs a subtract and an OR per vector.
#if SORBEL_NON_FINITE_AVX
SORBEL_CHAIN_PATH __attribute__ ((target ("avx"))) bool anyNonFiniteAvx (const float* x, int n) noexcept
{
    __m256 first = _mm256_setzero_ps(), second = _mm256_setzero_ps();
    int i = 0;
    // With n = 45, one turn here takes 32 samples, one turn below takes 8, and the last 5 go
    // singly, so no load reads past x + n.
    for (; i + 32 <= n; i += 32)
    {
        const __m256 a = _mm256_loadu_ps (x + i), b = _mm256_loadu_ps (x + i + 8);
        const __m256 p = _mm256_loadu_ps (x + i + 16), q = _mm256_loadu_ps (x + i + 24);
        first = _mm256_or_ps (first, _mm256_or_ps (_mm256_sub_ps (a, a), _mm256_sub_ps (b, b)));
        second = _mm256_or_ps (second, _mm256_or_ps (_mm256_sub_ps (p, p), _mm256_sub_ps (q, q)));
    }
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_loadu_ps (x + i);
        first = _mm256_or_ps (first, _mm256_sub_ps (a, a));
    }
    bool inTail = false;
    for (; i < n; ++i)
        inTail = inTail || ! std::isfinite (x[i]);
    // A lane compares unordered with itself only if it holds a NaN, so one set mask bit means a
    // bad sample.
    const __m256 any = _mm256_or_ps (first, second);
    return inTail || _mm256_movemask_ps (_mm256_cmp_ps (any, any, _CMP_UNORD_Q)) != 0;
}
#endif

bool anyNonFiniteBaseline (const float* x, int n) noexcept
{
    auto any = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto a = _mm_loadu_ps (x + i);
        any = _mm_or_ps (any, _mm_sub_ps (a, a));
    }
    bool inTail = false;
    for (; i < n; ++i)
        inTail = inTail || ! std::isfinite (x[i]);
    return inTail || _mm_movemask_ps (_mm_cmpunord_ps (any, any)) != 0;
}
} // namespace

SORBEL_CHAIN_PATH bool anyNonFinite (const float* x, int n) noexcept
{
    return anyNonFinite (x, n, sorbel::widestEncodingUpTo (Encoding::avx, false));
}

SORBEL_CHAIN_PATH bool anyNonFinite (const float* x, int n, Encoding encoding) noexcept
{
#if SORBEL_NON_FINITE_AVX
    // Encoding::avx512 takes the AVX loop too.
    if (encoding != Encoding::sse2)
        return anyNonFiniteAvx (x, n);
#else
    juce::ignoreUnused (encoding);
#endif
    return anyNonFiniteBaseline (x, n);
}
} // namespace sorbel
