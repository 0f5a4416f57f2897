// How close the trace painter's lines come to the true line: the set of points within half the
// line's width of the curve (round where it turns and, when round-ended, round past its ends; a
// square end cuts the line straight down where the curve ends). A model written here finds the
// true line's top and bottom in every one of 512 thin slices of each pixel column, exactly in
// double precision (for an x-monotone curve every column of the line is one run), and sums the
// covered height of each pixel row over the slices. Its own error is taken as the difference
// from the same sum over 256 slices. The painter's lines are held, pixel by pixel, to within
// 2/255 of that coverage (plus half a level of rounding and the model's own error), and over each
// case its mean error to no more than that of the line whose edges are the true edges sampled
// every quarter pixel and at every vertex of the curve, joined straight (computed here exactly).

#include "ui/raster/TraceRaster.h"

#include "ui/raster/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::TraceRaster;
using sorbel::test::coveredBetween;

struct Curve
{
    std::vector<double> x, y;
};

// The true line's top (sign 1) or bottom (sign -1) at x: the least (greatest) y within r of the
// polyline, or none (returns false) where x is further than r from it.
bool trueEdge (const Curve& c, double r, double x, double sign, double& out)
{
    const auto n = c.x.size();
    auto best = 1.0e300;
    bool any = false;
    // The pieces that reach within r of x (x never decreases along the curve).
    const auto lo = static_cast<size_t> (std::lower_bound (c.x.begin(), c.x.end(), x - r) - c.x.begin());
    const auto from = lo > 0 ? lo - 1 : 0;
    for (auto i = from; i < n && c.x[i] <= x + r; ++i)
    {
        const auto dx = x - c.x[i];
        if (std::abs (dx) <= r)
        {
            best = std::min (best, sign * c.y[i] - std::sqrt (r * r - dx * dx));
            any = true;
        }
        if (i + 1 == n)
            break;
        // The piece's side of the line: the piece moved by r along its normal, where it lies over x.
        const auto ax = c.x[i], ay = sign * c.y[i], bx = c.x[i + 1], by = sign * c.y[i + 1];
        const auto len = std::hypot (bx - ax, by - ay);
        if (! (bx > ax) || len <= 0.0)
            continue;
        const auto ux = (bx - ax) / len, uy = (by - ay) / len;
        const auto ox = ax + r * uy, oy = ay - r * ux;
        const auto t = (x - ox) / (bx - ax);
        if (t >= 0.0 && t <= 1.0)
        {
            best = std::min (best, oy + t * (by - ay));
            any = true;
        }
    }
    out = sign * best;
    return any;
}

// The coverage of each pixel (w x h) by the true line moved down by dy, its columns cut to
// [xa, xb], summed over `slices` slices of each pixel column.
std::vector<double> trueCoverage (const Curve& c, double r, double dy, double xa, double xb, int w, int h, int slices)
{
    std::vector<double> cover (static_cast<size_t> (w * h), 0.0);
    for (int px = 0; px < w; ++px)
        for (int k = 0; k < slices; ++k)
        {
            const auto x = px + (k + 0.5) / slices;
            double top = 0.0, bottom = 0.0;
            if (x < xa || x > xb || ! trueEdge (c, r, x, 1.0, top) || ! trueEdge (c, r, x, -1.0, bottom))
                continue;
            top += dy;
            bottom += dy;
            for (int row = std::max (0, static_cast<int> (std::floor (top))); row < std::min (h, static_cast<int> (std::ceil (bottom))); ++row)
                cover[static_cast<size_t> (row * w + px)] += std::max (0.0, std::min (bottom, row + 1.0) - std::max (top, static_cast<double> (row))) / slices;
        }
    return cover;
}

// The coverage of each pixel by the line whose edges are the true ones sampled every quarter
// pixel from a quarter-pixel boundary and at every vertex, joined straight, moved down by dy and
// cut to [xa, xb].
std::vector<double> sampledCoverage (const Curve& c, double r, double dy, double xa, double xb, int w, int h)
{
    const auto x0 = c.x.front() - r, x1 = c.x.back() + r;
    std::vector<double> xs;
    for (auto g = std::floor (x0 / 0.25) * 0.25; g <= x1 + 0.25; g += 0.25)
        xs.push_back (std::clamp (g, x0, x1));
    xs.insert (xs.end(), c.x.begin(), c.x.end());
    std::sort (xs.begin(), xs.end());
    xs.erase (std::unique (xs.begin(), xs.end()), xs.end());
    std::vector<double> top, bottom;
    for (const auto x : xs)
    {
        double t = 0.0, b = 0.0;
        trueEdge (c, r, x, 1.0, t);
        trueEdge (c, r, x, -1.0, b);
        top.push_back (t + dy);
        bottom.push_back (b + dy);
    }
    std::vector<double> cover (static_cast<size_t> (w * h), 0.0);
    for (size_t i = 0; i + 1 < xs.size(); ++i)
    {
        const auto a = std::max (xs[i], xa), b = std::min (xs[i + 1], xb);
        if (! (b > a))
            continue;
        const auto at = [&] (const std::vector<double>& v, double x) { return v[i] + (v[i + 1] - v[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]); };
        for (int px = std::max (0, static_cast<int> (std::floor (a))); px < std::min (w, static_cast<int> (std::ceil (b))); ++px)
        {
            const auto ca = std::max (a, static_cast<double> (px)), cb = std::min (b, px + 1.0);
            if (! (cb > ca))
                continue;
            const auto ua = at (top, ca), ub = at (top, cb), la = at (bottom, ca), lb = at (bottom, cb);
            const auto r0 = std::max (0, static_cast<int> (std::floor (std::min (ua, ub))));
            const auto r1 = std::min (h, static_cast<int> (std::ceil (std::max (la, lb))));
            for (int row = r0; row < r1; ++row)
                cover[static_cast<size_t> (row * w + px)] += coveredBetween (ca, cb, ua, ub, la, lb, row, row + 1.0);
        }
    }
    return cover;
}

// The alpha an opaque white drawn at a coverage leaves on a clear pixel: the coverage rounded to
// 256ths, blended as the pixel's blend scales a colour (full from 255/256 on).
int alphaOf (double coverage)
{
    const auto level = static_cast<int> (coverage * 256.0 + 0.5);
    return level >= 255 ? 255 : (level > 0 ? (255 * level) >> 8 : 0);
}

// Curves over a 96 x 64 design area: steep noise at the analyser's column spacing, a gentle wave,
// a flat run, one-point spikes (cusps up and down), a zigzag of sharp turns, near-vertical steps
// (two points 0.02 apart), short pieces (a tenth of a pixel) of small noise, and a line falling
// and rising at 89 degrees.
std::vector<float> shapeX, shapeY;
void shape (int which)
{
    juce::Random random (which + 41);
    shapeX.clear();
    shapeY.clear();
    const auto add = [] (float x, float y) {
        shapeX.push_back (x);
        shapeY.push_back (y);
    };
    switch (which)
    {
        case 0: for (int k = 0; k < 88; ++k) add (4.0f + k, 12.0f + 40.0f * random.nextFloat()); break;
        case 1: for (int k = 0; k < 60; ++k) add (4.3f + 1.5f * k, 30.0f + 14.0f * std::sin (0.09f * k)); break;
        case 2: add (5.2f, 30.4f); add (90.7f, 30.4f); break;
        case 3: for (int k = 0; k < 44; ++k) add (4.0f + 2.0f * k, k % 5 == 2 ? 6.0f : (k % 5 == 4 ? 58.0f : 32.0f)); break;
        case 4: for (int k = 0; k < 30; ++k) add (6.0f + 2.7f * k, k % 2 == 0 ? 20.0f : 44.0f); break;
        case 5:
            for (int k = 0; k < 20; ++k)
            {
                const auto x = 5.0f + 4.3f * k, y0 = 10.0f + 40.0f * random.nextFloat(), y1 = 10.0f + 40.0f * random.nextFloat();
                add (x, y0);
                add (x + 0.02f, y1);
            }
            break;
        case 6: for (int k = 0; k < 700; ++k) add (8.0f + 0.1f * k, 32.0f + 3.0f * random.nextFloat()); break;
        default:
            add (10.0f, 8.0f);
            add (10.0f + 50.0f / std::tan (juce::degreesToRadians (89.0f)), 58.0f);
            add (60.0f, 57.3f);
            add (60.5f, 9.0f);
            add (88.0f, 9.6f);
            break;
    }
}
constexpr int shapes = 8;
} // namespace

// Each width the editor draws lines at (the analyser's 0.8 and 1.0, the limiter's 0.9, 1.2 and
// 2.6), at zoom 1.0, 1.25 and 2.0, round- and square-ended, on the curve itself and moved by the
// analyser's glow offset, on every shape with sharp and with rounded corners.
TEST (TraceRasterStroke, LinesStayWithinTwoLevelsOfTheTrueLineAndCloserThanSampledEdges)
{
    constexpr int designW = 96, designH = 64;
    const float widths[] = { 0.8f, 0.9f, 1.0f, 1.2f, 2.6f };
    int cases = 0;
    double worstLevels = 0.0, sumNew = 0.0, sumSampled = 0.0, worstModel = 0.0;
    for (const float s : { 1.0f, 1.25f, 2.0f })
        for (int which = 0; which < shapes; ++which)
            for (const float corner : { 0.0f, 2.0f })
                for (const float width : widths)
                    for (const bool roundEnds : { true, false })
                    {
                        const auto offset = roundEnds ? 0.0f : 0.7f;
                        shape (which);
                        TraceRaster raster;
                        raster.setCurve (shapeX.data(), shapeY.data(), static_cast<int> (shapeX.size()), corner, s);
                        const int w = static_cast<int> (std::ceil (designW * s)), h = static_cast<int> (std::ceil (designH * s));
                        juce::Image image (juce::Image::ARGB, w, h, true);
                        {
                            juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
                            raster.stroke ({ &d, { 0, 0, w, h } }, width, offset, juce::Colours::white, roundEnds);
                        }

                        Curve c;
                        for (size_t k = 0; k < raster.curveX().size(); ++k)
                        {
                            c.x.push_back (raster.curveX()[k]);
                            c.y.push_back (raster.curveY()[k]);
                        }
                        const auto r = 0.5 * width * s, dy = static_cast<double> (offset) * s;
                        const auto xa = roundEnds ? c.x.front() - r : c.x.front(), xb = roundEnds ? c.x.back() + r : c.x.back();
                        const auto truth = trueCoverage (c, r, dy, xa, xb, w, h, 512);
                        const auto coarse = trueCoverage (c, r, dy, xa, xb, w, h, 256);
                        const auto sampled = sampledCoverage (c, r, dy, xa, xb, w, h);

                        const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
                        double errorNew = 0.0, errorSampled = 0.0, model = 0.0;
                        int worst = 0;
                        juce::Point<int> worstAt;
                        int touched = 0;
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                            {
                                const auto i = static_cast<size_t> (y * w + x);
                                const auto alpha = d.getPixelColour (x, y).getAlpha();
                                const auto exact = truth[i];
                                const auto fromSampled = alphaOf (sampled[i]);
                                if (alpha == 0 && exact == 0.0 && fromSampled == 0)
                                    continue;
                                ++touched;
                                const auto own = std::abs (coarse[i] - exact);
                                model = std::max (model, 255.0 * own);
                                // Both lines against the true line as the same blend draws it.
                                errorNew += std::abs (alpha - alphaOf (exact));
                                errorSampled += std::abs (fromSampled - alphaOf (exact));
                                // Drawn as a coverage within 2/255 and the model's error of the true one.
                                const auto margin = 2.0 / 255.0 + own;
                                const auto beyond = std::max (alphaOf (exact - margin) - alpha, alpha - alphaOf (exact + margin));
                                if (beyond > worst)
                                {
                                    worst = beyond;
                                    worstAt = { x, y };
                                }
                                worstLevels = std::max (worstLevels, std::abs (alpha - 255.0 * exact) - 255.0 * own);
                            }
                        ASSERT_GT (touched, 0);
                        const auto label = [&] {
                            return "zoom " + std::to_string (s) + " shape " + std::to_string (which) + " corner " + std::to_string (corner)
                                   + " width " + std::to_string (width) + (roundEnds ? " round" : " square");
                        };
                        EXPECT_LE (worst, 0) << label() << " at " << worstAt.toString();
                        EXPECT_LE (errorNew / touched, errorSampled / touched + 1.0e-6)
                            << label() << ": mean error " << errorNew / touched << " / 255 against " << errorSampled / touched;
                        // The model's own error stays well inside the bound it is added to.
                        EXPECT_LE (model, 1.5) << label();
                        worstModel = std::max (worstModel, model);
                        sumNew += errorNew / touched;
                        sumSampled += errorSampled / touched;
                        ++cases;
                    }
    EXPECT_EQ (cases, 3 * shapes * 2 * 5 * 2);
    std::cout << "worst " << worstLevels << " / 255 from the true coverage beyond the model's error (at most " << worstModel << "); mean error "
              << sumNew / cases << " / 255 against " << sumSampled / cases << " for sampled edges\n";
}
