#include "ui/raster/DrawnRows.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
void DrawnRows::begin (int w, int h)
{
    width = std::max (0, w);
    height = std::max (0, h);
    const auto strips = static_cast<size_t> ((width + stripWidth - 1) / stripWidth);
    first.assign (strips, height);
    end.assign (strips, 0);
    everything = false;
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
    }
}

void DrawnRows::addInStripOf (int x, int firstRow, int endRow) noexcept
{
    if (everything || x < 0 || x >= width)
        return;
    firstRow = std::max (0, firstRow);
    endRow = std::min (height, endRow);
    if (endRow <= firstRow)
        return;
    auto& f = first[static_cast<size_t> (x / stripWidth)];
    auto& e = end[static_cast<size_t> (x / stripWidth)];
    f = std::min (f, firstRow);
    e = std::max (e, endRow);
}

void DrawnRows::addCurve (const float* x, const float* y, int count, float scale, float margin, juce::Rectangle<int> clip, bool filled,
                          int fillEnd) noexcept
{
    clip = clip.getIntersection ({ 0, 0, width, height });
    if (everything || count <= 0 || clip.isEmpty())
        return;
    const auto left = static_cast<float> (clip.getX()), right = static_cast<float> (clip.getRight() - 1);
    const int clipTop = clip.getY(), clipEnd = clip.getBottom();
    fillEnd = std::min (fillEnd, clipEnd);
    // Each piece from a point to the next, grown by the margin: the strips its columns fall in
    // take its rows (x never decreases, so a piece spans one strip or a few neighbours).
    for (int i = 0; i < count; ++i)
    {
        const int j = std::min (i + 1, count - 1);
        const auto x0 = std::max (left, x[i] * scale - margin), x1 = std::min (right, x[j] * scale + margin);
        if (x1 < x0)
            continue;
        const auto ya = y[i] * scale, yb = y[j] * scale;
        const int top = std::max (clipTop, static_cast<int> (std::floor (std::min (ya, yb) - margin)));
        const int bottom = filled ? fillEnd : std::min (clipEnd, static_cast<int> (std::ceil (std::max (ya, yb) + margin)) + 1);
        if (bottom <= top)
            continue;
        const int s0 = static_cast<int> (x0) / stripWidth, s1 = static_cast<int> (x1) / stripWidth;
        for (int s = s0; s <= s1; ++s)
        {
            auto& f = first[static_cast<size_t> (s)];
            auto& e = end[static_cast<size_t> (s)];
            f = std::min (f, top);
            e = std::max (e, bottom);
        }
    }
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
    for (size_t s = 0; s < first.size(); ++s)
    {
        first[s] = std::min (a.first[s], b.first[s]);
        end[s] = std::max (a.end[s], b.end[s]);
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
