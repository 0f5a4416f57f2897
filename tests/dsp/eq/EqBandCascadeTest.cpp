// The bands' cascade over a channel pair (runEqPairBands) against a plain one written here: sample
// by sample, band after band, each lane's section in transposed direct form II in double, then
// its trim, and for a mid/side band the half sum and difference before and the sum and
// difference after. Every encoding the processor runs must give the plain cascade's output and
// states to the bit, for every band count, block length, one channel or two, in place or not,
// and with a band's sections swapped between two calls as the stage swaps them between blocks.

#include "dsp/eq/EqBandCascade.h"
#include "dsp/eq/EqStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
constexpr double rate = 44100.0;
constexpr int length = 1500;

// Trims and mid/side of the cases' bands (bit j: band j).
struct Shape
{
    const char* name;
    unsigned trimmed;
    unsigned midSide;
};

constexpr Shape shapes[] = { { "plain", 0u, 0u }, { "trims", 0b10110u, 0u }, { "midside", 0u, 0b01001u },
                             { "both", 0b00111u, 0b10100u } };

struct CascadeCase
{
    int count;
    int shape;
    bool stereo;
    bool inPlace;
    Encoding encoding;

    std::string name() const
    {
        return std::to_string (count) + "bands_" + shapes[shape].name + (stereo ? "_stereo" : "_mono")
             + (inPlace ? "_inplace" : "_apart") + (encoding == Encoding::sse2 ? "_sse2" : "_avx");
    }
};

std::vector<CascadeCase> cascadeTable()
{
    std::vector<CascadeCase> table;
    for (int count = 1; count <= eqMaxPairBands; ++count)
        for (int shape = 0; shape < (int) std::size (shapes); ++shape)
            for (const bool stereo : { true, false })
                for (const auto encoding : { Encoding::sse2, Encoding::avx })
                    table.push_back ({ count, shape, stereo, (count + shape) % 2 == 0, encoding });
    return table;
}

// Sections of bell, shelf and cut-like shapes at other settings per lane, gains from +15 to -12 dB
// and 0 dB (whose normalised b0 need not be exactly 1).
EqSection designed (int band, int lane, int variant)
{
    const EqBandSettings settings[] = { { 60.0f, 6.0f, 0.7f, true, 2 },   { 250.0f, -9.0f, 1.4f, true, 0 },
                                        { 1000.0f, 0.0f, 0.7f, true, 0 }, { 3500.0f, 15.0f, 4.0f, true, 0 },
                                        { 11000.0f, -12.0f, 0.5f, true, 1 } };
    auto s = settings[(band + variant) % 5];
    s.gainDb = s.gainDb * (lane == 0 ? 1.0f : 0.5f) + (float) variant * 1.5f;
    s.frequencyHz *= 1.0f + 0.1f * (float) lane;
    return EqStage::designBandCoefficients (s, rate, 0);
}

struct PlainState
{
    double s1 = 0.0, s2 = 0.0;
};

// One sample of the plain cascade: a and b the pair in, the pair out.
void plainStep (const std::vector<EqPairBand>& bands, std::vector<std::array<PlainState, 2>>& states, double& a, double& b)
{
    for (size_t j = 0; j < bands.size(); ++j)
    {
        const auto& band = bands[j];
        double in[2] { a, b };
        if (band.midSide)
        {
            in[0] = (a + b) * 0.5;
            in[1] = (a - b) * 0.5;
        }
        double out[2];
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto& q = band.section[lane];
            auto& s = states[j][(size_t) lane];
            const double y = q.b0 * in[lane] + s.s1;
            s.s1 = q.b1 * in[lane] - q.a1 * y + s.s2;
            s.s2 = q.b2 * in[lane] - q.a2 * y;
            out[lane] = y * band.trim[lane];
        }
        a = band.midSide ? out[0] + out[1] : out[0];
        b = band.midSide ? out[0] - out[1] : out[1];
    }
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

class EqPairBandCascade : public ::testing::TestWithParam<CascadeCase>
{
};
} // namespace

TEST_P (EqPairBandCascade, EveryBlockLengthGivesThePlainCascadeToTheBitAcrossASectionSwap)
{
    const auto& c = GetParam();
    const auto& shape = shapes[c.shape];
    const auto input = sorbel::test::makeNoise (2, length, 41u + (std::uint32_t) c.count);

    for (const int block : { 1, 7, 64, 97, 512 })
    {
        SCOPED_TRACE (c.name() + ", blocks of " + std::to_string (block));

        std::vector<std::array<EqSectionState, 2>> states ((size_t) c.count);
        std::vector<std::array<PlainState, 2>> plainStates ((size_t) c.count);
        std::vector<EqPairBand> bands ((size_t) c.count);
        for (int j = 0; j < c.count; ++j)
        {
            auto& band = bands[(size_t) j];
            band.section[0] = designed (j, 0, 0);
            band.section[1] = designed (j, 1, 0);
            if ((shape.trimmed & (1u << j)) != 0)
            {
                band.trim[0] = 0.8125 + 0.03 * j;
                band.trim[1] = 1.3 - 0.07 * j;
            }
            band.midSide = (shape.midSide & (1u << j)) != 0;
            band.state[0] = &states[(size_t) j][0];
            band.state[1] = &states[(size_t) j][1];
        }

        juce::AudioBuffer<float> output (2, length);
        output.clear();
        auto work = input;
        // The middle band's sections change at the first block boundary after a third of the run.
        const int swapAt = (length / 3 + block - 1) / block * block;

        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            if (start == swapAt)
            {
                auto& band = bands[(size_t) c.count / 2];
                band.section[0] = designed (c.count / 2, 0, 1);
                band.section[1] = designed (c.count / 2, 1, 2);
            }

            const float* inL = input.getReadPointer (0, start);
            const float* inR = c.stereo ? input.getReadPointer (1, start) : nullptr;
            float* outL = (c.inPlace ? work : output).getWritePointer (0, start);
            float* outR = c.stereo ? (c.inPlace ? work : output).getWritePointer (1, start) : nullptr;
            if (c.inPlace)
            {
                inL = outL;
                inR = outR;
            }
            runEqPairBands (bands.data(), c.count, inL, inR, outL, outR, n, c.encoding);

            const auto& result = c.inPlace ? work : output;
            for (int i = start; i < start + n; ++i)
            {
                double a = input.getSample (0, i);
                double b = c.stereo ? input.getSample (1, i) : a;
                plainStep (bands, plainStates, a, b);
                ASSERT_EQ (bitsOf (result.getSample (0, i)), bitsOf ((float) a)) << "first channel, sample " << i;
                if (c.stereo)
                {
                    ASSERT_EQ (bitsOf (result.getSample (1, i)), bitsOf ((float) b)) << "second channel, sample " << i;
                }
            }

            for (int j = 0; j < c.count; ++j)
                for (int lane = 0; lane < 2; ++lane)
                {
                    const auto& s = states[(size_t) j][(size_t) lane];
                    const auto& p = plainStates[(size_t) j][(size_t) lane];
                    ASSERT_EQ (bitsOf (s.s1), bitsOf (p.s1)) << "band " << j << " lane " << lane << " after sample " << start + n;
                    ASSERT_EQ (bitsOf (s.s2), bitsOf (p.s2)) << "band " << j << " lane " << lane << " after sample " << start + n;
                }
        }

        if (! c.stereo || ! c.inPlace)
        {
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (bitsOf (work.getSample (1, i)), bitsOf (input.getSample (1, i))) << "an untouched channel moved";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryCountAndShape, EqPairBandCascade, ::testing::ValuesIn (cascadeTable()),
                          [] (const ::testing::TestParamInfo<CascadeCase>& row) { return row.param.name(); });
