#include "dsp/width/WideStage.h"

#include <cmath>

void WideStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    processSpec = setup;
    const double fs = juce::jmax (setup.sampleRate, 1.0);
    monoSafeAttack = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.005)));
    monoSafeRelease = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.05)));

    partialWidener.prepare (setup.sampleRate, static_cast<int> (setup.maximumBlockSize));

    powerFade = powerOn ? 1.0f : 0.0f;
    // The band responses are rebuilt here once the convolution engines exist.
    bandsDirty = false;
    convolutionDirty = false;
}

void WideStage::reset()
{
    partialWidener.reset();
    dynamicAmount = 0.0f;
    displayedDynamicAmount = 0.0f;
    energyGain = 1.0f;
    monoSafeGain = 1.0f;
}

void WideStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2 || buffer.getNumSamples() < 1)
        return;

    // The partial widener, the band convolution, the width and mono mix and the power fade
    // run here with the stage's DSP; until then only Mono Safe acts on the signal.
    powerFade = powerOn ? 1.0f : 0.0f;

    // A listen to the added width or the mono band must be heard as it is, not pulled back.
    const bool bandListen = listenOn && (listenWidth || listenMonoBand);
    if (monoSafeOn && ! bandListen)
        applyMonoSafe (buffer);
    else
        monoSafeGain = 1.0f;
}

void WideStage::applyMonoSafe (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    double midEnergy = 0.0, sideEnergy = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double mid = 0.5 * ((double) left[i] + (double) right[i]);
        const double side = 0.5 * ((double) left[i] - (double) right[i]);
        midEnergy += mid * mid;
        sideEnergy += side * side;
    }

    // Only a block with more side than mid energy is pulled back, and only as far as the
    // side's energy matches the mid's: that is where the mono fold-down starts to cancel.
    float target = 1.0f;
    if (sideEnergy > 1.0e-9 && (midEnergy - sideEnergy) / (midEnergy + sideEnergy) < 0.0)
        target = static_cast<float> (std::sqrt (juce::jlimit (0.0, 1.0, midEnergy / sideEnergy)));

    const float coefficient = target < monoSafeGain ? monoSafeAttack : monoSafeRelease;
    for (int i = 0; i < numSamples; ++i)
    {
        monoSafeGain += (target - monoSafeGain) * coefficient;
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (left[i] - right[i]) * monoSafeGain;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void WideStage::applyMonoSafe (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    applyMonoSafe (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
}

int WideStage::getLatencySamples() const noexcept
{
    // Becomes 1152 with synchronous convolution, else 1024, once the bands are convolved.
    return 0;
}
