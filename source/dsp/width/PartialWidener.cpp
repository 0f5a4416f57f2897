#include "dsp/width/PartialWidener.h"

void PartialWidener::prepare (double newSampleRate, int maximumBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = maximumBlock;
    reset();
}

void PartialWidener::reset() noexcept
{
    outputGain = 0.0f;
}

void PartialWidener::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Pass-through until the oscillator bank lands: nothing is added to the side yet.
}
