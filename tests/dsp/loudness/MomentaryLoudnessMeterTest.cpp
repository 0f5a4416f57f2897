#include "dsp/loudness/MomentaryLoudnessMeter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double rate = 48000.0;
constexpr double loudnessTolerance = 0.02; // LU, for steady tones

// Feeds a buffer in chunks of the given length (the last chunk may be shorter).
void feed (MomentaryLoudnessMeter& meter, const juce::AudioBuffer<float>& buffer, int chunk)
{
    const int right = buffer.getNumChannels() > 1 ? 1 : 0;
    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        const int n = std::min (chunk, buffer.getNumSamples() - start);
        meter.process (buffer.getReadPointer (0, start), buffer.getReadPointer (right, start), n);
    }
}

TEST (MomentaryLoudnessMeter, FullScaleToneReadsZeroInBothChannelsAndMinusThreeInOne)
{
    // BS.1770 sums the channels' powers: one silent channel halves the power (-3.01 LU).
    struct Case { const char* name; float rightGain; double expectedLufs; };
    const Case cases[] = { { "both channels", 1.0f, 0.0 }, { "left only", 0.0f, -3.0103 } };
    for (const auto& c : cases)
    {
        MomentaryLoudnessMeter meter;
        meter.prepare (rate);
        auto tone = makeSine (2, static_cast<int> (3.0 * rate), 997.0, rate, 1.0f);
        tone.applyGain (1, 0, tone.getNumSamples(), c.rightGain);
        feed (meter, tone, 512);

        EXPECT_NEAR (loudnessFromPower (meter.getShortTermPower()), c.expectedLufs, loudnessTolerance) << c.name;
        EXPECT_NEAR (loudnessFromPower (meter.getMomentaryPower()), c.expectedLufs, loudnessTolerance) << c.name;
    }
}

TEST (MomentaryLoudnessMeter, AnySplitOfTheSignalGivesTheSamePowers)
{
    const auto noise = makeNoise (2, static_cast<int> (3.37 * rate), 17u);
    MomentaryLoudnessMeter reference;
    reference.prepare (rate);
    feed (reference, noise, noise.getNumSamples());

    const int chunks[] = { 1, 7, 512, 4800, 12001 };
    for (int chunk : chunks)
    {
        MomentaryLoudnessMeter meter;
        meter.prepare (rate);
        feed (meter, noise, chunk);
        EXPECT_NEAR (meter.getMomentaryPower(), reference.getMomentaryPower(), 1.0e-12) << chunk;
        EXPECT_NEAR (meter.getShortTermPower(), reference.getShortTermPower(), 1.0e-12) << chunk;
        EXPECT_NEAR (meter.getSlidingPower(), reference.getSlidingPower(), 1.0e-12) << chunk;
    }
}

TEST (MomentaryLoudnessMeter, FillRatioRisesByTheProcessedShareOf400Milliseconds)
{
    MomentaryLoudnessMeter meter;
    meter.prepare (rate);
    const auto noise = makeNoise (2, 30000, 3u);
    EXPECT_EQ (meter.getFillRatio(), 0.0);

    meter.process (noise.getReadPointer (0), noise.getReadPointer (1), 1000);
    EXPECT_DOUBLE_EQ (meter.getFillRatio(), 1000.0 / 19200.0);
    meter.process (noise.getReadPointer (0), noise.getReadPointer (1), 3000);
    EXPECT_DOUBLE_EQ (meter.getFillRatio(), 4000.0 / 19200.0);
    meter.process (noise.getReadPointer (0), noise.getReadPointer (1), 30000);
    EXPECT_EQ (meter.getFillRatio(), 1.0);

    meter.reset();
    EXPECT_EQ (meter.getFillRatio(), 0.0);
    EXPECT_EQ (meter.getMomentaryPower(), 0.0);
    EXPECT_EQ (meter.getSlidingPower(), 0.0);
    EXPECT_EQ (meter.getShortTermPower(), 0.0);
}

TEST (MomentaryLoudnessMeter, SlidingPowerFollowsAToneThatStartsAfterSilence)
{
    // 400 ms of silence, then a full-scale tone for half a block: the window holds 50 ms of a
    // tone whose power reads 0 LUFS, so the sliding loudness is 10·log10(50 / 400) = -9.03 LUFS
    // while the block-wise momentary power still sees only silence.
    MomentaryLoudnessMeter meter;
    meter.prepare (rate);
    juce::AudioBuffer<float> silence (2, static_cast<int> (0.4 * rate));
    silence.clear();
    feed (meter, silence, 512);
    feed (meter, makeSine (2, static_cast<int> (0.05 * rate), 997.0, rate, 1.0f), 512);

    EXPECT_NEAR (loudnessFromPower (meter.getSlidingPower()), -9.03, 0.1);
    EXPECT_EQ (meter.getMomentaryPower(), 0.0);
}

TEST (MomentaryLoudnessMeter, SlidingPowerEqualsMomentaryPowerAtBlockBoundaries)
{
    MomentaryLoudnessMeter meter;
    meter.prepare (rate);
    feed (meter, makeNoise (2, static_cast<int> (1.2 * rate), 9u), 333);
    EXPECT_NEAR (meter.getSlidingPower(), meter.getMomentaryPower(), 1.0e-12);
}

TEST (MomentaryLoudnessMeter, RatesBelow8kHzAreTreatedAs8kHz)
{
    MomentaryLoudnessMeter meter;
    meter.prepare (1000.0);
    EXPECT_EQ (meter.getSampleRate(), 8000.0);
}
} // namespace

namespace
{
// The short-term power as the filter formula gives it sample by sample (shelf, then high-pass,
// squares of both channels added to the block's sum), with the 30-block ring summed in its
// array order: the arithmetic a meter must reproduce to the bit.
struct ShortTermModel
{
    KWeightingBiquad shelf, highPass;
    int blockLength = 0, fill = 0, index = 0, filled = 0;
    double sum = 0.0, ring[30] {}, shortTerm = 0.0;

    explicit ShortTermModel (double sampleRate)
        : blockLength (static_cast<int> (std::lround (sampleRate * 0.1)))
    {
        designKWeightingFilters (shelf, highPass, sampleRate);
    }

    void process (const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            sum += kWeightedEnergy (shelf, highPass, left[i], right[i]);
            if (++fill < blockLength)
                continue;
            ring[index] = sum / blockLength;
            index = (index + 1) % 30;
            filled = std::min (filled + 1, 30);
            sum = 0.0;
            fill = 0;
            double total = 0.0;
            for (int k = 0; k < filled; ++k)
                total += ring[k];
            shortTerm = total / filled;
        }
    }
};

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Two meters measured together read what each reads alone, to the bit, and what the filter
// formula gives: meters at two rates (different coefficients in the lanes), with different
// signals, one of them started earlier so that their 100 ms blocks end at different samples,
// in calls of random lengths.
TEST (MomentaryLoudnessMeter, TwoMetersTogetherReadAsEachAloneToTheBit)
{
    constexpr double rateA = 48000.0, rateB = 44100.0;
    const auto signalA = makeNoise (2, static_cast<int> (2.5 * rateA), 31u);
    const auto signalB = makeSine (2, static_cast<int> (2.5 * rateA) + 1234, 1234.5, rateB, 0.7f);

    MomentaryLoudnessMeter togetherA, togetherB, aloneA, aloneB;
    togetherA.prepare (rateA);
    aloneA.prepare (rateA);
    togetherB.prepare (rateB);
    aloneB.prepare (rateB);
    ShortTermModel modelA (rateA), modelB (rateB);

    // B starts 1234 samples ahead.
    togetherB.process (signalB.getReadPointer (0), signalB.getReadPointer (1), 1234);
    aloneB.process (signalB.getReadPointer (0), signalB.getReadPointer (1), 1234);
    modelB.process (signalB.getReadPointer (0), signalB.getReadPointer (1), 1234);

    std::mt19937 random (3u);
    std::uniform_int_distribution<int> pick (1, 3000);
    long mismatches = 0, calls = 0;
    for (int start = 0; start < signalA.getNumSamples(); ++calls)
    {
        const int n = std::min (pick (random), signalA.getNumSamples() - start);
        const float* aL = signalA.getReadPointer (0, start);
        const float* aR = signalA.getReadPointer (1, start);
        const float* bL = signalB.getReadPointer (0, start + 1234);
        const float* bR = signalB.getReadPointer (1, start + 1234);
        MomentaryLoudnessMeter::processTogether (togetherA, aL, aR, togetherB, bL, bR, n);
        aloneA.process (aL, aR, n);
        aloneB.process (bL, bR, n);
        modelA.process (aL, aR, n);
        modelB.process (bL, bR, n);
        start += n;

        for (const auto& [together, alone, model] : { std::tuple (&togetherA, &aloneA, &modelA), std::tuple (&togetherB, &aloneB, &modelB) })
        {
            const bool same = sameBits (together->getMomentaryPower(), alone->getMomentaryPower())
                           && sameBits (together->getSlidingPower(), alone->getSlidingPower())
                           && sameBits (together->getShortTermPower(), alone->getShortTermPower())
                           && sameBits (together->getFillRatio(), alone->getFillRatio())
                           && sameBits (together->getShortTermPower(), model->shortTerm);
            mismatches += same ? 0 : 1;
        }
    }
    EXPECT_GT (calls, 50);
    EXPECT_GT (togetherA.getShortTermPower(), 0.0);
    EXPECT_EQ (mismatches, 0);
}
} // namespace
