#pragma once

#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace sorbel::test
{
// Sets a parameter in its own units, as a host or the editor would.
inline void setParameter (MasteringChainProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Switches every module of the chain off before the first block, so that a test sees the block
// driver's own work (DC cut, gains, fades, routing) and nothing of the modules' processing.
inline void switchOffAllModules (MasteringChainProcessor& processor)
{
    for (const auto* id : modulePowerIds)
        setParameter (processor, id, 0.0f);
}

// A stereo buffer holding one value everywhere.
inline juce::AudioBuffer<float> constantBuffer (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    return buffer;
}

// Runs a whole stereo signal through the processor in blocks of the given sizes (repeated).
inline juce::AudioBuffer<float> processInBlocks (MasteringChainProcessor& processor,
                                                 const juce::AudioBuffer<float>& input,
                                                 std::initializer_list<int> blockSizes)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    const std::vector<int> sizes (blockSizes);
    size_t which = 0;

    for (int offset = 0; offset < output.getNumSamples();)
    {
        const auto length = juce::jmin (sizes[which++ % sizes.size()], output.getNumSamples() - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset, length);
        processor.processBlock (block, midi);
        offset += length;
    }

    return output;
}
} // namespace sorbel::test
