// Peak window of the limiter core and the per-sample output mix against the aligned dry input.

#include "dsp/limiter/LimiterCore.h"

#include "dsp/limiter/LimiterSwitches.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int ringMask = LimiterCore::ringSize - 1;
} // namespace

void LimiterCore::computeBlockOutputValues (BlockValues& block) const noexcept
{
    const auto& sw = limiterSwitches();
    const float u = block.u;
    float scale = 1.35f;
    if (block.standard)
        scale = u < 0.5f ? 1.388f + 2.424f * (0.5f - u) : 1.388f;
    else if (block.clean)
        scale = 1.45f;

    block.peakHalfWidth = std::clamp (static_cast<int> (scale * static_cast<float> (peakWindowLength) / 1.8f), 8,
                                      peakWindowLength);
    block.narrowHalfWidth = std::max (8, block.peakHalfWidth / 8);
    block.narrowFactor = block.clean ? 0.99195f : 0.99426f;
    block.peakThreshold = sw.peakWindowThreshold * ceiling;
}

float LimiterCore::peakWindowReduction (const float* ring, float gain, const BlockValues& block) const noexcept
{
    const int shape = limiterSwitches().peakShape;
    const std::int64_t centre = sampleCounter - lookAheadSamples;
    const int halfWidth = block.peakHalfWidth;
    const float threshold = block.peakThreshold;
    float largest = 0.0f;

    for (int o = -halfWidth; o <= halfWidth; ++o)
    {
        const std::int64_t at = centre + o;
        const float x = ring[at & ringMask];
        if (x < ring[(at - 1) & ringMask] || x < ring[(at + 1) & ringMask] || x * gain <= threshold)
            continue;

        const int index = std::min ((o < 0 ? -o : o) * peakWindowLength / halfWidth, maxPeakWindow);
        const bool useB = (shape == 2 && o > 0) || (shape == 3 && o < 0);
        const float weight = (useB ? peakTableB : peakTableA)[static_cast<size_t> (index)];
        largest = std::max (largest, (1.0f - threshold / (x * gain)) * weight);
    }
    return largest;
}

float LimiterCore::narrowReduction (const float* ring, float gain, const BlockValues& block) const noexcept
{
    const std::int64_t centre = sampleCounter - lookAheadSamples;
    const float threshold = block.narrowFactor * block.peakThreshold;
    float largest = 0.0f;
    for (int o = -block.narrowHalfWidth; o <= block.narrowHalfWidth; ++o)
    {
        const float level = gain * ring[(centre + o) & ringMask];
        if (level > threshold)
            largest = std::max (largest, 1.0f - threshold / level);
    }
    return largest;
}

void LimiterCore::writeOutputSample (juce::AudioBuffer<float>& buffer, int start, int i, const BlockValues& block,
                                     const std::array<float, 2>& gains, const SampleLevels& levels) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const float u = block.u;
    const bool developerImage = block.image && (sw.imageDepth || (sw.imageCorrelation && ch == 2));
    std::array<float, 2> peakGain { 1.0f, 1.0f };

    if (sw.peakWindow != 0)
    {
        const float g = std::max (1.0e-6f, ch == 2 ? std::min (gains[0], gains[1]) : gains[0]);
        float r = peakWindowReduction (peakRing.data(), g, block);
        if (block.standard && u < 0.5f && r > 1.0e-4f)
        {
            const float k = std::clamp ((highRatio - 0.3f) * 2.857143f, 0.0f, 1.0f);
            const float v = 2.0f * (0.5f - u);
            r = std::min (0.9f, r * (1.0f + 1.5f * k * k * v * v));
        }
        const float t = narrowReduction (rawPeakRing.data(), g * (1.0f - r), block);
        const float linked = (1.0f - r) * (1.0f - t);
        peakGain = { linked, linked };

        if (block.image && u > 0.001f && ch == 2 && ! developerImage)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const float rc = peakWindowReduction (channelPeakRing[c].data(), std::max (gains[c], 1.0e-6f), block);
                peakGain[c] = (1.0f - t) * (1.0f - (r + u * (rc - r)));
            }
        }
        else if (levels.perChannel && ! developerImage)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const float gc = std::max (gains[c], 1.0e-6f);
                const float rc = peakWindowReduction (channelPeakRing[c].data(), gc, block);
                const float lc = rc + block.mappedLink * (r - rc);
                const float tc = narrowReduction (channelRawRing[c].data(), (1.0f - lc) * gc, block);
                peakGain[c] = (1.0f - lc) * (1.0f - tc);
            }
        }
    }

    const int readAt = (writeIndex - lookAheadSamples + ringSize) & ringMask;
    const float lowExponent = sw.freezeLowGain ? 1.0f : (sw.lowGainExponent >= 0.0f ? sw.lowGainExponent : 0.65f);
    std::array<float, 2> wet {}, dry {}, y {};

    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        wet[cc] = wetLine[cc][static_cast<size_t> (readAt)];
        dry[cc] = dryLine[cc][static_cast<size_t> (readAt)];
        lowPass1[cc] += (wet[cc] - lowPass1[cc]) * step160Hz;
        lowPass2[cc] += (lowPass1[cc] - lowPass2[cc]) * step160Hz;

        const float g = gains[cc];
        float high = g;
        if (sw.openHighBand)
        {
            const float low = lowExponent >= 0.9999f
                                  ? g
                                  : std::min (block.profile.lowBandGainCap * g, std::pow (std::max (g, 1.0e-4f), lowExponent));
            high = low;
        }

        auto& hs = highGainSmooth[cc];
        auto& gs = channelGainSmooth[cc];
        hs[0] += (high - hs[0]) * outputSmoothStep;
        hs[1] += (hs[0] - hs[1]) * outputSmoothStep;
        gs[0] += (g - gs[0]) * outputSmoothStep;
        gs[1] += (gs[0] - gs[1]) * outputSmoothStep;
        y[cc] = hs[1] * wet[cc] + (gs[1] - hs[1]) * lowPass2[cc];
    }

    if (block.image && sw.imageCorrelation && ch == 2)
    {
        const float c2 = std::clamp (2.0f * y[0] * y[1] / (y[0] * y[0] + y[1] * y[1] + 1.0e-12f), 0.0f, 1.0f);
        correlationState += 0.0014f * (c2 - correlationState);
        const float ratio = std::clamp (std::sqrt ((y[0] * y[0] + y[1] * y[1] + 1.0e-15f)
                                                   / (wet[0] * wet[0] + wet[1] * wet[1] + 1.0e-15f)),
                                        0.05f, 1.0f);
        const float b = 2.0f * (u - 0.5f);
        const float exponent = b < 0.0f ? -1.5f * b : -0.8f * b;
        const float k = std::clamp (std::pow (ratio, exponent), 0.25f, 2.5f);
        const float mid = 0.5f * correlationState * (y[0] + y[1]);
        for (size_t c = 0; c < 2; ++c)
            buffer.setSample (static_cast<int> (c), start + i,
                              dry[c] + enableRamp * (mid + k * (y[c] - mid) - dry[c]));
        return;
    }

    if (block.image && sw.imageDepth)
    {
        const float level = ch == 2 ? 0.5f * (std::abs (y[0]) + std::abs (y[1])) : std::abs (y[0]);
        const float wetPower = wet[0] * wet[0] + wet[1] * wet[1] + 1.0e-15f;
        const float ratio = std::clamp (std::sqrt ((y[0] * y[0] + y[1] * y[1] + 1.0e-15f) / wetPower), 0.05f, 1.0f);
        depthHold = std::max (0.99991f * depthHold, 1.0f - ratio);
        slowLevel += 1.1e-4f * (level - slowLevel);
        fastLevel += 0.0042f * (level - fastLevel);
        const float x = std::clamp (1.0f - fastLevel / std::max (slowLevel, 1.0e-6f), 0.0f, 1.0f);
        const float b = 2.0f * (u - 0.5f);
        const float db = std::min (1.0f, 2.5f * depthHold) * b * (b > 0.0f ? 4.5f : 6.0f) * std::pow (x, 0.7f);
        depthGain += 0.0042f * (std::pow (10.0f, db / 20.0f) - depthGain);
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            buffer.setSample (c, start + i, dry[cc] + enableRamp * (y[cc] * depthGain - dry[cc]));
        }
        return;
    }

    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        buffer.setSample (c, start + i, dry[cc] + enableRamp * (y[cc] * peakGain[cc] - dry[cc]));
    }
}
