// What one frame of the saturator panel's animated displays costs to paint, at the editor's
// design size (curve area 234 x 83 and model display 116 x 83 at zoom 1.0; twice that at 2.0):
//
// - curve: the transfer curve with its glow, fill and the model texture while signal passes
//   (activity 0.7), for a few models (the texture's families differ in cost);
// - curveQuiet: the same without signal (no glow, no texture);
// - modelDisplay: the glyph display of the Tube model, which has the most parts;
// - meterStrip: the two bars with their readouts.
//
// Measured on a loaded 8-core machine (CPU time, Release, zoom 1.0 / 2.0): curve with signal
// 250..380 us / 650..900 us (the texture's particles are most of it: without its transparency
// layer it costs about the same), curveQuiet 117 / 241 us (262 / 524 us before the outlines were
// kept between frames and the empty texture layer skipped), modelDisplay 106 / 228 us,
// meterStrip 53 / 113 us. The panel repaints the curve every frame only while signal moves it.
//
// - modelRaster: the model display as the panel paints it (ModelDisplayRaster). Counted with
//   callgrind per frame, model 9: 0.44 M instructions at zoom 1.0 and 1.57 M at 2.0 with the
//   glow's radial gradient filled anew, 0.32 M and 1.13 M with its table entries kept (model 1
//   at 2.0: 1.90 M against 1.48 M). A third of what is left at 2.0 is the copy onto this
//   benchmark's ARGB image.
// - curveRaster: the curve with signal as the panel draws it (CurveDisplayRaster: plate kept,
//   coverages blended in the frame's colours, only the texture drawn anew). Same machine, same
//   run, model 0: 181 us / 496 us against 300 us / 735 us drawn whole; counted with callgrind at
//   zoom 1.0, 1.96 M instructions a frame against 3.34 M.
// - origin_moves:1: the same frames with the device origin moving by whole pixels, as in the
//   window. Counted with callgrind per frame (zoom 1.0 / 2.0): with the kept pieces keyed on the
//   device origin they were rebuilt every frame, curveRaster model 0 8.0 M / 26.3 M and
//   modelRaster model 1 4.06 M / 13.6 M; keyed on where the area lies within its pixels,
//   1.97 M / 6.66 M and 0.47 M / 1.48 M.
// - SaturatorCurveDisplayRasterFrames: curveRaster into an RGB image (taken then for the window's),
//   1 frame and 121 frames; per frame = (count of 121 - count of 1) / 120. Model 0, zoom 1.0 / 2.0:
//   1.63 M / 5.25 M instructions composing in RGB one pixel at a time; 0.85 M / 2.22 M composing in
//   opaque ARGB four pixels at a time (PixelSpans) and copying to RGB. Of what is left at 1.0, the
//   texture's particles drawn by JUCE are about 0.4 M. With the texture's rectangles filled
//   straight into the layer where the plate covers them whole (SolidRects; JUCE's edge-table
//   arithmetic without its per-rectangle tables), per frame at zoom 1.0 / 2.0: model 0 (dashes)
//   0.85 M / 2.22 M -> 0.64 M / 1.71 M, model 10 (cells) 1.03 M / 2.82 M -> 0.78 M / 2.14 M, model
//   14 (specks) 0.60 M / 1.46 M -> 0.50 M / 1.33 M; model 1 (rings, still drawn by JUCE) 1.09 M /
//   2.35 M either way. With the span blends eight pixels at a time (AVX2) and the glow's gradient
//   rows kept while its colour stays, model 0: 0.588 M / 1.613 M -> 0.511 M / 1.261 M. With the
//   rectangles reaching past the plate's right and bottom edges cut there and filled straight into
//   the layer as well (the renderer went through its per-rectangle tables for about one dash in
//   six), model 0: 0.506 M / 1.243 M -> 0.463 M / 1.154 M; models 10 and 14 (whose particles seldom
//   reach past the edges) 0.653 M -> 0.652 M and 0.400 M -> 0.397 M at 1.0. With the kept
//   coverages' short runs (the border's sides, the cross's column, the diagonal, the curve's edges)
//   blended eight gathered pixels at a time rather than one run at a time, per frame at zoom 1.0 /
//   2.0: model 0 0.463 M / 1.154 M -> 0.380 M / 1.027 M, model 1 0.978 M / 2.016 M -> 0.893 M /
//   1.893 M, model 10 0.652 M / 1.700 M -> 0.582 M / 1.506 M, model 14 0.397 M / 1.024 M -> 0.332 M
//   / 0.858 M. These rows now paint onto an ARGB image through the window renderer (the editor's
//   window holds ARGB pixels). There, with the composed ARGB picture put on the window as it is
//   instead of copied to RGB first (which the window copy spread back to ARGB), per frame at zoom
//   1.0 / 2.0: model 0 0.370 M / 1.031 M -> 0.340 M / 0.921 M, model 1 0.870 M / 1.894 M -> 0.841 M
//   / 1.784 M, model 10 0.572 M / 1.509 M -> 0.542 M / 1.399 M, model 14 0.321 M / 0.865 M
//   -> 0.292 M / 0.755 M. With the texture's layer cleared row by row as it is laid over (not in a
//   pass of its own), model 0: the same instructions, first-level write misses (callgrind's cache
//   model) 4.9 k / 19.4 k -> 3.7 k / 14.5 k a frame. With each frame composed straight into the
//   window's pixels where the repaint holds the whole display (no work image, no copy of it onto
//   the window), per frame at zoom 1.0 / 2.0 (--toggle-collect='*curveRasterFrames*'): model 0
//   0.343 M / 0.923 M -> 0.312 M / 0.810 M, model 10 0.545 M / 1.401 M -> 0.514 M / 1.287 M.
//   With a texture rectangle's rows of one level filled together (the colour's lanes made once for
//   them, the last few pixels of a row through a masked load and store, the part-covered columns'
//   colour scaled once), per frame at zoom 1.0 / 2.0: model 0 0.312 M / 0.810 M -> 0.289 M /
//   0.735 M, model 10 0.514 M / 1.287 M -> 0.302 M / 0.794 M, model 14 0.263 M / 0.771 M -> 0.262 M
//   / 0.610 M; model 1 (rings, drawn by JUCE) the same.
// - SaturatorModelDisplayRasterFrames: modelRaster, 1 frame and 121 frames, counted the same way.
//   With the short runs gathered as above, per frame at zoom 1.0 / 2.0: model 1 0.387 M /
//   1.141 M -> 0.346 M / 1.066 M, model 9 0.278 M / 0.958 M -> 0.260 M / 0.915 M. Onto the
//   window's ARGB pixels, with the picture put there as it is: model 1 0.215 M / 0.571 M ->
//   0.196 M / 0.505 M, model 9 0.129 M / 0.421 M -> 0.110 M / 0.357 M. Composed straight into
//   the window's pixels where the repaint holds the display (--toggle-collect='*modelRasterFrames*'):
//   model 9 0.112 M / 0.359 M -> 0.096 M / 0.306 M; model 1, whose filament is drawn live into
//   each frame, is still composed apart (0.198 M / 0.508 M).

#include "ui/panels/SaturatorDisplays.h"
#include "ui/raster/WindowRenderer.h"

#include <benchmark/benchmark.h>

#include <optional>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

// With a third argument of 1 the device origin moves by whole pixels from frame to frame, as the
// window's repaint image does (it covers each frame's repaint region, which other displays
// widen or narrow).
// window paints into an ARGB image through the editor's window renderer, as a window's repaint
// does (a window with shared memory holds ARGB pixels).
void paintInto (benchmark::State& state, int w, int h, const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& painter,
                bool window = false)
{
    const float zoom = static_cast<float> (state.range (1)) / 100.0f;
    const bool originMoves = state.range (2) != 0;
    const int margin = originMoves ? 4 : 0;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (w) * zoom) + margin,
                       juce::roundToInt (static_cast<float> (h) * zoom) + margin, true);
    int frame = 0;
    for (auto _ : state)
    {
        std::optional<sorbel::WindowRenderer> renderer;
        std::optional<juce::Graphics> context;
        if (window)
            context.emplace (renderer.emplace (image, juce::Point<int>(), juce::RectangleList<int> (image.getBounds())));
        else
            context.emplace (image);
        auto& g = *context;
        if (originMoves)
            g.setOrigin ({ frame % 5, (frame / 2) % 3 });
        ++frame;
        g.addTransform (juce::AffineTransform::scale (zoom));
        painter (g, { 0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h) });
        benchmark::ClobberMemory();
    }
}

void curve (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    float clock = 0.0f;
    sat::Animation animation { 0.7f, 0.5f, 0.3f, 0.0f };
    sat::CurveGeometry geometry; // the panel keeps one
    paintInto (state, 234, 83, [&] (juce::Graphics& g, juce::Rectangle<float> area) {
        animation.clock = clock += 1.0f;
        sat::drawTransferCurve (g, area, { 5.0f, 0.6f, 0.5f, 0.0f, model }, model, animation, &geometry);
    });
}

// The same frames composed from the kept pieces, as the panel draws them (onto a window's pixels
// through its renderer, when asked).
void paintCurveRaster (benchmark::State& state, bool window)
{
    const int model = static_cast<int> (state.range (0));
    float clock = 0.0f;
    sat::Animation animation { 0.7f, 0.5f, 0.3f, 0.0f };
    sat::CurveDisplayRaster raster;
    paintInto (state, 234, 83, [&] (juce::Graphics& g, juce::Rectangle<float> area) {
        animation.clock = clock += 1.0f;
        raster.paint (g, area, juce::Colours::darkgrey, { 5.0f, 0.6f, 0.5f, 0.0f, model }, model, animation);
    }, window);
}

void curveRaster (benchmark::State& state)
{
    paintCurveRaster (state, false);
}

// The same onto a window's pixels (a fourth argument).
void curveRasterFrames (benchmark::State& state)
{
    paintCurveRaster (state, state.range (3) != 0);
}

void curveQuiet (benchmark::State& state)
{
    sat::CurveGeometry geometry;
    paintInto (state, 234, 83, [&] (juce::Graphics& g, juce::Rectangle<float> area) {
        sat::drawTransferCurve (g, area, { 5.0f, 0.6f, 0.5f, 0.0f, 0 }, 0, {}, &geometry);
    });
}

// The model display with the level moving every frame (the glow, the glyph's fills and the
// filament follow it): drawn whole, and composed from its kept pieces as the panel draws it.
void modelDisplay (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    float level = 0.0f;
    paintInto (state, 116, 83, [&] (juce::Graphics& g, juce::Rectangle<float> area) {
        level = level > 0.95f ? 0.2f : level + 0.01f;
        sat::drawModelDisplay (g, area, model, sat::heatColour (0.3f), level);
    });
}

void paintModelRaster (benchmark::State& state, bool window)
{
    const int model = static_cast<int> (state.range (0));
    float level = 0.0f;
    sat::ModelDisplayRaster raster;
    paintInto (state, 116, 83, [&] (juce::Graphics& g, juce::Rectangle<float> area) {
        level = level > 0.95f ? 0.2f : level + 0.01f;
        raster.paint (g, area, juce::Colours::darkgrey, model, sat::heatColour (0.3f), level);
    }, window);
}

void modelRaster (benchmark::State& state)
{
    paintModelRaster (state, false);
}

// The same onto a window's pixels (a fourth argument).
void modelRasterFrames (benchmark::State& state)
{
    paintModelRaster (state, state.range (3) != 0);
}

void meterStrip (benchmark::State& state)
{
    paintInto (state, 22, 232, [] (juce::Graphics& g, juce::Rectangle<float> area) {
        sat::drawMeterStrip (g, area, -3.0f, -3.5f, 0.45f, 0.6f, false);
    });
}
} // namespace

// Fixed counts of frames, for instruction counts per frame with callgrind (frames 2..121 less
// frame 1, which builds the kept pieces): the curve with signal as the panel draws it, onto a
// window's pixels through its renderer.
void curveFrames (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "model", "zoom_pct", "origin_moves", "window" });
    for (const int model : { 0, 1, 10, 14 })
        for (const int zoom : { 100, 200 })
            b->Args ({ model, zoom, 1, 1 });
}
BENCHMARK (curveRasterFrames)->Name ("SaturatorCurveDisplayRasterFrames")->Apply (curveFrames)->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveRasterFrames)->Name ("SaturatorCurveDisplayRasterFrames")->Apply (curveFrames)->Iterations (121)->Unit (benchmark::kMicrosecond);

// The same for the model display with its level moving every frame (model 1, whose filament is
// drawn anew each frame, and model 9), as the modelRaster rows paint it, onto a window's pixels.
void modelFrames (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "model", "zoom_pct", "origin_moves", "window" })->ArgsProduct ({ { 1, 9 }, { 100, 200 }, { 1 }, { 1 } });
}
BENCHMARK (modelRasterFrames)->Name ("SaturatorModelDisplayRasterFrames")->Apply (modelFrames)->Iterations (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (modelRasterFrames)->Name ("SaturatorModelDisplayRasterFrames")->Apply (modelFrames)->Iterations (121)->Unit (benchmark::kMicrosecond);

BENCHMARK (curve)->Name ("SaturatorCurveDisplay")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->ArgsProduct ({ { 0, 1, 10, 14 }, { 100, 200 }, { 0 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (curveRaster)->Name ("SaturatorCurveDisplayRaster")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->ArgsProduct ({ { 0, 1, 10, 14 }, { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (curveQuiet)->Name ("SaturatorCurveDisplayQuiet")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->Args ({ 0, 100, 0 })->Args ({ 0, 200, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (modelDisplay)->Name ("SaturatorModelDisplay")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->ArgsProduct ({ { 1, 9 }, { 100, 200 }, { 0 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (modelRaster)->Name ("SaturatorModelDisplayRaster")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->ArgsProduct ({ { 1, 9 }, { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (meterStrip)->Name ("SaturatorMeterStrip")->ArgNames ({ "model", "zoom_pct", "origin_moves" })->Args ({ 0, 100, 0 })->Args ({ 0, 200, 0 })->Unit (benchmark::kMicrosecond);
