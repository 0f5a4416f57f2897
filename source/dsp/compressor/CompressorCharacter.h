#pragma once

/*  The compressor's eight characters as numbers.

    A character (VCA, BUS, OPTO, DIODE, FET, NEUTRAL, PWM, VARI-MU) is one row of constants that
    the character amount blends against neutral values: amount 0.5 gives the row itself, 0 the
    neutral values, 1 twice the row's distance from neutral. The detector, the ballistics and the
    colouring of CompressorStage read the blended record once per block; the editor reads it to
    draw the knee. Pure functions of their arguments: any thread.
*/
namespace sorbel
{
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

/** Chebyshev harmonics 2..5 of x with the character's weights (inline: the harmonic stage
    evaluates one per sample). */
inline float chebyshevHarmonics (const CompressorCharacter& c, float x) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    return c.harmonic2 * (2.0f * x2 - 1.0f) + c.harmonic3 * (4.0f * x3 - 3.0f * x)
         + c.harmonic4 * (8.0f * x2 * x2 - 8.0f * x2 + 1.0f) + c.harmonic5 * (16.0f * x3 * x2 - 20.0f * x3 + 5.0f * x);
}
} // namespace compressor
} // namespace sorbel
