/*
 * Keeps recent input in a two-channel ring and plays it back late in place of the processed block.
 * writeDryInput() moves the write position past the block and apply() counts back from there, so
 * each block is written first, once, with the same n. playBypassed() does both steps itself and
 * leaves bypassMix alone. Until prepare() has sized the ring, these three return at once.
 */
#include "processor/MasterBypass.h"

#include "platform/BlockPath.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// Appends channels 0 and 1 (channel 0 twice for a mono block) to a two-channel ring whose
// length is a power of two; returns the new write position.
SORBEL_CHAIN_PATH int appendToStereoRing (std::array<std::vector<float>, 2>& ring, int writePosition,
                        const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto length = static_cast<int> (ring[0].size());
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);

    // In runs up to the ring's end, copied whole.
    for (int i = 0; i < n;)
    {
        // From position 65000 in a ring of 65536, 1000 samples go in as a run of 536, a wrap to 0
        // and a run of 464.
        const auto run = juce::jmin (n - i, length - writePosition);
        std::copy (left + i, left + i + run, ring[0].data() + writePosition);
        std::copy (right + i, right + i + run, ring[1].data() + writePosition);
        writePosition = (writePosition + run) & (length - 1);
        i += run;
    }

    return writePosition;
}
} // namespace

void MasterBypass::prepare()
{
    for (auto& channel : dryInputRing)
        channel.assign (static_cast<size_t> (dryRingLength), 0.0f);
    // bypassMix is not touched here; clear() resets it.
    dryRingWritePos = 0;
}

void MasterBypass::clear() noexcept
{
    for (auto& channel : dryInputRing)
        std::fill (channel.begin(), channel.end(), 0.0f);
    dryRingWritePos = 0;
    bypassMix = 0.0f;
}

SORBEL_CHAIN_PATH void MasterBypass::writeDryInput (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.getNumChannels() == 0 || dryInputRing[0].empty())
        return;

    dryRingWritePos = appendToStereoRing (dryInputRing, dryRingWritePos, buffer, n);
}

SORBEL_CHAIN_PATH void MasterBypass::apply (juce::AudioBuffer<float>& buffer, int n, bool off, const std::atomic<int>& hostLatency,
                                            double sampleRate) noexcept
{
    const auto numChannels = buffer.getNumChannels();

    // With the chain on and the fade run out, the block is left exactly as it came.
    if (SORBEL_RARELY (dryInputRing[0].empty() || n <= 0 || numChannels <= 0) || SORBEL_MOSTLY (! off && bypassMix <= 1.0e-4f))
        return;

    constexpr int mask = dryRingLength - 1;
    // Delay plus block stays below the ring's length, or the read would reach samples already
    // overwritten.
    const auto delay = juce::jlimit (0, dryRingLength - n - 1, hostLatency.load (std::memory_order_relaxed));
    // At 48000 Hz a full fade takes 720 samples; the floor of 1 keeps the step finite at a zero
    // rate.
    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, sampleRate * 0.015));
    const auto target = off ? 1.0f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The write position is already past this block, hence the minus n; the added ring lengths
        // keep the sum positive before the mask. Position 100, n 512 and delay 1000 give index
        // 64124 for i = 0.
        const auto index = static_cast<size_t> ((dryRingWritePos + 4 * dryRingLength + i - delay - n) & mask);
        // Stepped once per sample, outside the channel loop, so both channels share one mix.
        bypassMix += juce::jlimit (-step, step, target - bypassMix);

        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            auto* out = buffer.getWritePointer (c);
            out[i] += (dryInputRing[static_cast<size_t> (c)][index] - out[i]) * bypassMix;
        }
    }
}

void MasterBypass::playBypassed (juce::AudioBuffer<float>& buffer, int pieceSize, const std::atomic<int>& hostLatency)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (pieceSize <= 0 || dryInputRing[0].empty() || numChannels == 0)
        return;

    // The same ring the master bypass reads, so the delay runs on across bypass switches.
    constexpr int mask = dryRingLength - 1;

    for (int offset = 0; offset < numSamples; offset += pieceSize)
    {
        const auto n = juce::jmin (pieceSize, numSamples - offset);
        // Refers to the caller's samples without copying them, so writing to piece changes buffer.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, offset, n);
        // The input must be in the ring before the loop below overwrites it; a delay of 0 then
        // gives the same samples back.
        writeDryInput (piece, n);

        const auto delay = juce::jlimit (0, dryRingLength - n - 1, hostLatency.load (std::memory_order_relaxed));
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            auto* out = piece.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = dryInputRing[static_cast<size_t> (c)][static_cast<size_t> ((dryRingWritePos + 4 * dryRingLength + i - delay - n) & mask)];
        }
    }
}
} // namespace sorbel
