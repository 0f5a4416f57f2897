// The base-rate bands of the IIR models against a plain cascade written here: each channel in
// double precision through the enabled bands' sections in band order (transposed direct form II,
// the sections from the band designer), float in and out. The stage runs the bands in other
// shapes (channels in pairs, the band count fixed per run, the bands as a wavefront); its output
// must be the cascade's to the bit for every set of enabled bands and for one, two and three
// channels. A second table adds host blocks of 1 to 512 samples, a band weighted left/right or
// mid/side, and a gain that glides while the signal runs (the sections swapped between blocks).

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

namespace
{
enum class Variant
{
    plain,
    weightedLeftRight,
    weightedMidSide,
    gainGlide
};

constexpr const char* variantNames[] = { "plain", "weightedLeftRight", "weightedMidSide", "gainGlide" };

struct BlockCase
{
    unsigned enabledMask;
    int channels;
    Variant variant;

    std::string name() const
    {
        return "bands" + std::to_string (enabledMask) + "_channels" + std::to_string (channels) + "_"
             + variantNames[(int) variant];
    }
};

std::vector<BlockCase> blockTable()
{
    std::vector<BlockCase> table;
    // One set of each size, the weighted band (band 1 or 3) among them where there are two or more.
    for (const unsigned mask : { 0b00100u, 0b01010u, 0b01011u, 0b11110u, 0b11111u })
        for (const int channels : { 1, 2, 3 })
            for (int v = 0; v < 4; ++v)
                table.push_back ({ mask, channels, (Variant) v });
    return table;
}

constexpr int blockLength = 1600;
constexpr int weightedBand = 3;
constexpr float weight = 0.4f;

// Gains of three sets, each band's times a set's factor.
constexpr float gainFactors[] = { 1.0f, -2.5f, 0.0f };

// The sections a block runs, designed as the stage designs them from the settings it applied in
// that block: per channel of the first pair (lanes 0 and 1) and for the channels after it.
struct BlockSections
{
    std::vector<int> bands;                 // enabled, in order
    std::vector<std::array<EqSection, 2>> pair;
    std::vector<bool> weighted, midSide;
    std::vector<EqSection> single;
};

BlockSections sectionsOf (const EqStage& eq, int model, int channels)
{
    BlockSections out;
    for (int k = 0; k < EqStage::numBands; ++k)
    {
        const auto& band = eq.appliedBands[(size_t) k];
        if (! band.enabled)
            continue;
        const auto w = eq.appliedWeights[(size_t) k];
        const bool isWeighted = channels >= 2 && std::abs (w) > 1.0e-4f;
        auto first = band, second = band;
        first.gainDb = band.gainDb * std::min (1.0f - w, 1.0f);
        second.gainDb = band.gainDb * std::min (1.0f + w, 1.0f);
        const auto plain = EqStage::designBandCoefficients (band, rate, model);
        out.bands.push_back (k);
        out.weighted.push_back (isWeighted);
        out.midSide.push_back (isWeighted && eq.appliedMidSide[(size_t) k].load());
        out.pair.push_back (isWeighted ? std::array<EqSection, 2> { EqStage::designBandCoefficients (first, rate, model),
                                                                    EqStage::designBandCoefficients (second, rate, model) }
                                       : std::array<EqSection, 2> { plain, plain });
        out.single.push_back (plain);
    }
    return out;
}

struct SectionMemory
{
    double s1 = 0.0, s2 = 0.0;

    double run (const EqSection& q, double x)
    {
        const double y = q.b0 * x + s1;
        s1 = q.b1 * x - q.a1 * y + s2;
        s2 = q.b2 * x - q.a2 * y;
        return y;
    }

    void flush()
    {
        if (std::abs (s1) < 1.0e-30) s1 = 0.0;
        if (std::abs (s2) < 1.0e-30) s2 = 0.0;
    }
};

class EqBaseRateBandsInBlocks : public ::testing::TestWithParam<BlockCase>
{
};
} // namespace

TEST_P (EqBaseRateBandsInBlocks, EveryHostBlockLengthGivesThePlainCascadeToTheBit)
{
    const auto& c = GetParam();
    const auto input = sorbel::test::makeNoise (c.channels, blockLength, 53u + c.enabledMask);
    int round = 0;

    for (const int block : { 1, 7, 64, 97, 512 })
    {
        SCOPED_TRACE (c.name() + ", blocks of " + std::to_string (block));
        const float factor = gainFactors[round++ % 3];
        const int model = 0;

        auto eq = std::make_unique<EqStage>();
        eq->prepare ({ rate, (juce::uint32) 512, (juce::uint32) c.channels });
        for (int k = 0; k < EqStage::numBands; ++k)
        {
            const auto& b = bands[(size_t) k];
            eq->setBand (k, b.frequencyHz, b.gainDb * factor, b.q, (c.enabledMask & (1u << k)) != 0, b.type);
        }
        if (c.variant == Variant::weightedLeftRight || c.variant == Variant::weightedMidSide)
            eq->setBandWeight (weightedBand, weight, c.variant == Variant::weightedMidSide);

        // Every channel's memory of every band: [band][channel].
        std::vector<std::vector<SectionMemory>> memory (EqStage::numBands, std::vector<SectionMemory> ((size_t) c.channels));
        auto output = input;
        const int glideAt = blockLength / 4 / block;

        for (int start = 0, index = 0; start < blockLength; start += block, ++index)
        {
            if (c.variant == Variant::gainGlide && index == glideAt)
            {
                // The last enabled band moves by 9 dB: it glides over the next blocks.
                for (int k = EqStage::numBands - 1; k >= 0; --k)
                    if ((c.enabledMask & (1u << k)) != 0)
                    {
                        const auto& b = bands[(size_t) k];
                        eq->setBand (k, b.frequencyHz, b.gainDb * factor + 9.0f, b.q, true, b.type);
                        break;
                    }
            }

            const int n = std::min (block, blockLength - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), c.channels, start, n);
            eq->process (view);

            const auto sections = sectionsOf (*eq, model, c.channels);
            for (int i = start; i < start + n; ++i)
            {
                // The first pair together (a weighted band mixes its channels), then the rest alone.
                double a = input.getSample (0, i);
                double b = c.channels >= 2 ? input.getSample (1, i) : 0.0;
                for (size_t j = 0; j < sections.bands.size(); ++j)
                {
                    auto& m = memory[(size_t) sections.bands[j]];
                    const auto& q = sections.pair[j];
                    if (sections.midSide[j])
                    {
                        const double mid = m[0].run (q[0], (a + b) * 0.5), side = m[1].run (q[1], (a - b) * 0.5);
                        a = mid + side;
                        b = mid - side;
                        continue;
                    }
                    a = m[0].run (q[0], a);
                    if (c.channels >= 2)
                        b = m[1].run (q[1], b);
                }
                ASSERT_EQ (output.getSample (0, i), (float) a) << "channel 0, sample " << i;
                if (c.channels >= 2)
                {
                    ASSERT_EQ (output.getSample (1, i), (float) b) << "channel 1, sample " << i;
                }

                for (int ch = 2; ch < c.channels; ++ch)
                {
                    double x = input.getSample (ch, i);
                    for (size_t j = 0; j < sections.bands.size(); ++j)
                        if (! sections.weighted[j])
                            x = memory[(size_t) sections.bands[j]][(size_t) ch].run (sections.single[j], x);
                    ASSERT_EQ (output.getSample (ch, i), (float) x) << "channel " << ch << ", sample " << i;
                }
            }

            for (const int k : sections.bands)
                for (auto& m : memory[(size_t) k])
                    m.flush();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryBlockLength, EqBaseRateBandsInBlocks, ::testing::ValuesIn (blockTable()),
                          [] (const ::testing::TestParamInfo<BlockCase>& row) { return row.param.name(); });
