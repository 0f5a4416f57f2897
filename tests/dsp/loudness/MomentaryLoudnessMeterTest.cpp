#include "dsp/loudness/MomentaryLoudnessMeter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
