/*
 * Turns a character index, an amount and the knee setting into the record of numbers the
 * compressor works with. characterParams takes one column of the table, moves each value away from
 * its neutral one by a weight drawn from the amount, and clamps the result by the same row of
 * blends. The neutral character skips both arrays and gets its record from neutralBlock. The
 * arrays and the record share one field order, by which the loop fills it. effectiveKneeDb expects
 * the blended kneeOffset, not the table's.
 */
#include "dsp/compressor/CompressorCharacter.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sorbel
{
namespace compressor
{
namespace
{
constexpr float none = std::numeric_limits<float>::infinity();

// At amount 0.5, h is 1 and gives the table value itself. d is 0.9 there and still 0.4 at amount
// 0: OPTO's slowReleaseScale of 8 against a neutral 4 becomes 7.6 and 5.6.
enum Weight { byHalf, byDistance };  // h = 2 x amount, d = amount + 0.4

// How each field blends: neutral value, weight, and its clamp (the low bound may depend on the
// table value itself, or on the knee, see characterParams).
struct Blend
{
    // Where a byHalf field rests at amount 0. The NEUTRAL character does not read it: its
    // asymmetry is 0.5 in neutralBlock, against 0.4 here.
    float neutral;
    Weight weight;
    // A high of none means no ceiling; a low of -1 is only a marker, replaced in the loop of
    // characterParams.
    float low, high;
};

constexpr int numFields = 33;
constexpr int kneeField = 6;

// VCA, BUS, OPTO, DIODE, FET, (NEUTRAL: never read), PWM, VARI-MU.
constexpr std::array<std::array<float, 8>, numFields> table { {
    { 0.85f, 1.6f, 4.0f, 0.18f, 0.06f, 1.0f, 0.35f, 3.5f },         // attackScale
    { 0.95f, 1.15f, 1.05f, 0.95f, 0.55f, 1.0f, 0.6f, 1.35f },       // releaseScale
    { 0.55f, 0.2f, 0.1f, 0.82f, 0.94f, 0.25f, 0.78f, 0.22f },       // peakWeight
    { 0.0f, 0.12f, 0.4f, 0.28f, 0.32f, 0.0f, 0.1f, 0.45f },         // feedbackMax
    { 0.2f, 0.62f, 0.52f, 0.26f, 0.16f, 0.35f, 0.55f, 0.58f },      // detectorLowCut
    { 0.0f, 0.0f, 0.0f, 0.24f, 0.18f, 0.0f, 0.06f, 0.0f },          // detectorHighLift
    { 18.0f, 5.0f, 10.0f, -3.0f, -4.0f, 0.0f, 0.0f, 12.0f },        // kneeOffset
    { 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f },             // ratioGrowth
    { 4.0f, 4.5f, 8.0f, 2.6f, 2.2f, 4.0f, 2.8f, 7.0f },             // slowReleaseScale
    { 0.3f, 1.7f, 2.2f, 0.55f, 1.0f, 0.6f, 0.35f, 2.0f },           // releaseDepthStretch
    { 0.6f, 2.6f, 1.4f, 0.7f, 0.4f, 1.0f, 0.7f, 2.2f },             // releaseLowStretch
    { 0.55f, 0.85f, 0.95f, 0.85f, 0.2f, 0.0f, 0.04f, 0.6f },        // harmonicDrive
    { 0.15f, 0.02f, 0.35f, 0.35f, 0.15f, 0.5f, 0.1f, 0.7f },        // asymmetry
    { 0.0f, 0.04f, 0.1f, 0.08f, 0.0f, 0.0f, 0.0f, 0.08f },          // highSoftening
    { 0.0f, 0.1f, 0.0f, 0.3f, 0.0f, 0.0f, 0.02f, 0.15f },           // lowSaturation
    { 0.7f, 0.5f, 0.2f, 0.8f, 0.85f, 0.55f, 0.35f, 0.15f },         // clipWeight
    { 0.06f, 0.0f, 0.13f, 0.4f, 0.1f, 0.0f, 0.05f, 0.6f },          // harmonic2
    { 0.6f, 0.8f, 0.95f, 0.9f, 0.5f, 0.0f, 0.3f, 0.85f },           // harmonic3
    { 0.02f, 0.03f, 0.05f, 0.18f, 0.05f, 0.0f, 0.04f, 0.1f },       // harmonic4
    { 0.08f, 0.05f, 0.05f, 0.16f, 0.22f, 0.0f, 0.3f, 0.04f },       // harmonic5
    { 0.6f, 0.35f, 0.45f, 0.55f, 0.75f, 0.5f, 0.85f, 0.3f },        // harmonicBrightness
    { 0.1f, 0.55f, 0.45f, 0.85f, 0.2f, 0.0f, 0.3f, 0.7f },          // colourLowBoost
    { 0.05f, 0.25f, 0.55f, 0.3f, 0.05f, 0.0f, 0.0f, 0.5f },         // colourHighCut
    { 0.45f, 0.55f, 0.5f, 0.6f, 0.75f, 0.5f, 0.7f, 0.35f },         // fastShare
    { 0.6f, 1.8f, 2.6f, 1.0f, 0.3f, 0.0f, 0.4f, 1.6f },             // memoryStretch
    { 0.05f, 0.1f, 0.55f, 0.15f, 0.0f, 0.0f, 0.05f, 0.2f },         // targetSmoothing
    { 0.25f, 0.15f, 0.05f, 0.7f, 0.9f, 0.0f, 0.8f, 0.1f },          // attackSlew
    { 0.15f, 0.25f, 0.75f, 0.35f, 0.1f, 0.0f, 0.05f, 0.6f },        // overshootSpeedup
    { 0.2f, 0.35f, 0.0f, 0.15f, 0.1f, 0.0f, 0.05f, 0.05f },         // holdShare
    { 1.0f, 0.1f, 0.05f, 0.45f, 0.55f, 0.0f, 0.6f, 0.08f },         // releaseSlew
    { 0.0035f, 0.003f, 0.0018f, 0.008f, 0.01f, 0.0f, 0.002f, 0.0022f }, // motionDrive
    { 0.1f, 0.22f, 0.38f, 0.28f, 0.08f, 0.0f, 0.05f, 0.34f },       // developmentBlend
    { 0.25f, 0.7f, 0.45f, 0.95f, 0.15f, 0.2f, 0.35f, 0.55f },       // detectorLowCut2
} };

// attackScale and releaseScale have value-dependent low bounds (handled below: low = -1).
constexpr std::array<Blend, numFields> blends { {
    { 1.0f, byHalf, -1.0f, none },      // attackScale: at least max(0.25 T, 0.02)
    { 1.0f, byHalf, -1.0f, none },      // releaseScale: at least max(0.25 T, 0.05)
    { 0.25f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 0.95f },
    { 0.35f, byHalf, 0.0f, 0.95f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, -1.0f, none },      // kneeOffset: at least -knee
    { 0.0f, byHalf, 0.0f, none },
    { 4.0f, byDistance, 1.0f, none },
    { 0.6f, byHalf, 0.0f, none },
    { 1.0f, byHalf, 0.0f, none },
    { 0.0f, byDistance, 0.0f, 1.0f },
    { 0.4f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.5f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, none },
    { 0.0f, byHalf, 0.0f, none },
    { 0.0f, byHalf, 0.0f, none },
    { 0.0f, byHalf, 0.0f, none },
    { 0.5f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 1.5f },
    { 0.0f, byHalf, 0.0f, 1.5f },
    { 0.5f, byHalf, 0.05f, 0.95f },
    { 0.0f, byDistance, 0.0f, none },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 2.0f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.0f, byHalf, 0.0f, none },
    { 0.0f, byHalf, 0.0f, 1.0f },
    { 0.2f, byHalf, 0.0f, 1.0f },
} };

// Catches an added or removed field, but not two swapped ones: each row of table and blends must
// stand at its field's place in the record's declaration.
static_assert (sizeof (CompressorCharacter) == numFields * sizeof (float), "one table row per field");

CompressorCharacter neutralBlock (float a) noexcept
{
    const auto a2 = a * a;
    CompressorCharacter c {};
    c.attackScale = 1.0f;
    c.releaseScale = 1.0f;
    c.peakWeight = 0.25f;
    c.feedbackMax = 0.0f;
    c.detectorLowCut = 0.35f;
    c.detectorHighLift = 0.0f;
    c.kneeOffset = 0.0f;
    c.ratioGrowth = 0.0f;
    c.slowReleaseScale = 4.0f;
    c.releaseDepthStretch = 0.6f;
    c.releaseLowStretch = 1.0f;
    // 0 at amount 0; with highSoftening and lowSaturation at 0 too, the core then leaves out its
    // harmonic stage, and the constant 0.04 in harmonic2 and harmonic3 has no effect. At amount
    // 0.5 it is 0.55 x 0.25 = 0.1375.
    c.harmonicDrive = 0.55f * a2;
    c.asymmetry = 0.5f;
    c.highSoftening = 0.0f;
    c.lowSaturation = 0.0f;
    c.clipWeight = 0.55f;
    c.harmonic2 = 0.26f * a2 + 0.04f;
    c.harmonic3 = 0.3f * a2 + 0.04f;
    c.harmonic4 = 0.09f * a2;
    c.harmonic5 = 0.07f * a2;
    c.harmonicBrightness = 0.5f;
    c.colourLowBoost = 0.0f;
    c.colourHighCut = 0.0f;
    c.fastShare = 0.5f;
    c.memoryStretch = 0.0f;
    c.targetSmoothing = 0.0f;
    // The core runs these optional steps only for values above 0.001, so the zeros leave the plain
    // attack and release.
    c.attackSlew = 0.0f;
    c.overshootSpeedup = 0.0f;
    c.holdShare = 0.0f;
    c.releaseSlew = 0.0f;
    c.motionDrive = 0.0f;
    c.developmentBlend = 0.0f;
    c.detectorLowCut2 = 0.2f;
    return c;
}
} // namespace

CompressorCharacter characterParams (int character, float amount, float kneeDb) noexcept
{
    // Returns before the clamps below, so the amount is used as the caller gave it.
    if (character == neutral)
        return neutralBlock (amount);

    const auto column = static_cast<size_t> (std::clamp (character, 0, 7));
    const auto h = std::clamp (2.0f * amount, 0.0f, 2.0f);
    const auto d = std::clamp (amount + 0.4f, 0.0f, 1.4f);

    CompressorCharacter c {};
    auto* fields = reinterpret_cast<float*> (&c);

    for (size_t i = 0; i < static_cast<size_t> (numFields); ++i)
    {
        const auto t = table[i][column];
        const auto& b = blends[i];
        // FET's attackScale at amount 1 gives (0.06 - 1) x 2 + 1 = -0.88, no usable time scale;
        // its low bound, the larger of 0.015 and 0.02, lifts it to 0.02.
        auto value = (t - b.neutral) * (b.weight == byHalf ? h : d) + b.neutral;

        float low = b.low;
        if (i == 0)
            low = std::max (0.25f * t, 0.02f);
        else if (i == 1)
            low = std::max (0.25f * t, 0.05f);
        else if (i == static_cast<size_t> (kneeField))
            low = -kneeDb;

        // For the knee: FET at amount 1 gives an offset of -8 dB, which a knee setting of 6 dB
        // limits to -6, so that their sum is 0.
        value = std::max (value, low);
        // FET's fastShare at amount 1 would reach 1 and stops at 0.95, which leaves the slow
        // component a share.
        if (b.high != none)
            value = std::min (value, b.high);
        fields[i] = value;
    }

    return c;
}

float effectiveKneeDb (int character, float kneeOffsetDb, float kneeDb, float thresholdDb) noexcept
{
    // A threshold of -20 dB gives 2.2 - 1.45 x 0.5 = 1.475; thresholds beyond either end keep that
    // end's factor.
    const auto v = character == variMu ? 2.2f - 1.45f * std::clamp ((thresholdDb + 40.0f) / 40.0f, 0.0f, 1.0f) : 1.0f;
    // VARI-MU at amount 1 has an offset of 24 dB: with a knee of 6 at -40 dB, 30 x 2.2 = 66 is cut
    // to 60. At 0 the core uses the straight line without a knee.
    return std::clamp ((kneeOffsetDb + kneeDb) * v, 0.0f, 60.0f);
}
} // namespace compressor
} // namespace sorbel
