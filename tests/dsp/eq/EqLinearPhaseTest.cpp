// LINEAR: transparent bands give an exact 1024-sample delay; set bands give the drawn magnitude
// within the kernel's resolution with a constant group delay of 1024 samples.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

TEST (EqLinearPhase, TransparentBandsAreAnExactDelayOf1024Samples)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto eq = makeEq (rate, 2, EqStage::linearModel);
        ASSERT_EQ (eq->getLatencySamples(), 1024);

        auto input = makeNoise (2, 8192, 11u, 0.5f);
        auto output = input;
        processInBlocks (*eq, output, 300);
        const auto expected = delayedCopy (input, 1024);
        EXPECT_LT (maxDifference (output, expected), 2.0e-6f) << rate;
    }
}

TEST (EqLinearPhase, MagnitudeFollowsTheDrawnResponseAndTheDelayIsConstant)
{
    // Kernel resolution: the response is sampled on 1025 bins and the Hann window smooths it
    // over its neighbours (weights 1/4, 1/2, 1/4; a bin is 47 Hz at 96 kHz), which flattens a
    // curve by a quarter of its second difference: about 0.13 dB on the 700 Hz cut at 96 kHz.
    constexpr double resolutionDb = 0.2;
    constexpr double phaseTolerance = 1.0e-3;  // radians from the 1024-sample line
    double worstDb = 0.0, worstPhase = 0.0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto eq = makeEq (rate, 1, EqStage::linearModel);
        eq->setBand (0, 120.0f, 4.0f, 0.7f, true, 2);
        eq->setBand (1, 700.0f, -6.0f, 1.5f, true, 0);
        eq->setBand (2, 2500.0f, 5.0f, 0.8f, true, 5);
        eq->setBand (3, 6000.0f, 2.0f, 1.0f, true, 7);
        eq->setBand (4, 12000.0f, -3.0f, 0.7f, true, 1);

        std::vector<double> probes;
        for (const double f : { 300.0, 700.0, 1200.0, 2500.0, 4000.0, 8000.0, 15000.0 })
            probes.push_back (onBin (f, rate));

        const int settle = 2 * (int) rate;
        juce::AudioBuffer<float> input (1, settle + analysisLength);
        fillTones (input, probes, rate, 0.04);
        auto output = input;
        processInBlocks (*eq, output);

        std::vector<float> frequencies (probes.begin(), probes.end()), drawn (probes.size());
        eq->computeResponseDb (frequencies.data(), drawn.data(), (int) probes.size(), rate, false, -1);

        for (size_t p = 0; p < probes.size(); ++p)
        {
            const auto in = binPhasor (input.getReadPointer (0) + settle, probes[p], rate);
            const auto out = binPhasor (output.getReadPointer (0) + settle, probes[p], rate);
            const auto ratio = out / in;
            const auto measuredDb = toDb (std::abs (ratio));
            EXPECT_NEAR (measuredDb, drawn[p], resolutionDb) << rate << " Hz, probe " << probes[p];

            // A delay of 1024 samples turns the phase by -2 pi f 1024 / fs.
            const auto expectedPhase = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * probes[p] * 1024.0 / rate);
            const auto phaseError = std::abs (std::arg (ratio / expectedPhase));
            EXPECT_LT (phaseError, phaseTolerance) << rate << " Hz, probe " << probes[p];

            worstDb = std::max (worstDb, std::abs (measuredDb - drawn[p]));
            worstPhase = std::max (worstPhase, phaseError);
        }
    }
    std::cout << "LINEAR worst magnitude error " << worstDb << " dB, worst phase error " << worstPhase << " rad\n";
}

TEST (EqLinearPhase, ChannelsBeyondTheSecondAreLeftAlone)
{
    auto eq = makeEq (48000.0, 3, EqStage::linearModel);
    eq->setBand (2, 1000.0f, 9.0f, 1.0f, true, 0);
    auto input = makeNoise (3, 4096, 2u, 0.5f);
    auto output = input;
    processInBlocks (*eq, output);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i));
}
} // namespace
