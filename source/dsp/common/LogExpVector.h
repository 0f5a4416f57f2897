#pragma once

#include <emmintrin.h>

/*  logApprox and expApprox of LogExp.h on four floats at once (SSE2), operation for operation
    the same as the scalar forms, so every lane's result has the scalar result's bits: a loop may
    take either form without changing its output. Bounds and argument ranges are the scalar
    ones. Pure functions: any thread.
*/
namespace sorbel
{
// The high part of ln 2 in the reduction: few enough bits that fn times it, and x less that
// product, are exact for every n the clamp allows.
constexpr float expReductionHigh = 0.693359375f;

// The second step of the reduction and its polynomial: r and p with e^r = (p r^2 + r) + 1 (z is
// r^2), from the first step, x - fn expReductionHigh, and the integer fn nearest x / ln 2.
struct ExpOfReducedTerms
{
    __m128 r, z, p;
};

inline ExpOfReducedTerms expTermsOfPartlyReduced (__m128 partlyReduced, __m128 fn) noexcept
{
    const auto r = _mm_sub_ps (partlyReduced, _mm_mul_ps (fn, _mm_set1_ps (-2.12194440e-4f)));

    const auto z = _mm_mul_ps (r, r);
    auto p = _mm_set1_ps (1.9875691500e-4f);
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.3981999507e-3f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (8.3334519073e-3f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (4.1665795894e-2f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.6666665459e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (5.0000001201e-1f));
    return { r, z, p };
}

// 2^n for the integer n.
inline __m128 expScale (__m128i n) noexcept
{
    return _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
}

// e^x from the first step of the reduction, x - fn expReductionHigh, and the integer n nearest
// x / ln 2 (either rounding) as a float fn and as an integer n: the reduced argument's
// polynomial scaled by 2^n.
inline __m128 expOfPartlyReduced (__m128 partlyReduced, __m128 fn, __m128i n) noexcept
{
    const auto t = expTermsOfPartlyReduced (partlyReduced, fn);
    const auto y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (t.p, t.z), t.r), _mm_set1_ps (1.0f));
    return _mm_mul_ps (y, expScale (n));
}

// expOfPartlyReduced from x (clamped) itself.
inline __m128 expOfRounded (__m128 x, __m128 fn, __m128i n) noexcept
{
    return expOfPartlyReduced (_mm_sub_ps (x, _mm_mul_ps (fn, _mm_set1_ps (expReductionHigh))), fn, n);
}

// expOfRounded from the integer n alone.
inline __m128 expOfReduced (__m128 x, __m128i n) noexcept { return expOfRounded (x, _mm_cvtepi32_ps (n), n); }

inline __m128 expApprox (__m128 x) noexcept
{
    // Clamp as the scalar form does (x < -87.3 ? -87.3 : (x > 88 ? 88 : x)).
    x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-87.3f)), _mm_set1_ps (88.0f));
    const auto scaled = _mm_mul_ps (x, _mm_set1_ps (1.44269504088896341f));
    const auto nonNegative = _mm_cmpge_ps (scaled, _mm_setzero_ps());
    const auto rounding = _mm_or_ps (_mm_and_ps (nonNegative, _mm_set1_ps (0.5f)), _mm_andnot_ps (nonNegative, _mm_set1_ps (-0.5f)));
    const auto n = _mm_cvttps_epi32 (_mm_add_ps (scaled, rounding));
    return expOfReduced (x, n);
}

// ln x from x's reduced mantissa m (its mantissa minus 1, in [1/sqrt 2 - 1, sqrt 2 - 1)) and its
// exponent fe: the polynomial in m plus fe ln 2 in two parts.
inline __m128 logOfReduced (__m128 m, __m128 fe) noexcept
{
    const auto z = _mm_mul_ps (m, m);
    auto p = _mm_set1_ps (7.0376836292e-2f);
    p = _mm_sub_ps (_mm_mul_ps (p, m), _mm_set1_ps (1.1514610310e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, m), _mm_set1_ps (1.1676998740e-1f));
    p = _mm_sub_ps (_mm_mul_ps (p, m), _mm_set1_ps (1.2420140846e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, m), _mm_set1_ps (1.4249322787e-1f));
    p = _mm_sub_ps (_mm_mul_ps (p, m), _mm_set1_ps (1.6668057665e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, m), _mm_set1_ps (2.0000714765e-1f));
    p = _mm_sub_ps (_mm_mul_ps (p, m), _mm_set1_ps (2.4999993993e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, m), _mm_set1_ps (3.3333331174e-1f));
    auto y = _mm_mul_ps (_mm_mul_ps (p, m), z);
    y = _mm_add_ps (y, _mm_mul_ps (fe, _mm_set1_ps (-2.12194440e-4f)));
    y = _mm_add_ps (y, _mm_mul_ps (_mm_set1_ps (-0.5f), z));
    return _mm_add_ps (_mm_add_ps (m, y), _mm_mul_ps (fe, _mm_set1_ps (0.693359375f)));
}

inline __m128 logApprox (__m128 x) noexcept
{
    const auto bits = _mm_castps_si128 (x);
    auto e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (126));
    auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f000000)));

    // Mantissas below 1/sqrt 2 are doubled and the exponent lowered, as in the scalar branch.
    const auto low = _mm_cmplt_ps (m, _mm_set1_ps (0.707106781186547524f));
    e = _mm_add_epi32 (e, _mm_castps_si128 (low));  // adds -1 where low
    const auto mLow = _mm_sub_ps (_mm_add_ps (m, m), _mm_set1_ps (1.0f));
    const auto mHigh = _mm_sub_ps (m, _mm_set1_ps (1.0f));
    m = _mm_or_ps (_mm_and_ps (low, mLow), _mm_andnot_ps (low, mHigh));

    const auto fe = _mm_cvtepi32_ps (e);
    return logOfReduced (m, fe);
}

// logApprox for positive normal x in fewer operations, with the same bits: the exponent is taken
// relative to the split point 1/sqrt 2 (its float, 0x3f3504f3), so the mantissa lands directly in
// [1/sqrt 2, sqrt 2) where the scalar form doubles the lower half and lowers the exponent; the
// doubling and the subtraction of 1 are exact either way. Other arguments: finite nonsense.
inline __m128 logApproxOfNormal (__m128 x) noexcept
{
    const auto split = _mm_set1_epi32 (0x3f3504f3);
    const auto shifted = _mm_sub_epi32 (_mm_castps_si128 (x), split);
    const auto fe = _mm_cvtepi32_ps (_mm_srai_epi32 (shifted, 23));
    const auto m = _mm_sub_ps (_mm_castsi128_ps (_mm_add_epi32 (_mm_and_si128 (shifted, _mm_set1_epi32 (0x007fffff)), split)),
                               _mm_set1_ps (1.0f));

    return logOfReduced (m, fe);
}
} // namespace sorbel
