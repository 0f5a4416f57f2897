// Switching the limiter between SMOOTH and another mode through the processor: the old engine
// fades out, the chain holds near silence while the new engine fills its latency, the new one
// fades in, with no step in the output larger than the fades' own; the switch allocates nothing,
// and the reported latency follows the engine.

#include "dsp/limiter/LimiterTestSupport.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorInternals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr float amplitude = 0.25f;
constexpr double toneHz = 220.0;

// A processor with only the limiter on and no DC cut, prepared at 48 kHz / 512.
std::unique_ptr<MasteringChainProcessor> makeProcessor()
{
    auto processor = std::make_unique<MasteringChainProcessor>();
    processor->prepareToPlay (fs, blockSize);
    switchOffAllModules (*processor);
    setParameter (*processor, pid::limPower, 1.0f);
    setParameter (*processor, pid::dcCut, 0.0f);
    return processor;
}

// Processes the tone block by block; the mode changes to `to` before block `switchBlock`. Counts
// the allocations of the switch block and the three after it.
juce::AudioBuffer<float> run (MasteringChainProcessor& processor, int from, int to, int switchBlock, int numBlocks,
                              std::size_t& switchAllocations)
{
    setParameter (processor, pid::limMode, static_cast<float> (from));
    auto output = makeSine (2, numBlocks * blockSize, toneHz, fs, amplitude);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == switchBlock)
            setParameter (processor, pid::limMode, static_cast<float> (to));
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        if (b >= switchBlock && b < switchBlock + 4)
        {
            const ScopedAllocationCount count;
            processor.processBlock (block, midi);
            switchAllocations += count.count();
        }
        else
        {
            processor.processBlock (block, midi);
        }
    }
    return output;
}

TEST (SmoothEngineSwitch, FadesOutHoldsAndFadesInWithoutAClick)
{
    // The tone's own largest step is 2 pi f / fs x amplitude; the 1.8 ms fade-out and the 5 ms
    // fade-in add at most amplitude / (fs x 0.0018) to it. A click (an unfaded cut) would be a
    // step of the order of the amplitude.
    const double toneStep = 2.0 * juce::MathConstants<double>::pi * toneHz / fs * amplitude;
    const double allowedStep = toneStep + amplitude / (fs * 0.0018) + 1.0e-4;

    const struct
    {
        int from, to;
        const char* name;
    } switches[] { { 1, 3, "STANDARD -> SMOOTH" }, { 3, 4, "SMOOTH -> CLEAN" }, { 3, 1, "SMOOTH -> STANDARD" } };

    for (const auto& s : switches)
    {
        SCOPED_TRACE (s.name);
        constexpr int switchBlock = 40;
        auto processorOwner = makeProcessor();
        auto& processor = *processorOwner;
        std::size_t allocations = 0;
        const auto output = run (processor, s.from, s.to, switchBlock, 80, allocations);
        const int switchAt = switchBlock * blockSize;

        double largestStep = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = blockSize; i < output.getNumSamples(); ++i)
                largestStep = std::max (largestStep, (double) std::abs (output.getSample (c, i) - output.getSample (c, i - 1)));
        EXPECT_LE (largestStep, allowedStep);
        std::printf ("[ smooth ] %s: largest step %.5f (tone alone %.5f, allowed %.5f)\n", s.name, largestStep, toneStep, allowedStep);

        // The fade-out is done within the switch block; then near silence for at least the new
        // engine's latency plus 64 samples (the hold).
        const int newLatency = s.to == 3 ? internals (processor).smoothLimiter().getLatencySamples() : internals (processor).limiterCore().getLatencySamples();
        const int quietFrom = switchAt + static_cast<int> (fs * 0.0018) + 1;
        int quietRun = 0;
        for (int i = quietFrom; i < output.getNumSamples(); ++i, ++quietRun)
            if (std::abs (output.getSample (0, i)) > 0.02f * amplitude || std::abs (output.getSample (1, i)) > 0.02f * amplitude)
                break;
        EXPECT_GE (quietRun, newLatency + 64 - blockSize) << "hold too short";

        // Then the tone is back at its level through the new engine.
        const int back = switchAt + blockSize + newLatency + 64 + static_cast<int> (fs * 0.005) + blockSize;
        ASSERT_LT (back, output.getNumSamples());
        const auto tail = limiter::tailFrom (output, back);
        EXPECT_NEAR (peak (tail), amplitude, 0.01f * amplitude);

        EXPECT_EQ (allocations, 0u) << "the switch allocated on the audio thread";
        EXPECT_EQ (processor.computeTotalLatency(), newLatency);
    }
}

TEST (SmoothEngineSwitch, SmoothRaisesTheChainLatencyBy2048OverTheCore)
{
    auto processorOwner = makeProcessor();
    auto& processor = *processorOwner;
    setParameter (processor, pid::limMode, 1.0f);
    const int coreLatency = processor.computeTotalLatency();
    setParameter (processor, pid::limMode, 3.0f);
    EXPECT_EQ (processor.computeTotalLatency(), coreLatency + 2048);
}
} // namespace

namespace
{
TEST (SmoothEngineBypass, APulseArrivesAfterTheReportedLatencyWithTheBypassOnAndOff)
{
    for (const bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "lim_bypass on" : "lim_bypass off");
        auto processor = makeProcessor();
        setParameter (*processor, pid::limMode, 3.0f);
        setParameter (*processor, pid::limBypass, bypass ? 1.0f : 0.0f);
        setParameter (*processor, pid::limIngain, 6.0f);
        const int latency = processor->computeTotalLatency();
        EXPECT_EQ (latency, internals (*processor).smoothLimiter().getLatencySamples());

        const int at = 6000;
        const auto output = processInBlocks (*processor, limiter::makeSmoothPulse (2, at + latency + 4096, at, 0.2f), { 512 });
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (indexOfPeak (output, c) - at, latency) << "channel " << c;
            // Bypassed, the engine's +6 dB input gain is not applied.
            EXPECT_NEAR (output.getSample (c, at + latency), bypass ? 0.2f : 0.4f, 0.004f) << "channel " << c;
        }
    }
}
} // namespace
