// The base-rate bands of the IIR models against a plain cascade written here: each channel in
// double precision through the enabled bands' sections in band order (transposed direct form II,
// the sections from the band designer), float in and out. The stage runs the bands in other
// shapes (channels in pairs, the band count fixed per run); its output must be the cascade's to
// the bit for every set of enabled bands and for one, two and three channels.

#include "EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test::eq;

constexpr double rate = 44100.0;
constexpr int length = 4000;
constexpr int block = 97;

const std::array<EqBandSettings, EqStage::numBands> bands { {
    { 80.0f, 3.0f, 0.7f, true, 2 },
    { 300.0f, -2.0f, 1.0f, true, 0 },
    { 1200.0f, 4.0f, 1.2f, true, 0 },
    { 5000.0f, -3.0f, 2.0f, true, 0 },
    { 12000.0f, 2.0f, 0.7f, true, 1 },
} };

struct CascadeCase
{
    unsigned enabledMask;  // bit k: band k on
    int channels;
    int model;             // 0 NATURAL, 1 DIGITAL (other Q shaping, same running)

    std::string name() const
    {
        return "bands " + std::to_string (enabledMask) + ", " + std::to_string (channels) + " channels, model "
             + std::to_string (model);
    }
};

std::vector<CascadeCase> cascadeTable()
{
    std::vector<CascadeCase> table;
    for (unsigned mask = 1; mask < (1u << EqStage::numBands); ++mask)
        for (const int channels : { 1, 2, 3 })
            table.push_back ({ mask, channels, mask % 3 == 0 ? 1 : 0 });
    return table;
}

// What the stage must give: every channel alone through the enabled sections in band order.
juce::AudioBuffer<float> plainCascade (const CascadeCase& c, const juce::AudioBuffer<float>& input)
{
    std::vector<EqSection> sections;
    for (int k = 0; k < EqStage::numBands; ++k)
        if ((c.enabledMask & (1u << k)) != 0)
            sections.push_back (EqStage::designBandCoefficients (bands[(size_t) k], rate, c.model));

    auto output = input;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        std::vector<double> s1 (sections.size()), s2 (sections.size());
        auto* x = output.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            double v = x[i];
            for (size_t j = 0; j < sections.size(); ++j)
            {
                const auto& q = sections[j];
                const double y = q.b0 * v + s1[j];
                s1[j] = q.b1 * v - q.a1 * y + s2[j];
                s2[j] = q.b2 * v - q.a2 * y;
                v = y;
            }
            x[i] = (float) v;

            // The stage sets tiny states to zero at the end of each block.
            if ((i + 1) % block == 0 || i + 1 == length)
                for (size_t j = 0; j < sections.size(); ++j)
                {
                    if (std::abs (s1[j]) < 1.0e-30) s1[j] = 0.0;
                    if (std::abs (s2[j]) < 1.0e-30) s2[j] = 0.0;
                }
        }
    }
    return output;
}

class EqBaseRateBands : public ::testing::TestWithParam<CascadeCase>
{
};
} // namespace

TEST_P (EqBaseRateBands, EveryBandAndChannelCountGivesThePlainCascadeToTheBit)
{
    const auto& c = GetParam();
    auto eq = std::make_unique<EqStage>();
    eq->model = eq->pendingModel = c.model;
    eq->prepare ({ rate, (juce::uint32) block, (juce::uint32) c.channels });
    for (int k = 0; k < EqStage::numBands; ++k)
    {
        const auto& b = bands[(size_t) k];
        eq->setBand (k, b.frequencyHz, b.gainDb, b.q, (c.enabledMask & (1u << k)) != 0, b.type);
    }

    const auto input = sorbel::test::makeNoise (c.channels, length, 29u + c.enabledMask);
    auto output = input;
    processInBlocks (*eq, output, block);
    const auto expected = plainCascade (c, input);

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << c.name() << ", channel " << ch << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (EveryEnabledSet, EqBaseRateBands, ::testing::ValuesIn (cascadeTable()),
                          [] (const ::testing::TestParamInfo<CascadeCase>& row)
                          {
                              return "bands" + std::to_string (row.param.enabledMask) + "_channels"
                                   + std::to_string (row.param.channels) + "_model" + std::to_string (row.param.model);
                          });
