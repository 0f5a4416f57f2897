#pragma once

// The image view's capture: the block before the width stage (delayed by the stage's latency, so
// that both images line up) and after it, each into its snapshot (ImageViewSnapshot). While an
// image view is closed its snapshot is not written: the newest samples it lacks wait in the delay
// ring (at the delay they were taken at, 0 for the image after an idle width stage) and are
// written in one go when the view opens, the source changes, or the rings are cleared.
//
// What it touches: its rings and snapshots, and the blocks it is handed. Threads: the audio
// thread captures; the preparing thread sizes and clears while no block runs; the image view's
// thread reads the snapshots under their sequence counters.

#include "processor/MeterRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

class ImageCapture
{
public:
    // The two snapshots. The audio thread writes while the matching view is open; any thread
    // reads under the snapshot's sequence counter.
    const ImageViewSnapshot& beforeWidth() const noexcept { return imageBeforeWidth; }
    const ImageViewSnapshot& afterWidth() const noexcept { return imageAfterWidth; }

    // Sizes the delay rings (allocates) and clears them. Preparing thread.
    void prepare (int maxBlockSize);

    // Writes what the closed views still lack from the rings. Before the rings are cleared; not
    // during a block.
    void catchUpClosedViews() noexcept;

    // Clears the delay rings (after catchUpClosedViews). Not during a block.
    void clear() noexcept;

    // The block before the width stage, delayed by `widthLatency` samples. Audio thread.
    void captureBeforeWidth (const juce::AudioBuffer<float>& buffer, int numSamples, int widthLatency, double sampleRate,
                             bool chainOff, bool viewOpen) noexcept;

    // The block after the width stage; `source` is what the image shows (the block, or the
    // processed stereo behind a band listen). `widthIdle`: the stage left the block as it was.
    // Audio thread, after captureBeforeWidth of the same block.
    void captureAfterWidth (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int numSamples,
                            bool widthIdle, double sampleRate, bool chainOff, bool viewOpen) noexcept;

private:
    // Tests capture their own signal into the snapshots (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    ImageViewSnapshot imageBeforeWidth, imageAfterWidth;
    // The image before the width stage waits for the stage's latency: one ring per channel, and
    // the block as it leaves them.
    static constexpr int imageDelayLength = 16384;
    std::array<std::vector<float>, 2> imageCaptureDelay;
    int imageDelayWrite = 0;
    juce::AudioBuffer<float> imageDelayedBlock;
    int imageBeforePending = 0, imageBeforePendingDelay = 0, imageAfterPending = 0;
};
} // namespace sorbel
