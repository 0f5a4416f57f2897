// The listen band: what a band or cut filter acts on, isolated by state-variable band-passes
// (two of Q 0.85 on the EQ's input, one of Q 0.35 on its output for a tilt), faded toward
// 20 Hz for the cuts, carrying a weighted band's channel balance, gliding while it moves.

#include "dsp/eq/EqTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;

// The bilinear (prewarped) band-pass output of a state-variable filter: s w0 / (s^2 + s w0 / q
// + w0^2), whose peak is q at the centre (so two sections of Q 0.85 play a band 2.8 dB down, a
// tilt's one section of Q 0.35 9.1 dB down).
double bandPassMagnitude (double f, double centre, double q)
{
    const auto x = std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * centre / rate);
    return x / std::sqrt ((1.0 - x * x) * (1.0 - x * x) + (x / q) * (x / q));
}

// Runs input through the EQ with listening on and gathers the listen signal of every block.
juce::AudioBuffer<float> listenTo (EqStage& eq, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* processed = nullptr)
{
    eq.listenOn = true;
    juce::AudioBuffer<float> listened (input.getNumChannels(), input.getNumSamples());
    auto work = input;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), work.getNumChannels(), start, n);
        eq.process (view);
        EXPECT_TRUE (eq.listenOutputValid);
        for (int c = 0; c < input.getNumChannels(); ++c)
            listened.copyFrom (c, start, eq.listenOutput, c, 0, n);
    }
    if (processed != nullptr)
        *processed = work;
    return listened;
}

double gainDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double f)
{
    const int from = in.getNumSamples() - analysisLength;
    return toDb (std::abs (binPhasor (out.getReadPointer (channel) + from, f, rate))
                 / std::abs (binPhasor (in.getReadPointer (channel) + from, f, rate)));
}

TEST (EqListenBand, PeakBandIsHeardThroughTwoNarrowBandPassesOnTheInput)
{
    auto eq = makeEq (rate, 1);
    eq->setBand (2, 1000.0f, 12.0f, 1.0f, true, 0);  // the band's own gain is not in the listen signal

    const std::vector<double> probes { onBin (250.0, rate), onBin (1000.0, rate), onBin (3000.0, rate) };
    juce::AudioBuffer<float> input (1, rate + analysisLength);
    fillTones (input, probes, rate, 0.1);
    const auto listened = listenTo (*eq, input);

    for (const auto f : probes)
        EXPECT_NEAR (gainDb (input, listened, 0, f), toDb (std::pow (bandPassMagnitude (f, 1000.0, 0.85), 2.0)), 0.05) << f;
}

TEST (EqListenBand, TiltIsHeardThroughOneWideBandPassOnTheOutput)
{
    auto eq = makeEq (rate, 1);
    eq->setBand (3, 2000.0f, 6.0f, 2.0f, true, 7);

    const std::vector<double> probes { onBin (300.0, rate), onBin (2000.0, rate), onBin (9000.0, rate) };
    juce::AudioBuffer<float> input (1, rate + analysisLength), processed;
    fillTones (input, probes, rate, 0.1);
    const auto listened = listenTo (*eq, input, &processed);

    for (const auto f : probes)
        EXPECT_NEAR (gainDb (input, listened, 0, f), gainDb (input, processed, 0, f) + toDb (bandPassMagnitude (f, 2000.0, 0.35)), 0.05) << f;
}

TEST (EqListenBand, LowCutListenFadesOutTowardTwentyHertz)
{
    for (const float cutHz : { 20.0f, 30.0f, 40.0f })
    {
        auto eq = makeEq (rate, 1);
        eq->setCutFilter (true, 100.0f, 12, true);
        eq->setCutFilter (true, cutHz, 12, true);
        ASSERT_TRUE (eq->cutListen);

        const auto f = onBin (cutHz, rate);
        juce::AudioBuffer<float> input (1, 2 * (int) rate + analysisLength);
        fillTones (input, { f }, rate, 0.1);
        const auto listened = listenTo (*eq, input);

        const auto u = (cutHz - 20.0) / 20.0;
        const auto expected = (3.0 - 2.0 * u) * u * u;  // 0, 0.5, 1
        if (expected == 0.0)
            EXPECT_EQ (listened.getMagnitude (0, 0, listened.getNumSamples()), 0.0f);
        else
            EXPECT_NEAR (gainDb (input, listened, 0, f),
                         toDb (expected * std::pow (bandPassMagnitude (f, eq->listenFrequency, 0.85), 2.0)), 0.05) << cutHz;
    }
}

TEST (EqListenBand, BandWeightedToTheRightIsHeardOnTheRightOnly)
{
    auto eq = makeEq (rate, 2);
    eq->setBand (1, 1000.0f, 6.0f, 1.0f, true, 0);
    eq->setBandWeight (1, 1.0f, false);
    eq->listenBand = 1;

    juce::AudioBuffer<float> input (2, 8192);
    fillTones (input, { 1000.0 }, rate, 0.3);
    const auto listened = listenTo (*eq, input);
    EXPECT_EQ (listened.getMagnitude (0, 0, listened.getNumSamples()), 0.0f);
    EXPECT_GT (listened.getMagnitude (1, 4096, 4096), 0.2f);
}

TEST (EqListenBand, StartsAtTheTargetAndGlidesWhileListening)
{
    auto eq = makeEq (rate, 1);
    eq->setBand (2, 1000.0f, 3.0f, 1.0f, true, 0);
    eq->setBand (2, 2000.0f, 3.0f, 1.0f, true, 0);   // moved while not listening: jumps
    EXPECT_FLOAT_EQ (eq->listenFrequency, 2000.0f);

    juce::AudioBuffer<float> block (1, blockSize);
    block.clear();
    eq->listenOn = true;
    eq->process (block);
    EXPECT_FLOAT_EQ (eq->listenFrequency, 2000.0f);

    eq->setBand (2, 4000.0f, 3.0f, 1.0f, true, 0);  // moved while listening: glides, 15 ms
    EXPECT_FLOAT_EQ (eq->listenFrequency, 2000.0f);
    eq->process (block);
    const auto expected = 2000.0 * std::pow (2.0, 1.0 - std::exp (-blockSize / (0.015 * rate)));
    EXPECT_NEAR (eq->listenFrequency, expected, 0.01);

    for (int i = 0; i < 40; ++i)
        eq->process (block);
    EXPECT_NEAR (eq->listenFrequency, 4000.0f, 4.0f);

    eq->listenOn = false;
    eq->process (block);
    EXPECT_FALSE (eq->listenOutputValid);
}
} // namespace
