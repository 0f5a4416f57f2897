/*
 * Finds the built plug-in, the host tool and the presets through macros, loads the plug-in, and
 * makes and measures audio for the host tests. The test signal is the same on every call with the
 * same arguments, so outputs of separate instances can be compared sample by sample.
 */
#include "HostedSorbel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sorbel;

namespace sorbel::hosttest
{
juce::File bundle()
{
    return host::resolvePath (SORBEL_VST3_BUNDLE);
}

juce::File hostTool()
{
    return host::resolvePath (SORBEL_HOST_TOOL);
}

juce::File factoryPresetFolder()
{
    return juce::File (SORBEL_FACTORY_PRESET_DIR);
}

// A failed load is recorded as a non-fatal test failure and returns null, so the caller must check
// the pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> loadSorbel (double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = host::loadVst3 (bundle().getFullPathName(), sampleRate, blockSize, error);

    if (plugin == nullptr)
        ADD_FAILURE() << "SORBEL.vst3 did not load: " << error;

    return plugin;
}

// The channels draw from one generator in turn and have tones of 997 Hz, 1307 Hz and so on, so
// swapped channels show.
juce::AudioBuffer<float> testSignal (double sampleRate, int length, int channels)
{
    juce::AudioBuffer<float> signal (channels, length);
    std::mt19937 generator (1234u);
    // About 0.251. Noise and tone each stay within 1, so their sum peaks at about 0.502, below
    // full scale.
    const auto level = std::pow (10.0, -12.0 / 20.0);

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto frequency = 997.0 + 310.0 * channel;
        auto* samples = signal.getWritePointer (channel);

        for (int i = 0; i < length; ++i)
        {
            const auto noise = generator() / 2147483648.0 - 1.0;
            const auto tone = std::sin (6.283185307179586 * frequency * i / sampleRate);
            samples[i] = static_cast<float> (level * (noise + tone));
        }
    }

    return signal;
}

// Searches channel by channel and returns the first hit. Exact zeros are not subnormal, so silence
// passes.
BadSample findNonFiniteOrDenormal (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]) || std::fpclassify (samples[i]) == FP_SUBNORMAL)
                return { channel, i, samples[i] };
    }

    return {};
}

float maximumDifferenceFromDelayed (const juce::AudioBuffer<float>& output,
                                    const juce::AudioBuffer<float>& input,
                                    int delay)
{
    float largest = 0.0f;

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        const auto* out = output.getReadPointer (channel);
        // An output channel beyond the input's last is compared with that last one, as for mono
        // into stereo.
        const auto* in = input.getReadPointer (std::min (channel, input.getNumChannels() - 1));

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto source = i - delay;
            // With a delay of 3, outputs 0 to 2 are expected to be silent and output 3 to equal
            // input 0.
            const auto expected = source >= 0 && source < input.getNumSamples() ? in[source] : 0.0f;
            largest = std::max (largest, std::abs (out[i] - expected));
        }
    }

    return largest;
}
} // namespace sorbel::hosttest
