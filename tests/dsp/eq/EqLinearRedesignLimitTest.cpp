// LINEAR designs a new kernel at most once per 15 ms of audio and glides the kernel in use 20 %
// of the way to the newest design each block. The test holds the stage's output against a model
// of that rule: the kernel in use is a mix of the kernels designed for the settings the test
// moves between, so each output block is the same mix of renders made with each kernel alone.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr int movedBand = 2;
constexpr float bandHz = 1500.0f;
constexpr float bandQ = 1.0f;
constexpr std::array<float, 3> gainsDb { 0.0f, 9.0f, -9.0f };  // the start and the two moves

// A LINEAR stage prepared with the moved band at gainsDb[setting]: it designs that kernel in
// prepare and starts with it in use, without a glide.
std::unique_ptr<EqStage> linearStage (double rate, int block, int setting)
{
    auto eq = std::make_unique<EqStage>();
    eq->model = eq->pendingModel = EqStage::linearModel;
    eq->setBand (movedBand, bandHz, gainsDb[(size_t) setting], bandQ, true, 0);
    eq->prepare ({ rate, (juce::uint32) block, 2 });
    return eq;
}

// Moves the band at once (as the first sync after a prepare does), so the test sees the design
// limit alone rather than the bands' own 35 ms glide.
void moveAtOnce (EqStage& eq, int setting)
{
    eq.bandSynced[(size_t) movedBand] = false;
    eq.setBand (movedBand, bandHz, gainsDb[(size_t) setting], bandQ, true, 0);
}

struct LimitCase
{
    double rate;
    int block;
    int firstMoveBlock;
    double secondMoveAfterMs;
};

TEST (EqLinearRedesignLimit, MovesFiveMillisecondsApartDesignNowAndAgainFifteenMillisecondsOfAudioLater)
{
    const LimitCase cases[] { { 48000.0, 48, 10, 5.0 }, { 44100.0, 64, 7, 5.0 }, { 96000.0, 96, 12, 5.0 },
                              { 48000.0, 512, 3, 10.7 }, { 48000.0, 32, 20, 14.0 } };

    for (const auto& c : cases)
    {
        const int blocks = 80;
        const int length = blocks * c.block;
        const auto input = makeNoise (2, length, 31u, 0.25f);
        const int secondMoveBlock = c.firstMoveBlock + (int) std::lround (c.secondMoveAfterMs * 0.001 * c.rate / c.block);
        const std::string name = std::to_string ((int) c.rate) + " Hz, blocks of " + std::to_string (c.block)
                               + ", moves at blocks " + std::to_string (c.firstMoveBlock) + " and "
                               + std::to_string (secondMoveBlock);

        // Each kernel alone, over the same input.
        std::array<juce::AudioBuffer<float>, 3> alone;
        for (int s = 0; s < 3; ++s)
        {
            auto eq = linearStage (c.rate, c.block, s);
            alone[(size_t) s] = input;
            processInBlocks (*eq, alone[(size_t) s], c.block);
        }

        // The stage under test, with the two moves.
        auto eq = linearStage (c.rate, c.block, 0);
        auto output = input;
        for (int k = 0; k < blocks; ++k)
        {
            if (k == c.firstMoveBlock)
                moveAtOnce (*eq, 1);
            if (k == secondMoveBlock)
                moveAtOnce (*eq, 2);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, k * c.block, c.block);
            eq->process (view);
        }

        // The rule: a pending design runs at the first block that starts at least 15 ms of audio
        // after the block of the previous design (the first after prepare runs at once), and
        // takes the settings of that moment; every block then moves the kernel in use 20 % of
        // the way to the newest design.
        std::array<double, 3> inUse { 1.0, 0.0, 0.0 }, target { 1.0, 0.0, 0.0 };
        bool pending = false;
        int latest = 0;
        long long lastDesignStart = -1;
        std::vector<int> designBlocks;
        double worst = 0.0;
        int worstBlock = -1;

        for (int k = 0; k < blocks; ++k)
        {
            const long long start = (long long) k * c.block;
            if (k == c.firstMoveBlock) { pending = true; latest = 1; }
            if (k == secondMoveBlock) { pending = true; latest = 2; }
            if (pending && (lastDesignStart < 0 || (double) (start - lastDesignStart) >= 0.015 * c.rate))
            {
                target = { 0.0, 0.0, 0.0 };
                target[(size_t) latest] = 1.0;
                pending = false;
                lastDesignStart = start;
                designBlocks.push_back (k);
            }
            for (size_t s = 0; s < 3; ++s)
                inUse[s] += 0.2 * (target[s] - inUse[s]);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = (int) start; i < (int) start + c.block; ++i)
                {
                    double expected = 0.0;
                    for (size_t s = 0; s < 3; ++s)
                        expected += inUse[s] * alone[s].getSample (ch, i);
                    const auto difference = std::abs (output.getSample (ch, i) - expected);
                    if (! (difference <= worst))
                    {
                        worst = difference;
                        worstBlock = k;
                    }
                }
        }

        ASSERT_EQ (designBlocks.size(), 2u) << name;  // the model's own premise: two designs
        EXPECT_LT (worst, 2.0e-5) << name << ": worst at block " << worstBlock << " (designs expected at blocks "
                                  << designBlocks[0] << " and " << designBlocks[1] << ")";
    }
}
} // namespace
