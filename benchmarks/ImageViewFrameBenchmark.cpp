// What one image view frame costs the thread that renders it, when both snapshots are new (as in
// nearly every frame while programme plays): the intake and analysis of the two snapshots, the
// display smoothing and the whole picture at the editor's zoom 1.0 and 2.0, without a window.
// For instruction counts a frame (the installed benchmark library takes --benchmark_min_time in
// seconds only): valgrind --tool=callgrind --toggle-collect='CorrelationView::updateView()'
// --toggle-collect='CorrelationView::renderPicture(juce::Graphics&, bool)' ... --benchmark_filter=
// 'ImageViewFrame/zoom_pct:100$' --benchmark_min_time=4, then callgrind_annotate --tree=caller: each
// function's cost over its call count (the warm-up frames are counted as frames too).
// SORBEL_BENCH_PICTURE=<file> also writes the pixels of a fixed sequence of frames (whole and
// partial renders, every tab, from a new view) and the analysis behind them to <file>.<zoom>: two
// builds that write the same bytes drew the same pictures from the same analysis.

#include "BenchmarkSupport.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/views/CorrelationView.h"
#include "../tests/support/ProcessorInternals.h"

#include <cmath>
#include <cstdlib>

using namespace sorbel;

namespace
{
// Two stereo snapshots of a tone pair over noise, the same for every run.
class SnapshotSource
{
public:
    explicit SnapshotSource (MasteringChainProcessor& p) : processor (p) {}

    void publish()
    {
        for (int i = 0; i < n; ++i)
        {
            const float t = static_cast<float> (i + frame * 1024) / 48000.0f;
            const float m = 0.3f * std::sin (6.2831853f * 220.0f * t) + 0.05f * (2.0f * random.nextFloat() - 1.0f);
            const float s = 0.1f * std::sin (6.2831853f * 1730.0f * t) + 0.03f * (2.0f * random.nextFloat() - 1.0f);
            left[static_cast<size_t> (i)] = m + s;
            right[static_cast<size_t> (i)] = m - s;
        }
        internals (processor).imageBeforeWidth().capture (left.data(), right.data(), n, n, false, true);
        internals (processor).imageAfterWidth().capture (left.data(), right.data(), n, n, false, true);
        ++frame;
    }

private:
    static constexpr int n = ImageAnalysis::snapshotLength;
    MasteringChainProcessor& processor;
    std::vector<float> left = std::vector<float> (n), right = std::vector<float> (n);
    juce::Random random { 5 };
    int frame = 0;
};

// A prepared processor, its image view at the editor's size, the snapshots it is fed, and a
// picture to render into at the given zoom.
struct ViewAtZoom
{
    explicit ViewAtZoom (float zoom) : scale (zoom)
    {
        processor.prepareToPlay (48000.0, 512);
        view.setSize (1172, 335);
        view.setVisible (true);
    }

    const float scale;
    MasteringChainProcessor processor;
    CorrelationView view { processor, processor.getValueTreeState() };
    SnapshotSource source { processor };
    juce::Image picture { juce::Image::ARGB, juce::roundToInt (1172 * scale), juce::roundToInt (335 * scale), true,
                          juce::NativeImageType() };
};

void writePictures (float scale, const juce::File& file)
{
    ViewAtZoom at (scale);
    auto& view = at.view;
    auto& source = at.source;
    auto& picture = at.picture;
    juce::MemoryBlock pixels;
    for (int tab = 0; tab < 5; ++tab)
    {
        view.selectedTab = tab;
        for (int step = 0; step < 12; ++step)
        {
            // Frames with new snapshots are drawn whole; the others partial, as the worker draws
            // them.
            const bool fresh = step % 3 != 2;
            if (fresh)
                source.publish();
            view.updateView();
            view.renderFrame (picture, scale, fresh);
        }
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
            pixels.append (data.getLinePointer (y), static_cast<size_t> (picture.getWidth()) * 4);
        // and the analysis behind it, bit for bit
        view.withStateLocked ([&pixels] (const ImageAnalysis& a) {
            for (const auto& s : a.analysis)
            {
                pixels.append (s.positionMap.data(), s.positionMap.size() * sizeof (float));
                for (const auto* row : { &s.rowCentroid, &s.rowWidth, &s.rowLevel, &s.rowPeak, &s.rowPower })
                    pixels.append (row->data(), row->size() * sizeof (float));
            }
            for (const auto& d : a.display)
                pixels.append (d.displayMap.data(), d.displayMap.size() * sizeof (float));
        });
    }
    file.replaceWithData (pixels.getData(), pixels.getSize());
}

void imageViewFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = static_cast<float> (state.range (0)) / 100.0f;
    ViewAtZoom at (scale);
    auto& view = at.view;
    auto& source = at.source;
    auto& picture = at.picture;
    const auto publish = [&] { source.publish(); };

    for (int warm = 0; warm < 20; ++warm)
    {
        publish();
        view.updateView();
    }
    const auto render = [&] { view.renderFrame (picture, scale, true); };
    render(); // past the first use of fonts and cached glows

    for (auto _ : state)
    {
        state.PauseTiming();
        publish();
        state.ResumeTiming();
        view.updateView();
        render();
    }

    if (const auto* path = std::getenv ("SORBEL_BENCH_PICTURE"))
        writePictures (scale, juce::File (juce::String (path) + "." + juce::String (state.range (0))));
}
BENCHMARK (imageViewFrame)->Name ("ImageViewFrame")->ArgName ("zoom_pct")->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
} // namespace
