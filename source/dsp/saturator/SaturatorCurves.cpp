/*
 * Works out the saturator's memoryless transfer curves and the small knee functions around them.
 * SatPolynomialCurve::make turns a model, drive and softness into coefficients; satTransferCurve
 * tries it first and goes on to its switch when the model has no row in the weight table. The two
 * compound models call satTransferCurve twice, the tube or tape curve feeding the transformer.
 * computeSatBounds reads the same table to estimate harmonic strength, so a changed weight moves
 * both the curve and the even/odd scales. The environment switches are latched on first use.
 */
#include "dsp/saturator/SaturatorCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sorbel
{
namespace
{
constexpr float twoOverPi = 0.63661975f;
constexpr float halfPi = 1.5707964f;
constexpr float crispNorm = 0.23466659f;   // 1.6 - 1.6^3 / 3

// The polynomial curves' bound serves the others too: it keeps the fold from sin (inf).
constexpr float inputBound = SatPolynomialCurve::inputBound;

float kneeWidthOverride()
{
    // Read on the first call and kept, so a later change of the variable has no effect. Unset
    // gives -1, and text that atof cannot read gives 0; make takes both as no override.
    static const float width = []
    {
        const char* text = std::getenv ("SORBEL_SATKNEE_W");
        return text != nullptr ? static_cast<float> (std::atof (text)) : -1.0f;
    }();
    return width;
}

bool fixedKnee()
{
    static const bool old = std::getenv ("SORBEL_SATBOUND_OLD") != nullptr;
    return old;
}

bool boundsDisabled()
{
    static const bool old = std::getenv ("SORBEL_SATOLD") != nullptr;
    return old;
}

struct Weights
{
    float a2, a3, a4, a5;
};

bool polynomialWeights (int model, Weights& w) noexcept
{
    switch (model)
    {
        case satTape:        w = { 0.35f, 1.4f, 0.4f, 1.2f }; return true;
        case satTube:        w = { 1.0f, 1.0f, 1.0f, 1.0f }; return true;
        case satTriode:      w = { 1.5f, 0.6f, 0.8f, 0.5f }; return true;
        case satPentode:     w = { 0.35f, 1.6f, 0.5f, 1.5f }; return true;
        case satTransformer: w = { 1.1f, 0.8f, 0.6f, 0.3f }; return true;
        case satBody:        w = { 0.9f, 0.6f, 0.4f, 0.2f }; return true;
        case satWarmth:      w = { 1.2f, 0.45f, 0.3f, 0.15f }; return true;
        default:             return false;
    }
}

float clampf (float v, float lo, float hi) noexcept
{
    // std::max keeps its first argument when the comparison fails, so a NaN comes out as lo.
    return std::min (hi, std::max (lo, v));
}

float sign (float v) noexcept
{
    return v < 0.0f ? -1.0f : 1.0f;
}

} // namespace

bool SatPolynomialCurve::make (int model, float drive, float softness, SatPolynomialCurve& curve) noexcept
{
    Weights w;
    if (! polynomialWeights (model, w))
        return false;

    const float k = satDriveShape (drive);
    float width = 0.3f;
    if (! fixedKnee())
    {
        const float override = kneeWidthOverride();
        // The knee widens with the shaped drive: 0.3 up to k = 1.44 and 1.05 from k = 3.5, which
        // takes the limit below from 1.1 to 0.35.
        width = override > 0.0f ? override : 0.3f + 0.75f * clampf ((k - 1.44f) / 2.06f, 0.0f, 1.0f);
    }

    const float gs = 1.0f - 0.3f * softness;
    const float gh = 1.0f - 0.5f * softness;
    curve.k = k;
    curve.width = width;
    curve.limit = 1.4f - width;
    curve.gs = gs;
    curve.gsgh = gs * gh;
    curve.c2 = 0.022f * w.a2;
    curve.c3 = 0.035f * w.a3;
    curve.c4 = 0.04f * w.a4;
    curve.c5 = 0.02f * w.a5;
    return true;
}

float satDriveShape (float drive) noexcept
{
    // Drive 1 gives 0.65, 6 gives 1.525 and 10 gives 3.505. The square term starts with zero value
    // and slope at 6, so k has no kink there.
    float k = 0.65f + 0.175f * (drive - 1.0f);
    if (drive > 6.0f)
        k += 0.08f * (drive - 6.0f) * (drive - 6.0f);
    return k;
}

float satTransferCurve (int model, float x, float drive, float softness) noexcept
{
    if (SatPolynomialCurve curve; SatPolynomialCurve::make (model, drive, softness, curve))
        return curve (x);

    if (std::isnan (x))
        return 0.0f;
    x = clampf (x, -inputBound, inputBound);
    const float q = x * drive;

    switch (model)
    {
        case satTubeXfmr:
            return satTransferCurve (satTransformer, satTransferCurve (satTube, x, drive, softness), 1.0f, softness);

        case satTapeXfmr:
            return satTransferCurve (satTransformer, satTransferCurve (satTape, x, drive, softness), 1.0f, softness);

        case satSoftClip:
        {
            const float arc = twoOverPi * std::atan (q);
            return arc + (std::tanh (q) - arc) * (1.0f - softness);
        }

        case satHardClip:
        {
            const float h = clampf (q, -1.0f, 1.0f) / std::max (0.7f * drive, 1.0f);
            if (softness > 0.001f)
                return h + (std::tanh (q) / std::max (std::tanh (drive), 0.01f) - h) * softness;
            return h;
        }

        case satCrisp:
        {
            const float f = clampf (q, -1.6f, 1.6f);
            // The cubic bends back past f = 1: e is about 2.84 there and falls to 1 at the clamp
            // of 1.6.
            const float e = (f - f * f * f / 3.0f) / crispNorm;
            return e + (std::tanh (q) / std::max (std::tanh (drive), 0.01f) - e) * softness;
        }

        case satFold:
        {
            const float s = 0.35f * softness;
            const float t = std::tanh (0.75f * q) / std::max (std::tanh (0.75f * drive), 0.01f) * (0.25f + s);
            const float theta = ((1.0f - softness) * 0.35f + 0.45f) * drive * x * halfPi;
            // asin (sin (theta)) is a triangle wave, so the signal folds back once theta passes pi
            // / 2. The gains 0.75 - s and 0.25 + s sum to 1.
            return twoOverPi * std::asin (std::sin (theta)) * (0.75f - s) + t;
        }

        case satEnhance:
        {
            const float a = (0.28f * std::tanh (1.4f * q) + 0.72f * q) / std::max (0.72f * drive, 1.0f);
            return clampf (a + (twoOverPi * std::atan (q) - a) * 0.6f * softness, -1.0f, 1.0f);
        }

        case satAir:
        {
            const float kk = 0.5f * q;
            const float u = std::tanh (kk) / std::max (std::tanh (0.5f * drive), 0.01f);
            return u + (twoOverPi * std::atan (kk) - u) * softness;
        }

        default:
            return x;
    }
}

SatBounds computeSatBounds (int model, float drive, float softness, float defaultValue) noexcept
{
    SatBounds bounds { defaultValue, defaultValue };
    if (boundsDisabled() || model > satWarmth || model < 0)
        return bounds;

    const float gs = 1.0f - 0.3f * softness;
    const float k = satDriveShape (drive);

    auto coefficients = [gs, k] (int inner, float& c2, float& c3)
    {
        Weights w {};
        polynomialWeights (inner, w);
        // The curve divides by k at the end, so its square term in x keeps one factor of k and its
        // cube two.
        c2 = 0.022f * w.a2 * gs * k;
        c3 = 0.035f * w.a3 * gs * k * k;
    };

    float c2 = 0.0f, c3 = 0.0f;
    if (model == satTubeXfmr || model == satTapeXfmr)
    {
        // The inner model at the drive, then the transformer at drive 1 (k = 0.65).
        coefficients (model == satTubeXfmr ? satTube : satTape, c2, c3);
        const float o2 = 0.0242f * 0.65f * gs;
        const float o3 = 0.028f * 0.65f * 0.65f * gs;
        // Third-order expansion of outer (inner (x)): the cross term 2 o2 c2 comes from squaring x
        // + c2 x^2. It needs the inner c2, so c3 must be set before c2 is overwritten.
        c3 = o3 + c3 + 2.0f * o2 * c2;
        c2 = o2 + c2;
    }
    else
    {
        coefficients (model, c2, c3);
    }

    const float g = 3.0f * (0.125f * c2 + 0.03125f * c3);
    bounds.evenScale = 4.0f * g;
    bounds.oddScale = 8.0f * g * (1.0f - clampf ((k - 2.3f) / 1.2f, 0.0f, 1.0f));
    return bounds;
}

float satSoftCeiling (float x) noexcept
{
    if (std::abs (x) <= 1.05f)
        return x;
    // The factor 4 x 0.25 gives the knee unit slope at 1.05, so it joins the straight part
    // smoothly; 1.3 comes out as about 1.24.
    return sign (x) * (1.05f + 0.25f * std::tanh (4.0f * (std::abs (x) - 1.05f)));
}

float satKneeClip (float x, float threshold) noexcept
{
    const float t = clampf (threshold, 0.05f, 1.0f);
    if (std::abs (x) <= t)
        return x;
    return sign (x) * (t + (1.0f - t) * std::tanh ((std::abs (x) - t) / std::max (1.0f - t, 0.0001f)));
}
} // namespace sorbel
