#pragma once

// The analyser's capture: its two streams (AnalyserFeed, MeterRecords.h), the output as the block
// leaves the chain and the input's mono sum delayed by the chain's latency, so that both traces
// line up. Both streams are formed from the capture history (CaptureHistory): while no analyser
// is open a stream's newest samples wait there (the input's at the delay they were taken at, the
// output's while every stage after the images' capture leaves the block bit for bit as it was) and are written in one
// go when a view opens, the way a stream is taken changes, or the history is cleared.
//
// What it touches: its feed, the capture history (the input's block is its first write of a
// block) and the blocks it is handed. Threads: the audio thread captures; the preparing thread
// catches up while no block runs; the analyser's threads read the feed's frames under their
// sequence counters.

#include "processor/CaptureHistory.h"
#include "processor/MeterRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace sorbel
{
class AnalyserCapture
{
public:
    explicit AnalyserCapture (CaptureHistory& historyToUse) noexcept : history (historyToUse) {}

    // Both streams' frames. The audio thread writes while an analyser is open; any thread reads
    // as the feed's rules say.
    AnalyserFeed& feed() noexcept { return analyserFeed; }

    // Writes what both streams still lack from the history. Before the history is cleared or
    // prepared; not during a block.
    void catchUpClosedView() noexcept;

    // Appends the block to the history (the block as the chain receives it) and its mono sum,
    // delayed by `chainLatency` samples, to stream 1. Audio thread, first capture of a block.
    void captureInput (const juce::AudioBuffer<float>& buffer, int numSamples, int chainLatency, double sampleRate, bool chainOff,
                       bool analyserOpen) noexcept;

    // The block as it leaves the chain, into stream 0. `asReceived`: no stage changed the block
    // since captureInput took it (CaptureHistory::matchesNewestChainOutput). Audio thread, last
    // capture of a block.
    void captureOutput (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate, bool chainOff,
                        bool analyserOpen, bool asReceived) noexcept;

private:
    // A stream's newest samples that wait in the history: how many, and the place after them.
    struct Pending
    {
        int count = 0;
        std::int64_t end = 0;
    };

    // Writes a stream's waiting samples into its feed history.
    void writePending (Pending& pending, int stream) noexcept;

    CaptureHistory& history;
    AnalyserFeed analyserFeed;

    // The input's waiting samples were taken at inputPendingDelay.
    Pending inputPending, outputPending;
    int inputPendingDelay = 0;
};
} // namespace sorbel
