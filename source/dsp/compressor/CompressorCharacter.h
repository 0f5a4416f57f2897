#pragma once

/*  The compressor's eight characters as numbers.

    A character (VCA, BUS, OPTO, DIODE, FET, NEUTRAL, PWM, VARI-MU) is one row of constants that
    the character amount blends against neutral values: amount 0.5 gives the row itself, 0 the
    neutral values, 1 twice the row's distance from neutral. The detector, the ballistics and the
    colouring of CompressorStage read the blended record once per block; the editor reads it to
    draw the knee. Pure functions of their arguments: any thread.
*/
struct CompressorCharacter
{
    float attackScale, releaseScale, peakWeight, feedbackMax, detectorLowCut, detectorHighLift;
    float kneeOffset;  // dB
    float ratioGrowth, slowReleaseScale, releaseDepthStretch, releaseLowStretch;
    float harmonicDrive, asymmetry, highSoftening, lowSaturation, clipWeight;
    float harmonic2, harmonic3, harmonic4, harmonic5, harmonicBrightness;
    float colourLowBoost, colourHighCut, fastShare, memoryStretch, targetSmoothing, attackSlew;
    float overshootSpeedup, holdShare, releaseSlew, motionDrive, developmentBlend, detectorLowCut2;
};

namespace compressor
{
enum CharacterIndex { vca = 0, bus, opto, diode, fet, neutral, pwm, variMu };

/** The blended record for a character index (clamped 0..7), character amount (0..1) and knee
    setting (dB; bounds the knee offset so that knee + offset never goes below 0). */
CompressorCharacter characterParams (int character, float amount, float kneeDb) noexcept;

/** Effective knee width in dB: (offset + knee) widened for VARI-MU by 2.2 at a threshold of
    -40 dB down to 0.75 at 0 dB, clamped 0..60. */
float effectiveKneeDb (int character, float kneeOffsetDb, float kneeDb, float thresholdDb) noexcept;

/** Chebyshev harmonics 2..5 of x with the character's weights, and its antiderivative (inline:
    the harmonic stage evaluates one per sample). */
inline float chebyshevHarmonics (const CompressorCharacter& c, float x) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    return c.harmonic2 * (2.0f * x2 - 1.0f) + c.harmonic3 * (4.0f * x3 - 3.0f * x)
         + c.harmonic4 * (8.0f * x2 * x2 - 8.0f * x2 + 1.0f) + c.harmonic5 * (16.0f * x3 * x2 - 20.0f * x3 + 5.0f * x);
}

inline float chebyshevHarmonicsAntiderivative (const CompressorCharacter& c, float x) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x4 = x2 * x2;
    return c.harmonic2 * (0.6666667f * x3 - x) + c.harmonic3 * (x4 - 1.5f * x2)
         + c.harmonic4 * (1.6f * x4 * x - 2.6666667f * x3 + x) + c.harmonic5 * (2.6666667f * x4 * x2 - 5.0f * x4 + 2.5f * x2);
}

/** (A(u) - A(t)) / (u - t) for A = chebyshevHarmonicsAntiderivative, as sums of products of u
    and t (the divided differences of the powers): no difference of two rounded antiderivatives
    divided by a small step, so its error stays that of the terms, whatever the step. */
inline float chebyshevHarmonicsMean (const CompressorCharacter& c, float t, float u) noexcept
{
    const auto s1 = u + t, p = u * t;
    const auto q2 = u * u + t * t;
    const auto d3 = q2 + p;                   // (u^3 - t^3) / (u - t)
    const auto d4 = s1 * q2;                  // (u^4 - t^4) / (u - t)
    const auto d5 = q2 * q2 - p * p + p * q2; // (u^5 - t^5) / (u - t)
    const auto d6 = s1 * (q2 - p) * d3;      // (u^6 - t^6) / (u - t)
    return c.harmonic2 * (0.6666667f * d3 - 1.0f) + c.harmonic3 * (d4 - 1.5f * s1)
         + c.harmonic4 * (1.6f * d5 - 2.6666667f * d3 + 1.0f) + c.harmonic5 * (2.6666667f * d6 - 5.0f * d4 + 2.5f * s1);
}
} // namespace compressor
