// The limiter core's published gain reduction and its transparency below the threshold.

#include "dsp/limiter/LimiterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

constexpr double fs = 48000.0;

TEST (LimiterGainReduction, SteadyHotSineReportsTheThresholdOverItsPeak)
{
    // A 1 kHz sine of peak A at +12 dB input gain: the peak term asks for thr / A with
    // thr = +3 dB lift x ceiling; the transient allowance adds at most a few tenths of a dB.
    LimiterCore core;
    core.ceilingDb = -1.0f;
    core.setGainDb (12.0f);
    prepareCore (core, fs, 1, 3);
    const float amplitude = 0.5f;
    std::vector<float> gains;
    runCore (core, makeSine (stereo, static_cast<int> (fs), 1000.0, fs, amplitude), { 512 }, &gains);

    const double threshold = std::pow (10.0, 3.0 / 20.0) * std::pow (10.0, -1.0 / 20.0);
    const double expectedDb = 20.0 * std::log10 (threshold / (amplitude * std::pow (10.0, 12.0 / 20.0)));
    EXPECT_NEAR (gains.back(), expectedDb, 0.5);
    for (size_t b = 20; b < gains.size(); ++b)
        EXPECT_NEAR (gains[b], gains.back(), 0.2) << "steady signal, steady reduction (block " << b << ")";
}

TEST (LimiterGainReduction, StaysFiniteForBlocksOfOneAndUnchangedAfterEmptyBlocks)
{
    LimiterCore core;
    core.setGainDb (12.0f);
    prepareCore (core, fs, 2, 3);
    const auto input = makeNoiseBursts (4096, fs);
    juce::AudioBuffer<float> output (input);

    float previous = core.averageGainDb;
    bool reduced = false;
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        juce::AudioBuffer<float> empty (output.getArrayOfWritePointers(), stereo, i, 0);
        core.process (empty);
        ASSERT_EQ (core.averageGainDb, previous) << "a block of zero samples leaves it as it was";

        juce::AudioBuffer<float> one (output.getArrayOfWritePointers(), stereo, i, 1);
        core.process (one);
        ASSERT_TRUE (std::isfinite (core.averageGainDb)) << i;
        ASSERT_LE (core.averageGainDb, 0.0f) << i;
        ASSERT_GE (core.averageGainDb, -100.0f) << i;
        reduced = reduced || core.averageGainDb < -1.0f;
        previous = core.averageGainDb;
    }
    EXPECT_TRUE (reduced);
}

TEST (LimiterGainReduction, GoesToZeroOnceTheEnableRampHasFallen)
{
    LimiterCore core;
    core.setGainDb (12.0f);
    prepareCore (core, fs, 1, 3);
    const auto input = makeNoiseBursts (static_cast<int> (0.2 * fs), fs);
    std::vector<float> before;
    runCore (core, input, { 480 }, &before);
    ASSERT_LT (before.back(), -1.0f);

    core.enabled = false;
    std::vector<float> after;
    runCore (core, input, { 480 }, &after);
    EXPECT_LT (after.front(), 0.0f) << "the first 10 ms still ramp";
    EXPECT_EQ (after[2], 0.0f) << "after 20 ms the ramp is below 1e-4";
}

TEST (LimiterTransparency, MinusTwentyDbSinePassesAtUnityGainInEveryMode)
{
    for (const auto& mode : engineBModes())
        for (const double hz : { 100.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (std::string (mode.name) + ", " + std::to_string (hz) + " Hz");
            LimiterCore core;
            prepareCore (core, fs, mode.mode, 3);
            const auto input = makeSine (stereo, static_cast<int> (0.5 * fs), hz, fs, 0.1f);
            std::vector<float> gains;

            const auto output = runCore (core, input, { 512 }, &gains);

            for (const float g : gains)
                ASSERT_EQ (g, 0.0f) << "no gain reduction, no pumping";
            // Nothing filters the signal below the ceiling: the level is the input's and the
            // delay the reported latency, both to rounding (they were 0.01 dB and half a sample
            // while the audio passed the post stage's resampling and a band limit).
            const int latency = core.getLatencySamples();
            const int count = static_cast<int> (0.1 * fs);
            const int from = input.getNumSamples() - count;
            EXPECT_NEAR (20.0 * std::log10 (rms (tailFrom (output, from), 0) / rms (tailFrom (input, from), 0)), 0.0, 1.0e-5);
            const double lag = std::remainder (sinePhase (input, 0, hz, fs, from, count) - sinePhase (output, 0, hz, fs, from, count),
                                               2.0 * juce::MathConstants<double>::pi);
            const double period = fs / hz;
            const double delay = std::remainder (lag / (2.0 * juce::MathConstants<double>::pi) * period - latency, period);
            EXPECT_LT (std::abs (delay), 1.0e-3) << "delay beyond the reported latency, samples";
        }
}
} // namespace
