// The image view's frame: construction, render path, worker thread, snapshot intake, frame update,
// composition and hand-off.

#include "ui/views/CorrelationView.h"
#include "ui/views/CorrelationViewWorkers.h"

#include "diagnostics/EventLog.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/style/GpuPresenter.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace sorbel
{
namespace
{
constexpr double frameIntervalMs = 1000.0 / 60.0;
constexpr int scaleCheckPeriod = 30;
constexpr double maxPacedRefreshMs = 100.0; // refreshes rarer than this are stalls, not a display's rate

double nowMs() { return sorbel::highResolutionMs(); }

// The environment is asked once per process and the answer kept, so a change made later has no
// effect. workerSwitchedOff works the same way.
bool gpuSwitchedOff()
{
    static const bool off = sorbel::isEnvZero ("SORBEL_IMGMETAL");
    return off;
}

bool workerSwitchedOff()
{
    static const bool off = sorbel::isEnvZero ("SORBEL_CORRWORKER");
    return off;
}

juce::Colour paletteColour (int column, float alpha)
{
    return sorbel::themePaletteColour (column).withAlpha (alpha);
}
} // namespace

//==================================================================================================
CorrelationView::CorrelationView (MasteringChainProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (&p), parameters (&state)
{
    // Both vectors get room because renderPicture swaps them after each frame: the buffer
    // published last time is the one filled next.
    renderHandles.reserve (8);
    bandHandles.reserve (8);
    viewVisible = isVisible();
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageBeforeWidth, viewVisible.load());
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth, viewVisible.load());
    setOpaque (true);
    // Two callbacks drive the view on the message thread: the gate's call chooses the render path
    // and, without a worker, updates the state; the refresh callback below only brings finished
    // pictures to the screen.
    frameGate.attach (*this, [this] { timerCallback(); });
    pictureRefresh = std::make_unique<juce::VBlankAttachment> (this, [this] { pickUpPicture(); });
}

CorrelationView::~CorrelationView()
{
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageBeforeWidth, false);
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth, false);
    // The callbacks go before the worker does. The watcher in particular calls updateRenderPath,
    // which could start a worker again after this one had been told to stop.
    pictureRefresh.reset();
    cancelPendingUpdate();
    watcher.reset();
    workerRendering = false;

    if (worker != nullptr)
    {
        // Asked and waited for, never killed: every wait of the worker is bounded and looks at its
        // exit flag, so it ends within one frame.
        worker->signalThreadShouldExit();
        worker->notify();
        worker->waitForThreadToExit (-1);
        worker.reset();
    }

    // The presenter goes only after the worker has ended, since workerFrame presents through it.
    const juce::ScopedLock sl (presenterLock);
    if (presenter != nullptr)
    {
        presenter->detach();
        presenter.reset();
    }
}

// Null until updateRenderPath has first needed a worker. A worker that merely idles is still
// returned.
juce::Thread* CorrelationView::getWorkerThread() const noexcept
{
    return worker.get();
}

//==================================================================================================
void CorrelationView::CorrWorker::run()
{
    // The system keeps 15 bytes of a thread's name: the tools see "SORBEL image vi".
    sorbel::nameCurrentThread (workerThreadName);
    sorbel::pinWorkerToEfficiencyCores();
    if (threadShouldExit())
        return;

    // When the next frame is due, on the clock of nowMs. Zero means that the pacing starts afresh
    // with the next frame.
    double nextFrameMs = 0.0;
    while (! threadShouldExit())
    {
        // The thread stays alive while the message thread does the drawing. It looks at the flag
        // again after 50 ms, or at once when updateRenderPath notifies it.
        if (! view.workerRendering.load())
        {
            wait (50);
            nextFrameMs = 0.0;
            continue;
        }

        // A frame more than 50 ms late restarts the pacing instead of being caught up. Due at 1000
        // and begun at 1060, the schedule moves to 1060; begun at 1040, it stays, and the
        // following frame comes without a wait.
        const auto now = nowMs();
        if (nextFrameMs <= 0.0 || now - 50.0 > nextFrameMs)
            nextFrameMs = now;

        view.workerFrame (now);

        // Never more frames than the display shows: a display slower than 60 Hz sets the pace.
        nextFrameMs += std::max (frameIntervalMs, view.displayRefreshMs.load());
        // `now` dates from before the drawing, so the drawing time is not taken off here. If a
        // frame takes 5 ms, the next one starts about 5 ms past its due time and its own wait is
        // that much shorter, which keeps the average at one interval.
        const auto waitMs = static_cast<int> (std::floor (nextFrameMs - now));
        if (waitMs > 0)
            wait (waitMs);
    }
}

// One worker frame: state update and drawing under stateLock, presenting under presenterLock, then
// the hand-off to paint(). The two locks are taken one after the other, never nested, so the
// message thread may wait for either without a deadlock between them.
void CorrelationView::workerFrame (double now)
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    {
        const juce::ScopedLock sl (stateLock);
        // Asked again under the lock. The message thread clears the flag and then takes stateLock,
        // so once it has had the lock no further worker frame touches the state.
        if (! workerRendering.load())
            return;

        // updateView comes first because it decides whether there is anything to draw. The mark is
        // taken before the drawing, so a change that arrives during the frame marks the next one.
        updateView();
        if (! contentDirty.exchange (false))
            return;

        const int w = renderWidthPx.load(), h = renderHeightPx.load();
        if (w < 8 || h < 8)
        {
            lastRenderScale = 0.0f;
            return;
        }

        // Read once, so that the clip edge, the drawing and the hand-off agree on one scale even
        // if the message thread stores another meanwhile. An empty dirtyArea means that no picture
        // has been composed yet, which forces a whole frame.
        lastRenderScale = renderScale.load();
        // A partial frame keeps the pixels from the goniometer panel's first whole column on (as
        // renderFrame clips it).
        bool whole = fullRedrawPending.exchange (false) || dirtyArea.isEmpty();
        auto& target = pictures.target (w, h, whole, static_cast<int> (std::floor (goniometerLeft * lastRenderScale)));
        renderFrame (target, lastRenderScale, whole);
        renderedFrames.fetch_add (1);
    }

    if (lastRenderScale <= 0.0f || ! pictures.last().isValid())
        return;

    // Without a GPU layer both stay true: every drawn frame is handed to paint() and asks for a
    // repaint.
    bool repaintDue = true, handOffDue = true;
    {
        const juce::ScopedLock sl (presenterLock);
        if (gpuAttached.load() && presenter != nullptr)
        {
            const auto result = presenter->presentFrame (pictures.last());
            if (result == GpuPresentResult::shown)
            {
                // Only a shown frame resets the count, so four failures with no shown frame
                // between them end the GPU path. While the layer shows the frames, paint()'s
                // picture is renewed only after more than 160 ms, about every tenth frame at 60
                // Hz.
                presentFailures = 0;
                repaintDue = false;
                handOffDue = now - lastHandoffMs > 160.0;
            }
            else if (result == GpuPresentResult::failed && ++presentFailures >= 4)
            {
                // Both flags are left true here, so the very picture that could not be presented
                // still reaches the screen through paint().
                appendEventLog ("IMAGE VIEW GPU -> CPU (present failures)");
                presenter->detach();
                gpuAttached = false;
            }
            else
            {
                repaintDue = false;
                handOffDue = now - lastHandoffMs > 160.0;
            }
        }
    }
    if (handOffDue)
        handOff (repaintDue, now);
}

// Tells whether the picture just drawn equals the one paint() already has, byte for byte. The
// front picture is read without frontLock, which holds only as long as this is called on the
// thread that replaces it.
bool CorrelationView::lastPictureIsFront() const
{
    // Only this thread sets the front picture, and nobody writes into it while it is in front.
    const auto& picture = pictures.last();
    // The scale counts too: equal pixels drawn at another scale would cover a different part of
    // the view.
    if (! frontImage.isValid() || frontImage.getBounds() != picture.getBounds() || frontScale != lastRenderScale)
        return false;
    const juce::Image::BitmapData back (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData front (frontImage, juce::Image::BitmapData::readOnly);
    // The comparison takes four bytes a pixel, so the pictures have to be 32-bit ones. Padding at
    // the end of a line is left out, since its bytes mean nothing.
    const auto rowBytes = static_cast<size_t> (picture.getWidth()) * 4;
    // From the middle row down, then the top half: the tabs and the panels' captions above the plots
    // stay from frame to frame, the plots' middle rows (the loudest bands) seldom do, so two
    // pictures that differ are mostly told apart within a row or two.
    const int height = picture.getHeight();
    for (int i = 0; i < height; ++i)
    {
        // The remainder wraps round to the top, so each row is compared once: with 10 rows the
        // order is 5 to 9, then 0 to 4.
        const int y = (height / 2 + i) % height;
        if (std::memcmp (back.getLinePointer (y), front.getLinePointer (y), rowBytes) != 0)
            return false;
    }
    return true;
}

void CorrelationView::handOff (bool requestRepaint, double now)
{
    // Noted even when the picture turns out to be unchanged, so on the GPU path the costly
    // comparison also waits for the 160 ms.
    lastHandoffMs = now;
    // A frame whose state moved only where nothing shows (a smoothing still settling below what a
    // pixel can show) drew the picture already in front: it is neither handed over nor painted
    // again, and the next frame draws into it again.
    if (lastPictureIsFront())
    {
        unchangedFrames.fetch_add (1);
        return;
    }
    // The picture itself goes to paint(): the next frame draws into another one.
    auto picture = pictures.handOver();
    {
        // Picture and scale change under one lock, so paint() cannot pair a new picture with an
        // old scale. The swap leaves the former front picture in the local variable, which is
        // released after the lock and does not hold up a reader.
        const juce::SpinLock::ScopedLockType sl (frontLock);
        std::swap (frontImage, picture);
        frontScale = lastRenderScale;
    }
    handedOver.fetch_add (1);
    if (requestRepaint)
    {
        // Set before the question below. The other way round, a refresh falling between the two
        // would find no picture waiting, and none would be posted either.
        pictureWaiting = true;
        // Read after the hand-over: a refresh that came meanwhile picks this picture up too.
        if (! pickUp.refreshesPickUp (nowMs()))
        {
            postedRepaints.fetch_add (1);
            triggerAsyncUpdate();
        }
    }
}

// Draws one worker frame into `target` with the software renderer. The caller holds stateLock,
// because renderPicture reads and changes the state shared with the message thread.
void CorrelationView::renderFrame (juce::Image& target, float scale, bool whole)
{
    OffThreadRenderer renderer (target, &glyphShapes);
    juce::Graphics g (renderer);
    if (! whole)
    {
        // In physical pixels: the panel's edge is fractional, and a logical clip would be widened
        // to whole logical pixels by the scale, taking in the column the panel shares with the gap
        // (the gap's background alone would then stay there).
        const auto right = static_cast<int> (std::floor (goniometerLeft * scale));
        // The clip is set while the coordinates are still device pixels, before the scale is
        // added. With the goniometer starting at 617.33 and a scale of 2, the edge is at 1234.67,
        // and columns 0 to 1233 are drawn.
        g.reduceClipRegion (0, 0, right, target.getHeight());
    }
    g.addTransform (juce::AffineTransform::scale (scale));
    renderPicture (g, ! whole);
}

// A juce::Image is a counted handle, so the copy shares its pixels and costs little under the
// lock. The scale has to be fetched in the same call to belong to this picture.
juce::Image CorrelationView::getFrontImage (float* scale) const
{
    const juce::SpinLock::ScopedLockType sl (frontLock);
    if (scale != nullptr)
        *scale = frontScale;
    return frontImage;
}

// Runs `work` with the analysis held still, creating it first if needed. The worker cannot draw
// until `work` returns, so it should be short, and the reference must not be kept beyond the call.
void CorrelationView::withStateLocked (const std::function<void (const ImageAnalysis&)>& work) const
{
    const juce::ScopedLock sl (stateLock);
    const_cast<CorrelationView*> (this)->ensureAnalysis();
    work (*analysis);
}

// Asks without creating anything, unlike withStateLocked.
bool CorrelationView::hasAnalysisState() const
{
    const juce::ScopedLock sl (stateLock);
    return analysis != nullptr;
}

// Creates the analysis and its images on first use. The caller holds stateLock or knows that no
// worker is rendering; otherwise two threads could both find the pointer null.
void CorrelationView::ensureAnalysis()
{
    if (analysis != nullptr)
        return;
    analysis = std::make_unique<ImageAnalysis>();
    // One pixel per cell of the analysis, not per screen pixel, so these images need no change
    // when the view is resized. They start cleared.
    widthImage = juce::Image (juce::Image::ARGB, ImageAnalysis::numColumns, ImageAnalysis::numRows, true);
    trailImage = juce::Image (juce::Image::ARGB, ImageAnalysis::trailColumns, ImageAnalysis::numRows, true);
}

//==================================================================================================
// Render path

void CorrelationView::updateRenderPath()
{
    // This method settles, in order, the GPU layer, the pixel size and which thread draws. It runs
    // on the message thread, from the timer and from the watcher.
    if (watcher == nullptr)
        watcher = std::make_unique<ImgWatcher> (*this);

    // A layer attached to the former window is of no use in the new one. It is dropped here and
    // may be attached again further down in the same call.
    if (auto* peer = getPeer(); peer != lastPeer)
    {
        if (gpuAttached.load() || (presenter != nullptr && presenter->isAttached()))
            detachGpu();
        lastPeer = peer;
        markDirty (true);
    }

    const bool showing = showingOnWindow.isShowing (*this);
    const bool useWorker = showing && ! workerSwitchedOff();

    // Only workerFrame presents to the layer, so without a worker the GPU is not used either.
    if (useWorker && ! gpuSwitchedOff() && ! gpuSuspended.load() && isGpuLayerAvailable())
    {
        // Held because the worker may be presenting at this moment.
        const juce::ScopedLock sl (presenterLock);
        if (presenter == nullptr)
            presenter = std::make_unique<GpuPresenter>();
        if (! presenter->isAttached())
        {
            if (presenter->attach (*this))
            {
                gpuAttached = true;
                presentFailures = 0;
                markDirty (true);
                appendEventLog ("IMAGE VIEW GPU attached (" + describeGpuAdapter() + ")");
            }
            else if (presentFailures != 99)
            {
                // The value 99 marks a failed attach that has been logged. The attach is tried
                // again on later calls, and the mark keeps each of them from writing the same line
                // until one succeeds.
                presentFailures = 99;
                appendEventLog ("IMAGE VIEW GPU attach FAILED -> CPU paint");
            }
        }
        if (gpuAttached.load())
            presenter->resize (*this);
    }
    else if (gpuAttached.load() || (presenter != nullptr && presenter->isAttached()))
    {
        detachGpu();
    }

    // The scale is read on a bounds change and otherwise every 30th call; the switch-over below
    // runs on every call.
    const juce::Rectangle<int> local (0, 0, getWidth(), getHeight());
    // The size alone is not enough: a window moved to a display with another scale can keep its
    // logical bounds. The counter advances only while the bounds stay, and computeRenderSize sets
    // it back.
    if (local != lastLocalBounds || ++scaleCheckCount >= scaleCheckPeriod)
        computeRenderSize();

    // Hands the state over to the worker. The view is marked dirty before the flag is set, so the
    // first worker frame has a whole picture to draw, and notify cuts the idle wait short.
    if (useWorker && ! workerRendering.load())
    {
        if (worker == nullptr)
            worker = std::make_unique<CorrWorker> (*this);
        if (! worker->isThreadRunning())
            worker->startThread();
        markDirty (true);
        workerRendering = true;
        worker->notify();
    }
    else if (! useWorker && workerRendering.load())
    {
        // Takes the state back. After the flag is cleared and the lock has been passed once, the
        // analysis belongs to the message thread, which then updates and draws it without a lock.
        workerRendering = false;
        {
            const juce::ScopedLock wait (stateLock); // a frame in progress ends first
        }
        repaint();
    }
}

// Works out the picture's size in physical pixels. A view 300 wide that covers 450 desktop units
// on a display of scale 2 has a scale of 3 and gets 900 pixels.
void CorrelationView::computeRenderSize()
{
    scaleCheckCount = 0;
    const juce::Rectangle<int> local (0, 0, getWidth(), getHeight());
    lastLocalBounds = local;

    const auto screen = localAreaToGlobal (local);
    // A view without width would divide by zero here, so it counts as unscaled.
    float scale = local.getWidth() >= 1 ? static_cast<float> (screen.getWidth()) / static_cast<float> (local.getWidth()) : 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
        scale *= static_cast<float> (display->scale);
    scale = std::clamp (scale, 0.5f, 4.0f);

    // Rounds halves away from zero: 302 logical pixels at 1.25 are 377.5 and become 378. At least
    // 8 pixels are kept on each side, the smallest size workerFrame draws.
    const auto roundAway = [] (double v) { return static_cast<int> (v < 0.0 ? std::ceil (v - 0.5) : std::floor (v + 0.5)); };
    const int w = std::max (8, roundAway (local.getWidth() * static_cast<double> (scale)));
    const int h = std::max (8, roundAway (local.getHeight() * static_cast<double> (scale)));
    // With another size no pixels of the last picture can be kept, so a partial frame is ruled
    // out.
    if (w != renderWidthPx.load() || h != renderHeightPx.load())
        fullRedrawPending = true;
    renderWidthPx = w;
    renderHeightPx = h;
    renderScale = scale;
}

// computeRenderSize stores at least 0.5, so 2 is the answer only while no scale has been worked
// out.
float CorrelationView::getRenderScale() const noexcept
{
    const auto s = renderScale.load();
    return s > 0.0f ? s : 2.0f;
}

// Takes the layer away under the presenter's lock. The exchange lets only the call that really
// ended the GPU path ask for a repaint, which is due because paint() has to show the picture from
// then on.
void CorrelationView::detachGpu()
{
    bool wasAttached = false;
    {
        const juce::ScopedLock sl (presenterLock);
        if (presenter != nullptr)
            presenter->detach();
        wasAttached = gpuAttached.exchange (false);
    }
    if (wasAttached)
        repaint();
}

// Asks for a whole new picture. With the worker rendering the mark is enough, as its next frame
// sees it; otherwise the message thread draws in paint() and needs a repaint.
void CorrelationView::invalidate()
{
    markDirty (true);
    if (! workerRendering.load())
        repaintFromAnyThread (getLocalBounds());
}

// The full request is stored before the dirty mark, and workerFrame takes them the other way
// round. If the mark came first, the worker could use it up for a partial frame and leave the full
// request with nothing to start a frame.
void CorrelationView::markDirty (bool full)
{
    if (full)
        fullRedrawPending = true;
    contentDirty = true;
}

// Also false when no message manager exists, and does not create one by asking.
bool CorrelationView::onMessageThread() const
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

void CorrelationView::repaintFromAnyThread (juce::Rectangle<int> area)
{
    // Only the message thread repaints; a worker frame's picture reaches the screen through the
    // hand-off, which posts its own repaint.
    if (onMessageThread())
        repaint (area);
}

// The size is copied for the drawing code, which may run on the worker and must not ask the
// component for its bounds. The pixel size follows at the next updateRenderPath.
void CorrelationView::resized()
{
    logicalWidth = getWidth();
    logicalHeight = getHeight();
    markDirty (true);
}

// Reports to the processor whether its two image analyses are watched. Clearing the old maps is
// only requested here, since the worker may own them; updateView does it.
void CorrelationView::visibilityChanged()
{
    const bool shown = isVisible();
    viewVisible = shown;
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageBeforeWidth, shown);
    processor->setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth, shown);
    if (shown)
        clearRequested = true;
}

// Runs the render path first, because that may change who owns the state. Only when no worker
// renders does the message thread update the state itself, on the frames the gate calls due.
void CorrelationView::timerCallback()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const auto refresh = frameGate.getSmoothedIntervalMs();
    // Zero sets no pace of its own, so the worker keeps to 16.67 ms. A 50 Hz display gives 20 ms
    // and slows it to that, while 144 Hz gives about 6.9 ms and changes nothing.
    displayRefreshMs = refresh > 0.0 && refresh < maxPacedRefreshMs ? refresh : 0.0;
    updateRenderPath();
    if (! workerRendering.load() && frameGate.isFrameDue())
        updateView();
}

// The repaint posted by handOff. Clearing the flag keeps the next display refresh from painting
// the same picture again.
void CorrelationView::handleAsyncUpdate()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    pictureWaiting = false;
    repaint();
}

// Called at the display's refresh. The time is noted even when no picture waits, because handOff
// judges by it whether it can leave the repaint to a refresh or has to post one.
void CorrelationView::pickUpPicture()
{
    pickUp.pickedUpAt (nowMs());
    // The exchange makes one repaint out of however many pictures arrived since the last refresh;
    // paint() takes the newest.
    if (pictureWaiting.exchange (false))
    {
        const sorbel::ScopedSkin paintedIn (paintSkin.get());
        repaint();
    }
}

//==================================================================================================
// Snapshot intake and the frame update

void CorrelationView::requestHistory (int bits)
{
    // While the worker renders, the analysis is its own: the next frame applies the request.
    historyRequests.fetch_or (bits);
    if (! workerRendering.load())
    {
        // Only tried, so the caller never waits for a frame in progress. If the lock is taken, the
        // bits stay set and the next updateView applies them.
        const juce::ScopedTryLock tl (stateLock);
        if (tl.isLocked())
            applyHistoryRequests();
    }
}

// Takes the collected bits in one exchange, so a request made meanwhile stays for the next call.
// Without an analysis they are dropped, as there is nothing to clear. The caller must own the
// state.
void CorrelationView::applyHistoryRequests()
{
    const auto bits = historyRequests.exchange (0);
    if (analysis == nullptr)
        return; // no history yet
    if (bits != 0)
        forgetStill();
    if ((bits & clearGoniometerRequest) != 0)
        analysis->clearGoniometerTrail();
    if ((bits & clearPositionTrailRequest) != 0)
        analysis->clearPositionTrail();
}

// False when there is nothing newer than `lastSequence`. Both sources are copied into the same two
// buffers, so one snapshot has to be analysed before the next is pulled, and the analysis must
// already exist.
bool CorrelationView::copySnapshot (const ImageViewSnapshot& snapshot, std::uint32_t& lastSequence)
{
    return snapshot.readIfNewer (analysis->snapshotLeft.data(), analysis->snapshotRight.data(), lastSequence);
}

double CorrelationView::sampleRate() const
{
    return processor->getSampleRate();
}

// Gives `fallback` for an id the parameter state does not know. While a picture is being composed
// the value is also noted, so that pictureIsStill can later ask whether it has moved.
float CorrelationView::parameterValue (const char* id, float fallback) const
{
    float result = fallback;
    if (auto* value = parameters->getRawParameterValue (id))
        result = value->load (std::memory_order_relaxed);
    if (recordingReads)
        noteRead (RenderRead::parameter, id, fallback, result);
    return result;
}

//==================================================================================================
// The still picture

void CorrelationView::forgetStill() noexcept
{
    // The first flag makes the next updateView run the smoothing again. The other two keep
    // pictureIsStill false until a frame has been drawn; the goniometer's is cleared only by a
    // whole frame.
    still.smoothingStill = false;
    still.changedSinceRender = true;
    still.goniometerChangedSinceWhole = true;
}

// Notes a value the current picture depends on. Ids are compared as pointers, so one name held at
// two addresses would take two entries, which costs room but no correctness.
void CorrelationView::noteRead (RenderRead::Kind kind, const char* id, float argument, float value) const noexcept
{
    for (int i = 0; i < still.readCount; ++i)
    {
        const auto& read = still.reads[static_cast<size_t> (i)];
        // The first value stays. A parameter that moves while the frame is drawn then differs from
        // its note, and the next update draws again.
        if (read.kind == kind && read.id == id && read.argument == argument)
            return;
    }
    if (still.readCount >= static_cast<int> (still.reads.size()))
    {
        // With more reads than the list holds, the picture cannot be proved unchanged, so
        // pictureIsStill says no and the frames go on being drawn.
        still.readsOverflowed = true;
        return;
    }
    still.reads[static_cast<size_t> (still.readCount++)] = { kind, id, argument, value };
}

void CorrelationView::notePartials (const PartialSet& set) const noexcept
{
    if (recordingReads)
    {
        still.partialsRead = true;
        still.partials = set;
    }
}

// Fetches the value behind a note once more, with the same argument. It must run outside a render,
// or parameterValue would add to the very list being walked.
float CorrelationView::readAgain (const RenderRead& read) const
{
    switch (read.kind)
    {
        case RenderRead::parameter: return parameterValue (read.id, read.argument); // not recording here
        case RenderRead::partialMode: return static_cast<float> (processor->getWideReadout().partialMode.load());
        case RenderRead::sideGain: return processor->getWideSideGainAt (read.argument);
    }
    return 0.0f;
}

// The settings that shape the picture without passing through noteRead. Whatever new setting the
// drawing comes to depend on must be added here or noted as a read; otherwise pictureIsStill would
// hold back the frame that should show it.
std::array<float, 17> CorrelationView::viewKey() const
{
    return { static_cast<float> (selectedTab.load()), static_cast<float> (trailSetting.load()), static_cast<float> (dlySetting.load()),
             panelEnabled[0].load() ? 1.0f : 0.0f, panelEnabled[1].load() ? 1.0f : 0.0f, panelEnabled[2].load() ? 1.0f : 0.0f,
             goniometerZoom.load(), static_cast<float> (goniometerPersist.load()), static_cast<float> (goniometerType.load()),
             static_cast<float> (goniometerSpeed.load()), static_cast<float> (paintSkin.get()), static_cast<float> (sorbel::currentThemeIndex()),
             renderScale.load(), static_cast<float> (renderWidthPx.load()), static_cast<float> (renderHeightPx.load()),
             static_cast<float> (logicalWidth.load()), static_cast<float> (logicalHeight.load()) };
}

// Opens the record of what a picture is made from, and renderPicture closes it. Values read
// through parameterValue between the two are noted.
void CorrelationView::beginRenderReads (bool partial)
{
    recordingReads = true;
    still.rendered = true;
    still.readCount = 0;
    still.readsOverflowed = false;
    still.partialsRead = false;
    still.renderMovedState = false;
    still.changedSinceRender = false;
    // A partial frame leaves the goniometer's pixels alone, so what is known about that panel must
    // outlast it.
    if (! partial)
    {
        still.goniometerChangedSinceWhole = false;
        still.goniometerPainted = false;
    }
    // Taken before the drawing: a setting that moves during the frame gives a different key at the
    // next check.
    still.viewKey = viewKey();
}

// Maps a correlation of -1 to 1 onto the needle's x, 8 short of either end. With left 100 and half
// 50, 0.5 lands at 150 + 42 * 0.5 = 171 and -1 at 108; zero counts as positive.
float CorrelationView::needlePlace (float left, float half, float correlation, bool& positive) noexcept
{
    const float corr = std::clamp (correlation, -1.0f, 1.0f);
    positive = corr >= 0.0f;
    return left + half + (half - 8.0f) * corr;
}

// Whether a whole frame now would show the same goniometer. The needle is placed again from the
// recorded geometry and compared exactly, as is the side of zero it lies on; the scatter layer
// judges the trail.
bool CorrelationView::goniometerDrawsAsLastWhole() const
{
    // Nothing of the goniometer's state shows when the last whole frame did not draw the scope.
    if (! still.goniometerPainted)
        return true;
    bool positive = false;
    const float x = needlePlace (still.needleLeft, still.needleHalf, analysis->goniometerCorrelation, positive);
    return x == still.needleX && positive == still.needlePositive && scatterLayer.drawsAsLastTrail (analysis->goniometerTrail);
}

// True only if nothing behind the last picture has changed. The cheap flags and the key come
// first, then each noted value is read again and compared exactly; one difference is enough to
// draw.
bool CorrelationView::pictureIsStill() const
{
    if (! still.rendered || still.changedSinceRender || still.renderMovedState || still.goniometerChangedSinceWhole
        || still.readsOverflowed || dirtyArea.isEmpty() || still.viewKey != viewKey())
        return false;
    for (int i = 0; i < still.readCount; ++i)
    {
        const auto& read = still.reads[static_cast<size_t> (i)];
        if (readAgain (read) != read.value)
            return false;
    }
    // The partials are compared only if the last frame drew from them. A failed read counts as a
    // change, so a doubtful case is drawn.
    if (still.partialsRead)
    {
        PartialSet now;
        const bool read = processor->readWidePartials (now);
        if (! read || now.count != still.partials.count)
            return false;
        for (int i = 0; i < now.count; ++i)
        {
            const auto& a = now.entries[static_cast<size_t> (i)];
            const auto& b = still.partials.entries[static_cast<size_t> (i)];
            if (a.frequencyHz != b.frequencyHz || a.level != b.level || a.sign != b.sign)
                return false;
        }
    }
    return true;
}

bool CorrelationView::pullOriginalSnapshot (bool& analysed, bool& trailMoved)
{
    if (! copySnapshot (processor->getImageBeforeWidth(), lastOriginalSequence))
        return false;
    // Remembers which source came last, so that updateView asks the other one first.
    lastPullWasCurrent = false;
    // Both sources are always analysed, but only the one the selected tab shows feeds the
    // goniometer: the original on its own tab, the current one on the others.
    analyseNewSnapshot (ImageAnalysis::original, selectedTab.load() == originalTab, analysed, trailMoved);
    return true;
}

bool CorrelationView::pullCurrentSnapshot (bool& analysed, bool& trailMoved)
{
    if (! copySnapshot (processor->getImageAfterWidth(), lastCurrentSequence))
        return false;
    lastPullWasCurrent = true;
    analyseNewSnapshot (ImageAnalysis::current, selectedTab.load() != originalTab, analysed, trailMoved);
    return true;
}

// Analyses the snapshot just copied, or as little of it as matters. The two flags are only ever
// set, never cleared, so both pulls of one update can share them.
void CorrelationView::analyseNewSnapshot (ImageAnalysis::Snapshot which, bool feed, bool& analysed, bool& trailMoved)
{
    const int speed = goniometerSpeed.load(), persist = goniometerPersist.load();
    analysedSnapshots.fetch_add (1);
    // A snapshot whose analysis would change nothing (silence after silence) is not analysed; one
    // that would change only the goniometer's trail (the chain's residue in silence, whose every
    // frame differs in its bits) adds only its trail frame.
    if (! analysis->spectrumChangesNothing (which, sampleRate()))
    {
        analysis->analyseSnapshot (which, sampleRate(), feed, speed, persist);
        analysed = true;
    }
    else if (feed && ! analysis->goniometerFrameChangesNothing (speed, persist))
    {
        analysis->captureGoniometerFrame (speed, persist);
        trailMoved = true;
    }
}

// Brings the state up to date and decides whether a frame is due: returning without a dirty mark
// asks for none. It runs on the worker under stateLock, or on the message thread while no worker
// renders.
void CorrelationView::updateView()
{
    applyHistoryRequests();

    const bool chainOff = processor->isChainOff();

    // While hidden nothing is pulled or drawn. When the chain goes off the history is cleared at
    // once, without a fade, and fadeActive then records that this has been done.
    if (! viewVisible.load())
    {
        if (chainOff && ! fadeActive)
        {
            if (analysis != nullptr)
                analysis->clearAllHistory();
            forgetStill();
            fadeActive = true;
        }
        else if (! chainOff)
        {
            fadeActive = false;
        }
        return;
    }

    ensureAnalysis();
    if (clearRequested.exchange (false))
    {
        analysis->clearMapsAndPeaks();
        forgetStill();
        settled = false;
        markDirty (true);
    }

    // A host (automation, a preset, undo) can move the view's own settings while no new audio
    // arrives: their buttons must be drawn again then too, not only on the next snapshot.
    const auto zoom = parameterValue (pid::gonZoom, 1.0f);
    const auto persist = static_cast<int> (parameterValue (pid::gonPersist, 1.0f));
    const auto type = static_cast<int> (parameterValue (pid::gonType, 0.0f));
    const auto speed = static_cast<int> (parameterValue (pid::gonSpeed, 1.0f));
    const bool settingsMoved = zoom != goniometerZoom.load() || persist != goniometerPersist.load()
                            || type != goniometerType.load() || speed != goniometerSpeed.load();
    // Stored in the view because viewKey and the drawing use these copies, not the parameters.
    goniometerZoom = zoom;
    goniometerPersist = persist;
    goniometerType = type;
    goniometerSpeed = speed;
    if (settingsMoved)
        forgetStill();

    // With the chain off no snapshots are taken in. The picture fades over a fixed number of
    // updates and then stays as it is, without further frames.
    if (chainOff)
    {
        if (! fadeActive)
        {
            fadeActive = true;
            fadeFramesLeft = fadeFrames;
            analysis->startFade();
        }
        if (fadeFramesLeft.load() <= 0)
            return;

        analysis->fadeStep();
        forgetStill();
        // The last step also clears the history, and the invalidate below draws that empty state.
        // With 3 steps left, three more frames are drawn; the fourth call returns above.
        if (--fadeFramesLeft == 0)
            analysis->clearAllHistory();
        settled = false;
        invalidate();
        return;
    }

    if (fadeActive)
        forgetStill();
    fadeActive = false;
    bool fresh = false, analysed = false, trailMoved = false;
    // The source pulled last goes second, so if only one snapshot arrives per update the two
    // sources take turns at going first.
    if (lastPullWasCurrent)
    {
        fresh = pullOriginalSnapshot (analysed, trailMoved);
        // The pull stands left of `||` on purpose: with `fresh` in front, a successful first pull
        // would skip the second.
        fresh = pullCurrentSnapshot (analysed, trailMoved) || fresh;
    }
    else
    {
        fresh = pullCurrentSnapshot (analysed, trailMoved);
        fresh = pullOriginalSnapshot (analysed, trailMoved) || fresh;
    }
    // A new spectrum makes everything due again. A trail frame alone leaves maps and smoothing
    // valid, so it counts only if the goniometer would look different from the last whole frame.
    if (analysed)
        forgetStill();
    else if (trailMoved && ! goniometerDrawsAsLastWhole())
        still.changedSinceRender = still.goniometerChangedSinceWhole = true;

    // A smoothing step that moved nothing is repeated exactly by the next one while the analysis
    // and its settings stay: it is not run again.
    const int dly = dlySetting.load();
    const bool readOriginal = selectedTab.load() == originalTab;
    bool moving = still.smoothedMoving;
    if (! still.smoothingStill || dly != still.smoothedDly || readOriginal != still.smoothedOriginal)
    {
        // Starts as true, so a step that reports nothing counts as movement and is run again next
        // time.
        bool smoothingMoved = true;
        moving = analysis->smoothDisplay (dly, readOriginal, &smoothingMoved);
        still.smoothingStill = ! smoothingMoved;
        still.smoothedDly = dly;
        still.smoothedOriginal = readOriginal;
        still.smoothedMoving = moving;
        if (smoothingMoved)
            still.changedSinceRender = true;
    }

    if (pictureIsStill())
    {
        // The frame would draw the picture on screen: none is drawn. `settled` follows as it would
        // have, for the first frame after the picture moves again.
        settled = ! (fresh || moving);
        // This withholds only the mark this update would have made. One set elsewhere, by a resize
        // for instance, still stands, and workerFrame draws for it after this returns.
        stillUpdates.fetch_add (1);
        return;
    }

    // New audio or a moved setting can change all panels and asks for a whole frame.
    if (fresh || settingsMoved || dirtyArea.getWidth() <= 0 || dirtyArea.getHeight() <= 0)
    {
        invalidate();
    }
    else if (moving || ! settled)
    {
        // Smoothing alone touches only the two left panels. `settled` adds one last frame after
        // the movement ends: a fresh update clears it, a quiet one then draws partially and sets
        // it, and the quiet one after that marks nothing.
        markDirty (false);
        if (! workerRendering.load())
            repaintFromAnyThread (dirtyArea);
    }
    settled = ! (fresh || moving);
}

//==================================================================================================
// Composition

std::array<juce::Rectangle<float>, 5> CorrelationView::tabAreas()
{
    // Lays the tabs out from their text widths, in logical pixels. A caption 40.3 wide becomes 41
    // + 12 = 53, so the first tab runs from 18 to 71 and the second starts at 74.
    std::array<juce::Rectangle<float>, 5> areas;
    const auto font = sorbel::makeUiFont (9.5f);
    float x = 18.0f;
    for (size_t i = 0; i < 5; ++i)
    {
        const float w = std::ceil (font.getStringWidthFloat (tabNames[i])) + 12.0f;
        areas[i] = { x, 4.0f, w, 17.0f };
        x += w + 3.0f;
    }
    return areas;
}

// Composes the picture in logical coordinates: background, panels, band overlays, tabs, tip. The
// later parts lie over the earlier ones, so the order matters. A partial frame leaves out the
// goniometer panel.
void CorrelationView::renderPicture (juce::Graphics& g, bool partial)
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    ensureAnalysis();
    // Has to come before the first parameterValue below, or that read would be missing from the
    // record.
    beginRenderReads (partial);
    const float W = static_cast<float> (logicalWidth.load()), H = static_cast<float> (logicalHeight.load());

    // A view of 920 by 400 gives l = 904, a header of 24, panels from t = 28 with a height of 368,
    // and a panel width of u = 294.67.
    const float l = std::max (W - 16.0f, 0.0f);
    const float m = std::min (H, 24.0f);
    const float t = m + 4.0f;
    const float ph = std::max (H - m - 8.0f, 0.0f);
    const float u = (l - 20.0f) / 3.0f;

    // The row is cut up from the left, and `r` is what remains. In the same example the second
    // panel starts at 312.67 and the third at 617.33, ending at 912, which leaves 8 on the right
    // as on the left.
    float r = l;
    const float w1 = std::min (r, u);
    r -= w1;
    const float g1 = std::min (r, 10.0f);
    r -= g1;
    const float x2 = 8.0f + w1 + g1;
    const float w2 = std::min (r, u);
    r -= w2;
    const float g2 = std::min (r, 10.0f);
    const float x3 = x2 + w2 + g2;
    const juce::Rectangle<float> positionArea { 8.0f, t, w1, ph }, widthArea { x2, t, w2, ph }, goniometerArea { x3, t, r - g2, ph };

    {
        // Each panel starts by filling its area with an opaque colour, which replaces whatever lies
        // under the pixels it covers whole: the background goes only where a panel does not.
        const juce::Graphics::ScopedSaveState save (g);
        const auto background = mapThemeColour (juce::Colour (0xff000000));
        if (mapThemeColour (juce::Colour (0xff05070b)).isOpaque())
            for (const auto& area : { positionArea, widthArea, partial ? juce::Rectangle<float>() : goniometerArea })
                {
                    // Rounded inwards, so a pixel the panel covers only in part still gets its
                    // background: 312.67 to 607.33 excludes 313 to 607. In a partial frame the
                    // goniometer's area is empty and excludes nothing.
                    const auto left = static_cast<int> (std::ceil (area.getX())), top = static_cast<int> (std::ceil (area.getY()));
                    const auto right = static_cast<int> (std::floor (area.getRight())), bottom = static_cast<int> (std::floor (area.getBottom()));
                    if (right > left && bottom > top)
                        g.excludeClipRegion ({ left, top, right - left, bottom - top });
                }
        g.fillAll (background);
    }
    g.setColour (paletteColour (sorbel::outlineColumn, 178.0f / 255.0f));
    g.fillRect (0.0f, 0.0f, 1.0f, H);
    g.fillRect (W - 1.0f, 0.0f, 1.0f, H);

    modeColours = { mapThemeColour (juce::Colour (0xfff3f3f2)), mapThemeColour (juce::Colour (0xff2e4ce0)),
                    mapThemeColour (juce::Colour (0xffb01a87)), mapThemeColour (juce::Colour (0xff5cc8ff)) };

    const bool bypassed = parameterValue (pid::wideBypass) > 0.5f;
    // An amount of 0.012 or less counts as off, even with its switch on.
    wideAmountActive = ! bypassed && parameterValue (pid::wideAmtEn) > 0.5f && parameterValue (pid::wideAmt) > 0.012f;
    monoFadeActive = ! bypassed && parameterValue (pid::wideMonoEn) > 0.5f && parameterValue (pid::wideMono) > 0.012f;

    // The same three panels, for getHitAreas: u + 18 is x2 and 2u + 28 is x3. Both sets have to be
    // changed together, or clicks would miss the drawn panels.
    renderAreas.panelAreas[0] = { 8.0f, t, std::max (u, 0.0f), ph };
    renderAreas.panelAreas[1] = { u + 18.0f, t, std::max (u, 0.0f), ph };
    renderAreas.panelAreas[2] = { 2.0f * u + 28.0f, t, std::max (l + 8.0f - (2.0f * u + 28.0f), 0.0f), ph };

    paintPositionPanel (g, positionArea);
    paintWidthPanel (g, widthArea);
    // These two describe what a later partial frame may touch, here 618 by 400. They stay right
    // until the size changes, and resized() then asks for a whole frame.
    dirtyArea = { 0, 0, static_cast<int> (std::ceil (x3)), static_cast<int> (std::ceil (H)) };
    goniometerLeft = x3;
    if (! partial)
        paintGoniometerPanel (g, goniometerArea);

    // Emptied first, so with the section bypassed or one of the two panels off the swap below
    // publishes no handles at all.
    renderHandles.clear();
    if (! bypassed && panelEnabled[0].load() && panelEnabled[1].load() && ! positionPlotArea.isEmpty() && ! widthPlotArea.isEmpty())
    {
        drawBandOverlay (g, pid::wideLocut, pid::wideHicut, pid::wideBandEn, mapThemeColour (juce::Colour (0xffb01a87)), false,
                         pid::wideAmtEn);
        drawBandOverlay (g, pid::wideMonoLocut, pid::wideMonoHicut, pid::wideMonoBandEn,
                         mapThemeColour (juce::Colour (0xff0d7db5)), true, pid::wideMonoEn);
    }
    {
        const juce::SpinLock::ScopedLockType sl (bandHandlesLock);
        std::swap (bandHandles, renderHandles);
    }

    const auto tabs = tabAreas();
    const int tab = selectedTab.load();
    const auto drawTabs = [&] {
        g.setFont (sorbel::makeUiFont (9.5f));
        for (size_t i = 0; i < 5; ++i)
        {
            const auto area = tabs[i];
            const bool selected = static_cast<int> (i) == tab;
            g.setColour (sorbel::themePaletteColour (sorbel::plateColumn).withAlpha (static_cast<juce::uint8> (selected ? 140 : 115)));
            g.fillRoundedRectangle (area, 3.0f);
            if (selected)
            {
                g.setColour (mapThemeColour (juce::Colour (0xffced0d3)));
                g.drawRoundedRectangle ({ area.getX() + 0.6f, 4.6f, std::max (area.getWidth() - 1.2f, 0.0f), 15.8f }, 3.0f, 1.0f);
            }
            g.setColour (mapThemeColour (juce::Colour (selected ? 0xffe5e7ea : 0xff8a94a0)));
            g.drawFittedText (tabNames[i], { juce::roundToInt (area.getX()), 4, juce::roundToInt (area.getWidth()), 17 },
                              juce::Justification::centred, 1, 0.7f);
        }
    };
    // The tabs come out the same while the selection, scale and skin stay and the pixels they are
    // drawn over are the same: kept as pixels and put back.
    if (auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext()))
    {
        // The strip from the first to the last tab, 2 wider all round, grown to whole device
        // pixels and cut to the image.
        const auto device = renderer->getDeviceTransform();
        const auto reach = tabs[0].getUnion (tabs[4]).expanded (2.0f).transformedBy (device).getSmallestIntegerContainer().getIntersection (
            renderer->getImageBounds());
        // Only 8 of the 14 places are filled; the rest are zero and always compare equal.
        const std::array<float, 14> key { static_cast<float> (tab), static_cast<float> (sorbel::currentThemeIndex()), device.mat00, device.mat01,
                                          device.mat02, device.mat10, device.mat11, device.mat12 };
        auto& kept = keptTabs;
        if (kept.valid && kept.key == key && kept.reach == reach && renderer->devicePixelsEqualAround (kept.under, reach, {}))
        {
            renderer->putDevicePixels (kept.drawn, reach);
            keptTabsUses.fetch_add (1);
        }
        else
        {
            // The pixels underneath must be copied before the tabs cover them, the finished ones
            // after. If either copy fails the entry is not valid, and the next frame draws the
            // tabs again.
            kept.valid = renderer->copyDevicePixels (reach, kept.under);
            drawTabs();
            kept.valid = kept.valid && renderer->copyDevicePixels (reach, kept.drawn);
            kept.key = key;
            kept.reach = reach;
        }
    }
    else
    {
        drawTabs();
    }

    TipOverlay overlay;
    {
        // The overlay is copied so that the drawing happens outside the spin lock. The hit areas
        // go out under the same lock, so a reader gets those of one frame, never a mixture.
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        overlay = tipOverlay;
        publishedAreas = renderAreas;
    }
    if (overlay.text.isNotEmpty() && ! overlay.textArea.isEmpty())
    {
        g.setFont (sorbel::makeUiFont (11.0f, true));
        g.setColour (sorbel::themePaletteColour (sorbel::textColumn).withAlpha (static_cast<juce::uint8> (0xd1)));
        g.drawText (overlay.text, overlay.textArea, juce::Justification::centred, true);
    }
    if (overlay.pillImage.isValid() && ! overlay.pillArea.isEmpty())
    {
        // drawImage uses the current opacity, which the tip's text colour above has lowered.
        g.setOpacity (1.0f);
        g.drawImage (overlay.pillImage, overlay.pillArea.toFloat());
    }
    // From here on parameterValue is called for updates and checks, whose reads do not belong to
    // the picture.
    recordingReads = false;
}

// Without a worker the picture is composed here, directly into the window. Otherwise the last
// picture handed over is shown, or a first one composed here if there is none and no GPU layer
// shows it.
void CorrelationView::paint (juce::Graphics& g)
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const auto count = paintCount.fetch_add (1) + 1;
    if (count <= 6 && std::getenv ("SORBEL_IMGPROF") != nullptr)
    {
        const auto text = [] (juce::Rectangle<int> r) {
            return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
                   + juce::String (r.getHeight());
        };
        appendEventLog ("corr paint #" + juce::String (count) + " clip=" + text (g.getClipBounds()) + " comp="
                        + text (getLocalBounds()));
    }

    if (! workerRendering.load())
    {
        renderPicture (g, false);
        return;
    }

    float scale = 1.0f;
    const auto image = getFrontImage (&scale);
    const auto background = mapThemeColour (juce::Colour (0xff000000));
    // A finished picture is opaque (every frame starts from an opaque fill) and, drawn at the
    // window's own whole-number scale, lands pixel for pixel on the view: it then replaces the
    // whole view and a background fill under it would be painted over at once.
    const auto physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    // For a view 920 wide at scale 2 the picture must have 1840 pixels. Just after the view has
    // grown, the old picture is too small and the background has to fill the rest.
    const bool pictureCoversView = image.isValid() && background.isOpaque() && physical == scale && scale == std::floor (scale)
                                   && image.getWidth() >= juce::roundToInt (static_cast<float> (getWidth()) * scale)
                                   && image.getHeight() >= juce::roundToInt (static_cast<float> (getHeight()) * scale);
    if (! pictureCoversView)
        g.fillAll (background);
    if (image.isValid())
    {
        if (! g.getClipBounds().isEmpty())
            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
    }
    else if (! gpuAttached.load())
    {
        // The worker has not finished a picture yet: draw this one here, from the state the
        // worker owns, only when it is between frames.
        const juce::ScopedTryLock tl (stateLock);
        // Only tried, so painting does not wait for the worker. If it is busy the background
        // stays, and the picture it is drawing asks for its own repaint.
        if (tl.isLocked())
            renderPicture (g, false);
    }
}

//==================================================================================================
// The watcher

void CorrelationView::ImgWatcher::componentMovedOrResized (bool, bool)
{
    {
        // The layer follows the view at once, without waiting for the next timer call.
        const juce::ScopedLock sl (view.presenterLock);
        if (view.gpuAttached.load() && view.presenter != nullptr)
            view.presenter->resize (view);
    }
    view.markDirty (true);
}

void CorrelationView::ImgWatcher::componentPeerChanged()
{
    // The worker is stopped and its current frame waited for before the layer goes, so no frame is
    // presented during the change. updateRenderPath then sets everything up for the new window.
    view.workerRendering = false;
    {
        const juce::ScopedLock wait (view.stateLock);
    }
    view.detachGpu();
    view.lastPeer = nullptr;
    view.updateRenderPath();
}

void CorrelationView::ImgWatcher::componentVisibilityChanged()
{
    view.updateRenderPath();
}

//==================================================================================================
// The tip overlay

void CorrelationView::setTooltipOverlay (juce::Rectangle<int> textArea, juce::Rectangle<int> pillArea, const juce::Image& pillImage)
{
    {
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        // juce compares images by their shared pixel data, not by content: a pill repainted into
        // the same image counts as unchanged. Repeated calls with equal values cost no frame.
        if (tipOverlay.textArea == textArea && tipOverlay.pillArea == pillArea && tipOverlay.pillImage == pillImage)
            return;
        tipOverlay.textArea = textArea;
        tipOverlay.pillArea = pillArea;
        tipOverlay.pillImage = pillImage;
    }
    // Called after the lock is released. It asks for a whole frame because the tip may lie over
    // the goniometer, which a partial one leaves out.
    invalidate();
}

void CorrelationView::setTooltipText (const juce::String& text)
{
    {
        const juce::SpinLock::ScopedLockType sl (overlayLock);
        // An unchanged text returns here, so it can be set as often as the caller likes without
        // causing frames.
        if (tipOverlay.text == text)
            return;
        tipOverlay.text = text;
    }
    invalidate();
}

juce::String CorrelationView::getTooltipText() const
{
    const juce::SpinLock::ScopedLockType sl (overlayLock);
    return tipOverlay.text;
}

// The areas of the last composed picture, so clicks are matched with what was drawn and not with a
// layout still to come.
CorrelationView::HitAreas CorrelationView::getHitAreas() const
{
    const juce::SpinLock::ScopedLockType sl (overlayLock);
    return publishedAreas;
}

// Returns a copy, because the next frame swaps the vector away and refills it.
std::vector<CorrelationView::BandHandle> CorrelationView::getBandHandles() const
{
    const juce::SpinLock::ScopedLockType sl (bandHandlesLock);
    return bandHandles;
}
} // namespace sorbel
