#include "processor/ImageCapture.h"

#include "platform/BlockPath.h"

namespace sorbel
{
void ImageCapture::writePending (ImageViewSnapshot& snapshot, Pending& pending) noexcept
{
    int done = 0;
    history.readChainOutput (pending.end, pending.count, [&] (const float* left, const float* right, int run)
    {
        snapshot.overwrite (pending.count - done - run, left, right, run);
        done += run;
    });
    pending.count = 0;
}

void ImageCapture::catchUpClosedViews() noexcept
{
    if (beforePending.count > 0)
        writePending (imageBeforeWidth, beforePending);
    if (afterPending.count > 0)
        writePending (imageAfterWidth, afterPending);
}

SORBEL_CHAIN_PATH void ImageCapture::captureBeforeWidth (const juce::AudioBuffer<float>& buffer, int n, int widthLatency, double sampleRate,
                                                        bool chainOff, bool viewOpen, bool asReceived) noexcept
{
    if (SORBEL_RARELY (! history.isPrepared() || buffer.getNumChannels() == 0))
        return;

    history.writeChainOutput (buffer, n, asReceived);

    // Delayed by the width stage's convolution latency, so both images line up.
    const auto delay = juce::jlimit (0, deferralReach - 1, widthLatency);
    const auto period = ImageViewSnapshot::publishPeriodFor (sampleRate);
    const auto end = history.end() - delay;

    // While the view is closed its snapshot's newest samples wait in the history; they are
    // written before a change of delay or an open view needs the snapshot's ring whole.
    const bool deferred = ! viewOpen && delay + ImageViewSnapshot::length <= deferralReach;
    if (beforePending.count > 0 && (! deferred || delay != beforePendingDelay))
        writePending (imageBeforeWidth, beforePending);

    if (deferred)
    {
        imageBeforeWidth.skip (n, period);
        beforePending = { juce::jmin (ImageViewSnapshot::length, beforePending.count + n), end };
        beforePendingDelay = delay;
        return;
    }

    history.readChainOutput (end, n, [&] (const float* left, const float* right, int run)
                             { imageBeforeWidth.capture (left, right, run, period, chainOff, viewOpen); });
}

SORBEL_CHAIN_PATH void ImageCapture::captureAfterWidth (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int n,
                                                       bool widthIdle, double sampleRate, bool chainOff, bool viewOpen) noexcept
{
    if (SORBEL_RARELY (buffer.getNumChannels() == 0))
        return;

    // While the view is closed and the width stage left the block as it was, the image after it
    // is the chain's output in the history: it waits there until the view opens or the stage works.
    const auto period = ImageViewSnapshot::publishPeriodFor (sampleRate);
    const bool deferred = ! viewOpen && widthIdle && history.isPrepared() && n + ImageViewSnapshot::length <= deferralReach;
    if (afterPending.count > 0 && ! deferred)
        writePending (imageAfterWidth, afterPending);

    if (deferred)
    {
        imageAfterWidth.skip (n, period);
        afterPending = { juce::jmin (ImageViewSnapshot::length, afterPending.count + n), history.end() };
        return;
    }

    const auto* left = source.getReadPointer (0);
    const auto* right = source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0);
    imageAfterWidth.capture (left, right, n, period, chainOff, viewOpen);
}

} // namespace sorbel
