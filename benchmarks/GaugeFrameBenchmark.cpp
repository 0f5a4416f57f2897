// What one level meter costs the gauge thread per frame: the image the service hands off, for a
// meter of the editor's output column (31 x 700 at zoom 1.0) with a moving bar, drawn whole
// (layer:0, every step into a new image on the gauge thread's renderer) or from the meter's
// static layer (layer:1); the same for a unit's input trim strip over its panel's background
// (16 x 220) with its bars moving.

#include "BenchmarkSupport.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/panels/SaturatorDisplays.h"
#include "ui/editor/HeaderWidgets.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/WholePixelPicture.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/WindowRenderer.h"
#include "ui/views/MeterComponent.h"

#include <cmath>
#include <cstdlib>
#include <utility>

using namespace sorbel;

namespace
{
// The output meter as the editor sets it up: its over lamp, side column and scale strip on the right.
void setUpOutputMeter (MeterComponent& meter, int width, int height)
{
    meter.overEnabled = true;
    meter.hasScaleStrip = true;
    meter.sideColumnRight = 1;
    meter.scaleStripRight = 1;
    meter.setSize (width, height);
}

// The output meter at zoom in a service without its thread, 400 frames of a steady level drawn
// (the floor settles; at silence the peaks fall to it). Returns the picture's size in pixels.
std::pair<int, int> settleMeterInService (MeterComponent& meter, sorbel::GaugeService& service, int width, int height,
                                       float zoom, float peakDb, float rmsDb)
{
    meter.setMode (1);
    const std::pair<int, int> pixels { static_cast<int> (std::ceil (width * zoom)), static_cast<int> (std::ceil (height * zoom)) };
    meter.setRenderSize (width, height, pixels.first, pixels.second, zoom);
    service.addGauge (&meter);
    service.activateWithoutThread();
    for (int i = 0; i < 400; ++i)
    {
        meter.pushLevels (peakDb, rmsDb);
        service.drawOneFrame();
    }
    return pixels;
}

// The picture drawn whole, as the service drew it before it kept a static layer.
juce::Image wholeFrame (sorbel::ThreadedGauge& gauge, int width, int height, int pw, int ph, float zoom,
                        const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& underlay)
{
    juce::Image image (juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
    sorbel::OffThreadRenderer renderer (image);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (zoom));
    if (underlay)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        underlay (g, { 0, 0, width, height });
    }
    gauge.renderFrame (g, { 0, 0, width, height });
    return image;
}

void meterFrame (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool staticLayer = state.range (1) != 0;
    constexpr int width = 31, height = 700;

    const juce::ScopedJuceInitialiser_GUI juce; // the meter's timer
    MeterComponent meter;
    setUpOutputMeter (meter, width, height);
    meter.setMode (1);

    const int pw = static_cast<int> (std::ceil (width * zoom)), ph = static_cast<int> (std::ceil (height * zoom));
    float level = -30.0f;
    for (auto _ : state)
    {
        level = level > -3.0f ? -30.0f : level + 0.7f;
        meter.pushLevels (level + 3.0f, level);
        meter.advanceFrame();
        if (staticLayer)
            benchmark::DoNotOptimize (meter.renderImage (width, height, pw, ph, zoom));
        else
            benchmark::DoNotOptimize (wholeFrame (meter, width, height, pw, ph, zoom, {}));
    }
}
BENCHMARK (meterFrame)->Name ("MeterGaugeFrame")->ArgNames ({ "zoom_pct", "layer" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

void trimStripFrame (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool staticLayer = state.range (1) != 0;
    constexpr int width = 16, height = 220;

    const juce::ScopedJuceInitialiser_GUI juce;
    InputTrimStrip strip;
    strip.setRange (-12.0, 12.0);
    strip.setValue (2.5, juce::dontSendNotification);
    strip.setSize (width, height);
    const auto underlay = [] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colour (0xff1d2026));
        g.fillRect (area);
    };
    strip.setUnderlayPainter (underlay);
    strip.noteValueChanged();

    const int pw = static_cast<int> (std::ceil (width * zoom)), ph = static_cast<int> (std::ceil (height * zoom));
    float level = -30.0f;
    double clockMs = 1000.0;
    for (auto _ : state)
    {
        level = level > -3.0f ? -30.0f : level + 0.7f;
        strip.setLevelsAt (level + 3.0f, level, clockMs += 16.7);
        strip.advanceFrame();
        if (staticLayer)
            benchmark::DoNotOptimize (strip.renderImage (width, height, pw, ph, zoom));
        else
            benchmark::DoNotOptimize (wholeFrame (strip, width, height, pw, ph, zoom, underlay));
    }
}
BENCHMARK (trimStripFrame)->Name ("TrimStripGaugeFrame")->ArgNames ({ "zoom_pct", "layer" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
} // namespace

// A meter's whole frame on the gauge thread (drawing, comparison and hand-off), with music
// (silence:0, a level moving every frame; HeldPairs: each level held for two frames) and at
// silence once everything fell to the floor (silence:1, nothing drawn), at zoom 1.0 and 2.0. The same for a trim strip over its panel.
// The measured frames go through measuredFrame alone, so that an instruction count can be taken
// of them without the set-up: valgrind --tool=callgrind --toggle-collect='*measuredFrame*'.
// Tried and not kept (SORBEL_BENCH_FRAMES=300, per frame, silence:0): starting a frame from the
// image it is drawn into (an earlier frame over the same static layer) and taking the static
// layer back, and drawing, only in the rows where the parts moved, instead of copying the whole
// static layer first: a meter 113.0 k -> 111.6 k instructions at zoom 1.0 (the copy is a small
// part of the frame in instructions), a trim strip 45.6 k -> 71.1 k (a pass that moves a bar's
// kept gradient on has to draw the picture whole again), and not the same pixels: where the
// clip's first or last row cuts through a shape the pass draws (the lamp's box, a column's end)
// the renderer gives that row's pixels a level less. The window's RGB rows copied onto the
// gauges' RGB pictures 16 bytes at a time in line instead of a library copy per row: 113.0 k ->
// 114.1 k at zoom 1.0 and 210.7 k -> 214.6 k at 2.0 (the library's copy of a row of 93 bytes is
// a few vector moves).
namespace
{
// SORBEL_BENCH_FRAMES=N runs each service row once for exactly N frames, so that an instruction
// count divides by a known number of frames and is not swayed by how many runs the machine's
// load makes the library choose.
void fixedFrames (benchmark::internal::Benchmark* b)
{
    if (const char* frames = std::getenv ("SORBEL_BENCH_FRAMES"))
        if (const int n = std::atoi (frames); n > 0)
            b->Iterations (n);
}

[[gnu::noinline]] void measuredFrame (sorbel::GaugeService& service)
{
    service.drawOneFrame();
    // Not a tail call: callgrind sees the frame end here, and its collection toggles off.
    benchmark::ClobberMemory();
}

void meterFrames (benchmark::State& state, bool silence, bool pairs)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    constexpr int width = 31, height = 700;

    const juce::ScopedJuceInitialiser_GUI juce;
    MeterComponent meter;
    setUpOutputMeter (meter, width, height);
    sorbel::GaugeService service;
    settleMeterInService (meter, service, width, height, zoom, silence ? -100.0f : -20.0f, silence ? -100.0f : -24.0f);

    float level = -30.0f;
    int frame = 0;
    double repaintUnits = 0.0, repaintBoxUnits = 0.0;
    juce::RectangleList<int> changedArea;
    for (auto _ : state)
    {
        if (! pairs || (++frame % 2) == 0)
            level = level > -3.0f ? -30.0f : level + 0.7f;
        if (silence)
            meter.pushLevels (-100.0f, -100.0f);
        else
            meter.pushLevels (level + 3.0f, level);
        measuredFrame (service);
        meter.takeChangedArea (changedArea);
        benchmark::DoNotOptimize (changedArea);
        for (const auto& r : changedArea)
            repaintUnits += static_cast<double> (r.getWidth()) * r.getHeight();
        repaintBoxUnits += static_cast<double> (changedArea.getBounds().getWidth()) * changedArea.getBounds().getHeight();
    }
    // What the message thread copies into the window per frame, in square units: the rectangles
    // the hand-off names, and the box around them.
    state.counters["repaint_units"] = benchmark::Counter (repaintUnits, benchmark::Counter::kAvgIterations);
    state.counters["repaint_box_units"] = benchmark::Counter (repaintBoxUnits, benchmark::Counter::kAvgIterations);
    service.shutdown();
}
void meterServiceFrame (benchmark::State& state) { meterFrames (state, state.range (1) != 0, false); }

// The same with each level held for two frames: the peak column's gradient, which moves with it,
// comes twice in a row and is drawn from an image in every second frame.
void meterHeldPairsFrame (benchmark::State& state) { meterFrames (state, false, true); }

// What the message thread's repaint of a meter costs after each hand-off (the meter's paint
// copying its front image into the window), music playing: the region the window repaints is the
// rectangles the hand-off names (named:1) or the box around them (named:0, the same frames).
// fader:1 lays the input column's gain fader over the meter, as the editor does (a thin track
// and a thumb drawn from the fader's kept picture over whatever the meter repaints).
// Instruction counts: valgrind --tool=callgrind --toggle-collect='*paintMeterRegion*'
// build/benchmarks/sorbel_benchmarks --benchmark_filter='MeterRepaint'
[[gnu::noinline]] void paintMeterRegion (juce::Component& meter, juce::Image& window, const juce::RectangleList<int>& region, float zoom)
{
    sorbel::WindowRenderer renderer (window, {}, region);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (zoom));
    meter.paintEntireComponent (g, true);
    benchmark::ClobberMemory();
}

void meterRepaint (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool named = state.range (1) != 0;
    const bool withFader = state.range (2) != 0;
    constexpr int width = 31, height = 700;

    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringLookAndFeel lookAndFeel;
    juce::Component column;
    column.setLookAndFeel (&lookAndFeel);
    column.setSize (width, height);
    MeterComponent meter;
    column.addAndMakeVisible (meter);
    setUpOutputMeter (meter, width, height);
    OverlayFader fader;
    if (withFader)
    {
        fader.setColour (juce::Slider::rotarySliderFillColourId, sorbel::accentCyanColour());
        fader.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        fader.setRange (-12.0, 12.0);
        fader.setValue (-1.5);
        column.addAndMakeVisible (fader);
        fader.setBounds (0, 104, width, 492);
        sorbel::giveWholePixelPicture (fader);
    }
    sorbel::GaugeService service;
    const auto pictureSize = settleMeterInService (meter, service, width, height, zoom, -20.0f, -24.0f);
    const int pw = pictureSize.first, ph = pictureSize.second;
    juce::RectangleList<int> changedArea, region;
    meter.takeChangedArea (changedArea);
    juce::Image window (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());

    float level = -30.0f;
    double pixels = 0.0;
    for (auto _ : state)
    {
        level = level > -3.0f ? -30.0f : level + 0.7f;
        meter.pushLevels (level + 3.0f, level);
        service.drawOneFrame();
        meter.takeChangedArea (changedArea);
        region.clear();
        if (named)
            for (const auto& r : changedArea)
                region.add ((r.toFloat() * zoom).getSmallestIntegerContainer().getIntersection (window.getBounds()));
        else
            region.add ((changedArea.getBounds().toFloat() * zoom).getSmallestIntegerContainer().getIntersection (window.getBounds()));
        for (const auto& r : region)
            pixels += static_cast<double> (r.getWidth()) * r.getHeight();
        paintMeterRegion (column, window, region, zoom);
    }
    state.counters["region_pixels"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
    service.shutdown();
    column.removeAllChildren();
    column.setLookAndFeel (nullptr);
}
BENCHMARK (meterRepaint)->Name ("MeterRepaint")->ArgNames ({ "zoom_pct", "named", "fader" })->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 0, 1 } })->Apply (fixedFrames)->Unit (benchmark::kMicrosecond);

BENCHMARK (meterServiceFrame)->Name ("MeterServiceFrame")->ArgNames ({ "zoom_pct", "silence" })->ArgsProduct ({ { 100, 200 }, { 0, 1 } })->Apply (fixedFrames)->Unit (benchmark::kMicrosecond);
BENCHMARK (meterHeldPairsFrame)->Name ("MeterServiceFrameHeldPairs")->ArgNames ({ "zoom_pct" })->Arg (100)->Arg (200)->Apply (fixedFrames)->Unit (benchmark::kMicrosecond);

void trimStripServiceFrame (benchmark::State& state)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    constexpr int width = 16, height = 220;

    const juce::ScopedJuceInitialiser_GUI juce;
    InputTrimStrip strip;
    strip.setRange (-12.0, 12.0);
    strip.setValue (2.5, juce::dontSendNotification);
    strip.setSize (width, height);
    strip.setUnderlayPainter ([] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colour (0xff1d2026));
        g.fillRect (area);
    });
    strip.setRenderSize (width, height, static_cast<int> (std::ceil (width * zoom)), static_cast<int> (std::ceil (height * zoom)), zoom);
    sorbel::GaugeService service;
    service.addGauge (&strip);
    strip.noteValueChanged();
    service.activateWithoutThread();
    service.drawOneFrame(); // the glyphs and the static layer

    float level = -30.0f;
    double clockMs = 1000.0;
    juce::RectangleList<int> changedArea;
    for (auto _ : state)
    {
        level = level > -3.0f ? -30.0f : level + 0.7f;
        strip.setLevelsAt (level + 3.0f, level, clockMs += 16.7);
        measuredFrame (service);
        strip.takeChangedArea (changedArea);
        benchmark::DoNotOptimize (changedArea);
    }
    service.shutdown();
}
BENCHMARK (trimStripServiceFrame)->Name ("TrimStripServiceFrame")->ArgNames ({ "zoom_pct" })->Arg (100)->Arg (200)->Apply (fixedFrames)->Unit (benchmark::kMicrosecond);
} // namespace

// The saturator panel's meter strip (28 x 230 at zoom 1.0) as the gauge thread draws it while its
// values move every frame: drawn whole each frame (layer:0), or its still parts kept in a layer
// and only the moving ones drawn (layer:1), with its bars at rest (bars:0, as most programme
// leaves them) or moving (bars:1).
namespace
{
void saturatorStripServiceFrame (benchmark::State& state)
{
    namespace sat = sorbel::saturatorDisplay;
    using Pass = sorbel::ThreadedGauge::LayerPass;
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool layered = state.range (1) != 0, bars = state.range (2) != 0;
    constexpr int width = 28, height = 230;

    const juce::ScopedJuceInitialiser_GUI juce;
    float change = 0.0f, held = 0.0f, needle = 0.0f, peak = 0.0f;
    const auto strip = [] (juce::Rectangle<int> area) { return area.reduced (3).toFloat(); };
    PanelBarGauge gauge;
    gauge.setSize (width, height);
    gauge.changedTest = [] { return true; };
    gauge.layeredPainter = [&] (juce::Graphics& g, juce::Rectangle<int> area, Pass pass)
    {
        sat::drawMeterStrip (g, strip (area), change, held, needle, peak, false,
                             pass == Pass::staticOnly    ? sat::StripParts::still
                             : pass == Pass::dynamicOnly ? sat::StripParts::moving
                                                         : sat::StripParts::whole);
    };
    gauge.painter = [&] (juce::Graphics& g, juce::Rectangle<int> area) { sat::drawMeterStrip (g, strip (area), change, held, needle, peak, false); };
    if (layered)
    {
        gauge.stillKey = [] { return std::uint64_t { 1 }; };
        gauge.movingBands = [&] (juce::Rectangle<int> area) { return sat::meterStripBars (strip (area), change, needle); };
    }
    gauge.setBackdrop ([] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colour (0xff1d2026));
        g.fillRect (area);
    });
    gauge.setRenderSize (width, height, static_cast<int> (std::ceil (width * zoom)), static_cast<int> (std::ceil (height * zoom)), zoom);
    sorbel::GaugeService service;
    service.addGauge (&gauge);
    service.activateWithoutThread();
    service.drawOneFrame();

    float phase = 0.0f;
    juce::RectangleList<int> changedArea;
    for (auto _ : state)
    {
        phase += 0.37f;
        change = bars ? -3.0f - 2.5f * std::sin (phase) : 0.0f;
        needle = bars ? 0.5f + 0.4f * std::sin (phase * 0.7f) : 0.0f;
        held = -1.0f - 4.0f * std::abs (std::sin (phase * 0.3f));
        peak = 0.3f + 0.25f * std::sin (phase * 0.5f);
        measuredFrame (service);
        gauge.takeChangedArea (changedArea);
        benchmark::DoNotOptimize (changedArea);
    }
    service.shutdown();
}
BENCHMARK (saturatorStripServiceFrame)
    ->Name ("SaturatorStripServiceFrame")
    ->ArgNames ({ "zoom_pct", "layer", "bars" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 0, 1 } })
    ->Apply (fixedFrames)
    ->Unit (benchmark::kMicrosecond);
} // namespace

// The compressor's and the limiter's gain-reduction meters (their panels at 400 x 300 and
// 746 x 165) as the gauge thread draws them while the held number moves every frame: drawn whole
// each frame (layer:0), or the plate, outline and captions kept in the still layer and only the
// bar and the number drawn (layer:1), the bar at rest (bars:0) or moving (bars:1).
namespace
{
template <typename Panel, typename Feed>
void gainReductionMeterFrame (benchmark::State& state, int panelWidth, int panelHeight, PanelBarGauge& (*gaugeOf) (Panel&), Feed feed)
{
    const float zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool layered = state.range (1) != 0, bars = state.range (2) != 0;
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    Panel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, panelWidth, panelHeight);
    auto& gauge = gaugeOf (panel);
    if (! layered)
        gauge.stillKey = nullptr;
    const int width = gauge.getWidth(), height = gauge.getHeight();
    gauge.setRenderSize (width, height, static_cast<int> (std::ceil (width * zoom)), static_cast<int> (std::ceil (height * zoom)), zoom);
    sorbel::GaugeService service;
    service.addGauge (&gauge);
    service.activateWithoutThread();
    feed (panel, 0.0f, 0.0f);
    service.drawOneFrame();

    float phase = 0.0f;
    juce::RectangleList<int> changedArea;
    for (auto _ : state)
    {
        phase += 0.37f;
        feed (panel, bars ? -6.0f - 5.0f * std::sin (phase) : 0.0f, -1.0f - 8.0f * std::abs (std::sin (phase * 0.3f)));
        measuredFrame (service);
        gauge.takeChangedArea (changedArea);
        benchmark::DoNotOptimize (changedArea);
    }
    service.shutdown();
}

void compressorMeterServiceFrame (benchmark::State& state)
{
    gainReductionMeterFrame<CompressorPanel> (state, 400, 300, [] (CompressorPanel& p) -> PanelBarGauge& { return p.barGauge; },
                                              [] (CompressorPanel& p, float live, float held)
                                              {
                                                  p.gaugeGainReductionDb.store (live);
                                                  p.gaugeHeldGainReductionDb.store (held);
                                                  p.gaugeChanged.store (true);
                                              });
}

void limiterMeterServiceFrame (benchmark::State& state)
{
    gainReductionMeterFrame<LimiterPanel> (state, 746, 165, [] (LimiterPanel& p) -> PanelBarGauge& { return p.getGainReductionGauge(); },
                                           [] (LimiterPanel& p, float live, float held)
                                           {
                                               p.grBarLive = live;
                                               p.grBarHeld = held;
                                               p.getGainReductionGauge().sync();
                                           });
}

BENCHMARK (compressorMeterServiceFrame)
    ->Name ("CompressorMeterServiceFrame")
    ->ArgNames ({ "zoom_pct", "layer", "bars" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 0, 1 } })
    ->Apply (fixedFrames)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (limiterMeterServiceFrame)
    ->Name ("LimiterMeterServiceFrame")
    ->ArgNames ({ "zoom_pct", "layer", "bars" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 0, 1 } })
    ->Apply (fixedFrames)
    ->Unit (benchmark::kMicrosecond);
} // namespace
