#include "dsp/saturator/SatPolynomialDeltaRun.h"

#include "dsp/common/ExactVectorArithmetic.h"

// The AVX encoding's operations are inlined into the template by GCC's flatten; clang (the
// fuzzing build) will not inline a function with a target into one without it, so there the run
// keeps to SSE2, as the compressor's wide core does. The template itself is always inlined into
// each encoding's function, at every optimisation level: a copy of it left without a target
// would hand 256-bit registers to the AVX operations through the baseline's calling convention.
#if SORBEL_X86_AVX_TARGETS && ! defined(__clang__)
 #define SORBEL_SAT_DELTA_AVX 1
#endif

namespace sorbel
{
namespace
{
// One encoding's register and the few operations the run needs.
struct Sse
{
    using V = __m128;
    static constexpr int lanes = 4;
    static V set (float v) noexcept { return _mm_set1_ps (v); }
    static V load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, V v) noexcept { _mm_storeu_ps (p, v); }
    static V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
    static V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
    static V div (V a, V b) noexcept { return _mm_div_ps (a, b); }
    static V min (V a, V b) noexcept { return _mm_min_ps (a, b); }
    static V max (V a, V b) noexcept { return _mm_max_ps (a, b); }
    static V andNot (V a, V b) noexcept { return _mm_andnot_ps (a, b); }
    // Lanes that are not a number or whose magnitude exceeds the limit, as bits.
    static int outside (V magnitude, V limit, V x) noexcept
    {
        return _mm_movemask_ps (_mm_or_ps (_mm_cmpnle_ps (magnitude, limit), _mm_cmpunord_ps (x, x)));
    }
};

#if SORBEL_SAT_DELTA_AVX
struct Avx
{
    using V = __m256;
    static constexpr int lanes = 8;
    __attribute__ ((target ("avx"))) static V set (float v) noexcept { return _mm256_set1_ps (v); }
    __attribute__ ((target ("avx"))) static V load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    __attribute__ ((target ("avx"))) static void store (float* p, V v) noexcept { _mm256_storeu_ps (p, v); }
    __attribute__ ((target ("avx"))) static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
    __attribute__ ((target ("avx"))) static V sub (V a, V b) noexcept { return _mm256_sub_ps (a, b); }
    __attribute__ ((target ("avx"))) static V mul (V a, V b) noexcept { return _mm256_mul_ps (a, b); }
    __attribute__ ((target ("avx"))) static V div (V a, V b) noexcept { return _mm256_div_ps (a, b); }
    __attribute__ ((target ("avx"))) static V min (V a, V b) noexcept { return _mm256_min_ps (a, b); }
    __attribute__ ((target ("avx"))) static V max (V a, V b) noexcept { return _mm256_max_ps (a, b); }
    __attribute__ ((target ("avx"))) static V andNot (V a, V b) noexcept { return _mm256_andnot_ps (a, b); }
    __attribute__ ((target ("avx"))) static int outside (V magnitude, V limit, V x) noexcept
    {
        return _mm256_movemask_ps (_mm256_or_ps (_mm256_cmp_ps (magnitude, limit, _CMP_NLE_UQ), _mm256_cmp_ps (x, x, _CMP_UNORD_Q)));
    }
};
#endif

// The lanes follow SatPolynomialCurve::operator() for an input that is a number: the clamp to the
// input bound, the polynomial in its order of operations and, inside the knee's limit, r / k.
template <typename E, bool measure>
[[gnu::always_inline]] inline void run (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n,
                                                 SatDeltaSums& sums) noexcept
{
    using V = typename E::V;
    const V k = E::set (curve.k), gs = E::set (curve.gs), gsgh = E::set (curve.gsgh);
    const V c2 = E::set (curve.c2), c3 = E::set (curve.c3), c4 = E::set (curve.c4), c5 = E::set (curve.c5);
    const V limit = E::set (curve.limit), bound = E::set (SatPolynomialCurve::inputBound), lowBound = E::set (-SatPolynomialCurve::inputBound);
    const V scale = E::set (normaliser), weight = E::set (mix), sign = E::set (-0.0f);

    double sumDelta = sums.delta, sumInput = sums.input;
    int i = 0;
    for (; i + E::lanes <= n; i += E::lanes)
    {
        const V in = E::load (x + i);
        const V m = E::mul (k, E::min (bound, E::max (lowBound, in)));
        const V m2 = E::mul (m, m);
        const V m3 = E::mul (m2, m);
        const V m4 = E::mul (m2, m2);
        const V m5 = E::mul (m4, m);
        const V r = E::add (E::add (m, E::mul (gs, E::add (E::mul (c2, m2), E::mul (c3, m3)))),
                            E::mul (gsgh, E::add (E::mul (c4, m4), E::mul (c5, m5))));
        const V delta = E::mul (E::sub (E::mul (E::div (r, k), scale), in), weight);

        alignas (32) float out[E::lanes];
        E::store (out, delta);
        if (const int far = E::outside (E::andNot (sign, r), limit, in); far != 0)
            for (int l = 0; l < E::lanes; ++l)
                if ((far >> l) & 1)
                    out[l] = satPolynomialDelta (curve, normaliser, mix, x[i + l]);

        if constexpr (measure)
            for (int l = 0; l < E::lanes; ++l)
            {
                sumDelta += std::abs (out[l]);
                sumInput += std::abs (x[i + l]);
            }
        E::store (x + i, E::load (out));
    }

    for (; i < n; ++i)
    {
        const float delta = satPolynomialDelta (curve, normaliser, mix, x[i]);
        if constexpr (measure)
        {
            sumDelta += std::abs (delta);
            sumInput += std::abs (x[i]);
        }
        x[i] = delta;
    }
    sums.delta = sumDelta;
    sums.input = sumInput;
}

template <typename E>
[[gnu::always_inline]] inline void runEither (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n,
                                                       SatDeltaSums* sums) noexcept
{
    if (sums != nullptr)
    {
        run<E, true> (curve, normaliser, mix, x, n, *sums);
    }
    else
    {
        SatDeltaSums unused;
        run<E, false> (curve, normaliser, mix, x, n, unused);
    }
}

__attribute__ ((flatten)) void runSse (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n, SatDeltaSums* sums) noexcept
{
    runEither<Sse> (curve, normaliser, mix, x, n, sums);
}

#if SORBEL_SAT_DELTA_AVX
__attribute__ ((target ("avx"), flatten)) void runAvx (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n,
                                              SatDeltaSums* sums) noexcept
{
    runEither<Avx> (curve, normaliser, mix, x, n, sums);
}
#endif
} // namespace

void satPolynomialDeltaRun (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n, SatDeltaSums* sums,
                            Encoding widest) noexcept
{
#if SORBEL_SAT_DELTA_AVX
    if (widestEncodingUpTo (widest, false) != Encoding::sse2)
    {
        runAvx (curve, normaliser, mix, x, n, sums);
        return;
    }
#else
    (void) widest;
#endif
    runSse (curve, normaliser, mix, x, n, sums);
}
} // namespace sorbel
