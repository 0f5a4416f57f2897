#include "ui/raster/DrawnRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorbel
{
namespace
{
// Each piece of a curve from a point to the next, grown by the margin and cut to the columns from
// left to right: visit (first strip, last strip, the piece's two ends' rows as y * scale). x never
// decreases, so a piece spans one strip or a few neighbours.
template <typename VisitPiece>
void forEachPiece (const float* x, const float* y, int count, float scale, float margin, float left, float right, int stripWidth,
                   VisitPiece&& visit)
{
    for (int i = 0; i < count; ++i)
    {
        const int j = std::min (i + 1, count - 1);
        const auto x0 = std::max (left, x[i] * scale - margin), x1 = std::min (right, x[j] * scale + margin);
        if (x1 < x0)
            continue;
        visit (static_cast<int> (x0) / stripWidth, static_cast<int> (x1) / stripWidth, y[i] * scale, y[j] * scale);
    }
}
} // namespace

void DrawnRows::begin (int w, int h)
{
    width = std::max (0, w);
    height = std::max (0, h);
    const auto strips = static_cast<size_t> ((width + stripWidth - 1) / stripWidth);
    first.assign (strips, height);
    end.assign (strips, 0);
    // Nothing drawn yet: every row is the start, which is what no fill makes of it.
    fillOnlyFirst.assign (strips, 0);
    fillOnlyEnd.assign (strips, height);
    stripHigh.resize (strips);
    stripLow.resize (strips);
    fillKey = 0;
    everything = false;
}

void DrawnRows::cutFillOnly (size_t s, int from, int to) noexcept
{
    auto& a = fillOnlyFirst[s];
    auto& b = fillOnlyEnd[s];
    if (a >= b || to <= a || from >= b)
        return;
    const int below = b - std::max (a, to), above = std::min (b, from) - a;
    if (below >= above)
        a = std::max (a, to);
    else
        b = std::min (b, from);
}

void DrawnRows::add (juce::Rectangle<int> area) noexcept
{
    if (everything)
        return;
    area = area.getIntersection ({ 0, 0, width, height });
    if (area.isEmpty())
        return;
    for (int s = area.getX() / stripWidth, last = (area.getRight() - 1) / stripWidth; s <= last; ++s)
    {
        auto& f = first[static_cast<size_t> (s)];
        auto& e = end[static_cast<size_t> (s)];
        f = std::min (f, area.getY());
        e = std::max (e, area.getBottom());
        cutFillOnly (static_cast<size_t> (s), area.getY(), area.getBottom());
    }
}

void DrawnRows::addCurve (const float* x, const float* y, int count, float scale, float margin, juce::Rectangle<int> clip, bool filled,
                          int fillEnd, std::uint64_t key) noexcept
{
    clip = clip.getIntersection ({ 0, 0, width, height });
    if (everything || count <= 0 || clip.isEmpty())
        return;
    const auto left = static_cast<float> (clip.getX()), right = static_cast<float> (clip.getRight() - 1);
    const int clipTop = clip.getY(), clipEnd = clip.getBottom();
    fillEnd = std::min (fillEnd, clipEnd);
    if (! filled)
    {
        // Each piece, grown by the margin: the strips its columns fall in take its rows. The
        // fill-only rows are cut piece by piece, in order.
        forEachPiece (x, y, count, scale, margin, left, right, stripWidth, [&] (int s0, int s1, float ya, float yb) {
            const int top = std::max (clipTop, static_cast<int> (std::floor (std::min (ya, yb) - margin)));
            const int bottom = std::min (clipEnd, static_cast<int> (std::ceil (std::max (ya, yb) + margin)) + 1);
            if (bottom <= top)
                return;
            for (int s = s0; s <= s1; ++s)
            {
                const auto k = static_cast<size_t> (s);
                first[k] = std::min (first[k], top);
                end[k] = std::max (end[k], bottom);
                cutFillOnly (k, top, bottom);
            }
        });
        return;
    }

    // Filled: a strip takes the highest and the lowest point of the pieces that reach it. Its
    // rows follow from those two alone (the margin's sum or difference and the rounding to a row
    // never lower a larger y below a smaller one's row), so the rounding is done once a strip.
    const auto strips = first.size();
    stripHigh.assign (strips, std::numeric_limits<float>::infinity());
    stripLow.assign (strips, -std::numeric_limits<float>::infinity());
    forEachPiece (x, y, count, scale, margin, left, right, stripWidth, [&] (int s0, int s1, float ya, float yb) {
        const auto high = std::min (ya, yb), low = std::max (ya, yb);
        for (int s = s0; s <= s1; ++s)
        {
            const auto k = static_cast<size_t> (s);
            stripHigh[k] = std::min (stripHigh[k], high);
            stripLow[k] = std::max (stripLow[k], low);
        }
    });
    // Under the curve, down to fillEnd, a strip whose columns inside the clip all lie within the
    // curve's span is covered whole from the first row below every piece that reaches it; in the
    // others the fill's rows are not kept. Columns outside the clip are the start in every frame.
    const auto spanFirst = x[0] * scale, spanLast = x[count - 1] * scale;
    for (size_t k = 0; k < strips; ++k)
    {
        int coverTop = clipTop;
        if (stripLow[k] >= stripHigh[k])
        {
            const int top = std::max (clipTop, static_cast<int> (std::floor (stripHigh[k] - margin)));
            coverTop = std::max (coverTop, static_cast<int> (std::ceil (stripLow[k] + margin)) + 1);
            if (top < fillEnd)
            {
                first[k] = std::min (first[k], top);
                end[k] = std::max (end[k], fillEnd);
            }
        }
        const int s = static_cast<int> (k);
        const int c0 = std::max (clip.getX(), s * stripWidth), c1 = std::min (clip.getRight(), (s + 1) * stripWidth);
        if (c1 <= c0)
            continue;
        const bool whole = spanFirst <= static_cast<float> (c0) && spanLast >= static_cast<float> (c1);
        fillOnlyFirst[k] = std::max (fillOnlyFirst[k], whole ? coverTop : fillEnd);
        fillOnlyEnd[k] = std::min (fillOnlyEnd[k], fillEnd);
    }
    const auto mix = [this] (std::uint64_t v) { fillKey = (fillKey * 1000003ull) ^ v; };
    mix (key);
    mix (static_cast<std::uint64_t> (static_cast<std::uint32_t> (fillEnd)));
    mix ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (clip.getX())) << 32) | static_cast<std::uint32_t> (clip.getY()));
    mix ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (clip.getRight())) << 32) | static_cast<std::uint32_t> (clipEnd));
}

void DrawnRows::setToSpanOf (const DrawnRows& a, const DrawnRows& b)
{
    width = a.width;
    height = a.height;
    everything = a.everything || b.everything || a.width != b.width || a.height != b.height;
    if (everything)
        return;
    first.resize (a.first.size());
    end.resize (a.end.size());
    fillOnlyFirst.resize (a.first.size());
    fillOnlyEnd.resize (a.first.size());
    fillKey = a.fillKey;
    const bool sameFills = a.fillKey == b.fillKey;
    for (size_t s = 0; s < first.size(); ++s)
    {
        auto& f = first[s];
        auto& e = end[s];
        f = std::min (a.first[s], b.first[s]);
        e = std::max (a.end[s], b.end[s]);
        // Rows both frames keep as their (same) fills make the start are the same in both.
        const int from = sameFills ? std::max (a.fillOnlyFirst[s], b.fillOnlyFirst[s]) : 0;
        const int to = sameFills ? std::min (a.fillOnlyEnd[s], b.fillOnlyEnd[s]) : 0;
        fillOnlyFirst[s] = from;
        fillOnlyEnd[s] = to;
        if (from >= to || to <= f || from >= e)
            continue;
        if (from <= f && to >= e)
        {
            f = height;
            e = 0;
        }
        else if (to >= e)
            e = from;
        else if (from <= f)
            f = to;
    }
}

double DrawnRows::share() const noexcept
{
    if (everything || width <= 0 || height <= 0)
        return 1.0;
    double pixels = 0.0;
    for (size_t s = 0; s < first.size(); ++s)
        if (first[s] < end[s])
            pixels += static_cast<double> (std::min (stripWidth, width - static_cast<int> (s) * stripWidth)) * (end[s] - first[s]);
    return pixels / (static_cast<double> (width) * height);
}
} // namespace sorbel
