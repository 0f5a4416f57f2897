#include "dsp/partial/PartialEqStage.h"

PartialEqStage::PartialEqStage()
{
    for (auto& row : channelBandScale)
        row.fill (1.0f);
}

void PartialEqStage::prepare (double newSampleRate, int newFrameSize, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    frameSize = newFrameSize;
    maxBlockSize = newMaxBlockSize;
    prepared = true;
    reset();
}

void PartialEqStage::reset()
{
    // The analysers and rings come with the stage's DSP; there is no state to clear yet.
}

void PartialEqStage::processChannel (int channel, float* samples, int numSamples) noexcept
{
    if (! prepared || channel < 0 || channel >= maxChannels || samples == nullptr || numSamples <= 0)
        return;

    // Pass-through until the resynthesis lands: the samples stay as they are.
}

void PartialEqStage::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr)
        return;

    for (int channel = 0; channel < numChannels && channel < maxChannels; ++channel)
        processChannel (channel, channels[channel], numSamples);
}

int PartialEqStage::getLatencySamples() const noexcept
{
    // Becomes frameSize / 4 + frameSize / 2 once the stage delays the input for resynthesis.
    return 0;
}
