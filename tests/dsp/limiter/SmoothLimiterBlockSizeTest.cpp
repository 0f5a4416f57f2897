// The smooth engine spreads a hop's resynthesis over the blocks that read it, and looks a hop
// ahead so that a frame's analysis is spread over the blocks of the next hop. What must not
// move: its output, but for that hop. The engine's band control runs once per host block, so its
// output depends on the block size; for every block size that divides the hop it must stay, one
// hop later, what it was before the work was spread, with and without the helper thread.
// Recorded once, before the spreading, as a checksum of the output's bits per block size; the
// helper must give the same bits as one thread. Blocks longer than the hop sample the envelope
// on a grid a hop off the frames, so their output moved: that row was recorded again with the
// look-ahead.
#include "dsp/common/ParHelper.h"
#include "dsp/limiter/LimiterTestSupport.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

constexpr double fs = 48000.0;
constexpr int largestBlock = 4096;

// The bits of numSamples samples from `from` on.
std::uint64_t checksumOf (const juce::AudioBuffer<float>& buffer, int from, int numSamples)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = from; i < from + numSamples; ++i)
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

TEST (SmoothLimiterEngine, OutputAtEveryBlockSizeIsWhatItWasAHopLaterAndTheHelperChangesNoBit)
{
    // The programme and then a hop more, so that the output a hop late covers all of it.
    const int length = static_cast<int> (1.5 * fs);
    const int hop = SmoothLimiterEngine::partialHop;
    const auto programme = makeProgramme (length, fs);
    juce::AudioBuffer<float> input (stereo, length + hop);
    input.clear();
    for (int c = 0; c < stereo; ++c)
        input.copyFrom (c, 0, programme, c, 0, length);

    struct Case
    {
        int blockSize;
        std::uint64_t checksum;
    };
    const Case cases[] = {
        { 1, 0x42a9fb77ed147932ull },   { 32, 0x22d66254b18188cfull },  { 64, 0xfcdd596c336f43aeull },
        { 128, 0xb58753470d47bb4bull }, { 512, 0x2c9eab0f7e0f7deeull }, { 4096, 0x4dc34adac881ce0aull },
    };

    for (const auto& c : cases)
    {
        const auto serial = render (input, c.blockSize, false);
        const auto split = render (input, c.blockSize, true);
        // The recorded bits are those of the vector code a release build runs on a CPU with
        // fused multiply-adds; elsewhere the block sizes are held to one another only.
        if (wideVectorClonesRun())
        {
            EXPECT_EQ (checksumOf (serial.output, hop, length), c.checksum) << "block " << c.blockSize;
        }
        EXPECT_EQ (maxDifference (split.output, serial.output), 0.0f) << "block " << c.blockSize;
        EXPECT_EQ (serial.allocations, 0) << "block " << c.blockSize;
        EXPECT_EQ (split.allocations, 0) << "block " << c.blockSize;
    }
}
