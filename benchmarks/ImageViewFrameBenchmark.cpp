// What one image view frame costs the thread that renders it, when both snapshots are new (as in
// nearly every frame while programme plays): the intake and analysis of the two snapshots, the
// display smoothing and the whole picture at the editor's zoom 1.0 and 2.0, without a window.
// For instruction counts a frame (the installed benchmark library takes --benchmark_min_time in
// seconds only): valgrind --tool=callgrind --toggle-collect='CorrelationView::updateView()'
// --toggle-collect='CorrelationView::renderPicture(juce::Graphics&, bool)' ... --benchmark_filter=
// 'ImageViewFrame/zoom_pct:100$' --benchmark_min_time=4, then callgrind_annotate --tree=caller: each
// function's cost over its call count (the warm-up frames are counted as frames too).

#include "BenchmarkSupport.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/views/CorrelationView.h"
#include "../tests/support/ProcessorInternals.h"

#include <cmath>

namespace
{
void imageViewFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = static_cast<float> (state.range (0)) / 100.0f;
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    CorrelationView view (processor, processor.getValueTreeState());
    view.setSize (1172, 335);
    view.setVisible (true);

    constexpr int n = ImageAnalysis::snapshotLength;
    std::vector<float> left (n), right (n);
    juce::Random random (5);
    juce::Image picture (juce::Image::ARGB, juce::roundToInt (1172 * scale), juce::roundToInt (335 * scale), true,
                         juce::NativeImageType());
    int frame = 0;
    const auto publish = [&] {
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
    };

    for (int warm = 0; warm < 20; ++warm)
    {
        publish();
        view.updateView();
    }
    const auto render = [&] {
        sorbel::ui::OffThreadRenderer renderer (picture);
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.renderPicture (g, false);
    };
    render(); // past the first use of fonts and cached glows

    for (auto _ : state)
    {
        state.PauseTiming();
        publish();
        state.ResumeTiming();
        view.updateView();
        render();
    }
}
BENCHMARK (imageViewFrame)->Name ("ImageViewFrame")->ArgName ("zoom_pct")->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
} // namespace
