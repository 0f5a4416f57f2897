#pragma once

/*  Static transfer curves of the saturator's fifteen models and the small functions around them,
    as free functions of plain floats. The saturator stage evaluates them per sample on the
    audio thread; the saturator panel calls them on the message thread to draw the curve. They
    keep no state beyond three developer switches read once per process, so any thread may call
    them at any time.

    Models are the "sat_mode" indices: 0 Tape, 1 Tube, 2 Triode, 3 Pentode, 4 Transformer,
    5 Tube+Xfmr, 6 Tape+Xfmr, 7 Body, 8 Warmth, 9 SoftClip, 10 HardClip, 11 Crisp, 12 Fold,
    13 Enhance, 14 Air. x is a sample (full scale 1), drive the "sat_drive" value (1..10),
    softness the "sat_soft" value (0..1).
*/

#include <algorithm>
#include <cmath>

namespace sorbel
{
enum SaturatorModel
{
    satTape, satTube, satTriode, satPentode, satTransformer, satTubeXfmr, satTapeXfmr, satBody,
    satWarmth, satSoftClip, satHardClip, satCrisp, satFold, satEnhance, satAir, satNumModels
};

/** Shaped drive k = 0.65 + 0.175 (drive - 1), plus 0.08 (drive - 6)^2 above 6. */
float satDriveShape (float drive) noexcept;

/** The static curve of one model; unit slope at 0 for the polynomial models. Any other model
    number returns x. Finite for every input, infinities included. */
float satTransferCurve (int model, float x, float drive, float softness) noexcept;

/** A polynomial model's curve (Tape, Tube, Triode, Pentode, Transformer, Body, Warmth) with what
    holds for one drive and softness worked out once: satTransferCurve of that model, bit for bit,
    for a loop that evaluates it per sample. Any thread. */
struct SatPolynomialCurve
{
    /** The model's curve at the drive and softness; false, and the curve untouched, for the
        models that are not polynomial. */
    static bool make (int model, float drive, float softness, SatPolynomialCurve& curve) noexcept;

    float operator() (float x) const noexcept
    {
        if (std::isnan (x))
            return 0.0f;
        x = std::min (inputBound, std::max (-inputBound, x));
        const float m = k * x;
        const float m2 = m * m, m3 = m2 * m, m4 = m2 * m2, m5 = m4 * m;
        const float r = m + gs * (c2 * m2 + c3 * m3) + gsgh * (c4 * m4 + c5 * m5);

        // A soft knee that saturates at 1.4 before the division by k.
        if (std::abs (r) <= limit)
            return r / k;
        return (r < 0.0f ? -1.0f : 1.0f) * (limit + width * std::tanh ((std::abs (r) - limit) / width)) / k;
    }

    // Far beyond any audio level every curve has reached its limit; bounding the input there
    // keeps the odd and even powers from meeting as inf - inf.
    static constexpr float inputBound = 1.0e6f;

    float k = 1.0f, width = 0.3f, limit = 1.1f, gs = 1.0f, gsgh = 1.0f;
    float c2 = 0.0f, c3 = 0.0f, c4 = 0.0f, c5 = 0.0f;  // each weight times its power's share
};

/** Even and odd scales of the even/odd control for the polynomial models (0..8): the curve's
    own second- and third-harmonic strength at the drive. */
struct SatBounds
{
    float evenScale;
    float oddScale;
};

/** Both scales equal defaultValue for models above 8 (and under "SORBEL_SATOLD"). */
SatBounds computeSatBounds (int model, float drive, float softness, float defaultValue) noexcept;

/** x up to 1.05 in magnitude, then a tanh knee towards 1.3. */
float satSoftCeiling (float x) noexcept;

/** x up to the threshold (clamped to 0.05..1) in magnitude, then a tanh knee towards 1. */
float satKneeClip (float x, float threshold) noexcept;
} // namespace sorbel
