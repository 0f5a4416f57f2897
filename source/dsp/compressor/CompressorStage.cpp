#include "dsp/compressor/CompressorStage.h"

CompressorStage::CompressorStage()
{
    updateDetector();
    updateBandFilter();
    updateKeyFilter();
}

void CompressorStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = static_cast<float> (setup.sampleRate);
    maxBlockSize = static_cast<int> (setup.maximumBlockSize);
    activeQuality = requestedQuality;
    qualityChangePending = false;
    qualityFadeState = 0;
    internalRate = sampleRate * (activeQuality ? 2.0f : 1.0f);

    updateDetector();
    updateBandFilter();
    updateKeyFilter();
    reset();

    listenValid = false;
    wetRamp = enabled ? 1.0f : 0.0f;
}

void CompressorStage::reset()
{
    // Detector, ballistics and filter states arrive with the compressor's DSP.
}

void CompressorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);

    // Nothing compresses yet, so the quality switch needs no fade: take it over at once.
    if (qualityChangePending)
    {
        qualityChangePending = false;
        activeQuality = requestedQuality;
        internalRate = sampleRate * (activeQuality ? 2.0f : 1.0f);
    }

    wetRamp = enabled ? 1.0f : 0.0f;
    gainReductionDb = 0.0f;
    listenValid = false;
}

int CompressorStage::getLatencySamples() const noexcept
{
    // The 2x oversampler's latency counts here once the quality mode really oversamples.
    return 0;
}

void CompressorStage::updateDetector() noexcept
{
    if (internalRate <= 0.0f)
        return;

    // The detector and ballistics coefficients are derived here with the compressor's DSP.
}

void CompressorStage::updateBandFilter() noexcept
{
    if (internalRate <= 0.0f)
        return;

    // The band-split filters are designed here with the compressor's DSP.
}

void CompressorStage::updateKeyFilter() noexcept
{
    if (internalRate <= 0.0f)
        return;

    // The key filters are designed here with the compressor's DSP.
}
