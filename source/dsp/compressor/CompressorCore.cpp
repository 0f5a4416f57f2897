// The compressor's coefficients, and the choice of the per-sample core's encoding.

#include "dsp/compressor/CompressorCoreBody.h"

#include "platform/CpuFeatures.h"

namespace sorbel
{
namespace
{
constexpr float twoPi = 6.2831853f;

// The share of the distance to its input that a one-pole low-pass covers per sample: 95 Hz at 48
// kHz gives about 0.0124.
float cornerCoefficient (float hz, float rate) noexcept { return 1.0f - std::exp (-twoPi * hz / rate); }
float timeCoefficient (float seconds, float rate) noexcept { return 1.0f - std::exp (-1.0f / (seconds * rate)); }
} // namespace

//==================================================================================================
void CompressorStage::updateDetector() noexcept
{
    // Without a positive rate the exponents below would divide by zero, so the coefficients stay
    // as they were. The core copies them once per block: a new attack time acts only after this
    // has run again.
    const auto r = internalRate;
    if (r <= 0.0f)
        return;

    const auto& ch = blendedCharacter();
    auto& k = coeffs;

    k.lp95 = cornerCoefficient (95.0f, r);
    k.lp1800 = cornerCoefficient (1800.0f, r);
    // The weight of the old value, not of the new one, which gets 1 minus it in the core; so are
    // peakAttackWeight, attackWeight and releaseWeight.
    k.levelWeight = std::exp (-1.0f / (0.11f * r));
    k.flexFast = timeCoefficient (0.0015f, r);
    k.flexSlow = timeCoefficient (0.12f, r);
    k.average = timeCoefficient (0.015f, r);
    k.peakAttackWeight = std::exp (-1.0f / (0.0005f * r));

    // A character's time scaling acts fully on short times and fades out on long ones.
    const auto attackTimeScale = (ch.attackScale - 1.0f) * 40.0f / (juce::jmax (attackMs, 0.05f) + 40.0f) + 1.0f;
    k.releaseTimeScale = (ch.releaseScale - 1.0f) * 300.0f / (juce::jmax (releaseMs, 1.0f) + 300.0f) + 1.0f;
    // BUS at amount 0.5 has an attackScale of 1.6: an attack of 40 ms is scaled by 0.6 x 40 / 80 +
    // 1 = 1.3, to 52 ms.
    const auto attackScaled = attackMs * attackTimeScale;
    const auto releaseScaled = releaseMs * k.releaseTimeScale;

    k.attackWeight = std::exp (-1.0f / (juce::jmax (attackScaled, 0.05f) * 0.001f * r));
    k.releaseWeight = std::exp (-1.0f / (juce::jmax (releaseScaled, 0.05f) * 0.001f * r));
    // The gain factor per sample for a slide of 14 dB over the attack time: 10 ms at 48 kHz is 480
    // samples of 0.029 dB, a factor of about 0.9966. releaseStep is its upward counterpart.
    k.attackStep = std::pow (10.0f, -(14.0f / (juce::jmax (attackScaled, 0.05f) * 0.001f * r)) / 20.0f);
    k.releaseStep = std::pow (10.0f, (14.0f / (juce::jmax (releaseScaled, 1.0f) * 0.001f * r)) / 20.0f);
    k.holdDecay = timeCoefficient (0.02f, r);
    k.targetSmoothing = timeCoefficient (0.012f, r);
    k.memoryRise = timeCoefficient (1.2f, r);
    k.memoryFall = timeCoefficient (4.0f, r);

    constexpr std::array<float, 5> bandCorners { 55.0f, 170.0f, 850.0f, 3200.0f, 9500.0f };
    // One more than the corners: each band is the difference of neighbouring low-passes and the
    // top one the input less the last, so the bands add up to the input.
    constexpr std::array<float, 6> bandTimes { 0.110f, 0.080f, 0.035f, 0.014f, 0.006f, 0.004f };
    for (size_t i = 0; i < bandCorners.size(); ++i)
        k.bandLowPass[i] = cornerCoefficient (bandCorners[i], r);
    for (size_t i = 0; i < bandTimes.size(); ++i)
        k.bandGainSmoothing[i] = timeCoefficient (bandTimes[i], r);

    k.driveSmoothing = timeCoefficient (0.005f, r);
    k.envelopeFall = timeCoefficient (0.05f, r);
    k.dcRemoval = cornerCoefficient (8.0f, r);
    k.highSoftening = cornerCoefficient (11000.0f, r);
    k.lowSaturation = cornerCoefficient (140.0f, r);
    k.brightness = cornerCoefficient (900.0f, r);
    k.colourLow = cornerCoefficient (160.0f, r);
    k.colourHigh = cornerCoefficient (6000.0f, r);
}

//==================================================================================================
template void CompressorStage::runCoreWith<CompressorStage::CoreEncoding::sse2> (float* const*, int, int) noexcept;
// Keeps this baseline build from making an AVX instance of its own from the same template.
extern template void CompressorStage::runCoreWith<CompressorStage::CoreEncoding::avx> (float* const*, int, int) noexcept;  // CompressorCoreWide.cpp

void CompressorStage::runCore (float* const* channels, int numChannels, int numSamples) noexcept
{
    // AVX-512 allowed runs the AVX encoding (see CompressorCoreBody.h).
    const auto widest = widestEncoding == CoreEncoding::avx512 ? CoreEncoding::avx : widestEncoding;
    // Any answer but AVX takes the baseline. Both forms give the same bits, so the choice changes
    // the speed and not the sound.
    if (sorbel::widestEncodingUpTo (widest, false) == CoreEncoding::avx)
        runCoreWith<CoreEncoding::avx> (channels, numChannels, numSamples);
    else
        runCoreWith<CoreEncoding::sse2> (channels, numChannels, numSamples);
}
} // namespace sorbel
