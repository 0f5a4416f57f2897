// What one frame of a panel's live display costs as the window paints it: the panel is told what
// moved, as the editor's meter pass tells it, and paints the areas it asked to have repainted
// (the window's clip), at the panels' sizes in the editor.
//
// - CompressorGraphLivePoint: the detector level moving every frame, nothing else; the panel
//   repaints where the live point was and where it goes.
// - DeEsserDisplayFrame: both units reducing, their reductions moving every frame.
// - SaturatorDisplaysFrame: the curve and model displays repainted with nothing moved (their
//   pictures reused): 185 k / 624 k instructions at zoom 1.0 / 2.0 with the background filled
//   under them, 71 k / 151 k with it going around them.
//
// Fixed counts of frames, for instruction counts per frame with callgrind (frames 2..121 less
// frame 1, which builds the kept pieces), counted over the panel's paint (and what it is told).
//
// Counted (callgrind, per frame, zoom 1.0 / 2.0):
// - CompressorPanel::paint with whole_graph:1 (the whole graph repainted, as before the panel
//   knew where the point was drawn) 79 k / 157 k instructions; whole_graph:0, the point's boxes
//   only, 41 k / 77 k, and 37 k / 63 k with the dot filled inside its own box's clip (the
//   renderer builds a path's edge table over the clip's bounds: the graph's height); plus
//   CompressorPanel::setLiveInput 6 k.
// - DeEsserPanel::paint: 505 k / 1258 k drawing the display whole every frame, 209 k / 300 k
//   with its still part (plate, grid, labels, MAX GR lines) kept as an image. What is left is
//   mostly the readouts' texts (JUCE's text layout cache lookups and glyphs): 103 k / 196 k with
//   their layouts kept in the panel's own line cache and each unit's shape kept while it rests
//   (here both move every frame). Repainting only
//   the shapes and readouts that moved would cut it further but is not exact: the renderer's
//   rectangle-list clip scales the levels of a path's rows it cuts by 255/256.

#include "processor/MasteringChainProcessor.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/DeEsserPanel.h"
#include "ui/panels/SaturatorPanel.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace sorbel;

namespace
{
// The window's clip for logical areas at a zoom: each area's smallest device rectangle.
juce::RectangleList<int> deviceClip (const juce::RectangleList<int>& areas, float zoom)
{
    juce::RectangleList<int> clip;
    for (const auto& r : areas)
        clip.add ((r.toFloat() * zoom).getSmallestIntegerContainer());
    return clip;
}

void paintFrame (juce::Image& image, float zoom, const juce::RectangleList<int>& areas, juce::Component& panel)
{
    juce::Graphics g (image);
    g.reduceClipRegion (deviceClip (areas, zoom));
    g.addTransform (juce::AffineTransform::scale (zoom));
    panel.paint (g);
}

// A panel's image at the zoom, with the whole panel painted into it as the window's first frame.
juce::Image firstFrame (juce::Component& panel, float zoom)
{
    panel.setBounds (0, 0, 290, 270);
    juce::Image image (juce::Image::RGB, juce::roundToInt (290.0f * zoom), juce::roundToInt (270.0f * zoom), true);
    paintFrame (image, zoom, juce::RectangleList<int> (panel.getLocalBounds()), panel);
    return image;
}

void compressorLivePoint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    CompressorPanel panel (processor.getValueTreeState());
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    auto image = firstFrame (panel, zoom);
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        const auto areas = panel.setLiveInput (-30.0f + 10.0f * std::sin (static_cast<float> (frame) * 0.1f), 0.5f, 0.0f);
        // whole_graph:1 paints the whole graph every frame, as the panel asked before it knew
        // where the point was drawn.
        paintFrame (image, zoom, state.range (1) != 0 ? juce::RectangleList<int> (panel.graphRect.toNearestInt().expanded (3)) : areas, panel);
        benchmark::ClobberMemory();
    }
}

void deEsserDisplay (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    DeEsserPanel panel (processor.getValueTreeState());
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    auto image = firstFrame (panel, zoom);
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        const float t = static_cast<float> (frame);
        const auto areas = panel.setGainReduction (-4.0f - 3.0f * std::sin (t * 0.2f), -2.0f - 1.5f * std::sin (t * 0.13f));
        paintFrame (image, zoom, areas, panel);
        benchmark::ClobberMemory();
    }
}

// The saturator's curve and model displays repainted with their pictures kept (nothing moved):
// the background around them and the two images put on.
void saturatorDisplays (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MasteringChainProcessor processor;
    SaturatorPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 290, 270);
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (290.0f * zoom), juce::roundToInt (270.0f * zoom), true);
    paintFrame (image, zoom, juce::RectangleList<int> (panel.getLocalBounds()), panel);
    juce::RectangleList<int> areas;
    areas.add (panel.getCurveRect().toNearestInt());
    areas.add (panel.getModelRect().toNearestInt());
    for (auto _ : state)
    {
        paintFrame (image, zoom, areas, panel);
        benchmark::ClobberMemory();
    }
}

void frames (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "zoom_pct" })->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
}

void graphFrames (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "zoom_pct", "whole_graph" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
}
} // namespace

BENCHMARK (compressorLivePoint)->Name ("CompressorGraphLivePoint")->Apply (graphFrames)->Iterations (1);
BENCHMARK (compressorLivePoint)->Name ("CompressorGraphLivePoint")->Apply (graphFrames)->Iterations (121);
BENCHMARK (deEsserDisplay)->Name ("DeEsserDisplayFrame")->Apply (frames)->Iterations (1);
BENCHMARK (deEsserDisplay)->Name ("DeEsserDisplayFrame")->Apply (frames)->Iterations (121);
BENCHMARK (saturatorDisplays)->Name ("SaturatorDisplaysFrame")->Apply (frames)->Iterations (1);
BENCHMARK (saturatorDisplays)->Name ("SaturatorDisplaysFrame")->Apply (frames)->Iterations (121);
