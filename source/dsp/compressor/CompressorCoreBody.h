#pragma once

/*  The compressor's per-sample core: detector, gain computer, ballistics and the colouring steps.

    Compiled twice from this one text: in CompressorCore.cpp for the baseline (SSE2) and in
    CompressorCoreWide.cpp with the AVX encoding (three-operand forms and unaligned memory
    operands, no fused multiply-add); chosen at run time. Both perform the same operations in the
    same order, so they give the same bits; the AVX encoding only takes the colouring's first four
    band low-passes and band gains in one 256-bit vector each, lane for lane the same arithmetic
    (see SORBEL_COMPRESSOR_CORE_PAIRED_BANDS). There is no AVX-512 encoding: on the processors
    whose clock drops for 512-bit work, the core's own 512-bit steps (and the 512-bit copies of its
    states the compiler makes in that encoding) slowed a block by more than its 32 registers saved.
    A translation unit includes every header this one needs before it switches the encoding, so
    that only the core itself is compiled for it.

    Within each encoding the block's body exists once with its switches (which optional steps
    run) read at run time and once per character's stock settings with them fixed, so that the
    common blocks run without per-sample tests; see FixedSwitches.
*/

#include "dsp/compressor/CompressorStage.h"

#include "dsp/common/LogExp.h"
#include "dsp/common/LogExpVector.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

// Lambdas of the per-sample body inlined into it. GCC takes the attribute after the lambda's
// declarator; clang (the fuzzing build) refuses it there and inlines them on its own.
#if defined(__clang__)
 #define SORBEL_LAMBDA_ALWAYS_INLINE
#else
 #define SORBEL_LAMBDA_ALWAYS_INLINE __attribute__ ((always_inline))
#endif

namespace sorbel
{
namespace
{

constexpr float inverseRootTwo = 0.70710677f;

// The integer nearest x / ln 2 for the exponential's reduction, as a float fn and as an integer n,
// and the reduction's first step x - fn expReductionHigh (exact). Rounded to nearest (even)
// instead of half away from zero as sorbel::expApprox does: only exact ties pick the other
// neighbour, whose reduced argument (at the edge, +-ln2/2) the polynomial covers as well; same
// bound, 2.5e-7 relative. Where the encoding has SSE4.1's rounding, the integer comes as a float
// in one step (the converter's own rounding mode, so the same integer), and the conversion to an
// integer, needed only for the final scale, runs beside the reduction instead of before it. The
// gain path's serial chain goes through two exponentials per sample.
struct ExpReduction
{
    __m128 fn;
    __m128i n;
    __m128 partlyReduced;
};

[[gnu::always_inline]] inline ExpReduction expReduction (__m128 x) noexcept
{
    const auto scaled = _mm_mul_ps (x, _mm_set1_ps (1.44269504088896341f));
    const auto high = _mm_set1_ps (sorbel::expReductionHigh);
#if defined(SORBEL_COMPRESSOR_CORE_ROUNDING)
    const auto fn = _mm_round_ps (scaled, _MM_FROUND_CUR_DIRECTION);
    const auto n = _mm_cvtps_epi32 (fn);
#else
    const auto n = _mm_cvtps_epi32 (scaled);
    const auto fn = _mm_cvtepi32_ps (n);
#endif
    return { fn, n, _mm_sub_ps (x, _mm_mul_ps (fn, high)) };
}

// e^x for x within the clamp of sorbel::expApprox.
[[gnu::always_inline]] inline __m128 exponentialWithinClamp (__m128 x) noexcept
{
    const auto reduction = expReduction (x);
    return sorbel::expOfPartlyReduced (reduction.partlyReduced, reduction.fn, reduction.n);
}

// exponentialWithinClamp after sorbel::expApprox's clamp.
[[gnu::always_inline]] inline __m128 exponential (__m128 x) noexcept
{
    return exponentialWithinClamp (_mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-87.3f)), _mm_set1_ps (88.0f)));
}

// The level and gain conversions of the gain path, both channels at once: 20 log10 x floored at
// -100 dB, for the positive normal levels and gains the gain path floors its arguments to (1e-15
// and 1e-6), and 10^(x/20), exactly 1 at 0 dB and 0 at or below -100 dB. Within two ulps of
// the library's log10f and powf: the harmonic stage's residual, which used to magnify a changed
// rounding of the gain, is formed so that it no longer does.
[[gnu::always_inline]] inline __m128 levelToDb (__m128 x) noexcept
{
    return _mm_max_ps (_mm_mul_ps (_mm_set1_ps (8.68588963806503655f), sorbel::logApproxOfNormal (x)), _mm_set1_ps (-100.0f));
}

[[gnu::always_inline]] inline __m128 dbToGain (__m128 db) noexcept
{
    const auto gain = exponential (_mm_mul_ps (db, _mm_set1_ps (0.115129254649702284f)));
    const auto unity = _mm_cmpeq_ps (db, _mm_setzero_ps());
    const auto silent = _mm_cmple_ps (db, _mm_set1_ps (-100.0f));
    return _mm_or_ps (_mm_and_ps (unity, _mm_set1_ps (1.0f)), _mm_andnot_ps (unity, _mm_andnot_ps (silent, gain)));
}

// dbToGain for levels the gain path knows to lie within (-100, 0] dB: there the exponential's
// clamp changes nothing, nothing is silent and 0 dB gives exactly 1 by itself (a reduced
// argument of 0 leaves the polynomial's 1 scaled by 2^0), so the same bits come without them.
//
// There (an exponent n of -17 or more) every term of the polynomial's sum stays a normal float when
// scaled by 2^n, and scaling by a power of two commutes with rounding: the scale goes into the
// sum's terms (beside the polynomial) instead of onto its result, one multiply fewer after it.
[[gnu::always_inline]] inline __m128 dbToGainWithinRange (__m128 db) noexcept
{
    const auto reduction = expReduction (_mm_mul_ps (db, _mm_set1_ps (0.115129254649702284f)));
    const auto t = sorbel::expTermsOfPartlyReduced (reduction.partlyReduced, reduction.fn);
    const auto scale = sorbel::expScale (reduction.n);
    return _mm_add_ps (_mm_add_ps (_mm_mul_ps (t.p, _mm_mul_ps (t.z, scale)), _mm_mul_ps (t.r, scale)), scale);
}

// The soft clipper of the harmonic stage (identity up to the knee S) and its antiderivative,
// for the anti-aliased residual.
float kneeFor (float x, float negativeKnee) noexcept { return x >= 0.0f ? 0.8f : negativeKnee; }

float softClip (float x, float negativeKnee) noexcept
{
    const auto s = kneeFor (x, negativeKnee);
    const auto ax = std::abs (x);
    if (ax <= s)
        return x;
    return std::copysign (s + (1.0f - s) * std::tanh ((ax - s) / (1.0f - s)), x);
}

// log1p (exp (-2 u)) for the soft clipper's tail, u >= 0: for u up to 1, where every clipped
// value lies (the normalised signal stays within +-1), a polynomial in 2u - 1 within 1.4e-14 in
// place of two library calls; the residual divides differences of antiderivatives by the step,
// which an error this small and smooth leaves at 1e-11. Beyond 1 (never reached), the library.
// The polynomial's coefficients, highest power first (the vector forms below step through the
// same ones in the same order).
constexpr std::array<double, 16> softClipTailCoefficients { 1.6532425455773167e-09, -3.3367112550952474e-09, -2.0546460027086603e-08,
                                                            8.6060512770597497e-08, 8.84330536097908e-08, -1.3159048738375709e-06,
                                                            1.7381713211332417e-06, 1.3965674137092674e-05, -5.6237017907621733e-05,
                                                            -7.0891643298246916e-05, 0.0010292238651659917, -0.0014718991872325108,
                                                            -0.015142957946931579, 0.098305966620705454, -0.26894142136996463,
                                                            0.31326168751822669 };

double softClipTail (double u) noexcept
{
    if (! (u <= 1.0))
        return std::log1p (std::exp (-2.0 * u));
    const auto& c = softClipTailCoefficients;
    const auto t = 2.0 * u - 1.0;
    auto p = c[0];
    for (size_t i = 1; i < c.size(); ++i)
        p = p * t + c[i];
    return p;
}

// In double: the residual divides the difference of two of these by steps down to 1e-4, and
// values near x^2/2 rounded to float would leave up to 3e-4 of noise in it.
double softClipAntiderivative (float x, float negativeKnee) noexcept
{
    const double s = kneeFor (x, negativeKnee);
    const double ax = std::abs (x);
    if (ax <= s)
        return 0.5 * ax * ax;
    const auto u = (ax - s) / (1.0 - s);
    return (1.0 - s) * (1.0 - s) * (softClipTail (u) + u - 0.6931472) + 0.5 * s * s + (ax - s) * s;
}

// Where a lane of the mask is set (all ones, as a comparison sets it; the masks here are never
// anything else), the lane of whereSet, elsewhere the lane of elsewhere: one blend where the
// encoding has it (the wide encodings, built by GCC, see CompressorCoreWide.cpp), three logical
// operations otherwise, with the same bits.
[[gnu::always_inline]] inline __m128 select (__m128 mask, __m128 whereSet, __m128 elsewhere) noexcept
{
#if defined(SORBEL_COMPRESSOR_CORE_BLENDS)
    return _mm_blendv_ps (elsewhere, whereSet, mask);
#else
    return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, elsewhere));
#endif
}

[[gnu::always_inline]] inline __m128d select (__m128d mask, __m128d whereSet, __m128d elsewhere) noexcept
{
#if defined(SORBEL_COMPRESSOR_CORE_BLENDS)
    return _mm_blendv_pd (elsewhere, whereSet, mask);
#else
    return _mm_or_pd (_mm_and_pd (mask, whereSet), _mm_andnot_pd (mask, elsewhere));
#endif
}

// The sums of neighbouring lanes, (a0 + a1, a2 + a3, b0 + b1, b2 + b3): SSE3's horizontal add where
// the encoding has it (the wide encodings, built by GCC), two shuffles and an add otherwise, with
// the same bits.
[[gnu::always_inline]] inline __m128 pairSums (__m128 a, __m128 b) noexcept
{
#if defined(SORBEL_COMPRESSOR_CORE_HORIZONTAL_ADDS)
    return _mm_hadd_ps (a, b);
#else
    return _mm_add_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
#endif
}

// softClipAntiderivative of lanes 0 and 1 at once, in the two lanes of a double pair: operation
// for operation the scalar form (the same polynomial in the same order), so each lane has the
// scalar result's bits. The tail's polynomial runs only where a lane passes its knee; a lane
// beyond the polynomial's range (never reached) takes the scalar form.
[[gnu::always_inline]] inline __m128d softClipAntiderivativePair (__m128 x, __m128d negativeKnee) noexcept
{
    const auto xd = _mm_cvtps_pd (x);
    const auto ax = _mm_andnot_pd (_mm_set1_pd (-0.0), xd);
    const auto positive = _mm_cmpge_pd (xd, _mm_setzero_pd());
    const auto s = select (positive, _mm_set1_pd (static_cast<double> (0.8f)), negativeKnee);
    const auto within = _mm_cmple_pd (ax, s);
    const auto square = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (0.5), ax), ax);
    if (_mm_movemask_pd (within) == 3)
        return square;

    const auto oneMinusKnee = _mm_sub_pd (_mm_set1_pd (1.0), s);
    const auto u = _mm_div_pd (_mm_sub_pd (ax, s), oneMinusKnee);
    const auto t = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.0), u), _mm_set1_pd (1.0));
    const auto& c = softClipTailCoefficients;
    auto p = _mm_set1_pd (c[0]);
    for (size_t i = 1; i < c.size(); ++i)
        p = _mm_add_pd (_mm_mul_pd (p, t), _mm_set1_pd (c[i]));
    const auto tail = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (oneMinusKnee, oneMinusKnee), _mm_sub_pd (_mm_add_pd (p, u), _mm_set1_pd (0.6931472))),
                                  _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (0.5), s), s));
    auto result = select (within, square, _mm_add_pd (tail, _mm_mul_pd (_mm_sub_pd (ax, s), s)));

    const auto outOfRange = _mm_movemask_pd (_mm_andnot_pd (within, _mm_cmpnle_pd (u, _mm_set1_pd (1.0))));
    if (__builtin_expect (outOfRange != 0, 0))
    {
        alignas (16) std::array<float, 4> xs;
        alignas (16) std::array<double, 2> values, knees;
        _mm_store_ps (xs.data(), x);
        _mm_store_pd (values.data(), result);
        _mm_store_pd (knees.data(), negativeKnee);
        for (size_t l = 0; l < 2; ++l)
            if ((outOfRange & (1 << l)) != 0)
                values[l] = softClipAntiderivative (xs[l], static_cast<float> (knees[l]));
        result = _mm_load_pd (values.data());
    }
    return result;
}

#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
// softClipAntiderivativePair of four lanes at once (two samples' pairs), in the four lanes of a
// wide double vector: lane for lane the pair's operations. Choices by logical operations, not the
// wide blend (see docs/DEVELOPING.md).
[[gnu::always_inline]] inline __m256d selectWide (__m256d mask, __m256d whereSet, __m256d elsewhere) noexcept
{
    return _mm256_or_pd (_mm256_and_pd (mask, whereSet), _mm256_andnot_pd (mask, elsewhere));
}

[[gnu::always_inline]] inline __m256d softClipAntiderivativeQuad (__m128 x, __m256d negativeKnee) noexcept
{
    const auto xd = _mm256_cvtps_pd (x);
    const auto ax = _mm256_andnot_pd (_mm256_set1_pd (-0.0), xd);
    const auto positive = _mm256_cmp_pd (xd, _mm256_setzero_pd(), _CMP_GE_OS);
    const auto s = selectWide (positive, _mm256_set1_pd (static_cast<double> (0.8f)), negativeKnee);
    const auto within = _mm256_cmp_pd (ax, s, _CMP_LE_OS);
    const auto square = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (0.5), ax), ax);
    if (_mm256_movemask_pd (within) == 15)
        return square;

    const auto oneMinusKnee = _mm256_sub_pd (_mm256_set1_pd (1.0), s);
    const auto u = _mm256_div_pd (_mm256_sub_pd (ax, s), oneMinusKnee);
    const auto t = _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), u), _mm256_set1_pd (1.0));
    const auto& c = softClipTailCoefficients;
    auto p = _mm256_set1_pd (c[0]);
    for (size_t i = 1; i < c.size(); ++i)
        p = _mm256_add_pd (_mm256_mul_pd (p, t), _mm256_set1_pd (c[i]));
    const auto tail = _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (oneMinusKnee, oneMinusKnee), _mm256_sub_pd (_mm256_add_pd (p, u), _mm256_set1_pd (0.6931472))),
                                     _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (0.5), s), s));
    auto result = selectWide (within, square, _mm256_add_pd (tail, _mm256_mul_pd (_mm256_sub_pd (ax, s), s)));

    const auto outOfRange = _mm256_movemask_pd (_mm256_andnot_pd (within, _mm256_cmp_pd (u, _mm256_set1_pd (1.0), _CMP_NLE_US)));
    if (__builtin_expect (outOfRange != 0, 0))
    {
        alignas (16) std::array<float, 4> xs;
        alignas (32) std::array<double, 4> values, knees;
        _mm_store_ps (xs.data(), x);
        _mm256_store_pd (values.data(), result);
        _mm256_store_pd (knees.data(), negativeKnee);
        for (size_t l = 0; l < 4; ++l)
            if ((outOfRange & (1 << l)) != 0)
                values[l] = softClipAntiderivative (xs[l], static_cast<float> (knees[l]));
        result = _mm256_load_pd (values.data());
    }
    return result;
}
#endif

// Lane helpers of the colouring, which runs both channels side by side. Each does what the scalar
// form it stands for does, with the same operations in the same order, so a lane's result has the
// scalar result's bits (clamps and maxima may differ only in the sign of a zero).
__m128 lanePair (const float* values) noexcept
{
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (values));
}

__m128 absolute (__m128 x) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), x); }

__m128 clamp (__m128 x, float low, float high) noexcept
{
    return _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (low)), _mm_set1_ps (high));
}

// sorbel::tanhApprox per lane, within the same 1.5e-7 absolute: the exponential's form
// beyond |x| = 9 too (where it is 1 or the float below it, the exponential saturating at 88).
[[gnu::always_inline]] inline __m128 tanhLanes (__m128 x) noexcept
{
    const auto one = _mm_set1_ps (1.0f);
    const auto ax = absolute (x);
    const auto magnitude = _mm_sub_ps (one, _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (exponential (_mm_add_ps (ax, ax)), one)));
    const auto signedValue = _mm_or_ps (magnitude, _mm_and_ps (x, _mm_set1_ps (-0.0f)));
    return select (_mm_cmplt_ps (ax, _mm_set1_ps (4.0e-4f)), x, signedValue);
}

// compressor::chebyshevHarmonics per lane.
struct HarmonicWeights
{
    __m128 h2, h3, h4, h5;
};

__m128 harmonicsAt (const HarmonicWeights& w, __m128 x) noexcept
{
    const auto c = [] (float value) noexcept { return _mm_set1_ps (value); };
    const auto x2 = _mm_mul_ps (x, x);
    const auto x3 = _mm_mul_ps (x2, x);
    const auto second = _mm_mul_ps (w.h2, _mm_sub_ps (_mm_mul_ps (c (2.0f), x2), c (1.0f)));
    const auto third = _mm_mul_ps (w.h3, _mm_sub_ps (_mm_mul_ps (c (4.0f), x3), _mm_mul_ps (c (3.0f), x)));
    const auto fourth = _mm_mul_ps (w.h4, _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_mul_ps (c (8.0f), x2), x2), _mm_mul_ps (c (8.0f), x2)), c (1.0f)));
    const auto fifth = _mm_mul_ps (w.h5, _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_mul_ps (c (16.0f), x3), x2), _mm_mul_ps (c (20.0f), x3)),
                                                     _mm_mul_ps (c (5.0f), x)));
    return _mm_add_ps (_mm_add_ps (_mm_add_ps (second, third), fourth), fifth);
}

// The harmonics' antiderivative as a polynomial a1 x + ... + a6 x^6 (the weights gathered per
// power once per block), and its divided difference between t and u by synthetic division: the
// quotient of A(x) - A(t) by x - t, evaluated at u. No difference of two rounded values is
// divided by the step, so, as with the sums of products, the error stays that of the terms.
struct HarmonicPolynomial
{
    __m128 a1, a2, a3, a4, a5, a6;
};

HarmonicPolynomial harmonicPolynomial (const CompressorCharacter& c) noexcept
{
    return { _mm_set1_ps (c.harmonic4 - c.harmonic2), _mm_set1_ps (2.5f * c.harmonic5 - 1.5f * c.harmonic3),
             _mm_set1_ps (0.6666667f * c.harmonic2 - 2.6666667f * c.harmonic4), _mm_set1_ps (c.harmonic3 - 5.0f * c.harmonic5),
             _mm_set1_ps (1.6f * c.harmonic4), _mm_set1_ps (2.6666667f * c.harmonic5) };
}

__m128 harmonicsMean (const HarmonicPolynomial& a, __m128 t, __m128 u) noexcept
{
    const auto b4 = _mm_add_ps (a.a5, _mm_mul_ps (t, a.a6));
    const auto b3 = _mm_add_ps (a.a4, _mm_mul_ps (t, b4));
    const auto b2 = _mm_add_ps (a.a3, _mm_mul_ps (t, b3));
    const auto b1 = _mm_add_ps (a.a2, _mm_mul_ps (t, b2));
    const auto b0 = _mm_add_ps (a.a1, _mm_mul_ps (t, b1));
    auto q = _mm_add_ps (_mm_mul_ps (a.a6, u), b4);
    q = _mm_add_ps (_mm_mul_ps (q, u), b3);
    q = _mm_add_ps (_mm_mul_ps (q, u), b2);
    q = _mm_add_ps (_mm_mul_ps (q, u), b1);
    return _mm_add_ps (_mm_mul_ps (q, u), b0);
}

// The switches the per-sample loops test, one bit each. The loops are compiled once with every
// switch read at run time and once more for each character's stock settings (amount, ratio and
// times anywhere, no development, flex, detect smoothing, band, key or listening) with every
// switch fixed, which leaves those loops without their per-sample tests. A block runs a fixed
// form only where its switches are exactly that form's: the same operations in the same order.
namespace switches
{
enum : std::uint32_t
{
    plainInput = 1u << 0,
    feedbackOn = 1u << 1,
    lowCut2On = 1u << 2,
    highLiftOn = 1u << 3,
    detectOn = 1u << 4,
    flexOn = 1u << 5,
    ratioFixed = 1u << 6,
    rangeWithinSilence = 1u << 7,
    targetSmoothingOn = 1u << 8,
    overshootOn = 1u << 9,
    attackSlewOn = 1u << 10,
    holdOn = 1u << 11,
    releaseSlewOn = 1u << 12,
    gateOn = 1u << 13,
    blendOn = 1u << 14,
    shaped = 1u << 15,
    harmonicStage = 1u << 16,
    harmonicDriveOn = 1u << 17,
    harmonicsOn = 1u << 18,
    asymmetric = 1u << 19,
    highSofteningOn = 1u << 20,
    lowSaturationOn = 1u << 21,
    deferredFinish = 1u << 22,
    colourOn = 1u << 23,
    bandActive = 1u << 24,
};
} // namespace switches

constexpr std::uint32_t vcaStock = switches::plainInput | switches::lowCut2On | switches::ratioFixed | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric;
constexpr std::uint32_t busStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::ratioFixed | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric | switches::highSofteningOn | switches::lowSaturationOn | switches::deferredFinish;
constexpr std::uint32_t optoStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric | switches::highSofteningOn;
constexpr std::uint32_t diodeStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::highLiftOn | switches::ratioFixed | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric | switches::highSofteningOn | switches::lowSaturationOn | switches::deferredFinish;
constexpr std::uint32_t fetStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::highLiftOn | switches::ratioFixed | switches::rangeWithinSilence | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric;
constexpr std::uint32_t neutralStock = switches::plainInput | switches::lowCut2On | switches::ratioFixed | switches::rangeWithinSilence | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric;
constexpr std::uint32_t pwmStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::highLiftOn | switches::ratioFixed | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric | switches::lowSaturationOn | switches::deferredFinish;
constexpr std::uint32_t variMuStock = switches::plainInput | switches::feedbackOn | switches::lowCut2On | switches::rangeWithinSilence | switches::targetSmoothingOn | switches::overshootOn | switches::attackSlewOn | switches::holdOn | switches::releaseSlewOn | switches::blendOn | switches::harmonicStage | switches::harmonicDriveOn | switches::harmonicsOn | switches::asymmetric | switches::highSofteningOn | switches::lowSaturationOn | switches::deferredFinish;

// Every switch read at run time.
struct SwitchesAtRunTime
{
    static constexpr bool fixed = false;
    static constexpr bool wordOnly = false;
    static constexpr std::uint32_t word = 0;
    static constexpr bool on (std::uint32_t, bool now) noexcept { return now; }
};

// The switches alone: the body reads them at run time, leaves their word here and returns before
// its loops, so that the set-up none of them reads folds away.
struct SwitchWordOnly
{
    static constexpr bool fixed = false;
    static constexpr bool wordOnly = true;
    static constexpr std::uint32_t word = 0;
    static constexpr bool on (std::uint32_t, bool now) noexcept { return now; }
    std::uint32_t* result;
};

// Every switch fixed to the bits of the word.
template <std::uint32_t bits>
struct FixedSwitches
{
    static constexpr bool fixed = true;
    static constexpr bool wordOnly = false;
    static constexpr std::uint32_t word = bits;
    static constexpr bool on (std::uint32_t bit, bool) noexcept { return (bits & bit) != 0; }
};


constexpr std::array<float, 6> bandWeights { 0.55f, -0.8f, 0.1f, -0.45f, 0.7f, -0.1f };

} // namespace

//==================================================================================================
template <CompressorStage::CoreEncoding encoding>
void CompressorStage::runCoreWith (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The whole block as one body for each form of the switches (see FixedSwitches): a fixed one
    // where one fits the block's switches, else the form that reads them at run time. The
    // switches come first, from the body itself with nothing after them (SwitchWordOnly), so that
    // a block in a fixed form runs no other form's set-up nor touches its code. The character's
    // record is blended once for all, and kept while its settings hold.
    const auto blended = blendedCharacter();
    const auto body = [this, channels, numChannels, numSamples, &blended] (auto form) noexcept -> void
    {
        const auto r = internalRate;
        const auto k = coeffs;
        const auto ch = blended;

        const auto detectCoefficient = detect <= 0.001f ? 1.0f : 1.0f - std::exp (-1.0f / (juce::jmax (detect * 0.05f, 0.0001f) * r));
        const bool bandActive = form.on (switches::bandActive, bandLowHz > 25.0f || bandHighHz < 19000.0f);
        const bool keyHighPassOn = keyHighPassHz > 5.5f;
        const bool keyLowPassOn = keyLowPassHz < 47000.0f;

        // Per block: ratio-dependent detector shaping, feedback share and the knee.
        const auto threshold = thresholdDb;
        const auto g0 = juce::jmax (ratio, 1.5f);
        const auto highLift = juce::jmin (6.0f / g0, 1.0f) * ch.detectorHighLift;
        const auto feedback = juce::jmin (0.55f / g0, ch.feedbackMax);
        const auto knee = compressor::effectiveKneeDb (character, ch.kneeOffset, kneeDb, threshold);
        const auto halfKnee = 0.5f * knee;
        const auto link = juce::jlimit (0.0f, 1.0f, stereoLink);

        // Colouring.
        const auto dv = juce::jlimit (0.0f, 1.0f, development);
        const auto shape = 0.65f * dv * dv + 0.35f * dv;
        const bool shaped = form.on (switches::shaped, shape != 0.0f);
        const auto blend = juce::jlimit (0.0f, 1.0f, ch.developmentBlend + development);
        const bool harmonicStage = form.on (switches::harmonicStage, ch.harmonicDrive > 0.0001f || ch.highSoftening > 0.0001f || ch.lowSaturation > 0.0001f);
        const bool harmonicsOn = form.on (switches::harmonicsOn, ch.harmonic2 + ch.harmonic3 + ch.harmonic4 + ch.harmonic5 > 0.0001f);
        const auto amount = characterAmount;
        const auto staticDrive = character == compressor::neutral
                                   ? juce::jmin (0.55f * amount * amount, 0.45f)
                                   : juce::jmax ((amount - 0.5f) * 2.0f, 0.0f) * 0.3f + juce::jmin (2.0f * amount, 1.0f) * 0.1f;
        const bool colourOn = form.on (switches::colourOn, dv > 0.001f && (ch.colourLowBoost > 0.001f || ch.colourHighCut > 0.001f));
        const auto negativeKnee = (1.0f - 0.25f * ch.asymmetry) * 0.8f;
        const auto brightnessGain = 1.3f * ch.harmonicBrightness + 0.35f;

        // Band b of channel c sits in lane 2 (b % 2) + c of vector b / 2 (A, B, C).
        const auto bandLanes = [] (float first, float second) noexcept { return _mm_setr_ps (first, first, second, second); };
        const auto yScaleA = bandLanes (shape * bandWeights[0], shape * bandWeights[1]);
        const auto yScaleB = bandLanes (shape * bandWeights[2], shape * bandWeights[3]);
        const auto yScaleC = bandLanes (shape * bandWeights[4], shape * bandWeights[5]);
        const auto lpCoefficientA = bandLanes (k.bandLowPass[0], k.bandLowPass[1]);
        const auto lpCoefficientB = bandLanes (k.bandLowPass[2], k.bandLowPass[3]);
        // (Lane by lane, as the state pairs below: see there.)
        const auto lpCoefficientC = _mm_unpacklo_ps (_mm_set_ss (k.bandLowPass[4]), _mm_set_ss (k.bandLowPass[4]));
        const auto smoothingA = bandLanes (k.bandGainSmoothing[0], k.bandGainSmoothing[1]);
        const auto smoothingB = bandLanes (k.bandGainSmoothing[2], k.bandGainSmoothing[3]);
        const auto smoothingC = bandLanes (k.bandGainSmoothing[4], k.bandGainSmoothing[5]);
        const auto blendVector = _mm_set1_ps (blend);
        const auto one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), sixth = _mm_set1_ps (1.0f / 6.0f);

        // The harmonic stage's and the output colour's constants, in every lane.
        const auto rate = _mm_set1_ps (r), quarter = _mm_set1_ps (0.25f), decay = _mm_set1_ps (0.999f);
        const auto driveSmoothing = _mm_set1_ps (k.driveSmoothing), envelopeFall = _mm_set1_ps (k.envelopeFall);
        const auto motionDriveScale = _mm_set1_ps (ch.motionDrive), staticDriveVector = _mm_set1_ps (staticDrive);
        const bool harmonicDriveOn = form.on (switches::harmonicDriveOn, ch.harmonicDrive > 0.0001f);
        const bool asymmetric = form.on (switches::asymmetric, ch.asymmetry > 0.0f);
        const bool highSofteningOn = form.on (switches::highSofteningOn, ch.highSoftening > 0.0001f);
        const bool lowSaturationOn = form.on (switches::lowSaturationOn, ch.lowSaturation > 0.0001f);
        const auto negativeKneeVector = _mm_set1_ps (negativeKnee);
        const auto brightness = _mm_set1_ps (k.brightness), brightnessGainVector = _mm_set1_ps (brightnessGain);
        const auto clipWeight = _mm_set1_ps (ch.clipWeight), harmonicDrive = _mm_set1_ps (ch.harmonicDrive);
        const auto dcRemoval = _mm_set1_ps (k.dcRemoval);
        const auto highSoftening = _mm_set1_ps (k.highSoftening), highSofteningAmount = _mm_set1_ps (ch.highSoftening);
        const auto lowSaturation = _mm_set1_ps (k.lowSaturation), lowSaturationAmount = _mm_set1_ps (ch.lowSaturation);
        const auto colourLow = _mm_set1_ps (k.colourLow), colourHigh = _mm_set1_ps (k.colourHigh);
        const auto colourBoost = _mm_set1_ps (0.85f * ch.colourLowBoost * dv), colourCut = _mm_set1_ps (0.55f * ch.colourHighCut * dv);
        const auto makeupVector = _mm_set1_ps (makeupGain);
        const auto gateAttack = _mm_set1_ps (listenGateAttack), gateRelease = _mm_set1_ps (listenGateRelease);
        const auto polynomial = harmonicPolynomial (ch);
        const HarmonicWeights weights { _mm_set1_ps (ch.harmonic2), _mm_set1_ps (ch.harmonic3), _mm_set1_ps (ch.harmonic4),
                                        _mm_set1_ps (ch.harmonic5) };
        const auto laneMask = (1 << numChannels) - 1;

        // The ratio the gain computer works with: it moves per sample only with the ratio growth of
        // the character or with flex; otherwise it, and the knee's slope, hold for the block.
        const auto flexAmount = flex;
        const auto ratioSetting = ratio;
        auto ratioFor = [ch, feedback, ratioSetting, flexAmount] (float gainDb, float transient) noexcept
        {
            auto effectiveRatio = (ch.ratioGrowth * juce::jlimit (0.0f, 1.0f, -gainDb / 12.0f) + 1.0f) * ratioSetting;
            if (flexAmount > 0.0f)
                effectiveRatio = (1.0f - (1.0f - transient) * flexAmount * 0.3f) * (effectiveRatio - 1.0f) + 1.0f;
            effectiveRatio = juce::jmax (effectiveRatio, 1.0f);

            // The detector sees the output's gain to the power b: correct the ratio so that the
            // static curve keeps the ratio that was asked for.
            if (feedback > 0.0f)
            {
                const auto phi = feedback / effectiveRatio + 1.0f - feedback;
                const auto beta = phi > 0.05f ? juce::jlimit (0.0f, 0.98f, (1.0f - 1.0f / effectiveRatio) / phi) : 0.98f;
                effectiveRatio = 1.0f / juce::jmax (1.0f - beta, 0.02f);
            }
            return effectiveRatio;
        };
        const bool ratioFixed = form.on (switches::ratioFixed, ch.ratioGrowth == 0.0f && ! (flexAmount > 0.0f));
        const auto fixedRatio = ratioFor (0.0f, 0.0f);
        const auto fixedKneeSlope = 1.0f / fixedRatio - 1.0f;
        const auto slowReleaseStretch = (ch.slowReleaseScale - 1.0f) * 300.0f / (releaseMs + 300.0f) + 1.0f;

        const bool listening = listen && listenBuffer.getNumSamples() == numSamples;
        const auto invChannels = 1.0f / static_cast<float> (numChannels);

        double gainDbSum = 0.0;
        float levelMax = -120.0f;

        // The loop works on local copies of everything it reads or writes per sample: a store to the
        // audio (a float pointer) may alias any float member, which would make the compiler reload
        // and store each of them around every sample.
        auto states = channelStates;
        const auto detectAmount = detect, mixAmount = mix, range = rangeDb;
        const auto releaseSetting = releaseMs;
        const auto soloMode = listenMode;
        const bool gateOn = form.on (switches::gateOn, listening && soloMode == 0);
        const bool deferredFinish = form.on (switches::deferredFinish, harmonicStage && lowSaturationOn && ! colourOn && ! gateOn);
        const bool feedbackOn = form.on (switches::feedbackOn, feedback > 0.0f);
        const bool highLiftOn = form.on (switches::highLiftOn, highLift > 0.0f);
        const bool detectOn = form.on (switches::detectOn, detectAmount > 0.001f);
        const bool flexOn = form.on (switches::flexOn, flexAmount > 0.0f);
        const bool blendOn = form.on (switches::blendOn, blend > 0.001f);

        // The gain path's constants and states, lane c for channel c.
        const auto linkVector = _mm_set1_ps (link), detectVector = _mm_set1_ps (detectCoefficient);
        const auto flexFastCoefficient = _mm_set1_ps (k.flexFast), flexSlowCoefficient = _mm_set1_ps (k.flexSlow);
        const auto averageCoefficient = _mm_set1_ps (k.average), peakWeight = _mm_set1_ps (ch.peakWeight);
        const auto peakAttackWeight = _mm_set1_ps (k.peakAttackWeight), releaseWeight = _mm_set1_ps (k.releaseWeight);
        const auto fixedRatioVector = _mm_set1_ps (fixedRatio), fixedKneeSlopeVector = _mm_set1_ps (fixedKneeSlope);
        const auto thresholdVector = _mm_set1_ps (threshold), halfKneeVector = _mm_set1_ps (halfKnee);
        const auto twoKneeVector = _mm_set1_ps (2.0f * knee);
        const auto kneeMask = _mm_castsi128_ps (_mm_set1_epi32 (knee > 0.0001f ? -1 : 0));
        const auto kneeTopVector = _mm_set1_ps (threshold + halfKnee), kneeBottomVector = _mm_set1_ps (threshold - halfKnee);
        const auto negativeRangeVector = _mm_set1_ps (-range);
        const bool rangeWithinSilence = form.on (switches::rangeWithinSilence, -range > -100.0f);  // the target's level stays within (-100, 0] dB
        const auto memoryRise = _mm_set1_ps (k.memoryRise), memoryFall = _mm_set1_ps (k.memoryFall);
        const auto attackWeightVector = _mm_set1_ps (k.attackWeight);
        const bool targetSmoothingOn = form.on (switches::targetSmoothingOn, ch.targetSmoothing > 0.001f);
        const bool overshootOn = form.on (switches::overshootOn, ch.overshootSpeedup > 0.001f);
        const bool attackSlewOn = form.on (switches::attackSlewOn, ch.attackSlew > 0.001f);
        const bool holdOn = form.on (switches::holdOn, ch.holdShare > 0.001f);
        const bool releaseSlewOn = form.on (switches::releaseSlewOn, ch.releaseSlew > 0.001f);
        const auto targetSmoothingCoefficient = _mm_set1_ps (k.targetSmoothing), targetSmoothingAmount = _mm_set1_ps (ch.targetSmoothing);
        const auto overshootSpeedup = _mm_set1_ps (ch.overshootSpeedup);
        const auto attackStep = _mm_set1_ps (k.attackStep), attackSlew = _mm_set1_ps (ch.attackSlew);
        const auto fastShare = _mm_set1_ps (ch.fastShare), oneMinusFastShare = _mm_set1_ps (1.0f - ch.fastShare);
        const auto holdShare = _mm_set1_ps (ch.holdShare), holdDecay = _mm_set1_ps (k.holdDecay);
        const auto releaseSettingVector = _mm_set1_ps (releaseSetting), releaseTimeScale = _mm_set1_ps (k.releaseTimeScale);
        const auto releaseDepthStretch = _mm_set1_ps (ch.releaseDepthStretch * 0.5f), releaseLowStretch = _mm_set1_ps (ch.releaseLowStretch * 0.5f);
        const auto slowReleaseStretchVector = _mm_set1_ps (slowReleaseStretch), memoryStretch = _mm_set1_ps (ch.memoryStretch * 0.5f);
        const auto millisecondRate = _mm_set1_ps (0.001f * r);
        const auto releaseStep = _mm_set1_ps (k.releaseStep), releaseSlew = _mm_set1_ps (ch.releaseSlew);

        const auto statePair = [&states] (float ChannelState::*member) noexcept
        {
            return _mm_setr_ps (states[0].*member, states[1].*member, 0.0f, 0.0f);
        };
        auto smoothedPower = statePair (&ChannelState::smoothedPower), flexFast = statePair (&ChannelState::flexFast);
        auto flexSlow = statePair (&ChannelState::flexSlow), average = statePair (&ChannelState::average);
        auto peak = statePair (&ChannelState::peak), gainDbState = statePair (&ChannelState::gainDb);
        auto gainState = statePair (&ChannelState::gain), memory = statePair (&ChannelState::memory);
        auto smoothedTarget = statePair (&ChannelState::smoothedTarget), fast = statePair (&ChannelState::fast);
        auto slow = statePair (&ChannelState::slow), hold = statePair (&ChannelState::hold);
        auto feedbackGains = _mm_setr_ps (states[0].feedbackGain, states[1].feedbackGain, 1.0f, 1.0f);
        alignas (16) std::array<float, 4> detectorInputs {};
        auto lp95a = statePair (&ChannelState::lp95a), lp95b = statePair (&ChannelState::lp95b);
        auto lp1800 = statePair (&ChannelState::lp1800);
        const auto lp95Coefficient = _mm_set1_ps (k.lp95), lp1800Coefficient = _mm_set1_ps (k.lp1800);
        const auto detectorLowCut = _mm_set1_ps (ch.detectorLowCut), detectorLowCut2 = _mm_set1_ps (ch.detectorLowCut2);
        const auto highLiftVector = _mm_set1_ps (highLift);
        const bool lowCut2On = form.on (switches::lowCut2On, ch.detectorLowCut2 > 0.001f);

        // The gain path runs for a stretch of samples, both channels together (the detector links
        // them); the colouring, which nothing upstream depends on, then runs over the stretch from
        // what the gain path left behind. Both keep the two channels side by side in the lanes of
        // one vector (a mono block leaves lane 1 idle and never stores it back).

        // Without a band split, key filters or a solo of the detector's input, the detector reads the
        // channels as they are: both in one load, lane 1 silent for a mono block.
        const bool plainInput = form.on (switches::plainInput, ! bandActive && ! keyHighPassOn && ! keyLowPassOn && ! (listening && soloMode != 0));

        if constexpr (decltype (form)::wordOnly)
        {
            *form.result = (plainInput ? switches::plainInput : 0u) | (feedbackOn ? switches::feedbackOn : 0u) | (lowCut2On ? switches::lowCut2On : 0u) | (highLiftOn ? switches::highLiftOn : 0u) | (detectOn ? switches::detectOn : 0u) | (flexOn ? switches::flexOn : 0u) | (ratioFixed ? switches::ratioFixed : 0u) | (rangeWithinSilence ? switches::rangeWithinSilence : 0u) | (targetSmoothingOn ? switches::targetSmoothingOn : 0u) | (overshootOn ? switches::overshootOn : 0u) | (attackSlewOn ? switches::attackSlewOn : 0u) | (holdOn ? switches::holdOn : 0u) | (releaseSlewOn ? switches::releaseSlewOn : 0u) | (gateOn ? switches::gateOn : 0u) | (blendOn ? switches::blendOn : 0u) | (shaped ? switches::shaped : 0u) | (harmonicStage ? switches::harmonicStage : 0u) | (harmonicDriveOn ? switches::harmonicDriveOn : 0u) | (harmonicsOn ? switches::harmonicsOn : 0u) | (asymmetric ? switches::asymmetric : 0u) | (highSofteningOn ? switches::highSofteningOn : 0u) | (lowSaturationOn ? switches::lowSaturationOn : 0u) | (deferredFinish ? switches::deferredFinish : 0u) | (colourOn ? switches::colourOn : 0u) | (bandActive ? switches::bandActive : 0u);
            return;
        }

        // Every value of the traces is written before it is read, but for the ones cleared here:
        // the second lane of a mono block where the channels are read one by one, and the values
        // past an odd stretch's end that the four-at-a-time passes take with the last pair (their
        // results go unused). Nothing else is cleared: a block touches only the traces its form uses.
        ColouringTrace trace;
        const auto clear = [] (auto& values) noexcept
        {
            for (auto& value : values)
                value = 0.0f;
        };
        if (! plainInput)
        {
            clear (trace.signal);
            clear (trace.rest);
        }
        const float* const firstChannel = channels[0];
        const float* const lastChannel = channels[numChannels - 1];
        const auto channelLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, numChannels > 1 ? -1 : 0, 0, 0));
        const auto levelWeightPair = _mm_set1_ps (k.levelWeight);
        // The trackers' new share per channel: the mean's 1/channels (1 or 1/2, exact) folded into
        // the weight (see the trackers' step below).
        const auto levelWeightRestPerChannel = _mm_set1_ps ((1.0f - k.levelWeight) * invChannels);
        const auto channelCount = _mm_set1_ps (static_cast<float> (numChannels));
        // (Built lane by lane: GCC would otherwise load the two neighbouring members at once and
        // copy them with a register form of vmovq, which Valgrind 3.19 cannot decode.)
        auto trackers = _mm_unpacklo_ps (_mm_set_ss (lowLevelTracker), _mm_set_ss (fullLevelTracker));
        auto lastTransient = _mm_setzero_ps();
        const auto sumOfChannels = [channelLanes] (__m128 x) noexcept
        {
            // 0 + x0 (+ x1), in lane 0: the order of the scalar sum over the channels.
            const auto kept = _mm_and_ps (x, channelLanes);
            return _mm_add_ss (kept, _mm_shuffle_ps (kept, kept, _MM_SHUFFLE (1, 1, 1, 1)));
        };
        const auto invChannelsVector = _mm_set_ss (invChannels);
        const auto invChannelsEvery = _mm_set1_ps (invChannels);
        // channelLanes for two pairs side by side (lanes 0 and 1, lanes 2 and 3).
        const auto channelLanesTwice = _mm_movelh_ps (channelLanes, channelLanes);

        // Without feedback and with a fixed ratio, nothing in the detector or the gain computer
        // waits for the gain of the sample before: the detector then runs ahead over the stretch,
        // and the conversion to dB, the gain computer and the conversion back run two samples at
        // a time (four lanes) on what it left, with the same operations per lane.
        const bool levelsAhead = ! feedbackOn && ratioFixed;
        alignas (16) std::array<float, traceLength * maxChannels> levels, targetGains, trackerTrace;
        if (levelsAhead)
        {
            clear (levels);
            clear (targetGains);
            clear (trackerTrace);
            clear (trace.gainDb);
        }

        // The first pass and the detector for sample j (t its place in the trace), up to the
        // level before its conversion to dB.
        const auto detectorStep = [&] (int j, size_t t, __m128& transient) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            std::array<float, maxChannels> below {}, above {};
            // First pass, channel by channel: band split and key filters.
            __m128 d;
            if (plainInput)
            {
                d = _mm_and_ps (_mm_unpacklo_ps (_mm_load_ss (firstChannel + j), _mm_load_ss (lastChannel + j)), channelLanes);
                _mm_storel_pi (reinterpret_cast<__m64*> (trace.signal.data() + t), d);
            }
            else
            {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto ci = static_cast<size_t> (c);
                const auto x = channels[c][j];

                float band = x;
                if (bandActive)
                    splitBand (c, x, below[ci], band, above[ci]);

                auto keyed = band;
                if (keyHighPassOn)
                    keyed = keyStates[ci][0].process (keyHighPass, keySections, keyed);
                if (keyLowPassOn)
                    keyed = keyStates[ci][1].process (keyLowPass, keySections, keyed);

                if (listening && soloMode != 0)
                    listenBuffer.getWritePointer (c)[j] = soloMode == 1 ? band : keyed;

                detectorInputs[ci] = keyed;
                trace.signal[t + ci] = band;
                trace.rest[t + ci] = below[ci] + above[ci];
            }
            d = _mm_load_ps (detectorInputs.data());
            }

            // The detector's frequency shaping, both channels side by side.
            if (feedbackOn)
                d = _mm_mul_ps (d, feedbackGains);
            lp95a = _mm_add_ps (lp95a, _mm_mul_ps (_mm_sub_ps (d, lp95a), lp95Coefficient));
            auto detected = _mm_sub_ps (d, _mm_mul_ps (lp95a, detectorLowCut));
            if (lowCut2On)
            {
                lp95b = _mm_add_ps (lp95b, _mm_mul_ps (_mm_sub_ps (detected, lp95b), lp95Coefficient));
                detected = _mm_sub_ps (detected, _mm_mul_ps (_mm_mul_ps (lp95b, detectorLowCut2), _mm_set1_ps (0.85f)));
            }
            if (highLiftOn)
            {
                lp1800 = _mm_add_ps (lp1800, _mm_mul_ps (_mm_sub_ps (d, lp1800), lp1800Coefficient));
                detected = _mm_add_ps (detected, _mm_mul_ps (_mm_sub_ps (d, lp1800), highLiftVector));
            }
            const auto level = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (0.4f), absolute (d)), absolute (detected));
            const auto power = _mm_mul_ps (level, level);

            // The channels' sums of the low band's magnitude (lane 0) and of the input's (lane 2),
            // apart from the power's: with feedback the level trackers lie on the serial chain from
            // one sample's gain to the next (through the release's low share), and so they wait
            // only for the first low-pass, not for the rest of the detector's filters.
            const auto magnitudeSums = pairSums (_mm_and_ps (absolute (lp95a), channelLanes), _mm_and_ps (absolute (d), channelLanes));
            const auto meanPowerFirst = _mm_mul_ss (sumOfChannels (power), invChannelsVector);
            const auto meanPower = _mm_shuffle_ps (meanPowerFirst, meanPowerFirst, _MM_SHUFFLE (0, 0, 0, 0));

            // The low and full level trackers side by side (lane 0 low, lane 1 full; lanes 2 and 3
            // are never read), following the channels' means. The mean's factor of 1 or 1/2 is a
            // power of two, which commutes with rounding: the comparison takes the sum against the
            // tracker times the channel count, and the new share's product takes the factor in its
            // weight, each exactly the mean's (a sum whose mean would flush to zero gives zero both
            // ways), so that only the value a louder sample takes on waits for the mean's multiply.
            const auto sums = _mm_shuffle_ps (magnitudeSums, magnitudeSums, _MM_SHUFFLE (3, 3, 2, 0));
            trackers = select (_mm_cmpgt_ps (sums, _mm_mul_ps (trackers, channelCount)), _mm_mul_ps (sums, invChannelsEvery),
                               _mm_add_ps (_mm_mul_ps (levelWeightRestPerChannel, sums), _mm_mul_ps (levelWeightPair, trackers)));

            // Second pass: level, gain computer and ballistics, both channels side by side (lane c
            // is channel c, in the scalar order; choices made by masks, both sides computed).
            auto p = _mm_add_ps (power, _mm_mul_ps (_mm_sub_ps (meanPower, power), linkVector));
            if (detectOn)
            {
                smoothedPower = _mm_add_ps (smoothedPower, _mm_mul_ps (_mm_sub_ps (p, smoothedPower), detectVector));
                p = smoothedPower;
            }
            const auto a = _mm_sqrt_ps (_mm_max_ps (p, _mm_set1_ps (1.0e-30f)));

            if (flexOn)
            {
                flexFast = _mm_add_ps (flexFast, _mm_mul_ps (_mm_sub_ps (a, flexFast), flexFastCoefficient));
                flexSlow = _mm_add_ps (flexSlow, _mm_mul_ps (_mm_sub_ps (a, flexSlow), flexSlowCoefficient));
                transient = clamp (_mm_mul_ps (_mm_sub_ps (_mm_div_ps (flexFast, _mm_max_ps (flexSlow, _mm_set1_ps (1.0e-7f))), one),
                                               _mm_set1_ps (0.9f)),
                                   0.0f, 1.0f);
            }

            average = _mm_add_ps (average, _mm_mul_ps (_mm_sub_ps (p, average), averageCoefficient));
            const auto rms = _mm_sqrt_ps (_mm_max_ps (average, _mm_set1_ps (1.0e-30f)));
            const auto alpha = select (_mm_cmpgt_ps (a, peak), peakAttackWeight, releaseWeight);
            peak = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, alpha), a), _mm_mul_ps (alpha, peak));

            const auto peakRms = _mm_mul_ps (peak, _mm_set1_ps (inverseRootTwo));
            const auto crest = clamp (_mm_mul_ps (_mm_sub_ps (_mm_div_ps (peakRms, _mm_max_ps (rms, _mm_set1_ps (1.0e-9f))), one),
                                                  _mm_set1_ps (1.5f)),
                                      0.0f, 1.0f);
            return _mm_add_ps (rms, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (peakRms, rms), peakWeight), crest));
        };

        // Where the gain path runs sample by sample, a sample whose detector level lies clearly
        // below the level at which the gain computer's target would meet the current gain releases
        // on every lane: it needs neither the level's conversion to dB nor the target, and its
        // choice is known early. The target stays at or above the current gain where the computer's
        // change delta (dB) is at least need = gDb + tieMargin (gDb the current gain's level, within
        // 2e-5 dB of the exact one or above it where floored). The computer's delta is at least need
        // at every level up to the one solving delta = need on the line (its slope 1/R - 1 formed in
        // double, as the computer divides by R) or, where need lies above delta at the knee's top,
        // on the knee's parabola (with the computer's own slope); and at any level where need <=
        // -range. The margins (2e-4 dB on need, 2e-5 on the level: 1.7e-4 dB) stand above the
        // roundings of both conversions, of this bound and of the computer's arithmetic, under 1e-4
        // dB together for levels up to 80 dB (the bound's ceiling) and thresholds, knees and ranges
        // within their settings. A sample within the margins forms the target as every sample used
        // to: no choice ever differs. With a fixed ratio the slopes hold for the block; a ratio that
        // moves with the gain's level (and not with flex, which reads the sample's own detector) is
        // known from the gain before the sample, and the bound is formed from it per sample with
        // the same operations, the ratio being the very one the computer then works with.
        const auto lineSlope = 1.0 / static_cast<double> (fixedRatio) - 1.0;
        const bool releaseAhead = ! levelsAhead && ! gateOn
                               && (ratioFixed ? fixedKneeSlope < 0.0f && lineSlope < 0.0 : ! flexOn);
        const auto tieMargin = _mm_set1_ps (2.0e-4f);
        const auto inverseLineSlope = _mm_set1_ps (static_cast<float> (1.0 / lineSlope));
        const auto twoKneeOverSlope = _mm_set1_ps (static_cast<float> (2.0 * static_cast<double> (knee) / static_cast<double> (fixedKneeSlope)));
        const auto slopeHalfKnee = _mm_set1_ps (fixedKneeSlope * halfKnee);
        auto levelPeak = _mm_set_ss (std::numeric_limits<float>::min());  // channel 0's loudest level

        // The bound's exponential, for a level in dB (lanes 0 and 1). Where the harmonic stage runs,
        // lanes 2 and 3 take the colouring's drive floor from the same gain before the sample (t its
        // place in the trace): the exponential of its level over 1.5, whose clamp changes nothing
        // there (the level lies within [-100, 0] dB) as it changes nothing on the bound's level
        // (at most 80 dB). One exponential for both, lane by lane the operations of each. In a
        // character's stock form with a moving ratio, the bound waits on the ratio's chain of
        // divisions, and the colouring, which would wait for it too, takes its own exponential
        // instead; the form that reads its switches at run time was measured faster sharing it.
        const bool floorAhead = releaseAhead && harmonicStage && (ratioFixed || ! decltype (form)::fixed);
        const auto releaseBound = [&] (__m128 levelDb, __m128 gainDb, size_t t) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            auto x = _mm_mul_ps (levelDb, _mm_set1_ps (0.115129254649702284f));
            if (floorAhead)
                x = _mm_movelh_ps (x, _mm_div_ps (gainDb, _mm_set1_ps (1.5f)));
            const auto e = exponential (x);
            if (floorAhead)
                _mm_storel_pi (reinterpret_cast<__m64*> (trace.gainDrive.data() + t), _mm_movehl_ps (e, _mm_sub_ps (one, e)));
            return _mm_mul_ps (e, _mm_set1_ps (0.99998f));
        };
        const auto releaseLevelFor = [&] (__m128 gainDb, size_t t) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto need = _mm_add_ps (gainDb, tieMargin);
            const auto onLine = _mm_add_ps (thresholdVector, _mm_mul_ps (need, inverseLineSlope));
            const auto inKnee = _mm_add_ps (kneeBottomVector, _mm_sqrt_ps (_mm_max_ps (_mm_mul_ps (need, twoKneeOverSlope), _mm_setzero_ps())));
            auto levelDb = select (_mm_and_ps (kneeMask, _mm_cmpgt_ps (need, slopeHalfKnee)), inKnee, onLine);
            levelDb = _mm_min_ps (select (_mm_cmple_ps (need, negativeRangeVector), _mm_set1_ps (80.0f), levelDb), _mm_set1_ps (80.0f));
            return releaseBound (levelDb, gainDb, t);
        };

        // ratioFor on every lane at once, with the same operations in the same order per lane (its
        // clamps as maxima and minima taking their operands in the order that keeps what jlimit and
        // jmax keep, a NaN included). Generic, as is the bound below, and called only where the
        // form's ratio may move: a form with a fixed ratio compiles neither.
        constexpr bool ratioMayMove = ! decltype (form)::fixed || (decltype (form)::word & switches::ratioFixed) == 0;
        const auto ratioGrowthVector = _mm_set1_ps (ch.ratioGrowth), ratioSettingVector = _mm_set1_ps (ratioSetting);
        const auto flexAmountVector = _mm_set1_ps (flexAmount), feedbackVector = _mm_set1_ps (feedback);
        const auto ratioLanes = [&] (auto gainDb, auto transient) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto depth = _mm_min_ps (one, _mm_max_ps (_mm_setzero_ps(), _mm_div_ps (gainDb, _mm_set1_ps (-12.0f))));
            auto ratios = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (ratioGrowthVector, depth), one), ratioSettingVector);
            if (flexOn)
                ratios = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (one, transient), flexAmountVector), _mm_set1_ps (0.3f))),
                                                 _mm_sub_ps (ratios, one)),
                                     one);
            ratios = _mm_max_ps (one, ratios);
            if (feedbackOn)
            {
                const auto phi = _mm_sub_ps (_mm_add_ps (_mm_div_ps (feedbackVector, ratios), one), feedbackVector);
                const auto corrected = _mm_min_ps (_mm_set1_ps (0.98f), _mm_max_ps (_mm_setzero_ps(), _mm_div_ps (_mm_sub_ps (one, _mm_div_ps (one, ratios)), phi)));
                const auto beta = select (_mm_cmpgt_ps (phi, _mm_set1_ps (0.05f)), corrected, _mm_set1_ps (0.98f));
                ratios = _mm_div_ps (one, _mm_max_ps (_mm_set1_ps (0.02f), _mm_sub_ps (one, beta)));
            }
            return ratios;
        };

        // releaseLevelFor for a ratio that moves: the fixed ratio's block constants formed per lane
        // (lanes 0 and 1), none (0) on a lane whose slopes are not negative.
        const auto movingReleaseLevelFor = [&] (auto gainDb, auto ratios, auto kneeSlope, size_t t) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto lineSlopes = _mm_sub_pd (_mm_div_pd (_mm_set1_pd (1.0), _mm_cvtps_pd (ratios)), _mm_set1_pd (1.0));
            const auto inverseSlopes = _mm_cvtpd_ps (_mm_div_pd (_mm_set1_pd (1.0), lineSlopes));
            const auto twoKneeOverSlopes = _mm_cvtpd_ps (_mm_div_pd (_mm_set1_pd (2.0 * static_cast<double> (knee)), _mm_cvtps_pd (kneeSlope)));
            const auto lineFalls = _mm_castpd_ps (_mm_cmplt_pd (lineSlopes, _mm_setzero_pd()));
            const auto falling = _mm_and_ps (_mm_cmplt_ps (kneeSlope, _mm_setzero_ps()), _mm_shuffle_ps (lineFalls, lineFalls, _MM_SHUFFLE (2, 0, 2, 0)));
            const auto need = _mm_add_ps (gainDb, tieMargin);
            const auto onLine = _mm_add_ps (thresholdVector, _mm_mul_ps (need, inverseSlopes));
            const auto inKnee = _mm_add_ps (kneeBottomVector, _mm_sqrt_ps (_mm_max_ps (_mm_mul_ps (need, twoKneeOverSlopes), _mm_setzero_ps())));
            auto levelDb = select (_mm_and_ps (kneeMask, _mm_cmpgt_ps (need, _mm_mul_ps (kneeSlope, halfKneeVector))), inKnee, onLine);
            levelDb = _mm_min_ps (select (_mm_cmple_ps (need, negativeRangeVector), _mm_set1_ps (80.0f), levelDb), _mm_set1_ps (80.0f));
            return _mm_and_ps (falling, releaseBound (levelDb, gainDb, t));
        };

        // The gain computer's target gain for the level e (dB).
        const auto gainComputer = [&] (__m128 e, __m128 effectiveRatio, __m128 kneeSlope) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto overThreshold = _mm_sub_ps (e, thresholdVector);
            const auto over = _mm_add_ps (overThreshold, halfKneeVector);
            const auto kneeDelta = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (kneeSlope, over), over), twoKneeVector);
            const auto lineDelta = _mm_sub_ps (_mm_add_ps (_mm_div_ps (overThreshold, effectiveRatio), thresholdVector), e);
            const auto inKnee = _mm_and_ps (kneeMask, _mm_cmple_ps (e, kneeTopVector));
            auto delta = _mm_and_ps (_mm_cmpgt_ps (e, kneeBottomVector), select (inKnee, kneeDelta, lineDelta));
            delta = _mm_max_ps (delta, negativeRangeVector);
            return rangeWithinSilence ? dbToGainWithinRange (delta) : dbToGain (delta);
        };

        // The ballistics' terms that move with the detector's transient: the attack's share of the
        // fast component, the release's base time and its speed-up. Without flex the transient is 0
        // on every lane and they hold for the block: formed once here with the same operations (the
        // sides that use them are taken per sample, so the compiler may not lift them on its own).
        struct TransientTerms
        {
            __m128 flexTransient, share, restShare, base, speedUp;
        };
        const auto transientTerms = [&] (__m128 transient) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            TransientTerms t;
            t.flexTransient = _mm_mul_ps (_mm_set1_ps (flexAmount), transient);
            t.share = clamp (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (t.flexTransient, oneMinusFastShare), _mm_set1_ps (0.6f)), fastShare), 0.05f, 0.95f);
            t.restShare = _mm_sub_ps (one, t.share);
            t.base = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (one, _mm_mul_ps (_mm_set1_ps (flexAmount * 0.62f), transient)), releaseSettingVector),
                                 releaseTimeScale);
            t.speedUp = _mm_add_ps (_mm_mul_ps (t.flexTransient, _mm_set1_ps (2.2f)), one);
            return t;
        };
        const auto steadyTerms = transientTerms (_mm_setzero_ps());
        // The release's speed-up without flex: 1 on every lane (for any finite flex setting).
        const bool unitSpeedUp = ! flexOn && _mm_movemask_ps (_mm_cmpneq_ps (steadyTerms.speedUp, one)) == 0;
        const auto steadyAttackRest = _mm_sub_ps (one, attackWeightVector);

        for (int start = 0; start < numSamples; start += traceLength)
        {
        const int end = juce::jmin (numSamples, start + traceLength);
        if (levelsAhead)
        {
            for (int j = start; j < end; ++j)
            {
                const auto t = static_cast<size_t> (maxChannels * (j - start));
                auto transient = _mm_setzero_ps();
                _mm_storel_pi (reinterpret_cast<__m64*> (levels.data() + t), detectorStep (j, t, transient));
                _mm_storel_pi (reinterpret_cast<__m64*> (trackerTrace.data() + t), trackers);
            }
            const auto values = static_cast<size_t> (maxChannels * (end - start));
            for (size_t i = 0; i < values; i += 4)
            {
                const auto e = levelToDb (_mm_load_ps (levels.data() + i));
                _mm_store_ps (levels.data() + i, e);
                _mm_store_ps (targetGains.data() + i, gainComputer (e, fixedRatioVector, fixedKneeSlopeVector));
            }
        }
        // The colouring, both channels side by side: lane c is channel c, doing that channel's
        // arithmetic in the scalar order, per-sample choices made by masks. The six band gains and
        // the five band low-passes sit two bands to a vector (band b of channel c in lane 2(b % 2) + c).
        // (Built lane by lane, as the trackers are: a register form of vmovq clearing the upper
        // half is what Valgrind 3.19 cannot decode.)
        const auto pair = [&states] (auto member) noexcept { return _mm_unpacklo_ps (_mm_set_ss (states[0].*member), _mm_set_ss (states[1].*member)); };
        const auto bandPair = [&states] (auto member, size_t b, size_t b2) noexcept
        {
            return _mm_setr_ps ((states[0].*member)[b], (states[1].*member)[b], (states[0].*member)[b2], (states[1].*member)[b2]);
        };
        auto lpA = bandPair (&ChannelState::bandLp, 0, 1), lpB = bandPair (&ChannelState::bandLp, 2, 3);
        auto lpC = _mm_setr_ps (states[0].bandLp[4], states[1].bandLp[4], 0.0f, 0.0f);
        auto gainA = bandPair (&ChannelState::bandGain, 0, 1), gainB = bandPair (&ChannelState::bandGain, 2, 3);
        auto gainC = bandPair (&ChannelState::bandGain, 4, 5);
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
        // The first two vectors of each kind side by side in one (bands 0..3 in lanes 0..7): two
        // operations where three were, and a register fewer for each, for the same arithmetic.
        auto lpAB = __builtin_shufflevector (lpA, lpB, 0, 1, 2, 3, 4, 5, 6, 7);
        auto gainAB = __builtin_shufflevector (gainA, gainB, 0, 1, 2, 3, 4, 5, 6, 7);
        const auto lpCoefficientAB = __builtin_shufflevector (lpCoefficientA, lpCoefficientB, 0, 1, 2, 3, 4, 5, 6, 7);
        const auto smoothingAB = __builtin_shufflevector (smoothingA, smoothingB, 0, 1, 2, 3, 4, 5, 6, 7);
        const auto yScaleAB = __builtin_shufflevector (yScaleA, yScaleB, 0, 1, 2, 3, 4, 5, 6, 7);
        const auto blendAB = __builtin_shufflevector (blendVector, blendVector, 0, 1, 2, 3, 0, 1, 2, 3);
        const auto oneAB = __builtin_shufflevector (one, one, 0, 1, 2, 3, 0, 1, 2, 3);
        const auto halfAB = __builtin_shufflevector (half, half, 0, 1, 2, 3, 0, 1, 2, 3);
        const auto sixthAB = __builtin_shufflevector (sixth, sixth, 0, 1, 2, 3, 0, 1, 2, 3);
#endif
        auto previousGain = pair (&ChannelState::previousGain), motionState = pair (&ChannelState::motion);
        auto driveState = pair (&ChannelState::drive), envelopeState = pair (&ChannelState::envelope);
        auto previousNormalised = pair (&ChannelState::previousNormalised), dcState = pair (&ChannelState::dc);
        auto lp900 = pair (&ChannelState::lp900), lp11k = pair (&ChannelState::lp11k), lp140 = pair (&ChannelState::lp140);
        auto lp160 = pair (&ChannelState::lp160), lp6k = pair (&ChannelState::lp6k), gateState = pair (&ChannelState::listenGate);
        // The soft clipper's antiderivative at each channel's previous normalised sample: each
        // sample's value is the next sample's "previous" one. Formed anew at the start of a block,
        // since the character (and with it the knee) may change between blocks.
        const auto negativeKneePair = _mm_set1_pd (static_cast<double> (negativeKnee));
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
        const auto negativeKneeQuad = _mm256_set1_pd (static_cast<double> (negativeKnee));
#endif
        auto previousIntegral = softClipAntiderivativePair (previousNormalised, negativeKneePair);
        const auto pairMask = [] (__m128 mask) noexcept { return _mm_castps_pd (_mm_unpacklo_ps (mask, mask)); };

        float* const outputFirst = channels[0];
        float* const outputLast = channels[numChannels - 1];
        const auto dryShare = _mm_set1_ps (1.0f - mixAmount), wetShare = _mm_set1_ps (mixAmount);

        // The low saturation's tanh, make-up, mix and the stores, for two samples at once (lanes
        // 2 and 3 the second sample's channels), or one for a last odd sample: operation for
        // operation what the sample loop does.
        const auto finish = [&] (int j, size_t t, bool twoSamples) noexcept
        {
            const auto load = [twoSamples] (const float* values) noexcept { return twoSamples ? _mm_load_ps (values) : lanePair (values); };
            const auto l = load (trace.saturationInput.data() + t);
            const auto saturated = _mm_mul_ps (_mm_set1_ps (0.625f), tanhLanes (_mm_mul_ps (_mm_set1_ps (1.6f), l)));
            auto m = _mm_add_ps (load (trace.unsaturated.data() + t),
                                 _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (saturated, l), load (trace.saturationDrive.data() + t)), lowSaturationAmount));
            m = _mm_mul_ps (m, makeupVector);
            const auto processed = bandActive ? _mm_add_ps (load (trace.rest.data() + t), m) : m;
            if (twoSamples)
            {
                // (first j, last j, first j + 1, last j + 1); the last channel first, as below.
                // The pairs sit at float alignment only: loaded as two floats, never as one double.
                const auto x = _mm_unpacklo_ps (lanePair (outputFirst + j), lanePair (outputLast + j));
                const auto mixed = _mm_add_ps (_mm_mul_ps (dryShare, x), _mm_mul_ps (wetShare, processed));
                const auto byChannel = _mm_shuffle_ps (mixed, mixed, _MM_SHUFFLE (3, 1, 2, 0));
                _mm_storeh_pi (reinterpret_cast<__m64*> (outputLast + j), byChannel);
                _mm_storel_pi (reinterpret_cast<__m64*> (outputFirst + j), byChannel);
            }
            else
            {
                const auto x = _mm_unpacklo_ps (_mm_load_ss (outputFirst + j), _mm_load_ss (outputLast + j));
                const auto mixed = _mm_add_ps (_mm_mul_ps (dryShare, x), _mm_mul_ps (wetShare, processed));
                _mm_store_ss (outputLast + j, _mm_shuffle_ps (mixed, mixed, _MM_SHUFFLE (1, 1, 1, 1)));
                _mm_store_ss (outputFirst + j, mixed);
            }
        };
        // The colouring of sample j, once the gain path has left it in the trace. Where the gain
        // path runs sample by sample (with feedback each sample's detector waits for the gain of
        // the one before, and a moving ratio waits for it too) the colouring runs in its loop, as
        // soon as the sample's gain and its level are known: nothing in the gain path waits for
        // it, so the processor works on it while the gain path's serial chain holds the rest
        // back. It comes before the feedback gain's exponential, which opens the next sample's
        // chain: the exponential's steps then wait in the processor's queues beside the
        // colouring's instead of ahead of them, and the feedback gain goes straight on to the
        // next sample's detector (measured on an AMD Zen 3, in process at the peer settings, 15
        // interleaved pairs: BUS, OPTO and VARI-MU 9-10 % faster than with the colouring of the
        // sample before at the start of each pass). That is in the characters' stock forms; the
        // form that reads its switches at run time was measured 2-3 % slower so (4:1, -24 dB,
        // development 0.5, 15 pairs) and keeps the colouring of the sample before at the start
        // of each pass. With the levels ahead, the gain path's loop is short and the colouring
        // follows it over the stretch.
        //
        // Where the gain path runs sample by sample, only the colouring's first part (colourFront:
        // bands, drive, envelope, normalised sample) runs in its loop, in the place just named,
        // kept for the stretch; the rest (the harmonic terms, the stage's filters, the colour and
        // the stores), which reads none of the first part's states, follows as a pass over the
        // stretch, two samples at a time, with every register its own. In process, five or six
        // interleaved rounds: the stock forms at the peer settings 4-7 % faster than with the whole
        // colouring in the loop (and 7-20 % faster than with all of it after the loop), the form
        // that reads its switches (4:1, -24 dB, development 0.5) 1-17 %.
        constexpr bool colourBeforeFeedback = decltype (form)::fixed;

        // What the colouring's first part (colourFront) leaves for the rest: the sample after the
        // bands, its normalised value and the one before (both 0 where the harmonic drive is
        // idle), its envelope and drive, and the driven lanes.
        struct ColourFront
        {
            __m128 m, z, previous, normalised, envelope, drive, active;
            int activeLanes;
        };
        struct HarmonicTerms
        {
            __m128 residual, eta;
        };
        // The lanes where the soft clipper's residual is formed: where either end passes its knee
        // (clip), and of those where the step is large enough for the antiderivatives' divided
        // difference (stepped, and both: where).
        struct ClipperMasks
        {
            __m128 where;
            int clipLanes, steppedLanes;
        };
        const auto clipperMasks = [&] (const ColourFront& f) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto overKnee = _mm_and_ps (f.active, _mm_cmpgt_ps (_mm_max_ps (absolute (f.previous), absolute (f.z)), negativeKneeVector));
            const auto stepped = _mm_cmpgt_ps (absolute (_mm_sub_ps (f.z, f.previous)), _mm_set1_ps (0.0001f));
            const auto clipLanes = _mm_movemask_ps (overKnee) & laneMask;
            return ClipperMasks { _mm_and_ps (overKnee, stepped), clipLanes, _mm_movemask_ps (stepped) & clipLanes };
        };
        // The clipper at the midpoint, less the midpoint, where a lane passes its knee by a step too
        // small for the divided difference.
        const auto residualAtMidpoints = [&] (const ColourFront& f, const ClipperMasks& masks, __m128 residual) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            if (__builtin_expect (masks.steppedLanes == masks.clipLanes, 1))
                return residual;
            alignas (16) std::array<float, 4> zs, previouses, residuals;
            _mm_store_ps (zs.data(), f.z);
            _mm_store_ps (previouses.data(), f.previous);
            _mm_store_ps (residuals.data(), residual);
            for (size_t l = 0; l < maxChannels; ++l)
                if ((masks.clipLanes & ~masks.steppedLanes & (1 << l)) != 0)
                {
                    const auto mid = 0.5f * (previouses[l] + zs[l]);
                    residuals[l] = softClip (mid, negativeKnee) - mid;
                }
            return _mm_load_ps (residuals.data());
        };

        // The colouring's first part for sample j: the bands, the harmonic stage's drive and
        // envelope and the normalised sample.
        const auto colourFront = [&] (int j) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto t = static_cast<size_t> (maxChannels * (j - start));
            const auto g = lanePair (trace.gain.data() + t);
            const auto signal2 = lanePair (trace.signal.data() + t);

            // Colouring 1: the gain applied across six bands, each with its own lag.
            __m128 m;
            if (blendOn)
            {
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
                const auto s = _mm_movelh_ps (signal2, signal2);
                const auto sAB = __builtin_shufflevector (s, s, 0, 1, 2, 3, 0, 1, 2, 3);
                lpAB = _mm256_add_ps (lpAB, _mm256_mul_ps (_mm256_sub_ps (sAB, lpAB), lpCoefficientAB));
                lpC = _mm_add_ps (lpC, _mm_mul_ps (_mm_sub_ps (s, lpC), lpCoefficientC));
                const auto bandAB = _mm256_sub_ps (lpAB, __builtin_shufflevector (_mm256_setzero_ps(), lpAB, 0, 1, 8, 9, 10, 11, 12, 13));
                const __m128 lpBNow = __builtin_shufflevector (lpAB, lpAB, 4, 5, 6, 7);
                const auto bandC = _mm_sub_ps (_mm_movelh_ps (lpC, signal2), _mm_shuffle_ps (lpBNow, lpC, _MM_SHUFFLE (1, 0, 3, 2)));

                const auto gain = _mm_movelh_ps (g, g);
                const auto gainPairs = __builtin_shufflevector (gain, gain, 0, 1, 2, 3, 0, 1, 2, 3);
                auto bandTargetAB = gainPairs;
                auto bandTargetC = gain;
                if (shaped)
                {
                    const auto lambdaPair = _mm_mul_ps (lanePair (trace.newGainDb.data() + t), _mm_set1_ps (0.11512925f));
                    const auto lambda = _mm_movelh_ps (lambdaPair, lambdaPair);
                    const auto y = _mm256_mul_ps (yScaleAB, __builtin_shufflevector (lambda, lambda, 0, 1, 2, 3, 0, 1, 2, 3));
                    const auto y2 = _mm256_mul_ps (y, y);
                    const auto series = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (oneAB, y), _mm256_mul_ps (y2, halfAB)),
                                                       _mm256_mul_ps (_mm256_mul_ps (y2, y), sixthAB));
                    bandTargetAB = _mm256_mul_ps (gainPairs, series);
                    const auto yC = _mm_mul_ps (yScaleC, lambda);
                    const auto yC2 = _mm_mul_ps (yC, yC);
                    const auto seriesC = _mm_add_ps (_mm_add_ps (_mm_add_ps (one, yC), _mm_mul_ps (yC2, half)),
                                                     _mm_mul_ps (_mm_mul_ps (yC2, yC), sixth));
                    bandTargetC = _mm_mul_ps (gain, seriesC);
                }
                gainAB = _mm256_add_ps (gainAB, _mm256_mul_ps (_mm256_sub_ps (bandTargetAB, gainAB), smoothingAB));
                gainC = _mm_add_ps (gainC, _mm_mul_ps (_mm_sub_ps (bandTargetC, gainC), smoothingC));
                const auto termsAB = _mm256_mul_ps (_mm256_add_ps (gainPairs, _mm256_mul_ps (_mm256_sub_ps (gainAB, gainPairs), blendAB)), bandAB);
                const __m128 termsA = __builtin_shufflevector (termsAB, termsAB, 0, 1, 2, 3);
                const __m128 termsB = __builtin_shufflevector (termsAB, termsAB, 4, 5, 6, 7);
                const auto termsC = _mm_mul_ps (_mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (gainC, gain), blendVector)), bandC);
#else
                const auto s = _mm_movelh_ps (signal2, signal2);
                lpA = _mm_add_ps (lpA, _mm_mul_ps (_mm_sub_ps (s, lpA), lpCoefficientA));
                lpB = _mm_add_ps (lpB, _mm_mul_ps (_mm_sub_ps (s, lpB), lpCoefficientB));
                lpC = _mm_add_ps (lpC, _mm_mul_ps (_mm_sub_ps (s, lpC), lpCoefficientC));
                const auto bandA = _mm_sub_ps (lpA, _mm_movelh_ps (_mm_setzero_ps(), lpA));
                const auto bandB = _mm_sub_ps (lpB, _mm_shuffle_ps (lpA, lpB, _MM_SHUFFLE (1, 0, 3, 2)));
                const auto bandC = _mm_sub_ps (_mm_movelh_ps (lpC, signal2), _mm_shuffle_ps (lpB, lpC, _MM_SHUFFLE (1, 0, 3, 2)));

                const auto gain = _mm_movelh_ps (g, g);
                const auto newGainDb = lanePair (trace.newGainDb.data() + t);
                const auto lambdaPair = _mm_mul_ps (newGainDb, _mm_set1_ps (0.11512925f));
                const auto lambda = _mm_movelh_ps (lambdaPair, lambdaPair);
                const auto terms = [&] (__m128 yScale, __m128& bandGain, __m128 smoothing, __m128 band) noexcept
                {
                    // Without development the series is exactly 1 and the target the gain.
                    auto bandTarget = gain;
                    if (shaped)
                    {
                        const auto y = _mm_mul_ps (yScale, lambda);
                        const auto y2 = _mm_mul_ps (y, y);
                        const auto series = _mm_add_ps (_mm_add_ps (_mm_add_ps (one, y), _mm_mul_ps (y2, half)),
                                                        _mm_mul_ps (_mm_mul_ps (y2, y), sixth));
                        bandTarget = _mm_mul_ps (gain, series);
                    }
                    bandGain = _mm_add_ps (bandGain, _mm_mul_ps (_mm_sub_ps (bandTarget, bandGain), smoothing));
                    return _mm_mul_ps (_mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (bandGain, gain), blendVector)), band);
                };
                const auto termsA = terms (yScaleA, gainA, smoothingA, bandA);
                const auto termsB = terms (yScaleB, gainB, smoothingB, bandB);
                const auto termsC = terms (yScaleC, gainC, smoothingC, bandC);
#endif

                // The sum over the bands in band order.
                m = _mm_add_ps (termsA, _mm_movehl_ps (termsA, termsA));
                m = _mm_add_ps (m, termsB);
                m = _mm_add_ps (m, _mm_movehl_ps (termsB, termsB));
                m = _mm_add_ps (m, termsC);
                m = _mm_add_ps (m, _mm_movehl_ps (termsC, termsC));
            }
            else
            {
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
                gainC = _mm_movelh_ps (g, g);
                gainAB = __builtin_shufflevector (gainC, gainC, 0, 1, 2, 3, 0, 1, 2, 3);
#else
                gainA = gainB = gainC = _mm_movelh_ps (g, g);
#endif
                m = _mm_mul_ps (g, signal2);
            }

            // Colouring 2, its first part: the harmonic stage's drive and envelope, and the
            // normalised sample. What follows it (see colourBack) reads none of the states this
            // part moves, so two samples' first parts may run before either's rest.
            ColourFront f;
            f.m = m;
            f.z = f.previous = f.normalised = _mm_setzero_ps();
            f.envelope = one;
            f.active = _mm_setzero_ps();
            f.activeLanes = 0;
            if (harmonicStage)
            {
                // The drive's floor from the gain before the sample (the same exponential, bit for
                // bit, as four values at a time, which is how the stretch forms it ahead, or beside
                // the early release's bound, which forms it in the gain path's loop).
                const auto driveFloor = levelsAhead || floorAhead ? lanePair (trace.gainDrive.data() + t)
                                                                  : _mm_sub_ps (one, exponential (_mm_div_ps (lanePair (trace.gainDb.data() + t), _mm_set1_ps (1.5f))));
                const auto motion = _mm_mul_ps (absolute (_mm_sub_ps (g, previousGain)), rate);
                motionState = _mm_add_ps (motionState, _mm_mul_ps (_mm_sub_ps (motion, motionState),
                                                                   select (_mm_cmpgt_ps (motion, motionState), quarter, driveSmoothing)));
                // The motion is a magnitude and its follower moves towards it by a fraction, so it never
                // falls below 0 (nor does the character's non-negative scale take it there).
                const auto motionDrive = _mm_min_ps (_mm_mul_ps (motionDriveScale, motionState), one);
                const auto driveTarget = clamp (_mm_max_ps (staticDriveVector, _mm_max_ps (motionDrive, driveFloor)), 0.0f, 1.0f);
                driveState = _mm_add_ps (driveState, _mm_mul_ps (_mm_sub_ps (driveTarget, driveState), driveSmoothing));
                const auto active = _mm_cmpgt_ps (driveState, _mm_set1_ps (0.001f));
                f.active = active;
                f.activeLanes = _mm_movemask_ps (active) & laneMask;

                if (f.activeLanes != 0)
                {
                    // Where every lane is driven, nothing is kept from before.
                    const bool everyLane = f.activeLanes == laneMask;
                    const auto magnitude = absolute (m);
                    const auto followed = select (_mm_cmpgt_ps (magnitude, envelopeState), magnitude,
                                                  _mm_add_ps (envelopeState, _mm_mul_ps (_mm_sub_ps (magnitude, envelopeState), envelopeFall)));
                    envelopeState = everyLane ? followed : select (active, followed, _mm_mul_ps (envelopeState, decay));
                    f.envelope = _mm_max_ps (followed, _mm_set1_ps (0.00001f));
                    if (harmonicDriveOn)
                    {
                        f.z = _mm_div_ps (m, f.envelope);
                        f.previous = previousNormalised;
                        previousNormalised = _mm_and_ps (active, f.z);
                    }
                    else
                        previousNormalised = _mm_and_ps (active, previousNormalised);
                }
                else
                {
                    previousNormalised = _mm_setzero_ps();
                    envelopeState = _mm_mul_ps (envelopeState, decay);
                }
                f.normalised = previousNormalised;
                previousGain = g;
            }
            f.drive = driveState;
            return f;
        };

        // The soft clipper's residual and the harmonics' value of a driven sample, from its
        // normalised value and the one before (see colourBack); the antiderivative at the normalised
        // value is kept for the next sample. Every other sample leaves 0 there, as its value is.
        const auto harmonicTerms = [&] (const ColourFront& f) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            HarmonicTerms h { _mm_setzero_ps(), _mm_setzero_ps() };
            if (! harmonicStage)
                return h;
            if (f.activeLanes == 0)
            {
                previousIntegral = _mm_setzero_pd();
                return h;
            }
            if (! harmonicDriveOn)
            {
                previousIntegral = _mm_and_pd (pairMask (f.active), previousIntegral);
                return h;
            }
            const auto integralBefore = previousIntegral;
            previousIntegral = softClipAntiderivativePair (f.normalised, negativeKneePair);
            const auto residualMasks = clipperMasks (f);
            if (residualMasks.clipLanes != 0)
            {
                if (residualMasks.steppedLanes != 0)
                {
                    const auto zd = _mm_cvtps_pd (f.z), previousd = _mm_cvtps_pd (f.previous);
                    const auto quotient = _mm_sub_pd (_mm_div_pd (_mm_sub_pd (previousIntegral, integralBefore), _mm_sub_pd (zd, previousd)),
                                                      _mm_mul_pd (_mm_set1_pd (0.5), _mm_add_pd (previousd, zd)));
                    h.residual = _mm_and_ps (residualMasks.where, _mm_cvtpd_ps (quotient));
                }
                h.residual = residualAtMidpoints (f, residualMasks, h.residual);
            }
            if (harmonicsOn)
            {
                const auto un = clamp (f.z, -1.0f, 1.0f);
                const auto tn = clamp (f.previous, -1.0f, 1.0f);
                const auto stepped = _mm_cmpgt_ps (absolute (_mm_sub_ps (un, tn)), _mm_set1_ps (0.0001f));
                const auto steppedLanes = _mm_movemask_ps (stepped) & laneMask;
                const auto mean = steppedLanes != 0 ? harmonicsMean (polynomial, tn, un) : _mm_setzero_ps();
                const auto atMidpoint = steppedLanes != laneMask ? harmonicsAt (weights, _mm_mul_ps (half, _mm_add_ps (tn, un))) : _mm_setzero_ps();
                h.eta = steppedLanes == laneMask ? mean : (steppedLanes == 0 ? atMidpoint : select (stepped, mean, atMidpoint));
            }
            return h;
        };

#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
        // harmonicTerms of two samples in a row, both driven with the harmonic drive on or either
        // idle: the antiderivatives, the residuals' quotients and the harmonics' polynomials of
        // both in one vector each (the second sample's "before" is the first's), lane for lane the
        // operations of the single form. A lane no choice below picks may differ from it.
        const auto harmonicTermsOfTwo = [&] (const ColourFront& f0, const ColourFront& f1, HarmonicTerms& h0, HarmonicTerms& h1) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            h0 = h1 = HarmonicTerms { _mm_setzero_ps(), _mm_setzero_ps() };
            if ((f0.activeLanes | f1.activeLanes) == 0)
            {
                previousIntegral = _mm_setzero_pd();
                return;
            }
            const auto integralBefore = previousIntegral;
            const auto integrals = softClipAntiderivativeQuad (_mm_movelh_ps (f0.normalised, f1.normalised), negativeKneeQuad);
            previousIntegral = _mm256_extractf128_pd (integrals, 1);
            const auto masks0 = clipperMasks (f0), masks1 = clipperMasks (f1);
            if ((masks0.clipLanes | masks1.clipLanes) != 0)
            {
                if ((masks0.steppedLanes | masks1.steppedLanes) != 0)
                {
                    const auto zd = _mm256_cvtps_pd (_mm_movelh_ps (f0.z, f1.z));
                    const auto previousd = _mm256_cvtps_pd (_mm_movelh_ps (f0.previous, f1.previous));
                    const auto before = _mm256_insertf128_pd (_mm256_castpd128_pd256 (integralBefore), _mm256_castpd256_pd128 (integrals), 1);
                    const auto quotient = _mm256_sub_pd (_mm256_div_pd (_mm256_sub_pd (integrals, before), _mm256_sub_pd (zd, previousd)),
                                                         _mm256_mul_pd (_mm256_set1_pd (0.5), _mm256_add_pd (previousd, zd)));
                    const auto quotients = _mm256_cvtpd_ps (quotient);
                    h0.residual = _mm_and_ps (masks0.where, quotients);
                    h1.residual = _mm_and_ps (masks1.where, _mm_movehl_ps (quotients, quotients));
                }
                if (masks0.clipLanes != 0)
                    h0.residual = residualAtMidpoints (f0, masks0, h0.residual);
                if (masks1.clipLanes != 0)
                    h1.residual = residualAtMidpoints (f1, masks1, h1.residual);
            }
            if (harmonicsOn)
            {
                const auto un = clamp (_mm_movelh_ps (f0.z, f1.z), -1.0f, 1.0f);
                const auto tn = clamp (_mm_movelh_ps (f0.previous, f1.previous), -1.0f, 1.0f);
                const auto stepped = _mm_cmpgt_ps (absolute (_mm_sub_ps (un, tn)), _mm_set1_ps (0.0001f));
                const auto steppedLanes = _mm_movemask_ps (stepped) & (laneMask | (laneMask << 2));
                const auto mean = steppedLanes != 0 ? harmonicsMean (polynomial, tn, un) : _mm_setzero_ps();
                const auto atMidpoint = steppedLanes != (laneMask | (laneMask << 2)) ? harmonicsAt (weights, _mm_mul_ps (half, _mm_add_ps (tn, un)))
                                                                                   : _mm_setzero_ps();
                const auto eta = select (stepped, mean, atMidpoint);
                h0.eta = eta;
                h1.eta = _mm_movehl_ps (eta, eta);
            }
        };
#endif

        // The rest of the colouring of sample j, after colourFront and harmonicTerms: the harmonic
        // stage's filters and sum, the output colour and the make-up, mix and stores.
        const auto colourBack = [&] (int j, const ColourFront& f, const HarmonicTerms& h) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto t = static_cast<size_t> (maxChannels * (j - start));
            auto m = f.m;
            if (harmonicStage)
            {
                if (f.activeLanes != 0)
                {
                    const bool everyLane = f.activeLanes == laneMask;
                    const auto active = f.active;
                    const auto whereActive = [everyLane, active] (__m128 driven, __m128 otherwise) noexcept
                    { return everyLane ? driven : select (active, driven, otherwise); };
                    const auto drive = f.drive;
                    auto mh = m;

                    if (harmonicDriveOn)
                    {
                        auto harmonics = _mm_setzero_ps();
                        if (harmonicsOn)
                        {
                            const auto followedLp900 = _mm_add_ps (lp900, _mm_mul_ps (_mm_sub_ps (h.eta, lp900), brightness));
                            lp900 = whereActive (followedLp900, lp900);
                            harmonics = _mm_add_ps (_mm_mul_ps (brightnessGainVector, _mm_sub_ps (h.eta, followedLp900)), followedLp900);
                        }

                        mh = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (clipWeight, h.residual),
                                                                                         _mm_mul_ps (_mm_set1_ps (0.06f), harmonics)),
                                                                              drive),
                                                                   harmonicDrive),
                                                        f.z),
                                         f.envelope);

                        if (asymmetric)
                        {
                            const auto followedDc = _mm_add_ps (dcState, _mm_mul_ps (_mm_sub_ps (mh, dcState), dcRemoval));
                            mh = _mm_sub_ps (mh, followedDc);
                            dcState = whereActive (followedDc, _mm_mul_ps (dcState, decay));
                        }
                        else
                            dcState = whereActive (dcState, _mm_mul_ps (dcState, decay));
                    }
                    else
                        dcState = whereActive (dcState, _mm_mul_ps (dcState, decay));

                    if (highSofteningOn)
                    {
                        const auto followed11k = _mm_add_ps (lp11k, _mm_mul_ps (_mm_sub_ps (mh, lp11k), highSoftening));
                        lp11k = whereActive (followed11k, lp11k);
                        mh = _mm_add_ps (mh, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.6f), drive), highSofteningAmount),
                                                         _mm_sub_ps (followed11k, mh)));
                    }

                    if (lowSaturationOn)
                    {
                        const auto l = _mm_add_ps (lp140, _mm_mul_ps (_mm_sub_ps (mh, lp140), lowSaturation));
                        lp140 = whereActive (l, lp140);
                        if (deferredFinish)
                        {
                            // Added later as ((saturated - l) drive) amount, nothing where idle.
                            _mm_storel_pi (reinterpret_cast<__m64*> (trace.saturationInput.data() + t), l);
                            _mm_storel_pi (reinterpret_cast<__m64*> (trace.saturationDrive.data() + t), everyLane ? drive : _mm_and_ps (active, drive));
                        }
                        else
                        {
                            const auto saturated = _mm_mul_ps (_mm_set1_ps (0.625f), tanhLanes (_mm_mul_ps (_mm_set1_ps (1.6f), l)));
                            mh = _mm_add_ps (mh, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (saturated, l), drive), lowSaturationAmount));
                        }
                    }

                    m = whereActive (mh, m);
                }
                else
                {
                    if (deferredFinish)
                    {
                        _mm_storel_pi (reinterpret_cast<__m64*> (trace.saturationInput.data() + t), _mm_setzero_ps());
                        _mm_storel_pi (reinterpret_cast<__m64*> (trace.saturationDrive.data() + t), _mm_setzero_ps());
                    }
                    dcState = _mm_mul_ps (dcState, decay);
                }
            }

            // Colouring 3: output colour.
            if (colourOn)
            {
                const auto weight = clamp (f.drive, 0.0f, 1.0f);
                lp160 = _mm_add_ps (lp160, _mm_mul_ps (_mm_sub_ps (m, lp160), colourLow));
                lp6k = _mm_add_ps (lp6k, _mm_mul_ps (_mm_sub_ps (m, lp6k), colourHigh));
                m = _mm_add_ps (m, _mm_mul_ps (_mm_mul_ps (colourBoost, weight), lp160));
                m = _mm_sub_ps (m, _mm_mul_ps (_mm_mul_ps (colourCut, weight), _mm_sub_ps (m, lp6k)));
            }

            if (deferredFinish)
            {
                _mm_storel_pi (reinterpret_cast<__m64*> (trace.unsaturated.data() + t), m);
                return;
            }

            m = _mm_mul_ps (m, makeupVector);
            const auto processed = bandActive ? _mm_add_ps (lanePair (trace.rest.data() + t), m) : m;
            // Lane 1 first: a mono block's last channel is its first, where lane 0 must land.
            const auto x = _mm_unpacklo_ps (_mm_load_ss (outputFirst + j), _mm_load_ss (outputLast + j));
            const auto mixed = _mm_add_ps (_mm_mul_ps (dryShare, x), _mm_mul_ps (wetShare, processed));
            _mm_store_ss (outputLast + j, _mm_shuffle_ps (mixed, mixed, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_store_ss (outputFirst + j, mixed);

            if (gateOn)
            {
                const auto gateTarget = lanePair (trace.gate.data() + t);
                gateState = _mm_add_ps (gateState, _mm_mul_ps (_mm_sub_ps (gateTarget, gateState),
                                                               select (_mm_cmpgt_ps (gateTarget, gateState), gateAttack, gateRelease)));
                alignas (16) std::array<float, 4> out;
                _mm_store_ps (out.data(), _mm_mul_ps (m, gateState));
                for (int c = 0; c < numChannels; ++c)
                    listenBuffer.getWritePointer (c)[j] = out[static_cast<size_t> (c)];
            }
        };

        const auto colour = [&] (int j) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto f = colourFront (j);
            const auto h = harmonicTerms (f);
            colourBack (j, f, h);
        };

        // The rest of the colouring of samples j and j + 1 from their first parts: their harmonic
        // terms at once where the encoding has the wide double vectors, then both rests in order.
        const auto colourRestOfTwo = [&] (int j, const ColourFront& f0, const ColourFront& f1) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
            if (harmonicStage && harmonicDriveOn)
            {
                HarmonicTerms h0, h1;
                harmonicTermsOfTwo (f0, f1, h0, h1);
                colourBack (j, f0, h0);
                colourBack (j + 1, f1, h1);
                return;
            }
#endif
            colourBack (j, f0, harmonicTerms (f0));
            colourBack (j + 1, f1, harmonicTerms (f1));
        };
        const auto colourTwo = [&] (int j) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto f0 = colourFront (j);
            const auto f1 = colourFront (j + 1);
            colourRestOfTwo (j, f0, f1);
        };
        // The stretch's first parts, where the gain path's loop forms them (see below), each as
        // the channels' lanes (0 and 1) of its values: a sample's part fills one cache line
        // instead of two. The other lanes come back as 0; no lane the stages keep reads them.
        struct alignas (64) KeptFront
        {
            std::array<float, 2 * 7> lanes;
            int activeLanes;
        };
        static_assert (sizeof (KeptFront) == 64, "a sample's first part in one cache line");
        std::array<KeptFront, traceLength> fronts;
        const auto keepFront = [&fronts, start] (int j, const ColourFront& f) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            auto& kept = fronts[static_cast<size_t> (j - start)];
            auto* const values = reinterpret_cast<__m64*> (kept.lanes.data());
            _mm_storel_pi (values, f.m);
            _mm_storel_pi (values + 1, f.z);
            _mm_storel_pi (values + 2, f.previous);
            _mm_storel_pi (values + 3, f.normalised);
            _mm_storel_pi (values + 4, f.envelope);
            _mm_storel_pi (values + 5, f.drive);
            _mm_storel_pi (values + 6, f.active);
            kept.activeLanes = f.activeLanes;
        };
        const auto keptFront = [&fronts, start] (int j) noexcept SORBEL_LAMBDA_ALWAYS_INLINE
        {
            const auto& kept = fronts[static_cast<size_t> (j - start)];
            const auto* const values = kept.lanes.data();
            return ColourFront { lanePair (values), lanePair (values + 2), lanePair (values + 4), lanePair (values + 6),
                                 lanePair (values + 8), lanePair (values + 10), lanePair (values + 12), kept.activeLanes };
        };

        for (int j = start; j < end; ++j)
        {
            if (! levelsAhead && ! colourBeforeFeedback && j > start)
                keepFront (j - 1, colourFront (j - 1));
            const auto t = static_cast<size_t> (maxChannels * (j - start));
            auto transient = _mm_setzero_ps();
            auto e = _mm_setzero_ps(), targetGain = _mm_setzero_ps();
            __m128 trackersNow;
            bool releasing = false;
            if (levelsAhead)
            {
                e = lanePair (levels.data() + t);
                targetGain = lanePair (targetGains.data() + t);
                trackersNow = lanePair (trackerTrace.data() + t);
            }
            else
            {
                // A ratio that moves only with the gain's level, from the gain before the sample;
                // then the level below which the target cannot fall under the current gain (see
                // releaseLevelFor), from the same gain: off the serial chain.
                auto movingRatio = fixedRatioVector, movingKneeSlope = fixedKneeSlopeVector;
                auto releaseLevel = _mm_setzero_ps();
                if constexpr (ratioMayMove)
                {
                    if (! ratioFixed && ! flexOn)
                    {
                        movingRatio = ratioLanes (gainDbState, _mm_setzero_ps());
                        movingKneeSlope = _mm_sub_ps (_mm_div_ps (one, movingRatio), one);
                    }
                    if (releaseAhead)
                        releaseLevel = ratioFixed ? releaseLevelFor (gainDbState, t) : movingReleaseLevelFor (gainDbState, movingRatio, movingKneeSlope, t);
                }
                else if (releaseAhead)
                    releaseLevel = releaseLevelFor (gainDbState, t);
                const auto level = detectorStep (j, t, transient);
                trackersNow = trackers;
                if (releaseAhead)
                {
                    levelPeak = _mm_max_ss (level, levelPeak);
                    releasing = (_mm_movemask_ps (_mm_cmple_ps (level, releaseLevel)) & laneMask) == laneMask;
                }
                if (! releasing)
                {
                    e = levelToDb (level);
                    // Gain computer, from the current gain.
                    auto effectiveRatio = fixedRatioVector;
                    auto kneeSlope = fixedKneeSlopeVector;
                    if constexpr (ratioMayMove)
                    {
                        if (! ratioFixed && ! flexOn)
                        {
                            effectiveRatio = movingRatio;
                            kneeSlope = movingKneeSlope;
                        }
                        else if (! ratioFixed)
                        {
                            effectiveRatio = ratioLanes (gainDbState, transient);
                            kneeSlope = _mm_sub_ps (_mm_div_ps (one, effectiveRatio), one);
                        }
                    }
                    targetGain = gainComputer (e, effectiveRatio, kneeSlope);
                }
            }
            if (! releaseAhead)
                levelMax = juce::jmax (levelMax, _mm_cvtss_f32 (e));

            // The gain lies within [0, 1] (clamped, never NaN) and its level at or below 0 dB, so
            // neither value can fall below 0: only their ceilings are applied. (A level of 0 dB
            // gives a depth of -0, which the release only adds to a non-zero constant.)
            const auto depth = _mm_min_ps (_mm_div_ps (gainDbState, _mm_set1_ps (-6.0f)), one);
            const auto u = _mm_min_ps (_mm_mul_ps (_mm_sub_ps (one, gainState), _mm_set1_ps (6.0f)), one);
            memory = _mm_add_ps (memory, _mm_mul_ps (_mm_sub_ps (u, memory), select (_mm_cmpgt_ps (u, memory), memoryRise, memoryFall)));

            // Ballistics: a fast, a slow and a hold component of the gain reduction.
            auto attacking = _mm_setzero_ps();
            auto attackLanes = 0;
            if (! releasing)
            {
                const auto currentGain = clamp (_mm_sub_ps (one, _mm_add_ps (_mm_add_ps (fast, slow), hold)), 0.0f, 1.0f);
                attacking = _mm_cmpgt_ps (currentGain, targetGain);
                attackLanes = _mm_movemask_ps (attacking) & laneMask;
            }
            const auto terms = flexOn ? transientTerms (transient) : steadyTerms;

            // Each side only where a lane takes it.
            auto fastAttack = fast, slowAttack = slow, holdAttack = hold;
            auto fastRelease = fast, slowRelease = slow, holdRelease = hold;

            // Attack.
            if (attackLanes != 0)
            {
                auto attackWeight = attackWeightVector;
                if (flexOn)
                {
                    // The library's power, not the inline one: 1 - weight below amplifies any difference
                    // in the weight by up to a thousand.
                    alignas (16) std::array<float, 4> transients, weightsPerLane {};
                    _mm_store_ps (transients.data(), transient);
                    for (size_t l = 0; l < maxChannels; ++l)
                        if ((attackLanes & (1 << l)) != 0)
                            weightsPerLane[l] = std::pow (juce::jmax ((1.0f - transients[l]) * flexAmount * (1.0f - k.attackWeight) * 0.8f + k.attackWeight, 0.000001f),
                                                          2.0f * flexAmount * transients[l] + 1.0f);
                    attackWeight = _mm_load_ps (weightsPerLane.data());
                }
                if (targetSmoothingOn)
                {
                    const auto followed = _mm_add_ps (smoothedTarget, _mm_mul_ps (_mm_sub_ps (targetGain, smoothedTarget), targetSmoothingCoefficient));
                    smoothedTarget = select (attacking, followed, smoothedTarget);
                    targetGain = select (attacking, _mm_add_ps (targetGain, _mm_mul_ps (_mm_sub_ps (followed, targetGain), targetSmoothingAmount)), targetGain);
                }
                const auto attackRest = flexOn ? _mm_sub_ps (one, attackWeight) : steadyAttackRest;
                auto speed = attackRest;
                if (overshootOn)
                    speed = _mm_min_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (overshootSpeedup, clamp (_mm_mul_ps (_mm_sub_ps (e, thresholdVector), _mm_set1_ps (0.125f)), 0.0f, 2.0f)), one),
                                                    attackRest),
                                        one);
                const auto held = _mm_add_ps (fast, slow);
                auto change = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (one, targetGain), held), speed);
                if (attackSlewOn)
                    change = _mm_add_ps (change, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_sub_ps (one, _mm_max_ps (_mm_mul_ps (_mm_sub_ps (one, held), attackStep), targetGain)), held),
                                                                         change),
                                                              attackSlew));
                fastAttack = _mm_add_ps (fast, _mm_mul_ps (change, terms.share));
                slowAttack = _mm_add_ps (slow, _mm_mul_ps (change, terms.restShare));
                holdAttack = hold;
                if (holdOn)
                    holdAttack = _mm_min_ps (_mm_mul_ps (_mm_add_ps (fastAttack, slowAttack), _mm_set1_ps (0.18f)), _mm_add_ps (_mm_mul_ps (holdShare, change), hold));
                holdAttack = _mm_sub_ps (holdAttack, _mm_mul_ps (holdAttack, holdDecay));
            }

            // Release.
            if (attackLanes != laneMask)
            {
                // The low tracker's share of the full one, capped at 1 in every lane. Both trackers
                // follow sums of magnitudes, so the share never falls below 0; a NaN passes, as
                // through jlimit.
                const auto lowTracker = _mm_shuffle_ps (trackersNow, trackersNow, _MM_SHUFFLE (0, 0, 0, 0));
                const auto fullTracker = _mm_shuffle_ps (trackersNow, trackersNow, _MM_SHUFFLE (1, 1, 1, 1));
                const auto lowness = _mm_min_ps (one, _mm_mul_ps (_mm_div_ps (lowTracker, _mm_add_ps (fullTracker, _mm_set1_ps (0.000001f))),
                                                                  _mm_set1_ps (1.45f)));
                const auto base = terms.base;
                const auto fastTime = clamp (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.3f), depth), _mm_set1_ps (0.9f)), base), 8.0f, 2000.0f);
                const auto slowTime = clamp (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (releaseDepthStretch, depth), one),
                                                                                 _mm_mul_ps (releaseLowStretch, lowness)),
                                                                      slowReleaseStretchVector),
                                                           base),
                                             20.0f, 12000.0f);
                const auto slowFraction = _mm_min_ps (_mm_div_ps (one, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (memoryStretch, memory), one), slowTime),
                                                                                               _mm_set1_ps (0.001f)),
                                                                                    rate)),
                                                      half);
                // Both fractions are at most a half before the speed-up: where it is 1, its product
                // and the cap of 0.9 leave them as they are.
                const auto speedUp = terms.speedUp;
                auto fastFraction = _mm_min_ps (_mm_div_ps (one, _mm_mul_ps (millisecondRate, fastTime)), half);
                auto slowShare = slowFraction;
                if (! unitSpeedUp)
                {
                    fastFraction = _mm_min_ps (_mm_mul_ps (speedUp, fastFraction), _mm_set1_ps (0.9f));
                    slowShare = _mm_min_ps (_mm_mul_ps (speedUp, slowFraction), _mm_set1_ps (0.9f));
                }
                if (releaseSlewOn)
                {
                    const auto slewed = clamp (_mm_div_ps (_mm_sub_ps (fast, _mm_max_ps (_mm_sub_ps (one, _mm_mul_ps (_mm_sub_ps (one, fast), releaseStep)), _mm_setzero_ps())), fast),
                                               0.0f, 0.9f);
                    const auto slewedOrNone = _mm_andnot_ps (_mm_cmple_ps (fast, _mm_set1_ps (0.000001f)), slewed);
                    fastFraction = _mm_add_ps (fastFraction, _mm_mul_ps (_mm_sub_ps (slewedOrNone, fastFraction), releaseSlew));
                }
                fastRelease = _mm_sub_ps (fast, _mm_mul_ps (fastFraction, fast));
                slowRelease = _mm_sub_ps (slow, _mm_mul_ps (slow, slowShare));
                holdRelease = _mm_sub_ps (hold, _mm_mul_ps (hold, holdDecay));
            }

            if (attackLanes == laneMask)
            {
                fast = fastAttack;
                slow = slowAttack;
                hold = holdAttack;
            }
            else if (attackLanes == 0)
            {
                fast = fastRelease;
                slow = slowRelease;
                hold = holdRelease;
            }
            else
            {
                fast = select (attacking, fastAttack, fastRelease);
                slow = select (attacking, slowAttack, slowRelease);
                hold = select (attacking, holdAttack, holdRelease);
            }

            const auto g = clamp (_mm_sub_ps (one, _mm_add_ps (_mm_add_ps (fast, slow), hold)), 0.0f, 1.0f);
            gainState = g;
            const auto newGainDb = _mm_andnot_ps (_mm_cmpeq_ps (g, one), levelToDb (_mm_max_ps (g, _mm_set1_ps (1.0e-6f))));

            _mm_storel_pi (reinterpret_cast<__m64*> (trace.gain.data() + t), g);
            _mm_storel_pi (reinterpret_cast<__m64*> (trace.gainDb.data() + t), gainDbState);
            _mm_storel_pi (reinterpret_cast<__m64*> (trace.newGainDb.data() + t), newGainDb);
            if (gateOn)
                _mm_storel_pi (reinterpret_cast<__m64*> (trace.gate.data() + t),
                               _mm_and_ps (_mm_cmpgt_ps (e, kneeBottomVector), clamp (_mm_mul_ps (_mm_set1_ps (-2.0f), newGainDb), 0.0f, 1.0f)));
            gainDbState = newGainDb;
            if (! levelsAhead && colourBeforeFeedback)
                keepFront (j, colourFront (j));
            // The gain's level (-100..0 dB) times a share of at most 0.55 / 1.5.
            if (feedbackOn)
                feedbackGains = dbToGainWithinRange (_mm_mul_ps (newGainDb, _mm_set1_ps (feedback)));
            lastTransient = transient;
        }

        // The mean gain reduction's sum, in the sample order, from the levels the loop left: two
        // samples at a time, each one's 0 + x0 (+ x1) times the channels' share, as one sample's.
        {
            const auto values = static_cast<size_t> (maxChannels * (end - start));
            size_t i = 0;
            for (; i + 4 <= values; i += 4)
            {
                const auto kept = _mm_and_ps (_mm_load_ps (trace.newGainDb.data() + i), channelLanesTwice);
                const auto sums = _mm_mul_ps (_mm_add_ps (kept, _mm_shuffle_ps (kept, kept, _MM_SHUFFLE (3, 3, 1, 1))), invChannelsEvery);
                const auto both = _mm_cvtps_pd (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (2, 0, 2, 0)));
                gainDbSum += _mm_cvtsd_f64 (both);
                gainDbSum += _mm_cvtsd_f64 (_mm_unpackhi_pd (both, both));
            }
            if (i < values)
                gainDbSum += _mm_cvtss_f32 (_mm_mul_ss (sumOfChannels (lanePair (trace.newGainDb.data() + i)), invChannelsVector));
        }
        if (! levelsAhead && ! colourBeforeFeedback && end > start)
            keepFront (end - 1, colourFront (end - 1));
        if (! levelsAhead)
        {
            int j = start;
            for (; j + 2 <= end; j += 2)
                colourRestOfTwo (j, keptFront (j), keptFront (j + 1));
            if (j < end)
            {
                const auto f = keptFront (j);
                colourBack (j, f, harmonicTerms (f));
            }
        }
        if (levelsAhead)
        {
            // The drive's floor from the gain before each sample, four values at a time.
            const auto traceValues = static_cast<size_t> (maxChannels * (end - start));
            if (harmonicStage)
                for (size_t i = 0; i < traceValues; i += 4)
                    _mm_store_ps (trace.gainDrive.data() + i,
                                  _mm_sub_ps (one, exponential (_mm_div_ps (_mm_load_ps (trace.gainDb.data() + i), _mm_set1_ps (1.5f)))));
            int j = start;
            for (; j + 2 <= end; j += 2)
                colourTwo (j);
            if (j < end)
                colour (j);
        }

        if (deferredFinish)
        {
            int j = start;
            for (; j + 2 <= end; j += 2)
                finish (j, static_cast<size_t> (maxChannels * (j - start)), true);
            if (j < end)
                finish (j, static_cast<size_t> (maxChannels * (j - start)), false);
        }

        // Back to the channels' records, only for the channels there are.
        alignas (16) std::array<float, 4> v;
        const auto keep = [&] (__m128 value, auto write) noexcept
        {
            _mm_store_ps (v.data(), value);
            for (int c = 0; c < numChannels; ++c)
                write (states[static_cast<size_t> (c)], c);
        };
#if defined(SORBEL_COMPRESSOR_CORE_PAIRED_BANDS)
        lpA = __builtin_shufflevector (lpAB, lpAB, 0, 1, 2, 3);
        lpB = __builtin_shufflevector (lpAB, lpAB, 4, 5, 6, 7);
        gainA = __builtin_shufflevector (gainAB, gainAB, 0, 1, 2, 3);
        gainB = __builtin_shufflevector (gainAB, gainAB, 4, 5, 6, 7);
#endif
        keep (lpA, [&v] (ChannelState& st, int c) { st.bandLp[0] = v[static_cast<size_t> (c)]; st.bandLp[1] = v[static_cast<size_t> (c + 2)]; });
        keep (lpB, [&v] (ChannelState& st, int c) { st.bandLp[2] = v[static_cast<size_t> (c)]; st.bandLp[3] = v[static_cast<size_t> (c + 2)]; });
        keep (lpC, [&v] (ChannelState& st, int c) { st.bandLp[4] = v[static_cast<size_t> (c)]; });
        keep (gainA, [&v] (ChannelState& st, int c) { st.bandGain[0] = v[static_cast<size_t> (c)]; st.bandGain[1] = v[static_cast<size_t> (c + 2)]; });
        keep (gainB, [&v] (ChannelState& st, int c) { st.bandGain[2] = v[static_cast<size_t> (c)]; st.bandGain[3] = v[static_cast<size_t> (c + 2)]; });
        keep (gainC, [&v] (ChannelState& st, int c) { st.bandGain[4] = v[static_cast<size_t> (c)]; st.bandGain[5] = v[static_cast<size_t> (c + 2)]; });
        const auto keepMember = [&] (__m128 value, float ChannelState::*member) noexcept
        {
            keep (value, [&v, member] (ChannelState& st, int c) { st.*member = v[static_cast<size_t> (c)]; });
        };
        keepMember (previousGain, &ChannelState::previousGain);
        keepMember (motionState, &ChannelState::motion);
        keepMember (driveState, &ChannelState::drive);
        keepMember (envelopeState, &ChannelState::envelope);
        keepMember (previousNormalised, &ChannelState::previousNormalised);
        keepMember (dcState, &ChannelState::dc);
        keepMember (lp900, &ChannelState::lp900);
        keepMember (lp11k, &ChannelState::lp11k);
        keepMember (lp140, &ChannelState::lp140);
        keepMember (lp160, &ChannelState::lp160);
        keepMember (lp6k, &ChannelState::lp6k);
        keepMember (gateState, &ChannelState::listenGate);
        }

        alignas (16) std::array<float, 4> v;
        const auto keepState = [&] (__m128 value, float ChannelState::*member) noexcept
        {
            _mm_store_ps (v.data(), value);
            for (size_t c = 0; c < static_cast<size_t> (numChannels); ++c)
                states[c].*member = v[c];
        };
        keepState (lp95a, &ChannelState::lp95a);
        keepState (lp95b, &ChannelState::lp95b);
        keepState (lp1800, &ChannelState::lp1800);
        keepState (smoothedPower, &ChannelState::smoothedPower);
        keepState (flexFast, &ChannelState::flexFast);
        keepState (flexSlow, &ChannelState::flexSlow);
        keepState (average, &ChannelState::average);
        keepState (peak, &ChannelState::peak);
        keepState (gainDbState, &ChannelState::gainDb);
        keepState (gainState, &ChannelState::gain);
        keepState (memory, &ChannelState::memory);
        keepState (smoothedTarget, &ChannelState::smoothedTarget);
        keepState (fast, &ChannelState::fast);
        keepState (slow, &ChannelState::slow);
        keepState (hold, &ChannelState::hold);
        keepState (feedbackGains, &ChannelState::feedbackGain);

        channelStates = states;
        lowLevelTracker = _mm_cvtss_f32 (trackers);
        fullLevelTracker = _mm_cvtss_f32 (_mm_shuffle_ps (trackers, trackers, _MM_SHUFFLE (1, 1, 1, 1)));
        if (numSamples > 0)
            flexActivity = juce::jlimit (0.0f, 1.0f, -4.0f * _mm_cvtss_f32 (gainDbState)) * _mm_cvtss_f32 (lastTransient);

        // A non-finite input must not leave the states poisoned for every later block.
        for (auto& st : channelStates)
            if (! std::isfinite (st.gain + st.average + st.peak + st.envelope + st.fast + st.slow + st.lp95a))
            {
                clearStates();
                break;
            }

        // The level conversion never falls as its argument rises (checked over every positive
        // normal float), so the loudest level's conversion is the largest of the conversions.
        if (releaseAhead && numSamples > 0)
            levelMax = juce::jmax (levelMax, _mm_cvtss_f32 (levelToDb (levelPeak)));
        gainReductionDb = numSamples > 0 ? static_cast<float> (gainDbSum / numSamples) : 0.0f;
        detectorLevelDb.exchange (levelMax);
        if (listening)
            listenValid = true;
    };
    std::uint32_t word = 0;
    body (SwitchWordOnly { &word });
    const auto runFixed = [&body, word] (auto fixedForm) noexcept
    {
        if (word != decltype (fixedForm)::word)
            return false;
        body (fixedForm);
        return true;
    };
    if (runFixed (FixedSwitches<busStock> {}) || runFixed (FixedSwitches<vcaStock> {}) || runFixed (FixedSwitches<optoStock> {})
        || runFixed (FixedSwitches<diodeStock> {}) || runFixed (FixedSwitches<fetStock> {}) || runFixed (FixedSwitches<neutralStock> {})
        || runFixed (FixedSwitches<pwmStock> {}) || runFixed (FixedSwitches<variMuStock> {}))
        return;
    body (SwitchesAtRunTime {});
}
} // namespace sorbel
