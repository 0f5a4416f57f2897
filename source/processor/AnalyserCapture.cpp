#include "processor/AnalyserCapture.h"

#include "platform/BlockPath.h"

#include <algorithm>

namespace sorbel
{
void AnalyserCapture::prepare (int maxBlockSize)
{
    inputMonoRing.assign (static_cast<size_t> (inputRingLength), 0.0f);
    inputRingWritePos = 0;
    alignedInputBuffer.setSize (1, juce::jmax (16, maxBlockSize));
    alignedInputBuffer.clear();
}

void AnalyserCapture::catchUpClosedView() noexcept
{
    if (analyserInputPending > 0 && ! inputMonoRing.empty())
        analyserFeed.writeNewest (1, analyserInputPending, inputMonoRing.data(), inputRingLength - 1,
                                  inputRingWritePos - analyserInputPendingDelay);
    analyserInputPending = 0;
}

void AnalyserCapture::clear() noexcept
{
    std::fill (inputMonoRing.begin(), inputMonoRing.end(), 0.0f);
    inputRingWritePos = 0;
    alignedInputBuffer.clear();
}

SORBEL_BLOCK_PATH void AnalyserCapture::captureInput (const juce::AudioBuffer<float>& buffer, int n, int chainLatency, double sampleRate,
                                                  bool chainOff, bool analyserOpen) noexcept
{
    if (inputMonoRing.empty() || buffer.getNumChannels() == 0)
        return;

    constexpr int mask = inputRingLength - 1;
    const auto delay = juce::jlimit (0, inputRingLength - n - 1, chainLatency);
    const bool off = chainOff;

    // The stream's history may wait in the ring while no view reads it and nothing changes how
    // it is taken; whatever waits is written before this block can overwrite it.
    const bool deferred = ! analyserOpen && ! off && delay + AnalyserFeed::frameLength + n < inputRingLength;
    if (analyserInputPending > 0 && (! deferred || delay != analyserInputPendingDelay))
    {
        analyserFeed.writeNewest (1, analyserInputPending, inputMonoRing.data(), mask, inputRingWritePos - analyserInputPendingDelay);
        analyserInputPending = 0;
    }

    // The mono sum exactly as the feed forms it from a two-channel block (a mono block counts
    // its channel twice).
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < n;)
    {
        const auto run = juce::jmin (n - i, inputRingLength - inputRingWritePos);
        auto* into = inputMonoRing.data() + inputRingWritePos;
        for (int k = 0; k < run; ++k)
            into[k] = (0.0f + left[i + k] + right[i + k]) * 0.5f;
        inputRingWritePos = (inputRingWritePos + run) & mask;
        i += run;
    }

    if (deferred)
    {
        analyserFeed.skip (1, n, sampleRate);
        analyserInputPending = juce::jmin (AnalyserFeed::frameLength, analyserInputPending + n);
        analyserInputPendingDelay = delay;
        return;
    }

    // The block as it leaves the chain's latency, for the analyser's input trace.
    const auto alignedStart = inputRingWritePos - n - delay;
    auto* aligned = alignedInputBuffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        aligned[i] = inputMonoRing[static_cast<size_t> ((alignedStart + i) & mask)];

    analyserFeed.pushMono (1, aligned, n, sampleRate, off, analyserOpen);
}
} // namespace sorbel
