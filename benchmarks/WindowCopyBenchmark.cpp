// What the window's paint costs to put a finished picture on the window image: an analyser-sized
// RGB picture, and a gauge-sized ARGB one (opaque but for a clear border, as a gauge's front image
// is), copied through WindowRenderer as the editor's repaint does, through a repaint region of a few
// rectangles, at zoom 1.0 and 2.0. vector_bytes: the widest vectors the rows may use (32 AVX2, 16
// SSE2/SSSE3, 0 the plain rows); renderer:0 draws through JUCE's own software renderer instead.
// column:1 draws a meter's column instead (19 x 496, the width of the editor's meters, whose
// rows are too narrow for the wide groups alone).
// For instruction counts: valgrind --tool=callgrind --toggle-collect='*WindowRenderer::copyUntransformed*'
// build/benchmarks/sorbel_benchmarks --benchmark_filter='WindowCopy/...'
//
// EditorWindowFrame: a frame of the whole editor as its window paints it (the window's image, the
// window scale as the peer's transform, the editor's paintEntireComponent), through a repaint
// region: region:0 the whole window (a first frame), region:1 a readout-sized box in the middle
// of every unit panel, as a playing editor's frame repaints its panels' readouts: the component
// walk visits every child and leaves most of them out, so the row measures the walk and the
// renderer's state work more than any drawing (the analyser's and the meters' pictures, drawn by
// their own threads in the editor, are left out: here no thread draws them). renderer:0 paints
// through JUCE's own software renderer. For instruction counts:
// valgrind --tool=callgrind --toggle-collect='*paintEditorFrame*' build/benchmarks/sorbel_benchmarks
// --benchmark_filter='EditorWindowFrame/zoom_pct:100/region:1/renderer:1'
// Counted (callgrind, per frame, region:1, zoom 1.0 / 2.0): 328 k / 445 k instructions with every
// save a new state object and every cut of a saved clip a new copy of it, 309 k / 431 k with the
// renderer's kept states and clips; allocations a frame 371 / 348 then, 193 now (the whole
// window, region:0: 5404 -> 4091 at 1.0).
// Later (the editor opens in its default skin, Patina, whose colours go through the skin's
// mapping): 295 k / 417 k, then 261 k / 383 k with the whole mapping kept per thread and skin
// (each design colour was a table search and an HSV conversion before the kept OKLab step) and
// the power LEDs left out where the clip does not reach them.

#include "BenchmarkSupport.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/raster/WindowRenderer.h"

using namespace sorbel;

namespace
{
juce::Image picture (juce::Image::PixelFormat format, int w, int h)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    juce::Random random (7);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool border = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            const auto c = juce::Colour (static_cast<juce::uint32> (random.nextInt()) | 0xff000000u);
            data.setPixelColour (x, y, format == juce::Image::ARGB && border ? juce::Colours::transparentBlack : c);
        }
    return image;
}

void windowCopy (benchmark::State& state)
{
    const auto scale = static_cast<float> (state.range (0)) / 100.0f;
    const auto format = state.range (1) != 0 ? juce::Image::ARGB : juce::Image::RGB;
    const bool ours = state.range (2) != 0;
    const auto vectors = static_cast<int> (state.range (3));
    // The analyser's picture, or a meter's; or a meter's column.
    const bool column = state.range (4) != 0;
    const auto size = column ? juce::Point<int> (19, 496) : format == juce::Image::RGB ? juce::Point<int> (1172, 335) : juce::Point<int> (60, 330);
    const auto pixels = (size.toFloat() * scale).toInt();
    const auto source = picture (format, pixels.x, pixels.y);
    juce::Image window (juce::Image::ARGB, pixels.x + 40, pixels.y + 40, true, juce::SoftwareImageType());
    juce::RectangleList<int> region;
    region.add ({ 0, 0, window.getWidth(), window.getHeight() / 2 });
    region.add ({ 10, window.getHeight() / 2, window.getWidth() - 30, window.getHeight() / 2 });

    const auto draw = [&] (juce::LowLevelGraphicsContext& renderer)
    {
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin ({ 13, 11 });
        g.drawImageTransformed (source, juce::AffineTransform::scale (1.0f / scale));
    };
    for (auto _ : state)
    {
        if (ours)
        {
            sorbel::WindowRenderer renderer (window, {}, region);
            renderer.setWidestVectors (vectors);
            draw (renderer);
        }
        else
        {
            juce::LowLevelGraphicsSoftwareRenderer renderer (window, {}, region);
            draw (renderer);
        }
        benchmark::DoNotOptimize (window.getPixelAt (20, 20));
    }
    state.SetItemsProcessed (state.iterations() * pixels.x * pixels.y);
}

__attribute__ ((noinline)) void paintEditorFrame (juce::Component& editor, juce::Image& window, const juce::RectangleList<int>& region, float zoom,
                                                  bool ours)
{
    const auto paint = [&] (juce::LowLevelGraphicsContext& renderer)
    {
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (zoom));
        editor.paintEntireComponent (g, true);
    };
    if (ours)
    {
        sorbel::WindowRenderer renderer (window, {}, region);
        paint (renderer);
    }
    else
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (window, {}, region);
        paint (renderer);
    }
}

void editorWindowFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto zoom = static_cast<float> (state.range (0)) / 100.0f;
    const bool live = state.range (1) != 0;
    const bool ours = state.range (2) != 0;
    MasteringChainProcessor processor;
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    juce::Image window (juce::Image::ARGB, juce::roundToInt (static_cast<float> (editor->getWidth()) * zoom),
                        juce::roundToInt (static_cast<float> (editor->getHeight()) * zoom), true, juce::SoftwareImageType());

    // Areas in the editor's coordinates, to window pixels as the peer's repaint makes them.
    juce::RectangleList<int> region;
    const auto add = [&] (const juce::Component& c, juce::Rectangle<int> area)
    {
        if (c.isShowing() || c.isVisible())
            region.add ((editor->getLocalArea (&c, area).toFloat() * zoom).getSmallestIntegerContainer());
    };
    if (live)
    {
        for (juce::Component* panel : { static_cast<juce::Component*> (&editor->getEqPanel()), static_cast<juce::Component*> (&editor->getCompressorPanel()),
                                        static_cast<juce::Component*> (&editor->getSaturatorPanel()), static_cast<juce::Component*> (&editor->getDeEsserPanel()),
                                        static_cast<juce::Component*> (&editor->getWidePanel()), static_cast<juce::Component*> (&editor->getLimiterPanel()) })
        {
            add (*panel, juce::Rectangle<int> (60, 20).withCentre (panel->getLocalBounds().getCentre()));
        }
    }
    else
    {
        region.add (window.getBounds());
    }
    // The first frame builds what the views keep (outside paintEditorFrame, which the counts
    // look at).
    {
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (zoom));
        editor->paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        paintEditorFrame (*editor, window, region, zoom, ours);
        benchmark::DoNotOptimize (window.getPixelAt (20, 20));
    }
    state.counters["region_pixels"] = static_cast<double> ([&] { long n = 0; for (auto& r : region) n += r.getWidth() * r.getHeight(); return n; }());
    editor.reset();
}

// EditorHeldFrame: the editor as a host shows it at a zoom: sized to the zoom (its content scaled
// inside it) and held by a component of the host's that paints black, as the VST3 wrapper does,
// on a window without a transform of its own; region as EditorWindowFrame's region:1. JUCE leaves
// the holder's paint out only under an unscaled opaque child. For instruction counts:
// valgrind --tool=callgrind --toggle-collect='*paintHeldFrame*' build/benchmarks/sorbel_benchmarks
// --benchmark_filter='EditorHeldFrame/zoom_pct:200'
// Counted (callgrind, per frame, zoom 1.0 / 2.0): 257 k / 489 k instructions while the editor did
// not say it was opaque (the holder filled the region black under the scaled content at 2.0),
// 255 k / 373 k since it says so under a parent.
__attribute__ ((noinline)) void paintHeldFrame (juce::Component& holder, juce::Image& window, const juce::RectangleList<int>& region)
{
    sorbel::WindowRenderer renderer (window, {}, region);
    juce::Graphics g (renderer);
    holder.paintEntireComponent (g, true);
}

void editorHeldFrame (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto zoom = static_cast<float> (state.range (0)) / 100.0f;
    struct Holder : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };
    MasteringChainProcessor processor;
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    Holder holder;
    holder.addAndMakeVisible (*editor);
    editor->setSize (juce::roundToInt (static_cast<float> (MasteringChainEditor::designWidth) * zoom),
                     juce::roundToInt (static_cast<float> (MasteringChainEditor::designHeight) * zoom));
    holder.setSize (editor->getWidth(), editor->getHeight());
    juce::Image window (juce::Image::ARGB, holder.getWidth(), holder.getHeight(), true, juce::SoftwareImageType());

    juce::RectangleList<int> region;
    for (juce::Component* panel : { static_cast<juce::Component*> (&editor->getEqPanel()), static_cast<juce::Component*> (&editor->getCompressorPanel()),
                                    static_cast<juce::Component*> (&editor->getSaturatorPanel()), static_cast<juce::Component*> (&editor->getDeEsserPanel()),
                                    static_cast<juce::Component*> (&editor->getWidePanel()), static_cast<juce::Component*> (&editor->getLimiterPanel()) })
        region.add (holder.getLocalArea (panel, juce::Rectangle<int> (60, 20).withCentre (panel->getLocalBounds().getCentre()))
                        .getIntersection (holder.getLocalBounds()));
    {
        juce::Graphics g (window);
        holder.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        paintHeldFrame (holder, window, region);
        benchmark::DoNotOptimize (window.getPixelAt (20, 20));
    }
    holder.removeChildComponent (editor.get());
    editor.reset();
}

BENCHMARK (editorHeldFrame)->Name ("EditorHeldFrame")->ArgNames ({ "zoom_pct" })->Args ({ 100 })->Args ({ 200 })->Unit (benchmark::kMicrosecond);

BENCHMARK (editorWindowFrame)
    ->Name ("EditorWindowFrame")
    ->ArgNames ({ "zoom_pct", "region", "renderer" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (windowCopy)
    ->Name ("WindowCopy")
    ->ArgNames ({ "zoom_pct", "argb", "renderer", "vector_bytes", "column" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 }, { 1 }, { 32, 16, 0 }, { 0, 1 } })
    ->Args ({ 100, 0, 0, 32, 0 })
    ->Args ({ 100, 1, 0, 32, 0 })
    ->Unit (benchmark::kMicrosecond);
} // namespace
