// The partial resynthesis stage: transparent delay with its bands off, cancelling and raising a
// steady sine by a band, the published peak lists and their merge, and ignored calls.

#include "dsp/partial/PartialEqStage.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int maxBlock = 512;

std::vector<float> tone (int n, double frequency, double amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = static_cast<float> (amplitude * std::cos (2.0 * juce::MathConstants<double>::pi * frequency * i / fs));
    return x;
}

// Runs one channel through the stage in blocks cycling through sizes; returns the output.
std::vector<float> run (PartialEqStage& stage, int channel, std::vector<float> x, const std::vector<int>& sizes)
{
    size_t step = 0;
    for (int offset = 0; offset < (int) x.size();)
    {
        const int n = std::min (sizes[step++ % sizes.size()], (int) x.size() - offset);
        stage.processChannel (channel, x.data() + offset, n);
        offset += n;
    }
    return x;
}

TEST (PartialEqStage, WithEveryBandOffIsAnExactDelayOfItsLatencyAfterTheFadeIn)
{
    for (const int frameSize : { 1024, 2048, 4096 })
    {
        auto stage = std::make_unique<PartialEqStage>();
        stage->prepare (fs, frameSize, maxBlock);
        const int latency = stage->getLatencySamples();
        EXPECT_EQ (latency, frameSize / 4 + frameSize / 2);

        auto input = tone (40000, 1000.0, 0.4);
        NoiseSource noise (7u);
        for (auto& v : input)
            v += noise.next (0.1f);
        const auto output = run (*stage, 0, input, { maxBlock, 1, 333, 64 });

        for (int k = 0; k < (int) output.size(); ++k)
        {
            const int r = k - latency;
            if (r < 0)
                ASSERT_EQ (output[(size_t) k], 0.0f) << k;
            else if (r < 384)
                ASSERT_NEAR (output[(size_t) k], input[(size_t) r] * r / 384.0f, 1.0e-6f) << k;
            else
                ASSERT_EQ (output[(size_t) k], input[(size_t) r]) << "N " << frameSize << ", sample " << k;
        }
    }
}

struct ToneUnderBand
{
    float gain;
    double expectedAmplitude;   // of the 1 kHz tone at the output
    double tolerance;
};

TEST (PartialEqStage, BandWeightsScaleASteadySine)
{
    // A band of gain -1 cancels the partial; +1 gives weight 1.5, so 2.5 times the partial.
    // The resynthesis error is the analysis error of a steady sine (amplitude and phase within
    // a few 1e-5 of it, see the analyser's tests) carried by the oscillator bank: the
    // cancellation must reach -80 dB, the other weights 1e-4 of the input level.
    const ToneUnderBand cases[] { { -1.0f, 0.0, 0.5e-4 }, { 1.0f, 1.25, 0.5e-4 }, { -0.5f, 0.25, 0.5e-4 } };

    for (const auto& c : cases)
    {
        auto stage = std::make_unique<PartialEqStage>();
        stage->prepare (fs, 2048, maxBlock);
        stage->bands[0] = { true, 1000.0f, c.gain, 2.0f, false };

        const auto output = run (*stage, 0, tone (48000, 1000.0, 0.5), { maxBlock });
        const int from = 48000 - 16384;
        const double measured = sineAmplitude (output.data() + from, 16384, 1000.0, fs);
        EXPECT_NEAR (measured, c.expectedAmplitude, c.tolerance) << "gain " << c.gain;
    }
}

TEST (PartialEqStage, PublishesEachChannelsPartialsAndMergesThemByLargerGain)
{
    auto stage = std::make_unique<PartialEqStage>();
    stage->prepare (fs, 2048, maxBlock);
    stage->bands[0] = { true, 1000.0f, -1.0f, 2.0f, false };
    stage->bands[1] = { true, 3000.0f, -1.0f, 2.0f, false };
    stage->channelBandScale[0].fill (0.5f);

    // Channel 0 holds 1 kHz only; channel 1 holds 1 kHz and 3 kHz.
    auto both = tone (24000, 1000.0, 0.5);
    const auto high = tone (24000, 3000.0, 0.25);
    for (size_t i = 0; i < both.size(); ++i)
        both[i] += high[i];
    run (*stage, 0, tone (24000, 1000.0, 0.5), { maxBlock });
    run (*stage, 1, both, { maxBlock });

    PartialPeakList single;
    clear (single);
    ASSERT_TRUE (readPeakListConsistent (stage->getPeakListSequence (0), stage->getPeakList (0), single));
    ASSERT_EQ (single.count, 1);
    EXPECT_NEAR (single.entries[0].frequencyHz, 1000.0f, 1.0f);
    EXPECT_NEAR (single.entries[0].level, 0.5f, 0.005f);
    EXPECT_FLOAT_EQ (single.entries[0].gain, -0.5f);

    PartialPeakList merged;
    clear (merged);
    ASSERT_TRUE (PartialEqStage::readMergedPeaks (*stage, merged));
    ASSERT_EQ (merged.count, 2);
    EXPECT_NEAR (merged.entries[0].frequencyHz, 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ (merged.entries[0].gain, -1.0f);
    EXPECT_NEAR (merged.entries[1].frequencyHz, 3000.0f, 1.0f);
    EXPECT_NEAR (merged.entries[1].level, 0.25f, 0.0025f);

    // A reset publishes empty lists.
    stage->reset();
    ASSERT_TRUE (PartialEqStage::readMergedPeaks (*stage, merged));
    EXPECT_EQ (merged.count, 0);
}

TEST (PartialEqStage, ReaderGivesUpWhileTheWriterIsInside)
{
    PartialPeakList list, out;
    clear (list);
    list.count = 3;
    std::atomic<std::int32_t> sequence { 0 };

    beginPeakListWrite (sequence);
    EXPECT_FALSE (readPeakListConsistent (sequence, list, out));
    endPeakListWrite (sequence);
    ASSERT_TRUE (readPeakListConsistent (sequence, list, out));
    EXPECT_EQ (out.count, 3);
}

TEST (PartialEqStage, IgnoresCallsBeforePrepareAndForOtherChannels)
{
    auto stage = std::make_unique<PartialEqStage>();
    const auto input = tone (1024, 440.0, 0.5);

    EXPECT_EQ (run (*stage, 0, input, { 256 }), input);
    stage->prepare (fs, 1024, maxBlock);
    EXPECT_EQ (run (*stage, 2, input, { 256 }), input);
    EXPECT_EQ (run (*stage, -1, input, { 256 }), input);
}
TEST (PartialEqStage, ProcessingAllocatesNothingOnDenseSpectra)
{
    // Noise gives the most peaks and tracks a frame can hold; bands on every octave make every
    // partial weighted and rendered.
    auto stage = std::make_unique<PartialEqStage>();
    stage->prepare (fs, 1024, maxBlock);
    for (int b = 0; b < PartialEqStage::numBands; ++b)
        stage->bands[(size_t) b] = { true, 40.0f * std::pow (2.0f, 0.5f * (float) b), b % 2 == 0 ? -1.0f : 0.7f, 6.0f, b % 3 == 0 };

    auto input = tone (8 * maxBlock, 500.0, 0.2);
    NoiseSource noise (3u);
    for (auto& v : input)
        v += noise.next (0.5f);
    // Counted from the first block after prepare: every list is sized there, none grows later.
    auto left = input, right = input;
    ScopedAllocationCount allocations;
    for (int pass = 0; pass < 4; ++pass)
        for (int offset = 0; offset + maxBlock <= (int) input.size(); offset += maxBlock)
        {
            stage->processChannel (0, left.data() + offset, maxBlock);
            stage->processChannel (1, right.data() + offset, 333);
        }
    EXPECT_EQ (allocations.count(), 0u);
}
} // namespace
