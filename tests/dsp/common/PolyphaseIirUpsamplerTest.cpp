// The up-sampler gives what juce::dsp::Oversampling with polyphase IIR stages at maximum quality
// gives, bit for bit: every factor the meters and the limiter use, one and two channels, block
// sizes from 1 to the prepared maximum, full-scale noise, a burst that decays into the denormal
// range, and denormal input, before and after a reset.

#include "dsp/common/PolyphaseIirUpsampler.h"
#include "platform/CpuFeatures.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
// The block size given to prepare and initProcessing, the upper end of the random sizes and the
// length of the scratch buffers. The fixed schemes are written as text, so lowering this below
// 4096 would also need the \"4096\" scheme changed.
constexpr int maxBlock = 4096;

// A test signal with the name shown in a failure's trace. It is held as a function, so that each
// case makes its own buffer with the channels and length it needs.
struct Material
{
    const char* name;
    juce::AudioBuffer<float> (*make) (int channels, int length);
};

juce::AudioBuffer<float> fullScaleNoise (int channels, int length)
{
    return sorbel::test::makeNoise (channels, length, 41u, 1.0f);
}

// Loud, then silence: the filter states ring down through the denormal range.
juce::AudioBuffer<float> burstThenSilence (int channels, int length)
{
    auto buffer = sorbel::test::makeNoise (channels, length, 43u, 1.0f);
    // Only the first 300 samples keep their noise. The length must be at least 300 or the cleared
    // range would be negative; the tests here use 8747 samples or more.
    for (int c = 0; c < channels; ++c)
        buffer.clear (c, 300, length - 300);
    return buffer;
}

// The smallest normal float is about 1.18e-38, so noise scaled to 1.0e-39 lies wholly in the
// denormal range.
juce::AudioBuffer<float> denormalNoise (int channels, int length)
{
    return sorbel::test::makeNoise (channels, length, 47u, 1.0e-39f);
}

const Material materials[] { { "full-scale noise", fullScaleNoise },
                             { "burst then silence", burstThenSilence },
                             { "denormal noise", denormalNoise } };

// Splits the length into blocks that add up to it exactly, the last one cut short. For 13522
// samples the scheme \"512\" gives 26 blocks of 512 and one of 210. A scheme is either \"random\"
// or a positive decimal number: std::stoi throws on other words, and \"0\" would never finish.
std::vector<int> blockSizes (const std::string& scheme, int length)
{
    std::vector<int> sizes;
    // Seeded afresh on each call, so the random scheme gives the same sizes for the same length
    // and a failing case can be repeated.
    std::mt19937 random (7u);
    std::uniform_int_distribution<int> pick (1, maxBlock);
    for (int done = 0; done < length;)
    {
        int n = scheme == "random" ? pick (random) : std::stoi (scheme);
        n = std::min (n, length - done);
        sizes.push_back (n);
        done += n;
    }
    return sizes;
}

// The difference is kept only for the failure message. The count decides, since samples can differ
// in their bits while the difference is zero, as +0 and -0 do.
struct Mismatch
{
    long count = 0;
    float largest = 0.0f;
};

// Runs the material through both in the given block sizes and counts the samples that differ in
// any bit.
Mismatch compare (PolyphaseIirUpsampler& own, juce::dsp::Oversampling<float>& reference,
                  const juce::AudioBuffer<float>& input, const std::vector<int>& sizes)
{
    Mismatch result;
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> block (channels, maxBlock);
    int offset = 0;
    for (const int n : sizes)
    {
        // Copied to the start of the scratch buffer, so that both up-samplers read the very same
        // memory. A size above maxBlock would run past its end.
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, offset, n);
        const juce::dsp::AudioBlock<const float> in (block.getArrayOfReadPointers(), static_cast<size_t> (channels), static_cast<size_t> (n));
        // Both keep filter states from one block to the next, so each must see each block once and
        // in the same order. An extra call on one side would make the samples after it differ.
        const auto mine = own.processSamplesUp (in);
        const auto theirs = reference.processSamplesUp (in);
        EXPECT_EQ (mine.getNumSamples(), theirs.getNumSamples());
        EXPECT_EQ (mine.getNumChannels(), static_cast<size_t> (channels));
        for (int c = 0; c < channels; ++c)
        {
            const float* a = mine.getChannelPointer (static_cast<size_t> (c));
            const float* b = theirs.getChannelPointer (static_cast<size_t> (c));
            // Compared as bytes because == would take +0 and -0 for equal and would report two
            // identical NaNs as different.
            for (size_t i = 0; i < theirs.getNumSamples(); ++i)
                if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                {
                    ++result.count;
                    result.largest = std::max (result.largest, std::abs (a[i] - b[i]));
                }
        }
        offset += n;
    }
    return result;
}

TEST (PolyphaseIirUpsampler, GivesJuceOversamplingsSamplesBitForBit)
{
    // 3 * 4096 + 1234 = 13522 samples, so that even the largest block size gives three full blocks
    // and a shorter one of 1234, with states carried across each border.
    constexpr int length = 3 * maxBlock + 1234;
    // These are exponents: 1, 2, 3 and 4 stand for factors 2, 4, 8 and 16.
    for (const int exponent : { 1, 2, 3, 4 })
        for (const int channels : { 1, 2 })
            for (const auto& material : materials)
                for (const std::string scheme : { "1", "17", "512", "4096", "random" })
                {
                    SCOPED_TRACE ("factor " + std::to_string (1 << exponent) + ", " + std::to_string (channels)
                                  + " channel(s), " + material.name + ", blocks of " + scheme);
                    PolyphaseIirUpsampler own;
                    own.prepare (channels, exponent, maxBlock);
                    EXPECT_EQ (own.getFactor(), 1 << exponent);
                    // JUCE's second argument is the exponent too, not the factor. The last two ask
                    // for maximum quality and no integer latency; other values would choose other
                    // filters or add a delay, and the samples could no longer match.
                    juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels), static_cast<size_t> (exponent),
                                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                    reference.initProcessing (maxBlock);

                    const auto input = material.make (channels, length);
                    const auto sizes = blockSizes (scheme, length);
                    // The sizes are worked out once and used for both runs, so the run after the
                    // reset meets block borders at the same places.
                    const auto before = compare (own, reference, input, sizes);
                    EXPECT_EQ (before.count, 0) << "largest difference " << before.largest;

                    // After a reset both start from silence again: nothing of the first run may
                    // remain in either.
                    own.reset();
                    reference.reset();
                    // Always loud noise here, whatever the first run used, so the run after the
                    // reset has a strong signal even when the first was denormal or ended in
                    // silence.
                    const auto after = compare (own, reference, fullScaleNoise (channels, length), sizes);
                    EXPECT_EQ (after.count, 0) << "largest difference " << after.largest;
                }
}

// A block read in pieces (processPieceUp, then endPeakBlock) gives JUCE's samples of the whole
// block, bit for bit, and leaves the same states: the states are snapped only at the block's end,
// and a piece's samples are those of its stretch of the block. Burst then silence rings the
// states down through the snapping threshold.
TEST (PolyphaseIirUpsampler, BlockReadInPiecesGivesJuceOversamplingsSamplesBitForBit)
{
    // 2 * 4096 + 777 = 8969 samples, enough for many blocks in each scheme. A state left wrong at
    // the end of one block has later blocks to show in.
    constexpr int length = 2 * maxBlock + 777;
    for (const int exponent : { 1, 2, 3, 4 })
        for (const int channels : { 1, 2 })
            for (const auto& material : materials)
                for (const int piece : { 1, 13, 64 })
                    for (const std::string scheme : { "17", "512", "random" })
                    {
                        SCOPED_TRACE ("factor " + std::to_string (1 << exponent) + ", " + std::to_string (channels)
                                      + " channel(s), " + material.name + ", pieces of " + std::to_string (piece)
                                      + ", blocks of " + scheme);
                        PolyphaseIirUpsampler own;
                        own.prepare (channels, exponent, maxBlock);
                        juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels), static_cast<size_t> (exponent),
                                                                  juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                        reference.initProcessing (maxBlock);

                        const auto input = material.make (channels, length);
                        long differing = 0;
                        int offset = 0;
                        for (const int n : blockSizes (scheme, length))
                        {
                            // Points straight into the input at the block's offset, without a
                            // copy. The input must therefore outlive the block, which it does for
                            // the whole case.
                            const juce::dsp::AudioBlock<const float> block (input.getArrayOfReadPointers(), static_cast<size_t> (channels),
                                                                            static_cast<size_t> (offset), static_cast<size_t> (n));
                            const auto factor = static_cast<size_t> (1 << exponent);
                            // Collects the pieces' samples until the block is complete, because
                            // the reference gives its samples for the whole block at once. They
                            // are copied out before the next piece is processed.
                            std::vector<std::vector<float>> mine (static_cast<size_t> (channels));
                            // The last piece takes what is left: a block of 17 in pieces of 13 is
                            // read as 13 and 4, and in pieces of 64 as a single piece of 17.
                            for (int first = 0; first < n; first += piece)
                            {
                                const auto count = static_cast<size_t> (std::min (piece, n - first));
                                const auto up = own.processPieceUp (block.getSubBlock (static_cast<size_t> (first), count));
                                EXPECT_EQ (up.getNumSamples(), factor * count);
                                for (size_t c = 0; c < static_cast<size_t> (channels); ++c)
                                    mine[c].insert (mine[c].end(), up.getChannelPointer (c), up.getChannelPointer (c) + up.getNumSamples());
                            }
                            // Called once per block, after its last piece and before the next
                            // block's first. With blocks of 17 and pieces of 13, calling it after
                            // each piece would snap the states after sample 13, where the
                            // reference is still in the middle of its block.
                            own.endPeakBlock();

                            // The reference takes the same block in one call, so its block ends
                            // fall exactly where endPeakBlock was called.
                            const auto theirs = reference.processSamplesUp (block);
                            for (size_t c = 0; c < static_cast<size_t> (channels); ++c)
                            {
                                EXPECT_EQ (mine[c].size(), theirs.getNumSamples());
                                const float* b = theirs.getChannelPointer (c);
                                // Bounded by the shorter of the two, so a wrong number of samples
                                // is reported by the check above instead of being read past the
                                // end.
                                for (size_t i = 0; i < std::min (mine[c].size(), theirs.getNumSamples()); ++i)
                                    differing += std::memcmp (&mine[c][i], b + i, sizeof (float)) != 0 ? 1 : 0;
                            }
                            offset += n;
                        }
                        EXPECT_EQ (differing, 0);
                    }
}

// The peak reading keeps no samples, but it must see the same ones: its maximum against the
// largest magnitude of JUCE's samples, block by block, with the blocks alternating between the
// peak reading (every other time asking for the input's own peaks too) and the full up-sampling,
// so that a state it left wrong shows in the next block either way. A NaN in the input makes NaN samples, which the maximum passes over as jmax does.
// Every encoding the processor has: AVX-512, AVX and SSE2 alone.
TEST (PolyphaseIirUpsampler, PeakReadingGivesTheLargestOfJucesSamples)
{
    using Encoding = PolyphaseIirUpsampler::Encoding;
    constexpr int length = 3 * maxBlock + 1234;
    for (const auto encoding : { Encoding::avx512, Encoding::avx, Encoding::sse2 })
        for (const int exponent : { 1, 2, 3, 4 })
            for (const int channels : { 1, 2, 3 })
                for (const auto& material : materials)
                    for (const std::string scheme : { "1", "2", "3", "17", "512", "random" })
                    {
                        // Indexed by the enumeration's value, so the names must stand in its
                        // order: SSE2, AVX, AVX-512.
                        const char* const encodingNames[] { "SSE2", "AVX", "AVX-512" };
                        SCOPED_TRACE (std::string (encodingNames[static_cast<int> (encoding)]) + " instructions, factor " + std::to_string (1 << exponent)
                                      + ", " + std::to_string (channels) + " channel(s), " + material.name + ", blocks of " + scheme);
                        PolyphaseIirUpsampler own;
                        // Sets an upper limit and comes before prepare. On a processor without the
                        // instructions the case still runs and its results are still compared;
                        // only the check of which encoding was chosen is left out.
                        own.useEncodingUpTo (encoding);
                        own.prepare (channels, exponent, maxBlock);
                        const bool available = encoding == Encoding::sse2 || (encoding == Encoding::avx && sorbel::processorHasAvx())
                                            || (encoding == Encoding::avx512 && sorbel::processorHasAvx512());
                        if (available)
                        {
                            EXPECT_EQ (own.getEncoding(), encoding);
                        }
                        juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels), static_cast<size_t> (exponent),
                                                                  juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                        reference.initProcessing (maxBlock);

                        auto input = material.make (channels, length);
                        // One NaN in the middle of channel 0, at sample 6761 of 13522. The blocks
                        // before it test ordinary input, those from there on test how NaNs are
                        // passed over, and the other channels get none in their input.
                        input.setSample (0, length / 2, std::numeric_limits<float>::quiet_NaN());
                        juce::AudioBuffer<float> block (channels, maxBlock);
                        int offset = 0, index = 0;
                        long wrongPeaks = 0, wrongSamples = 0, wrongInputPeaks = 0;
                        for (const int n : blockSizes (scheme, length))
                        {
                            for (int c = 0; c < channels; ++c)
                                block.copyFrom (c, 0, input, c, offset, n);
                            const juce::dsp::AudioBlock<const float> in (block.getArrayOfReadPointers(), static_cast<size_t> (channels),
                                                                         static_cast<size_t> (n));
                            // The reference does the full up-sampling for each block, whichever
                            // reading the up-sampler under test is given, so its states stay in
                            // step with the input.
                            const auto theirs = reference.processSamplesUp (in);
                            // Runs through 0, 0.25 and 0.5. In a silent or denormal block the
                            // carried value is itself the largest, so a reading that ignored it
                            // would return too little.
                            float expected = 0.25f * static_cast<float> (index % 3);   // a carried-in maximum
                            // Kept apart because expected grows in the loop below, while the
                            // up-sampler must be given the value from before the block.
                            const float carried = expected;
                            // The running maximum has to stay the first argument of jmax: its
                            // comparison with a NaN is false, so the first argument is returned
                            // and the NaN skipped. With the arguments swapped a NaN would be taken
                            // over.
                            for (int c = 0; c < channels; ++c)
                                for (size_t i = 0; i < theirs.getNumSamples(); ++i)
                                    expected = juce::jmax (expected, std::abs (theirs.getSample (c, static_cast<int> (i))));

                            // The blocks go round in fours: 0 reads the peak alone, 2 reads it
                            // with the input's peaks, 1 and 3 give the samples. A full up-sampling
                            // thus follows each kind of peak reading and would show states it left
                            // wrong.
                            if (index % 4 == 0)
                            {
                                const float mine = own.largestMagnitudeUp (in, carried);
                                wrongPeaks += std::memcmp (&mine, &expected, sizeof (float)) != 0 ? 1 : 0;
                            }
                            else if (index % 2 == 0)
                            {
                                // With the input's own peaks asked for as well: the same maximum,
                                // and each channel's largest input magnitude, NaNs passed over.
                                float inputPeaks[3] { -1.0f, -1.0f, -1.0f };
                                // The input peaks start at -1, which no magnitude can equal, so a
                                // channel whose peak was not written is counted as wrong even in a
                                // silent block.
                                const float mine = own.largestMagnitudeUp (in, carried, inputPeaks);
                                wrongPeaks += std::memcmp (&mine, &expected, sizeof (float)) != 0 ? 1 : 0;
                                for (int c = 0; c < channels; ++c)
                                {
                                    // Starts at 0, so a block that holds nothing but NaNs on a
                                    // channel has an expected peak of 0. This happens with blocks
                                    // of one sample.
                                    float inputPeak = 0.0f;
                                    for (int i = 0; i < n; ++i)
                                        inputPeak = juce::jmax (inputPeak, std::abs (block.getSample (c, i)));
                                    wrongInputPeaks += inputPeaks[c] != inputPeak ? 1 : 0;
                                }
                            }
                            else
                            {
                                const auto mine = own.processSamplesUp (in);
                                // NaNs count as alike whatever their payload.
                                for (int c = 0; c < channels; ++c)
                                    for (size_t i = 0; i < theirs.getNumSamples(); ++i)
                                    {
                                        const float a = mine.getSample (c, static_cast<int> (i));
                                        const float b = theirs.getSample (c, static_cast<int> (i));
                                        wrongSamples += std::memcmp (&a, &b, sizeof (float)) != 0 && ! (std::isnan (a) && std::isnan (b)) ? 1 : 0;
                                    }
                            }
                            offset += n;
                            ++index;
                        }
                        // Checked once per case rather than per sample, so a broken filter gives
                        // one number for each kind of error instead of thousands of messages.
                        EXPECT_EQ (wrongPeaks, 0);
                        EXPECT_EQ (wrongSamples, 0);
                        EXPECT_EQ (wrongInputPeaks, 0);
                    }
}

// Read in pieces for each input sample's peak alone: per channel, the largest magnitude of that
// sample's up-sampled samples in JUCE's output. Pieces alternate between the peak reading and the
// samples themselves, so that states the peak reading left wrong show in the samples after them,
// and the other way round. Where the up-sampler has no peak path it says so and leaves its
// states alone; the 8x designs, which the limiter reads, have one, in every encoding the
// processor has (AVX-512 allows the AVX one).
TEST (PolyphaseIirUpsampler, PiecePeaksAreTheLargestOfJucesSamplesOfEachInputSample)
{
    using Encoding = PolyphaseIirUpsampler::Encoding;
    // 2 * 4096 + 555 = 8747 samples. It is shorter than in the test above because the piece sizes
    // multiply the number of cases.
    constexpr int length = 2 * maxBlock + 555;
    for (const auto encoding : { Encoding::avx, Encoding::sse2 })
        for (const int exponent : { 1, 2, 3, 4 })
            for (const int channels : { 1, 2 })
                for (const auto& material : materials)
                    for (const int piece : { 1, 13, 64 })
                        for (const std::string scheme : { "17", "512", "random" })
                        {
                            SCOPED_TRACE (std::string (encoding == Encoding::sse2 ? "SSE2" : "AVX") + " instructions, factor "
                                          + std::to_string (1 << exponent) + ", " + std::to_string (channels)
                                          + " channel(s), " + material.name + ", pieces of " + std::to_string (piece)
                                          + ", blocks of " + scheme);
                            PolyphaseIirUpsampler own;
                            own.useEncodingUpTo (encoding);
                            own.prepare (channels, exponent, maxBlock);
                            juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels), static_cast<size_t> (exponent),
                                                                      juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                            reference.initProcessing (maxBlock);

                            const auto input = material.make (channels, length);
                            const int factor = 1 << exponent;
                            long wrongPeaks = 0, wrongSamples = 0, peakPieces = 0;
                            int offset = 0, index = 0;
                            std::vector<float> peaksA (maxBlock), peaksB (maxBlock);
                            for (const int n : blockSizes (scheme, length))
                            {
                                const juce::dsp::AudioBlock<const float> block (input.getArrayOfReadPointers(), static_cast<size_t> (channels),
                                                                                static_cast<size_t> (offset), static_cast<size_t> (n));
                                // What the pieces give: a peak per input sample and channel, or the samples.
                                std::vector<std::vector<float>> peaks (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (n), -1.0f));
                                std::vector<std::vector<float>> samples (static_cast<size_t> (channels),
                                                                         std::vector<float> (static_cast<size_t> (n * factor), -1.0f));
                                // Notes for each input sample which way it was read, so that the
                                // comparison below looks at its peak or at its samples and never
                                // at the -1 placeholders of the other.
                                std::vector<bool> peakRead (static_cast<size_t> (n), false);
                                // The index counts pieces and is not restarted with a block. With
                                // pieces of 64 and blocks of 17 there is one piece per block, and
                                // the two readings still alternate from block to block; restarted,
                                // only the peak reading would be tried.
                                for (int first = 0; first < n; first += piece, ++index)
                                {
                                    const int count = std::min (piece, n - first);
                                    const auto in = block.getSubBlock (static_cast<size_t> (first), static_cast<size_t> (count));
                                    float* const out[2] { peaksA.data(), peaksB.data() };
                                    // Odd pieces never ask for peaks. When the call returns false
                                    // the same piece goes on to processPieceUp, which gives the
                                    // right samples only if the refused call did not advance the
                                    // states.
                                    if (index % 2 == 0 && own.processPiecePeaks (in, out))
                                    {
                                        ++peakPieces;
                                        for (int c = 0; c < channels; ++c)
                                            for (int i = 0; i < count; ++i)
                                                peaks[static_cast<size_t> (c)][static_cast<size_t> (first + i)] = out[c][i];
                                        for (int i = 0; i < count; ++i)
                                            peakRead[static_cast<size_t> (first + i)] = true;
                                        // The piece has been consumed by the peak reading. Going
                                        // on to processPieceUp would feed it to the filters a
                                        // second time.
                                        continue;
                                    }
                                    const auto up = own.processPieceUp (in);
                                    // Each input sample gives factor output samples, so a piece
                                    // that begins at input sample 13 is stored from 13 * 8 = 104
                                    // on at factor 8.
                                    for (int c = 0; c < channels; ++c)
                                        std::copy (up.getChannelPointer (static_cast<size_t> (c)),
                                                   up.getChannelPointer (static_cast<size_t> (c)) + count * factor,
                                                   samples[static_cast<size_t> (c)].begin() + first * factor);
                                }
                                // Closes the block whichever way its last piece was read; both
                                // readings work on the same states.
                                own.endPeakBlock();

                                const auto theirs = reference.processSamplesUp (block);
                                for (int c = 0; c < channels; ++c)
                                    for (int i = 0; i < n; ++i)
                                    {
                                        // The up-sampled samples that belong to input sample i:
                                        // for i = 5 at factor 8 these are 40 to 47.
                                        const float* x = theirs.getChannelPointer (static_cast<size_t> (c)) + i * factor;
                                        if (peakRead[static_cast<size_t> (i)])
                                        {
                                            float largest = 0.0f;
                                            for (int k = 0; k < factor; ++k)
                                                largest = std::max (largest, std::abs (x[k]));
                                            const float mine = peaks[static_cast<size_t> (c)][static_cast<size_t> (i)];
                                            // Compared by bits, so the peak reading must give the
                                            // exact magnitude of one of the reference's samples,
                                            // not just a value close to it.
                                            wrongPeaks += std::memcmp (&mine, &largest, sizeof (float)) != 0 ? 1 : 0;
                                        }
                                        else
                                            for (int k = 0; k < factor; ++k)
                                                wrongSamples += std::memcmp (&samples[static_cast<size_t> (c)][static_cast<size_t> (i * factor + k)],
                                                                             x + k, sizeof (float)) != 0 ? 1 : 0;
                                    }
                                offset += n;
                            }
                            EXPECT_EQ (wrongPeaks, 0);
                            EXPECT_EQ (wrongSamples, 0);
                            // Only factor 8 has to offer the peak path. Without this check a path
                            // that always refused would pass, since no peaks would be compared and
                            // wrongPeaks would stay 0. At the other factors a refusal is allowed
                            // and the samples are compared instead.
                            if (exponent == 3)
                            {
                                EXPECT_GT (peakPieces, 0);
                            }
                        }
}

TEST (PolyphaseIirUpsampler, UpSamplesWithoutAllocating)
{
    PolyphaseIirUpsampler own;
    // Two channels at exponent 3, so factor 8, the one for which the test above requires a peak
    // path. Preparing happens before the count starts and is free to allocate.
    own.prepare (2, 3, maxBlock);
    const auto input = fullScaleNoise (2, maxBlock);
    const juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), 2, maxBlock);
    std::vector<float> peaksA (maxBlock), peaksB (maxBlock);
    float* const peaks[2] { peaksA.data(), peaksB.data() };
    // Counting starts only after the input and the peak buffers exist, so what is counted comes
    // from the calls below and not from the test's own vectors.
    sorbel::test::ScopedAllocationCount counter;
    own.processSamplesUp (in);
    own.reset();
    // A short block after a reset and a full one, so that a change of block size is covered as
    // well.
    own.processSamplesUp (in.getSubBlock (0, 17));
    own.largestMagnitudeUp (in, 0.0f);
    own.processPiecePeaks (in.getSubBlock (0, 64), peaks);
    // Ends the block begun by the piece above, completing the order of calls used for reading in
    // pieces.
    own.endPeakBlock();
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
