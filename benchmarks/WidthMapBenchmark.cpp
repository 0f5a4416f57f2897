// The image view's width map alone: its fill from the display maps (640 x 288 pixels) and its
// stretch onto the width panel's plot, at the editor's zoom 1.0 and 2.0, from programme-like maps.
// For instruction counts: valgrind --tool=callgrind --toggle-collect='sorbel::fillWidthMap*'
// ... --benchmark_filter=WidthMapFill.

#include "BenchmarkSupport.h"

#include "ui/raster/ImageStretch.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/WidthMapPixels.h"
#include "ui/style/ThemeColours.h"
#include "ui/views/ImageAnalysis.h"

#include <cmath>
#include <memory>
#include <random>

using namespace sorbel;

namespace
{
// An analysis of a few frames of programme-like stereo, wider after the width stage than before.
std::unique_ptr<ImageAnalysis> programmeAnalysis()
{
    auto a = std::make_unique<ImageAnalysis>();
    for (int frame = 0; frame < 6; ++frame)
    {
        std::mt19937 generator (static_cast<unsigned> (77 + frame));
        std::normal_distribution<float> noise (0.0f, 0.05f);
        for (const auto which : { ImageAnalysis::original, ImageAnalysis::current })
        {
            const float widen = which == ImageAnalysis::current ? 1.8f : 1.0f;
            for (size_t n = 0; n < a->snapshotLeft.size(); ++n)
            {
                const float t = static_cast<float> (n + static_cast<size_t> (frame) * 1024u) / 48000.0f;
                const float m = 0.4f * std::sin (6.2831853f * 130.0f * t) + 0.2f * std::sin (6.2831853f * 2900.0f * t) + noise (generator);
                const float s = widen * (0.15f * std::sin (6.2831853f * 610.0f * t) + 0.5f * noise (generator));
                a->snapshotLeft[n] = m + s;
                a->snapshotRight[n] = m - s;
            }
            a->analyseSnapshot (which, 48000.0, false, 1, 1);
        }
        a->smoothDisplay (1, false);
    }
    return a;
}

WidthMapStyle defaultStyle()
{
    WidthMapStyle style;
    style.modeColours = { mapThemeColour (juce::Colour (0xfff3f3f2)), mapThemeColour (juce::Colour (0xff2e4ce0)),
                          mapThemeColour (juce::Colour (0xffb01a87)), mapThemeColour (juce::Colour (0xff5cc8ff)) };
    style.background = mapThemeColour (juce::Colour (0xff05070b));
    return style;
}

void widthMapFill (benchmark::State& state)
{
    const auto analysis = programmeAnalysis();
    auto style = defaultStyle();
    style.tab = static_cast<int> (state.range (0));
    juce::Image image (juce::Image::ARGB, widthMapColumns, widthMapRows, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        fillWidthMap (image, analysis->widthMapSource(), style);
        benchmark::ClobberMemory();
    }
}

// The plot of the width panel in a 1172 x 335 view at `scale`, as the view lays it out.
juce::Rectangle<float> widthPlot()
{
    const float u = (1172.0f - 16.0f - 20.0f) / 3.0f;
    return { 8.0f + u + 10.0f + 4.0f, 28.0f + 4.0f + 12.0f, u - 8.0f, 335.0f - 32.0f - 8.0f - 12.0f - 11.0f };
}

void stretchOnto (juce::Image& picture, const juce::Image& map, float scale)
{
    OffThreadRenderer renderer (picture);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawImageStretched (g, map, widthPlot());
}

// The stretch alone (`fill` 0), or the fill and the stretch after it, as a frame draws them (1).
void widthMapStretch (benchmark::State& state)
{
    const float scale = static_cast<float> (state.range (0)) / 100.0f;
    const bool fill = state.range (1) != 0;
    const auto analysis = programmeAnalysis();
    const auto style = defaultStyle();
    juce::Image map (juce::Image::ARGB, widthMapColumns, widthMapRows, true, juce::SoftwareImageType());
    fillWidthMap (map, analysis->widthMapSource(), style);
    juce::Image picture (juce::Image::ARGB, juce::roundToInt (1172 * scale), juce::roundToInt (335 * scale), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        if (fill)
            fillWidthMap (map, analysis->widthMapSource(), style);
        stretchOnto (picture, map, scale);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (widthMapFill)->Name ("WidthMapFill")->ArgName ("tab")->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (widthMapStretch)
    ->Name ("WidthMapStretch")
    ->ArgNames ({ "zoom_pct", "fill" })
    ->ArgsProduct ({ { 100, 200 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
