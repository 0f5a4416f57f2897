#pragma once

#include "dsp/saturator/SaturatorCurves.h"
#include "platform/CpuFeatures.h"

/*  The saturator's added part for a polynomial model without the even/odd control, over a run of
    samples: x <- (curve (x) normaliser - x) mix, in place. It is the stage's per-sample transfer
    for the default models at the oversampled rate, so it runs eight (or four) samples a step in
    vector registers. Every lane does the scalar curve's operations in its order (no fused
    multiply-add), so each sample is bit for bit what the scalar transfer gives; a sample whose
    curve leaves the polynomial's range (the soft knee's tanh) or that is not a number is done by
    the scalar curve itself.

    The drive readout's sums, when asked for, are accumulated in double in sample order, as one
    loop over the samples would: sum |delta| and sum |x| (x before shaping).
*/
namespace sorbel
{
struct SatDeltaSums
{
    double delta = 0.0, input = 0.0;
};

/** Replaces x[0..n) by the added part times mix; adds to *sums when sums is not null. Runs the
    widest encoding up to `widest` that the processor has (every encoding gives the same bits; a
    narrower one is for tests). Audio thread; allocates nothing. */
void satPolynomialDeltaRun (const SatPolynomialCurve& curve, float normaliser, float mix, float* x, int n,
                            SatDeltaSums* sums, Encoding widest = Encoding::avx) noexcept;

/** The same for one sample, the reference of every lane. Any thread. */
inline float satPolynomialDelta (const SatPolynomialCurve& curve, float normaliser, float mix, float x) noexcept
{
    return (curve (x) * normaliser - x) * mix;
}
} // namespace sorbel
