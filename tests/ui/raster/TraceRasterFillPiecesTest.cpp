// The fill under a curve held to the bit against a plain model of its arithmetic, one pixel at a
// time: each pixel column takes the pieces of the flattened curve that lie in it, a piece that
// crosses the column's side cut there at the point interpolated from the piece's own start; the
// rows the curve crosses take the area below the edge at each row boundary, a group of four
// boundaries wholly above the edge or wholly below its lowest point settled without the pieces;
// a row's coverage level is the difference of the areas at its two boundaries in 256ths. Long
// pieces that cross several columns (sharp corners, points far apart, zoom 2.0) and short ones
// (rounded corners at zoom 1.0), each with the wide ways on and off.

#include "ui/raster/TraceRaster.h"

#include "ui/raster/TraceRasterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
struct Piece
{
    float dx, low, high, halfInvSpan;
};

// Every pixel's level (0 none, 2..254, 256 whole; level 1 reads as 0, as a blend at it leaves a
// pixel as it was) in the columns wholly inside the curve's span, -1 elsewhere: the fill of the
// curve (px, py; physical pixels) down to the row `edge` (a whole row), inside clip.
std::vector<int> modelLevels (const std::vector<float>& px, const std::vector<float>& py, int w, int h, juce::Rectangle<int> clip,
                              float edge)
{
    std::vector<int> levels (static_cast<size_t> (w * h), -1);
    const auto xl = px.front(), xr = px.back();
    const int firstRow = clip.getY(), rowEnd = std::min (clip.getBottom(), static_cast<int> (edge));
    for (int x = std::max (clip.getX(), static_cast<int> (std::ceil (xl))); x < clip.getRight() && static_cast<float> (x + 1) <= xr; ++x)
    {
        const auto a = static_cast<float> (x), b = static_cast<float> (x + 1);
        std::vector<Piece> pieces;
        float low = 1.0e30f, high = -1.0e30f, width = 0.0f, weighted = 0.0f;
        for (size_t j = 0; j + 1 < px.size(); ++j)
        {
            const auto x0 = px[j], x1 = px[j + 1];
            const auto xa = std::max (x0, a), xb = std::min (x1, b);
            if (! (x1 > x0) || ! (xb > xa))
                continue;
            const auto at = [&] (float v) { return py[j] + (py[j + 1] - py[j]) * ((v - x0) / (x1 - x0)); };
            const auto ya = xa == x0 ? py[j] : at (xa), yb = xb == x1 ? py[j + 1] : at (xb);
            const auto lo = std::min (ya, yb), hi = std::max (ya, yb), dx = xb - xa;
            pieces.push_back ({ dx, lo, hi, hi > lo ? 0.5f / (hi - lo) : 0.0f });
            low = std::min (low, lo);
            high = std::max (high, hi);
            width += dx;
            weighted += dx * 0.5f * (lo + hi);
        }
        for (int r = clip.getY(); r < clip.getBottom(); ++r)
            levels[static_cast<size_t> (r * w + x)] = 0;
        const int r0 = std::max (firstRow, static_cast<int> (std::floor (low)));
        const int r1 = std::min (rowEnd, static_cast<int> (std::ceil (high)));
        if (r1 > r0)
        {
            const int count = r1 - r0 + 1, padded = (count + 3) & ~3;
            std::vector<float> u (static_cast<size_t> (padded)), area (static_cast<size_t> (padded));
            for (int k = 0; k < padded; ++k)
                u[static_cast<size_t> (k)] = std::min (edge, static_cast<float> (std::min (r0 + k, r1)));
            for (int k = 0; k < padded; k += 4)
                for (int q = k; q < k + 4; ++q)
                {
                    const auto v = u[static_cast<size_t> (q)];
                    float sum = 0.0f;
                    if (u[static_cast<size_t> (k + 3)] <= low)
                        sum = 0.0f;
                    else if (u[static_cast<size_t> (k)] >= high)
                        sum = width * v - weighted;
                    else
                        for (const auto& p : pieces)
                        {
                            const auto above = std::max (v - p.low, 0.0f), below = std::max (v - p.high, 0.0f);
                            const auto t = above - below;
                            sum += (t * p.halfInvSpan * t + below) * p.dx;
                        }
                    area[static_cast<size_t> (q)] = sum;
                }
            for (int r = r0; r < r1; ++r)
            {
                const auto k = static_cast<size_t> (r - r0);
                const auto cover = u[k + 1] > u[k] ? area[k + 1] - area[k] : 0.0f;
                const auto level = static_cast<int> (cover * 256.0f + 0.5f);
                levels[static_cast<size_t> (r * w + x)] = level >= 255 ? 256 : (level > 1 ? level : 0);
            }
        }
        for (int r = std::max ({ clip.getY(), r1, static_cast<int> (std::ceil (high)) }); r < rowEnd; ++r)
            levels[static_cast<size_t> (r * w + x)] = 256;
    }
    return levels;
}

struct Case
{
    const char* what;
    float scale, cornerRadius, spacing; // spacing: design pixels between the trace's points
};

const Case cases[] = {
    { "rounded corners, a point a column, zoom 1.0", 1.0f, 2.0f, 1.0f },
    { "rounded corners, zoom 1.5", 1.5f, 2.0f, 1.0f },
    { "sharp corners, points far apart, zoom 2.0", 2.0f, 0.0f, 3.3f },
    { "sharp corners, zoom 1.25", 1.25f, 0.0f, 2.6f },
    { "rounded corners, wide columns, zoom 2.0", 2.0f, 2.0f, 4.0f },
};

TEST (TraceRasterFillPieces, CoverageMatchesThePieceModelToTheLevel)
{
    constexpr int designW = 300, designH = 120;
    for (const auto& c : cases)
        for (const bool wide : { true, false })
            for (unsigned seed = 1; seed <= 3; ++seed)
            {
                SCOPED_TRACE (testing::Message() << c.what << (wide ? ", wide" : ", narrow") << ", seed " << seed);
                std::mt19937 random (seed);
                std::uniform_real_distribution<float> level (6.0f, 110.0f);
                std::vector<float> xs, ys;
                for (float x = 4.3f; x < designW - 4.0f; x += c.spacing)
                {
                    xs.push_back (x);
                    ys.push_back (level (random));
                }
                TraceRaster painter;
                painter.setWidestEncoding (wide ? Encoding::avx512 : Encoding::sse2);
                painter.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), c.cornerRadius, c.scale);
                const int w = static_cast<int> (designW * c.scale), h = static_cast<int> (designH * c.scale);
                const juce::Rectangle<int> clip { 0, 3, w, h - 3 };
                const auto bottom = 112.0f; // a whole row at every scale used
                RowGradient white;
                white.set (juce::Colours::white, juce::Colours::white, 0.0f, static_cast<float> (designH), c.scale);
                const auto got = test::coverageLevels (w, h, [&] (juce::Image::BitmapData& d) {
                    painter.fillUnder ({ &d, clip }, bottom, white);
                });
                const auto expected = modelLevels (painter.curveX(), painter.curveY(), w, h, clip, bottom * c.scale);
                int compared = 0, differing = 0;
                for (size_t i = 0; i < got.size(); ++i)
                {
                    if (expected[i] < 0)
                        continue;
                    ++compared;
                    if (got[i] != expected[i] && differing++ < 5)
                        ADD_FAILURE() << "pixel " << i % static_cast<size_t> (w) << ", " << i / static_cast<size_t> (w) << ": level " << got[i]
                                      << ", the model " << expected[i];
                }
                EXPECT_EQ (differing, 0);
                EXPECT_GT (compared, w * (h - 3) * 9 / 10);
            }
}
} // namespace
