#pragma once

// What the peer benchmarks share beyond the stage benchmarks' harness: a peer fed consecutive
// blocks of a source as a host would, and a chain parameter set in its own units.

#include "processor/MasteringChainProcessor.h"

#include "../BenchmarkSupport.h"
#include "Lv2Peer.h"

namespace sorbel::bench
{
/** Runs the peer once per benchmark iteration on the next blockSize samples of source (stereo
    in, stereo out), wrapping at its end. */
inline void runPeerBlocks (benchmark::State& state, Lv2Peer& peer, const juce::AudioBuffer<float>& source, int blockSize)
{
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, source, c, offset, blockSize);
        peer.run (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
}

/** Sets a chain parameter to a value in its own units, as a host would. */
inline void setRaw (MasteringChainProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace sorbel::bench
