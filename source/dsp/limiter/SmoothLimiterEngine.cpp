#include "dsp/limiter/SmoothLimiterEngine.h"

#include <cmath>

namespace
{
// Twenty bands, denser where resonances matter most: 21 edges spread geometrically over five
// segments (anchor frequencies and the number of edges in each).
std::array<float, SmoothLimiterEngine::numPartialBands> makeBandFrequencies()
{
    constexpr double anchors[] = { 60.0, 250.0, 1000.0, 4000.0, 10000.0, 18000.0 };
    constexpr int edgesPerSegment[] = { 3, 4, 6, 4, 3 };

    std::array<double, SmoothLimiterEngine::numPartialBands + 1> edges {};
    size_t edge = 0;
    for (size_t segment = 0; segment < 5; ++segment)
    {
        const double low = std::log2 (anchors[segment]);
        const double high = std::log2 (anchors[segment + 1]);
        const int count = edgesPerSegment[segment];
        for (int m = 0; m < count; ++m)
            edges[edge++] = std::exp2 (low + (high - low) * m / count);
    }
    edges[edge] = anchors[5];

    std::array<float, SmoothLimiterEngine::numPartialBands> centres {};
    for (size_t band = 0; band < centres.size(); ++band)
        centres[band] = static_cast<float> (std::sqrt (edges[band] * edges[band + 1]));
    return centres;
}
} // namespace

void SmoothLimiterEngine::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = static_cast<float> (setup.sampleRate);
    partialStage.prepare (setup.sampleRate, partialFrameSize, static_cast<int> (setup.maximumBlockSize));
    partialStage.maxPartialsPerBand = 8;

    // The engine's core always runs the STANDARD profile with fixed link and release; only
    // ceiling and release follow the parameters.
    core.prepare (setup);
    if (core.mode != 1)
    {
        core.mode = 1;
        core.updateCoefficients();
    }
    if (core.oversamplingExponent != 3)
    {
        core.oversamplingExponent = 3;
        core.oversamplerDirty = true;
    }
    core.stereoLink = 1.0f;
    core.stereoRelease = 0.5f;
    if (core.releaseMs != 60.0f)
    {
        core.releaseMs = 60.0f;
        core.updateCoefficients();
    }
    core.setGainDb (0.0f);
    core.setBipolarControl (0.0f);
    core.enabled = true;

    peakEnvelope = 0.0f;
    peakRelease = static_cast<float> (1.0 - std::exp (-1.0 / (setup.sampleRate * 0.05)));
    bandFrequencies = makeBandFrequencies();
    bandGains.fill (0.0f);

    reset();
}

void SmoothLimiterEngine::reset()
{
    partialStage.reset();
    peakEnvelope = 0.0f;
}

void SmoothLimiterEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    if (channels <= 0 || buffer.getNumSamples() <= 0)
        return;

    // Input gain, peak-driven band cuts, mid/side coding and the activity trim come here with
    // the engine's DSP; the two stages already run in their final order.
    partialStage.process (buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples());
    core.process (buffer);
}

int SmoothLimiterEngine::getLatencySamples() const noexcept
{
    return partialStage.getLatencySamples() + core.getLatencySamples();
}
