#pragma once

#include "host/Description.h"
#include "host/PluginLoader.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loading the built SORBEL.vst3 in the host tests, and the signals and checks they share.
namespace sorbel::hosttest
{
juce::File bundle();
juce::File hostTool();
juce::File factoryPresetFolder(); // resources/factory of the source tree

// A fresh instance of the built bundle; nullptr (with a test failure naming the reason) when it
// does not load.
std::unique_ptr<juce::AudioPluginInstance> loadSorbel (double sampleRate = 48000.0, int blockSize = 512);

// A suite whose tests only read: one loaded instance and its description for all of them.
class HostedSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        plugin = loadSorbel();

        if (plugin != nullptr)
            description = host::describe (*plugin);
    }

    static void TearDownTestSuite()
    {
        plugin.reset();
    }

    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr) << "SORBEL.vst3 did not load from " << bundle().getFullPathName();
    }

    static inline std::unique_ptr<juce::AudioPluginInstance> plugin;
    static inline host::Description description;
};

// The parameter the VST3 client adds for the host's bypass switch.
inline constexpr const char* hostBypassName = "Bypass";

// Seeded white noise at -12 dBFS plus a -12 dBFS sine per channel (different on each channel).
juce::AudioBuffer<float> testSignal (double sampleRate, int length, int channels = 2);

// A non-zero sample too small to be a normal float, or a NaN or infinity: the first one found.
struct BadSample
{
    int channel = -1;
    int index = -1;
    float value = 0.0f;
};
BadSample findNonFiniteOrDenormal (const juce::AudioBuffer<float>& buffer);

// Largest |output[n] - input[n - delay]| over all channels and samples, with input before 0
// taken as silence.
float maximumDifferenceFromDelayed (const juce::AudioBuffer<float>& output,
                                    const juce::AudioBuffer<float>& input,
                                    int delay);
} // namespace sorbel::hosttest
