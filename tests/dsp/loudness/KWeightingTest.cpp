#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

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

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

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
            ChannelModel modelAL { shelfA, highPassA }, modelAR { shelfA, highPassA };
            ChannelModel modelBL { shelfB, highPassB }, modelBR { shelfB, highPassB };
            double sumA = 0.25, sumB = 0.5, modelSumA = 0.25, modelSumB = 0.5;
            double alsoA = 7.0, alsoB = 0.125, modelAlsoA = 7.0, modelAlsoB = 0.125;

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
                for (int i = 0; i < n; ++i)
                {
                    const double yAL = modelAL.next (aL[i]), yAR = modelAR.next (aR[i]);
                    const double yBL = modelBL.next (bL[i]), yBR = modelBR.next (bR[i]);
                    modelSumA += yAL * yAL + yAR * yAR;
                    modelSumB += yBL * yBL + yBR * yBR;
                    if (second)
                    {
                        modelAlsoA += yAL * yAL + yAR * yAR;
                        modelAlsoB += yBL * yBL + yBR * yBR;
                    }
                }
                start += n;

                const bool same = sameBits (sumA, modelSumA) && sameBits (sumB, modelSumB)
                               && sameBits (shelfA.s1[0], modelAL.s1) && sameBits (shelfA.s2[1], modelAR.s2)
                               && sameBits (highPassA.s1[1], modelAR.h1) && sameBits (highPassA.s2[0], modelAL.h2)
                               && sameBits (shelfB.s1[1], modelBR.s1) && sameBits (shelfB.s2[0], modelBL.s2)
                               && sameBits (highPassB.s1[0], modelBL.h1) && sameBits (highPassB.s2[1], modelBR.h2)
                               && sameBits (alsoA, modelAlsoA) && sameBits (alsoB, modelAlsoB);
                mismatches += same ? 0 : 1;
            }
            EXPECT_GT (sumA, 1.0);
            EXPECT_EQ (mismatches, 0) << "rate B " << c.rateB << ", encoding " << static_cast<int> (encoding)
                                      << (second ? ", second sums" : "");
        }
}
} // namespace

