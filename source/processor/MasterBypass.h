#pragma once

// The dry path: every block's input, kept in a ring, and the mix that blends it over the chain's
// output while the master power switch is off (15 ms either way). The host's own bypass plays the
// same ring, so both bypasses are the input delayed by the latency the host was told, and the
// delay runs on across switches between them.
//
// What it touches: only the buffers it is handed and the reported-latency word it reads (relaxed)
// at each use. Threads: the audio thread writes, mixes and plays the ring; the preparing thread
// sizes and clears it while no block runs.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace sorbel
{
class MasterBypass
{
public:
    // Sizes the ring (allocates) and clears it. Preparing thread.
    void prepare();

    // Clears the ring and the mix. Not during a block.
    void clear() noexcept;

    // Appends a block's channels 0 and 1 (channel 0 twice for a mono block). Audio thread.
    void writeDryInput (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Moves the mix toward the dry input (chain off) or away from it, and blends the block
    // (already written with writeDryInput) with the input delayed by `hostLatency`. Audio thread.
    void apply (juce::AudioBuffer<float>& buffer, int numSamples, bool chainOff, const std::atomic<int>& hostLatency,
                double sampleRate) noexcept;

    // True while the dry input is heard over more than a trace of the output. Audio thread.
    bool isMixing() const noexcept { return bypassMix > 0.01f; }

    // The host's bypass: the block, in pieces of at most `pieceSize`, becomes the input delayed
    // by `hostLatency`. Does nothing before prepare. Audio thread.
    void playBypassed (juce::AudioBuffer<float>& buffer, int pieceSize, const std::atomic<int>& hostLatency);

private:
    static constexpr int dryRingLength = 65536;
    std::array<std::vector<float>, 2> dryInputRing;
    int dryRingWritePos = 0;
    float bypassMix = 0.0f;
};
} // namespace sorbel
