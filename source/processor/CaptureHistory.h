#pragma once

// The one history the analysis captures read (AnalyserCapture, ImageCapture): the block as the
// chain receives it, every block, and the block as the chain leaves it only where the two part.
// With every module idle the chain leaves the block as it took it, so one stereo ring serves the
// analyser's input stream, both images and, while every stage after the images' capture leaves
// the block bit for bit as it was, the analyser's output stream: a closed view's history waits here and is formed only when it is
// needed (a view opens, a capture changes how it takes its samples, the rings are cleared).
//
// Places count the samples written since the history was cleared. The input ring reaches
// `inputLength` samples back, the output ring `outputReach()`. The output ring is written from
// the first block the chain changes until that many samples have passed unchanged: it reaches
// back over every changed block a reader can ask for, and the places before its first block are
// the input's.
//
// What it touches: its two rings and the blocks it is handed. Threads: the audio thread writes
// and reads; the preparing thread sizes and clears while no block runs.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace sorbel
{
class CaptureHistory
{
public:
    // How far back the input ring reaches, in samples.
    static constexpr int inputLength = 131072;
    // How far back beyond the block every reader of the chain's output may reach: an image's delay
    // and snapshot, or the analyser's frame. The captures hold their waiting samples within it.
    static constexpr int outputReachBeyondBlock = 16384;

    // Sizes both rings for blocks of up to maxBlockSize samples (allocates) and clears them.
    // Preparing thread.
    void prepare (int maxBlockSize);

    // Zeros both rings and forgets the output's parting. Not during a block.
    void clear() noexcept;

    bool isPrepared() const noexcept { return inputLeft != nullptr; }

    // How far back the output ring reaches, in samples (at least 16384 plus the prepared block).
    int outputReach() const noexcept { return outputLength; }

    // Appends channels 0 and 1 of a block as the chain receives it (channel 0 twice for a mono
    // block). Audio thread, first of the block's writes.
    void writeChainInput (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Takes the same block as the chain leaves it: kept apart from the input where it differs
    // (or did within the output's reach). `asReceived`: the caller knows that no stage changed
    // the block since writeChainInput took it, which spares the comparison. Audio thread, after
    // writeChainInput of the block.
    void writeChainOutput (const juce::AudioBuffer<float>& buffer, int numSamples, bool asReceived = false) noexcept;

    // True when channels 0 and 1 of a block are bit for bit the chain output's newest
    // `numSamples` samples; `asReceived` as above (true without a comparison). Audio thread,
    // after writeChainOutput of the block.
    bool matchesNewestChainOutput (const juce::AudioBuffer<float>& buffer, int numSamples, bool asReceived = false) const noexcept;

    // The place after the newest sample written (samples since the history was cleared).
    std::int64_t end() const noexcept { return written; }

    // Hands the `count` samples of the input (or of the chain's output) before place `endPlace`,
    // oldest first, as runs use (left, right, runLength). They must lie within the ring's reach
    // of the newest end. Audio thread, or the preparing thread while no block runs.
    template <typename Use>
    void readChainInput (std::int64_t endPlace, int count, Use&& use) const noexcept
    {
        readInputRuns (endPlace - count, count, use);
    }

    template <typename Use>
    void readChainOutput (std::int64_t endPlace, int count, Use&& use) const noexcept
    {
        const auto first = endPlace - count;
        // Before the output's first kept block it is the input.
        const auto split = apart ? juce::jlimit (first, endPlace, apartFrom) : endPlace;
        readInputRuns (first, static_cast<int> (split - first), use);
        for (auto at = split; at < endPlace;)
        {
            const auto place = static_cast<int> (at & (outputLength - 1));
            const auto run = static_cast<int> (juce::jmin (endPlace - at, static_cast<std::int64_t> (outputLength - place)));
            use (outputLeft + place, outputRight + place, run);
            at += run;
        }
    }

private:
    template <typename Use>
    void readInputRuns (std::int64_t first, int count, Use& use) const noexcept
    {
        for (int done = 0; done < count;)
        {
            const auto place = static_cast<int> ((first + done) & (inputLength - 1));
            const auto run = juce::jmin (count - done, inputLength - place);
            use (inputLeft + place, inputRight + place, run);
            done += run;
        }
    }

    // Both rings' channels in one allocation, each channel on a cache line's start, so that a
    // block whose length is a multiple of 16 samples touches no line it does not fill.
    std::vector<float> storage;
    float* inputLeft = nullptr;
    float* inputRight = nullptr;
    float* outputLeft = nullptr;
    float* outputRight = nullptr;
    int outputLength = 0;

    // Samples written since the rings were cleared; the output ring is kept while `apart`, from
    // `apartFrom` on; `lastPartedEnd` ends the newest block the chain changed.
    std::int64_t written = 0, apartFrom = 0, lastPartedEnd = 0;
    bool apart = false;
};
} // namespace sorbel
