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
