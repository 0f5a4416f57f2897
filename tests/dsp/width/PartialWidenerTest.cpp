/*
 * Feeds identical left and right channels through PartialWidener, so that whatever appears in the
 * side signal was put there by the widener. Each test calls prepare first, then sets the public
 * parameters, then processes in place in blocks of up to 512 samples. Results are judged from half
 * the channel difference, from the published partial set, or from the widener's own state after
 * the last block. Levels in the side are measured by correlating it with one frequency over a late
 * window.
 */
#include "dsp/width/PartialWidener.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// The same signal on both channels (pure mid), processed in place in blocks.
juce::AudioBuffer<float> runWidener (PartialWidener& widener, const juce::AudioBuffer<float>& mono)
{
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    for (int position = 0; position < stereo.getNumSamples(); position += blockSize)
    {
        // The last block may be short: 48000 samples give 93 full blocks and one of 384.
        const int n = juce::jmin (blockSize, stereo.getNumSamples() - position);
        widener.process (stereo.getWritePointer (0) + position, stereo.getWritePointer (1) + position, n);
    }
    return stereo;
}

// Correlates x with one complex exponential. The factor 2 / length turns the magnitude into a
// sine's peak amplitude, which is exact when the window holds whole cycles: 440 Hz over 24000
// samples is 220. The start phase does not affect the result.
double amplitudeAt (const std::vector<double>& x, double frequencyHz, int from, int length)
{
    std::complex<double> sum;
    for (int n = from; n < from + length; ++n)
        sum += x[static_cast<size_t> (n)] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencyHz * n / fs);
    return 2.0 * std::abs (sum) / length;
}

juce::AudioBuffer<float> harmonicTones (std::initializer_list<double> frequencies, int length, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    for (const double f : frequencies)
    {
        const auto tone = makeSine (1, length, f, fs, amplitude);
        buffer.addFrom (0, 0, tone, 0, 0, length);
    }
    return buffer;
}

TEST (PartialWidener, ASteady440HzPartialGoesIntoTheSideOnly)
{
    PartialWidener widener;
    widener.prepare (fs, blockSize);
    widener.mode = 1;
    widener.analyserIndex = 0;
    widener.amount = 1.0f;

    const int length = 96000;
    const auto tone = makeSine (1, length, 440.0, fs, 0.5f);
    const auto output = runWidener (widener, tone);

    std::vector<double> mid (static_cast<size_t> (length)), side (static_cast<size_t> (length));
    double midError = 0.0;
    for (int n = 0; n < length; ++n)
    {
        // With left = mid + side and right = mid - side, the half sum and half difference recover
        // the two.
        mid[static_cast<size_t> (n)] = 0.5 * (output.getSample (0, n) + output.getSample (1, n));
        side[static_cast<size_t> (n)] = 0.5 * (output.getSample (0, n) - output.getSample (1, n));
        // Compared at the same index n, so a delayed mid would fail as well as an altered one.
        midError = std::max (midError, std::abs (mid[static_cast<size_t> (n)] - tone.getSample (0, n)));
    }

    // Mid untouched; the side holds the resynthesised partial at the analysed level, and little else.
    EXPECT_LT (midError, 1.0e-6);
    const int from = length / 2, window = 24000; // 220 whole cycles, long after the fade-in
    const double sideTone = amplitudeAt (side, 440.0, from, window);
    EXPECT_NEAR (sideTone, 0.5, 0.005);
    double sideEnergy = 0.0;
    for (int n = from; n < from + window; ++n)
        sideEnergy += side[static_cast<size_t> (n)] * side[static_cast<size_t> (n)];
    // The root of twice the mean square is the amplitude of a sine of that power. Agreement within
    // 2% leaves everything but the tone about 4% of its power, as 1.02 squared is 1.04.
    EXPECT_NEAR (std::sqrt (2.0 * sideEnergy / window), sideTone, 0.02 * sideTone);

    // Nothing reached the side before the first frame of 4096 samples.
    for (int n = 0; n < 4096 - blockSize; ++n)
        ASSERT_EQ (side[static_cast<size_t> (n)], 0.0) << n;

    PartialSet published;
    ASSERT_TRUE (widener.readPublished (published));
    // Must stop the test here on an empty set, because entries[0] is read next.
    ASSERT_GE (published.count, 1);
    EXPECT_NEAR (published.entries[0].frequencyHz, 440.0f, 1.0f);
    EXPECT_NEAR (published.entries[0].level, 0.5f, 0.025f);
    // Either polarity is accepted, but it must be exactly +1 or -1.
    EXPECT_EQ (std::abs (published.entries[0].sign), 1.0f);
}

TEST (PartialWidener, PartialsOutsideTheWideningBandAreNeitherSynthesisedNorPublished)
{
    PartialWidener widener;
    widener.prepare (fs, blockSize);
    widener.mode = 1;
    widener.amount = 1.0f;
    widener.bandLowHz = 1000.0f;
    widener.bandHighHz = 4000.0f;

    const auto output = runWidener (widener, harmonicTones ({ 440.0, 2000.0, 6000.0 }, 48000, 0.2f));

    std::vector<double> side (48000);
    for (int n = 0; n < 48000; ++n)
        side[static_cast<size_t> (n)] = 0.5 * (output.getSample (0, n) - output.getSample (1, n));
    // The window holds 220, 1000 and 3000 whole cycles of the three tones, so they do not leak
    // into each other's measurement. The limit of 0.002 is 1% of the input level.
    EXPECT_LT (amplitudeAt (side, 440.0, 24000, 24000), 0.002);
    EXPECT_NEAR (amplitudeAt (side, 2000.0, 24000, 24000), 0.2, 0.02);
    EXPECT_LT (amplitudeAt (side, 6000.0, 24000, 24000), 0.002);

    PartialSet published;
    ASSERT_TRUE (widener.readPublished (published));
    ASSERT_EQ (published.count, 1);
    EXPECT_NEAR (published.entries[0].frequencyHz, 2000.0f, 1.0f);
}

TEST (PartialWidener, HarmonicsOfTheLowestStrongPartialShareItsPolarity)
{
    PartialWidener widener;
    widener.prepare (fs, blockSize);
    widener.mode = 5;
    widener.amount = 1.0f;

    runWidener (widener, harmonicTones ({ 100.0, 200.0, 300.0, 400.0 }, 48000, 0.1f));

    // The audio is discarded; what counts is the list left after the last block.
    ASSERT_EQ (widener.primaryList.count, 4);
    EXPECT_NEAR (widener.referenceHz, 100.0f, 1.0f);
    for (int i = 0; i < widener.primaryList.count; ++i)
        EXPECT_EQ (widener.primaryList.entries[static_cast<size_t> (i)].sign, widener.referenceSign)
            << widener.primaryList.entries[static_cast<size_t> (i)].frequencyHz;
}

TEST (PartialWidener, LeavingThePartialModesFadesOutAndProcessingNeverAllocates)
{
    PartialWidener widener;
    widener.prepare (fs, blockSize);
    widener.mode = 4;
    widener.amount = 1.0f;
    // One block is repeated for the whole run. 220 Hz makes about 2.35 cycles in 512 samples, so
    // the tones jump at block edges, which is fine as only allocations, the gain and the final
    // side are checked.
    const auto tones = harmonicTones ({ 220.0, 330.0, 1500.0, 2500.0, 5000.0 }, blockSize, 0.1f);

    juce::AudioBuffer<float> block (2, blockSize);
    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.copyFrom (0, 0, tones, 0, 0, blockSize);
            block.copyFrom (1, 0, tones, 0, 0, blockSize);
            widener.process (block.getWritePointer (0), block.getWritePointer (1), blockSize);
        }
    };

    {
        // Counting starts after prepare and after the buffers exist, so it covers 80 blocks, or
        // 40960 samples, of processing and refilling.
        const ScopedAllocationCount allocations;
        run (80);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_GT (widener.outputGain, 0.99f);

    widener.mode = 0;
    run (20); // 200 ms, twenty times the 10 ms ramp
    EXPECT_LT (widener.outputGain, 1.0e-4f);
    // The block still holds the last output. The channels must match exactly, which is stricter
    // than the gain limit above.
    for (int n = 0; n < blockSize; ++n)
        ASSERT_EQ (block.getSample (0, n) - block.getSample (1, n), 0.0f);
}
} // namespace
