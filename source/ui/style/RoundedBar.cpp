#include "ui/style/RoundedBar.h"

#include "ui/raster/OffThreadGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{
// The top end's coverage is made with its edge this far down, clear of the table's first row.
constexpr int topEndBaseRow = 4;

bool sameTransform (const juce::AffineTransform& a, const juce::AffineTransform& b) noexcept
{
    return a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat02 == b.mat02 && a.mat10 == b.mat10 && a.mat11 == b.mat11
           && a.mat12 == b.mat12;
}
} // namespace

bool RoundedBar::Geometry::operator== (const Geometry& o) const noexcept
{
    return x == o.x && w == o.w && corner == o.corner && sameTransform (transform, o.transform);
}

void RoundedBar::capture (const juce::EdgeTable& table, juce::Rectangle<int> cols, int firstRow, int rows, EndMask& mask)
{
    // The levels the table hands a filler, pixel by pixel.
    struct Levels
    {
        juce::uint8* base;
        int x0, y0, width, rows;
        juce::uint8* line = nullptr;

        void setEdgeTableYPos (int y) noexcept { line = (y >= y0 && y < y0 + rows) ? base + (y - y0) * width : nullptr; }
        void put (int x, int w, int level) const noexcept
        {
            if (line == nullptr)
                return;
            const int from = std::max (x, x0), to = std::min (x + w, x0 + width);
            if (to > from)
                std::memset (line + (from - x0), level, static_cast<size_t> (to - from));
        }
        void handleEdgeTablePixel (int x, int level) const noexcept { put (x, 1, level); }
        void handleEdgeTablePixelFull (int x) const noexcept { put (x, 1, 255); }
        void handleEdgeTableLine (int x, int w, int level) const noexcept { put (x, w, level); }
        void handleEdgeTableLineFull (int x, int w) const noexcept { put (x, w, 255); }
    };

    mask.rows = rows;
    mask.levels.assign (static_cast<size_t> (rows * cols.getWidth()), 0);
    Levels levels { mask.levels.data(), cols.getX(), firstRow, cols.getWidth(), rows };
    table.iterate (levels);
}

const RoundedBar::EndMask& RoundedBar::topEnd (int subPixel, int rows)
{
    auto& mask = topEnds[static_cast<size_t> (subPixel)];
    if (mask.rows != rows)
    {
        // The same rectangle as the bar, its top edge at the sub-pixel position in row
        // topEndBaseRow, and tall enough that its bottom end lies below the rows kept.
        const auto& t = geometry.transform;
        const float topPixel = static_cast<float> (topEndBaseRow) + static_cast<float> (subPixel) / 256.0f;
        const float top = (topPixel - t.mat12) / t.mat11;
        const float height = (static_cast<float> (rows) + 2.0f * geometry.corner * t.mat11 + 8.0f) / t.mat11;
        juce::Path path;
        path.addRoundedRectangle (geometry.x, top, geometry.w, height, geometry.corner);
        const juce::EdgeTable table (columns.withY (topEndBaseRow).withHeight (rows), path, t);
        capture (table, columns, topEndBaseRow, rows, mask);
    }
    return mask;
}

const RoundedBar::EndMask& RoundedBar::bottomEnd (float bottomInUnits, int firstRow, int rows)
{
    const auto& t = geometry.transform;
    const auto key = (static_cast<std::int64_t> (juce::roundToInt ((t.mat11 * bottomInUnits + t.mat12) * 256.0f)) << 20)
                     ^ (static_cast<std::int64_t> (firstRow) << 8) ^ rows;
    if (bottomMask.rows < 0 || key != bottomKey)
    {
        const float height = (static_cast<float> (rows) + 2.0f * geometry.corner * t.mat11 + 8.0f) / t.mat11;
        juce::Path path;
        path.addRoundedRectangle (geometry.x, bottomInUnits - height, geometry.w, height, geometry.corner);
        const juce::EdgeTable table (columns.withY (firstRow).withHeight (rows), path, t);
        capture (table, columns, firstRow, rows, bottomMask);
        bottomKey = key;
    }
    return bottomMask;
}

bool RoundedBar::fillBand (OffThreadRenderer& renderer, int firstRow, int rows) const
{
    return renderer.fillDeviceBand (columns.getX(), middleRow.levels.data(), columns.getWidth(), firstRow, rows);
}

void RoundedBar::fill (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, const juce::ColourGradient& gradient)
{
    g.setGradientFill (gradient);
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || area.isEmpty())
    {
        g.fillRoundedRectangle (area, cornerSize);
        return;
    }

    const auto t = renderer->getDeviceTransform();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A bar too short or too narrow for its corners is left to the path.
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 <= 0.0f || t.mat11 <= 0.0f || cornerSize > h * 0.5f || cornerSize > w * 0.5f)
    {
        g.fillRoundedRectangle (area, cornerSize);
        return;
    }

    // The side edges where the path's rasteriser puts them: the transform applied as it applies it.
    const float left = t.mat00 * x + t.mat02, right = t.mat00 * (x + w) + t.mat02;
    const Geometry wanted { x, w, cornerSize, t };
    if (! (wanted == geometry))
    {
        geometry = wanted;
        for (auto& mask : topEnds)
            mask.rows = -1;
        bottomMask.rows = -1;
        const int l = static_cast<int> (std::floor (left)) - 1, r = static_cast<int> (std::ceil (right)) + 1;
        columns = { l, 0, r - l, 1 };
        // Every whole row of the straight part is covered as one row of its edge table.
        capture (juce::EdgeTable (juce::Rectangle<float> (left, 0.0f, right - left, 1.0f)), columns, 0, 1, middleRow);
    }

    // Rows in pixels: the top end from the row of the top edge down past its corner, the bottom
    // end from above its corner to the row of the bottom edge, and whole rows between them.
    const float cornerPixels = cornerSize * t.mat11;
    const float top = t.mat11 * y + t.mat12;
    const float bottom = t.mat11 * (y + h) + t.mat12;
    int topRow = static_cast<int> (std::floor (top));
    int subPixel = juce::roundToInt ((top - static_cast<float> (topRow)) * 256.0f);
    if (subPixel >= 256)
    {
        ++topRow;
        subPixel -= 256;
    }
    const int topRows = static_cast<int> (std::ceil (static_cast<float> (subPixel) / 256.0f + cornerPixels)) + 1;
    const int bottomFirst = static_cast<int> (std::floor (bottom - cornerPixels)) - 1;
    const int bottomRows = static_cast<int> (std::ceil (bottom)) + 1 - bottomFirst;
    const int middleFirst = topRow + topRows;
    if (topRow < 0 || middleFirst >= bottomFirst)
    {
        g.fillRoundedRectangle (area, cornerSize);
        return;
    }

    // A gradient that stays from frame to frame is drawn, the way the fill would draw it, into an
    // image as large as the part of the picture the bar can reach; one that moves with the bar is
    // filled through the coverage as it stands. The image holds the gradient only in the bar's
    // columns and in the rows bars drawn with it reached so far, filled further up when a bar
    // reaches higher: a gradient fill's pixel depends on its place alone, so those pixels are the
    // ones a fill of the whole image gives, and a gradient that only stays for two frames costs
    // the rows of one bar instead of the whole image.
    const int imageWidth = columns.getRight(), imageHeight = bottomFirst + bottomRows;
    const bool sameGradient = gradient == gradientDrawn && sameTransform (t, gradientTransform);
    if (! sameGradient)
    {
        if (gradientImage.isValid())
            ++gradientSerial;
        gradientImage = {};
        gradientDrawn = gradient;
        gradientTransform = t;
    }
    else if (! gradientImage.isValid() || gradientImage.getWidth() < imageWidth || gradientImage.getHeight() < imageHeight)
    {
        // An opaque gradient needs no alpha: its rows are then copied, not blended, into the picture
        // (the same pixels: an opaque pixel blended over another replaces it).
        bool opaque = true;
        for (int i = 0; i < gradient.getNumColours(); ++i)
            opaque = opaque && gradient.getColour (i).isOpaque();
        gradientImage = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
        ++gradientSerial;
        gradientFilled = {};
    }
    if (gradientImage.isValid())
    {
        // The rows and columns this bar takes from the image, filled where they are not yet.
        const auto needed = columns.withY (topRow).withBottom (imageHeight).getIntersection (gradientImage.getBounds());
        if (! gradientFilled.contains (needed))
        {
            const auto toFill = gradientFilled.isEmpty() ? needed : gradientFilled.getUnion (needed);
            OffThreadRenderer layer (gradientImage);
            juce::Graphics lg (layer);
            lg.addTransform (t);
            lg.setGradientFill (gradient);
            // Only the pixels not filled yet: the filled ones stay as they are.
            juce::RectangleList<int> missing (toFill);
            missing.subtract (gradientFilled);
            for (const auto& r : missing)
                layer.fillDeviceRect (r);
            gradientFilled = toFill;
        }
    }

    // Coverage, in three parts of whole rows so that each stays a small table: each end's rows
    // over whole columns, cut to the end's levels, and the path's side edges in the rows between.
    const auto paint = [&] (const juce::EdgeTable& shape)
    {
        if (gradientImage.isValid())
            renderer->drawDeviceImageThrough (gradientImage, shape);
        else
            renderer->fillDeviceEdgeTable (shape);
    };
    const auto paintEnd = [&] (const EndMask& mask, int firstRow, int count)
    {
        juce::EdgeTable shape (columns.withY (firstRow).withHeight (count));
        for (int row = 0; row < count; ++row)
            shape.clipLineToMask (columns.getX(), firstRow + row, mask.levels.data() + row * columns.getWidth(), 1, columns.getWidth());
        paint (shape);
    };

    paintEnd (topEnd (subPixel, topRows), topRow, topRows);

    const int middleRows = bottomFirst - middleFirst;
    if (left == std::floor (left) && right == std::floor (right))
    {
        const juce::Rectangle<int> middle (static_cast<int> (left), middleFirst, static_cast<int> (right - left), middleRows);
        if (gradientImage.isValid())
            renderer->drawDeviceImageIn (gradientImage, middle);
        else if (! fillBand (*renderer, middleFirst, middleRows))
            renderer->fillDeviceRect (middle);
    }
    else
    {
        const juce::Rectangle<float> middle (left, static_cast<float> (middleFirst), right - left, static_cast<float> (middleRows));
        if (gradientImage.isValid() || ! fillBand (*renderer, middleFirst, middleRows))
            paint (juce::EdgeTable (middle));
    }

    paintEnd (bottomEnd (y + h, bottomFirst, bottomRows), bottomFirst, bottomRows);
}
} // namespace sorbel
