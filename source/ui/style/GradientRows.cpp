/*
 * Fills a shape with a vertical gradient row by row, keeping gradient lookup tables and finished
 * blends for reuse. The fill sizes a table, takes it from the caller's cache and wraps it in
 * JUCE's linear iterator, which also tells whether the gradient is vertical. The edge table then
 * drives a filler: each row first sets its line and colour, then its spans are blended. Tables
 * outlive a fill, while the kept blend lasts only as long as one filler.
 */
#include "ui/style/GradientRows.h"

#include <cstring>

namespace sorbel::ui
{
// The pointer refers to a slot's own storage: it holds until that slot is refilled, six misses
// after it was made. A hit does not renew a slot, as replacement follows the order of making.
const juce::PixelARGB* GradientRowCache::table (const juce::ColourGradient& gradient, int numEntries)
{
    const int n = gradient.getNumColours();
    // The gradient's end points are not compared: they matter to the table only through
    // numEntries, so a bar that moves without changing length hits the same table.
    const auto matches = [&] (const Table& t)
    {
        // Checked before the loop, which indexes the slot's vectors up to n.
        if (t.numEntries != numEntries || static_cast<int> (t.colours.size()) != n)
            return false;
        for (int i = 0; i < n; ++i)
            if (t.positions[static_cast<size_t> (i)] != gradient.getColourPosition (i)
                || t.colours[static_cast<size_t> (i)] != gradient.getColour (i).getARGB())
                return false;
        return true;
    };
    for (const auto& t : tables)
        if (matches (t))
            return t.entries.data();

    auto& made = tables[nextReplaced];
    nextReplaced = (nextReplaced + 1) % maxTables;
    made.numEntries = numEntries;
    made.positions.resize (static_cast<size_t> (n));
    made.colours.resize (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        made.positions[static_cast<size_t> (i)] = gradient.getColourPosition (i);
        made.colours[static_cast<size_t> (i)] = gradient.getColour (i).getARGB();
    }
    made.entries.resize (static_cast<size_t> (numEntries));
    gradient.createLookupTable (made.entries.data(), numEntries);
    ++tablesMade;
    return made.entries.data();
}

namespace
{
using Linear = juce::RenderingHelpers::GradientPixelIterators::Linear;

bool samePixel (const juce::PixelARGB& a, const juce::PixelARGB& b) noexcept { return a.getNativeARGB() == b.getNativeARGB(); }
bool samePixel (const juce::PixelRGB& a, const juce::PixelRGB& b) noexcept
{
    return a.getRed() == b.getRed() && a.getGreen() == b.getGreen() && a.getBlue() == b.getBlue();
}

// The renderer's gradient filler for a vertical gradient: the row's colour blended into each
// covered pixel. A blend is a function of the colour and the target pixel alone, so the last
// full blend made is kept and copied where both repeat: along a row over a plain well, and down
// the rows of a bar whose colour changes more slowly than its rows.
template <class PixelType>
struct RowFiller
{
    struct Blend
    {
        juce::uint32 colour = 0;
        PixelType target {}, result {};
        // -1 means nothing is kept yet, so the zeroed pixels above are not taken for a real blend.
        int level = -1;
    };

    RowFiller (const juce::Image::BitmapData& d, Linear& g) : data (d), gradient (g) {}

    const juce::Image::BitmapData& data;
    Linear& gradient;
    juce::uint8* line = nullptr;
    // Initialised from data, so it must stay declared after it.
    const int stride = data.pixelStride;
    juce::PixelARGB colour;
    Blend full;

    PixelType* pixel (int x) const noexcept { return reinterpret_cast<PixelType*> (line + x * stride); }

    void setEdgeTableYPos (int y) noexcept
    {
        line = data.getLinePointer (y);
        gradient.setY (y);
        // In a vertical gradient the colour is the same at every x, so 0 serves for the whole row.
        colour = gradient.getPixel (0);
    }

    void handleEdgeTablePixel (int x, int level) const noexcept { pixel (x)->blend (colour, static_cast<juce::uint32> (level)); }
    void handleEdgeTablePixelFull (int x) noexcept { handleEdgeTableLineFull (x, 1); }

    void handleEdgeTableLine (int x, int width, int level) noexcept
    {
        if (level >= 0xff)
        {
            handleEdgeTableLineFull (x, width);
            return;
        }
        for (int i = 0; i < width; ++i)
            pixel (x + i)->blend (colour, static_cast<juce::uint32> (level));
    }

    // In locals: stores through the pixel pointer would otherwise reload every member each pixel.
    void handleEdgeTableLineFull (int x, int width) noexcept
    {
        auto* p = line + x * stride;
        const auto step = stride;
        const auto source = colour;
        const auto sourceBits = source.getNativeARGB();
        auto target = full.target, result = full.result;
        bool have = full.level == 0xff && full.colour == sourceBits;
        for (int i = 0; i < width; ++i, p += step)
        {
            auto& px = *reinterpret_cast<PixelType*> (p);
            if (have && samePixel (px, target))
            {
                px = result;
                continue;
            }
            // Saved before the blend overwrites the pixel, since it is the key for the next
            // comparison.
            target = px;
            px.blend (source);
            result = px;
            have = true;
        }
        // With a width of 0 and a new colour nothing was blended, and storing would file the old
        // result under the wrong colour.
        if (have)
            full = { sourceBits, target, result, 0xff };
    }
};
} // namespace

bool fillVerticalGradientRows (const juce::Image::BitmapData& data, const juce::EdgeTable& shape, const juce::ColourGradient& gradient,
                               const juce::AffineTransform& transform, GradientRowCache& cache)
{
    if (gradient.isRadial || gradient.getNumColours() < 2
        || (data.pixelFormat != juce::Image::ARGB && data.pixelFormat != juce::Image::RGB))
        return false;

    // The table's length as the renderer sizes it.
    const int numEntries = juce::jlimit (1, juce::jmax (1, (gradient.getNumColours() - 1) << 8),
                                         3 * static_cast<int> (gradient.point1.transformedBy (transform)
                                                                   .getDistanceFrom (gradient.point2.transformedBy (transform))));
    // With two colours, 40 px gives 120 entries, and from 86 px on (258, capped to 256) all
    // lengths share one table. The iterator takes the last index, not the count.
    Linear rows (gradient, transform, cache.table (gradient, numEntries), numEntries - 1);
    if (! rows.vertical)
        return false;

    // The pixel type must match the format, because the filler casts raw line bytes to it.
    if (data.pixelFormat == juce::Image::ARGB)
    {
        RowFiller<juce::PixelARGB> filler { data, rows };
        shape.iterate (filler);
    }
    else
    {
        RowFiller<juce::PixelRGB> filler { data, rows };
        shape.iterate (filler);
    }
    return true;
}
} // namespace sorbel::ui
