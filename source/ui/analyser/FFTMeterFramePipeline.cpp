// The analyser's frame clock, its two worker threads and the hand-overs between render paths.

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/FFTMeterWorkers.h"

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

void FFTMeterComponent::AnalyserWorker::run()
{
    sorbel::nameCurrentThread ("SORBEL analyser");
    sorbel::pinWorkerToEfficiencyCores();
    double deadline = 0.0;

    while (! threadShouldExit())
    {
        if (! owner.workerAttached.load())
        {
            wait (50);
            deadline = 0.0;
            continue;
        }

        auto now = nowMs();
        if (deadline <= 0.0 || deadline < now - 50.0)
            deadline = now;

        owner.workerPass();

        deadline += frameMs;
        now = nowMs();
        const int waitMs = std::max (1, static_cast<int> (std::ceil (deadline - now)));

        if (owner.gpuAttached.load() && owner.presenter != nullptr && owner.presenter->waitForFrameLatency (34))
        {
            deadline = nowMs();
            continue;
        }
        wait (waitMs);
    }
}

void FFTMeterComponent::SpectrumWorker::run()
{
    sorbel::nameCurrentThread ("SORBEL spectrum render");
    sorbel::pinWorkerToEfficiencyCores();
    while (! threadShouldExit())
    {
        // Bounded, so that a missed wake costs at most a moment and the exit flag is seen.
        wait (100);
        if (work.exchange (0) == 0)
            continue;
        do
            owner.renderSpectrumImage();
        while (! threadShouldExit() && work.exchange (0) != 0);
    }
}

//==================================================================================================
// The message thread's frame clock

void FFTMeterComponent::onVBlank()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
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
    handleAsyncUpdate();
    vblankMeter.tick (now);
    const auto gap = now - lastVBlankMs;
    if (gap > 0.0 && gap < 500.0)
        vblankIntervalMs += (gap - vblankIntervalMs) * 0.25;
    lastVBlankMs = now;

    const double k = gpuAttached.load() ? 0.42 : 0.75;
    if (now - lastTickMs >= k * frameMs)
        onFrameTick();

    if (now - lastTimerPassMs >= timerPassMs)
        timerCallback();
}

void FFTMeterComponent::timerCallback()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    lastTimerPassMs = nowMs();
    const auto plot = sorbel::plotBounds (getWidth(), getHeight());
    const juce::Rectangle<int> resetBounds (static_cast<int> (plot.getRight()) - 60, 34, 46, 14);
    if (! plot.isEmpty() && controls.resetButton.getBounds() != resetBounds)
        controls.resetButton.setBounds (resetBounds);

    {
        const juce::ScopedLock sl (gpuLayerLock);
        if (gpuAttached.load() && presenter != nullptr)
            presenter->resize (*this);
    }

    // Window gate: something in front of the analyser. Another top-level window drawn by a GPU
    // renderer, a popup menu of this editor, or one of the editor's cards over the window.
    bool found = overlayOpen.load() || menuStillOpen();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents() && ! found; ++i)
    {
        auto* c = desktop.getComponent (i);
        if (c == nullptr || ! c->isVisible() || c == getTopLevelComponent() || c->isParentOf (this))
            continue;
        if (auto* peer = c->getPeer(); peer != nullptr && peer->getCurrentRenderingEngine() != 0)
            found = true;
    }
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

    double k = 0.75;
    if (gpuAttached.load())
        k = 0.42;
    else if (vblankIntervalMs <= 18.000000000000004 && now - lastVBlankMs < 33.333333333333336)
        return;

    if (now - lastTickMs >= k * frameMs)
        onFrameTick();
}

void FFTMeterComponent::onFrameTick()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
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
        const bool over = under != nullptr && (under == this || isParentOf (under));
        if (over && (source->isDragging() || ! source->isMouse()))
            pressed = true;
    }
    pointerPressed = pressed;

    if (workerAttached.load())
    {
        displayScale = computeDisplayScale();
        const juce::ScopedTryLock tl (gpuLayerLock);
        if (tl.isLocked() && gpuAttached.load() && presenter != nullptr)
            presenter->resize (*this);
        return;
    }

    // A worker frame that outlived the hand-back's time-out must finish before this thread takes
    // the analysis over: skip this frame rather than tick beside it.
    const juce::ScopedTryLock tl (renderLock);
    if (! tl.isLocked())
        return;

    if (const auto bits = traceRequests.exchange (0); bits != 0)
        applyTraceRequests (bits);

    const auto result = analysis.tick (now, tickSettings());
    const auto signature = computeViewSignature();
    const bool changed = pressed || signature != lastMessageSignature || ! messageSignatureValid;
    if (result.newOutputFrame || result.newInputFrame)
        lastDataMs = now;

    if (isFrameDue (result, changed, now) && (! coveredByImageView.load() || noCoverGate()))
    {
        queueSpectrumRender();
        repaint();
    }
    lastMessageSignature = signature;
    messageSignatureValid = true;
}

AnalyserLevels::TickSettings FFTMeterComponent::tickSettings() const noexcept
{
    return { speedIndex.load(), sourceMode.load(), pointerInside.load() };
}

bool FFTMeterComponent::isFrameDue (const AnalyserLevels::TickResult& result, bool changed, double now) const
{
    return now - lastDataMs < 300.0 || result.movement > 0.05 || pointerInside.load()
           || sourceMode.load() == AnalyserLevels::maxHoldSource || changed;
}

void FFTMeterComponent::handleAsyncUpdate()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    if (gpuAttached.load())
        return;

    handOff.repaintChanged ([this] { repaint(); }, [this] (juce::Rectangle<int> area) { repaint (area); });
}

//==================================================================================================
// The spectrum renderer (message-thread path)

void FFTMeterComponent::queueSpectrumRender()
{
    if (spectrumWorker == nullptr)
    {
        spectrumWorker = std::make_unique<SpectrumWorker> (*this);
        spectrumWorker->startThread();
    }

    {
        sorbel::AnalyserSpinLock::Scoped sl (snapshotLock);
        analysis.copySnapshot (snapshot, sourceMode.load(), pointerInside.load());
    }

    auto* worker = static_cast<SpectrumWorker*> (spectrumWorker.get());
    worker->work = 1;
    worker->notify();
}

void FFTMeterComponent::renderSpectrumImage()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const juce::ScopedLock sl (spectrumRenderLock);
    const auto t0 = nowMs();

    {
        sorbel::AnalyserSpinLock::Scoped spin (snapshotLock);
        std::copy (snapshot.primary.begin(), snapshot.primary.end(), spectrumRenderCopy.primary.begin());
        std::copy (snapshot.secondary.begin(), snapshot.secondary.end(), spectrumRenderCopy.secondary.begin());
        std::copy (snapshot.peak.begin(), snapshot.peak.end(), spectrumRenderCopy.peak.begin());
        spectrumRenderCopy.peakValid = snapshot.peakValid;
        spectrumRenderCopy.pointerInside = snapshot.pointerInside;
        spectrumRenderCopy.fftSize = snapshot.fftSize;
    }

    const auto s = std::clamp (spectrumScale.load(), 0.5f, 8.0f);
    const int w = componentWidth.load(), h = componentHeight.load();
    const auto plot = sorbel::plotBounds (w, h);

    // A plot this small shows nothing. The next frame asks again; asking again from here would
    // keep this thread busy for as long as the plot stays degenerate.
    if (plot.getWidth() <= 2.0f || plot.getHeight() <= 2.0f)
    {
        logFpsProbe ("spec skip", 0.0);
        return;
    }

    // The picture the last swap gave back is drawn into again when no paint still holds it (a
    // paint takes its own reference, only ever to the front one): new memory for every frame
    // cost a fault per page on its first touch.
    const int backW = std::max (8, static_cast<int> (std::ceil (w * s)));
    const int backH = std::max (8, static_cast<int> (std::ceil (h * s)));
    if (spectrumBack.isValid() && spectrumBack.getWidth() == backW && spectrumBack.getHeight() == backH
        && spectrumBack.getReferenceCount() == 1)
        spectrumBack.clear (spectrumBack.getBounds());
    else
        spectrumBack = sorbel::makeLargeImage (juce::Image::ARGB, backW, backH);
    if (analyserOn.load())
    {
        const auto in = traceInputs (spectrumRenderCopy.fftSize, s);
        spectrumPainter.draw (spectrumBack, s, in, spectrumRenderCopy.primary, spectrumRenderCopy.secondary,
                              spectrumRenderCopy.peakValid && (spectrumRenderCopy.pointerInside || in.sourceMode == 4)
                                  ? &spectrumRenderCopy.peak
                                  : nullptr);
    }

    if (w != componentWidth.load() || h != componentHeight.load())
    {
        // Drawn for a size that is gone: draw again for the new one (sizes settle, so this ends).
        logFpsProbe ("spec skip", 0.0);
        if (auto* worker = static_cast<SpectrumWorker*> (spectrumWorker.get()))
            worker->work = 1;
        return;
    }

    {
        sorbel::AnalyserSpinLock::Scoped spin (spectrumImageLock);
        std::swap (spectrumFront, spectrumBack);
        spectrumFrontScale = s;
    }
    handOff.markWholeRepaint();
    ++spectrumImagesDrawn;
    logFpsProbe ("spec render", nowMs() - t0);
    requestFrameRepaint();
}

//==================================================================================================
// The worker's frame

void FFTMeterComponent::workerPass()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const juce::ScopedLock sl (renderLock);
    if (! workerAttached.load())
        return;

    const auto t = nowMs();
    if (const auto bits = traceRequests.exchange (0); bits != 0)
        applyTraceRequests (bits);

    const auto result = analysis.tick (t, tickSettings());
    const auto signature = computeViewSignature();
    const bool changed = pointerPressed.load() || signature != lastWorkerSignature;
    if (result.newOutputFrame || result.newInputFrame)
        lastDataMs = t;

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
    if (! changed && ! gpuAttached.load() && handOff.isHandedFrameUnshown (t))
    {
        ++passesHeldForPaint;
        lastFrameStartMs = t; // the frame cycle counts passes, held or drawn
        return;
    }

    lastWorkerSignature = signature;

    lastFrameCostMs = -1.0;
    if (! renderFrame())
        return;
    const auto cost = lastFrameCostMs >= 0.0 ? lastFrameCostMs : nowMs() - t;
    if (warmupFrames > 0)
        --warmupFrames;
    else
        snapshotCostEma = snapshotCostEma.load() + (std::min (cost, 40.0) - snapshotCostEma.load()) * 0.1;
}

bool FFTMeterComponent::sameAsDrawnFrame (float scale)
{
    // Everything the frame shows: the snapshot's traces, the settings and view, the pointer's
    // readouts and the modules' live activity that the overlays show.
    if (gpuAttached.load())
    {
        drawnFrameValid = false; // the GPU layer shows its frames, not the one handed over
        return false;
    }
    frameInputs.clear();
    frameInputs.add (scale).add (renderScale.load()).add (viewSalt.load()).add (tipsOn.load());
    frameInputs.add (tipLineX.load()).add (tipLineWidth.load()).add (sourceMode.load()).add (resolution.load());
    frameInputs.add (tilt.load()).add (qualityTier.load()).add (analysis.isHoldValid());
    addSettledInputs (frameInputs);
    addPointerInputs (frameInputs);
    addLiveInputs (frameInputs);
    const auto& s = workerRenderCopy;
    frameInputs.add (s.peakValid).add (s.pointerInside).add (s.fftSize);

    const bool shown = handOff.showsFrameAt (scale);
    // A moving fade, the partial overlay's strings and a curve still to be rebuilt change
    // without any of these.
    const bool still = shown && drawnFrameValid && ! overlayNotSettled && eqOverlay.getPartialFade() == 0.0f
                       && ! eqOverlay.isFadeMoving();
    // Bins from N/2 up are at the floor in both when both are of one resolution.
    const auto bins = static_cast<std::ptrdiff_t> (s.fftSize == drawnSnapshot.fftSize ? s.fftSize / 2 : AnalyserLevels::maxBins);
    const auto same = [bins] (const std::vector<float>& a, const std::vector<float>& b) {
        return std::equal (a.begin(), a.begin() + bins, b.begin());
    };
    if (still && frameInputs == drawnFrameInputs && same (s.primary, drawnSnapshot.primary) && same (s.secondary, drawnSnapshot.secondary)
        && same (s.peak, drawnSnapshot.peak))
        return true;

    drawnFrameInputs.swapWith (frameInputs);
    std::copy (s.primary.begin(), s.primary.begin() + bins, drawnSnapshot.primary.begin());
    std::copy (s.secondary.begin(), s.secondary.begin() + bins, drawnSnapshot.secondary.begin());
    std::copy (s.peak.begin(), s.peak.begin() + bins, drawnSnapshot.peak.begin());
    drawnSnapshot.fftSize = s.fftSize;
    drawnFrameValid = true;
    return false;
}

bool FFTMeterComponent::renderFrame()
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const auto t0 = nowMs();
    const auto interval = t0 - lastFrameStartMs;
    lastFrameStartMs = t0;
    if (warmupFrames == 0 && interval < 40.0)
        frameIntervalEma = frameIntervalEma.load() + (interval - frameIntervalEma.load()) * 0.1;
    ++framesSinceScaleChange;

    if (displayPriority.load() == 0)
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

    if (const auto forced = forcedDynamicScale(); forced > 0.0f)
        renderScale = std::clamp (forced, 0.25f, 1.0f);

    const auto m = std::max (displayScale.load(), 0.5f);
    spectrumScale = m * renderScale.load();

    analysis.copySnapshot (workerRenderCopy, sourceMode.load(), pointerInside.load());
    if (sameAsDrawnFrame (m))
    {
        ++unchangedFramesSkipped;
        return false;
    }

    const int w = componentWidth.load(), h = componentHeight.load();
    const int imageW = std::max (8, static_cast<int> (std::ceil (w * m)));
    const int imageH = std::max (8, static_cast<int> (std::ceil (h * m)));

    directFrameActive = false;
    directTrace = true;
    // The frame that the last hand-over replaced comes back here: it is drawn over whole (the
    // backdrop is opaque), so it is reused unless the message thread still holds it for a paint.
    const bool reusable = frameImage.isValid() && frameImage.getWidth() == imageW && frameImage.getHeight() == imageH
                          && (gpuAttached.load() || frameImage.getReferenceCount() == 1);
    // Without an alpha channel the message thread copies the frame into the window instead of
    // blending it.
    if (! reusable)
    {
        frameImage = sorbel::makeLargeImage (juce::Image::RGB, imageW, imageH);
        frameStart.getDamage().forgetDrawingImage();
    }

    {
        juce::Graphics g (frameImage);
        g.addTransform (juce::AffineTransform::scale (m));
        auto t = nowMs();
        const auto scale = renderScale.load();
        // The backdrop and what is drawn on it before the traces change only with settings, view
        // and the de-esser's glow: a frame whose inputs for them are unchanged starts as a copy,
        // and one where only the glow changed draws again just the columns the glow lies in.
        using StartMode = sorbel::FFTMeterFrameStart::Mode;
        frameStart.beginFrame (processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed),
                               processor.getMeters().output.deEsser2Status.load (std::memory_order_relaxed));
        if (scale >= 0.99f)
        {
            auto& baseInputs = frameStart.clearedBaseInputs();
            baseInputs.add (m).add (viewSalt.load()).add (tipsOn.load()).add (tipLineX.load()).add (tipLineWidth.load());
            addSettledInputs (baseInputs);
            moduleOverlays.addDeEsserInputs (frameStart.clearedGlowInputs(), frameStart.deEsserDb (0), frameStart.deEsserDb (1));
            frameStart.choose (frameImage);
        }
        if (frameStart.getMode() == StartMode::glowRedrawn
            && ! (frameStart.keptFromComposite() && redrawDeEsserColumns (g, frameImage, m)))
            frameStart.setMode (StartMode::keptAnew);
        if (frameStart.getMode() == StartMode::copied)
            frameStart.copyKeptStart (frameImage);
        else if (frameStart.getMode() != StartMode::glowRedrawn)
        {
            const bool fromComposite = backdrop.copyInto (g, frameImage, backdropInputs());
            frameStart.setStartFromComposite (fromComposite);
            if (! fromComposite)
                drawBackdrop (g);
        }
        frameStart.startDrawn();
        logFpsProbe ("cmp backdrop", nowMs() - t);

        t = nowMs();
        if (scale >= 0.99f)
        {
            drawLayers (g, &workerRenderCopy, &workerPainter, true, &frameImage);
        }
        else
        {
            const auto q = m * scale;
            const int rw = std::max (8, static_cast<int> (std::ceil (w * q)));
            const int rh = std::max (8, static_cast<int> (std::ceil (h * q)));
            if (reducedImage.isValid() && reducedImage.getWidth() == rw && reducedImage.getHeight() == rh)
                reducedImage.clear (reducedImage.getBounds());
            else
                reducedImage = sorbel::makeLargeImage (juce::Image::ARGB, rw, rh);
            {
                juce::Graphics rg (reducedImage);
                rg.addTransform (juce::AffineTransform::scale (q));
                drawLayers (rg, &workerRenderCopy, &workerPainter, true, &reducedImage);
            }
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::scale (1.0f / m));
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (reducedImage, juce::Rectangle<float> (0.0f, 0.0f, (float) imageW, (float) imageH));
        }
        frameStart.setMode (StartMode::drawn);
        dynamicLayerMs = nowMs() - t;
        logFpsProbe ("cmp dynamic", dynamicLayerMs);
        t = nowMs();
        drawReadoutPhase (g, &frameImage, m);
        readoutLayerMs = nowMs() - t;
    }

    if (const auto delay = injectedFrameDelayMs.load(); delay > 0.0)
        juce::Thread::sleep (static_cast<int> (delay));

    lastFrameCostMs = nowMs() - t0;
    ++workerFrames;

    if (gpuAttached.load())
    {
        GpuPresentResult r = GpuPresentResult::failed;
        {
            const juce::ScopedLock sl (gpuLayerLock);
            if (gpuAttached.load() && presenter != nullptr)
                r = presenter->presentFrame (frameImage);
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

    // A frame not started from the kept start (drawn at a reduced scale) leaves its image unknown.
    const bool changed = handOff.handOver (frameImage, m, frameStart.getDamage(), frameStart.startForHandOver(), frameStart.getKeeps());
    presentMeter.tick (nowMs());
    logFpsProbe ("metal present", 0.0);
    // A frame the same as the one on screen to the pixel leaves nothing to repaint.
    if (changed)
    {
        handOff.awaitPaint();
        requestFrameRepaint();
    }
    return true;
}

void FFTMeterComponent::requestFrameRepaint()
{
    // Read after the hand-over: a refresh that came meanwhile picks this frame up too.
    if (! pickUp.refreshesPickUp (nowMs()))
        triggerAsyncUpdate();
}

bool FFTMeterComponent::redrawDeEsserColumns (juce::Graphics& g, juce::Image& frame, float scale)
{
    const auto plot = sorbel::plotBounds (componentWidth.load(), componentHeight.load());
    const auto area = moduleOverlays.deEsserGlowPixels (plot, scale, frame.getBounds());
    // The area itself is drawn anew below (from the backdrop's copy up).
    frameStart.copyKeptStart (frame, area);
    if (! area.isEmpty())
    {
        // The backdrop there, then what drawOverlayPass draws on it before the traces, clipped to
        // those pixels (whole device pixels: the clip is set before the scale).
        std::uint64_t composite = 0;
        if (! backdrop.copyInto (g, frame, backdropInputs(), area, &composite))
            return false;
        // Drawn through the off-thread renderer: the edge markers' fills are kept as runs from
        // frame to frame (the columns are drawn again whenever the glow moves, the markers in
        // them hold still), and text is drawn without JUCE's process-wide glyph cache.
        sorbel::OffThreadRenderer renderer (frame, &frameGlyphShapes);
        juce::Graphics cg (renderer);
        cg.reduceClipRegion (area);
        cg.addTransform (juce::AffineTransform::scale (scale));
        cg.setOpacity (1.0f);
        {
            // The backdrop's rows repeat (its fill between the level lines) and the glow's bands
            // cover them alike: each kind of row is filled once and copied.
            juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::readWrite);
            auto& rows = frameStart.learnGlowRows (pixels, area, composite);
            const sorbel::SolidRectFill direct (pixels, area, juce::AffineTransform::scale (scale), &rows);
            moduleOverlays.paintDeEsserBands (cg, plot, frameStart.deEsserDb (0), frameStart.deEsserDb (1), &direct);
            direct.share();
        }
        moduleOverlays.paintCompressorBand (cg, plot, false);
        markers.paint (cg, plot);
    }
    frameStart.keepGlowColumns (frame, area);
    return true;
}

bool FFTMeterComponent::drawWorkerFrame (float scale)
{
    // A worker drawing a frame right now ends it first (the render lock is its frame boundary).
    const juce::ScopedLock sl (renderLock);
    displayScale = scale;
    analysis.tick (nowMs(), tickSettings());
    return renderFrame();
}

juce::Image FFTMeterComponent::getHandedOverFrame()
{
    return handOff.copyFrontFrame();
}

void FFTMeterComponent::forgetKeptFrameStart()
{
    const juce::ScopedLock sl (renderLock);
    frameStart.forget();
    readouts.forgetStamp();
    drawnFrameValid = false;
}

void FFTMeterComponent::postGpuFallback()
{
    juce::Component::SafePointer<FFTMeterComponent> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe == nullptr)
            return;
        safe->engineChoice = 2;
        safe->updateRenderPath();
        safe->engineChoice = 0;
    });
}

//==================================================================================================
// Render path

float FFTMeterComponent::computeDisplayScale() const
{
    const auto area = localAreaToGlobal (getLocalBounds());
    const float x = getWidth() > 0 ? static_cast<float> (area.getWidth()) / static_cast<float> (getWidth()) : 1.0f;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area);
    const auto scale = display != nullptr ? static_cast<float> (display->scale) : 2.0f;
    return std::max (scale * x, 0.5f);
}

bool FFTMeterComponent::tryLockFor (juce::CriticalSection& lock, int ms)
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

void FFTMeterComponent::warmTypefaces()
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

void FFTMeterComponent::ensureWorker()
{
    if (workerAttached.load())
        return;

    warmTypefaces();
    displayScale = computeDisplayScale();
    if (analyserWorker == nullptr)
        analyserWorker = std::make_unique<AnalyserWorker> (*this);
    if (! analyserWorker->isThreadRunning())
        analyserWorker->startThread();
    lastWorkerSignature = 0;
    workerAttached = true;
    analyserWorker->notify();
}

void FFTMeterComponent::updateRenderPath()
{
    if (watcher == nullptr)
        watcher = std::make_unique<MetalWatcher> (*this);

    const bool gpuAvailable = isGpuLayerAvailable();
    const bool allowed = engineChoice.load() != 2 && (gpuAvailable || cpuWorkerAllowed()) && isShowing()
                         && getPeer() != nullptr;

    if (allowed && ! overlayOpen.load() && gpuAvailable)
    {
        if (! gpuAttached.load())
            attachGpu();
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
        workerAttached = false;
        if (tryLockFor (renderLock, 250))
            renderLock.exit();
        else
        {
            processor.getDiagnostics().analyser.frameBoundaryBusyCount.fetch_add (1);
            appendEventLog ("analysis hand-back: frame boundary busy -> continued");
        }
        handOff.drop();
        messageSignatureValid = false;
        repaint();
    }
}

void FFTMeterComponent::attachGpu()
{
    if (presenter == nullptr)
        presenter = std::make_unique<GpuPresenter>();

    bool ok = false;
    {
        const juce::ScopedLock sl (gpuLayerLock);
        ok = presenter->attach (*this);
    }

    if (! ok)
    {
        lastGpuError = "Metal attach failed: " + presenter->lastError();
        appendEventLog ("analyser " + lastGpuError);
        return;
    }

    gpuAttached = true;
    presentFailures = 0;
    lastGpuError.clear();
    repaint();
    processor.getDiagnostics().analyser.gpuAttachCount.fetch_add (1);
    appendEventLog ("analyser GPU attached (" + describeGpuAdapter() + ")");
    displayScale = computeDisplayScale();
    lastWorkerSignature = 0;
    warmupFrames = 10;
}

void FFTMeterComponent::detachGpu()
{
    using Counters = AnalyserCounters;
    auto& counters = processor.getDiagnostics().analyser;
    const auto t0 = nowMs();
    const bool ok = tryLockFor (renderLock, 250);
    const auto lockWaitMs = nowMs() - t0;
    Counters::record (counters.renderLockWaitLastMs, counters.renderLockWaitWorstMs, lockWaitMs);
    if (ok)
    {
        // No native frame is handed to the layer before it goes: the hand-off waits on no GPU work.
        Counters::record (counters.gpuWaitLastMs, counters.gpuWaitWorstMs, 0.0);
        renderLock.exit();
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

    const juce::String reason = engineChoice.load() == 2 ? "CPU selected" : (overlayOpen.load() ? "overlay open" : "hidden");
    appendEventLog ("analyser GPU layer detached (" + reason + ")");
    lastWorkerSignature = 0;
    if (analyserWorker != nullptr)
        analyserWorker->notify();
    repaint();
}

void FFTMeterComponent::setEngineChoice (int choice)
{
    choice = std::clamp (choice, 0, 3);
    if (choice == engineChoice.load())
        return;
    engineChoice = choice;
    nativeAllowed = choice != 3;
    appendEventLog (juce::String ("analyser engine choice -> ") + engineName (choice));
    updateRenderPath();
    settingsChanged();
}

void FFTMeterComponent::setDisplayPriority (int priority)
{
    priority = std::clamp (priority, 0, 1);
    if (priority == displayPriority.load())
        return;
    displayPriority = priority;
    renderScale = 1.0f;
    {
        // The worker owns these between frames.
        const juce::ScopedTryLock tl (renderLock);
        framesSinceScaleChange = 0;
        frameIntervalEma = 16.6;
    }
    appendEventLog (juce::String ("display priority -> ") + (priority == 0 ? "RESOLUTION" : "FRAME RATE"));
    if (analyserWorker != nullptr)
        analyserWorker->notify();
    settingsChanged();
}

void FFTMeterComponent::setOverlayOpen (bool open)
{
    if (overlayOpen.exchange (open) == open)
        return;
    updateRenderPath();
}

void FFTMeterComponent::updateGpuLayerBounds()
{
    const juce::ScopedLock sl (gpuLayerLock);
    if (gpuAttached.load() && presenter != nullptr)
        presenter->resize (*this);
}

juce::String FFTMeterComponent::getEngineStatusText() const
{
    const auto choice = engineChoice.load();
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

void FFTMeterComponent::MetalWatcher::componentMovedOrResized (bool, bool)
{
    const juce::ScopedLock sl (owner.gpuLayerLock);
    if (owner.gpuAttached.load() && owner.presenter != nullptr)
        owner.presenter->resize (owner);
}

void FFTMeterComponent::MetalWatcher::componentPeerChanged()
{
    auto& counters = owner.processor.getDiagnostics().analyser;
    owner.workerAttached = false;
    if (tryLockFor (owner.renderLock, 250))
        owner.renderLock.exit();
    else
    {
        counters.frameBoundaryBusyCount.fetch_add (1);
        appendEventLog ("GPU peer change: frame boundary busy -> continued");
    }
    {
        const juce::ScopedLock sl (owner.gpuLayerLock);
        if (owner.presenter != nullptr)
            owner.presenter->detach();
    }
    // A layer released here was never handed off: the close's attached-at-close check sees it.
    if (owner.gpuAttached.load())
        counters.gpuDetachCount.fetch_add (1);
    owner.gpuAttached = false;
    owner.messageSignatureValid = false;
    owner.updateRenderPath();
}

void FFTMeterComponent::MetalWatcher::componentVisibilityChanged()
{
    owner.updateRenderPath();
}
} // namespace sorbel
