/*
 * Renders a short signal through the built plug-in at several rates and block sizes, and checks
 * the timing of its bypassed output and the sample values of its processed output. Each test gets
 * its own instance and input from SetUp, may change a parameter or the input, and then calls
 * run(). The delay checks rely on the latency that host::render returns with the output.
 */
#include "HostedSorbel.h"

#include "host/Renderer.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
using namespace sorbel;

// Bit-exact is expected: the plug-in's bypass only delays; the tolerance absorbs nothing else.
constexpr float nullTolerance = 1.0e-6f;
// At 48 kHz this gives 19200 samples, which is 37.5 blocks of 512, so the length need not be a
// whole number of blocks.
constexpr double signalSeconds = 0.4;

struct ProcessingCase
{
    double sampleRate;
    int blockSize;
    bool offline;
};

class HostedProcessing : public ::testing::TestWithParam<ProcessingCase>
{
protected:
    void SetUp() override
    {
        plugin = hosttest::loadSorbel (GetParam().sampleRate, GetParam().blockSize);
        ASSERT_NE (plugin, nullptr);
        input = hosttest::testSignal (GetParam().sampleRate, static_cast<int> (GetParam().sampleRate * signalSeconds));
    }

    // Latency compensation stays off, so the tests shift by latencySamples themselves.
    host::RenderResult run()
    {
        host::RenderSettings settings;
        settings.sampleRate = GetParam().sampleRate;
        settings.blockSize = GetParam().blockSize;
        settings.offline = GetParam().offline;
        return host::render (*plugin, input, settings);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> input;
};

TEST_P (HostedProcessing, HostBypassGivesTheInputDelayedByTheReportedLatency)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);

    const auto result = run();

    ASSERT_EQ (result.output.getNumChannels(), 2);
    ASSERT_EQ (result.output.getNumSamples(), input.getNumSamples());
    EXPECT_GE (result.latencySamples, 0);
    // With a latency near the whole length, the comparison would mostly match silence with
    // silence; the bound keeps more than half of it on the real signal.
    EXPECT_LT (result.latencySamples, input.getNumSamples() / 2);
    EXPECT_LE (hosttest::maximumDifferenceFromDelayed (result.output, input, result.latencySamples), nullTolerance)
        << "latency " << result.latencySamples;
}

TEST_P (HostedProcessing, MasterPowerOffGivesTheRawInputDelayedByTheReportedLatency)
{
    juce::AudioProcessorParameter* power = nullptr;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Master Power")
            power = parameter;
    ASSERT_NE (power, nullptr);
    power->setValueNotifyingHost (0.0f);

    const auto result = run();

    // Past the 15 ms crossfade the output is the untouched input, in time with the latency.
    const auto settled = static_cast<int> (GetParam().sampleRate * 0.015) + GetParam().blockSize + result.latencySamples;
    // At 48 kHz with blocks of 512, settled is 720 + 512 samples plus the latency. Since it
    // includes the latency, the index i - latencySamples below cannot go negative.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = settled; i < input.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (result.output.getSample (c, i) - input.getSample (c, i - result.latencySamples)));

    EXPECT_GT (result.latencySamples, 0);
    EXPECT_LE (worst, nullTolerance);
}

TEST_P (HostedProcessing, DefaultSettingsGiveFiniteNormalAudio)
{
    const auto result = run();

    ASSERT_EQ (result.output.getNumChannels(), 2);
    ASSERT_EQ (result.output.getNumSamples(), input.getNumSamples());

    const auto bad = hosttest::findNonFiniteOrDenormal (result.output);
    EXPECT_EQ (bad.index, -1) << "channel " << bad.channel << " sample " << bad.index << " = " << bad.value;

    // The programme must come out: after the latency, the output is not silent.
    EXPECT_GT (result.output.getMagnitude (result.latencySamples,
                                           result.output.getNumSamples() - result.latencySamples),
               0.01f);
}

TEST_P (HostedProcessing, LoudSquareWaveGivesFiniteAudio)
{
    // Replaces the prepared signal with a square wave of period 100 samples at four times full
    // scale, about +12 dBFS, the same on each channel.
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, (i / 50) % 2 == 0 ? 4.0f : -4.0f);

    const auto result = run();
    const auto bad = hosttest::findNonFiniteOrDenormal (result.output);
    EXPECT_EQ (bad.index, -1) << "channel " << bad.channel << " sample " << bad.index << " = " << bad.value;
}

std::string caseName (const ::testing::TestParamInfo<ProcessingCase>& info)
{
    // GoogleTest takes only letters, digits and underscores in these names, and they must be
    // unique. The cast drops the decimal point that to_string would write for a double, giving for
    // example 44100Hz_block441_offline.
    return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz_block"
         + std::to_string (info.param.blockSize) + (info.param.offline ? "_offline" : "_realtime");
}

// The sizes include single samples and odd lengths. At 44.1 kHz the 17640 samples fill 40 blocks
// of 441 exactly; at 96 kHz the 38400 samples make 38 blocks of 997 and a rest of 514.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, HostedProcessing,
                          ::testing::Values (ProcessingCase { 44100.0, 512, false },
                                             ProcessingCase { 44100.0, 441, true },
                                             ProcessingCase { 48000.0, 512, true },
                                             ProcessingCase { 48000.0, 1023, false },
                                             ProcessingCase { 48000.0, 17, false },
                                             ProcessingCase { 96000.0, 512, false },
                                             ProcessingCase { 96000.0, 997, true },
                                             ProcessingCase { 96000.0, 1, true }),
                          caseName);
} // namespace
