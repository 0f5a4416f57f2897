// Lines of two widths along one curve drawn in one pass (the loudness history's haze and ink)
// against the same lines drawn the way it was done before: each width's lines through strokeLines
// in turn, by a painter of its own. Every byte of every pixel, curve after curve.

#include "ui/raster/TraceRaster.h"

#include "ui/raster/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::TraceRaster;
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

// The widest instructions a painter may use: the processor's, or a processor's without AVX.
sorbel::Encoding encodingFor (bool wide)
{
    return wide ? sorbel::Encoding::avx512 : sorbel::Encoding::sse2;
}

// A curve over a design area of 96 x 64 (x never decreasing), different at every step: a
// history a few pixels a point (as the limiter's), dense noise, a wave, a flat run, spikes, and
// a curve that starts and ends inside the area.
void curveOf (int step, std::vector<float>& x, std::vector<float>& y)
{
    juce::Random r (step + 7);
    x.clear();
    y.clear();
    const int shape = step % 6;
    const int n = shape == 0 ? 40 : (shape == 4 ? 25 : 150);
    const float x0 = shape == 5 ? 20.3f : -1.5f, x1 = shape == 5 ? 71.6f : 97.5f;
    for (int k = 0; k < n; ++k)
    {
        const auto xv = x0 + static_cast<float> (k) * (x1 - x0) / static_cast<float> (n - 1);
        float yv = 0.0f;
        switch (shape)
        {
            case 0: yv = 32.0f + 9.0f * std::sin (static_cast<float> (k + step) * 0.21f) + 2.0f * r.nextFloat(); break;
            case 1: yv = 6.0f + 52.0f * r.nextFloat(); break;
            case 2: yv = 30.0f + 20.0f * std::sin (xv * 0.21f + static_cast<float> (step)); break;
            case 3: yv = 37.5f + (k > 60 && k < 90 ? 0.25f * static_cast<float> (step) : 0.0f); break;
            case 4: yv = (k % 5 == 2) ? 3.5f : 61.3f; break;
            default: yv = 20.0f + 30.0f * r.nextFloat(); break;
        }
        x.push_back (xv);
        y.push_back (yv);
    }
}

// Each width's lines (consecutive lines of one width) through strokeLines in turn.
void strokeEachWidth (TraceRaster& painter, const TraceRaster::Target& target, const std::vector<TraceRaster::Line>& lines)
{
    for (size_t k = 0; k < lines.size();)
    {
        auto e = k + 1;
        while (e < lines.size() && lines[e].width == lines[k].width)
            ++e;
        painter.strokeLines (target, lines.data() + k, static_cast<int> (e - k));
        k = e;
    }
}
} // namespace

// One painter kept from curve to curve, at zooms 1.0, 1.25 and 2.0, sharp and rounded corners,
// onto RGB and ARGB over random pixels, the whole image and an inner clip, the fast paths on and
// off; the haze under the ink and the other way round, lines moved up and down and cut square,
// three widths (drawn width by width) and one.
TEST (TraceRasterWidths, LinesOfTwoWidthsInOnePassGiveThePixelsOfEachWidthInTurn)
{
    const auto haze = juce::Colour (0x1ae0e4ea), ink = juce::Colour (0xe6e0e4ea), glow = juce::Colour (0x29e6d98c);
    const std::vector<std::vector<TraceRaster::Line>> lineSets {
        { { 2.6f, 0.0f, haze, true }, { 1.2f, 0.0f, ink, true } },
        { { 1.2f, 0.0f, ink, true }, { 2.6f, 0.0f, haze, true } },
        { { 1.0f, -0.7f, glow, false }, { 1.0f, 0.7f, glow, false }, { 0.9f, 0.0f, ink, true } },
        { { 3.0f, 0.4f, haze, false }, { 1.5f, -0.3f, ink, true }, { 3.0f, -1.0f, glow, true } },
        { { 2.6f, 0.0f, haze, true }, { 1.2f, 0.0f, ink, true }, { 0.5f, 0.0f, glow, true } },
        { { 1.4f, 0.0f, ink, true } },
    };
    TraceRaster kept;
    int step = 0;
    for (const bool wide : { true, false })
    {
        kept.setWidestEncoding (encodingFor (wide));
        for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            for (const float scale : { 1.0f, 1.25f, 2.0f })
                for (const float corner : { 0.0f, 2.0f })
                    for (size_t set = 0; set < lineSets.size(); ++set, ++step)
                    {
                        const auto& lines = lineSets[set];
                        const int w = static_cast<int> (std::ceil (96.0f * scale)), h = static_cast<int> (std::ceil (64.0f * scale));
                        std::vector<float> xs, ys;
                        curveOf (step, xs, ys);
                        const auto before = randomBackground (format, w, h, step);
                        const auto clip = step % 2 == 0 ? juce::Rectangle<int> (0, 0, w, h) : juce::Rectangle<int> (3, 2, w - 7, h - 5);

                        auto drawn = before.createCopy();
                        {
                            juce::Image::BitmapData data (drawn, juce::Image::BitmapData::readWrite);
                            kept.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), corner, scale);
                            kept.strokeLinesOfTwoWidths ({ &data, clip }, lines.data(), static_cast<int> (lines.size()));
                        }
                        auto expected = before.createCopy();
                        {
                            juce::Image::BitmapData data (expected, juce::Image::BitmapData::readWrite);
                            TraceRaster fresh;
                            fresh.setWidestEncoding (encodingFor (wide));
                            fresh.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), corner, scale);
                            strokeEachWidth (fresh, { &data, clip }, lines);
                        }
                        EXPECT_EQ (firstDifference (drawn, expected), juce::String())
                            << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << scale << " corner " << corner << " lines " << set
                            << " step " << step << (wide ? "" : " narrow");
                    }
    }
}
