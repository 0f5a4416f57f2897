// The power switch: switched off, the stage crossfades over 10 ms to its input delayed by its
// latency (so the latency never changes), then passes that delayed input only and clears every
// processing state once. Switched on again, it replays nothing of what it held, and it keeps the
// delayed input until the cleared path holds real audio again before it crossfades back.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr double fadeSamples = 0.01 * rate;

struct PowerCase
{
    const char* name;
    int model;
    bool hq;
    int latency;       // -1: the oversampler's, as the stage reports it
    double tolerance;  // of the path with flat bands against the delayed input
};

void PrintTo (const PowerCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<EqStage> stageFor (const PowerCase& c, float gainDb)
{
    auto eq = makeEq (rate, 2, c.model);
    setOnlyBand (*eq, 2, { 1000.0f, gainDb, 0.7f, true, 0 });
    if (c.hq)
        eq->requestHq (true);
    // The partial units' own band: a cut of the 1 kHz partial, so that their output differs from
    // the dry signal too (off in the flat runs).
    if (gainDb != 0.0f)
        for (auto* unit : { &eq->unitS1, &eq->unitS2, &eq->unitS3 })
        {
            unit->bands[0] = { true, 1000.0f, -0.5f, 2.0f, false };
            for (auto& scale : unit->channelBandScale)
                scale.fill (1.0f);
        }
    return eq;
}

// Runs the input through the stage in blocks, switching it off at offBlock and on at onBlock.
juce::AudioBuffer<float> renderSwitchingPower (EqStage& eq, const juce::AudioBuffer<float>& input, int block,
                                               int offBlock, int onBlock)
{
    auto output = input;
    for (int b = 0; b * block < output.getNumSamples(); ++b)
    {
        if (b == offBlock)
            eq.power = false;
        if (b == onBlock)
            eq.power = true;
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * block, block);
        eq.process (view);
    }
    return output;
}

class EqPower : public ::testing::TestWithParam<PowerCase>
{
};

TEST_P (EqPower, SwitchingOffCrossfadesToTheDelayedInputOver10msAndKeepsTheLatency)
{
    const auto& c = GetParam();
    for (const int block : { 64, 512 })
    {
        SCOPED_TRACE (block);
        const int switchBlock = 16384 / block;
        const auto input = makeSine (2, 24576, 1000.0, rate, 0.25f);

        auto twinStage = stageFor (c, 12.0f);
        const auto wet = runWithChange (*twinStage, input, block, -1, [] (EqStage&) {});
        const int latency = twinStage->getLatencySamples();
        auto eq = stageFor (c, 12.0f);
        const auto output = runWithChange (*eq, input, block, switchBlock, [] (EqStage& e) { e.power = false; });
        EXPECT_EQ (eq->getLatencySamples(), latency) << "the latency stays with the switch";
        if (c.latency >= 0)
        {
            EXPECT_EQ (latency, c.latency);
        }

        const auto dry = delayedCopy (input, latency);
        double worst = 0.0;
        double mix = 1.0;
        for (int b = switchBlock; b * block < input.getNumSamples(); ++b)
        {
            const double next = std::max (0.0, mix - block / fadeSamples);
            for (int k = 0; k < block; ++k)
            {
                const int i = b * block + k;
                const double g = mix + (next - mix) * rampUp (k, block);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double expected = dry.getSample (ch, i) + (wet.getSample (ch, i) - dry.getSample (ch, i)) * g;
                    worst = std::max (worst, std::abs (output.getSample (ch, i) - expected));
                }
            }
            mix = next;
        }
        EXPECT_LT (worst, 1.0e-5);
        EXPECT_EQ (eq->mix, 0.0f);
    }
}

TEST_P (EqPower, AfterALoudPassageSwitchingOnAgainReplaysNothing)
{
    const auto& c = GetParam();
    constexpr int block = 512;
    constexpr int offBlock = 94, onBlock = 150, totalBlocks = 220;

    // Loud noise up to the block that switches off, silence after it.
    auto input = makeNoise (2, totalBlocks * block, 21u, 0.9f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (input.getWritePointer (ch) + offBlock * block, (totalBlocks - offBlock) * block);

    auto eq = stageFor (c, 12.0f);
    const auto output = renderSwitchingPower (*eq, input, block, offBlock, onBlock);

    // The dry path plays the passage's last latency's worth after the switch; then silence, also
    // once the stage runs again.
    const int quietFrom = offBlock * block + eq->getLatencySamples() + block;
    EXPECT_EQ (output.getMagnitude (quietFrom, totalBlocks * block - quietFrom), 0.0f);
    EXPECT_GT (output.getMagnitude (offBlock * block - block, block), 0.1f) << "the passage itself came through";
}

TEST_P (EqPower, SwitchingOnAgainKeepsTheSignalWhileTheClearedPathFills)
{
    const auto& c = GetParam();
    constexpr int block = 512;
    constexpr int offBlock = 30, onBlock = 60, totalBlocks = 100;
    const auto input = makeSine (2, totalBlocks * block, 440.0, rate, 0.25f);

    auto eq = stageFor (c, 0.0f);
    const auto output = renderSwitchingPower (*eq, input, block, offBlock, onBlock);
    EXPECT_EQ (eq->mix, 1.0f);

    // Flat bands: on, off and every crossfade between them are the input delayed by the latency;
    // a cleared path heard too early is a gap of its latency.
    const auto expected = delayedCopy (input, eq->getLatencySamples());
    EXPECT_LT (maxDifference (output, expected, (offBlock - 4) * block), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (Models, EqPower,
    ::testing::Values (PowerCase { "Natural", 0, false, 0, 1.0e-6 },
                       PowerCase { "NaturalHq", 0, true, -1, 1.0e-2 },  // the oversampler's half sample the dry delay cannot follow
                       PowerCase { "Linear", EqStage::linearModel, false, 1024, 5.0e-4 },
                       PowerCase { "PartialS1", 5, false, 3072, 1.0e-6 },
                       PowerCase { "PartialF", 11, false, 3327, 2.0e-6 }),
    [] (const ::testing::TestParamInfo<PowerCase>& c) { return std::string (c.param.name); });
} // namespace
