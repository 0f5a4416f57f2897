// The vector run of the polynomial models' added part against the plain per-sample loop written
// here: every sample bit for bit (numbers inside and beyond the knee, zeros of both signs,
// subnormals, infinities and NaNs, runs of every length around the register widths and at every
// offset), and the drive readout's sums equal to a loop that adds in sample order.

#include "dsp/saturator/SatPolynomialDeltaRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
struct CurveSetting
{
    int model;
    float drive, softness, normaliser, mix;
};

// Every polynomial model, the drives where the knee's width changes, and mixes of the range.
const CurveSetting settings[] {
    { satTape, 1.0f, 0.5f, 1.0f, 0.2f },     { satTape, 10.0f, 0.0f, 1.0f, 1.0f },   { satTube, 7.0f, 0.25f, 1.0f, 0.8f },
    { satTriode, 3.5f, 1.0f, 1.0f, 0.5f },   { satPentode, 6.5f, 0.5f, 0.7f, 0.3f }, { satTransformer, 2.0f, 0.1f, 1.0f, 0.05f },
    { satBody, 9.0f, 0.9f, 1.25f, 0.6f },    { satWarmth, 4.0f, 0.4f, 1.0f, 1.0f },
};

std::vector<float> testInput (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    const float specials[] { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 3.0f, -5.0f, 1.0e7f, -1.0e7f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 1.6f, -2.2f };
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = random() % 7 == 0 ? specials[random() % std::size (specials)] : 2.0f * level (random);
    return x;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

bool sameSum (double a, double b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}
} // namespace

TEST (SatPolynomialDeltaRun, GivesThePlainLoopsSamplesAndSumsBitForBitInEveryEncoding)
{
    for (const auto encoding : { Encoding::sse2, Encoding::avx })
    for (const auto& s : settings)
    {
        SatPolynomialCurve curve;
        ASSERT_TRUE (SatPolynomialCurve::make (s.model, s.drive, s.softness, curve));
        for (int length = 0; length <= 41; ++length)
            for (int offset = 0; offset < 3; ++offset)
            {
                const auto input = testInput (length + offset, static_cast<unsigned> (97 * length + offset + s.model));
                auto shaped = input;
                SatDeltaSums sums { 0.25, 0.5 };
                satPolynomialDeltaRun (curve, s.normaliser, s.mix, shaped.data() + offset, length, &sums, encoding);
                auto unmeasured = input;
                satPolynomialDeltaRun (curve, s.normaliser, s.mix, unmeasured.data() + offset, length, nullptr, encoding);

                double sumDelta = 0.25, sumInput = 0.5;
                for (int i = 0; i < length + offset; ++i)
                {
                    const auto at = static_cast<size_t> (i);
                    const float x = input[at];
                    const float expected = i < offset ? x : (curve (x) * s.normaliser - x) * s.mix;
                    if (i >= offset)
                    {
                        sumDelta += std::abs (expected);
                        sumInput += std::abs (x);
                    }
                    ASSERT_TRUE (sameBits (shaped[at], expected))
                        << "encoding " << static_cast<int> (encoding) << ", model " << s.model << " length " << length << " offset " << offset << " sample " << i
                        << ": " << shaped[at] << " against " << expected << " for " << x;
                    ASSERT_TRUE (sameBits (unmeasured[at], expected)) << "unmeasured, sample " << i;
                }
                EXPECT_TRUE (sameSum (sums.delta, sumDelta)) << "model " << s.model << " length " << length;
                EXPECT_TRUE (sameSum (sums.input, sumInput)) << "model " << s.model << " length " << length;
            }
    }
}
