// The trace painter's pixels held to the bit: fills and lines whose clip reaches the image's last
// column and row (where a pixel column is read and written four bytes a pixel only while the
// next pixel is in the image) against the same drawn pixel by pixel through Pixel::blend, and
// every pixel of a table of fills and strokes against digests recorded from the painter as it
// drew them before its column paths were sped up.

#include "ui/raster/TraceRaster.h"

#include "ui/raster/RasterTestSupport.h"
#include "ui/raster/TraceRasterReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::RowGradient;
using sorbel::TraceRaster;
using sorbel::test::randomBackground;


// Steep noise, a wave, a flat run and spikes, over a design area of 96 x 64 (x never decreasing),
// reaching from before the left edge to past the right.
void curve (int shape, std::vector<float>& x, std::vector<float>& y)
{
    juce::Random r (shape + 101);
    x.clear();
    y.clear();
    const int n = shape == 3 ? 30 : 120;
    for (int k = 0; k < n; ++k)
    {
        const auto xv = -1.5f + static_cast<float> (k) * 99.0f / static_cast<float> (n - 1);
        float yv = 0.0f;
        switch (shape)
        {
            case 0: yv = 6.0f + 52.0f * r.nextFloat(); break;
            case 1: yv = 30.0f + 20.0f * std::sin (xv * 0.21f); break;
            case 2: yv = 37.5f; break;
            default: yv = (k % 5 == 2) ? 3.5f : 61.3f; break;
        }
        x.push_back (xv);
        y.push_back (yv);
    }
}

// The lines drawn in one call: the live trace's glow and line, and a wide set of four.
struct LineSet
{
    int count;
    TraceRaster::Line lines[4];
};

const LineSet lineSets[] = {
    { 3, { { 1.0f, -0.7f, juce::Colour (0x30be2a78u), false }, { 1.0f, 0.7f, juce::Colour (0x30be2a78u), false },
           { 1.0f, 0.0f, juce::Colour (0xf0ec3a6au), true } } },
    { 4, { { 2.6f, 0.0f, juce::Colour (0xffe6d98cu), true }, { 2.6f, 1.3f, juce::Colour (0x80102030u), false },
           { 2.6f, -0.4f, juce::Colour (0xff00ff00u), true }, { 2.6f, 2.1f, juce::Colour (0x07ffffffu), false } } },
};

// What is drawn in one case: a fill under the curve down to near the image's bottom or to a
// bottom the curve crosses, a fill from near the top or from a top the curve crosses down to the
// curve, or one of the line sets.
enum class Drawing
{
    under,
    underCrossed,
    above,
    aboveCrossed,
    lines0,
    lines1
};

constexpr Drawing drawings[] = { Drawing::under, Drawing::underCrossed, Drawing::above, Drawing::aboveCrossed, Drawing::lines0, Drawing::lines1 };

void draw (TraceRaster& raster, juce::Image& image, juce::Rectangle<int> clip, Drawing what, const RowGradient& gradient)
{
    juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
    switch (what)
    {
        case Drawing::under: raster.fillUnder ({ &d, clip }, 63.6f, gradient); break;
        case Drawing::underCrossed: raster.fillUnder ({ &d, clip }, 30.3f, gradient); break;
        case Drawing::above: raster.fillAbove ({ &d, clip }, 2.6f, gradient); break;
        case Drawing::aboveCrossed: raster.fillAbove ({ &d, clip }, 41.45f, gradient); break;
        case Drawing::lines0: raster.strokeLines ({ &d, clip }, lineSets[0].lines, lineSets[0].count); break;
        case Drawing::lines1: raster.strokeLines ({ &d, clip }, lineSets[1].lines, lineSets[1].count); break;
    }
}

// The same drawn pixel by pixel through Pixel::blend (a set's lines one at a time) onto a copy of `before`.
juce::Image drawnAlone (TraceRaster& raster, const juce::Image& before, juce::Rectangle<int> clip, Drawing what, const RowGradient& gradient)
{
    if (what == Drawing::lines0 || what == Drawing::lines1)
    {
        const auto& set = lineSets[what == Drawing::lines0 ? 0 : 1];
        return sorbel::test::linesPixelByPixel (before, raster, clip, set.lines, set.count);
    }
    return sorbel::test::fillPixelByPixel (before, raster, clip, gradient,
                                           [what] (TraceRaster& painter, const TraceRaster::Target& target, const RowGradient& g) {
                                               switch (what)
                                               {
                                                   case Drawing::under: painter.fillUnder (target, 63.6f, g); break;
                                                   case Drawing::underCrossed: painter.fillUnder (target, 30.3f, g); break;
                                                   case Drawing::above: painter.fillAbove (target, 2.6f, g); break;
                                                   case Drawing::aboveCrossed: painter.fillAbove (target, 41.45f, g); break;
                                                   case Drawing::lines0:
                                                   case Drawing::lines1: break;
                                               }
                                           });
}

int worstChannel (const juce::Image& a, const juce::Image& b, juce::Point<int>& at)
{
    int worst = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < da.pixelStride; ++c)
            {
                const auto diff = std::abs (static_cast<int> (da.getPixelPointer (x, y)[c]) - static_cast<int> (db.getPixelPointer (x, y)[c]));
                if (diff > worst)
                {
                    worst = diff;
                    at = { x, y };
                }
            }
    return worst;
}

// FNV-1a over every byte of the image's pixels, row by row (not the padding at a row's end).
std::uint64_t digestOf (const juce::Image& image, std::uint64_t h)
{
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < d.height; ++y)
    {
        const auto* row = d.getLinePointer (y);
        for (int k = 0; k < d.width * d.pixelStride; ++k)
        {
            h ^= row[k];
            h *= 0x100000001b3ull;
        }
    }
    return h;
}
} // namespace

// Clips that take the image whole (RGB rows of 3 w bytes with no padding at the end when w is a
// multiple of four, so the last pixel ends the pixels' memory) and that stop one pixel short:
// fills and lines drawn column by column several rows at a time against the same pixel by pixel.
TEST (TraceRasterPixels, ColumnsReachingTheImageEdgesMatchEachPixelBlendedAlone)
{
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 4; ++shape)
                for (const auto what : drawings)
                    for (const bool whole : { true, false })
                    {
                        // 96 x 64 design pixels: 96, 120 and 192 pixels wide (each a multiple of four).
                        const int w = static_cast<int> (std::ceil (96.0f * s)), h = static_cast<int> (std::ceil (64.0f * s));
                        std::vector<float> xs, ys;
                        curve (shape, xs, ys);
                        TraceRaster raster;
                        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), shape % 2 == 0 ? 2.0f : 0.0f, s);
                        RowGradient gradient;
                        gradient.set (juce::Colour (0xff31c2e0u), juce::Colour (0x10e0a040u), 0.0f, 64.0f, s);
                        const auto before = randomBackground (format, w, h, 57 + shape);
                        const auto clip = whole ? juce::Rectangle<int> { 0, 0, w, h } : juce::Rectangle<int> { 0, 0, w - 1, h - 1 };

                        auto together = before.createCopy();
                        draw (raster, together, clip, what, gradient);
                        const auto alone = drawnAlone (raster, before, clip, what, gradient);
                        juce::Point<int> at;
                        EXPECT_EQ (worstChannel (together, alone, at), 0)
                            << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape " << shape << " drawing "
                            << static_cast<int> (what) << (whole ? " whole" : " short") << " at " << at.toString();
                        // Something was drawn at the image's last column.
                        if (whole && what != Drawing::underCrossed && what != Drawing::aboveCrossed)
                        {
                            bool changed = false;
                            for (int y = 0; y < h && ! changed; ++y)
                                changed = together.getPixelAt (w - 1, y) != before.getPixelAt (w - 1, y);
                            EXPECT_TRUE (changed) << "scale " << s << " shape " << shape << " drawing " << static_cast<int> (what);
                        }
                        ++cases;
                    }
    EXPECT_EQ (cases, 288);
}

// A painter keeps its buffers from one curve to the next (the curve's and the lines' edges are
// built over what they held): one painter given curve after curve, with more points and fewer,
// sharp and rounded, at one zoom and another, draws every fill and line of each as a painter of
// its own draws them.
TEST (TraceRasterPixels, APainterGivenCurveAfterCurveDrawsEachAsAFreshPainter)
{
    struct Step
    {
        int shape;
        float scale, corner;
    };
    // Shape 3 has 30 points, the others 120; zoom 2.0 doubles the edges' points.
    const Step steps[] = { { 3, 1.0f, 2.0f }, { 0, 1.0f, 2.0f }, { 3, 1.0f, 2.0f }, { 1, 2.0f, 2.0f }, { 0, 1.25f, 0.0f },
                           { 2, 2.0f, 2.0f }, { 0, 2.0f, 2.0f }, { 3, 1.25f, 0.0f }, { 0, 1.0f, 2.0f } };
    TraceRaster kept;
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& step : steps)
            for (const auto what : drawings)
            {
                const int w = static_cast<int> (std::ceil (96.0f * step.scale)), h = static_cast<int> (std::ceil (64.0f * step.scale));
                std::vector<float> xs, ys;
                curve (step.shape, xs, ys);
                RowGradient gradient;
                gradient.set (juce::Colour (0xff31c2e0u), juce::Colour (0x10e0a040u), 0.0f, 64.0f, step.scale);
                const auto before = randomBackground (format, w, h, 23 + step.shape);
                const juce::Rectangle<int> clip { 2, 1, w - 4, h - 2 };

                // The kept painter's curve is set again for every drawing, as a frame sets it.
                kept.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), step.corner, step.scale);
                auto drawn = before.createCopy();
                draw (kept, drawn, clip, what, gradient);

                TraceRaster fresh;
                fresh.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), step.corner, step.scale);
                auto expected = before.createCopy();
                draw (fresh, expected, clip, what, gradient);

                juce::Point<int> at;
                EXPECT_EQ (worstChannel (drawn, expected, at), 0)
                    << (format == juce::Image::RGB ? "RGB" : "ARGB") << " shape " << step.shape << " scale " << step.scale << " corner "
                    << step.corner << " drawing " << static_cast<int> (what) << " at " << at.toString();
                EXPECT_EQ (kept.curveX(), fresh.curveX());
                // The edges are built for lines only.
                if (what == Drawing::lines0 || what == Drawing::lines1)
                {
                    EXPECT_EQ (kept.edgeTopY(), fresh.edgeTopY());
                    EXPECT_EQ (kept.edgeBottomX(), fresh.edgeBottomX());
                }
                ++cases;
            }
    EXPECT_EQ (cases, 108);
}

// Every pixel of fills and strokes on random backgrounds (RGB and ARGB, zoom 1.0, 1.25 and 2.0,
// the whole image and an inner clip, the wide ways on and off) against the digests of the
// painter's pixels recorded before its column paths were sped up: one digest per format and zoom.
TEST (TraceRasterPixels, PixelsMatchTheRecordedDigests)
{
    struct Expected
    {
        juce::Image::PixelFormat format;
        float scale;
        std::uint64_t digest;
    };
    const Expected expected[] = {
        { juce::Image::RGB, 1.0f, 0x80c81bf9fb1e94edull },  { juce::Image::RGB, 1.25f, 0x6ba31bbc3bd347a5ull },
        { juce::Image::RGB, 2.0f, 0x74368b3d5b364359ull },  { juce::Image::ARGB, 1.0f, 0x075d84204b1e3d39ull },
        { juce::Image::ARGB, 1.25f, 0xfe549fef70a4efd5ull }, { juce::Image::ARGB, 2.0f, 0x9ae78d212037c171ull },
    };
    for (const auto& e : expected)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        const int w = static_cast<int> (std::ceil (96.0f * e.scale)), h0 = static_cast<int> (std::ceil (64.0f * e.scale));
        for (const bool fast : { true, false })
            for (int shape = 0; shape < 4; ++shape)
                for (const auto what : drawings)
                    for (const bool whole : { true, false })
                    {
                        std::vector<float> xs, ys;
                        curve (shape, xs, ys);
                        TraceRaster raster;
                        // The narrow way: what a processor without AVX runs.
                        raster.setWidestEncoding (fast ? sorbel::Encoding::avx512 : sorbel::Encoding::sse2);
                        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), shape % 2 == 0 ? 2.0f : 0.0f, e.scale);
                        RowGradient gradient;
                        gradient.set (juce::Colour (0xff31c2e0u), juce::Colour (0x10e0a040u), 0.0f, 64.0f, e.scale);
                        auto image = randomBackground (e.format, w, h0, 91 + shape);
                        const auto clip = whole ? juce::Rectangle<int> { 0, 0, w, h0 } : juce::Rectangle<int> { 3, 2, w - 7, h0 - 5 };
                        draw (raster, image, clip, what, gradient);
                        h = digestOf (image, h);
                    }
        EXPECT_EQ (h, e.digest) << (e.format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << e.scale << " digest 0x" << std::hex << h;
    }
}
