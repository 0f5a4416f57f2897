// The PARTIAL models inside the EQ: with every band off they are a delay of their reported
// latency, and a band under a steady partial lowers it by the band's weight (-1 cancels).

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;

struct DelayCase
{
    int model;
    int latency;
};

TEST (EqPartialModels, WithBandsOffAreAnExactDelayOfTheReportedLatency)
{
    // 3327 for PARTIAL F: the split's 255 plus the 4096 frame's 3072 (the high band waits 2304
    // more behind the 1024 frame's 768).
    const DelayCase cases[] { { 5, 3072 }, { 6, 1536 }, { 7, 768 }, { 10, 768 }, { 11, 3327 }, { 12, 3327 } };

    for (const auto& c : cases)
    {
        auto eq = makeEq (rate, 2, c.model);
        ASSERT_EQ (eq->getLatencySamples(), c.latency) << c.model;

        auto input = makeNoise (2, 30000, 9u, 0.5f);
        auto output = input;
        processInBlocks (*eq, output, 300);
        const auto expected = delayedCopy (input, c.latency);
        // After the units' fade-in (384 samples behind their own latency); the split's two
        // bands add back to the input up to float rounding.
        const int from = c.latency + 400;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (ch, i) - expected.getSample (ch, i)));
        EXPECT_LT (worst, c.model >= 11 ? 2.0e-6f : 1.0e-9f) << "model " << c.model;
    }
}

struct ToneCase
{
    int model;
    float gain;       // band weight: the amount (-100 .. 100 %) times 0.01
    double expected;  // output amplitude of the 0.5 tone
};

TEST (EqPartialModels, BandUnderASteadyPartialScalesItByTheBandWeight)
{
    const ToneCase cases[] { { 6, -1.0f, 0.0 }, { 6, -0.5f, 0.25 }, { 11, -1.0f, 0.0 }, { 11, -0.5f, 0.25 },
                             { 11, 1.0f, 1.25 } };

    for (const auto& c : cases)
    {
        auto eq = makeEq (rate, 1, c.model);
        // What the parameter sync writes: in the F models a band at 800 Hz or above goes to the
        // 1024-frame unit only.
        const PartialEqStage::Band band { true, 1000.0f, c.gain, 2.0f, false };
        eq->unitS2.bands[0] = band;
        eq->unitS3.bands[0] = band;

        juce::AudioBuffer<float> input (1, 2 * (int) rate);
        fillTones (input, { 1000.0 }, rate, 0.5);
        auto output = input;
        processInBlocks (*eq, output);

        // In F, 1 kHz lies at the foot of the split's transition: the little of it that the
        // low-pass lets through (about -45 dB) passes the 4096-frame unit, where no band is
        // active. With L the split's zero-phase gain there and W the partial's weight (the
        // band's gain, times 1.5 when raising), the output is (1 + W) x - W L x.
        double expected = c.expected;
        if (c.model >= 11)
        {
            float taps[EqStage::splitTapCount];
            EqStage::designSplitFilter (rate, taps);
            double leak = 0.0;
            for (int i = 0; i < EqStage::splitTapCount; ++i)
                leak += taps[i] * std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0 * (i - EqStage::splitDelaySamples) / rate);
            const double weight = c.gain > 0.0f ? 1.5 * c.gain : c.gain;
            expected = 0.5 * std::abs ((1.0 + weight) - weight * leak);
        }

        const int from = input.getNumSamples() - analysisLength;
        const auto measured = sineAmplitude (output.getReadPointer (0) + from, analysisLength, 1000.0, rate);
        EXPECT_NEAR (measured, expected, 1.0e-3) << "model " << c.model << ", weight " << c.gain;
    }
}

TEST (EqPartialModels, FusionPeaksComeFromTheFineUnitBelow800HzAndTheFastUnitAbove)
{
    auto eq = makeEq (rate, 1, 11);
    juce::AudioBuffer<float> input (1, rate);
    fillTones (input, { 400.0, 3000.0 }, rate, 0.3);
    processInBlocks (*eq, input);

    PartialPeakList peaks;
    ASSERT_TRUE (eq->readPartialPeaks (peaks));
    ASSERT_EQ (peaks.count, 2);
    EXPECT_NEAR (peaks.entries[0].frequencyHz, 400.0f, 1.0f);
    EXPECT_NEAR (peaks.entries[1].frequencyHz, 3000.0f, 2.0f);
}
} // namespace
