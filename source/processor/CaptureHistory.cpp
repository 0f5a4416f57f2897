#include "processor/CaptureHistory.h"

#include "platform/BlockPath.h"

#include <algorithm>
#include <cstring>

namespace sorbel
{
namespace
{
constexpr int floatsPerLine = 16;

// Walks n samples of a power-of-two ring from `position` in runs up to the ring's end:
// use (place in the ring, offset in the block, run length) for each, until one returns false.
// True when every run's use returned true.
template <typename Use>
inline bool forEachRun (int length, std::int64_t position, int n, Use&& use) noexcept
{
    for (int i = 0; i < n;)
    {
        const auto place = static_cast<int> ((position + i) & (length - 1));
        const auto run = juce::jmin (n - i, length - place);
        if (! use (place, i, static_cast<size_t> (run)))
            return false;
        i += run;
    }
    return true;
}

// Appends a block's channels 0 and 1 (channel 0 twice for a mono block) to a ring pair at `position`.
SORBEL_CHAIN_PATH void appendBlock (float* left, float* right, int length, std::int64_t position,
                                    const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto* fromLeft = buffer.getReadPointer (0);
    const auto* fromRight = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    forEachRun (length, position, n, [&] (int place, int i, size_t run) {
        std::memcpy (left + place, fromLeft + i, sizeof (float) * run);
        std::memcpy (right + place, fromRight + i, sizeof (float) * run);
        return true;
    });
}

// True when a block's channels 0 and 1 hold, bit for bit, a ring pair's n samples from `position`.
SORBEL_BLOCK_PATH bool blockEquals (const float* left, const float* right, int length, std::int64_t position,
                                    const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto* fromLeft = buffer.getReadPointer (0);
    const auto* fromRight = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    return forEachRun (length, position, n, [&] (int place, int i, size_t run) {
        const auto bytes = sizeof (float) * run;
        return std::memcmp (left + place, fromLeft + i, bytes) == 0 && std::memcmp (right + place, fromRight + i, bytes) == 0;
    });
}
} // namespace

void CaptureHistory::prepare (int maxBlockSize)
{
    outputLength = juce::nextPowerOfTwo (outputReachBeyondBlock + juce::jmax (1, maxBlockSize));
    const auto channelLengths = { inputLength, inputLength, outputLength, outputLength };

    storage.assign (static_cast<size_t> (2 * inputLength + 2 * outputLength + floatsPerLine), 0.0f);
    auto* at = storage.data();
    while ((reinterpret_cast<std::uintptr_t> (at) % (floatsPerLine * sizeof (float))) != 0)
        ++at;

    float** channels[] = { &inputLeft, &inputRight, &outputLeft, &outputRight };
    auto* channel = std::begin (channels);
    for (const auto length : channelLengths)
    {
        **channel++ = at;
        at += length;
    }

    clear();
}

void CaptureHistory::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    written = apartFrom = lastPartedEnd = 0;
    apart = false;
}

SORBEL_CHAIN_PATH void CaptureHistory::writeChainInput (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    appendBlock (inputLeft, inputRight, inputLength, written, buffer, n);
    written += n;
}

SORBEL_CHAIN_PATH void CaptureHistory::writeChainOutput (const juce::AudioBuffer<float>& buffer, int n, bool asReceived) noexcept
{
    const auto start = written - n;
    if (! asReceived && ! blockEquals (inputLeft, inputRight, inputLength, start, buffer, n))
    {
        lastPartedEnd = written;
        if (! apart)
        {
            apart = true;
            apartFrom = start;
        }
    }

    if (! apart)
        return;

    appendBlock (outputLeft, outputRight, outputLength, start, buffer, n);
    // Unchanged over the whole reach: every place a reader can ask for is the input's again.
    if (written - lastPartedEnd >= outputLength)
        apart = false;
}

SORBEL_CHAIN_PATH bool CaptureHistory::matchesNewestChainOutput (const juce::AudioBuffer<float>& buffer, int n, bool asReceived) const noexcept
{
    // The input ring holds the block, and so does the output ring where the block was appended
    // to it.
    if (asReceived)
        return true;
    const auto start = written - n;
    return apart ? blockEquals (outputLeft, outputRight, outputLength, start, buffer, n)
                 : blockEquals (inputLeft, inputRight, inputLength, start, buffer, n);
}
} // namespace sorbel
