#include "HostedSorbel.h"

#include "host/MessagePump.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// What the built module allocates on the audio thread, as a host sees it. The counter of
// tests/support replaces the allocator in this test binary; the module resolves malloc and
// operator new through the process's global symbols, so its own allocations (the VST3 client's
// included) count on the calling thread while the counter is armed around each processBlock.
// JUCE's hosting side of processBlock allocates nothing once prepared, so what counts is the
// module's.
namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 400; // about 4.3 s

// The processor's first block after its first prepareToPlay finishes setting up and is held to
// account by the processor's own tests; from the second block on, nothing may allocate.
constexpr int firstCountedBlock = 1;

using PerBlock = std::vector<std::size_t>;

// Allocations made inside each processBlock call of `blocks` blocks of the test signal.
// `beforeBlock` runs first, outside the counter, as a host writes its automation before it
// calls the engine.
PerBlock countPerBlock (juce::AudioPluginInstance& plugin, const std::function<void (int)>& beforeBlock)
{
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (sampleRate, blockSize);
    host::pumpMessages (50);

    const auto input = hosttest::testSignal (sampleRate, blockSize * blocks);
    juce::AudioBuffer<float> block (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    PerBlock counts;
    counts.reserve (blocks);

    for (int b = 0; b < blocks; ++b)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, input, channel % input.getNumChannels(), b * blockSize, blockSize);

        if (beforeBlock)
            beforeBlock (b);

        test::ScopedAllocationCount counter;
        plugin.processBlock (block, midi);
        counts.push_back (counter.count());
    }

    plugin.releaseResources();
    return counts;
}

std::size_t countedTotal (const PerBlock& counts)
{
    std::size_t total = 0;
    for (auto b = static_cast<std::size_t> (firstCountedBlock); b < counts.size(); ++b)
        total += counts[b];
    return total;
}

std::string describe (const PerBlock& counts)
{
    std::string blocksSeen;
    int blocksThatAllocated = 0;

    for (auto b = static_cast<std::size_t> (firstCountedBlock); b < counts.size(); ++b)
        if (counts[b] > 0 && blocksThatAllocated++ < 6)
            blocksSeen += " block " + std::to_string (b) + ": " + std::to_string (counts[b]) + ";";

    return std::to_string (blocksThatAllocated) + " of " + std::to_string (counts.size() - firstCountedBlock)
         + " blocks allocated," + blocksSeen;
}

// A slow sweep over most of the range, with a different phase for each parameter.
float automationValue (int block, std::size_t parameterIndex)
{
    const auto phase = 6.283185307179586 * (block / 97.0 + static_cast<double> (parameterIndex) / 13.0);
    return static_cast<float> (0.5 + 0.45 * std::sin (phase));
}

TEST (HostedAllocation, ProcessingAtDefaultsAllocatesNothingInAnyBlock)
{
    auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    const auto counts = countPerBlock (*plugin, {});
    EXPECT_EQ (countedTotal (counts), 0u) << describe (counts);
}

TEST (HostedAllocation, AutomatingEveryContinuousParameterAllocatesNothingInAnyBlock)
{
    auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    std::vector<juce::AudioProcessorParameter*> moved;
    for (auto* parameter : plugin->getParameters())
        if (parameter->isAutomatable() && parameter != plugin->getBypassParameter()
            && parameter->getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps())
            moved.push_back (parameter);

    ASSERT_GT (moved.size(), 90u);

    // A hosted parameter's setValue is what a host's automation does: the value travels to the
    // processor in the next block's parameter changes and to the edit controller.
    const auto counts = countPerBlock (*plugin, [&] (int b)
    {
        for (std::size_t i = 0; i < moved.size(); ++i)
            moved[i]->setValue (automationValue (b, i));
    });

    EXPECT_EQ (countedTotal (counts), 0u) << "moving " << moved.size() << " parameters: " << describe (counts);
}
} // namespace
