// What the analyser's frames show and how they are drawn (see the header).

#include "ui/analyser/FFTMeterFrameRenderer.h"

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/FFTMeterFramePipeline.h"
#include "diagnostics/EventLog.h"
#include "ui/raster/LargeImage.h"
#include "ui/raster/OffThreadGraphics.h"

#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <utility>

namespace sorbel
{
namespace
{
double nowMs() { return sorbel::highResolutionMs(); }

void blit (juce::Graphics& g, const juce::Image& image, float scale)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.drawImageAt (image, 0, 0);
}

// A picture and the scale it was drawn at, copied from under the lock its drawing thread hands
// them over with.
std::pair<juce::Image, float> handedOver (sorbel::AnalyserSpinLock& lock, const juce::Image& image, const float& scale)
{
    sorbel::AnalyserSpinLock::Scoped spin (lock);
    return { image, scale };
}
} // namespace

FFTMeterFrameRenderer::FFTMeterFrameRenderer (const FFTMeterComponent& o, AnalyserAccess a, MasteringChainProcessor& p)
    : owner (o), analyser (std::move (a)), processor (p), readouts (o), moduleOverlays (o, p)
{
}

void FFTMeterFrameRenderer::paint (juce::Graphics& g)
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
    const auto black = sorbel::mapThemeColour (juce::Colour (0xff000000));

    if (directFrameActive.load())
    {
        g.fillAll (black);
        return;
    }

    if (! owner.isWorkerAttached() && ! owner.isGpuAttached())
    {
        paintCpuFrame (g);
        return;
    }

    const auto [front, scale] = handOff.takeForPaint();

    if (front.isValid())
    {
        if (! g.getClipBounds().isEmpty())
            blit (g, front, scale);
        return;
    }

    if (owner.isGpuAttached())
    {
        g.fillAll (black);
        return;
    }

    // No worker frame yet. Drawing one here would share the worker's traces and painter while it
    // may be drawing its own frame: only when its frame boundary is free, else the background.
    const juce::ScopedTryLock tl (renderLock);
    if (! tl.isLocked())
    {
        g.fillAll (black);
        return;
    }
    analyser.analysis.copySnapshot (workerRenderCopy, owner.sourceMode.load(), owner.pointerInside.load());
    const auto t0 = nowMs();
    drawBackdrop (g);
    drawLayers (g, &workerRenderCopy, &workerPainter);
    drawReadoutPhase (g);
    governor.addPaint (nowMs() - t0, nowMs());
    qualityTier = governor.getTier();
}

void FFTMeterFrameRenderer::paintCpuFrame (juce::Graphics& g)
{
    const auto t0 = nowMs();
    drawBackdrop (g);
    {
        // The overlays' caches belong to the thread that paints the frame; a worker frame that
        // is still finishing after a hand-back must end first.
        const bool locked = FFTMeterFramePipeline::tryLockFor (renderLock, 150);
        drawLayers (g, nullptr, nullptr, locked);
        if (locked)
            renderLock.exit();
    }
    readouts.drawViewReadouts (g, nullptr, 1.0f, analyser.componentWidth.load(), analyser.componentHeight.load(), frameGlyphShapes);

    if (const auto delay = owner.injectedPaintDelayMs.load(); delay > 0.0)
        juce::Thread::sleep (static_cast<int> (delay));

    const auto elapsed = nowMs() - t0;
    logFpsProbe ("analyser paint", elapsed);
    governor.addPaint (elapsed, nowMs());
    qualityTier = governor.getTier();
}

void FFTMeterFrameRenderer::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, analyser.backdropInputs());
}

void FFTMeterFrameRenderer::drawLayers (juce::Graphics& g, const sorbel::AnalyserLevels::Snapshot* directTraces,
                                    sorbel::AnalyserTraces* painter, bool withOverlays, juce::Image* target, DrawnRows* drawn)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (directTraces == nullptr)
        spectrumScale = s;

    const auto plot = sorbel::plotBounds (analyser.componentWidth.load(), analyser.componentHeight.load());
    // A frame drawn whole into its image lays the kept overlay pictures over it.
    const auto overlays = [&] (bool afterTraces) {
        if (! withOverlays)
            return;
        if (target != nullptr && directTraces != nullptr)
        {
            drawOverlayPass (g, *target, s, plot, afterTraces, drawn);
            return;
        }
        const DrawnRows::Step step (drawn); // not known: everything
        drawOverlays (g, plot, afterTraces);
    };
    overlays (false);

    if (directTraces != nullptr && painter != nullptr)
    {
        // A frame drawn whole on this thread: its overlay pass is timed phase by phase, the
        // last phase (the view readouts) ending where the caller draws them.
        timingOverlayPass = true;
        // The rows the frame's start restore held for the fills are the traces' to settle.
        auto* held = target != nullptr && drawn != nullptr ? &frameStart.getDamage() : nullptr;
        if (! owner.analyserOn.load())
        {
            if (held != nullptr)
                held->releaseHeld (*target);
            overlayPassTimes.start (owner.overlayNowMs());
            overlayPassTimes.mark (owner.overlayNowMs());
            overlays (true);
            return;
        }

        const auto in = traceInputs (directTraces->fftSize, s);
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        const auto* peak = directTraces->peakValid && (directTraces->pointerInside || in.sourceMode == 4) ? &directTraces->peak : nullptr;
        {
            DrawnRows::Step step (drawn);
            if (target != nullptr)
                painter->drawSpectra (*target, s, in, directTraces->primary, directTraces->secondary, peak, step.rows(), held);
            else
                painter->drawSpectra (g, in, directTraces->primary, directTraces->secondary, peak);
            if (held != nullptr)
                held->releaseHeld (*target);
        }
        overlayPassTimes.start (owner.overlayNowMs());
        {
            DrawnRows::Step step (drawn);
            if (target != nullptr)
                painter->drawHoverPeak (*target, s, in, peak, step.rows());
            else
                painter->drawHoverPeak (g, in, peak);
        }
        overlayPassTimes.mark (owner.overlayNowMs());
        overlays (true);
        return;
    }

    const auto [image, scale] = handedOver (spectrumImageLock, spectrumFront, spectrumFrontScale);
    if (image.isValid() && owner.analyserOn.load())
        blit (g, image, scale);
    if (withOverlays)
        drawOverlays (g, plot, true);
}

sorbel::AnalyserTraces::Inputs FFTMeterFrameRenderer::traceInputs (int fftSize, float scale) const
{
    sorbel::AnalyserTraces::Inputs in;
    in.view = owner.currentView();
    in.plot = sorbel::plotBounds (analyser.componentWidth.load(), analyser.componentHeight.load());
    const auto rate = owner.currentSampleRate();
    in.sampleRate = rate > 0.0 ? rate : 44100.0;
    in.fftSize = fftSize;
    in.sourceMode = owner.sourceMode.load();
    in.tilt = owner.tilt.load();
    in.tier = qualityTier.load();
    in.holdValid = analyser.analysis.isHoldValid();
    in.scale = scale;
    in.deEsser.on = owner.param (sorbel::pid::deBypass) < 0.5f;
    in.deEsser.reductionDb = processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed);
    in.deEsser.mode = static_cast<int> (owner.param (sorbel::pid::deMode));
    in.deEsser.frequencyHz = owner.param (sorbel::pid::deFreq);
    in.deEsser.widthOctaves = owner.param (sorbel::pid::deBw);
    return in;
}

void FFTMeterFrameRenderer::drawOverlays (juce::Graphics& g, juce::Rectangle<float> plot, bool afterTraces)
{
    if (plot.isEmpty())
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    if (! afterTraces)
    {
        moduleOverlays.paintDeEsserBands (g, plot);
        moduleOverlays.paintCompressorBand (g, plot, false);
        analyser.markers.paint (g, plot);
        return;
    }
    moduleOverlays.paintSaturatorBands (g, plot, false);
    moduleOverlays.paintCompressorKeyBand (g, plot, false);
    overlayPhaseDone();
    analyser.eqOverlay.drawCurve (g, plot);
    overlayPhaseDone();
    drawNodesAndPointerTexts (g, plot);
}

void FFTMeterFrameRenderer::addSettledInputs (sorbel::InputList& in) const
{
    for (auto* value : analyser.allParameterValues)
        in.add (value->load (std::memory_order_relaxed));
    in.add (owner.fMin.load()).add (owner.fMax.load()).add (owner.dbOffset.load()).add (owner.dbSpan.load()).add (owner.rangeIndex.load());
    in.add (analyser.componentWidth.load()).add (analyser.componentHeight.load()).add (owner.currentSampleRate());
    in.add (sorbel::currentThemeIndex()).add (owner.analyserOn.load()).add (owner.readoutSize.load());
}

void FFTMeterFrameRenderer::addPointerInputs (sorbel::InputList& in) const
{
    const auto& pointer = owner.getPointer();
    in.add (pointer.activeBand.load()).add (pointer.hoverReadoutVisible.load()).add (pointer.hoverX.load()).add (pointer.hoverY.load());
    in.add (pointer.hoverFreq.load()).add (pointer.hoverDb.load()).add (pointer.edgeDragActive.load()).add (pointer.edgeValue.load()).add (pointer.edgeX.load());
    in.add (pointer.boxZoomDragging.load()).add (pointer.boxX.load()).add (pointer.boxY.load()).add (pointer.boxW.load()).add (pointer.boxH.load());
    in.add (owner.emphasisDragActive.load());
}

void FFTMeterFrameRenderer::addLiveInputs (sorbel::InputList& in) const
{
    const auto& meters = processor.getMeters().output;
    in.add (meters.deEsser1Status.load (std::memory_order_relaxed)).add (meters.deEsser2Status.load (std::memory_order_relaxed));
    moduleOverlays.addOverTraceActivity (in);
}

void FFTMeterFrameRenderer::drawOverlayPass (juce::Graphics& g, juce::Image& target, float scale, juce::Rectangle<float> plot, bool afterTraces,
                                        DrawnRows* drawn)
{
    if (plot.isEmpty())
        return;

    const auto w = target.getWidth(), h = target.getHeight();
    const auto drawLayer = [&] (sorbel::OverlayLayer& layer, std::atomic<int>& rebuilds, auto&& draw) {
        if (! layer.holds (layerInputs, w, h))
        {
            auto& image = layer.begin (w, h);
            {
                juce::Graphics lg (image);
                lg.addTransform (juce::AffineTransform::scale (scale));
                draw (lg);
            }
            layer.finish (layerInputs);
            ++rebuilds;
        }
        DrawnRows::Step step (drawn);
        layer.composite (target, step.rows());
    };

    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    if (! afterTraces)
    {
        // Drawn on the backdrop, so the frame's start is kept whole (renderFrame copies it in;
        // redrawDeEsserColumns draws these again where the de-esser's glow lies).
        if (frameStart.startIsCopied())
            return;
        {
            // g draws into the whole of target through a scale alone.
            juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
            const sorbel::SolidRectFill direct (pixels, target.getBounds(), juce::AffineTransform::scale (scale));
            moduleOverlays.paintDeEsserBands (g, plot, frameStart.deEsserDb (0), frameStart.deEsserDb (1), &direct);
        }
        moduleOverlays.paintCompressorBand (g, plot, false);
        analyser.markers.paint (g, plot);
        frameStart.keepIfAnew (target);
        return;
    }

    // The saturator's and the compressor's key bands follow their modules' activity: drawn on
    // every frame too (where, they do not say: anywhere, when they draw at all).
    {
        DrawnRows::Step step (drawn);
        if (! moduleOverlays.paintSaturatorBands (g, plot, false))
            step.drewNothing();
    }
    {
        DrawnRows::Step step (drawn);
        if (! moduleOverlays.paintCompressorKeyBand (g, plot, false))
            step.drewNothing();
    }
    overlayPhaseDone();

    analyser.eqOverlay.advancePartialFade();
    // While the partial models' overlay shows (or fades), it moves with what the audio holds: no
    // picture of it is kept.
    const bool keyed = processor.readEqDisplay (keyDisplay);
    if (analyser.eqOverlay.getPartialFade() > 0.0f || ! keyed)
    {
        const DrawnRows::Step step (drawn); // drawn through the context: anywhere
        overlayNotSettled = true;
        analyser.eqOverlay.drawCurve (g, plot, false);
        overlayPhaseDone();
        drawNodesAndPointerTexts (g, plot);
        return;
    }

    layerInputs.clear();
    layerInputs.add (scale).add (keyDisplay.signature).add (keyDisplay.valid);
    addSettledInputs (layerInputs);
    addPointerInputs (layerInputs);
    bool curveSettled = true;
    drawLayer (overLayer, overLayerRebuilds, [&] (juce::Graphics& lg) {
        analyser.eqOverlay.drawCurve (lg, plot, false);
        analyser.eqOverlay.drawNodes (lg, plot);
        readouts.drawCursorReadout (lg, plot);
        readouts.drawDragFrequencyTag (lg, plot);
        readouts.drawNodeLabel (lg, plot);
        readouts.drawBoxZoomRect (lg);
        // The curve is rebuilt at most every 33 ms: a picture drawn with the one before it is
        // drawn again on the next frame.
        curveSettled = ! owner.isEqActive() || analyser.eqOverlay.isCurveSettled (plot);
    });
    if (! curveSettled)
        overLayer.invalidate();
    overlayNotSettled = ! curveSettled;
    // The curve and the nodes come as one picture: the curve's phase holds both.
    overlayPhaseDone();
    overlayPhaseDone();
}

void FFTMeterFrameRenderer::drawReadoutPhase (juce::Graphics& g, juce::Image* frame, float scale, DrawnRows* drawn)
{
    DrawnRows::Step step (drawn);
    step.drew (readouts.drawViewReadouts (g, frame, scale, analyser.componentWidth.load(), analyser.componentHeight.load(), frameGlyphShapes));
    if (timingOverlayPass)
        overlayPassTimes.mark (owner.overlayNowMs());
    timingOverlayPass = false;
}

void FFTMeterFrameRenderer::overlayPhaseDone()
{
    if (timingOverlayPass)
        overlayPassTimes.mark (owner.overlayNowMs());
}

void FFTMeterFrameRenderer::drawNodesAndPointerTexts (juce::Graphics& g, juce::Rectangle<float> plot)
{
    analyser.eqOverlay.drawNodes (g, plot);
    readouts.drawCursorReadout (g, plot);
    readouts.drawDragFrequencyTag (g, plot);
    readouts.drawNodeLabel (g, plot);
    readouts.drawBoxZoomRect (g);
    overlayPhaseDone();
}


//==================================================================================================
// The spectrum thread's image

void FFTMeterFrameRenderer::copySpectrumSnapshot()
{
    sorbel::AnalyserSpinLock::Scoped sl (snapshotLock);
    analyser.analysis.copySnapshot (snapshot, owner.sourceMode.load(), owner.pointerInside.load());
}

void FFTMeterFrameRenderer::renderSpectrumImage()
{
    const sorbel::ScopedSkin paintedIn (analyser.paintSkin.get());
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
    const int w = analyser.componentWidth.load(), h = analyser.componentHeight.load();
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
    if (owner.analyserOn.load())
    {
        const auto in = traceInputs (spectrumRenderCopy.fftSize, s);
        spectrumPainter.draw (spectrumBack, s, in, spectrumRenderCopy.primary, spectrumRenderCopy.secondary,
                              spectrumRenderCopy.peakValid && (spectrumRenderCopy.pointerInside || in.sourceMode == 4)
                                  ? &spectrumRenderCopy.peak
                                  : nullptr);
    }

    if (w != analyser.componentWidth.load() || h != analyser.componentHeight.load())
    {
        // Drawn for a size that is gone: draw again for the new one (sizes settle, so this ends).
        logFpsProbe ("spec skip", 0.0);
        analyser.requestSpectrumRedraw();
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
    analyser.requestFrameRepaint();
}


//==================================================================================================
// The worker's frame

bool FFTMeterFrameRenderer::sameAsDrawnFrame (float scale, bool spectraAsDrawn)
{
    // Everything the frame shows: the snapshot's traces, the settings and view, the pointer's
    // readouts and the modules' live activity that the overlays show.
    if (owner.isGpuAttached())
    {
        if (spectraAsDrawn)
            analyser.analysis.copySnapshot (workerRenderCopy, owner.sourceMode.load(), workerRenderCopy.pointerInside);
        drawnFrameValid = false; // the GPU layer shows its frames, not the one handed over
        std::swap (workerRenderCopy, drawnSnapshot);
        return false;
    }
    frameInputs.clear();
    frameInputs.add (scale).add (analyser.renderScale()).add (owner.viewSalt.load()).add (owner.tipsOn.load());
    frameInputs.add (analyser.tipLineX.load()).add (analyser.tipLineWidth.load()).add (owner.sourceMode.load()).add (owner.resolution.load());
    frameInputs.add (owner.tilt.load()).add (qualityTier.load()).add (analyser.analysis.isHoldValid());
    addSettledInputs (frameInputs);
    addPointerInputs (frameInputs);
    addLiveInputs (frameInputs);
    const auto& s = workerRenderCopy;
    // (Levels left uncopied are of the drawn snapshot's size.)
    frameInputs.add (s.peakValid).add (s.pointerInside).add (spectraAsDrawn ? drawnSnapshot.fftSize : s.fftSize);
    const auto spectraCount = analyser.analysis.getSpectraChanges();

    const bool shown = handOff.showsFrameAt (scale);
    // A moving fade, the partial overlay's strings and a curve still to be rebuilt change
    // without any of these.
    const bool still = shown && drawnFrameValid && ! overlayNotSettled && analyser.eqOverlay.getPartialFade() == 0.0f
                       && ! analyser.eqOverlay.isFadeMoving();
    // Bins from N/2 up are at the floor in both when both are of one resolution.
    const auto bins = static_cast<std::ptrdiff_t> (s.fftSize == drawnSnapshot.fftSize ? s.fftSize / 2 : AnalyserLevels::maxBins);
    const auto same = [bins] (const std::vector<float>& a, const std::vector<float>& b) {
        return std::equal (a.begin(), a.begin() + bins, b.begin());
    };
    if (still && frameInputs == drawnFrameInputs
        && (spectraAsDrawn
            || (same (s.primary, drawnSnapshot.primary) && same (s.secondary, drawnSnapshot.secondary) && same (s.peak, drawnSnapshot.peak))))
    {
        drawnSpectraChanges = spectraCount;
        return true;
    }

    // The levels left uncopied are the ones to draw after all.
    if (spectraAsDrawn)
        analyser.analysis.copySnapshot (workerRenderCopy, owner.sourceMode.load(), s.pointerInside);
    drawnFrameInputs.swapWith (frameInputs);
    // The new snapshot becomes the drawn one without a copy; the next is copied into the old.
    std::swap (workerRenderCopy, drawnSnapshot);
    drawnSpectraChanges = spectraCount;
    drawnFrameValid = true;
    return false;
}

bool FFTMeterFrameRenderer::drawFrame (float m)
{
    spectrumScale = m * analyser.renderScale();

    // Levels that have not changed since the drawn frame's were copied are that frame's: only
    // the flags that come with them are taken (the levels are copied when the frame is drawn).
    const bool spectraAsDrawn = drawnFrameValid && analyser.analysis.getSpectraChanges() == drawnSpectraChanges
                                && analyser.analysis.getFftSize() == drawnSnapshot.fftSize;
    if (spectraAsDrawn)
    {
        workerRenderCopy.peakValid = analyser.analysis.isPeakValid();
        workerRenderCopy.pointerInside = owner.pointerInside.load();
    }
    else
        analyser.analysis.copySnapshot (workerRenderCopy, owner.sourceMode.load(), owner.pointerInside.load());
    if (sameAsDrawnFrame (m, spectraAsDrawn))
    {
        ++unchangedFramesSkipped;
        return false;
    }

    const int w = analyser.componentWidth.load(), h = analyser.componentHeight.load();
    const int imageW = std::max (8, static_cast<int> (std::ceil (w * m)));
    const int imageH = std::max (8, static_cast<int> (std::ceil (h * m)));

    directFrameActive = false;
    directTrace = true;
    // The frame that the last hand-over replaced comes back here: it is drawn over whole (the
    // backdrop is opaque), so it is reused unless the message thread still holds it for a paint.
    const bool reusable = frameImage.isValid() && frameImage.getWidth() == imageW && frameImage.getHeight() == imageH
                          && (owner.isGpuAttached() || frameImage.getReferenceCount() == 1);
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
        const auto scale = analyser.renderScale();
        // The backdrop and what is drawn on it before the traces change only with settings, view
        // and the de-esser's glow: a frame whose inputs for them are unchanged starts as a copy,
        // and one where only the glow changed draws again just the columns the glow lies in.
        using StartMode = sorbel::FFTMeterFrameStart::Mode;
        frameStart.beginFrame (processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed),
                               processor.getMeters().output.deEsser2Status.load (std::memory_order_relaxed));
        if (scale >= 0.99f)
        {
            auto& baseInputs = frameStart.clearedBaseInputs();
            baseInputs.add (m).add (owner.viewSalt.load()).add (owner.tipsOn.load()).add (analyser.tipLineX.load()).add (analyser.tipLineWidth.load());
            addSettledInputs (baseInputs);
            moduleOverlays.addDeEsserInputs (frameStart.clearedGlowInputs(), frameStart.deEsserDb (0), frameStart.deEsserDb (1));
            frameStart.choose (frameImage);
        }
        if (frameStart.getMode() == StartMode::glowRedrawn
            && ! (frameStart.keptFromComposite() && redrawDeEsserColumns (g, frameImage, m)))
            frameStart.setMode (StartMode::keptAnew);
        // The rows under both fills are held only in a frame too large to stay in the caches
        // between frames (zoom 2.0: 4.4 MB): there the copy and the blends they save cost more
        // than finding them; in a smaller one (zoom 1.0: 1.1 MB) they cost less (3 % more
        // instructions and time a frame).
        constexpr size_t holdFromBytes = 2u << 20;
        const auto frameBytes = static_cast<size_t> (imageW) * static_cast<size_t> (imageH) * 3u;
        if (frameStart.getMode() == StartMode::copied)
            frameStart.copyKeptStart (frameImage, {}, frameBytes >= holdFromBytes);
        else if (frameStart.getMode() != StartMode::glowRedrawn)
        {
            const bool fromComposite = backdrop.copyInto (g, frameImage, analyser.backdropInputs());
            frameStart.setStartFromComposite (fromComposite);
            if (! fromComposite)
                drawBackdrop (g);
        }
        frameStart.startDrawn (frameImage);
        logFpsProbe ("cmp backdrop", nowMs() - t);
        // What the frame draws on its start from here on, step by step.
        auto* drawn = &frameStart.getDamage().layers();

        t = nowMs();
        if (scale >= 0.99f)
        {
            drawLayers (g, &drawnSnapshot, &workerPainter, true, &frameImage, drawn);
            frameStart.getDamage().releaseHeld (frameImage);
        }
        else
        {
            const DrawnRows::Step step (drawn); // drawn at another scale and stretched: everywhere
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
                drawLayers (rg, &drawnSnapshot, &workerPainter, true, &reducedImage);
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
        drawReadoutPhase (g, &frameImage, m, drawn);
        readoutLayerMs = nowMs() - t;
    }
    return true;
}

bool FFTMeterFrameRenderer::handOverFrame (float m)
{
    // A frame not started from the kept start (drawn at a reduced scale) leaves its image unknown.
    return handOff.handOver (frameImage, m, frameStart.getDamage(), frameStart.startForHandOver(), frameStart.getKeeps());
}

bool FFTMeterFrameRenderer::redrawDeEsserColumns (juce::Graphics& g, juce::Image& frame, float scale)
{
    const auto plot = sorbel::plotBounds (analyser.componentWidth.load(), analyser.componentHeight.load());
    const auto area = moduleOverlays.deEsserGlowPixels (plot, scale, frame.getBounds());
    // The area itself is drawn anew below (from the backdrop's copy up).
    frameStart.copyKeptStart (frame, area);
    if (! area.isEmpty())
    {
        // The backdrop there, then what drawOverlayPass draws on it before the traces, clipped to
        // those pixels (whole device pixels: the clip is set before the scale).
        std::uint64_t composite = 0;
        if (! backdrop.copyInto (g, frame, analyser.backdropInputs(), area, &composite))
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
        analyser.markers.paint (cg, plot);
    }
    frameStart.keepGlowColumns (frame, area);
    return true;
}

void FFTMeterFrameRenderer::forgetKeptFrameStart()
{
    const juce::ScopedLock sl (renderLock);
    frameStart.forget();
    readouts.forgetStamp();
    drawnFrameValid = false;
}
} // namespace sorbel
