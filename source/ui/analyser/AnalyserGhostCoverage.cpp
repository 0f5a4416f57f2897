/*
 * Reduces an image to the strips that hold its non-transparent pixels. The measuring pass first
 * records the top and bottom covered row of each column, then sweeps the columns from left to
 * right and merges neighbours into rectangles. The results stay until the next measure or clear,
 * and an empty strip list beside a non-empty box means the whole box is to be drawn.
 */
#include "ui/analyser/AnalyserGhostCoverage.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
void GhostCoverage::clear() noexcept
{
    box = {};
    rects.clear();
    clip.clear();
}

void GhostCoverage::measure (const juce::Image& image)
{
    clear();
    if (! image.isValid())
        return;

    const int w = image.getWidth(), h = image.getHeight();
    columnTop.assign (static_cast<size_t> (w), -1);
    columnBottom.assign (static_cast<size_t> (w), -1);

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data.getPixelColour (x, y).getARGB() != 0)
            {
                // Rows are visited from top to bottom, so the first hit in a column is its top and
                // the last one its bottom.
                auto& t = columnTop[static_cast<size_t> (x)];
                if (t < 0)
                    t = y;
                columnBottom[static_cast<size_t> (x)] = y;
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    if (right < 0)
        return;
    box = { left, top, right - left + 1, bottom - top + 1 };

    // One place beyond maxRects, because an extra strip is stored as the sign that there are too
    // many.
    if (rects.capacity() < static_cast<size_t> (maxRects + 1))
        rects.reserve (static_cast<size_t> (maxRects + 1));

    bool open = false;
    int x0 = 0, y0 = 0, y1 = 0;
    long long rowSum = 0;
    const auto close = [&] (int endColumn) {
        if (! open)
            return;
        open = false;
        if (rects.size() <= static_cast<size_t> (maxRects))
            rects.emplace_back (x0 - margin, y0 - margin, std::max (0, endColumn - x0 + 2 * margin),
                                std::max (0, y1 - y0 + 1 + 2 * margin));
    };

    // Runs one column past the box on purpose: that column counts as empty and closes the last
    // strip.
    for (int x = box.getX(); x <= box.getRight(); ++x)
    {
        const bool filled = x < w && columnTop[static_cast<size_t> (x)] >= 0;
        if (! filled)
        {
            close (x);
            continue;
        }
        const int t = columnTop[static_cast<size_t> (x)], b = columnBottom[static_cast<size_t> (x)];
        const int rows = b - t + 1;
        if (! open)
        {
            open = true;
            x0 = x;
            y0 = t;
            y1 = b;
            rowSum = rows;
            continue;
        }
        const int joinedTop = std::min (y0, t), joinedBottom = std::max (y1, b);
        // Two columns of 10 rows, 0 to 9 and 5 to 14, need 15 * 2 = 30, just within 1.5 * 20, and
        // are joined; with 6 to 15 it is 32 and a new strip starts.
        const long long joinedArea = static_cast<long long> (joinedBottom - joinedTop + 1) * (x - x0 + 1);
        if (static_cast<double> (joinedArea) <= 1.5 * static_cast<double> (rowSum + rows))
        {
            y0 = joinedTop;
            y1 = joinedBottom;
            rowSum += rows;
        }
        else
        {
            close (x);
            open = true;
            x0 = x;
            y0 = t;
            y1 = b;
            rowSum = rows;
        }
    }
    close (box.getRight() + 1);

    if (rects.size() > static_cast<size_t> (maxRects))
        rects.clear();
    for (const auto& r : rects)
        clip.add (r);
}

int GhostCoverage::coveragePercent() const noexcept
{
    if (box.isEmpty())
        return -1;
    if (rects.empty())
        return 100;
    // Grown strips can overlap and reach past the box, so the result can exceed 100.
    long long area = 0;
    for (const auto& r : rects)
        area += static_cast<long long> (r.getWidth()) * r.getHeight();
    return static_cast<int> (std::lround (static_cast<double> (area) * 100.0 / (static_cast<double> (box.getWidth()) * box.getHeight())));
}
} // namespace sorbel
