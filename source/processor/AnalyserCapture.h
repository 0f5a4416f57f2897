#pragma once

// The analyser's capture: its two streams (AnalyserFeed, MeterRecords.h), the output as the block
// leaves the chain and the input's mono sum delayed by the chain's latency, so that both traces
// line up. While no analyser is open the input stream's history is not written: the ring still
// holds its newest samples (at the delay they were taken at), written in one go when a view
// opens, the delay changes or the ring is cleared.
//
// What it touches: its ring and feed, and the blocks it is handed. Threads: the audio thread
// captures; the preparing thread sizes and clears while no block runs; the analyser's threads
// read the feed's frames under their sequence counters.

#include "processor/MeterRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace sorbel
{
class AnalyserCapture
{
public:
    // Both streams' frames. The audio thread writes while an analyser is open; any thread reads
    // as the feed's rules say.
    AnalyserFeed& feed() noexcept { return analyserFeed; }

    // Sizes the input ring (allocates) and clears it. Preparing thread, after catchUpClosedView.
    void prepare (int maxBlockSize);

    // Writes what the input stream still lacks from the ring. Before the ring is cleared; not
    // during a block.
    void catchUpClosedView() noexcept;

    // Clears the input ring (after catchUpClosedView). Not during a block.
    void clear() noexcept;

    // The input's mono sum, delayed by `chainLatency` samples, into stream 1. Audio thread.
    void captureInput (const juce::AudioBuffer<float>& buffer, int numSamples, int chainLatency, double sampleRate, bool chainOff,
                       bool analyserOpen) noexcept;

    // The block as it leaves the chain, into stream 0. Audio thread.
    void captureOutput (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate, bool chainOff,
                        bool analyserOpen) noexcept
    {
        analyserFeed.push (0, buffer, numSamples, sampleRate, chainOff, analyserOpen);
    }

private:
    AnalyserFeed analyserFeed;

    // The input's mono sum (as the analyser's input stream takes it), and the block as it leaves
    // the chain's latency later.
    static constexpr int inputRingLength = 131072;
    std::vector<float> inputMonoRing;
    int inputRingWritePos = 0;
    juce::AudioBuffer<float> alignedInputBuffer;
    // The newest samples of the input stream that wait in the ring, and the delay they were taken at.
    int analyserInputPending = 0, analyserInputPendingDelay = 0;
};
} // namespace sorbel
