// A thin line segment filled as the renderer fills the path Path::addLineSegment makes of it, but
// without the path, its flattening iterator, a heap-allocated edge table or the clip's region
// machinery: the four corners are stepped into a small table of crossings, row by row, exactly as
// the library's edge table steps a path's lines, and the rows are handed to the library's own
// solid-colour filler in its own order. Render thread.

#include "ui/raster/OffThreadGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sorbel
{
namespace
{
// The table: up to `maxRows` rows; each edge leaves at most one crossing per 1/256 of a row, so
// a row holds at most four edges' 256 crossings.
constexpr int maxRows = 8;
constexpr int maxCrossingsPerRow = 4 * 256;

struct Crossing
{
    int x, level;
};

struct CrossingRows
{
    std::vector<Crossing> crossings = std::vector<Crossing> (static_cast<size_t> (maxRows) * maxCrossingsPerRow);
    std::array<int, maxRows> counts {};

    Crossing* row (int y) noexcept { return crossings.data() + static_cast<size_t> (y) * maxCrossingsPerRow; }
};
} // namespace

bool OffThreadRenderer::fillLineSegment (juce::Line<float> line, float thickness)
{
    auto& state = *stack;
    if (state.clip == nullptr || stampMade != nullptr || ! state.fillType.isColour() || state.image.getFormat() != juce::Image::ARGB)
        return false;

    // The path's corners as Path::addLineSegment places them, and as the flattening iterator
    // moves them into the image's pixels.
    const auto reversed = line.reversed();
    const float half = thickness * 0.5f;
    std::array<juce::Point<float>, 4> corners { line.getPointAlongLine (0, half), line.getPointAlongLine (0, -half),
                                                reversed.getPointAlongLine (0, half), reversed.getPointAlongLine (0, -half) };
    const auto transform = state.transform.getTransformWith ({});
    if (! transform.isIdentity())
        for (auto& c : corners)
            transform.transformPoint (c.x, c.y);

    float left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const auto& c : corners)
    {
        // (Far off any picture, or not a number: the library's fill.)
        if (! (std::abs (c.x) < 1.0e6f && std::abs (c.y) < 1.0e6f))
            return false;
        left = std::min (left, c.x);
        right = std::max (right, c.x);
        top = std::min (top, c.y);
        bottom = std::max (bottom, c.y);
    }
    // Every pixel the path's own table (its bounds a pixel wider all round) could reach lies in
    // this box: when the clip holds the box, that table is neither cut nor clamped, and its rows
    // do not depend on where it starts.
    const auto box = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::floor (left)) - 2, static_cast<int> (std::floor (top)) - 2,
                                                               static_cast<int> (std::ceil (right)) + 2, static_cast<int> (std::ceil (bottom)) + 2);
    // The table's rows: each crossing's sub-row (a corner's y in 1/256 pixel, rounded) lies at or
    // below the top's whole row and above the bottom's next one.
    const int firstRow = static_cast<int> (std::floor (top));
    const int rows = static_cast<int> (std::ceil (bottom)) - firstRow;
    if (rows > maxRows || ! clipHolds (box))
        return false;

    thread_local CrossingRows table;
    std::fill (table.counts.begin(), table.counts.begin() + rows, 0);

    // The edge table's steps along each line of the closed outline (the closing line only when it
    // moves, as the iterator gives it).
    const int topLimit = firstRow * 256;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const auto from = corners[i], to = corners[(i + 1) % corners.size()];
        if (i + 1 == corners.size() && from == to)
            break;
        int y1 = juce::roundToInt (from.y * 256.0f);
        int y2 = juce::roundToInt (to.y * 256.0f);
        if (y1 == y2)
            continue;
        y1 -= topLimit;
        y2 -= topLimit;
        const int startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        const double startX = 256.0f * from.x;
        const double multiplier = (to.x - from.x) / (to.y - from.y);
        const int stepSize = juce::jlimit (1, 256, 256 / (1 + static_cast<int> (std::abs (multiplier))));
        do
        {
            const int step = juce::jmin (stepSize, y2 - y1, 256 - (y1 & 255));
            const int x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            const int y = y1 / 256;
            if (y >= rows)
                return false; // never: the rows hold every crossing (and nothing is drawn yet)
            table.row (y)[table.counts[static_cast<size_t> (y)]++] = { x, direction * step };
            y1 += step;
        } while (y1 < y2);
    }

    const juce::Image::BitmapData pixels (state.image, juce::Image::BitmapData::readWrite);
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false> filler (pixels, state.fillType.colour.getPixelARGB());
    for (int y = 0; y < rows; ++y)
    {
        // The row's crossings in order of x, those at one x taken together, as running levels of
        // non-zero winding (the last one none).
        auto* items = table.row (y);
        int count = table.counts[static_cast<size_t> (y)];
        if (count <= 0)
            continue;
        std::sort (items, items + count, [] (const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int kept = 0, level = 0;
        for (int i = 0; i < count;)
        {
            const int x = items[i].x;
            for (; i < count && items[i].x == x; ++i)
                level += items[i].level;
            const int corrected = std::abs (level);
            items[kept++] = { x, corrected >= 256 ? 255 : corrected };
        }
        items[kept - 1].level = 0;
        count = kept;

        // The edge table's iteration over the row.
        if (count < 2)
            continue;
        filler.setEdgeTableYPos (firstRow + y);
        int x = items[0].x;
        int levelAccumulator = 0;
        for (int i = 0; i + 1 < count; ++i)
        {
            const int runLevel = items[i].level;
            const int endX = items[i + 1].x;
            const int endOfRun = endX / 256;
            if (endOfRun == x / 256)
                levelAccumulator += (endX - x) * runLevel;
            else
            {
                levelAccumulator += (0x100 - (x & 0xff)) * runLevel;
                levelAccumulator /= 256;
                x /= 256;
                if (levelAccumulator > 0)
                {
                    if (levelAccumulator >= 255)
                        filler.handleEdgeTablePixelFull (x);
                    else
                        filler.handleEdgeTablePixel (x, levelAccumulator);
                }
                if (runLevel > 0)
                {
                    const int numPix = endOfRun - ++x;
                    if (numPix > 0)
                        filler.handleEdgeTableLine (x, numPix, runLevel);
                }
                levelAccumulator = (endX & 0xff) * runLevel;
            }
            x = endX;
        }
        levelAccumulator /= 256;
        if (levelAccumulator > 0)
        {
            x /= 256;
            if (levelAccumulator >= 255)
                filler.handleEdgeTablePixelFull (x);
            else
                filler.handleEdgeTablePixel (x, levelAccumulator);
        }
    }
    return true;
}

void fillLineSegment (juce::Graphics& g, juce::Line<float> line, float thickness, juce::Path& scratch)
{
    if (g.getInternalContext().isClipEmpty())
        return;
    if (auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext()))
        if (renderer->fillLineSegment (line, thickness))
            return;
    scratch.clear();
    scratch.addLineSegment (line, thickness);
    g.fillPath (scratch);
}
} // namespace sorbel
