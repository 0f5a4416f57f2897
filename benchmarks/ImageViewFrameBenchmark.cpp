// What one image view frame costs the thread that renders it, when both snapshots are new (as in
// nearly every frame while programme plays): the intake and analysis of the two snapshots, the
// display smoothing and the whole picture at the editor's zoom 1.0 and 2.0, without a window.
// The two snapshots are the same signal here, so the second takes the first's analysis;
// ImageViewAnalysis below analyses two that differ, as the hosted editor always does.
// For instruction counts a frame (the installed benchmark library takes --benchmark_min_time in
// seconds only): valgrind --tool=callgrind --toggle-collect='CorrelationView::updateView()'
// --toggle-collect='CorrelationView::renderPicture(juce::Graphics&, bool)' ... --benchmark_filter=
// 'ImageViewFrame/zoom_pct:100$' --benchmark_min_time=4, then callgrind_annotate --tree=caller: each
// function's cost over its call count (the warm-up frames are counted as frames too).
// SORBEL_BENCH_PICTURE=<file> also writes the pixels of a fixed sequence of frames (whole and
// partial renders, every tab, from a new view) and the analysis behind them to <file>.<zoom>: two
// builds that write the same bytes drew the same pictures from the same analysis.

#include "BenchmarkSupport.h"

#include "dsp/fft/SorbelFftwFFT.h"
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

// The intake's analysis alone, as the hosted editor makes it: each frame a new pair of snapshots
// before and after the width stage, which always differ (here the side is widened by 1.6 after),
// both analysed in full; the goniometer is fed from the current one. Eight pairs of a moving tone
// pair over noise are taken in turn.
void imageViewAnalysis (benchmark::State& state)
{
    sorbel::registerFftEngine(); // as the processor does
    constexpr int n = ImageAnalysis::snapshotLength, pairs = 8;
    struct Pair
    {
        std::vector<float> before[2], after[2];
    };
    std::vector<Pair> input (pairs);
    for (auto& pair : input)
        for (auto* channels : { pair.before, pair.after })
            for (int c = 0; c < 2; ++c)
                channels[c].resize (static_cast<size_t> (n));
    juce::Random random (7);
    for (int p = 0; p < pairs; ++p)
        for (int i = 0; i < n; ++i)
        {
            const float t = static_cast<float> (i + p * 1024) / 48000.0f;
            const float m = 0.3f * std::sin (6.2831853f * 220.0f * t) + 0.05f * (2.0f * random.nextFloat() - 1.0f);
            const float s = 0.1f * std::sin (6.2831853f * 1730.0f * t) + 0.03f * (2.0f * random.nextFloat() - 1.0f);
            auto& pair = input[static_cast<size_t> (p)];
            const auto k = static_cast<size_t> (i);
            pair.before[0][k] = m + s;
            pair.before[1][k] = m - s;
            pair.after[0][k] = m + 1.6f * s;
            pair.after[1][k] = m - 1.6f * s;
        }

    ImageAnalysis analysis;
    const auto take = [&analysis] (const std::vector<float>* channels) {
        std::copy (channels[0].begin(), channels[0].end(), analysis.snapshotLeft.begin());
        std::copy (channels[1].begin(), channels[1].end(), analysis.snapshotRight.begin());
    };
    int next = 0;
    for (auto _ : state)
    {
        const auto& pair = input[static_cast<size_t> (next)];
        next = (next + 1) % pairs;
        take (pair.before);
        analysis.analyseSnapshot (ImageAnalysis::original, 48000.0, false, 1, 1);
        take (pair.after);
        analysis.analyseSnapshot (ImageAnalysis::current, 48000.0, true, 1, 1);
        benchmark::DoNotOptimize (analysis.analysis[1].rowPeak.data());
    }
}
BENCHMARK (imageViewAnalysis)->Name ("ImageViewAnalysis")->Unit (benchmark::kMicrosecond);
} // namespace
