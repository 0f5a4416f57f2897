#pragma once

#include "ui/raster/OverlayLayer.h"
#include "ui/raster/SolidRectFill.h"

#include <juce_graphics/juce_graphics.h>

namespace sorbel
{
class FFTMeterComponent;
class MasteringChainProcessor;

/*  Where the compressor, saturator and de-esser act, laid over the spectrum: the compressor's band
    and key band, the saturator's band, post filter and emphasis curve, and the de-esser's two
    units, whose colours glow with their gain reduction.

    It reads the analyser's parameter values, view mapping and emphasis-drag flag through the
    analyser's public interface, and the modules' live activity from the processor's meters.

    Threads: every paint runs on the thread that paints a frame (the analyser's render lock); the
    glow's fill mode is that thread's too (a test sets it while no frame is painted). The rest
    reads atomics only.
*/
class FFTMeterModuleOverlays
{
public:
    FFTMeterModuleOverlays (const FFTMeterComponent& o, const MasteringChainProcessor& p) : owner (o), processor (p) {}

    // The bands drawn on the backdrop (under the traces) and over the traces. Painting thread.
    // The two over the traces return false when they drew nothing (with their bands at the full
    // range, as they start).
    void paintCompressorBand (juce::Graphics&, juce::Rectangle<float> plot, bool labelsOnly);
    bool paintCompressorKeyBand (juce::Graphics&, juce::Rectangle<float> plot, bool labelsOnly);
    bool paintSaturatorBands (juce::Graphics&, juce::Rectangle<float> plot, bool labelsOnly);
    // The modules' activity words that the two bands over the traces show: those of the bands
    // that draw (a band at the full range, or of a module that is off, shows none). Any thread.
    void addOverTraceActivity (InputList&) const;

    // The de-esser's units with the reductions the meters hold now. Painting thread.
    void paintDeEsserBands (juce::Graphics&, juce::Rectangle<float> plot);
    // With given reductions. With `direct`, the units' rectangles go straight into the pixels of
    // the image g draws into (the same pixels g's fills give); without it, through g.
    void paintDeEsserBands (juce::Graphics&, juce::Rectangle<float> plot, float reduction1Db, float reduction2Db,
                            const SolidRectFill* direct = nullptr);
    // The colours the units show at the given reductions: all a frame's glow depends on besides
    // settings and view. Any thread.
    void addDeEsserInputs (InputList&, float reduction1Db, float reduction2Db) const;
    // The pixels of a frame at `scale` that the de-esser's units can touch (their glow changes
    // with the reductions, their place only with settings and view); empty when none shows.
    // Any thread.
    juce::Rectangle<int> deEsserGlowPixels (juce::Rectangle<float> plot, float scale, juce::Rectangle<int> frame) const;

    // The glow goes through the context's fills even where `direct` is given (a test's reference
    // analyser). While no frame is painted.
    void setGlowThroughContext (bool throughContext) noexcept { glowThroughContext = throughContext; }

private:
    bool compressorKeyBandShown() const;
    bool saturatorRunning() const;
    bool saturatorBandShown() const;

    // Where a de-esser unit draws, whatever its reduction: its band, the line at its frequency (one
    // unit wide from lineX) and a shelf's dashed slope line (centred on dashX).
    struct DeEsserUnitPlace
    {
        bool on = false, line = false, dashes = false;
        juce::Rectangle<float> band;
        float lineX = 0.0f, dashX = 0.0f;
    };
    DeEsserUnitPlace placeDeEsserUnit (juce::Rectangle<float> plot, int unit) const;
    void paintDeEsserUnit (juce::Graphics&, juce::Rectangle<float> plot, int unit, float gainReductionDb, const SolidRectFill* direct);

    const FFTMeterComponent& owner;
    const MasteringChainProcessor& processor;

    // The worker fills the de-esser's glow straight into its frame's pixels; a test's reference
    // analyser (AnalyserFrameProbe) has it go through the context's fills, as the message
    // thread's frames and any fill the direct one refuses do.
    bool glowThroughContext = false;
};
} // namespace sorbel
