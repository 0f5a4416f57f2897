// The stereo DC cut gives, sample for sample and bit for bit, what the first-order high-pass
// written out here gives: on the AVX path (where the processor has it) and on the SSE2 one, at
// the mixes a settled switch uses (off, on) and one in between, over runs of block sizes that
// cross the kernel's internal runs and its four-sample steps, with the state carried on.

#include "dsp/common/DcCutStereo.h"
#include "dsp/common/ZeroBits.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::DcCutStereoState;

// One channel's filter, as plain double arithmetic.
struct ModelChannel
{
    double previousInput = 0.0, previousOutput = 0.0;

    float step (float sample, double a, double b, float mix)
    {
        const double x = sample;
        const double y = a * (x - previousInput) + b * previousOutput;
        previousInput = x;
        previousOutput = y;
        return mix > 0.0f ? static_cast<float> (x + (y - x) * static_cast<double> (mix)) : sample;
    }
};

bool sameBits (float x, float y)
{
    return std::memcmp (&x, &y, sizeof x) == 0;
}

bool sameBits (double x, double y)
{
    return std::memcmp (&x, &y, sizeof x) == 0;
}
} // namespace

TEST (DcCutStereo, GivesTheWrittenOutFilterBitForBit)
{
    constexpr double sampleRate = 48000.0;
    const auto k = std::tan (3.0 * juce::MathConstants<double>::pi / sampleRate);
    const double a = 1.0 / (1.0 + k), b = (1.0 - k) / (1.0 + k);

    // Noise over an offset on each side, so the differences and the recursion both matter.
    constexpr int length = 6000;
    auto input = sorbel::test::makeNoise (2, length, 23u, 0.5f);
    for (int i = 0; i < length; ++i)
    {
        input.setSample (0, i, input.getSample (0, i) + 0.2f);
        input.setSample (1, i, input.getSample (1, i) - 0.1f);
    }

    const std::vector<std::vector<int>> schemes { { 512 }, { 1 }, { 3, 4, 5 }, { 127, 128, 129 }, { 1000, 257, 2 }, { 4096 } };

    for (const bool baseline : { false, true })
        for (const float mix : { 0.0f, 1.0f, 0.37f })
            for (const auto& scheme : schemes)
            {
                std::string name;
                for (const int n : scheme)
                    name += std::to_string (n) + " ";
                SCOPED_TRACE (std::string (baseline ? "SSE2" : "default") + " path, mix " + std::to_string (mix) + ", blocks of " + name);

                auto output = input;
                DcCutStereoState state;
                ModelChannel model[2];
                long wrongSamples = 0, wrongStates = 0;
                int offset = 0;
                for (size_t block = 0; offset < length; ++block)
                {
                    const int n = std::min (scheme[block % scheme.size()], length - offset);
                    sorbel::runDcCutStereo (output.getWritePointer (0, offset), output.getWritePointer (1, offset), n, a, b, mix,
                                                 state, baseline);
                    for (int c = 0; c < 2; ++c)
                    {
                        for (int i = offset; i < offset + n; ++i)
                            wrongSamples += sameBits (output.getSample (c, i), model[c].step (input.getSample (c, i), a, b, mix)) ? 0 : 1;
                        wrongStates += sameBits (state.previousInput[c], model[c].previousInput) ? 0 : 1;
                        wrongStates += sameBits (state.previousOutput[c], model[c].previousOutput) ? 0 : 1;
                    }
                    offset += n;
                }
                EXPECT_EQ (wrongSamples, 0);
                EXPECT_EQ (wrongStates, 0);
            }
}

// The pass's taps take the block it leaves: the copy is its samples, and the sums are what a plain
// loop over them takes (each square in single precision added in sample order in double, the
// largest magnitudes, and where asked the squares and the product taken to double), on both
// paths, at every mix, for blocks around the four-sample steps; a pass with only one of the taps
// fills that one.
TEST (DcCutStereo, TapsGiveTheOutputsCopyAndThePlainLoopsSums)
{
    const double a = 0.9996, b = 0.9992;
    constexpr int length = 3000;
    const auto input = sorbel::test::makeNoise (2, length, 29u, 0.8f);
    const std::vector<int> scheme { 1, 2, 3, 4, 5, 7, 8, 9, 127, 512, 1000 };

    for (const bool baseline : { false, true })
        for (const float mix : { 0.0f, 1.0f, 0.37f })
            for (const int which : { 0, 1, 2, 3 })   // both taps, the copy alone, the sums alone, both with the double squares
            {
                SCOPED_TRACE (std::string (baseline ? "SSE2" : "default") + " path, mix " + std::to_string (mix) + ", taps " + std::to_string (which));
                auto output = input;
                juce::AudioBuffer<float> copy (2, length);
                copy.clear();
                DcCutStereoState state;
                long wrongCopies = 0, wrongSums = 0;
                int offset = 0;
                for (size_t block = 0; offset < length; ++block)
                {
                    const int n = std::min (scheme[block % scheme.size()], length - offset);
                    sorbel::StereoSums sums;
                    sums.peakLeft = sums.peakRight = -1.0f;
                    sorbel::DcCutOutputTaps taps;
                    if (which != 2)
                    {
                        taps.copyLeft = copy.getWritePointer (0, offset);
                        taps.copyRight = copy.getWritePointer (1, offset);
                    }
                    if (which != 1)
                        taps.sums = &sums;
                    taps.withDoubleSquares = which == 3;
                    sorbel::runDcCutStereo (output.getWritePointer (0, offset), output.getWritePointer (1, offset), n, a, b, mix,
                                                 state, baseline, taps);

                    double singles[2] {}, squares[2] {}, product = 0.0;
                    float peaks[2] {};
                    for (int i = offset; i < offset + n; ++i)
                        product += static_cast<double> (output.getSample (0, i)) * output.getSample (1, i);
                    for (int c = 0; c < 2; ++c)
                        for (int i = offset; i < offset + n; ++i)
                        {
                            const float x = output.getSample (c, i);
                            singles[c] += x * x;
                            squares[c] += static_cast<double> (x) * x;
                            peaks[c] = std::max (peaks[c], std::abs (x));
                            if (which != 2)
                                wrongCopies += sameBits (copy.getSample (c, i), x) ? 0 : 1;
                        }
                    if (which != 1)
                        wrongSums += (sameBits (sums.singleLl, singles[0]) && sameBits (sums.singleRr, singles[1])
                                      && sameBits (sums.peakLeft, peaks[0]) && sameBits (sums.peakRight, peaks[1])) ? 0 : 1;
                    if (which == 3)
                        wrongSums += (sameBits (sums.ll, squares[0]) && sameBits (sums.rr, squares[1]) && sameBits (sums.lr, product)) ? 0 : 1;
                    offset += n;
                }
                EXPECT_EQ (wrongCopies, 0);
                EXPECT_EQ (wrongSums, 0);
            }
}

// Sound, then silence until the filter has come to rest (its states +0.0, with denormals flushed
// as in the processor's blocks), more silence, a block of -0.0 and sound again: on both paths, at
// every mix, with both taps, each sample and state is the written-out filter's to the bit, the
// copy is the output and the sums are those of the output. Two filters: the chain's 3 Hz cut,
// whose tail takes about 40 s to reach zero, and a fast one.
TEST (DcCutStereo, SilenceAfterSoundGivesTheWrittenOutFilterBitForBit)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto k = std::tan (3.0 * juce::MathConstants<double>::pi / 48000.0);
    struct Coefficients
    {
        double a, b;
    };
    const Coefficients filters[] { { 1.0 / (1.0 + k), (1.0 - k) / (1.0 + k) }, { 0.75, 0.5 } };
    const int blockLengths[] { 512, 97, 511, 1, 4 };
    constexpr int maxBlock = 512, soundLength = 8192;
    const auto sound = sorbel::test::makeNoise (2, soundLength, 31u, 0.6f);

    for (const auto& f : filters)
        for (const bool baseline : { false, true })
            for (const float mix : { 0.0f, 1.0f, 0.37f })
            {
                SCOPED_TRACE (std::string (baseline ? "SSE2" : "default") + " path, mix " + std::to_string (mix) + ", b " + std::to_string (f.b));
                DcCutStereoState state;
                ModelChannel model[2];
                juce::AudioBuffer<float> block (2, maxBlock), copy (2, maxBlock);
                long wrongSamples = 0, wrongStates = 0, wrongTaps = 0, restingSilentBlocks = 0;
                int soundAt = 0, restedFor = -1, afterRest = 0, stage = 0;
                bool done = false;
                for (int index = 0; ! done; ++index)
                {
                    // 6 blocks of sound, silence until rest and 20 blocks more, one block of -0.0,
                    // 3 of silence, 6 of sound.
                    const bool atRest = allZeroBits (state.previousInput, 2) && allZeroBits (state.previousOutput, 2);
                    float fill = 0.0f;
                    bool soundBlock = false;
                    if (stage == 0)
                    {
                        soundBlock = true;
                        stage = index == 5 ? 1 : 0;
                    }
                    else if (stage == 1)
                    {
                        if (restedFor < 0 && atRest)
                            restedFor = 0;
                        if (restedFor >= 0 && ++restedFor > 20)
                        {
                            stage = 2;
                            fill = -0.0f;
                        }
                        ASSERT_LT (index, 20000) << "the filter never came to rest";
                    }
                    else if (++afterRest > 3)
                    {
                        soundBlock = true;
                        done = afterRest >= 9;
                    }

                    const int n = blockLengths[index % 5];
                    for (int c = 0; c < 2; ++c)
                    {
                        if (soundBlock)
                            block.copyFrom (c, 0, sound, c, soundAt, n);
                        else
                            std::fill (block.getWritePointer (c), block.getWritePointer (c) + n, fill);
                        std::fill (copy.getWritePointer (c), copy.getWritePointer (c) + n, 0.5f);
                    }
                    soundAt = soundBlock ? (soundAt + maxBlock) % (soundLength - maxBlock) : soundAt;
                    restingSilentBlocks += ! soundBlock && ! std::signbit (fill) && atRest ? 1 : 0;

                    float expected[2][maxBlock];
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            expected[c][i] = model[c].step (block.getSample (c, i), f.a, f.b, mix);

                    sorbel::StereoSums sums;
                    sums.peakLeft = sums.peakRight = -1.0f;
                    const sorbel::DcCutOutputTaps taps { copy.getWritePointer (0), copy.getWritePointer (1), &sums, true };
                    sorbel::runDcCutStereo (block.getWritePointer (0), block.getWritePointer (1), n, f.a, f.b, mix, state, baseline, taps);

                    double singles[2] {}, squares[2] {}, product = 0.0;
                    float peaks[2] {};
                    for (int i = 0; i < n; ++i)
                        product += static_cast<double> (expected[0][i]) * expected[1][i];
                    for (int c = 0; c < 2; ++c)
                    {
                        for (int i = 0; i < n; ++i)
                        {
                            const float x = expected[c][i];
                            singles[c] += x * x;
                            squares[c] += static_cast<double> (x) * x;
                            peaks[c] = std::max (peaks[c], std::abs (x));
                            wrongSamples += sameBits (block.getSample (c, i), x) ? 0 : 1;
                            wrongTaps += sameBits (copy.getSample (c, i), x) ? 0 : 1;
                        }
                        wrongStates += sameBits (state.previousInput[c], model[c].previousInput) ? 0 : 1;
                        wrongStates += sameBits (state.previousOutput[c], model[c].previousOutput) ? 0 : 1;
                    }
                    wrongTaps += (sameBits (sums.singleLl, singles[0]) && sameBits (sums.singleRr, singles[1])
                                  && sameBits (sums.peakLeft, peaks[0]) && sameBits (sums.peakRight, peaks[1])
                                  && sameBits (sums.ll, squares[0]) && sameBits (sums.rr, squares[1]) && sameBits (sums.lr, product)) ? 0 : 1;
                }
                EXPECT_GT (restingSilentBlocks, 15);
                EXPECT_EQ (wrongSamples, 0);
                EXPECT_EQ (wrongStates, 0);
                EXPECT_EQ (wrongTaps, 0);
            }
}
