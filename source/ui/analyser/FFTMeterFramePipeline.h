#pragma once

#include "ui/analyser/AnalyserLevels.h"
#include "ui/analyser/RateMeter.h"
#include "ui/frames/FrameClock.h"
#include "ui/frames/RefreshPickUp.h"
#include "ui/style/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace sorbel
{
class FFTMeterComponent;
class FFTMeterFrameRenderer;
class MasteringChainProcessor;
class GpuPresenter;

/*  When the analyser's frames are made and by whom: the frame clock (the window's refreshes, or
    the editor's shared frame timer while they are missing), the worker thread "SORBEL analyser"
    that analyses and draws whole frames, the thread "SORBEL spectrum render" that draws the
    message thread's trace image, the choice of render path (worker, message thread, GPU layer)
    and the GPU layer's attach and detach. What a frame shows and how it is drawn is the
    renderer's (FFTMeterFrameRenderer); this part decides when, on which thread, and where the
    finished frame goes (handed to paint, or presented on the GPU layer).

    From the analyser's public face it reads the settings atomics (source, speed, engine choice,
    display priority, pointer inside, the injected frame delay), writes the engine choice and
    display priority it is given, watches its window and asks it to repaint and to store its
    settings. Beyond that face it reaches only what the analyser hands it in AnalyserAccess: the
    paint skin, the control row's RESET button (placed here), the analysis it ticks, the trace
    requests it applies between frames, the view signature and whether one of its menus is open.

    Threads: the frame clock, the render path, attach and detach run on the message thread. The
    worker's pass runs on the worker under the renderer's render lock (the frame boundary); the
    message thread's tick takes the same lock with a try, so the two never tick the analysis at
    once. The GPU layer is touched only under the GPU layer lock. Flags both sides read
    (attached, covered, scales, counters) are atomics; the rest is the message thread's, or the
    worker's between frames under the render lock. Threads are asked to stop, woken and waited
    for, never killed.
*/
class FFTMeterFramePipeline
{
public:
    // What the pipeline may reach of the analyser beyond its public face, handed over by the
    // analyser at construction; every reference lives as long as the analyser.
    struct AnalyserAccess
    {
        const PainterSkin& paintSkin;     // every pass, on whichever thread, draws in the skin set when it starts
        juce::Component& resetButton;     // the control row's RESET, kept at the plot's corner (message thread)
        AnalyserLevels& analysis;         // ticked by the thread that holds the render lock
        std::atomic<int>& traceRequests;  // the trace-request word, taken between frames
        std::function<void (int bits)> applyTraceRequests; // under the render lock
        std::function<std::uint64_t()> computeViewSignature; // what the frame shows apart from the audio (under the render lock)
        std::function<bool()> menuStillOpen; // one of the editor's menus is in front (message thread)
    };

    FFTMeterFramePipeline (FFTMeterComponent&, AnalyserAccess, MasteringChainProcessor&, FFTMeterFrameRenderer&);
    ~FFTMeterFramePipeline();

    // Joins the frame clock and the window's refreshes and starts watching the window (at the
    // end of the analyser's construction); leaves the clock, and stops the threads and releases
    // the GPU layer (in the analyser's destructor, in that order). Message thread.
    void start();
    void leaveFrameClock();
    void stop();

    // The render path for the analyser's state now (shown, window, engine choice, overlays), and
    // what changes it. Message thread.
    void updateRenderPath();
    void updateGpuLayerBounds();
    void setEngineChoice (int choice);
    void setDisplayPriority (int priority);
    void setOverlayOpen (bool open);
    void setCovered (bool covered);
    juce::String getEngineStatusText() const;

    // The editor's frame timer's pass (checks every 16 ms and a frame tick while refreshes are
    // missing), and the repaint of what the handed-over frames changed. Message thread.
    void timerCallback();
    void repaintHandedFrames();

    // A frame ready for paint: the window's next refresh repaints it, or where the refreshes have
    // stopped, a message posted for it. Any drawing thread.
    void requestFrameRepaint();
    // The spectrum image was drawn for a size that is gone: the spectrum thread draws again.
    // Spectrum thread.
    void requestSpectrumRedraw();

    // One worker frame drawn here and now at `scale` (a zoom, benchmarks and tests). Message thread.
    bool drawWorkerFrame (float scale);

    // What the frame path is doing. Any thread.
    bool isWorkerAttached() const noexcept { return workerAttached.load(); }
    bool isGpuAttached() const noexcept { return gpuAttached.load(); }
    float getRenderScale() const noexcept { return renderScale.load(); }
    int getWorkerFrameCount() const noexcept { return workerFrames.load(); }
    int getPassesHeldForPaint() const noexcept { return passesHeldForPaint.load(); }

    // Tries `lock` for up to `ms` milliseconds. Any thread.
    static bool tryLockFor (juce::CriticalSection& lock, int ms);

    // Figures for the support report (message thread; some are the worker's, read unlocked as
    // before: they are diagnostics).
    struct Figures
    {
        double vblankIntervalMs = 0.0, vblankRate = 0.0, timerRate = 0.0, presentRate = 0.0, skipRate = 0.0;
        double snapshotCostEma = 0.0, frameIntervalEma = 0.0;
        float renderScale = 1.0f;
        double meshAvgMs = 0.0, underAvgMs = 0.0, underRate = 0.0, overAvgMs = 0.0, overPrepAvgMs = 0.0, chromeAvgMs = 0.0;
        juce::String gpuPeriodStats;
    };
    Figures getFigures() const;

private:
    // The threads and the window watcher (defined beside the pipeline's code).
    class AnalyserWorker;
    class SpectrumWorker;
    class MetalWatcher;

    // Their entries: one worker pass (worker thread, takes the render lock), the wait for the GPU
    // layer to take a frame (worker thread), the window's moves and peer changes (message thread).
    void workerPass();
    bool waitForGpuFrameLatency (int timeoutMs);
    void windowMovedOrResized();
    void windowPeerChanged();

    void onVBlank();
    void onFrameTick();
    bool isFrameDue (const AnalyserLevels::TickResult&, bool changed, double nowMs) const;
    AnalyserLevels::TickSettings tickSettings() const noexcept;
    void queueSpectrumRender();
    bool renderFrame(); // false when the frame on screen already shows the same
    float computeDisplayScale() const;
    void ensureWorker();
    void attachGpu();
    void detachGpu();
    void stopWorker (std::unique_ptr<juce::Thread>&);
    void postGpuFallback();
    void warmTypefaces();

    FFTMeterComponent& owner;
    const AnalyserAccess analyser;
    MasteringChainProcessor& processor;
    FFTMeterFrameRenderer& renderer;

    // The GPU layer's lock: attach, detach, resize and present.
    juce::CriticalSection gpuLayerLock;

    std::atomic<bool> workerAttached { false }, gpuAttached { false };
    std::atomic<bool> coveredByImageView { false }, coveredByWindow { false }, pointerPressed { false }, overlayOpen { false };
    std::atomic<bool> nativeAllowed { false };
    int coveredClearCount = 0;

    // The frame's scale (display pixels per unit) and the reduced render scale FRAME RATE
    // priority may choose, with what chooses it (the worker's, under the render lock).
    std::atomic<float> displayScale { 2.0f }, renderScale { 1.0f };
    int framesSinceScaleChange = 0;
    std::atomic<double> frameIntervalEma { 16.6 }, snapshotCostEma { 0.0 };
    double lastFrameStartMs = 0.0, lastFrameCostMs = -1.0;
    std::atomic<int> warmupFrames { 0 };
    std::atomic<int> workerFrames { 0 }, passesHeldForPaint { 0 };

    // What the last frames were drawn for, and the clock's own times.
    std::atomic<std::uint64_t> lastWorkerSignature { 0 };
    std::uint64_t lastMessageSignature = 0;
    bool messageSignatureValid = false;
    double lastDataMs = -1e9, lastTickMs = 0.0;
    double lastVBlankMs = -1e9, vblankIntervalMs = 1e9;
    sorbel::RefreshPickUp pickUp;
    sorbel::RateMeter vblankMeter, timerMeter, presentMeter, skipMeter, underMeter;
    double meshAvgMs = 0.0, underAvgMs = 0.0, overAvgMs = 0.0, overPrepAvgMs = 0.0, chromeAvgMs = 0.0;
    int presentFailures = 0;
    juce::String lastGpuError, gpuPeriodStats;

    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;

    // The editor's shared frame timer runs timerCallback while refreshes are missing; while they
    // arrive, the refresh handler runs its checks every 16 ms itself.
    struct ClockHook : sorbel::FrameClock::Client
    {
        explicit ClockHook (FFTMeterFramePipeline& o) : owner (o) {}
        void frameClockTick() override
        {
            countDelivery();
            owner.timerCallback();
        }
        FFTMeterFramePipeline& owner;
    } clockHook { *this };
    double lastTimerPassMs = -1.0e9;

    std::unique_ptr<juce::Thread> analyserWorker, spectrumWorker;
    std::unique_ptr<juce::ComponentMovementWatcher> watcher;
    std::unique_ptr<GpuPresenter> presenter;
    bool typefacesWarmed = false;

    JUCE_DECLARE_NON_COPYABLE (FFTMeterFramePipeline)
};
} // namespace sorbel
