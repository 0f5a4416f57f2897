#include "processor/ImageCapture.h"

#include "platform/BlockPath.h"

#include <algorithm>

namespace sorbel
{
void ImageCapture::prepare (int maxBlockSize)
{
    for (auto& line : imageCaptureDelay)
        line.assign (static_cast<size_t> (imageDelayLength), 0.0f);
    imageDelayWrite = 0;
    imageDelayedBlock.setSize (2, maxBlockSize);
}

void ImageCapture::catchUpClosedViews() noexcept
{
    if (! imageCaptureDelay[0].empty())
    {
        constexpr int mask = imageDelayLength - 1;
        if (imageBeforePending > 0)
            imageBeforeWidth.writeNewest (imageBeforePending, imageCaptureDelay[0].data(), imageCaptureDelay[1].data(),
                                          mask, imageDelayWrite - imageBeforePendingDelay);
        if (imageAfterPending > 0)
            imageAfterWidth.writeNewest (imageAfterPending, imageCaptureDelay[0].data(), imageCaptureDelay[1].data(),
                                         mask, imageDelayWrite);
    }
    imageBeforePending = imageAfterPending = 0;
}

void ImageCapture::clear() noexcept
{
    for (auto& line : imageCaptureDelay)
        std::fill (line.begin(), line.end(), 0.0f);
    imageDelayWrite = 0;
}

SORBEL_BLOCK_PATH void ImageCapture::captureBeforeWidth (const juce::AudioBuffer<float>& buffer, int n, int widthLatency, double sampleRate,
                                                        bool chainOff, bool viewOpen) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    // Delayed by the width stage's convolution latency, so both images line up.
    constexpr int mask = imageDelayLength - 1;
    const auto delay = juce::jlimit (0, imageDelayLength - 1, widthLatency);
    const auto period = ImageViewSnapshot::publishPeriodFor (sampleRate);
    const bool off = chainOff;
    const bool open = viewOpen;
    const auto count = juce::jmin (n, imageDelayedBlock.getNumSamples());
    auto* ringLeft = imageCaptureDelay[0].data();
    auto* ringRight = imageCaptureDelay[1].data();

    // While the view is closed its snapshot's newest samples wait in the delay ring; they are
    // written before a change of delay or an open view needs the snapshot's ring whole.
    const bool deferred = ! open && delay + ImageViewSnapshot::length <= imageDelayLength;
    if (imageBeforePending > 0 && (! deferred || delay != imageBeforePendingDelay))
    {
        imageBeforeWidth.writeNewest (imageBeforePending, ringLeft, ringRight, mask, imageDelayWrite - imageBeforePendingDelay);
        imageBeforePending = 0;
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto* in = buffer.getReadPointer (juce::jmin (c, buffer.getNumChannels() - 1));
        auto* ring = c == 0 ? ringLeft : ringRight;

        if (deferred)
        {
            for (int i = 0; i < count;)
            {
                const auto run = juce::jmin (count - i, imageDelayLength - ((imageDelayWrite + i) & mask));
                std::copy (in + i, in + i + run, ring + ((imageDelayWrite + i) & mask));
                i += run;
            }
            continue;
        }

        auto* out = imageDelayedBlock.getWritePointer (c);
        for (int i = 0; i < count; ++i)
        {
            const int at = (imageDelayWrite + i) & mask;
            ring[at] = in[i];
            out[i] = ring[(at - delay) & mask];
        }
    }
    imageDelayWrite = (imageDelayWrite + count) & mask;

    if (deferred)
    {
        imageBeforeWidth.skip (count, period);
        imageBeforePending = juce::jmin (ImageViewSnapshot::length, imageBeforePending + count);
        imageBeforePendingDelay = delay;
        return;
    }

    imageBeforeWidth.capture (imageDelayedBlock.getReadPointer (0), imageDelayedBlock.getReadPointer (1), count,
                              period, off, open);
}

SORBEL_BLOCK_PATH void ImageCapture::captureAfterWidth (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int n,
                                                       bool widthIdle, double sampleRate, bool chainOff, bool viewOpen) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    // While the view is closed and the width stage left the block as it was, the image after it
    // is the delay ring's newest samples: they wait there until the view opens or the stage works.
    const auto period = ImageViewSnapshot::publishPeriodFor (sampleRate);
    const bool open = viewOpen;
    // The ring took this block (all of it, or the deferral stops) before the stage ran.
    const auto count = juce::jmin (n, imageDelayedBlock.getNumSamples());
    const bool deferred = ! open && widthIdle && count == n && n + ImageViewSnapshot::length <= imageDelayLength;
    if (imageAfterPending > 0 && ! deferred)
    {
        // What waits ends where this block begins in the ring.
        imageAfterWidth.writeNewest (imageAfterPending, imageCaptureDelay[0].data(), imageCaptureDelay[1].data(),
                                     imageDelayLength - 1, imageDelayWrite - count);
        imageAfterPending = 0;
    }

    if (deferred)
    {
        imageAfterWidth.skip (n, period);
        imageAfterPending = juce::jmin (ImageViewSnapshot::length, imageAfterPending + n);
        return;
    }

    const auto* left = source.getReadPointer (0);
    const auto* right = source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0);
    imageAfterWidth.capture (left, right, n, period, chainOff, open);
}

} // namespace sorbel
