// Weighted bands in the IIR models and in LINEAR: a band weighted to one channel (left/right) or
// to the mid or the side reaches only that part of the signal; a mono block ignores weights.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;

struct WeightCase
{
    int model;
    int type;
    double probeHz;  // where the band acts: its centre, or high up the tilt
};

class EqWeightedBand : public ::testing::TestWithParam<WeightCase>
{
protected:
    // Runs `input` through an EQ whose band 2 has +9 dB at 1 kHz and the given weight.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, float weight, bool midSide)
    {
        const auto& c = GetParam();
        auto eq = makeEq (rate, input.getNumChannels(), c.model);
        setOnlyBand (*eq, 2, { 1000.0f, 9.0f, 1.0f, true, c.type });
        eq->setBandWeight (2, weight, midSide);
        auto output = input;
        processInBlocks (*eq, output);
        bandDb = eq->getResponseDbAt ((float) probe(), rate);
        return output;
    }

    double probe() const { return onBin (GetParam().probeHz, rate); }

    // What the whole band does at the probe (weights ignored), as drawn.
    double bandDb = 0.0;

};

// Gain of the probe tone in one channel of the output, from the settled last part.
double toneGainDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double f)
{
    const int from = in.getNumSamples() - analysisLength;
    return toDb (std::abs (binPhasor (out.getReadPointer (channel) + from, f, rate))
                 / std::abs (binPhasor (in.getReadPointer (channel) + from, f, rate)));
}

juce::AudioBuffer<float> stereoTone (double f, float rightSign)
{
    juce::AudioBuffer<float> x (2, 3 * analysisLength);
    fillTones (x, { f }, rate, 0.25);
    x.applyGain (1, 0, x.getNumSamples(), rightSign);
    return x;
}

TEST_P (EqWeightedBand, LeftRightWeightOfOneActsOnTheRightOnly)
{
    const auto input = stereoTone (probe(), 1.0f);
    const auto output = run (input, 1.0f, false);
    EXPECT_NEAR (toneGainDb (input, output, 0, probe()), 0.0, 0.02);
    EXPECT_NEAR (toneGainDb (input, output, 1, probe()), bandDb, 0.1);
}

TEST_P (EqWeightedBand, LeftRightWeightOfMinusOneActsOnTheLeftOnly)
{
    const auto input = stereoTone (probe(), 1.0f);
    const auto output = run (input, -1.0f, false);
    EXPECT_NEAR (toneGainDb (input, output, 0, probe()), bandDb, 0.1);
    EXPECT_NEAR (toneGainDb (input, output, 1, probe()), 0.0, 0.02);
}

TEST_P (EqWeightedBand, MidSideWeightOfMinusOneActsOnTheMidOnly)
{
    const auto mono = stereoTone (probe(), 1.0f);
    const auto side = stereoTone (probe(), -1.0f);
    const auto monoOut = run (mono, -1.0f, true);
    const auto sideOut = run (side, -1.0f, true);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (toneGainDb (mono, monoOut, channel, probe()), bandDb, 0.1);
        EXPECT_NEAR (toneGainDb (side, sideOut, channel, probe()), 0.0, 0.02);
    }
}

TEST_P (EqWeightedBand, UnweightedChannelIsWhatTheEqGivesWithTheBandFlat)
{
    NoiseSource noise (3u);
    juce::AudioBuffer<float> input (2, 3 * analysisLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, noise.next (0.5f));

    const auto output = run (input, 1.0f, false);

    // The same EQ with the band at 0 dB: the plain delay of LINEAR, or the oversampler's path
    // when the band is steep.
    const auto& c = GetParam();
    auto flat = makeEq (rate, 2, c.model);
    setOnlyBand (*flat, 2, { 1000.0f, 0.0f, 1.0f, true, c.type });
    auto expected = input;
    processInBlocks (*flat, expected);

    // LINEAR's left kernel is the matrix's unit pulse, equal to the flat kernel up to the float
    // rounding of the two designs.
    const float tolerance = c.model == EqStage::linearModel ? 2.0e-5f : 0.0f;
    for (int i = 2 * analysisLength; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (output.getSample (0, i), expected.getSample (0, i), tolerance) << i;
    if (c.model == EqStage::linearModel)
    {
        EXPECT_LT (maxDifference (expected, delayedCopy (input, EqStage::linearLatency), 2 * analysisLength), 2.0e-6f);
    }
}

TEST_P (EqWeightedBand, MonoBlockIgnoresTheWeight)
{
    juce::AudioBuffer<float> input (1, 3 * analysisLength);
    fillTones (input, { probe() }, rate, 0.25);
    const auto output = run (input, 1.0f, false);
    EXPECT_NEAR (toneGainDb (input, output, 0, probe()), bandDb, 0.1);
}

std::string weightCaseName (const ::testing::TestParamInfo<WeightCase>& info)
{
    const auto& c = info.param;
    return (c.model == EqStage::linearModel ? std::string ("LINEAR_") : "IIR" + std::to_string (c.model) + "_") + typeNames[c.type];
}

INSTANTIATE_TEST_SUITE_P (Models, EqWeightedBand,
                          ::testing::Values (WeightCase { 0, 0, 1000.0 }, WeightCase { 1, 2, 300.0 }, WeightCase { 0, 4, 1000.0 },
                                             WeightCase { 0, 7, 8000.0 }, WeightCase { 1, 11, 100.0 },
                                             WeightCase { EqStage::linearModel, 0, 1000.0 },
                                             WeightCase { EqStage::linearModel, 5, 1000.0 },
                                             WeightCase { EqStage::linearModel, 7, 8000.0 }),
                          weightCaseName);
} // namespace
