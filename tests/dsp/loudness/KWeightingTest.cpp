#include "dsp/common/PolyphaseIirUpsampler.h"
#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "platform/CpuFeatures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <optional>
#include <string>

using namespace sorbel;

namespace
{
// BS.1770 prints its coefficients to 14 decimals: agreement to half a unit of the last digit.
constexpr double printedDigits = 0.5e-14;
constexpr double pi = 3.14159265358979323846;

// Magnitude of one biquad at a frequency, from its coefficients.
double magnitude (const KWeightingBiquad& f, double frequencyHz, double sampleRate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate);
    const auto numerator = f.b0 + f.b1 * z1 + f.b2 * z1 * z1;
    const auto denominator = 1.0 + f.a1 * z1 + f.a2 * z1 * z1;
    return std::abs (numerator / denominator);
}

double kWeightingDb (double frequencyHz, double sampleRate)
{
    KWeightingBiquad shelf, highPass;
    designKWeightingFilters (shelf, highPass, sampleRate);
    return 20.0 * std::log10 (magnitude (shelf, frequencyHz, sampleRate) * magnitude (highPass, frequencyHz, sampleRate));
}

TEST (KWeighting, CoefficientsAt48kHzEqualTheStandardsTables)
{
    KWeightingBiquad shelf, highPass;
    designKWeightingFilters (shelf, highPass, 48000.0);

    struct Row { const char* name; double actual; double printed; };
    const Row rows[] = {
        { "shelf b0", shelf.b0, 1.53512485958697 },
        { "shelf b1", shelf.b1, -2.69169618940638 },
        { "shelf b2", shelf.b2, 1.19839281085285 },
        { "shelf a1", shelf.a1, -1.69065929318241 },
        { "shelf a2", shelf.a2, 0.73248077421585 },
        { "high-pass b0", highPass.b0, 1.0 },
        { "high-pass b1", highPass.b1, -2.0 },
        { "high-pass b2", highPass.b2, 1.0 },
        { "high-pass a1", highPass.a1, -1.99004745483398 },
        { "high-pass a2", highPass.a2, 0.99007225036621 },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (row.actual, row.printed, printedDigits) << row.name;
}

TEST (KWeighting, GainAt997HzIsTheLoudnessOffset)
{
    // -0.691 dB is defined so that a 997 Hz tone reads its own level after K-weighting.
    EXPECT_NEAR (kWeightingDb (997.0, 48000.0), 0.691, 0.001);
}

TEST (KWeighting, EveryRateKeepsThe48kHzResponse)
{
    // The high-pass numerator stays unnormalised as in the standard, which shifts the pass band
    // by 20·log10(a0 / a0(48 kHz)): -0.032 dB at 192 kHz, the largest of these rates.
    constexpr double toleranceDb = 0.04;
    const double rates[] = { 44100.0, 88200.0, 96000.0, 192000.0 };
    const double frequencies[] = { 20.0, 40.0, 100.0, 500.0, 997.0, 2000.0, 5000.0, 10000.0, 15000.0 };
    for (double rate : rates)
        for (double frequency : frequencies)
            EXPECT_NEAR (kWeightingDb (frequency, rate), kWeightingDb (frequency, 48000.0), toleranceDb)
                << rate << " Hz rate, " << frequency << " Hz";
}

TEST (KWeighting, DesignClearsTheStates)
{
    KWeightingBiquad shelf, highPass;
    designKWeightingFilters (shelf, highPass, 44100.0);
    for (int i = 0; i < 10; ++i)
        highPass.processSample (1, shelf.processSample (0, 1.0));

    designKWeightingFilters (shelf, highPass, 44100.0);

    for (const auto* stage : { &shelf, &highPass })
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (stage->s1[channel], 0.0);
            EXPECT_EQ (stage->s2[channel], 0.0);
        }
}

TEST (KWeighting, LoudnessFromPowerFloorsAtMinus120Point7)
{
    EXPECT_NEAR (loudnessFromPower (1.0), -0.691, 1.0e-12);
    EXPECT_NEAR (loudnessFromPower (0.0), -120.691, 1.0e-9);
    EXPECT_NEAR (loudnessFromPower (0.1), -10.691, 1.0e-9);
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The filter formula written out for one channel: transposed direct form II, shelf then high-pass.
struct ChannelModel
{
    const KWeightingBiquad& shelf;
    const KWeightingBiquad& highPass;
    double s1 = 0.0, s2 = 0.0, h1 = 0.0, h2 = 0.0;

    double next (float sample)
    {
        const double x = sample;
        const double u = shelf.b0 * x + s1;
        s1 = shelf.b1 * x - shelf.a1 * u + s2;
        s2 = shelf.b2 * x - shelf.a2 * u;
        const double y = highPass.b0 * u + h1;
        h1 = highPass.b1 * u - highPass.a1 * y + h2;
        h2 = highPass.b2 * u - highPass.a2 * y;
        return y;
    }
};

// Both meters of a pair by the formula, from the same starting sums: fed what the code under test
// was fed, then compared with the sums it gave and the states it left in the filters (the models
// read those filters' coefficients).
struct TwoMetersModel
{
    ChannelModel aLeft, aRight, bLeft, bRight;
    double sumA, sumB, alsoA, alsoB;

    void feed (const float* aL, const float* aR, const float* bL, const float* bR, int n, bool second)
    {
        for (int i = 0; i < n; ++i)
        {
            const double yAL = aLeft.next (aL[i]), yAR = aRight.next (aR[i]);
            const double yBL = bLeft.next (bL[i]), yBR = bRight.next (bR[i]);
            sumA += yAL * yAL + yAR * yAR;
            sumB += yBL * yBL + yBR * yBR;
            if (second)
            {
                alsoA += yAL * yAL + yAR * yAR;
                alsoB += yBL * yBL + yBR * yBR;
            }
        }
    }

    bool matches (double gotSumA, double gotSumB, double gotAlsoA, double gotAlsoB) const
    {
        const auto& shelfA = aLeft.shelf;
        const auto& highPassA = aLeft.highPass;
        const auto& shelfB = bLeft.shelf;
        const auto& highPassB = bLeft.highPass;
        return sameBits (gotSumA, sumA) && sameBits (gotSumB, sumB)
            && sameBits (shelfA.s1[0], aLeft.s1) && sameBits (shelfA.s2[1], aRight.s2)
            && sameBits (highPassA.s1[1], aRight.h1) && sameBits (highPassA.s2[0], aLeft.h2)
            && sameBits (shelfB.s1[1], bRight.s1) && sameBits (shelfB.s2[0], bLeft.s2)
            && sameBits (highPassB.s1[0], bLeft.h1) && sameBits (highPassB.s2[1], bRight.h2)
            && sameBits (gotAlsoA, alsoA) && sameBits (gotAlsoB, alsoB);
    }
};

// Both meters fed one block (the same samples) beside the peak reading, the block cut into three
// runs: counts a block whose sums or states are not the model's (fed the same block), and one
// whose reading is not the largest magnitude juce::dsp::Oversampling gives from `carried` or
// whose channels' own largest magnitudes are not the block's.
struct MetersBesidePeakRun
{
    KWeightingBiquad &shelfA, &highPassA, &shelfB, &highPassB;
    double &sumA, &sumB, &alsoA, &alsoB;
    PolyphaseIirUpsampler& upsampler;
    PolyphaseIirUpsampler::PairPeakKernel& kernel;
    juce::dsp::Oversampling<float>& reference;
    TwoMetersModel& model;
    long wrongSums = 0, wrongPeaks = 0;

    void feed (const juce::AudioBuffer<float>& block, int n, float carried)
    {
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        feed (block, n, carried, left, right, left, right, true);
    }

    // Meter A reads aL and aR, meter B bL and bR, the peak reading the block; with `second`, each
    // meter's second sum too.
    void feed (const juce::AudioBuffer<float>& block, int n, float carried, const float* aL, const float* aR, const float* bL,
               const float* bR, bool second)
    {
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        float largest = carried, samplePeaks[2] { -1.0f, -1.0f };
        const int cuts[] { 0, n / 3, std::min (n, n / 3 + 5), n };
        for (int r = 0; r + 1 < 4; ++r)
        {
            const int from = cuts[r], length = cuts[r + 1] - cuts[r];
            if (length <= 0)
                continue;
            KWeightingBesidePeak peak { kernel, left + from, right + from, largest, {} };
            accumulateKWeightedEnergyTwoMetersBesidePeak ({ shelfA, highPassA, aL + from, aR + from, sumA, second ? &alsoA : nullptr },
                                                          { shelfB, highPassB, bL + from, bR + from, sumB, second ? &alsoB : nullptr },
                                                          length, peak);
            largest = peak.largest;
            for (int ch = 0; ch < 2; ++ch)
                samplePeaks[ch] = std::max (samplePeaks[ch], peak.samplePeaks[ch]);
        }
        upsampler.endPeakBlock();
        model.feed (aL, aR, bL, bR, n, second);
        wrongSums += model.matches (sumA, sumB, alsoA, alsoB) ? 0 : 1;

        const juce::dsp::AudioBlock<const float> in (block.getArrayOfReadPointers(), 2, static_cast<size_t> (n));
        const auto theirs = reference.processSamplesUp (in);
        float expected = carried, expectedPeaks[2] {};
        for (int ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < theirs.getNumSamples(); ++i)
                expected = std::max (expected, std::abs (theirs.getSample (ch, static_cast<int> (i))));
            for (int i = 0; i < n; ++i)
                expectedPeaks[ch] = std::max (expectedPeaks[ch], std::abs (block.getSample (ch, i)));
        }
        wrongPeaks += (std::memcmp (&largest, &expected, sizeof (float)) != 0
                       || std::memcmp (samplePeaks, expectedPeaks, sizeof samplePeaks) != 0) ? 1 : 0;
    }
};

// Two meters' filters run together give each meter's sum and filter states as the formula gives
// them sample by sample, to the bit, on every encoding (AVX-512, AVX, SSE2): runs of every
// length around the four-sample steps, meters at different rates, one with a high-pass whose
// numerator is not (1, -2, 1); with and without second sums, which take the same energies from
// their own start.
TEST (KWeighting, TwoMetersTogetherSumAsTheFormulaToTheBitOnEitherPath)
{
    struct Case
    {
        double rateB;
        bool unusualNumerator;
    };
    const Case cases[] { { 44100.0, false }, { 96000.0, true } };
    const int lengths[] { 0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 512, 515 };
    const auto signalA = sorbel::test::makeNoise (2, 4096, 7u, 0.9f);
    const auto signalB = sorbel::test::makeSine (2, 4096, 3210.0, 44100.0, 0.6f);

    for (const auto& c : cases)
        for (const auto encoding : { KWeightingEncoding::avx512, KWeightingEncoding::avx, KWeightingEncoding::sse2 })
        for (const bool second : { false, true })
        {
            KWeightingBiquad shelfA, highPassA, shelfB, highPassB;
            designKWeightingFilters (shelfA, highPassA, 48000.0);
            designKWeightingFilters (shelfB, highPassB, c.rateB);
            if (c.unusualNumerator)
            {
                highPassB.b0 = 0.75;
                highPassB.b2 = 1.25;
            }
            double sumA = 0.25, sumB = 0.5, alsoA = 7.0, alsoB = 0.125;
            TwoMetersModel model { { shelfA, highPassA }, { shelfA, highPassA }, { shelfB, highPassB }, { shelfB, highPassB },
                                   sumA, sumB, alsoA, alsoB };

            int start = 0;
            long mismatches = 0;
            for (const int n : lengths)
            {
                // The right channel of B starts one sample later than its left: no lane lines up.
                const float* aL = signalA.getReadPointer (0, start);
                const float* aR = signalA.getReadPointer (1, start);
                const float* bL = signalB.getReadPointer (0, start);
                const float* bR = signalB.getReadPointer (1, start + 1);
                accumulateKWeightedEnergyTwoMeters ({ shelfA, highPassA, aL, aR, sumA, second ? &alsoA : nullptr },
                                                    { shelfB, highPassB, bL, bR, sumB, second ? &alsoB : nullptr }, n, encoding);
                model.feed (aL, aR, bL, bR, n, second);
                start += n;

                const bool same = model.matches (sumA, sumB, alsoA, alsoB);
                mismatches += same ? 0 : 1;
            }
            EXPECT_GT (sumA, 1.0);
            EXPECT_EQ (mismatches, 0) << "rate B " << c.rateB << ", encoding " << static_cast<int> (encoding)
                                      << (second ? ", second sums" : "");
        }
}
// The two meters' filters run inside the up-sampler's 4x peak loop, in each encoding that has
// one (AVX, the output stage's, and AVX-512): each meter's sum and states are the formula's to
// the bit, and the peak reading is the largest magnitude of what juce::dsp::Oversampling
// (polyphase IIR, maximum quality) gives for the same blocks, with each channel's own largest
// magnitude. Blocks of every length around the four-sample steps, each cut into runs (as the
// meters cut them at their 100 ms boundaries) with the block ended once; meter B reads the block
// the peak reads, or a copy of it (the two then run apart on AVX).
TEST (KWeighting, TwoMetersBesideThePeakReadingSumAsTheFormulaAndReadJucesPeak)
{
    using Encoding = sorbel::Encoding;
    int encodingsRun = 0;
    for (const auto encoding : { Encoding::avx, Encoding::avx512 })
    {
        if (sorbel::widestEncodingUpTo (encoding, false) != encoding)
            continue;
        ++encodingsRun;
        SCOPED_TRACE (encoding == Encoding::avx ? "AVX" : "AVX-512");

        constexpr int maxBlock = 1024;
        const int blocks[] { 1, 2, 3, 4, 5, 7, 8, 9, 31, 512, 515, 1000, 1024, 6 };
        const auto signalA = sorbel::test::makeNoise (2, 8192, 11u, 0.9f);
        const auto signalB = sorbel::test::makeNoise (2, 8192, 13u, 1.0f);

        for (const bool unusualNumerator : { false, true })
            for (const bool second : { false, true })
            for (const bool bReadsACopy : { false, true })
            {
                SCOPED_TRACE (std::string (unusualNumerator ? "unusual numerator" : "unit numerator") + (second ? ", second sums" : "")
                              + (bReadsACopy ? ", B reads a copy" : ""));
                KWeightingBiquad shelfA, highPassA, shelfB, highPassB;
                designKWeightingFilters (shelfA, highPassA, 48000.0);
                designKWeightingFilters (shelfB, highPassB, 44100.0);
                if (unusualNumerator)
                {
                    highPassA.b0 = 0.75;
                    highPassA.b2 = 1.25;
                }
                double sumA = 0.25, sumB = 0.5, alsoA = 7.0, alsoB = 0.125;
                TwoMetersModel model { { shelfA, highPassA }, { shelfA, highPassA }, { shelfB, highPassB }, { shelfB, highPassB },
                                       sumA, sumB, alsoA, alsoB };

                PolyphaseIirUpsampler upsampler;
                upsampler.useEncodingUpTo (encoding);
                upsampler.prepare (2, 2, maxBlock);
                PolyphaseIirUpsampler::PairPeakKernel kernel;
                ASSERT_TRUE (upsampler.pairPeakKernel (kernel));
                EXPECT_EQ (kernel.encoding, encoding);
                juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                reference.initProcessing (maxBlock);
                juce::AudioBuffer<float> block (2, maxBlock), copy (2, maxBlock);

                MetersBesidePeakRun run { shelfA, highPassA, shelfB, highPassB, sumA, sumB, alsoA, alsoB, upsampler, kernel, reference, model };
                int start = 0, index = 0;
                for (const int n : blocks)
                {
                    // B is the block the peak reads; A's right channel starts one sample late.
                    const float* aL = signalA.getReadPointer (0, start);
                    const float* aR = signalA.getReadPointer (1, start + 1);
                    for (int c = 0; c < 2; ++c)
                    {
                        block.copyFrom (c, 0, signalB, c, start, n);
                        copy.copyFrom (c, 0, signalB, c, start, n);
                    }
                    const float* bL = (bReadsACopy ? copy : block).getReadPointer (0);
                    const float* bR = (bReadsACopy ? copy : block).getReadPointer (1);
                    run.feed (block, n, 0.125f * static_cast<float> (index++ % 3), aL, aR, bL, bR, second);
                    start += n;
                }
                EXPECT_GT (sumB, 1.0);
                EXPECT_EQ (run.wrongSums, 0);
                EXPECT_EQ (run.wrongPeaks, 0);
            }
    }
    if (encodingsRun == 0)
        GTEST_SKIP() << "the peak kernels need AVX";
}

// Sound, then silence until the peak reading's sections have come to rest (states +0.0, with
// denormals flushed as in the processor's blocks), more silence, a block of -0.0 and sound again,
// through the two meters beside the peak reading on each encoding that has one: each sum and
// state is the formula's to the bit, and the reading is the largest magnitude
// juce::dsp::Oversampling gives (also for a negative largest carried in), with each channel's
// own largest magnitude.
TEST (KWeighting, SilenceAfterSoundBesideThePeakReadingSumsAndReadsAsTheFormula)
{
    const juce::ScopedNoDenormals noDenormals;
    using Encoding = sorbel::Encoding;
    constexpr int maxBlock = 515, noiseLength = 16384;
    const int blockLengths[] { 512, 97, 515, 1, 4 };
    const auto noise = sorbel::test::makeNoise (2, noiseLength, 17u, 0.8f);
    int encodingsRun = 0;

    for (const auto encoding : { Encoding::avx, Encoding::avx512 })
    {
        if (sorbel::widestEncodingUpTo (encoding, false) != encoding)
            continue;
        ++encodingsRun;
        SCOPED_TRACE (encoding == Encoding::avx ? "AVX" : "AVX-512");

        KWeightingBiquad shelfA, highPassA, shelfB, highPassB;
        designKWeightingFilters (shelfA, highPassA, 48000.0);
        designKWeightingFilters (shelfB, highPassB, 44100.0);
        double sumA = 0.25, sumB = 0.5, alsoA = 7.0, alsoB = 0.125;
        TwoMetersModel model { { shelfA, highPassA }, { shelfA, highPassA }, { shelfB, highPassB }, { shelfB, highPassB },
                               sumA, sumB, alsoA, alsoB };

        PolyphaseIirUpsampler upsampler;
        upsampler.useEncodingUpTo (encoding);
        upsampler.prepare (2, 2, maxBlock);
        PolyphaseIirUpsampler::PairPeakKernel kernel;
        ASSERT_TRUE (upsampler.pairPeakKernel (kernel));
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing (maxBlock);
        const auto atRest = [&]
        {
            const auto positiveZero = [] (float x) { return x == 0.0f && ! std::signbit (x); };
            return std::all_of (kernel.states1, kernel.states1 + 16, positiveZero) && std::all_of (kernel.states2, kernel.states2 + 12, positiveZero);
        };

        juce::AudioBuffer<float> block (2, maxBlock);
        MetersBesidePeakRun run { shelfA, highPassA, shelfB, highPassB, sumA, sumB, alsoA, alsoB, upsampler, kernel, reference, model };
        long restingSilentBlocks = 0;
        int noiseAt = 0, restedFor = -1, afterRest = 0, stage = 0;
        bool done = false;
        for (int index = 0; ! done; ++index)
        {
            // 6 blocks of sound, silence until rest and 20 blocks more, one block of -0.0, 3 of
            // silence, 6 of sound.
            float fill = 0.0f;
            bool sound = false;
            if (stage == 0)
            {
                sound = true;
                stage = index == 5 ? 1 : 0;
            }
            else if (stage == 1)
            {
                if (restedFor < 0 && atRest())
                    restedFor = 0;
                if (restedFor >= 0 && ++restedFor > 20)
                {
                    stage = 2;
                    fill = -0.0f;
                }
                ASSERT_LT (index, 4000) << "the peak reading's sections never came to rest";
            }
            else if (++afterRest > 3)
            {
                sound = true;
                done = afterRest >= 9;
            }

            const int n = blockLengths[index % 5];
            for (int ch = 0; ch < 2; ++ch)
            {
                if (sound)
                    block.copyFrom (ch, 0, noise, ch, noiseAt, n);
                else
                    std::fill (block.getWritePointer (ch), block.getWritePointer (ch) + n, fill);
            }
            noiseAt = sound ? (noiseAt + maxBlock) % (noiseLength - maxBlock) : noiseAt;
            restingSilentBlocks += ! sound && ! std::signbit (fill) && atRest() ? 1 : 0;
            run.feed (block, n, index % 3 == 0 ? -1.0f : 0.125f * static_cast<float> (index % 3));
        }
        EXPECT_GT (restingSilentBlocks, 15);
        EXPECT_EQ (run.wrongSums, 0);
        EXPECT_EQ (run.wrongPeaks, 0);
    }
    if (encodingsRun == 0)
        GTEST_SKIP() << "the peak kernels need AVX";
}

// The input and output meters fed one block from alike filters (as the chain with every module
// off feeds them) beside the peak reading on its AVX kernel: each meter's sums and states are the
// formula's to the bit and the reading is what juce::dsp::Oversampling gives, over silence, a
// tone, noise, a step, samples of denormal size (with denormals flushed and without), and noise
// through which one meter is cleared while the other runs on (their states then differ). Blocks
// of every length around the four-sample steps, each cut into runs.
TEST (KWeighting, TwoMetersFedOneBlockFromAlikeFiltersSumAsTheFormulaBesideThePeakReading)
{
    if (sorbel::widestEncodingUpTo (Encoding::avx, false) != Encoding::avx)
        GTEST_SKIP() << "the peak kernels need AVX";

    constexpr int maxBlock = 515;
    const int blockLengths[] { 512, 1, 97, 4, 5, 515, 2, 3, 9, 512 };
    const auto noise = sorbel::test::makeNoise (2, 8192, 23u, 0.9f);
    using Signal = float (*) (const juce::AudioBuffer<float>& noise, int channel, int index);
    struct Case
    {
        const char* name;
        Signal sample;
        bool flushDenormals;
        int clearAAtBlock;   // -1: never
    };
    const Signal noiseAt = [] (const juce::AudioBuffer<float>& n, int c, int i) { return n.getSample (c, i % n.getNumSamples()); };
    const Signal tiny = [] (const juce::AudioBuffer<float>& n, int c, int i) { return 1.0e-39f * n.getSample (c, i % n.getNumSamples()); };
    const Case cases[] {
        { "silence", [] (const juce::AudioBuffer<float>&, int, int) { return 0.0f; }, true, -1 },
        { "tone", [] (const juce::AudioBuffer<float>&, int c, int i) { return 0.7f * std::sin (0.13f * static_cast<float> (i) + static_cast<float> (c)); },
          true, -1 },
        { "noise", noiseAt, true, -1 },
        { "step", [] (const juce::AudioBuffer<float>&, int c, int i) { return i < 700 ? 0.0f : (c == 0 ? 0.5f : -0.25f); }, true, -1 },
        { "denormal size, flushed", tiny, true, -1 },
        { "denormal size, kept", tiny, false, -1 },
        { "one meter cleared while the other runs", noiseAt, true, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<juce::ScopedNoDenormals> flushing;
        if (c.flushDenormals)
            flushing.emplace();

        KWeightingBiquad shelfA, highPassA, shelfB, highPassB;
        designKWeightingFilters (shelfA, highPassA, 48000.0);
        designKWeightingFilters (shelfB, highPassB, 48000.0);
        double sumA = 0.25, sumB = 0.5, alsoA = 7.0, alsoB = 0.125;
        TwoMetersModel model { { shelfA, highPassA }, { shelfA, highPassA }, { shelfB, highPassB }, { shelfB, highPassB },
                               sumA, sumB, alsoA, alsoB };

        PolyphaseIirUpsampler upsampler;
        upsampler.useEncodingUpTo (Encoding::avx);
        upsampler.prepare (2, 2, maxBlock);
        PolyphaseIirUpsampler::PairPeakKernel kernel;
        ASSERT_TRUE (upsampler.pairPeakKernel (kernel));
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing (maxBlock);

        juce::AudioBuffer<float> block (2, maxBlock);
        MetersBesidePeakRun run { shelfA, highPassA, shelfB, highPassB, sumA, sumB, alsoA, alsoB, upsampler, kernel, reference, model };
        int position = 0, index = 0;
        for (const int n : blockLengths)
        {
            if (index == c.clearAAtBlock)
            {
                shelfA.clearState();
                highPassA.clearState();
                for (auto* channel : { &model.aLeft, &model.aRight })
                    channel->s1 = channel->s2 = channel->h1 = channel->h2 = 0.0;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, c.sample (noise, ch, position + i));
            run.feed (block, n, 0.125f * static_cast<float> (index++ % 3));
            position += n;
        }
        EXPECT_EQ (run.wrongSums, 0);
        EXPECT_EQ (run.wrongPeaks, 0);
    }
}
} // namespace
