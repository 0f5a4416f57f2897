// What one frame of the compressor graph and the limiter history costs to paint at the panels'
// sizes in the editor, with the live input moving every frame: the compressor graph drawn whole
// and as the panel paints it (its still part kept as an image), and the limiter's history
// display (gain-reduction and loudness curves both shown, a new entry every frame) drawn whole
// with paths and as the panel paints it (plate kept, curves drawn straight into the frame, a
// curve that holds still blended from its kept coverage). The loudness history here is full and
// still between entries, as after three minutes of playback; LimiterHistoryQuiet is the same
// without gain reduction (the gain-reduction curve holds still too).
//
// Counted with callgrind (LimiterPanel::paint, per frame, font loading left out): LimiterHistory
// 2.51 M instructions at zoom 1.0 and 4.42 M at 2.0 with every curve drawn each frame, 1.44 M
// and 2.63 M with the still loudness curve kept; LimiterHistoryQuiet 0.43 M and 0.83 M.
//
// CompressorGraphKept with origin_moves:1 moves the device origin by whole pixels from frame to
// frame, as the window's repaint image does (callgrind, CompressorPanel::paint per frame, zoom
// 1.0 / 2.0): 1.54 M / 3.31 M while the still part was keyed on the device origin and on the
// flex state (redrawn every frame), 0.22 M / 0.59 M keyed on where the graph lies within its
// pixels and on the flex curve only while it is drawn.
//
// With the gain-reduction ring full from the first frame (callgrind, LimiterPanel::paint per
// frame less font scan and glyph loading, zoom 1.0 / 2.0): LimiterHistory 3.12 M / 6.17 M before
// and 3.22 M / 6.26 M after a frame that would draw what the last one drew keeps its pixels (the
// content walked once more to key it: about 0.1 M a moving frame); LimiterHistoryQuiet 0.71 M /
// 1.46 M before, 0.23 M / 0.36 M after (the fill skipped where the curve lies along the top, and
// the still display's frame kept).
//
// LimiterHistory with origin_moves:1, the same (callgrind, LimiterPanel::paint per frame less the
// font scan, zoom 1.0 / 2.0): 5.56 M / 10.45 M while the plate, kept lines and kept texts were
// keyed on the device origin (rebuilt or drawn straight every frame), 2.90 M / 5.72 M keyed on
// where the display lies within its pixels (2.99 M at 1.0 with the origin held, same count).

#include "processor/MasteringChainProcessor.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/raster/WindowRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace sorbel;

namespace
{
struct Zoomed
{
    explicit Zoomed (benchmark::State& state, int w, int h)
        : zoom (static_cast<float> (state.range (0)) / 100.0f),
          image (juce::Image::RGB, juce::roundToInt (static_cast<float> (w) * zoom), juce::roundToInt (static_cast<float> (h) * zoom), true)
    {
    }
    float zoom;
    juce::Image image;
};

void compressorGraph (benchmark::State& state, bool whole)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    CompressorPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 290, 270);
    Zoomed z (state, 290, 270);
    int frame = 0;
    for (auto _ : state)
    {
        panel.inputLevelDb = -30.0f + 10.0f * std::sin (static_cast<float> (++frame) * 0.1f);
        // The flex-flow state follows the signal every frame, as the editor's meter pass feeds it.
        panel.flexState = 0.5f + 0.4f * std::sin (static_cast<float> (frame) * 0.23f);
        juce::Graphics g (z.image);
        // Origin moving by whole pixels, as the window's repaint image moves it from frame to frame.
        if (state.range (1) != 0)
            g.setOrigin ({ frame % 5, (frame / 2) % 3 });
        g.addTransform (juce::AffineTransform::scale (z.zoom));
        g.reduceClipRegion (panel.graphRect.toNearestInt().expanded (3));
        if (whole)
            panel.paintGraphWhole (g);
        else
            panel.paint (g);
        benchmark::ClobberMemory();
    }
}

// One frame of the compressor graph as the window paints it while signal plays: the live input
// moves, setLiveInput names the area around where the point was and where it goes, and the panel
// paints that area (the origin moving by whole pixels, as the window's repaint image moves it).
// Counted with callgrind (paintCompressorLive per frame: 301 frames less 1, zoom 1.0 / 2.0):
// 132 k / 223 k instructions while the kept still part went on as the whole image (the renderer
// cut the image's whole area down to the clip row by row), 88 k / 133 k putting on only the part
// the clip reaches, 79 k / 124 k with the axis captions' widths measured once and the point's
// area found once a paint. The gain-reduction meter (about 22 k of what is left at 1.0) is drawn
// here by the panel; in the editor the gauge thread draws it.
__attribute__ ((noinline)) void paintCompressorLive (CompressorPanel& panel, juce::Image& image, float zoom, int frame)
{
    const auto areas = panel.setLiveInput (-30.0f + 10.0f * std::sin (static_cast<float> (frame) * 0.1f), 0.5f, -1.0f);
    if (areas.isEmpty())
        return;
    juce::Graphics g (image);
    g.setOrigin ({ frame % 5, (frame / 2) % 3 });
    g.addTransform (juce::AffineTransform::scale (zoom));
    g.reduceClipRegion (areas);
    panel.paint (g);
}

void compressorLive (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    CompressorPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 290, 270);
    Zoomed z (state, 290, 270);
    int frame = 0;
    // The first frames paint the graph whole and keep its still part.
    for (; frame < 4; ++frame)
    {
        juce::Graphics g (z.image);
        g.addTransform (juce::AffineTransform::scale (z.zoom));
        panel.paint (g);
    }
    for (auto _ : state)
    {
        paintCompressorLive (panel, z.image, z.zoom, ++frame);
        benchmark::ClobberMemory();
    }
}

void limiterHistory (benchmark::State& state, bool whole, bool quiet = false)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    LimiterPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 746, 165);
    panel.loudnessHistoryCount = 600;
    for (size_t i = 0; i < panel.loudnessHistory.size(); ++i)
        panel.loudnessHistory[i] = -14.0f + 4.0f * std::sin (static_cast<float> (i) * 0.05f);
    panel.integratedLufs = -14.0f;
    panel.targetLufs = -14.0f;
    Zoomed z (state, 746, 165);
    // The ring full from the start, as after the first seconds of playback: every frame alike.
    int frame = -LimiterPanel::ringSize;
    for (; frame < 0; ++frame)
        panel.pushGainReduction (quiet ? 0.0f : -3.0f - 2.5f * std::sin (static_cast<float> (frame + 1) * 0.37f));
    for (auto _ : state)
    {
        ++frame;
        panel.pushGainReduction (quiet ? 0.0f : -3.0f - 2.5f * std::sin (static_cast<float> (frame) * 0.37f));
        panel.grBarLive = quiet ? 0.0f : -3.0f;
        juce::Graphics g (z.image);
        // Origin moving by whole pixels, as the window's repaint image moves it from frame to frame.
        if (state.range (1) != 0)
            g.setOrigin ({ frame % 5, (frame / 2) % 3 });
        g.addTransform (juce::AffineTransform::scale (z.zoom));
        g.reduceClipRegion (panel.historyGraphArea.toNearestInt().expanded (2));
        if (whole)
        {
            g.fillAll (juce::Colours::black);
            panel.paintHistoryWhole (g);
        }
        else
            panel.paint (g);
        benchmark::ClobberMemory();
    }
}
// One frame of the limiter panel as the window paints it while the demo programme plays: the
// area the frame timer repaints for the history (changes_only:0 the whole display every frame,
// 1 where the frame changes; the controls over the display painted as children), without
// gain reduction, the loudness history young and growing (an entry every ninth frame, halved at 120 entries: 540 frames a cycle, the run; so its
// right end moves every frame) and its readouts changing with each entry. Counted with callgrind
// on paintLimiterFrame (per frame over the run's 540, the first frames' captures and font
// loading left out): zoom 1.0 1.58 M instructions repainting the whole display every frame
// (0.07 M of it the timer's walk, which the panel did not make before: 1.50 M as it was),
// 1.14 M repainting the changes; zoom 2.0 3.12 M (3.05 M as it was) and 2.00 M. The saving is
// mostly the controls over the display (mode buttons, RESET, floor, time zoom), no longer drawn
// every frame, and the smaller copy onto the window; most of what is left is the loudness curve,
// which moves every frame while its history grows.
// Counted over all 540 frames (captures and font loading in), medians of three to six runs: zoom 1.0
// 1.085 M before, 0.941 M with the dashed lines kept as coverage, the gain-reduction fill's curve
// placed only when it leaves the top, the font style keyed without parsing its name, the curves'
// boxes four points at a time, and the frame keyed by the frame timer's walk when nothing the
// display shows changed since (one walk a frame fewer); zoom 2.0 1.813 M and 1.697 M. The
// loudness curve's two strokes are 0.574 M of what is left at 1.0.
// Later, one run each: 0.925 M at 1.0 and 1.681 M at 2.0 before, 0.916 M and 1.672 M with a curve
// keyed several times a walk hashed once. The loudness curve's spacing changes every frame while
// its history grows (its right end follows the clock), and the gain-reduction curve moves by a
// fraction of a pixel with each push: neither leaves pixels a scrolled copy could take as they are.
// Held still (LimiterPanelStillFrame: only the timer's look, nothing to repaint): 52.8 k a frame
// walking the content every frame, 46.3 k with the hash kept, 3.0 k with the walk left out
// while nothing it reads moved (zoom 1.0 and 2.0 alike). In the hosted run about a third of the
// frames hold still (219 of the 641 timer frames of one run left the walk out).
// Later, all 540 frames: 0.893 M at 1.0 and 1.625 M at 2.0 before, 0.877 M and 1.610 M with the
// power LED left out of the frame's clip, the grid labels' widths kept and the timer walk's
// context kept between walks (this row runs in the first skin: the kept skin colours, which the
// hosted editor's default skin uses, do not show here).
// Later, all 540 frames, changes_only:1: 0.883 M at 1.0 and 1.619 M at 2.0 before, 0.851 M and
// 1.575 M with the texts kept with the values they show, the last two curves' summaries kept, the
// gain-reduction points in vectorised loops and a kept text's glyphs looked for in their own boxes.
// Later, all 540 frames, changes_only:1, paintLimiterFrame inclusive, medians of three runs:
// 0.827 M at 1.0 and 1.564 M at 2.0 before, 0.754 M and 1.399 M with the gain-reduction area and
// lines kept with the plate while they hold still (about 0.024 M and 0.045 M of it) and the
// loudness curve's two lines drawn in one pass (the second width's edges from the same piece
// directions, every line of a column blended together). With each frame drawn only in the rows
// the repaint reaches (the plate copied there, the curves cut to them): 0.754 M -> 0.741 M at
// 1.0 and 1.449 M -> 1.404 M at 2.0 (one run each), and at 2.0 callgrind's first-level misses per
// frame 14.0 k -> 8.5 k read and 12.3 k -> 6.8 k written. In the editor playing music the
// repaint held about a sixth of the display's rows. With the kept texts' glyphs blended only in
// those rows: 0.719 M at 1.0 and 1.341 M at 2.0.
__attribute__ ((noinline)) void paintLimiterFrame (LimiterPanel& panel, juce::Image& image, float zoom, bool wholeDisplay)
{
    // The area the frame timer asks the window to repaint (with the whole display besides), then
    // the window's paint of it.
    auto region = panel.takeHistoryRepaintArea();
    if (wholeDisplay)
        region = region.getUnion (panel.historyGraphArea.expanded (2.0f).getSmallestIntegerContainer());
    if (region.isEmpty())
        return;
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    g.reduceClipRegion (region);
    panel.paintEntireComponent (g, true);
}

void limiterPanelFrame (benchmark::State& state, bool still, bool silence = false)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The controls drawn as in the editor.
    MasteringLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    MasteringChainProcessor processor;
    LimiterPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 746, 165);
    panel.loudnessHistoryStepSeconds = 0.3f;
    panel.targetLufs = -14.0f;
    Zoomed z (state, 746, 165);
    int frame = 0;
    const auto entry = [&panel, silence] {
        // Halved when it reaches 120 entries, as the meter halves its history when full: every
        // stretch of frames alike however long the run.
        if (panel.loudnessHistoryCount >= 120)
        {
            for (size_t i = 0; i < 60; ++i)
                panel.loudnessHistory[i] = panel.loudnessHistory[2 * i];
            panel.loudnessHistoryCount = 60;
        }
        const auto k = panel.loudnessHistoryCount;
        panel.loudnessHistory[static_cast<size_t> (k)] = silence ? -100.0f : -14.0f + 3.0f * std::sin (static_cast<float> (k) * 0.21f);
        panel.loudnessHistoryCount = k + 1;
        panel.liveShortTerm = panel.loudnessHistory[static_cast<size_t> (k)];
        panel.integratedLufs = silence ? -100.0f : -14.0f + 0.1f * static_cast<float> ((k / 7) % 5);
    };
    for (int k = 0; k < 60; ++k)
        entry();
    const bool wholeDisplay = ! still && ! silence && state.range (1) == 0;
    const auto paintFrame = [&] (bool counted) {
        ++frame;
        panel.pushGainReduction (0.0f);
        panel.grBarLive = 0.0f;
        if (frame % 9 == 0 && ! (still && counted))
            entry();
        if (counted)
            paintLimiterFrame (panel, z.image, z.zoom, wholeDisplay);
        else
        {
            juce::Graphics g (z.image);
            g.addTransform (juce::AffineTransform::scale (z.zoom));
            g.reduceClipRegion (panel.takeHistoryRepaintArea());
            panel.paintEntireComponent (g, true);
        }
        benchmark::ClobberMemory();
    };
    while (frame < 40)
        paintFrame (false);
    // Held still: the curve's end at the last entry, where the clock would take it.
    if (still)
    {
        panel.historyScroll = static_cast<float> (panel.loudnessHistoryCount);
        paintFrame (false);
    }
    for (auto _ : state)
        paintFrame (true);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The analyser's FFT button glow as the editor's content draws it over the analyser in every
// frame, through the window's renderer with the button's face left out of the clip: at zoom 2.0
// blended from its kept device-pixel rendition.
// Counted with callgrind (drawSoftGlow per call, the first calls' image and rendition builds left
// out): zoom 2.0 2.38 M instructions resampled as it was drawn before, 0.060 M from the
// rendition; zoom 1.0 0.021 M either way (a whole-pixel copy already).
void softGlow (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto zoom = static_cast<float> (state.range (0)) / 100.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (200.0f * zoom), juce::roundToInt (80.0f * zoom), true);
    const juce::Rectangle<float> button { 40.0f, 24.0f, 52.0f, 18.0f };
    for (auto _ : state)
    {
        sorbel::WindowRenderer renderer (image, {}, juce::RectangleList<int> (image.getBounds()));
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (zoom));
        g.excludeClipRegion (button.toNearestInt().reduced (1));
        sorbel::drawSoftGlow (g, button, 3.0f, juce::Colour (0xffc9c4a9));
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (softGlow)->Name ("EditorSoftGlow")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressorGraph, whole, true)->Name ("CompressorGraphWhole")->ArgNames ({ "zoom_pct", "origin_moves" })->Args ({ 100, 0 })->Args ({ 200, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressorGraph, kept, false)->Name ("CompressorGraphKept")->ArgNames ({ "zoom_pct", "origin_moves" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorLive)->Name ("CompressorGraphLive")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Iterations (301)->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorLive)->Name ("CompressorGraphLive")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (limiterHistory, whole, true)->Name ("LimiterHistoryWhole")->ArgNames ({ "zoom_pct", "origin_moves" })->ArgsProduct ({ { 100, 125, 200 }, { 0 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (limiterHistory, kept, false)->Name ("LimiterHistory")->ArgNames ({ "zoom_pct", "origin_moves" })->ArgsProduct ({ { 100, 125, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (limiterPanelFrame, moving, false)->Name ("LimiterPanelFrame")->ArgNames ({ "zoom_pct", "changes_only" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Iterations (540)->Unit (benchmark::kMicrosecond);
// The same panel held still once warm (no entries, no reduction, the readouts still: the
// transport stopped, or a programme the limiter leaves alone while loudness is not measured):
// each frame is the frame timer's look at the history, which finds nothing to repaint and leaves
// its walk out.
BENCHMARK_CAPTURE (limiterPanelFrame, still, true)->Name ("LimiterPanelStillFrame")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Iterations (540)->Unit (benchmark::kMicrosecond);
// The same panel in silence (the transport running, the loudness history below the display's
// floor and growing): its flat curve scrolls with the clock every frame, and the frame timer
// repaints the area that changes. Counted with callgrind on paintLimiterFrame, per frame over all
// 540: zoom 1.0 0.754 M instructions with the curve keyed and drawn from all its points every
// frame, 0.018 M with a flat curve running past the display keyed and drawn as its two ends
// (nothing then changes: no repaint); zoom 2.0 1.672 M and 0.031 M. LimiterPanelFrame with music
// the same within 0.1 %.
BENCHMARK_CAPTURE (limiterPanelFrame, silence, false, true)->Name ("LimiterPanelSilentFrame")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Iterations (540)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (limiterHistory, quiet, false, true)->Name ("LimiterHistoryQuiet")->ArgNames ({ "zoom_pct", "origin_moves" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
