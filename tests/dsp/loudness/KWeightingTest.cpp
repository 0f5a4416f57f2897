#include "dsp/loudness/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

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
} // namespace
