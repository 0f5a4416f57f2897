// The smooth engine spreads a hop's resynthesis over the blocks that read it. What must not
// move: its output. The engine's band control runs once per host block, so its output depends on
// the block size; for every block size it must stay what it was before the work was spread,
// with and without the helper thread. Recorded once, before the spreading, as a checksum of the
// output's bits per block size; the helper must give the same bits as one thread.

#include "dsp/common/ParHelper.h"
#include "dsp/limiter/LimiterTestSupport.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

constexpr double fs = 48000.0;
constexpr int largestBlock = 4096;

std::uint64_t checksumOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            const float x = buffer.getSample (c, i);
            std::memcpy (&bits, &x, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

struct Render
{
    juce::AudioBuffer<float> output;
    int allocations = 0;
};

Render render (const juce::AudioBuffer<float>& input, int blockSize, bool withHelper)
{
    auto engine = std::make_unique<SmoothLimiterEngine>();
    engine->prepare ({ fs, static_cast<juce::uint32> (largestBlock), stereo });
    engine->engineCeiling = std::pow (10.0f, -1.0f / 20.0f);
    engine->core.ceilingDb = -1.0f;
    engine->core.ceiling = engine->engineCeiling;
    engine->engineInputGain = std::pow (10.0f, 12.0f / 20.0f);
    engine->impactAmount = 0.7f;

    sorbel::ParHelper helper ("smooth block test helper");
    if (withHelper)
    {
        EXPECT_TRUE (helper.start (fs, blockSize));
        for (int i = 0; i < 200 && ! helper.isAccepting(); ++i)
            juce::Thread::sleep (5);
        engine->setHelper (&helper);
        engine->useHelper = true;
    }

    Render result { juce::AudioBuffer<float> (input), 0 };
    {
        ScopedAllocationCount counter;
        for (int offset = 0; offset < input.getNumSamples(); offset += blockSize)
        {
            const int length = juce::jmin (blockSize, input.getNumSamples() - offset);
            juce::AudioBuffer<float> block (result.output.getArrayOfWritePointers(), stereo, offset, length);
            engine->process (block);
        }
        result.allocations = static_cast<int> (counter.count());
    }
    helper.stop();
    return result;
}
} // namespace

TEST (SmoothLimiterEngine, OutputAtEveryBlockSizeIsWhatItWasAndTheHelperChangesNoBit)
{
    const auto input = makeProgramme (static_cast<int> (1.5 * fs), fs);

    struct Case
    {
        int blockSize;
        std::uint64_t checksum;
    };
    const Case cases[] = {
        { 1, 0x42a9fb77ed147932ull },   { 32, 0x22d66254b18188cfull },  { 64, 0xfcdd596c336f43aeull },
        { 128, 0xb58753470d47bb4bull }, { 512, 0x2c9eab0f7e0f7deeull }, { 4096, 0xe5af812e102ad773ull },
    };

    for (const auto& c : cases)
    {
        const auto serial = render (input, c.blockSize, false);
        const auto split = render (input, c.blockSize, true);
        EXPECT_EQ (checksumOf (serial.output), c.checksum) << "block " << c.blockSize;
        EXPECT_EQ (maxDifference (split.output, serial.output), 0.0f) << "block " << c.blockSize;
        EXPECT_EQ (serial.allocations, 0) << "block " << c.blockSize;
        EXPECT_EQ (split.allocations, 0) << "block " << c.blockSize;
    }
}
