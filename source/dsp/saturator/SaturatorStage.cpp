#include "dsp/saturator/SaturatorStage.h"

SaturatorStage::SaturatorStage() = default;

void SaturatorStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    preparedSetup = setup;
    baseSampleRate = setup.sampleRate;
    prepared = true;
    tiltDirty = true;
    bandFiltersDirty = true;
    postFiltersDirty = true;
    oversamplerRebuildPending = false;
    reset();
}

void SaturatorStage::reset()
{
    // Filter, sag, punch and DC-blocker states arrive with the saturator's DSP.
}

void SaturatorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);
    processCounter.fetch_add (1);
    listenValid = false;

    // Nothing is saturated yet, so a model switch needs no cross-fade: take it over at once.
    if (modelChangePending)
    {
        modelChangePending = false;
        currentModel = pendingModel;
    }

    // The oversampler is rebuilt here, and its latency stored, once the stage oversamples.
    oversamplerRebuildPending = false;
    wetRamp = enabled ? 1.0f : 0.0f;
}

int SaturatorStage::getLatencySamples() const noexcept
{
    return latencySamples;
}
