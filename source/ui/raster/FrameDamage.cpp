#include "ui/raster/FrameDamage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace sorbel
{
const juce::RectangleList<int>& FrameDamage::between (const juce::Image& previous, const juce::Image& next, const DrawnRows* onlyRows)
{
    found.clear();
    firstRow.clear();
    lastRow.clear();
    if (! next.isValid())
        return found;
    if (! previous.isValid() || previous.getFormat() != next.getFormat() || previous.getBounds() != next.getBounds())
    {
        found.add (next.getBounds());
        return found;
    }

    const int w = next.getWidth(), h = next.getHeight();
    const juce::Image::BitmapData a (previous, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (next, juce::Image::BitmapData::readOnly);
    const auto stride = static_cast<size_t> (b.pixelStride);
    const int strips = (w + stripWidth - 1) / stripWidth;

    // A strip's rectangle runs from the first row where it differs to the last: looked for from
    // the top down, then (for the strips that differ) from the bottom up, so that the rows between
    // are never compared.
    firstRow.assign (static_cast<size_t> (strips), h);
    lastRow.assign (static_cast<size_t> (strips), -1);

    if (onlyRows != nullptr && ! onlyRows->isEverything() && onlyRows->getWidth() == w && onlyRows->getHeight() == h)
    {
        // Each strip is read only within its rows, strip by strip (the traces' rows differ from
        // strip to strip, and below the filled curves most of a strip's rows are left out): from
        // the first down to where the images first differ, then from its end up to where they
        // last differ.
        const auto& from = onlyRows->firstRows();
        const auto& to = onlyRows->endRows();
        for (int s = 0; s < strips; ++s)
        {
            const auto i = static_cast<size_t> (s);
            const auto x = s * stripWidth;
            const auto bytes = static_cast<size_t> (std::min (stripWidth, w - x)) * stride;
            const auto offset = static_cast<size_t> (x) * stride;
            const int hi = std::min (h, to[i]);
            const auto differs = [&] (int y) {
                return std::memcmp (a.getLinePointer (y) + offset, b.getLinePointer (y) + offset, bytes) != 0;
            };
            int y = std::max (0, from[i]);
            while (y < hi && ! differs (y))
                ++y;
            if (y >= hi)
                continue;
            firstRow[i] = y;
            // It differs at its first row, so the search up ends there at the latest.
            int last = hi - 1;
            while (last > y && ! differs (last))
                --last;
            lastRow[i] = last;
        }
    }
    else
        compareWhole (a, b, w, h);

    for (int s = 0; s < strips; ++s)
    {
        const auto first = firstRow[static_cast<size_t> (s)];
        const auto last = lastRow[static_cast<size_t> (s)];
        if (last < first)
            continue;
        const int x = s * stripWidth;
        found.addWithoutMerging ({ x, first, std::min (stripWidth, w - x), last + 1 - first });
    }
    simplify (found, rectanglesPerRepaint);
    return found;
}

void FrameDamage::compareWhole (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int w, int h)
{
    const auto stride = static_cast<size_t> (b.pixelStride);
    const auto rowBytes = static_cast<size_t> (w) * stride;
    const int strips = (w + stripWidth - 1) / stripWidth;
    // Neighbouring strips still looked for are compared as one span; a span that differs is then
    // looked at strip by strip, and what is left of it goes on as spans.
    spans.clear();
    spans.push_back ({ 0, strips });
    for (int y = 0; y < h && ! spans.empty(); ++y)
        settle (a, b, rowBytes, y, firstRow);
    findLastRows (a, b, w, h);
}

void FrameDamage::findLastRows (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int w, int h)
{
    const auto stride = static_cast<size_t> (b.pixelStride);
    const auto rowBytes = static_cast<size_t> (w) * stride;
    const int strips = (w + stripWidth - 1) / stripWidth;

    spans.clear();
    for (int s = 0; s < strips; ++s)
    {
        if (firstRow[static_cast<size_t> (s)] == h)
            continue;
        if (! spans.empty() && spans.back().end == s)
            ++spans.back().end;
        else
            spans.push_back ({ s, s + 1 });
    }
    // Each of these differs at its first row, so the search ends there at the latest.
    for (int y = h - 1; y >= 0 && ! spans.empty(); --y)
        settle (a, b, rowBytes, y, lastRow);
}

void FrameDamage::settle (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, size_t rowBytes, int y, std::vector<int>& rowOf)
{
    const auto stride = static_cast<size_t> (b.pixelStride);
    const auto* pa = a.getLinePointer (y);
    const auto* pb = b.getLinePointer (y);
    const auto stripAt = [stride] (int s) { return static_cast<size_t> (s * stripWidth) * stride; };
    nextSpans.clear();
    for (const auto span : spans)
    {
        const auto from = stripAt (span.first), to = std::min (stripAt (span.end), rowBytes);
        if (std::memcmp (pa + from, pb + from, to - from) == 0)
        {
            nextSpans.push_back (span);
            continue;
        }
        int run = -1; // the first strip of a run still looked for
        for (int s = span.first; s < span.end; ++s)
        {
            const auto at = stripAt (s);
            if (std::memcmp (pa + at, pb + at, std::min (stripAt (s + 1), rowBytes) - at) != 0)
            {
                rowOf[static_cast<size_t> (s)] = y;
                if (run >= 0)
                    nextSpans.push_back ({ run, s });
                run = -1;
            }
            else if (run < 0)
            {
                run = s;
            }
        }
        if (run >= 0)
            nextSpans.push_back ({ run, span.end });
    }
    spans.swap (nextSpans);
}

void FrameDamage::simplify (juce::RectangleList<int>& area, int maxRects)
{
    auto n = area.getNumRectangles();
    if (n <= maxRects)
        return;

    // Without allocating: a list longer than the buffer (never seen) becomes its bounding box.
    constexpr int capacity = 128;
    if (n > capacity)
    {
        const auto bounds = area.getBounds();
        area.clear();
        area.addWithoutMerging (bounds);
        return;
    }

    // The rectangles as their edges and area (a list holds no empty rectangle, so a union is
    // just the outer edges).
    struct Box
    {
        int x0, y0, x1, y1;
        std::int64_t size;
    };
    const auto boxOf = [] (int x0, int y0, int x1, int y1) {
        return Box { x0, y0, x1, y1, static_cast<std::int64_t> (x1 - x0) * (y1 - y0) };
    };
    std::array<Box, capacity> rects;
    n = 0;
    for (const auto& r : area)
        rects[static_cast<size_t> (n++)] = boxOf (r.getX(), r.getY(), r.getRight(), r.getBottom());
    const auto unionOf = [&boxOf] (const Box& a, const Box& b) {
        return boxOf (std::min (a.x0, b.x0), std::min (a.y0, b.y0), std::max (a.x1, b.x1), std::max (a.y1, b.y1));
    };

    // What merging each pair adds, kept between merges (one entry per pair, 64 kB of stack): a
    // merge changes only the pairs of the rectangle it grows and of the one moved into the freed
    // place. The pairs are searched in the same order as before, so the same pair wins every tie.
    std::array<std::int64_t, capacity * (capacity - 1) / 2> added;
    const auto at = [&added] (int i, int j) -> std::int64_t& {
        const auto lo = std::min (i, j), hi = std::max (i, j);
        return added[static_cast<size_t> (hi * (hi - 1) / 2 + lo)];
    };
    const auto costOf = [&rects] (int i, int j) {
        const auto& a = rects[static_cast<size_t> (i)];
        const auto& b = rects[static_cast<size_t> (j)];
        const auto w = std::max (a.x1, b.x1) - std::min (a.x0, b.x0), h = std::max (a.y1, b.y1) - std::min (a.y0, b.y0);
        return static_cast<std::int64_t> (w) * h - a.size - b.size;
    };
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i)
            at (i, j) = costOf (i, j);

    // Each rectangle's cheapest partner after it (the first of equals) and what merging them
    // adds: the cheapest pair is then the first of the rows' cheapest, as a search of every pair
    // in order finds it.
    std::array<int, capacity> partner;
    std::array<std::int64_t, capacity> partnerCost;
    const auto findPartner = [&] (int i) {
        partner[static_cast<size_t> (i)] = -1;
        partnerCost[static_cast<size_t> (i)] = std::numeric_limits<std::int64_t>::max();
        for (int j = i + 1; j < n; ++j)
            if (const auto cost = at (i, j); cost < partnerCost[static_cast<size_t> (i)])
            {
                partnerCost[static_cast<size_t> (i)] = cost;
                partner[static_cast<size_t> (i)] = j;
            }
    };
    const auto offer = [&] (int i, int j) {
        const auto cost = at (i, j);
        auto& best = partnerCost[static_cast<size_t> (i)];
        auto& with = partner[static_cast<size_t> (i)];
        if (cost < best || (cost == best && j < with))
        {
            best = cost;
            with = j;
        }
    };
    for (int i = 0; i < n; ++i)
        findPartner (i);

    while (n > std::max (1, maxRects))
    {
        int bestA = 0;
        for (int i = 1; i < n; ++i)
            if (partnerCost[static_cast<size_t> (i)] < partnerCost[static_cast<size_t> (bestA)])
                bestA = i;
        const int bestB = partner[static_cast<size_t> (bestA)];
        auto& grown = rects[static_cast<size_t> (bestA)];
        grown = unionOf (grown, rects[static_cast<size_t> (bestB)]);
        rects[static_cast<size_t> (bestB)] = rects[static_cast<size_t> (n - 1)];
        --n;
        const bool moved = bestB < n; // the last rectangle now stands in the merged one's place
        if (moved)
            for (int k = 0; k < n; ++k)
                if (k != bestB)
                    at (bestB, k) = at (n, k);
        for (int k = 0; k < n; ++k)
            if (k != bestA)
                at (bestA, k) = costOf (bestA, k);

        // Rows whose cheapest partner changed or left look again; the others take the grown and
        // the moved rectangle as offers.
        for (int i = 0; i < n; ++i)
        {
            const auto with = partner[static_cast<size_t> (i)];
            if (i == bestA || (moved && i == bestB) || with == bestA || with == bestB || with == n)
            {
                findPartner (i);
                continue;
            }
            if (i < bestA)
                offer (i, bestA);
            if (moved && i < bestB)
                offer (i, bestB);
        }
    }
    area.clear();
    for (int i = 0; i < n; ++i)
    {
        const auto& r = rects[static_cast<size_t> (i)];
        area.addWithoutMerging (juce::Rectangle<int>::leftTopRightBottom (r.x0, r.y0, r.x1, r.y1));
    }
}

void FrameDamage::addInComponentUnits (juce::RectangleList<int>& area, const juce::RectangleList<int>& imageArea, float scale)
{
    const auto s = scale > 0.0f ? scale : 1.0f;
    for (const auto& r : imageArea)
    {
        const auto x0 = static_cast<int> (std::floor (static_cast<float> (r.getX()) / s));
        const auto y0 = static_cast<int> (std::floor (static_cast<float> (r.getY()) / s));
        const auto x1 = static_cast<int> (std::ceil (static_cast<float> (r.getRight()) / s));
        const auto y1 = static_cast<int> (std::ceil (static_cast<float> (r.getBottom()) / s));
        // A frame shown at another scale than it was drawn for is resampled, and a pixel there
        // takes in its neighbours: one unit more on each side.
        area.add (juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).expanded (1));
    }
}
} // namespace sorbel
