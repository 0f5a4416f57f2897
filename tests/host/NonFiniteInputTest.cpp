/*
 * Renders one programme twice through the built bundle, once with three bad samples in it and once
 * with those samples set to 0, and compares the results. Each call of play() loads its own
 * instance, applies the same settings and works through the input in whole blocks, so the input is
 * the only thing that differs between the runs. The test then scans the spoiled render for bad
 * values and requires the two outputs to be equal.
 */
#include "HostedSorbel.h"

#include "host/MessagePump.h"
#include "host/ParameterAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

// A NaN or infinity from upstream, as a host hands it to the built module with every module at
// work: nothing non-finite comes out, and from the block after the bad sample on the output is
// the one the host hears when that sample is 0.
namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<const char*> everyModuleAtWork {
    "DC Cut=on",
    "EQ Gain 0=4", "EQ Gain 1=6", "EQ Gain 3=-6", "EQ Gain 4=-4",
    "Comp Threshold=-40", "Comp Ratio=4", "Comp Makeup=6",
    "Sat Drive=8", "Sat Mix=0.7n",
    "DeEsser Threshold=-45", "DeEsser2 Threshold=-50", "DeEsser2 Freq=5000", "DeEsser Unit1 On=on", "DeEsser Unit2 On=on",
    "Wide Amount=1.6",
    "Lim Input Gain=9",
};

juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input)
{
    auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
    // The empty buffer makes the length checks in the test stop it before a sample is read.
    if (plugin == nullptr)
        return {};

    for (const auto* assignment : everyModuleAtWork)
    {
        juce::String applied;
        const auto result = host::applyAssignment (*plugin, assignment, applied);
        EXPECT_TRUE (result.wasOk()) << assignment << ": " << result.getErrorMessage();
    }

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, blockSize);
    host::pumpMessages (50);

    juce::AudioBuffer<float> output (input);
    // processBlock works in place, so the block needs as many channels as the larger side;
    // channels past the second get copies of the two input channels.
    juce::AudioBuffer<float> block (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position + blockSize <= input.getNumSamples(); position += blockSize)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, input, channel % 2, position, blockSize);
        plugin->processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, block, channel, 0, blockSize);
    }
    plugin->releaseResources();
    return output;
}

TEST (HostedNonFiniteInput, EveryModuleAtWorkHearsABadSampleAsSilence)
{
    const int length = 48 * blockSize;
    const auto programme = hosttest::testSignal (sampleRate, length);
    struct Bad { int channel, index; float value; };
    const Bad bad[] { { 0, 1000, std::numeric_limits<float>::quiet_NaN() },
                      { 1, 9000, std::numeric_limits<float>::infinity() },
                      { 0, 17000, -std::numeric_limits<float>::infinity() } };

    auto silenced = programme, spoiled = programme;
    for (const auto& b : bad)
    {
        silenced.setSample (b.channel, b.index, 0.0f);
        spoiled.setSample (b.channel, b.index, b.value);
    }

    const auto expected = play (silenced);
    const auto output = play (spoiled);
    ASSERT_EQ (output.getNumSamples(), length);
    ASSERT_EQ (expected.getNumSamples(), length);

    const auto found = hosttest::findNonFiniteOrDenormal (output);
    EXPECT_EQ (found.index, -1) << "channel " << found.channel << " sample " << found.index << " = " << found.value;

    // The first bad sample, 1000, lies in block 1, so comparing starts at (1 + 1) * 512 = 1024.
    // Samples 9000 and 17000 lie beyond that, so their own blocks have to match as well.
    const int from = (bad[0].index / blockSize + 1) * blockSize;
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < length; ++i)
        {
            const auto d = std::abs (output.getSample (c, i) - expected.getSample (c, i));
            // A NaN difference would be lost in jmax, which compares with <; turned into infinity
            // it stays the largest to the end.
            largest = std::isfinite (d) ? juce::jmax (largest, d) : std::numeric_limits<float>::infinity();
        }
    EXPECT_EQ (largest, 0.0f);
}
} // namespace
