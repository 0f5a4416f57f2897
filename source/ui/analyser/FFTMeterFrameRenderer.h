#pragma once

#include "ui/analyser/AnalyserBackdrop.h"
#include "ui/analyser/AnalyserLevels.h"
#include "ui/analyser/AnalyserPhaseTimes.h"
#include "ui/analyser/AnalyserSpinLock.h"
#include "ui/analyser/AnalyserTraces.h"
#include "ui/analyser/FFTMeterFrameHandOff.h"
#include "ui/analyser/FFTMeterFrameStart.h"
#include "ui/analyser/FFTMeterModuleOverlays.h"
#include "ui/analyser/FFTMeterReadouts.h"
#include "ui/raster/OverlayLayer.h"
#include "ui/analyser/PaintCostGovernor.h"
#include "processor/EqDisplayPublication.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace sorbel
{
class FFTMeterComponent;
class FFTMeterEdgeMarkers;
class FFTMeterEqOverlay;
class MasteringChainProcessor;

/*  What the analyser's frames show and how they are drawn: the message thread's paint (its own
    frame with the paint-cost governor, or the worker's frame handed over), the worker's whole
    frames drawn into images (the kept frame start, the overlay pictures, the traces straight into
    the pixels, the view readouts), the spectrum thread's trace image, and the hand-off of finished
    frames to paint. When frames are drawn, on which thread, and where they go is the frame
    pipeline's (FFTMeterFramePipeline).

    It reads the analyser's public face only (its settings and view, parameter values, pointer,
    overlay clock and the pipeline's attached flags), as the readouts and module overlays it owns
    do. Beyond that face it reaches only what the analyser hands it in AnalyserAccess: the paint
    skin, the analysis (snapshots, hold), the size and tip line, the backdrop's inputs, every
    parameter's value, the EQ overlay and edge markers it draws (whose caches are the painting
    thread's), and of the pipeline its render scale and the asks for a repaint or another
    spectrum image.

    Threads: the render lock is the frame boundary: the worker's frame, the message thread's
    frame tick and a message-thread paint of overlays all draw under it, so the overlay caches,
    the frame images, the kept frame start and the overlay pictures are whichever thread holds
    it. The message thread's analysis snapshot reaches the spectrum thread under the snapshot
    spin lock, its image comes back under the spectrum-image spin lock; the spectrum thread draws
    under the spectrum render lock. The hand-off has its own lock. Counters are atomics that tests
    and the diagnostics read on the message thread.
*/
class FFTMeterFrameRenderer
{
public:
    // What the renderer may reach of the analyser beyond its public face, handed over by the
    // analyser at construction; every reference lives as long as the analyser.
    struct AnalyserAccess
    {
        const PainterSkin& paintSkin; // every frame, on whichever thread, draws in the skin set when it starts
        const AnalyserLevels& analysis; // snapshots copied under the render lock; the hold flag (any thread)
        // The size and tip line every thread lays the frame out by.
        const std::atomic<int>& componentWidth;
        const std::atomic<int>& componentHeight;
        const std::atomic<int>& tipLineX;
        const std::atomic<int>& tipLineWidth;
        std::function<AnalyserBackdrop::Inputs()> backdropInputs; // any drawing thread
        const std::vector<std::atomic<float>*>& allParameterValues; // what the overlays depend on
        // Drawn by the thread that holds the render lock (their caches are the painting thread's).
        FFTMeterEqOverlay& eqOverlay;
        FFTMeterEdgeMarkers& markers;
        // The pipeline's: the reduced render scale, and a finished frame or spectrum image to show
        // (any drawing thread), or a spectrum image to draw again (spectrum thread).
        std::function<float()> renderScale;
        std::function<void()> requestFrameRepaint;
        std::function<void()> requestSpectrumRedraw;
    };

    FFTMeterFrameRenderer (const FFTMeterComponent&, AnalyserAccess, MasteringChainProcessor&);

    // The analyser's paint. Message thread.
    void paint (juce::Graphics&);

    // The frame boundary. Any drawing thread.
    juce::CriticalSection& getRenderLock() noexcept { return renderLock; }

    // Draws the worker's frame at `scale` image pixels per unit into its image; false (nothing
    // drawn) when the frame on screen already shows the same. Under the render lock.
    bool drawFrame (float scale);
    // The frame drawn last (for the GPU layer), and its hand-over to paint (true: something left
    // to repaint). Under the render lock.
    const juce::Image& getFrameImage() const noexcept { return frameImage; }
    bool handOverFrame (float scale);
    FFTMeterFrameHandOff& getHandOff() noexcept { return handOff; }
    const FFTMeterFrameHandOff& getHandOff() const noexcept { return handOff; }
    // The kept frame start, readouts' stamp and drawn frame forgotten: the next frame draws them
    // anew. Takes the render lock (message thread).
    void forgetKeptFrameStart();

    // The message thread's analysis snapshot for the spectrum thread (message thread), and the
    // spectrum image drawn from it (spectrum thread).
    void copySpectrumSnapshot();
    void renderSpectrumImage();

    // Inspection for the diagnostics and tests (any thread; the parts' own rules for the rest).
    int getQualityTier() const noexcept { return qualityTier.load(); }
    const PaintCostGovernor& getGovernor() const noexcept { return governor; }
    const PhaseTimes<5>& getOverlayPassTimes() const noexcept { return overlayPassTimes; }
    int getOverLayerRebuilds() const noexcept { return overLayerRebuilds.load(); }
    int getUnchangedFramesSkipped() const noexcept { return unchangedFramesSkipped.load(); }
    int getSpectrumImagesDrawn() const noexcept { return spectrumImagesDrawn.load(); }
    int getReadoutStampReuses() const noexcept { return readouts.getStampReuses(); }
    const FFTMeterFrameStart& getFrameStart() const noexcept { return frameStart; }

private:
    // The tests' reference analysers reach the kept start, the readouts and the module overlays.
    friend struct AnalyserFrameProbe;

    void paintCpuFrame (juce::Graphics&);
    void drawBackdrop (juce::Graphics&);
    // withOverlays is the calling thread's own: a message-thread paint that could not take the
    // render lock leaves the overlays (and their caches) to the worker drawing at that moment.
    // target: the image the context draws into whole, scaled only (a frame): the traces go
    // straight into its pixels.
    // drawn: the record of where a frame drawn over its start drew (each step adds to it).
    void drawLayers (juce::Graphics&, const AnalyserLevels::Snapshot* directTraces, AnalyserTraces* painter,
                     bool withOverlays = true, juce::Image* target = nullptr, DrawnRows* drawn = nullptr);
    AnalyserTraces::Inputs traceInputs (int fftSize, float scale) const;
    // Whether the frame would show what the frame on screen shows (workerRenderCopy against
    // drawnSnapshot); when not, the two snapshots trade places: the new one is drawnSnapshot.
    // spectraAsDrawn: the analysis's levels are the drawn snapshot's (workerRenderCopy holds
    // only their flags; its levels are copied here when the frame is to be drawn).
    bool sameAsDrawnFrame (float scale, bool spectraAsDrawn);

    void drawOverlays (juce::Graphics&, juce::Rectangle<float> plot, bool afterTraces);
    // The same pass for a frame drawn whole into `target` at `scale`: the overlays that only
    // change with settings, the view and the pointer come from a kept picture.
    void drawOverlayPass (juce::Graphics&, juce::Image& target, float scale, juce::Rectangle<float> plot, bool afterTraces,
                          DrawnRows* drawn);
    // What the overlays draw depends on: every parameter, the view, skin, size and sample rate
    // (settled), the pointer's readouts and drags (pointer), the modules' live activity (live).
    void addSettledInputs (InputList&) const;
    void addPointerInputs (InputList&) const;
    void addLiveInputs (InputList&) const;
    // Draws the frame start again inside the de-esser's pixels only, over a frame that holds the
    // kept start: false (nothing drawn) when the backdrop's kept composite cannot give them.
    bool redrawDeEsserColumns (juce::Graphics& g, juce::Image& frame, float scale);
    // The view readouts, the overlay pass's last phase.
    void drawReadoutPhase (juce::Graphics&, juce::Image* frame = nullptr, float scale = 1.0f, DrawnRows* drawn = nullptr);
    // Ends a phase of the overlay pass being timed (nothing while none is).
    void overlayPhaseDone();
    // The overlay pass's last phase: the EQ nodes and the texts that follow the pointer.
    void drawNodesAndPointerTexts (juce::Graphics&, juce::Rectangle<float> plot);

    const FFTMeterComponent& owner;
    const AnalyserAccess analyser;
    MasteringChainProcessor& processor;

    // locks: render (a frame boundary), spectrum render; spin locks for the snapshot and image
    // hand-offs with the spectrum thread
    juce::CriticalSection renderLock, spectrumRenderLock;
    AnalyserSpinLock snapshotLock, spectrumImageLock;

    std::atomic<bool> directFrameActive { false }, directTrace { false };
    std::atomic<float> spectrumScale { 2.0f };
    std::atomic<int> qualityTier { 0 };
    double dynamicLayerMs = 0.0, readoutLayerMs = 0.0;

    // snapshots and images
    AnalyserLevels::Snapshot snapshot, spectrumRenderCopy, workerRenderCopy;
    juce::Image spectrumFront, spectrumBack;
    float spectrumFrontScale = 2.0f;
    // The worker's frame images: the one drawn into (the one shown before the last hand-over) and
    // the reduced-scale one (render lock).
    juce::Image frameImage, reducedImage;
    std::atomic<int> spectrumImagesDrawn { 0 };
    // The frame on screen and what the hand-overs changed: shared between the drawing thread and
    // paint under its own lock.
    FFTMeterFrameHandOff handOff;

    AnalyserBackdrop backdrop;
    AnalyserTraces spectrumPainter, workerPainter;
    PaintCostGovernor governor;

    // The worker's overlay pictures (under and over the traces) and what they were drawn from,
    // the inputs and snapshot of the last frame it handed over. Render lock.
    OverlayLayer overLayer;
    // The worker's frame start (backdrop and the overlays under the traces), kept whole, and
    // where the frame images differ from it. Render lock.
    FFTMeterFrameStart frameStart;
    // The glyph shapes of the text the worker's frame draws through the off-thread renderer (in
    // the de-esser's columns, the view readouts), and the readouts' laid-out lines. Render lock.
    GlyphShapeCache frameGlyphShapes;
    InputList layerInputs, frameInputs, drawnFrameInputs;
    AnalyserLevels::Snapshot drawnSnapshot;
    std::uint64_t drawnSpectraChanges = 0; // the analysis's count of changes when drawnSnapshot's levels were copied
    bool drawnFrameValid = false;
    bool overlayNotSettled = false; // the last over-picture showed a curve still to be rebuilt
    EqDisplay keyDisplay;
    std::atomic<int> overLayerRebuilds { 0 }, unchangedFramesSkipped { 0 };
    // The text layers, the view readouts' kept stamp among them. Render lock.
    FFTMeterReadouts readouts;

    // Smoothed phase costs of the frame's overlay pass (hover line, module bands, EQ curve, nodes
    // and labels, view readouts).
    PhaseTimes<5> overlayPassTimes;
    bool timingOverlayPass = false; // the painting thread's own flag

    // The compressor's, saturator's and de-esser's bands: painted by the painting thread.
    FFTMeterModuleOverlays moduleOverlays;

    JUCE_DECLARE_NON_COPYABLE (FFTMeterFrameRenderer)
};
} // namespace sorbel
