// The saturator's alignment delay against the definition of a delay: each channel's output is its
// input of `delay` samples before since the last reset, and silence before that; whatever the
// block sizes, the channel count of each block and where the resets fall.

#include "dsp/saturator/AlignmentDelay.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

namespace
{
struct DelayCase
{
    const char* name;
    int delay;
    std::vector<int> blocks;        // block lengths in turn
    std::vector<int> channelsPerBlock;  // channels each block carries (cycled)
    int resetBeforeBlock;           // -1 for none
};

constexpr int maxDelay = 4096;

const DelayCase delayCases[] = {
    { "none", 0, { 512, 512, 7 }, { 2 }, -1 },
    { "one sample, single samples", 1, { 1, 1, 1, 1, 1, 3 }, { 2 }, -1 },
    { "oversampler's latency, host blocks", 41, { 512, 512, 512, 100, 512 }, { 2 }, -1 },
    { "odd blocks shorter than the delay", 41, { 5, 17, 3, 40, 41, 42, 1 }, { 2 }, -1 },
    { "longest, past the ring's end", maxDelay, { 4000, 4000, 512, 4097, 9 }, { 2 }, -1 },
    { "longest less one, wrapping within a block", maxDelay - 1, { 4096, 4096, 4096 }, { 2 }, -1 },
    { "mono and stereo blocks in turn", 41, { 512, 300, 512, 64, 7 }, { 2, 1 }, -1 },
    { "reset in the middle", 41, { 512, 512, 512, 512 }, { 2 }, 2 },
};

class AlignmentDelayCase : public ::testing::TestWithParam<DelayCase> {};

TEST_P (AlignmentDelayCase, GivesEachChannelItsInputOfTheDelayBefore)
{
    const auto& c = GetParam();
    AlignmentDelay line;
    line.prepare (2, maxDelay);
    line.setDelay (c.delay);

    int total = 0;
    for (auto n : c.blocks)
        total += n;
    const auto input = sorbel::test::makeNoise (2, total, 77, 0.5f);

    // What each channel has taken in since the last reset: the reference's whole history.
    std::vector<std::vector<float>> history (2);
    int offset = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b)
    {
        const auto n = c.blocks[b];
        const auto channels = c.channelsPerBlock[b % c.channelsPerBlock.size()];
        if (static_cast<int> (b) == c.resetBeforeBlock)
        {
            line.reset();
            for (auto& h : history)
                h.clear();
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            std::vector<float> block (input.getReadPointer (ch, offset), input.getReadPointer (ch, offset) + n);
            line.process (ch, block.data(), n);
            auto& h = history[static_cast<size_t> (ch)];
            for (int i = 0; i < n; ++i)
            {
                h.push_back (input.getSample (ch, offset + i));
                const auto at = static_cast<int> (h.size()) - 1 - c.delay;
                const auto expected = at >= 0 ? h[static_cast<size_t> (at)] : 0.0f;
                ASSERT_EQ (block[static_cast<size_t> (i)], expected) << c.name << ", block " << b << ", channel " << ch << ", sample " << i;
            }
        }
        offset += n;
    }
}

INSTANTIATE_TEST_SUITE_P (Delays, AlignmentDelayCase, ::testing::ValuesIn (delayCases));
} // namespace
