// The analyser's frame clock, its two worker threads and the hand-overs between render paths.

#include "ui/analyser/FFTMeterFramePipeline.h"

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/FFTMeterFrameRenderer.h"

#include "diagnostics/EventLog.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/style/Fonts.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/GpuPresenter.h"
#include "ui/raster/LargeImage.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>


namespace sorbel
{
namespace
{
constexpr double frameMs = 16.666666666666668;
constexpr double timerPassMs = 16.0; // the spacing of the periodic checks (reset button place, covering windows)

double nowMs() { return sorbel::highResolutionMs(); }

// Developer switches, read once per process.
bool cpuWorkerAllowed()
{
    static const bool allowed = ! sorbel::isEnvZero ("SORBEL_WIN_CPUWORKER");
    return allowed;
}

bool nativeSwitchedOff()
{
    static const bool off = sorbel::isEnvZero ("SORBEL_GPU_NATIVE");
    return off;
}

bool noCoverGate()
{
    static const bool on = std::getenv ("SORBEL_NOCOVERGATE") != nullptr;
    return on;
}

// Gives 0 when the variable is unset or its text is not a number, and renderFrame() takes only
// values above 0 as an override.
float forcedDynamicScale()
{
    static const float value = [] {
        const char* text = std::getenv ("SORBEL_FORCE_DYNSCALE");
        return text != nullptr ? static_cast<float> (std::atof (text)) : 0.0f;
    }();
    return value;
}

const char* engineName (int choice)
{
    static const char* const names[4] = { "AUTO", "GPU", "CPU", "GPU+CPU" };
    return names[std::clamp (choice, 0, 3)];
}
} // namespace

//==================================================================================================
// Threads

// The analyser's two threads and its window watcher. Each thread waits only with a time-out or on
// its own wake event, and looks at its exit flag after every wait, so that asking it to stop and
// waking it ends it within one frame.
class FFTMeterFramePipeline::AnalyserWorker : public juce::Thread
{
public:
    explicit AnalyserWorker (FFTMeterFramePipeline& o) : juce::Thread ("SORBEL analyser"), owner (o) {}
    void run() override;

private:
    FFTMeterFramePipeline& owner;
};

class FFTMeterFramePipeline::SpectrumWorker : public juce::Thread
{
public:
    explicit SpectrumWorker (FFTMeterFrameRenderer& r) : juce::Thread ("SORBEL spectrum render"), renderer (r) {}
    void run() override;

    // A flag, not a count: requests raised before the thread takes it merge into one render, which
    // draws the latest snapshot.
    std::atomic<int> work { 0 };

private:
    FFTMeterFrameRenderer& renderer;
};

class FFTMeterFramePipeline::MetalWatcher : public juce::ComponentMovementWatcher
{
public:
    MetalWatcher (FFTMeterComponent& c, FFTMeterFramePipeline& o) : juce::ComponentMovementWatcher (&c), owner (o) {}

    void componentMovedOrResized (bool, bool) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;

private:
    FFTMeterFramePipeline& owner;
};

// Runs passes against a deadline that moves on by one fixed frame at a time, so a pass that
// started late is made up by a shorter wait. With the deadline at 1000 ms and the pass done at
// 1006, the next deadline is 1016.67 and the wait is 11 ms.
void FFTMeterFramePipeline::AnalyserWorker::run()
{
    sorbel::nameCurrentThread ("SORBEL analyser");
    sorbel::pinWorkerToEfficiencyCores();
    double deadline = 0.0;

    while (! threadShouldExit())
    {
        if (! owner.isWorkerAttached())
        {
            // Detached, the thread stays alive but idle. ensureWorker() cuts this wait short with
            // notify(), and the zero deadline makes the first pass after it start a new schedule.
            wait (50);
            deadline = 0.0;
            continue;
        }

        auto now = nowMs();
        // More than 50 ms behind, the schedule starts again from now. Without this the loop would
        // run a burst of passes to catch up on every frame it missed.
        if (deadline <= 0.0 || deadline < now - 50.0)
            deadline = now;

        owner.workerPass();

        deadline += frameMs;
        now = nowMs();
        // At least 1 ms, because a pass that overran its deadline gives zero or a negative number
        // here, and JUCE takes a negative time-out as a wait without end.
        const int waitMs = std::max (1, static_cast<int> (std::ceil (deadline - now)));

        // With a GPU layer the presenter's latency wait sets the pace, and the schedule is moved
        // to the moment it returned. If it times out after 34 ms, about two frames, or there is no
        // layer, the timed wait below paces the loop instead.
        if (owner.isGpuAttached() && owner.waitForGpuFrameLatency (34))
        {
            deadline = nowMs();
            continue;
        }
        wait (waitMs);
    }
}

void FFTMeterFramePipeline::SpectrumWorker::run()
{
    sorbel::nameCurrentThread ("SORBEL spectrum render");
    sorbel::pinWorkerToEfficiencyCores();
    while (! threadShouldExit())
    {
        // Bounded, so that a missed wake costs at most a moment and the exit flag is seen.
        wait (100);
        // The exchange takes the request and clears it in one step, so a request raised during the
        // render below is still seen by the loop's condition and rendered at once, without waiting
        // for another wake.
        if (work.exchange (0) == 0)
            continue;
        do
            renderer.renderSpectrumImage();
        while (! threadShouldExit() && work.exchange (0) != 0);
    }
}


//==================================================================================================
// Start and stop

FFTMeterFramePipeline::FFTMeterFramePipeline (FFTMeterComponent& o, AnalyserAccess a, MasteringChainProcessor& p, FFTMeterFrameRenderer& r)
    : owner (o), analyser (std::move (a)), processor (p), renderer (r)
{
}

// Ends no thread by itself: stop() must have run before, while the objects that the threads refer
// to still exist.
FFTMeterFramePipeline::~FFTMeterFramePipeline() = default;

void FFTMeterFramePipeline::start()
{
    clockHook.joinFrameClock (owner);
    vblankAttachment = std::make_unique<juce::VBlankAttachment> (&owner, [this] { onVBlank(); });
    watcher = std::make_unique<FFTMeterFramePipeline::MetalWatcher> (owner, *this);
}

void FFTMeterFramePipeline::leaveFrameClock()
{
    clockHook.leaveFrameClock();
}

// The order matters. The refresh callback goes first so that no new tick starts work, then the
// analyser thread is ended, and only then is the presenter destroyed, because that thread uses it
// both when presenting and in its latency wait. The spectrum thread goes last, when no refresh can
// queue a render for it or start it again.
void FFTMeterFramePipeline::stop()
{
    vblankAttachment.reset();

    workerAttached = false;
    stopWorker (analyserWorker);

    watcher.reset();

    if (presenter != nullptr)
    {
        const juce::ScopedLock sl (gpuLayerLock);
        presenter->detach();
        presenter.reset();
    }

    stopWorker (spectrumWorker);
}

// The wait has no time limit, so the caller must hold neither the render lock nor gpuLayerLock: a
// worker in the middle of a frame may need either one to reach its exit check.
void FFTMeterFramePipeline::stopWorker (std::unique_ptr<juce::Thread>& worker)
{
    if (worker == nullptr)
        return;

    // JUCE's stopThread kills a thread that outlives its time-out (it may hold our locks): ask,
    // wake, and wait for the real end. Every wait of the workers is bounded and looks at the
    // exit flag, so this returns within one frame.
    worker->signalThreadShouldExit();
    worker->notify();
    worker->waitForThreadToExit (-1);
    worker.reset();
}

// Runs on the analyser thread without gpuLayerLock, which would otherwise block the message thread
// for the length of the wait. It relies on the presenter object being kept from its first attach
// until stop() has ended this thread.
bool FFTMeterFramePipeline::waitForGpuFrameLatency (int timeoutMs)
{
    return presenter != nullptr && presenter->waitForFrameLatency (timeoutMs);
}

void FFTMeterFramePipeline::setCovered (bool covered)
{
    // The exchange gives the old state, so only the change from covered to uncovered repaints.
    // Setting the same state twice does nothing.
    if (coveredByImageView.exchange (covered) != covered && ! covered)
        owner.repaint();
}

FFTMeterFramePipeline::Figures FFTMeterFramePipeline::getFigures() const
{
    Figures f;
    f.vblankIntervalMs = vblankIntervalMs;
    f.vblankRate = vblankMeter.rate.load();
    f.timerRate = timerMeter.rate.load();
    f.presentRate = presentMeter.rate.load();
    f.skipRate = skipMeter.rate.load();
    f.snapshotCostEma = snapshotCostEma.load();
    f.renderScale = renderScale.load();
    f.frameIntervalEma = frameIntervalEma.load();
    f.meshAvgMs = meshAvgMs;
    f.underAvgMs = underAvgMs;
    f.underRate = underMeter.rate.load();
    f.overAvgMs = overAvgMs;
    f.overPrepAvgMs = overPrepAvgMs;
    f.chromeAvgMs = chromeAvgMs;
    f.gpuPeriodStats = gpuPeriodStats;
    return f;
}

//==================================================================================================
// The message thread's frame clock

void FFTMeterFramePipeline::onVBlank()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    if (! clockHook.noteRefresh())
    {
        // Hidden. Behind the image view the analysis goes on, so that HOLD and MAX H keep
        // collecting and the spectrum is current the moment the analyser comes back; the frame
        // tick draws nothing while covered. Hidden for any other reason, nothing runs.
        if (coveredByImageView.load() && nowMs() - lastTickMs >= 0.75 * frameMs)
            onFrameTick();
        return;
    }
    clockHook.countDelivery();
    logFpsProbe ("vblank", 0.0);
    const auto now = nowMs();

    // The frames the workers finished since the last refresh: the window paints right after its
    // refresh listeners, so they show at this refresh, as they did when each posted a message of
    // its own (which only woke this thread to mark an area for this same paint).
    pickUp.pickedUpAt (now);
    owner.handleAsyncUpdate();
    vblankMeter.tick (now);
    const auto gap = now - lastVBlankMs;
    // Gaps of half a second or more are pauses, not refresh periods, and stay out of the average.
    // Each accepted gap moves it by a quarter of the difference: from 16.67 ms, one gap of 8.33 ms
    // gives 14.58.
    if (gap > 0.0 && gap < 500.0)
        vblankIntervalMs += (gap - vblankIntervalMs) * 0.25;
    lastVBlankMs = now;

    // Without the GPU a tick needs 12.5 ms since the last one: a 60 Hz display ticks at each
    // refresh, a 120 Hz display at every second one. With the GPU 7 ms are enough, so 120 Hz ticks
    // at each refresh and 240 Hz at every second.
    const double k = gpuAttached.load() ? 0.42 : 0.75;
    if (now - lastTickMs >= k * frameMs)
        onFrameTick();

    // Comes after the tick above, which renews lastTickMs, so the check at the end of
    // timerCallback() does not tick a second time for the same refresh.
    if (now - lastTimerPassMs >= timerPassMs)
        timerCallback();
}

void FFTMeterFramePipeline::timerCallback()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    lastTimerPassMs = nowMs();
    const auto plot = sorbel::plotBounds (owner.getWidth(), owner.getHeight());
    // Placed from the plot's right edge: with the edge at 800 the button spans 740 to 786, which
    // leaves 14 units free. The bounds are set only when they differ, so an unchanged layout
    // causes no work on each pass.
    const juce::Rectangle<int> resetBounds (static_cast<int> (plot.getRight()) - 60, 34, 46, 14);
    if (! plot.isEmpty() && analyser.resetButton.getBounds() != resetBounds)
        analyser.resetButton.setBounds (resetBounds);

    {
        const juce::ScopedLock sl (gpuLayerLock);
        if (gpuAttached.load() && presenter != nullptr)
            presenter->resize (owner);
    }

    // Window gate: something in front of the analyser. Another top-level window drawn by a GPU
    // renderer, a popup menu of this editor, or one of the editor's cards over the window.
    bool found = overlayOpen.load() || analyser.menuStillOpen();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents() && ! found; ++i)
    {
        auto* c = desktop.getComponent (i);
        // The analyser's own window, and any desktop component that contains it, cannot cover it
        // and are passed over.
        if (c == nullptr || ! c->isVisible() || c == owner.getTopLevelComponent() || c->isParentOf (&owner))
            continue;
        if (auto* peer = c->getPeer(); peer != nullptr && peer->getCurrentRenderingEngine() != 0)
            found = true;
    }
    // Covering counts at once, uncovering only after three clear passes in a row, about 50 ms at
    // 60 Hz, so a window that comes and goes does not make the drawing flicker on and off. While
    // the flag is set, workerPass() analyses but draws nothing.
    if (found)
    {
        coveredClearCount = 0;
        coveredByWindow = true;
    }
    else if (coveredByWindow.load() && ++coveredClearCount >= 3)
    {
        coveredByWindow = false;
    }

    const auto now = nowMs();
    timerMeter.tick (now);

    // Without the GPU this pass leaves the tick to onVBlank() as long as refreshes come at least
    // about every 18 ms and the last one is less than two frames old. It ticks itself only when
    // they are slow or have stalled.
    double k = 0.75;
    if (gpuAttached.load())
        k = 0.42;
    else if (vblankIntervalMs <= 18.000000000000004 && now - lastVBlankMs < 33.333333333333336)
        return;

    if (now - lastTickMs >= k * frameMs)
        onFrameTick();
}

// With a worker attached this only passes on what must be read on the message thread: the pointer
// state, the display scale and the layer's bounds. Without one it runs the analysis itself and
// queues the spectrum render, doing in small what workerPass() does on its thread.
void FFTMeterFramePipeline::onFrameTick()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    const auto now = nowMs();
    lastTickMs = now;
    clockHook.countFrame();

    bool pressed = false;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumMouseSources(); ++i)
    {
        auto* source = desktop.getMouseSource (i);
        if (source == nullptr)
            continue;
        auto* under = source->getComponentUnderMouse();
        const bool over = under != nullptr && (under == &owner || owner.isParentOf (under));
        // A mouse counts as pressed only while dragging, a touch or pen source as soon as it is
        // over the analyser. The worker treats a press as a change, so its frames are not held
        // back for a paint.
        if (over && (source->isDragging() || ! source->isMouse()))
            pressed = true;
    }
    pointerPressed = pressed;

    if (workerAttached.load())
    {
        displayScale = computeDisplayScale();
        // Only tried, because the worker holds this lock while it presents. A missed resize is
        // made up at the next tick, whereas waiting would stall the message thread.
        const juce::ScopedTryLock tl (gpuLayerLock);
        if (tl.isLocked() && gpuAttached.load() && presenter != nullptr)
            presenter->resize (owner);
        return;
    }

    // A worker frame that outlived the hand-back's time-out must finish before this thread takes
    // the analysis over: skip this frame rather than tick beside it.
    const juce::ScopedTryLock tl (renderer.getRenderLock());
    if (! tl.isLocked())
        return;

    // Takes all waiting bits in one step, so a request raised after this line is kept for the next
    // tick. Applied under the render lock, so that no drawing reads the traces meanwhile.
    if (const auto bits = analyser.traceRequests.exchange (0); bits != 0)
        analyser.applyTraceRequests (bits);

    const auto result = analyser.analysis.tick (now, tickSettings());
    const auto signature = analyser.computeViewSignature();
    // After a hand-back the stored signature dates from before the worker took over. The valid
    // flag makes the first tick count as changed even if the two happen to be equal.
    const bool changed = pressed || signature != lastMessageSignature || ! messageSignatureValid;
    if (result.newOutputFrame || result.newInputFrame)
        lastDataMs = now;

    if (isFrameDue (result, changed, now) && (! coveredByImageView.load() || noCoverGate()))
    {
        queueSpectrumRender();
        owner.repaint();
    }
    lastMessageSignature = signature;
    messageSignatureValid = true;
}

AnalyserLevels::TickSettings FFTMeterFramePipeline::tickSettings() const noexcept
{
    return { owner.speedIndex.load(), owner.sourceMode.load(), owner.pointerInside.load() };
}

// Keeps frames coming for 300 ms after the last new data, so that the picture can settle: with
// data last seen at 1000 ms, a tick at 1299 still draws, one at 1300 only for another reason.
// Those are remaining movement, the pointer inside, the maximum hold source, or a change of view.
// Both render paths use it, each with its own idea of a change.
bool FFTMeterFramePipeline::isFrameDue (const AnalyserLevels::TickResult& result, bool changed, double now) const
{
    return now - lastDataMs < 300.0 || result.movement > 0.05 || owner.pointerInside.load()
           || owner.sourceMode.load() == AnalyserLevels::maxHoldSource || changed;
}

void FFTMeterFramePipeline::repaintHandedFrames()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    // With the GPU attached the frames go to the layer and not through the hand-off, so the
    // component has no areas to repaint for them.
    if (gpuAttached.load())
        return;

    renderer.getHandOff().repaintChanged ([this] { owner.repaint(); }, [this] (juce::Rectangle<int> area) { owner.repaint (area); });
}

//==================================================================================================
// The spectrum renderer (message-thread path)

void FFTMeterFramePipeline::queueSpectrumRender()
{
    if (spectrumWorker == nullptr)
    {
        spectrumWorker = std::make_unique<FFTMeterFramePipeline::SpectrumWorker> (renderer);
        spectrumWorker->startThread();
    }

    renderer.copySpectrumSnapshot();

    auto* worker = static_cast<FFTMeterFramePipeline::SpectrumWorker*> (spectrumWorker.get());
    worker->work = 1;
    worker->notify();
}

// Renders the last snapshot again, without copying a new one. There is no wake here: a render in
// progress sees the flag when it ends, and an idle thread sees it within its 100 ms wait. Before
// the first queued render there is no thread, and nothing happens.
void FFTMeterFramePipeline::requestSpectrumRedraw()
{
    if (auto* worker = static_cast<FFTMeterFramePipeline::SpectrumWorker*> (spectrumWorker.get()))
        worker->work = 1;
}


//==================================================================================================
// The worker's frame

void FFTMeterFramePipeline::workerPass()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    // Held for the whole pass, which makes it the frame boundary. The message thread clears
    // workerAttached first and then takes this lock, so once it has the lock, the check below
    // keeps any later pass from touching the analysis.
    const juce::ScopedLock sl (renderer.getRenderLock());
    if (! workerAttached.load())
        return;

    const auto t = nowMs();
    if (const auto bits = analyser.traceRequests.exchange (0); bits != 0)
        analyser.applyTraceRequests (bits);

    const auto result = analyser.analysis.tick (t, tickSettings());
    const auto signature = analyser.computeViewSignature();
    const bool changed = pointerPressed.load() || signature != lastWorkerSignature;
    if (result.newOutputFrame || result.newInputFrame)
        lastDataMs = t;

    // The new signature is not stored on this way out, so a change made behind the image view
    // still counts as a change in the first pass after it is uncovered.
    if (! isFrameDue (result, changed, t) || (coveredByImageView.load() && ! noCoverGate()))
        return;

    if (coveredByWindow.load())
    {
        lastWorkerSignature = signature;
        return;
    }

    // While the message thread has not yet painted the frame handed over last, a frame drawn now
    // would replace it before anyone saw it: the pass only analyses (the ballistics keep their
    // steps) and the next pass after the paint draws. A change the user makes is drawn at once.
    if (! changed && ! gpuAttached.load() && renderer.getHandOff().isHandedFrameUnshown (t))
    {
        ++passesHeldForPaint;
        // Without this the next drawn frame would show an interval of 33.3 ms, which is under the
        // 40 ms limit in renderFrame() and would enter the average. Starting from 16.6, three such
        // intervals lift it to 18.3, 19.8 and 21.1, past the 20 ms at which the render scale is
        // halved.
        lastFrameStartMs = t; // the frame cycle counts passes, held or drawn
        return;
    }

    lastWorkerSignature = signature;

    lastFrameCostMs = -1.0;
    if (! renderFrame())
        return;
    // renderFrame() takes its time before it presents or hands over, so waiting for the display is
    // not counted as drawing cost.
    const auto cost = lastFrameCostMs >= 0.0 ? lastFrameCostMs : nowMs() - t;
    if (warmupFrames > 0)
        --warmupFrames;
    else
        snapshotCostEma = snapshotCostEma.load() + (std::min (cost, 40.0) - snapshotCostEma.load()) * 0.1;
}

bool FFTMeterFramePipeline::renderFrame()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    const auto t0 = nowMs();
    const auto interval = t0 - lastFrameStartMs;
    lastFrameStartMs = t0;
    // An interval of 40 ms or more is taken as a pause in drawing, not as a slow frame, and does
    // not move the average.
    if (warmupFrames == 0 && interval < 40.0)
        frameIntervalEma = frameIntervalEma.load() + (interval - frameIntervalEma.load()) * 0.1;
    ++framesSinceScaleChange;

    // Resolution priority keeps full scale. Otherwise the scale halves when the average interval
    // is over 20 ms (under 50 fps) and more than 90 frames have passed since the last change. It
    // returns to full only with cheap frames, a steady interval and more than 180 frames, so it
    // does not swing back and forth. Each switch resets the interval average, so that the new
    // scale is judged by its own frames.
    if (owner.displayPriority.load() == 0)
        renderScale = 1.0f;
    else if (frameIntervalEma > 20.0 && renderScale.load() > 0.51f && framesSinceScaleChange > 90)
    {
        renderScale = 0.5f;
        framesSinceScaleChange = 0;
        frameIntervalEma = 16.6;
        appendEventLog ("analyser render scale -> 0.50 (FRAME RATE priority)");
    }
    else if (snapshotCostEma < 7.5 && frameIntervalEma < 17.5 && renderScale.load() < 0.99f && framesSinceScaleChange > 180)
    {
        renderScale = 1.0f;
        framesSinceScaleChange = 0;
        frameIntervalEma = 16.6;
        appendEventLog ("analyser render scale -> 1.00 (recovered)");
    }

    // Comes after the automatic choice and so overrides it on each frame. A forced 0.1 becomes
    // 0.25, a forced 2 becomes 1.
    if (const auto forced = forcedDynamicScale(); forced > 0.0f)
        renderScale = std::clamp (forced, 0.25f, 1.0f);

    const auto m = std::max (displayScale.load(), 0.5f);

    if (! renderer.drawFrame (m))
        return false;

    if (const auto delay = owner.injectedFrameDelayMs.load(); delay > 0.0)
        juce::Thread::sleep (static_cast<int> (delay));

    lastFrameCostMs = nowMs() - t0;
    ++workerFrames;

    if (gpuAttached.load())
    {
        // Starts as failed, so a layer that is gone by the time the lock is held counts as a
        // failure. The attached flag is tested again under the lock because the message thread may
        // have detached since the first test.
        GpuPresentResult r = GpuPresentResult::failed;
        {
            const juce::ScopedLock sl (gpuLayerLock);
            if (gpuAttached.load() && presenter != nullptr)
                r = presenter->presentFrame (renderer.getFrameImage());
        }
        if (r == GpuPresentResult::shown)
        {
            presentFailures = 0;
            presentMeter.tick (nowMs());
            logFpsProbe ("metal present", 0.0);
        }
        else if (r == GpuPresentResult::notShown)
        {
            skipMeter.tick (nowMs());
            logFpsProbe ("metal skip", 0.0);
        }
        else if (++presentFailures > 3)
        {
            lastGpuError = "Metal disabled after errors: " + (presenter != nullptr ? presenter->lastError() : juce::String());
            appendEventLog ("analyser " + lastGpuError);
            postGpuFallback();
        }
        return true;
    }

    const bool changed = renderer.handOverFrame (m);
    presentMeter.tick (nowMs());
    logFpsProbe ("metal present", 0.0);
    // A frame the same as the one on screen to the pixel leaves nothing to repaint.
    if (changed)
    {
        // Awaited only when something is to be repainted: for an unchanged frame no paint would
        // follow, and the next passes would be held until the time limit.
        renderer.getHandOff().awaitPaint();
        requestFrameRepaint();
    }
    return true;
}

void FFTMeterFramePipeline::requestFrameRepaint()
{
    // Read after the hand-over: a refresh that came meanwhile picks this frame up too.
    if (! pickUp.refreshesPickUp (nowMs()))
        owner.triggerAsyncUpdate();
}

// Draws one frame on the calling thread by the worker's own path, but without its checks for due,
// covered or held frames. The given scale stays in force until the next tick or path change
// computes it again.
bool FFTMeterFramePipeline::drawWorkerFrame (float scale)
{
    // A worker drawing a frame right now ends it first (the render lock is its frame boundary).
    const juce::ScopedLock sl (renderer.getRenderLock());
    displayScale = scale;
    analyser.analysis.tick (nowMs(), tickSettings());
    return renderFrame();
}

// Called on the drawing thread, while the render path may be changed only on the message thread,
// hence the posted call. The safe pointer covers an analyser deleted before the message arrives.
void FFTMeterFramePipeline::postGpuFallback()
{
    juce::Component::SafePointer<FFTMeterComponent> safe (&owner);
    juce::MessageManager::callAsync ([safe] {
        if (safe == nullptr)
            return;
        // With choice 2 the update detaches the GPU and hands the analysis back to the message
        // thread. AUTO is then set without another update, so the GPU is tried again only when
        // something else, such as a visibility change, updates the path.
        safe->engineChoice = 2;
        safe->updateRenderPath();
        safe->engineChoice = 0;
    });
}

//==================================================================================================
// Render path

float FFTMeterFramePipeline::computeDisplayScale() const
{
    const auto area = owner.localAreaToGlobal (owner.getLocalBounds());
    const float x = owner.getWidth() > 0 ? static_cast<float> (area.getWidth()) / static_cast<float> (owner.getWidth()) : 1.0f;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area);
    const auto scale = display != nullptr ? static_cast<float> (display->scale) : 2.0f;
    return std::max (scale * x, 0.5f);
}

// Tries at least once, even with a time of 0, and then about every millisecond. On true the caller
// owns the lock and must exit it. The callers here release it at once: they take it only to let a
// frame in progress end.
bool FFTMeterFramePipeline::tryLockFor (juce::CriticalSection& lock, int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    for (;;)
    {
        if (lock.tryEnter())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (1);
    }
}

void FFTMeterFramePipeline::warmTypefaces()
{
    // Glyphs of a typeface are loaded on first use into a list that JUCE does not lock. Load
    // every glyph the worker's backdrop draws here, on the message thread, before a worker
    // draws text; afterwards both threads only read them.
    if (typefacesWarmed)
        return;
    typefacesWarmed = true;

    juce::String text;
    for (juce::juce_wchar c = 32; c < 127; ++c)
        text += juce::String::charToString (c);
    text += juce::String::fromUTF8 ("\xe2\x86\x95\xe2\x86\x94\xc2\xb7");
    // The tip line shows the editor's tips, which go beyond ASCII: Latin-1 signs, dashes and
    // quotes, arrows and a few mathematical signs.
    for (juce::juce_wchar c = 0xa0; c <= 0xff; ++c)
        text += juce::String::charToString (c);
    for (juce::juce_wchar c = 0x2010; c <= 0x2027; ++c)
        text += juce::String::charToString (c);
    for (juce::juce_wchar c = 0x2190; c <= 0x2199; ++c)
        text += juce::String::charToString (c);
    for (juce::juce_wchar c : { 0x2030, 0x2039, 0x203a, 0x2122, 0x2212, 0x221e, 0x2248, 0x2260, 0x2264, 0x2265 })
        text += juce::String::charToString (c);

    juce::Image scratch (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (scratch);
    g.setFont (sorbel::makeUiFont (10.0f));
    g.drawSingleLineText (text, 0, 6);
    // The readouts' mono face too.
    g.setFont (sorbel::makeMonoFont (12.5f, true));
    g.drawSingleLineText (text, 0, 6);
    g.setFont (sorbel::makeMonoFont (9.0f, true));
    g.drawSingleLineText (text, 0, 6);
}

// The glyphs and the display scale must be ready before workerAttached is set, since the thread
// may draw from that moment. A thread left idle by an earlier detach is used again. The signature
// of 0 makes its first pass count as a change, and the wake ends its idle wait.
void FFTMeterFramePipeline::ensureWorker()
{
    if (workerAttached.load())
        return;

    warmTypefaces();
    displayScale = computeDisplayScale();
    if (analyserWorker == nullptr)
        analyserWorker = std::make_unique<FFTMeterFramePipeline::AnalyserWorker> (*this);
    if (! analyserWorker->isThreadRunning())
        analyserWorker->startThread();
    lastWorkerSignature = 0;
    workerAttached = true;
    analyserWorker->notify();
}

// Picks one of three paths: the worker with the GPU layer, the worker with frames painted by the
// component (no GPU, or an overlay open), or the message thread alone (CPU chosen, or the analyser
// not showing). It can be called at any time on the message thread, since each step first checks
// what is already in place.
void FFTMeterFramePipeline::updateRenderPath()
{
    if (watcher == nullptr)
        watcher = std::make_unique<FFTMeterFramePipeline::MetalWatcher> (owner, *this);

    const bool gpuAvailable = isGpuLayerAvailable();
    const bool allowed = owner.engineChoice.load() != 2 && (gpuAvailable || cpuWorkerAllowed()) && owner.isShowing()
                         && owner.getPeer() != nullptr;

    if (allowed && ! overlayOpen.load() && gpuAvailable)
    {
        if (! gpuAttached.load())
            attachGpu();
        // Also after a failed attach: gpuAttached is then still false, and the worker's frames go
        // through the hand-off to the component's paint.
        ensureWorker();
        return;
    }

    if (allowed)
    {
        if (gpuAttached.load())
            detachGpu();
        ensureWorker();
        return;
    }

    if (gpuAttached.load())
        detachGpu();

    if (workerAttached.load())
    {
        // Cleared before the wait for the lock, so that no new pass begins once the running one
        // has ended. If that one outlasts 250 ms the hand-back goes on regardless, and
        // onFrameTick() skips its ticks until the render lock is free.
        workerAttached = false;
        if (tryLockFor (renderer.getRenderLock(), 250))
            renderer.getRenderLock().exit();
        else
        {
            processor.getDiagnostics().analyser.frameBoundaryBusyCount.fetch_add (1);
            appendEventLog ("analysis hand-back: frame boundary busy -> continued");
        }
        renderer.getHandOff().drop();
        messageSignatureValid = false;
        owner.repaint();
    }
}

void FFTMeterFramePipeline::attachGpu()
{
    if (presenter == nullptr)
        presenter = std::make_unique<GpuPresenter>();

    bool ok = false;
    {
        const juce::ScopedLock sl (gpuLayerLock);
        ok = presenter->attach (owner);
    }

    if (! ok)
    {
        lastGpuError = "Metal attach failed: " + presenter->lastError();
        appendEventLog ("analyser " + lastGpuError);
        return;
    }

    // Set only after the attach has succeeded, because the other methods take this flag as leave
    // to use the layer. Until then frames keep going through the hand-off.
    gpuAttached = true;
    presentFailures = 0;
    lastGpuError.clear();
    owner.repaint();
    processor.getDiagnostics().analyser.gpuAttachCount.fetch_add (1);
    appendEventLog ("analyser GPU attached (" + describeGpuAdapter() + ")");
    displayScale = computeDisplayScale();
    lastWorkerSignature = 0;
    warmupFrames = 10;
}

// Lets the worker end its current frame, for at most 250 ms, and then releases the layer under
// gpuLayerLock, which keeps a present from running at the same time. The presenter object itself
// stays for a later attach. The times of both parts go to the diagnostics, and a total over 100 ms
// is logged.
void FFTMeterFramePipeline::detachGpu()
{
    using Counters = AnalyserCounters;
    auto& counters = processor.getDiagnostics().analyser;
    const auto t0 = nowMs();
    const bool ok = tryLockFor (renderer.getRenderLock(), 250);
    const auto lockWaitMs = nowMs() - t0;
    Counters::record (counters.renderLockWaitLastMs, counters.renderLockWaitWorstMs, lockWaitMs);
    if (ok)
    {
        // No native frame is handed to the layer before it goes: the hand-off waits on no GPU work.
        Counters::record (counters.gpuWaitLastMs, counters.gpuWaitWorstMs, 0.0);
        renderer.getRenderLock().exit();
    }
    else
    {
        counters.frameBoundaryBusyCount.fetch_add (1);
        appendEventLog ("GPU hand-off: frame boundary busy " + juce::String (lockWaitMs, 1) + " ms -> kept last frame");
    }
    const auto handOffMs = nowMs() - t0;
    Counters::record (counters.gpuHandOffLastMs, counters.gpuHandOffWorstMs, handOffMs);

    const auto t1 = nowMs();
    {
        const juce::ScopedLock sl (gpuLayerLock);
        if (presenter != nullptr)
            presenter->detach();
    }
    const auto releaseMs = nowMs() - t1;
    Counters::record (counters.gpuReleaseLastMs, counters.gpuReleaseWorstMs, releaseMs);
    counters.gpuHandOffCount.fetch_add (1);
    const auto detaches = counters.gpuDetachCount.fetch_add (1) + 1;

    if (handOffMs + releaseMs > 100.0)
        appendEventLog ("GPU hand-off slow #" + juce::String (detaches) + ": " + juce::String (handOffMs, 1) + " ms (lock wait "
                        + juce::String (lockWaitMs, 1) + " / GPU wait " + juce::String (counters.gpuWaitLastMs.load(), 1)
                        + ") / release " + juce::String (releaseMs, 1) + " ms");

    gpuPeriodStats = "compose " + juce::String (snapshotCostEma.load(), 1) + " ms, present " + juce::String (presentMeter.rate.load(), 1)
                     + " /s, stages mesh " + juce::String (meshAvgMs, 2) + " / under " + juce::String (underAvgMs, 2) + " ("
                     + juce::String (underMeter.rate.load(), 1) + " up/s) / over " + juce::String (overAvgMs, 2) + " ms";
    gpuAttached = false;

    const juce::String reason = owner.engineChoice.load() == 2 ? "CPU selected" : (overlayOpen.load() ? "overlay open" : "hidden");
    appendEventLog ("analyser GPU layer detached (" + reason + ")");
    // Makes the next worker pass count as a change, so a frame for the component's paint is drawn
    // at once instead of waiting until one is due.
    lastWorkerSignature = 0;
    if (analyserWorker != nullptr)
        analyserWorker->notify();
    owner.repaint();
}

void FFTMeterFramePipeline::setEngineChoice (int choice)
{
    choice = std::clamp (choice, 0, 3);
    // The comparison follows the clamp, so a value out of range that clamps to the current choice
    // also changes nothing and does not report a settings change.
    if (choice == owner.engineChoice.load())
        return;
    owner.engineChoice = choice;
    nativeAllowed = choice != 3;
    appendEventLog (juce::String ("analyser engine choice -> ") + engineName (choice));
    updateRenderPath();
    owner.settingsChanged();
}

void FFTMeterFramePipeline::setDisplayPriority (int priority)
{
    priority = std::clamp (priority, 0, 1);
    if (priority == owner.displayPriority.load())
        return;
    owner.displayPriority = priority;
    renderScale = 1.0f;
    {
        // The worker owns these between frames.
        const juce::ScopedTryLock tl (renderer.getRenderLock());
        framesSinceScaleChange = 0;
        frameIntervalEma = 16.6;
    }
    appendEventLog (juce::String ("display priority -> ") + (priority == 0 ? "RESOLUTION" : "FRAME RATE"));
    if (analyserWorker != nullptr)
        analyserWorker->notify();
    owner.settingsChanged();
}

void FFTMeterFramePipeline::setOverlayOpen (bool open)
{
    // The exchange stores the new state before updateRenderPath() reads it. A repeated call with
    // the same state leaves the path alone.
    if (overlayOpen.exchange (open) == open)
        return;
    updateRenderPath();
}

void FFTMeterFramePipeline::updateGpuLayerBounds()
{
    const juce::ScopedLock sl (gpuLayerLock);
    if (gpuAttached.load() && presenter != nullptr)
        presenter->resize (owner);
}

// The first case that applies wins: CPU chosen, a GPU error, a running layer, a pause, then
// starting. An error text stays until an attach succeeds and clears it. With AUTO and no layer yet
// the text can read "GPU NATIVE (AUTO) - starting".
juce::String FFTMeterFramePipeline::getEngineStatusText() const
{
    const auto choice = owner.engineChoice.load();
    const juce::String suffix = choice == 0 ? " (AUTO)" : "";
    if (choice == 2)
        return "CPU - selected";

    if (isGpuLayerAvailable())
    {
        if (lastGpuError.isNotEmpty())
            return "CPU" + suffix + " - " + lastGpuError;

        const juce::String name = choice == 3 ? juce::String ("GPU HYBRID (GPU+CPU)")
                                              : (nativeAllowed.load() && ! nativeSwitchedOff() ? "GPU NATIVE" : "GPU HYBRID") + suffix;
        if (gpuAttached.load())
            return name + " - Metal: " + describeGpuAdapter() + ", " + juce::String (juce::roundToInt (presentMeter.rate.load())) + " fps";
        if (overlayOpen.load() || coveredByWindow.load())
            return name + " - paused while this window is open";
        return name + " - starting";
    }

    return juce::String (workerAttached.load() ? "CPU worker thread (no GPU)" : "CPU") + suffix + " - no Metal GPU on this system";
}

//==================================================================================================
// The watcher

void FFTMeterFramePipeline::MetalWatcher::componentMovedOrResized (bool, bool)
{
    owner.windowMovedOrResized();
}

void FFTMeterFramePipeline::MetalWatcher::componentPeerChanged()
{
    owner.windowPeerChanged();
}

void FFTMeterFramePipeline::MetalWatcher::componentVisibilityChanged()
{
    owner.updateRenderPath();
}

void FFTMeterFramePipeline::windowMovedOrResized()
{
    const juce::ScopedLock sl (gpuLayerLock);
    if (gpuAttached.load() && presenter != nullptr)
        presenter->resize (owner);
}

// The layer belongs to the old window, so everything is taken down before updateRenderPath()
// builds it again for the new one. The worker is stopped first, so that no frame is presented to a
// layer being released. With no new window the path stays on the message thread.
void FFTMeterFramePipeline::windowPeerChanged()
{
    auto& counters = processor.getDiagnostics().analyser;
    workerAttached = false;
    if (tryLockFor (renderer.getRenderLock(), 250))
        renderer.getRenderLock().exit();
    else
    {
        counters.frameBoundaryBusyCount.fetch_add (1);
        appendEventLog ("GPU peer change: frame boundary busy -> continued");
    }
    {
        const juce::ScopedLock sl (gpuLayerLock);
        if (presenter != nullptr)
            presenter->detach();
    }
    // A layer released here was never handed off: the close's attached-at-close check sees it.
    if (gpuAttached.load())
        counters.gpuDetachCount.fetch_add (1);
    gpuAttached = false;
    messageSignatureValid = false;
    updateRenderPath();
}
} // namespace sorbel
