// The trace painter's coverage against a plain model written here in double precision: a pixel
// covered by the area under (or above) a polyline, or by the band between a line's two
// edges, takes the integral of the covered height across it, each linear piece of the edges cut
// where it crosses a row boundary (or the other edge) and summed as trapezoids. The painter sums
// its areas row by row in float, so a coverage on the edge of one 256th may round the other way:
// every channel of every pixel within 1/255 of the model's blend, on random backgrounds, steep
// noise, gentle curves, flat runs on and off the row grid and curves leaving the clip.
// How close a line's edges come to the true line is held by TraceRasterStrokeTest.cpp.

#include "ui/raster/TraceRaster.h"

#include "ui/raster/RasterTestSupport.h"
#include "ui/raster/TraceRasterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::RowGradient;
using sorbel::TraceRaster;
using sorbel::test::coveredBetween;
using sorbel::test::randomBackground;

// A pixel's coverage by the band between two polylines on the same xs, limited to [xa, xb].
double bandCoverage (const std::vector<float>& xs, const std::function<double (size_t)>& upper,
                     const std::function<double (size_t)>& lower, double xa, double xb, int px, int row)
{
    double sum = 0.0;
    const auto c0 = std::max (static_cast<double> (px), xa), c1 = std::min (static_cast<double> (px + 1), xb);
    // The pieces that reach into the column (xs never decreases).
    const auto from = std::lower_bound (xs.begin(), xs.end(), static_cast<float> (c0)) - xs.begin();
    for (auto i = static_cast<size_t> (std::max<std::ptrdiff_t> (from - 1, 0)); i + 1 < xs.size() && xs[i] < c1; ++i)
    {
        const double x0 = xs[i], x1 = xs[i + 1];
        const auto a = std::max (x0, c0), b = std::min (x1, c1);
        if (b <= a || x1 <= x0)
            continue;
        const auto at = [&] (const std::function<double (size_t)>& f, double x) {
            return f (i) + (f (i + 1) - f (i)) * (x - x0) / (x1 - x0);
        };
        sum += coveredBetween (a, b, at (upper, a), at (upper, b), at (lower, a), at (lower, b), row, row + 1);
    }
    return sum;
}

template <typename Pixel>
void blendModel (juce::Image::BitmapData& d, int x, int y, juce::PixelARGB colour, double coverage)
{
    auto* p = reinterpret_cast<Pixel*> (d.getPixelPointer (x, y));
    const auto level = static_cast<int> (coverage * 256.0 + 0.5);
    if (level >= 255)
        p->blend (colour);
    else if (level > 0)
        p->blend (colour, static_cast<juce::uint32> (level));
}

void blendModelPixel (juce::Image::BitmapData& d, int x, int y, juce::PixelARGB colour, double coverage)
{
    if (d.pixelFormat == juce::Image::RGB)
        blendModel<juce::PixelRGB> (d, x, y, colour, coverage);
    else
        blendModel<juce::PixelARGB> (d, x, y, colour, coverage);
}

struct Worst
{
    int channel = 0;
    juce::Point<int> at;
};

Worst worstChannel (const juce::Image& a, const juce::Image& b)
{
    Worst w;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < da.pixelStride; ++c)
            {
                const auto diff = std::abs (static_cast<int> (da.getPixelPointer (x, y)[c]) - static_cast<int> (db.getPixelPointer (x, y)[c]));
                if (diff > w.channel)
                    w = { diff, { x, y } };
            }
    return w;
}

// Two polylines (x never decreasing) on the union of their xs, each taken linearly between its
// own points, over the stretch both cover.
void onCommonXs (const std::vector<float>& ax, const std::vector<float>& ay, const std::vector<float>& bx,
                 const std::vector<float>& by, std::vector<float>& x, std::vector<double>& a, std::vector<double>& b)
{
    const auto at = [] (const std::vector<float>& xs, const std::vector<float>& ys, float v) {
        const auto k = static_cast<size_t> (std::upper_bound (xs.begin(), xs.end(), v) - xs.begin());
        if (k == 0)
            return static_cast<double> (ys.front());
        if (k >= xs.size())
            return static_cast<double> (ys.back());
        const double x0 = xs[k - 1], x1 = xs[k];
        return x1 > x0 ? ys[k - 1] + (static_cast<double> (ys[k]) - ys[k - 1]) * (v - x0) / (x1 - x0) : static_cast<double> (ys[k]);
    };
    x.clear();
    const auto from = std::max (ax.front(), bx.front()), to = std::min (ax.back(), bx.back());
    for (const auto* xs : { &ax, &bx })
        for (const auto v : *xs)
            if (v >= from && v <= to)
                x.push_back (v);
    std::sort (x.begin(), x.end());
    x.erase (std::unique (x.begin(), x.end()), x.end());
    a.clear();
    b.clear();
    for (const auto v : x)
    {
        a.push_back (at (ax, ay, v));
        b.push_back (at (bx, by, v));
    }
}

// Curves (design pixels over a 96 x 64 design area): steep noise, a gentle wave, flat on a row
// boundary, flat inside a row, spikes of one point, and runs above the top and below the bottom.
void curve (int shape, float scale, std::vector<float>& x, std::vector<float>& y)
{
    juce::Random r (shape + 17);
    x.clear();
    y.clear();
    const int n = shape == 4 ? 40 : 90;
    for (int k = 0; k < n; ++k)
    {
        const auto xv = 3.3f + static_cast<float> (k) * 88.0f / static_cast<float> (n - 1);
        float yv = 0.0f;
        switch (shape)
        {
            case 0: yv = 10.0f + 44.0f * r.nextFloat(); break;
            case 1: yv = 30.0f + 12.0f * std::sin (xv * 0.11f); break;
            case 2: yv = 40.0f / scale; break;
            case 3: yv = 21.37f; break;
            case 4: yv = (k % 7 == 3) ? 4.5f : 50.2f; break;
            default: yv = 32.0f + 60.0f * std::sin (xv * 0.07f); break;
        }
        x.push_back (xv);
        y.push_back (yv);
    }
}

constexpr int designW = 96, designH = 64;

// The widest instructions a painter may use: the processor's, or a processor's without AVX.
sorbel::Encoding encodingFor (bool wide)
{
    return wide ? sorbel::Encoding::avx512 : sorbel::Encoding::sse2;
}
// A copy of the background with the lines stroked onto it in one call.
juce::Image strokedCopy (const juce::Image& before, TraceRaster& raster, juce::Rectangle<int> clip, const TraceRaster::Line* lines, int count)
{
    auto image = before.createCopy();
    juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
    raster.strokeLines ({ &d, clip }, lines, count);
    return image;
}

} // namespace

// Under the curve down to a bottom inside the clip, and from a top down to the curve, in one
// colour, against the model's area of each pixel; the whole runs under the curve 32 bytes at a
// time and 16 at a time (and, the wide way, the blocks the curve's lower end crosses 16 pixels at
// a time, each pixel kept or blended by its column).
TEST (TraceRaster, FillsCoverEachPixelByItsExactArea)
{
    int cases = 0;
    for (const bool wideStores : { true, false })
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 6; ++shape)
                for (const float corner : { 0.0f, 2.0f })
                    for (const bool under : { true, false })
                    {
                        const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                        std::vector<float> xs, ys;
                        curve (shape, s, xs, ys);
                        TraceRaster raster;
                        raster.setWidestEncoding (encodingFor (wideStores));
                        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), corner, s);
                        const auto colour = juce::Colour (0x9a31c2e0u + static_cast<juce::uint32> (shape));
                        RowGradient solid;
                        solid.set (colour, colour, 0.0f, static_cast<float> (designH), s);
                        const auto before = randomBackground (format, w, h, 3 + shape);
                        const juce::Rectangle<int> clip { 2, 3, w - 5, h - 7 };
                        // The far end inside the clip, off the row grid.
                        const auto end = under ? 58.3f : 4.6f;

                        auto drawn = before.createCopy();
                        {
                            juce::Image::BitmapData d (drawn, juce::Image::BitmapData::readWrite);
                            if (under)
                                raster.fillUnder ({ &d, clip }, end, solid);
                            else
                                raster.fillAbove ({ &d, clip }, end, solid);
                        }

                        auto expected = before.createCopy();
                        {
                            juce::Image::BitmapData d (expected, juce::Image::BitmapData::readWrite);
                            const auto& cx = raster.curveX();
                            const auto& cy = raster.curveY();
                            const double limit = end * s;
                            const std::function<double (size_t)> curveY = [&] (size_t i) { return static_cast<double> (cy[i]); };
                            const std::function<double (size_t)> far = [&] (size_t) { return limit; };
                            for (int y = clip.getY(); y < clip.getBottom(); ++y)
                                for (int x = clip.getX(); x < clip.getRight(); ++x)
                                {
                                    const auto c = under ? bandCoverage (cx, curveY, far, cx.front(), cx.back(), x, y)
                                                         : bandCoverage (cx, far, curveY, cx.front(), cx.back(), x, y);
                                    blendModelPixel (d, x, y, colour.getPixelARGB(), c);
                                }
                        }
                        const auto worst = worstChannel (drawn, expected);
                        EXPECT_LE (worst.channel, 1) << (wideStores ? "wide " : "narrow ") << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape "
                                                     << shape << " corner " << corner << (under ? " under" : " above") << " at "
                                                     << worst.at.toString();
                        ++cases;
                    }
    EXPECT_EQ (cases, 288);
}

// Fills under and above the curve with the rows the curve crosses taken several at a time
// against the same fills pixel by pixel through Pixel::blend: the same pixels to the bit, in a
// gradient whose every row differs (opaque at one end, so that whole pixels take the colour
// whole), with the far end below the curve, inside the rows it crosses and beyond the clip.
TEST (TraceRaster, FillsTakenSeveralRowsAtATimeMatchEachPixelBlendedAlone)
{
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 6; ++shape)
                for (const bool under : { true, false })
                    for (const float end : { 4.6f, 30.3f, 58.3f, 90.0f })
                    {
                        const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                        std::vector<float> xs, ys;
                        curve (shape, s, xs, ys);
                        TraceRaster raster;
                        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), shape % 2 == 0 ? 2.0f : 0.0f, s);
                        RowGradient gradient;
                        gradient.set (juce::Colour (0xff31c2e0u), juce::Colour (0x10e0a040u), 0.0f, static_cast<float> (designH), s);
                        const auto before = randomBackground (format, w, h, 31 + shape);
                        const juce::Rectangle<int> clip { 2, 3, w - 5, h - 7 };
                        const auto draw = [&] (juce::Image& image) {
                            juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
                            if (under)
                                raster.fillUnder ({ &d, clip }, end, gradient);
                            else
                                raster.fillAbove ({ &d, clip }, end, gradient);
                        };
                        auto together = before.createCopy();
                        draw (together);
                        const auto alone = sorbel::test::fillPixelByPixel (before, raster, clip, gradient,
                                                                            [under, end] (TraceRaster& painter, const TraceRaster::Target& target,
                                                                                          const RowGradient& g) {
                                                                                if (under)
                                                                                    painter.fillUnder (target, end, g);
                                                                                else
                                                                                    painter.fillAbove (target, end, g);
                                                                            });
                        const auto worst = worstChannel (together, alone);
                        EXPECT_EQ (worst.channel, 0) << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape " << shape
                                                     << (under ? " under to " : " above from ") << end << " at " << worst.at.toString();
                        ++cases;
                    }
    EXPECT_EQ (cases, 288);
}

// Lines of several widths and offsets, round- and square-ended, one after another in one pass:
// each pixel takes each line's band between the line's two edges (moved by its offset, cut at the
// curve's ends when square), blended in the lines' order; each column's areas eight rows at a time
// and four at a time.
TEST (TraceRaster, LinesCoverEachPixelByTheBandBetweenTheirEdges)
{
    struct Set
    {
        float width;
        int count;
        TraceRaster::Line lines[3];
    };
    const Set sets[] = {
        { 1.0f, 3, { { 1.0f, -0.7f, juce::Colour (0x30be2a78u), false }, { 1.0f, 0.7f, juce::Colour (0x30be2a78u), false },
                     { 1.0f, 0.0f, juce::Colour (0xf0ec3a6au), true } } },
        { 0.8f, 1, { { 0.8f, 0.0f, juce::Colour (0x7388ccffu), false } } },
        { 2.6f, 1, { { 2.6f, 0.0f, juce::Colour (0xe0e6d98cu), true } } },
    };
    int cases = 0;
    for (const bool wide : { true, false })
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 6; ++shape)
                for (const auto& set : sets)
                {
                    const float corner = shape % 2 == 0 ? 2.0f : 0.0f;
                    const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                    std::vector<float> xs, ys;
                    curve (shape, s, xs, ys);
                    TraceRaster raster;
                    raster.setWidestEncoding (encodingFor (wide));
                    raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), corner, s);
                    const auto before = randomBackground (format, w, h, 11 + shape);
                    const juce::Rectangle<int> clip { 1, 2, w - 3, h - 5 };

                    const auto drawn = strokedCopy (before, raster, clip, set.lines, set.count);

                    auto expected = before.createCopy();
                    {
                        juce::Image::BitmapData d (expected, juce::Image::BitmapData::readWrite);
                        std::vector<float> ex;
                        std::vector<double> top, bottom;
                        onCommonXs (raster.edgeTopX(), raster.edgeTopY(), raster.edgeBottomX(), raster.edgeBottomY(), ex, top, bottom);
                        const auto r = 0.5 * set.width * s;
                        const double xl = raster.curveX().front(), xr = raster.curveX().back();
                        for (int y = clip.getY(); y < clip.getBottom(); ++y)
                            for (int x = clip.getX(); x < clip.getRight(); ++x)
                                for (int l = 0; l < set.count; ++l)
                                {
                                    const auto& line = set.lines[l];
                                    const double dy = line.offsetY * s;
                                    const std::function<double (size_t)> upper = [&] (size_t i) { return top[i] + dy; };
                                    const std::function<double (size_t)> lower = [&] (size_t i) { return bottom[i] + dy; };
                                    const auto xa = line.roundEnds ? xl - r : xl, xb = line.roundEnds ? xr + r : xr;
                                    blendModelPixel (d, x, y, line.colourValue.getPixelARGB(), bandCoverage (ex, upper, lower, xa, xb, x, y));
                                }
                    }
                    const auto worst = worstChannel (drawn, expected);
                    EXPECT_LE (worst.channel, 1) << (wide ? "wide " : "narrow ") << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale "
                                                 << s << " shape " << shape << " width " << set.width << " at " << worst.at.toString();
                    ++cases;
                }
    EXPECT_EQ (cases, 216);
}

// A stroke's lines taken together column by column (each line's row boundaries one after the
// other in one pass per edge, eight rows' levels and four pixels at a time) against the same
// lines drawn one at a time, pixel by pixel through Pixel::blend: the same pixels to the bit, on
// random backgrounds with and without alpha, with square ends cutting some of the lines in the
// end columns and opaque colours that cover whole pixels, with the areas eight boundaries at a
// time and four.
TEST (TraceRaster, LinesTakenTogetherMatchEachLineDrawnPixelByPixel)
{
    struct Set
    {
        int count;
        TraceRaster::Line lines[4];
    };
    const Set sets[] = {
        { 3, { { 1.0f, -0.7f, juce::Colour (0x30be2a78u), false }, { 1.0f, 0.7f, juce::Colour (0x30be2a78u), false },
               { 1.0f, 0.0f, juce::Colour (0xf0ec3a6au), true } } },
        { 4, { { 2.6f, 0.0f, juce::Colour (0xffe6d98cu), true }, { 2.6f, 1.3f, juce::Colour (0x80102030u), false },
               { 2.6f, -0.4f, juce::Colour (0xff00ff00u), true }, { 2.6f, 2.1f, juce::Colour (0x07ffffffu), false } } },
        { 1, { { 0.8f, 0.0f, juce::Colour (0x7388ccffu), false } } },
    };
    int cases = 0;
    for (const bool wide : { true, false })
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (int shape = 0; shape < 6; ++shape)
                for (const auto& set : sets)
                {
                    const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                    std::vector<float> xs, ys;
                    curve (shape, s, xs, ys);
                    TraceRaster raster;
                    raster.setWidestEncoding (encodingFor (wide));
                    raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), shape % 2 == 0 ? 2.0f : 0.0f, s);
                    const auto before = randomBackground (format, w, h, 23 + shape);
                    const juce::Rectangle<int> clip { 1, 2, w - 3, h - 5 };

                    const auto together = strokedCopy (before, raster, clip, set.lines, set.count);
                    const auto alone = sorbel::test::linesPixelByPixel (before, raster, clip, set.lines, set.count);
                    const auto worst = worstChannel (together, alone);
                    EXPECT_EQ (worst.channel, 0) << (wide ? "wide " : "narrow ") << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape " << shape
                                                 << " lines " << set.count << " at " << worst.at.toString();
                    ++cases;
                }
    EXPECT_EQ (cases, 216);
}

// Lines of one stroke set several rows apart (each pixel column's rows taken eight at a time for
// all its lines together: a line starting or ending inside a group of eight, or missing a group)
// against the same lines drawn one at a time, pixel by pixel through Pixel::blend: the same pixels
// to the bit, for spreads that put the lines' first rows at every place in a group.
TEST (TraceRaster, LinesRowsApartTakenTogetherMatchEachLineDrawnPixelByPixel)
{
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.25f, 2.0f })
            for (const int shape : { 0, 1, 5 })
                for (int step = 1; step <= 9; ++step)
                {
                    // The lines' shifts (design pixels): up and down by a spread of about a row per step.
                    const auto spread = 0.83f * static_cast<float> (step) / s;
                    const TraceRaster::Line lines[] = { { 1.0f, 0.0f, juce::Colour (0xf0ec3a6au), true },
                                                        { 1.0f, spread, juce::Colour (0x9020e040u), false },
                                                        { 1.0f, -0.6f * spread, juce::Colour (0xff1030a0u), true },
                                                        { 1.0f, 1.7f * spread, juce::Colour (0x30ffffffu), false } };
                    const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                    std::vector<float> xs, ys;
                    curve (shape, s, xs, ys);
                    TraceRaster raster;
                    raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, s);
                    const auto before = randomBackground (format, w, h, 5 + step);
                    const juce::Rectangle<int> clip { 0, 1, w, h - 1 };

                    const auto together = strokedCopy (before, raster, clip, lines, 4);
                    const auto alone = sorbel::test::linesPixelByPixel (before, raster, clip, lines, 4);
                    const auto worst = worstChannel (together, alone);
                    EXPECT_EQ (worst.channel, 0) << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape " << shape
                                                 << " step " << step << " at " << worst.at.toString();
                    ++cases;
                }
    EXPECT_EQ (cases, 162);
}

// A column's lines whose row boundaries fill two to four groups of eight, and more (each edge's
// pieces taken once for all of the boundaries, the groups wholly above the edge or below it
// settled without them): the same pixels to the bit as each line drawn alone, pixel by pixel,
// with its areas four boundaries at a time. Steep noise and gentle curves, two to four lines close
// together and spread apart, at scales that put the lines across every place in a row.
TEST (TraceRaster, LinesOfAColumnTakenInOneGoOverTheEdgesPiecesMatchEachLineAlone)
{
    struct Set
    {
        int count;
        float offsets[4];
    };
    const Set sets[] = {
        { 2, { 0.0f, 0.7f } },          { 3, { -0.7f, 0.7f, 0.0f } },     { 3, { 0.0f, 1.6f, 3.1f } },
        { 4, { -0.7f, 0.7f, 0.0f, 0.35f } }, { 4, { 0.0f, 2.4f, -1.9f, 4.7f } }, { 4, { 0.0f, 6.0f, -6.5f, 11.0f } },
    };
    const juce::Colour colours[] = { juce::Colour (0x30be2a78u), juce::Colour (0xc0204080u), juce::Colour (0xf0ec3a6au),
                                     juce::Colour (0x60ffffffu) };
    int cases = 0;
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float s : { 1.0f, 1.5f, 2.0f, 3.0f })
            for (const int shape : { 0, 1, 5 })
                for (const float width : { 1.0f, 2.6f })
                    for (const auto& set : sets)
                    {
                        TraceRaster::Line lines[4];
                        for (int l = 0; l < set.count; ++l)
                            lines[l] = { width, set.offsets[l], colours[l], l % 2 == 0 };
                        const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                        std::vector<float> xs, ys;
                        curve (shape, s, xs, ys);
                        TraceRaster raster;
                        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, s);
                        const auto before = randomBackground (format, w, h, 31 + shape);
                        const juce::Rectangle<int> clip { 0, 1, w, h - 1 };

                        const auto together = strokedCopy (before, raster, clip, lines, set.count);
                        // Each line alone, its areas four boundaries at a time (as a processor without AVX takes them).
                        TraceRaster narrow;
                        narrow.setWidestEncoding (encodingFor (false));
                        narrow.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, s);
                        const auto alone = sorbel::test::linesPixelByPixel (before, narrow, clip, lines, set.count);
                        const auto worst = worstChannel (together, alone);
                        EXPECT_EQ (worst.channel, 0) << (format == juce::Image::RGB ? "RGB" : "ARGB") << " scale " << s << " shape " << shape
                                                     << " width " << width << " lines " << set.count << " at " << worst.at.toString();
                        ++cases;
                    }
    EXPECT_EQ (cases, 288);
}

// A curve of lines shorter than twice the corner radius (the analyser's one point per pixel
// column), its corners rounded, against JUCE's own: the path juce::Path::createPathWithRoundedCorners
// makes of it, flattened by juce::PathFlatteningIterator, with each point that repeats the one
// before it taken once. The painter keeps the same points in the same order, none twice in a row.
TEST (TraceRaster, ACurveOfShortLinesKeepsEachOfJucesFlattenedPointsOnce)
{
    juce::Random random (7);
    int cases = 0;
    for (const float s : { 1.0f, 1.25f, 2.0f })
        for (const float step : { 1.0f, 2.0f, 3.5f })
        {
            std::vector<float> xs, ys;
            float y = 30.0f;
            for (int k = 0; k < 200; ++k)
            {
                xs.push_back (2.5f + step * static_cast<float> (k));
                ys.push_back (y);
                y = std::clamp (y + (random.nextFloat() - 0.5f) * 12.0f, 2.0f, 60.0f);
            }
            TraceRaster raster;
            raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, s);

            juce::Path line;
            line.startNewSubPath (xs[0], ys[0]);
            for (size_t k = 1; k < xs.size(); ++k)
                line.lineTo (xs[k], ys[k]);
            const auto rounded = line.createPathWithRoundedCorners (2.0f);
            std::vector<juce::Point<float>> expected;
            juce::PathFlatteningIterator it (rounded, juce::AffineTransform::scale (s));
            const auto keep = [&expected] (float px, float py) {
                if (expected.empty() || expected.back() != juce::Point<float> (px, py))
                    expected.push_back ({ px, py });
            };
            bool first = true;
            while (it.next())
            {
                if (first)
                    keep (it.x1, it.y1);
                first = false;
                keep (it.x2, it.y2);
            }

            const auto& cx = raster.curveX();
            const auto& cy = raster.curveY();
            ASSERT_EQ (cx.size(), expected.size()) << "scale " << s << " step " << step;
            for (size_t k = 0; k < cx.size(); ++k)
            {
                EXPECT_NEAR (cx[k], expected[k].x, 1.0e-3f * s) << "scale " << s << " step " << step << " point " << k;
                EXPECT_NEAR (cy[k], expected[k].y, 1.0e-3f * s) << "scale " << s << " step " << step << " point " << k;
                if (k > 0)
                {
                    EXPECT_FALSE (cx[k] == cx[k - 1] && cy[k] == cy[k - 1]) << "scale " << s << " step " << step << " point " << k;
                }
            }
            ++cases;
        }
    EXPECT_EQ (cases, 9);
}

namespace
{
// Pieces placed one by one and their spans finished in one pass (eight or four at a time where
// the processor can): each piece's width, its lowest and highest y and 0.5 / (highest - lowest),
// 0 where it is flat, as worked out here piece by piece, for counts that leave every remainder.
TEST (TraceRaster, EdgePiecesFinishedTogetherMatchEachPieceWorkedOutAlone)
{
    juce::Random random (42);
    for (const bool wide : { true, false })
    for (int count = 0; count <= 13; ++count)
    {
        TraceRaster::EdgePieces pieces;
        pieces.resize (count + 3);
        std::vector<float> xa, ya, xb, yb;
        for (int k = 0; k < count; ++k)
        {
            xa.push_back (random.nextFloat() * 100.0f);
            xb.push_back (xa.back() + random.nextFloat());
            ya.push_back (random.nextFloat() * 50.0f);
            // Every third piece flat, the others either way up, some by a hair.
            yb.push_back (k % 3 == 0 ? ya.back() : ya.back() + (random.nextFloat() - 0.5f) * (k % 2 == 0 ? 1.0e-5f : 8.0f));
            pieces.place (k, xa.back(), ya.back(), xb.back(), yb.back());
        }
        pieces.finishSpans (count, wide);
        for (int k = 0; k < count; ++k)
        {
            const auto i = static_cast<size_t> (k);
            const auto lo = std::min (ya[i], yb[i]), hi = std::max (ya[i], yb[i]);
            EXPECT_EQ (pieces.dx[i], xb[i] - xa[i]) << count << " " << k;
            EXPECT_EQ (pieces.low[i], lo) << count << " " << k;
            EXPECT_EQ (pieces.high[i], hi) << count << " " << k;
            EXPECT_EQ (pieces.halfInvSpan[i], hi > lo ? 0.5f / (hi - lo) : 0.0f) << count << " " << k;
        }
    }
}
} // namespace
