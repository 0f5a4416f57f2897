// The analyser's picture: paint's choice of source, the message thread's own frame with its
// paint-cost governor, and the layers above the backdrop.

#include "ui/analyser/FFTMeterComponent.h"

#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>

namespace
{
double nowMs() { return sorbel::platform::highResolutionMs(); }

void blit (juce::Graphics& g, const juce::Image& image, float scale)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.drawImageAt (image, 0, 0);
}
} // namespace

void FFTMeterComponent::paint (juce::Graphics& g)
{
    const auto black = sorbel::ui::mapThemeColour (juce::Colour (0xff000000));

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

    juce::Image front;
    float scale = 1.0f;
    {
        sorbel::analyser::AnalyserSpinLock::Scoped spin (frameLock);
        front = frontFrame;
        scale = frontFrameScale;
    }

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
    drawViewReadouts (g);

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

void FFTMeterComponent::drawLayers (juce::Graphics& g, const sorbel::analyser::AnalyserLevels::Snapshot* directTraces,
                                    sorbel::analyser::AnalyserTraces* painter, bool withOverlays, juce::Image* target)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (directTraces == nullptr)
        spectrumScale = s;

    const auto plot = sorbel::analyser::plotBounds (componentWidth.load(), componentHeight.load());
    if (withOverlays)
        drawOverlays (g, plot, false);

    if (directTraces != nullptr && painter != nullptr)
    {
        // A frame drawn whole on this thread: its overlay pass is timed phase by phase, the
        // last phase (the view readouts) ending where the caller draws them.
        timingOverlayPass = true;
        if (! analyserOn.load())
        {
            overlayPassTimes.start (overlayNowMs());
            overlayPassTimes.mark (overlayNowMs());
            if (withOverlays)
                drawOverlays (g, plot, true);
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
        if (withOverlays)
            drawOverlays (g, plot, true);
        return;
    }

    juce::Image image;
    float scale = 1.0f;
    {
        sorbel::analyser::AnalyserSpinLock::Scoped spin (spectrumImageLock);
        image = spectrumFront;
        scale = spectrumFrontScale;
    }
    if (image.isValid() && analyserOn.load())
        blit (g, image, scale);
    if (withOverlays)
        drawOverlays (g, plot, true);
}

sorbel::analyser::AnalyserTraces::Inputs FFTMeterComponent::traceInputs (int fftSize, float scale) const
{
    sorbel::analyser::AnalyserTraces::Inputs in;
    in.view = currentView();
    in.plot = sorbel::analyser::plotBounds (componentWidth.load(), componentHeight.load());
    const auto rate = currentSampleRate();
    in.sampleRate = rate > 0.0 ? rate : 44100.0;
    in.fftSize = fftSize;
    in.sourceMode = sourceMode.load();
    in.tilt = tilt.load();
    in.tier = qualityTier.load();
    in.holdValid = analysis.isHoldValid();
    in.scale = scale;
    in.deEsser.on = param ("de_bypass") < 0.5f;
    in.deEsser.reductionDb = processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed);
    in.deEsser.mode = static_cast<int> (param ("de_mode"));
    in.deEsser.frequencyHz = param ("de_freq");
    in.deEsser.widthOctaves = param ("de_bw");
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
        paintDeEsserBands (g, plot);
        paintCompressorBand (g, plot, false);
        paintEdgeMarkers (g, plot);
        return;
    }
    const auto phaseDone = [this] {
        if (timingOverlayPass)
            overlayPassTimes.mark (overlayNowMs());
    };
    paintSaturatorBands (g, plot, false);
    paintCompressorKeyBand (g, plot, false);
    phaseDone();
    drawEqCurve (g, plot);
    phaseDone();
    drawEqNodes (g, plot);
    drawCursorReadout (g, plot);
    drawDragFrequencyTag (g, plot);
    drawNodeLabel (g, plot);
    drawBoxZoomRect (g);
    phaseDone();
}

void FFTMeterComponent::drawReadoutPhase (juce::Graphics& g)
{
    drawViewReadouts (g);
    if (timingOverlayPass)
        overlayPassTimes.mark (overlayNowMs());
    timingOverlayPass = false;
}
