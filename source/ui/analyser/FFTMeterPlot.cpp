// The analyser's picture: paint's choice of source, the message thread's own frame with its
// paint-cost governor, and the layers above the backdrop.

#include "ui/analyser/FFTMeterComponent.h"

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

void FFTMeterComponent::paint (juce::Graphics& g)
{
    const sorbel::ScopedSkin paintedIn (paintSkin.get());
    const auto black = sorbel::mapThemeColour (juce::Colour (0xff000000));

    if (directFrameActive.load())
    {
        g.fillAll (black);
        return;
    }

    if (! workerAttached.load() && ! gpuAttached.load())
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

    if (gpuAttached.load())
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
    analysis.copySnapshot (workerRenderCopy, sourceMode.load(), pointerInside.load());
    const auto t0 = nowMs();
    drawBackdrop (g);
    drawLayers (g, &workerRenderCopy, &workerPainter);
    drawReadoutPhase (g);
    governor.addPaint (nowMs() - t0, nowMs());
    qualityTier = governor.getTier();
}

void FFTMeterComponent::paintCpuFrame (juce::Graphics& g)
{
    const auto t0 = nowMs();
    drawBackdrop (g);
    {
        // The overlays' caches belong to the thread that paints the frame; a worker frame that
        // is still finishing after a hand-back must end first.
        const bool locked = tryLockFor (renderLock, 150);
        drawLayers (g, nullptr, nullptr, locked);
        if (locked)
            renderLock.exit();
    }
    readouts.drawViewReadouts (g, nullptr, 1.0f, componentWidth.load(), componentHeight.load(), frameGlyphShapes);

    if (const auto delay = injectedPaintDelayMs.load(); delay > 0.0)
        juce::Thread::sleep (static_cast<int> (delay));

    const auto elapsed = nowMs() - t0;
    logFpsProbe ("analyser paint", elapsed);
    governor.addPaint (elapsed, nowMs());
    qualityTier = governor.getTier();
}

void FFTMeterComponent::drawBackdrop (juce::Graphics& g)
{
    backdrop.draw (g, backdropInputs());
}

void FFTMeterComponent::drawLayers (juce::Graphics& g, const sorbel::AnalyserLevels::Snapshot* directTraces,
                                    sorbel::AnalyserTraces* painter, bool withOverlays, juce::Image* target)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (directTraces == nullptr)
        spectrumScale = s;

    const auto plot = sorbel::plotBounds (componentWidth.load(), componentHeight.load());
    // A frame drawn whole into its image lays the kept overlay pictures over it.
    const auto overlays = [&] (bool afterTraces) {
        if (! withOverlays)
            return;
        if (target != nullptr && directTraces != nullptr)
            drawOverlayPass (g, *target, s, plot, afterTraces);
        else
            drawOverlays (g, plot, afterTraces);
    };
    overlays (false);

    if (directTraces != nullptr && painter != nullptr)
    {
        // A frame drawn whole on this thread: its overlay pass is timed phase by phase, the
        // last phase (the view readouts) ending where the caller draws them.
        timingOverlayPass = true;
        if (! analyserOn.load())
        {
            overlayPassTimes.start (overlayNowMs());
            overlayPassTimes.mark (overlayNowMs());
            overlays (true);
            return;
        }

        const auto in = traceInputs (directTraces->fftSize, s);
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        const auto* peak = directTraces->peakValid && (directTraces->pointerInside || in.sourceMode == 4) ? &directTraces->peak : nullptr;
        if (target != nullptr)
            painter->drawSpectra (*target, s, in, directTraces->primary, directTraces->secondary, peak);
        else
            painter->drawSpectra (g, in, directTraces->primary, directTraces->secondary, peak);
        overlayPassTimes.start (overlayNowMs());
        if (target != nullptr)
            painter->drawHoverPeak (*target, s, in, peak);
        else
            painter->drawHoverPeak (g, in, peak);
        overlayPassTimes.mark (overlayNowMs());
        overlays (true);
        return;
    }

    const auto [image, scale] = handedOver (spectrumImageLock, spectrumFront, spectrumFrontScale);
    if (image.isValid() && analyserOn.load())
        blit (g, image, scale);
    if (withOverlays)
        drawOverlays (g, plot, true);
}

sorbel::AnalyserTraces::Inputs FFTMeterComponent::traceInputs (int fftSize, float scale) const
{
    sorbel::AnalyserTraces::Inputs in;
    in.view = currentView();
    in.plot = sorbel::plotBounds (componentWidth.load(), componentHeight.load());
    const auto rate = currentSampleRate();
    in.sampleRate = rate > 0.0 ? rate : 44100.0;
    in.fftSize = fftSize;
    in.sourceMode = sourceMode.load();
    in.tilt = tilt.load();
    in.tier = qualityTier.load();
    in.holdValid = analysis.isHoldValid();
    in.scale = scale;
    in.deEsser.on = param (sorbel::pid::deBypass) < 0.5f;
    in.deEsser.reductionDb = processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed);
    in.deEsser.mode = static_cast<int> (param (sorbel::pid::deMode));
    in.deEsser.frequencyHz = param (sorbel::pid::deFreq);
    in.deEsser.widthOctaves = param (sorbel::pid::deBw);
    return in;
}

void FFTMeterComponent::drawOverlays (juce::Graphics& g, juce::Rectangle<float> plot, bool afterTraces)
{
    if (plot.isEmpty())
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    if (! afterTraces)
    {
        moduleOverlays.paintDeEsserBands (g, plot);
        moduleOverlays.paintCompressorBand (g, plot, false);
        markers.paint (g, plot);
        return;
    }
    moduleOverlays.paintSaturatorBands (g, plot, false);
    moduleOverlays.paintCompressorKeyBand (g, plot, false);
    overlayPhaseDone();
    eqOverlay.drawCurve (g, plot);
    overlayPhaseDone();
    drawNodesAndPointerTexts (g, plot);
}

void FFTMeterComponent::addSettledInputs (sorbel::InputList& in) const
{
    for (auto* value : allParameterValues)
        in.add (value->load (std::memory_order_relaxed));
    in.add (fMin.load()).add (fMax.load()).add (dbOffset.load()).add (dbSpan.load()).add (rangeIndex.load());
    in.add (componentWidth.load()).add (componentHeight.load()).add (currentSampleRate());
    in.add (sorbel::currentThemeIndex()).add (analyserOn.load()).add (readoutSize.load());
}

void FFTMeterComponent::addPointerInputs (sorbel::InputList& in) const
{
    in.add (pointer.activeBand.load()).add (pointer.hoverReadoutVisible.load()).add (pointer.hoverX.load()).add (pointer.hoverY.load());
    in.add (pointer.hoverFreq.load()).add (pointer.hoverDb.load()).add (pointer.edgeDragActive.load()).add (pointer.edgeValue.load()).add (pointer.edgeX.load());
    in.add (pointer.boxZoomDragging.load()).add (pointer.boxX.load()).add (pointer.boxY.load()).add (pointer.boxW.load()).add (pointer.boxH.load());
    in.add (emphasisDragActive.load());
}

void FFTMeterComponent::addLiveInputs (sorbel::InputList& in) const
{
    const auto& meters = processor.getMeters().output;
    in.add (meters.deEsser1Status.load (std::memory_order_relaxed)).add (meters.deEsser2Status.load (std::memory_order_relaxed));
    in.add (meters.compressorStatus.load (std::memory_order_relaxed));
    in.add (processor.getSaturatorMeterWords().harmonics.load (std::memory_order_relaxed));
}

void FFTMeterComponent::drawOverlayPass (juce::Graphics& g, juce::Image& target, float scale, juce::Rectangle<float> plot, bool afterTraces)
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
        layer.composite (target);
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
        markers.paint (g, plot);
        frameStart.keepIfAnew (target);
        return;
    }

    // The saturator's and the compressor's key bands follow their modules' activity: drawn on
    // every frame too.
    moduleOverlays.paintSaturatorBands (g, plot, false);
    moduleOverlays.paintCompressorKeyBand (g, plot, false);
    overlayPhaseDone();

    eqOverlay.advancePartialFade();
    // While the partial models' overlay shows (or fades), it moves with what the audio holds: no
    // picture of it is kept.
    const bool keyed = processor.readEqDisplay (keyDisplay);
    if (eqOverlay.getPartialFade() > 0.0f || ! keyed)
    {
        overlayNotSettled = true;
        eqOverlay.drawCurve (g, plot, false);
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
        eqOverlay.drawCurve (lg, plot, false);
        eqOverlay.drawNodes (lg, plot);
        readouts.drawCursorReadout (lg, plot);
        readouts.drawDragFrequencyTag (lg, plot);
        readouts.drawNodeLabel (lg, plot);
        readouts.drawBoxZoomRect (lg);
        // The curve is rebuilt at most every 33 ms: a picture drawn with the one before it is
        // drawn again on the next frame.
        curveSettled = ! isEqActive() || eqOverlay.isCurveSettled (plot);
    });
    if (! curveSettled)
        overLayer.invalidate();
    overlayNotSettled = ! curveSettled;
    // The curve and the nodes come as one picture: the curve's phase holds both.
    overlayPhaseDone();
    overlayPhaseDone();
}

void FFTMeterComponent::drawReadoutPhase (juce::Graphics& g, juce::Image* frame, float scale)
{
    readouts.drawViewReadouts (g, frame, scale, componentWidth.load(), componentHeight.load(), frameGlyphShapes);
    if (timingOverlayPass)
        overlayPassTimes.mark (overlayNowMs());
    timingOverlayPass = false;
}

void FFTMeterComponent::overlayPhaseDone()
{
    if (timingOverlayPass)
        overlayPassTimes.mark (overlayNowMs());
}

void FFTMeterComponent::drawNodesAndPointerTexts (juce::Graphics& g, juce::Rectangle<float> plot)
{
    eqOverlay.drawNodes (g, plot);
    readouts.drawCursorReadout (g, plot);
    readouts.drawDragFrequencyTag (g, plot);
    readouts.drawNodeLabel (g, plot);
    readouts.drawBoxZoomRect (g);
    overlayPhaseDone();
}
} // namespace sorbel
