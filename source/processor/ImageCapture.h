#pragma once

// The image view's capture: the block before the width stage (delayed by the stage's latency, so
// that both images line up) and after it, each into its snapshot (ImageViewSnapshot). Both are
// read from the capture history (CaptureHistory), which holds the block as the chain leaves it.
// While an image view is closed its snapshot is not written: the newest samples it lacks wait in
// the history (at the delay they were taken at, 0 for the image after an idle width stage) and
// are written in one go when the view opens, the source changes, or the history is cleared.
//
// What it touches: its snapshots, the capture history and the blocks it is handed. Threads: the
// audio thread captures; the preparing thread catches up while no block runs; the image view's
// thread reads the snapshots under their sequence counters.

#include "processor/CaptureHistory.h"
#include "processor/MeterRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

class ImageCapture
{
public:
    explicit ImageCapture (CaptureHistory& historyToUse) noexcept : history (historyToUse) {}

    // The two snapshots. The audio thread writes while the matching view is open; any thread
    // reads under the snapshot's sequence counter.
    const ImageViewSnapshot& beforeWidth() const noexcept { return imageBeforeWidth; }
    const ImageViewSnapshot& afterWidth() const noexcept { return imageAfterWidth; }

    // Writes what the closed views still lack from the history. Before the history is cleared or
    // prepared; not during a block.
    void catchUpClosedViews() noexcept;

    // The block before the width stage (as the chain leaves it), into the history and, delayed
    // by `widthLatency` samples, the first image. `asReceived`: no stage changed the block since
    // the history took it (CaptureHistory::writeChainOutput). Audio thread, after the history
    // took the block's input (AnalyserCapture::captureInput).
    void captureBeforeWidth (const juce::AudioBuffer<float>& buffer, int numSamples, int widthLatency, double sampleRate,
                             bool chainOff, bool viewOpen, bool asReceived) noexcept;

    // The block after the width stage; `source` is what the image shows (the block, or the
    // processed stereo behind a band listen). `widthIdle`: the stage left the block as it was.
    // Audio thread, after captureBeforeWidth of the same block.
    void captureAfterWidth (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int numSamples,
                            bool widthIdle, double sampleRate, bool chainOff, bool viewOpen) noexcept;

    // How far back an image's delay and snapshot may reach for its samples to wait in the history.
    static constexpr int deferralReach = CaptureHistory::outputReachBeyondBlock;

private:
    // Tests capture their own signal into the snapshots (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    // A snapshot's newest samples that wait in the history: how many, and the place after them.
    struct Pending
    {
        int count = 0;
        std::int64_t end = 0;
    };

    // Writes a snapshot's waiting samples into its ring.
    void writePending (ImageViewSnapshot& snapshot, Pending& pending) noexcept;

    CaptureHistory& history;
    ImageViewSnapshot imageBeforeWidth, imageAfterWidth;
    // The first image's waiting samples were taken at beforePendingDelay.
    Pending beforePending, afterPending;
    int beforePendingDelay = 0;
};
} // namespace sorbel
