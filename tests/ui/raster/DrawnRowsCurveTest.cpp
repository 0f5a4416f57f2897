// The rows a curve's drawing records (DrawnRows::addCurve) against a plain model written here:
// every piece from a point to the next, grown by the margin, rounded to rows on its own and added
// to each strip it reaches, and under a filled curve each strip's whole rows from the first row
// below every piece that reaches it. The records must be equal field by field: curves of noise,
// of steps and of flat runs, at several scales and margins, inside whole and cut clips, filled
// and not, and records that already hold rows from an earlier curve.

#include "ui/raster/DrawnRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
constexpr int strip = DrawnRows::stripWidth;

// What a record holds, per strip.
struct Record
{
    std::vector<int> first, end, fillFirst, fillEnd;
    std::uint64_t key = 0;
};

Record recordOf (const DrawnRows& rows)
{
    return { rows.firstRows(), rows.endRows(), rows.fillOnlyFirstRows(), rows.fillOnlyEndRows(), rows.getFillKey() };
}

// The model: a record of the same size, changed piece by piece.
struct Model
{
    Record r;
    int width = 0, height = 0;

    void begin (int w, int h)
    {
        width = w;
        height = h;
        const auto strips = static_cast<size_t> ((w + strip - 1) / strip);
        r = { std::vector<int> (strips, h), std::vector<int> (strips, 0), std::vector<int> (strips, 0), std::vector<int> (strips, h), 0 };
    }

    void cut (size_t s, int from, int to)
    {
        auto& a = r.fillFirst[s];
        auto& b = r.fillEnd[s];
        if (a >= b || to <= a || from >= b)
            return;
        if (b - std::max (a, to) >= std::min (b, from) - a)
            a = std::max (a, to);
        else
            b = std::min (b, from);
    }

    void addCurve (const std::vector<float>& x, const std::vector<float>& y, float scale, float margin, juce::Rectangle<int> clip,
                   bool filled, int fillEnd, std::uint64_t key)
    {
        clip = clip.getIntersection ({ 0, 0, width, height });
        const int count = static_cast<int> (x.size());
        if (count == 0 || clip.isEmpty())
            return;
        fillEnd = std::min (fillEnd, clip.getBottom());
        std::vector<int> cover (r.first.size(), clip.getY());
        for (int i = 0; i < count; ++i)
        {
            const int j = std::min (i + 1, count - 1);
            const float x0 = std::max (static_cast<float> (clip.getX()), x[i] * scale - margin);
            const float x1 = std::min (static_cast<float> (clip.getRight() - 1), x[j] * scale + margin);
            if (x1 < x0)
                continue;
            const float ya = y[i] * scale, yb = y[j] * scale;
            const int top = std::max (clip.getY(), static_cast<int> (std::floor (std::min (ya, yb) - margin)));
            const int below = static_cast<int> (std::ceil (std::max (ya, yb) + margin)) + 1;
            const int bottom = filled ? fillEnd : std::min (clip.getBottom(), below);
            for (int s = static_cast<int> (x0) / strip; s <= static_cast<int> (x1) / strip; ++s)
            {
                const auto k = static_cast<size_t> (s);
                if (filled)
                    cover[k] = std::max (cover[k], below);
                if (bottom <= top)
                    continue;
                r.first[k] = std::min (r.first[k], top);
                r.end[k] = std::max (r.end[k], bottom);
                if (! filled)
                    cut (k, top, bottom);
            }
        }
        if (! filled)
            return;
        for (size_t k = 0; k < r.first.size(); ++k)
        {
            const int c0 = std::max (clip.getX(), static_cast<int> (k) * strip);
            const int c1 = std::min (clip.getRight(), static_cast<int> (k + 1) * strip);
            if (c1 <= c0)
                continue;
            const bool whole = x.front() * scale <= static_cast<float> (c0) && x.back() * scale >= static_cast<float> (c1);
            r.fillFirst[k] = std::max (r.fillFirst[k], whole ? cover[k] : fillEnd);
            r.fillEnd[k] = std::min (r.fillEnd[k], fillEnd);
        }
        const auto mix = [this] (std::uint64_t v) { r.key = (r.key * 1000003ull) ^ v; };
        mix (key);
        mix (static_cast<std::uint32_t> (fillEnd));
        mix ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (clip.getX())) << 32) | static_cast<std::uint32_t> (clip.getY()));
        mix ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (clip.getRight())) << 32)
             | static_cast<std::uint32_t> (clip.getBottom()));
    }
};

enum class Shape
{
    noise,
    steps,
    flat
};

// A trace's points in design pixels over [x0, x1), x never decreasing (some points repeat an x).
void makeCurve (Shape shape, float x0, float x1, float step, float yTop, float yBottom, unsigned seed, std::vector<float>& x,
                std::vector<float>& y)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (yTop, yBottom);
    x.clear();
    y.clear();
    float v = level (random);
    for (float at = x0; at < x1; at += step)
    {
        x.push_back (at);
        if (shape == Shape::noise)
            v = level (random);
        else if (shape == Shape::steps && (random() % 9) == 0)
            v = level (random);
        y.push_back (v);
        if (random() % 13 == 0)
        {
            // A point again at the same x (the curve's end points come so).
            x.push_back (at);
            y.push_back (level (random));
        }
    }
}

struct Case
{
    const char* what;
    Shape shape;
    float scale, margin, step;
    juce::Rectangle<int> clip; // design pixels, scaled with the frame
    bool filled;
    float yTop, yBottom; // where the curve wanders (design pixels)
};

const Case cases[] = {
    { "noise filled at zoom 1.0", Shape::noise, 1.0f, 4.0f, 1.0f, { 40, 20, 380, 180 }, true, 30.0f, 190.0f },
    { "noise filled at zoom 1.5", Shape::noise, 1.5f, 5.0f, 1.0f, { 40, 20, 380, 180 }, true, 30.0f, 190.0f },
    { "noise filled at zoom 2.0, wide columns", Shape::noise, 2.0f, 6.0f, 4.0f, { 40, 20, 380, 180 }, true, 10.0f, 230.0f },
    { "steps filled, curve above and below the clip", Shape::steps, 1.0f, 4.0f, 1.0f, { 40, 20, 380, 180 }, true, -40.0f, 260.0f },
    { "flat runs filled at zoom 1.25", Shape::flat, 1.25f, 4.5f, 8.0f, { 0, 0, 420, 240 }, true, 100.0f, 100.0f },
    { "noise filled, clip cut inside strips", Shape::noise, 1.0f, 4.0f, 0.5f, { 45, 27, 301, 150 }, true, 20.0f, 200.0f },
    { "curve past both sides of the clip", Shape::noise, 1.5f, 3.0f, 2.0f, { 60, 10, 200, 200 }, true, 20.0f, 200.0f },
    { "noise, lines only", Shape::noise, 1.0f, 4.0f, 1.0f, { 40, 20, 380, 180 }, false, 30.0f, 190.0f },
    { "steps, lines only at zoom 2.0", Shape::steps, 2.0f, 2.0f, 1.0f, { 40, 20, 380, 180 }, false, -40.0f, 260.0f },
};

TEST (DrawnRowsCurve, recordsTheRowsEachPieceReaches)
{
    constexpr int frameW = 420, frameH = 240;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int w = static_cast<int> (frameW * c.scale), h = static_cast<int> (frameH * c.scale);
        const auto clip = c.clip.toFloat().transformedBy (juce::AffineTransform::scale (c.scale)).getSmallestIntegerContainer();
        const int fillEnd = static_cast<int> (std::ceil (static_cast<float> (c.clip.getBottom()) * c.scale)) + 1;
        for (unsigned seed = 1; seed <= 6; ++seed)
        {
            DrawnRows rows;
            Model model;
            rows.begin (w, h);
            model.begin (w, h);
            std::vector<float> x, y;
            // One curve, then a second over the same record (as the dry and the wet trace are),
            // then lines along a third.
            for (int curve = 0; curve < 3; ++curve)
            {
                const bool filled = c.filled && curve < 2;
                const float from = curve == 1 ? 20.0f : 35.0f, to = curve == 2 ? 300.0f : 400.0f;
                makeCurve (c.shape, from, to, c.step, c.yTop, c.yBottom, seed * 7 + static_cast<unsigned> (curve), x, y);
                const std::uint64_t key = 0x1000u + static_cast<unsigned> (curve);
                rows.addCurve (x.data(), y.data(), static_cast<int> (x.size()), c.scale, c.margin, clip, filled, fillEnd, key);
                model.addCurve (x, y, c.scale, c.margin, clip, filled, fillEnd, key);
                const auto got = recordOf (rows);
                ASSERT_EQ (got.first, model.r.first) << "curve " << curve << " seed " << seed;
                ASSERT_EQ (got.end, model.r.end) << "curve " << curve << " seed " << seed;
                ASSERT_EQ (got.fillFirst, model.r.fillFirst) << "curve " << curve << " seed " << seed;
                ASSERT_EQ (got.fillEnd, model.r.fillEnd) << "curve " << curve << " seed " << seed;
                ASSERT_EQ (got.key, model.r.key) << "curve " << curve << " seed " << seed;
            }
        }
    }
}
} // namespace
