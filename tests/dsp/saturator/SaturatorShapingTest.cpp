// The saturator's shaping controls against models written from their formulas: the even/odd
// control's added harmonics, sag's level-dependent drive and punch's ducking of the added part on
// a transient. Oversampling off, band and output filters off and the output mix at its middle, so
// the stage's output is the clean signal plus the added part, sample for sample.

#include "dsp/partial/TransientDetector.h"
#include "dsp/saturator/SaturatorCurves.h"
#include "dsp/saturator/SaturatorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;

std::unique_ptr<SaturatorStage> plainStage (int model, float drive, float softness, int block)
{
    auto stage = std::make_unique<SaturatorStage>();
    stage->oversamplingExponent = 0;
    stage->bandLowHz = 5.0f;
    stage->bandHighHz = 48000.0f;
    stage->currentModel = stage->pendingModel = model;
    stage->drive = drive;
    stage->softness = softness;
    stage->mix = 1.0f;
    stage->prepare ({ fs, static_cast<juce::uint32> (block), 2 });
    return stage;
}

// Runs the input in blocks of `block`; before (offset, length) is called ahead of each block.
juce::AudioBuffer<float> runBlocks (SaturatorStage& stage, const juce::AudioBuffer<float>& input, int block,
                                    const std::function<void (int, int)>& before = {})
{
    juce::AudioBuffer<float> output (input);
    for (int offset = 0; offset < output.getNumSamples(); offset += block)
    {
        const auto n = std::min (block, output.getNumSamples() - offset);
        if (before)
            before (offset, n);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), output.getNumChannels(), offset, n);
        stage.process (piece);
    }
    return output;
}

double shapedDrive (double drive)
{
    return 0.65 + 0.175 * (drive - 1.0) + (drive > 6.0 ? 0.08 * (drive - 6.0) * (drive - 6.0) : 0.0);
}

double softCeiling (double x)
{
    return std::abs (x) <= 1.05 ? x : std::copysign (1.05 + 0.25 * std::tanh (4.0 * (std::abs (x) - 1.05)), x);
}

//==================================================================================================
// Even/odd. Polynomial models add a scaled 2z² (even) or 4z³ (odd) to the curve, the scales taken
// from the curve's own second- and third-order coefficients; the clippers add the Chebyshev
// polynomials T2 or T3 scaled by the harmonic scale h. A DC blocker follows either.
struct EvenOddCase
{
    int model;
    float drive, softness, evenOdd, amplitude;
    double a2, a3;  // the polynomial model's weights (unused for the clippers)
};

// The amount the control adds to a sample of the curve's input x (before the soft ceiling).
double evenOddAddition (const EvenOddCase& c, double x)
{
    const auto e = static_cast<double> (c.evenOdd);
    if (c.model == satSoftClip || c.model == satHardClip)
    {
        const auto o = c.model == satSoftClip ? 3.0 : 1.0;
        const auto h = (std::clamp ((o - 1.0) / 9.0, 0.0, 1.0) * 0.55 + 0.45) * 0.55;
        const auto z = std::clamp (x, -1.0, 1.0);  // drive 1: the pre-gain is 1
        return e < 0.0 ? -e * h * (2 * z * z - 1) : e * h * (4 * z * z * z - 3 * z);
    }
    const auto gs = 1.0 - 0.3 * c.softness, k = shapedDrive (c.drive);
    const auto c2 = 0.022 * c.a2 * gs * k, c3 = 0.035 * c.a3 * gs * k * k;
    const auto g = 3.0 * (0.125 * c2 + 0.03125 * c3);
    const auto evenScale = 4.0 * g, oddScale = 8.0 * g * (1.0 - std::clamp ((k - 2.3) / 1.2, 0.0, 1.0));
    const auto z = std::clamp (x, -1.0, 1.0);
    return e < 0.0 ? -evenScale * e * 2 * z * z : oddScale * e * 4 * z * z * z;
}

class SaturatorEvenOdd : public ::testing::TestWithParam<EvenOddCase> {};

TEST_P (SaturatorEvenOdd, AddsItsHarmonicToTheCurveThenBlocksTheDC)
{
    const auto& p = GetParam();
    constexpr int block = 480;
    const auto input = makeSine (2, 9600, 1000.0, fs, p.amplitude);

    auto plain = plainStage (p.model, p.drive, p.softness, block);
    const auto curve = runBlocks (*plain, input, block);  // even/odd 0: the curve alone
    auto shaped = plainStage (p.model, p.drive, p.softness, block);
    shaped->evenOdd = p.evenOdd;
    const auto output = runBlocks (*shaped, input, block);

    for (int c = 0; c < 2; ++c)
    {
        double previousIn = 0.0, previousOut = 0.0, largestAddition = 0.0, worst = 0.0;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto x = static_cast<double> (input.getSample (c, i));
            const auto addition = evenOddAddition (p, x);
            const auto shapedSample = softCeiling (curve.getSample (c, i) + addition);
            const auto expected = shapedSample - previousIn + 0.999 * previousOut;
            previousIn = shapedSample;
            previousOut = expected;
            largestAddition = std::max (largestAddition, std::abs (addition));
            worst = std::max (worst, std::abs (output.getSample (c, i) - expected));
        }
        EXPECT_LT (worst, 2.0e-5) << "model " << p.model << " even/odd " << p.evenOdd << " channel " << c;
        EXPECT_GT (largestAddition, 0.01) << "model " << p.model;  // the case must add something
    }
}

// Both signs on a model of each family, odd and even dominant, and the two clippers.
INSTANTIATE_TEST_SUITE_P (SaturatorStage, SaturatorEvenOdd,
                          ::testing::Values (EvenOddCase { satTube, 3.0f, 0.5f, 0.7f, 0.6f, 1.0, 1.0 },
                                             EvenOddCase { satTube, 3.0f, 0.5f, -0.7f, 0.6f, 1.0, 1.0 },
                                             EvenOddCase { satTape, 8.0f, 0.2f, 1.0f, 0.4f, 0.35, 1.4 },
                                             EvenOddCase { satWarmth, 2.0f, 0.0f, -1.0f, 0.8f, 1.2, 0.45 },
                                             EvenOddCase { satSoftClip, 1.0f, 0.3f, 0.8f, 0.9f, 0, 0 },
                                             EvenOddCase { satHardClip, 1.0f, 0.0f, -0.9f, 0.95f, 0, 0 }));

//==================================================================================================
// Sag: once per block the mean level of the block feeds a fast and a slow follower; the drive
// sinks with the slow one and recovers on bursts above it, smoothed 0.3 of the way per block.
TEST (SaturatorStage, SagLowersTheDriveWithTheLevelAsItsFollowersSay)
{
    constexpr int block = 480;
    constexpr float drive = 6.0f, softness = 0.4f, sag = 0.9f;
    constexpr double attackMs = 8.0, releaseMs = 260.0, u = 0.55, v = 0.15;  // Tube's row

    // Quiet, a loud stretch, quiet again: the followers rise and fall.
    juce::AudioBuffer<float> input (2, 48000);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto level = i < 9600 ? 0.05 : i < 28800 ? 0.8 : 0.1;
        const auto x = static_cast<float> (level * std::sin (2.0 * juce::MathConstants<double>::pi * 700.0 * i / fs));
        input.setSample (0, i, x);
        input.setSample (1, i, x);
    }

    auto stage = plainStage (satTube, drive, softness, block);
    stage->sag = sag;
    const auto output = runBlocks (*stage, input, block);

    double fast = 0.0, slow = 0.0, smoothed = -1.0, lowestDrive = drive, worst = 0.0;
    for (int offset = 0; offset < input.getNumSamples(); offset += block)
    {
        double level = 0.0;
        for (int i = 0; i < block; ++i)
            level += std::abs (input.getSample (0, offset + i));
        level /= block;

        const auto seconds = block / fs;
        auto follow = [seconds, level] (double& follower, double riseMs, double fallMs)
        {
            const auto tau = (level > follower ? riseMs : fallMs) * 0.001;
            follower += (1.0 - std::exp (-seconds / std::max (tau, 0.0001))) * (level - follower);
        };
        follow (fast, attackMs, 0.35 * releaseMs);
        follow (slow, 6.0 * attackMs, releaseMs);
        const auto target = std::clamp ((1.0 - sag * u * slow / (slow + 0.18) + sag * v * std::clamp ((fast - slow) * 5.0, 0.0, 1.0)) * drive,
                                        1.0, 10.0);
        smoothed = smoothed < 0.0 ? target : smoothed + 0.3 * (target - smoothed);
        lowestDrive = std::min (lowestDrive, smoothed);

        for (int i = offset; i < offset + block; ++i)
        {
            const auto x = input.getSample (0, i);
            const auto expected = satTransferCurve (satTube, x, static_cast<float> (smoothed), softness);
            worst = std::max (worst, std::abs (static_cast<double> (output.getSample (0, i)) - expected));
            worst = std::max (worst, std::abs (static_cast<double> (output.getSample (1, i)) - expected));
        }
    }

    EXPECT_LT (worst, 2.0e-5);
    EXPECT_LT (lowestDrive, 0.8 * drive);  // the loud stretch sags the drive noticeably
}

//==================================================================================================
// Punch: the added part is ducked by 2.5 times the transient amount (times punch), ramped
// linearly across each block from the previous block's gain. The amount comes from a transient
// detector of its own, fed the same clean signal.
TEST (SaturatorStage, PunchDucksTheAddedPartOnATransientByTheDetectorsAmount)
{
    constexpr int block = 256;
    constexpr float drive = 7.0f, softness = 0.3f, punch = 0.8f;

    // A quiet tone, then a loud one arriving at once.
    juce::AudioBuffer<float> input (2, 24576);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto level = i < 12000 ? 0.05 : 0.7;
        const auto x = static_cast<float> (level * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / fs));
        input.setSample (0, i, x);
        input.setSample (1, i, x);
    }

    auto stage = plainStage (satTriode, drive, softness, block);
    stage->punch = punch;
    const auto output = runBlocks (*stage, input, block);

    TransientDetector detector;
    detector.prepare (fs);
    double previousGain = 1.0, lowestGain = 1.0, worst = 0.0;
    for (int offset = 0; offset < input.getNumSamples(); offset += block)
    {
        detector.feed (input.getReadPointer (0, offset), block);
        const auto target = 1.0 - std::clamp (2.5 * detector.amount, 0.0, 1.0) * punch;
        for (int j = 0; j < block; ++j)
        {
            const auto gain = previousGain + (target - previousGain) * j / (block - 1.0);
            const auto x = input.getSample (0, offset + j);
            const auto expected = x + gain * (satTransferCurve (satTriode, x, drive, softness) - x);
            for (int c = 0; c < 2; ++c)
                worst = std::max (worst, std::abs (static_cast<double> (output.getSample (c, offset + j)) - expected));
        }
        previousGain = target;
        lowestGain = std::min (lowestGain, target);
    }

    EXPECT_LT (worst, 2.0e-5);
    EXPECT_LT (lowestGain, 0.6);  // the step is a transient the detector sees
}
} // namespace
