#include "ui/raster/GradientRows.h"

#include <cstring>

namespace sorbel
{
const juce::PixelARGB* GradientRowCache::table (const juce::ColourGradient& gradient, int numEntries, int* serial, bool* madeNow)
{
    const int n = gradient.getNumColours();
    const auto matches = [&] (const Table& t)
    {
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
        {
            if (serial != nullptr)
                *serial = t.serial;
            if (madeNow != nullptr)
                *madeNow = false;
            return t.entries.data();
        }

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
    made.serial = ++tablesMade;
    if (serial != nullptr)
        *serial = made.serial;
    if (madeNow != nullptr)
        *madeNow = true;
    return made.entries.data();
}

GradientRowCache::BandRows* GradientRowCache::findBand (int serial, int format, const juce::uint8* levels, int width,
                                                        const juce::uint8* target, size_t bytes)
{
    for (auto& band : bands)
        if (band.tableSerial == serial && band.format == format && band.width == width && band.target.size() == bytes
            && std::memcmp (band.levels.data(), levels, static_cast<size_t> (width)) == 0
            && std::memcmp (band.target.data(), target, bytes) == 0)
        {
            band.lastUsed = ++bandClock;
            return &band;
        }
    return nullptr;
}

GradientRowCache::BandRows* GradientRowCache::adoptBand (int serial, int format, const juce::uint8* levels, int width,
                                                         const juce::uint8* target, size_t bytes, int numEntries)
{
    if (numEntries <= 0 || bytes * static_cast<size_t> (numEntries) > maxBandBytes)
        return nullptr;
    auto* band = &bands[0];
    for (auto& b : bands)
        if (b.lastUsed < band->lastUsed)
            band = &b;
    band->tableSerial = serial;
    band->format = format;
    band->width = width;
    band->numEntries = numEntries;
    band->levels.assign (levels, levels + width);
    band->target.assign (target, target + bytes);
    band->rows.resize (bytes * static_cast<size_t> (numEntries));
    band->made.assign (static_cast<size_t> (numEntries), 0);
    band->lastUsed = ++bandClock;
    return band;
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
        int level = -1;
    };

    RowFiller (const juce::Image::BitmapData& d, Linear& g) : data (d), gradient (g) {}

    const juce::Image::BitmapData& data;
    Linear& gradient;
    juce::uint8* line = nullptr;
    const int stride = data.pixelStride;
    juce::PixelARGB colour;
    Blend full;

    PixelType* pixel (int x) const noexcept { return reinterpret_cast<PixelType*> (line + x * stride); }

    void setEdgeTableYPos (int y) noexcept
    {
        line = data.getLinePointer (y);
        gradient.setY (y);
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
            target = px;
            px.blend (source);
            result = px;
            have = true;
        }
        if (have)
            full = { sourceBits, target, result, 0xff };
    }
};

// The table's length as the renderer sizes it.
int tableLength (const juce::ColourGradient& gradient, const juce::AffineTransform& transform)
{
    return juce::jlimit (1, juce::jmax (1, (gradient.getNumColours() - 1) << 8),
                         3 * static_cast<int> (gradient.point1.transformedBy (transform)
                                                   .getDistanceFrom (gradient.point2.transformedBy (transform))));
}
} // namespace

bool fillVerticalGradientRows (const juce::Image::BitmapData& data, const juce::EdgeTable& shape, const juce::ColourGradient& gradient,
                               const juce::AffineTransform& transform, GradientRowCache& cache)
{
    if (gradient.isRadial || gradient.getNumColours() < 2
        || (data.pixelFormat != juce::Image::ARGB && data.pixelFormat != juce::Image::RGB))
        return false;

    const int numEntries = tableLength (gradient, transform);
    Linear rows (gradient, transform, cache.table (gradient, numEntries), numEntries - 1);
    if (! rows.vertical)
        return false;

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

namespace
{
// A band's rows are a few pixels wide: compared and copied in 8-byte words in line (the last
// over the one before), which costs less than a library call per row.
std::uint64_t wordAt (const juce::uint8* p) noexcept
{
    std::uint64_t w;
    std::memcpy (&w, p, sizeof (w));
    return w;
}

bool sameBytes (const juce::uint8* a, const juce::uint8* b, size_t n) noexcept
{
    if (n < 8 || n > 32)
        return std::memcmp (a, b, n) == 0;
    std::uint64_t differ = wordAt (a + n - 8) ^ wordAt (b + n - 8);
    for (size_t i = 0; i + 8 < n; i += 8)
        differ |= wordAt (a + i) ^ wordAt (b + i);
    return differ == 0;
}

void copyBytes (juce::uint8* to, const juce::uint8* from, size_t n) noexcept
{
    if (n < 8 || n > 32)
    {
        std::memcpy (to, from, n);
        return;
    }
    for (size_t i = 0; i + 8 < n; i += 8)
        std::memcpy (to + i, from + i, 8);
    std::memcpy (to + n - 8, from + n - 8, 8);
}

// What the copy of kept band rows reads, in locals of its own (stores through a row pointer
// would otherwise make the compiler load every member again for each row).
struct KeptRows
{
    const juce::uint8* target;
    const juce::uint8* rows;
    const juce::uint8* made;
    size_t bytes;
    int lineStride, scale, start, numEntries;
};

// The rows from `line` (row y) on, up to endRow, over the kept target whose blends are kept, each
// copied from the kept rows in `words` 8-byte words (the last over the one before); returns how
// many. A row's entry as the renderer's iterator takes it (Linear::setY).
template <int words>
int copyKeptRows (const KeptRows& k, juce::uint8* line, int y, int endRow) noexcept
{
    const auto* const keptTarget = k.target;
    const auto* const keptRows = k.rows;
    const auto* const made = k.made;
    const size_t bytes = k.bytes, last = bytes - 8;
    const int lineStride = k.lineStride, scale = k.scale, numEntries = k.numEntries;
    std::uint64_t target[words];
    for (int i = 0; i < words - 1; ++i)
        target[i] = wordAt (keptTarget + 8 * i);
    target[words - 1] = wordAt (keptTarget + last);

    int copied = 0;
    for (int position = y * scale - k.start; y < endRow; ++y, ++copied, line += lineStride, position += scale)
    {
        const int entry = juce::jlimit (0, numEntries, position >> static_cast<int> (Linear::numScaleBits));
        std::uint64_t differ = wordAt (line + last) ^ target[words - 1];
        for (int i = 0; i < words - 1; ++i)
            differ |= wordAt (line + 8 * i) ^ target[i];
        if (made[entry] == 0 || differ != 0)
            break;
        const auto* from = keptRows + static_cast<size_t> (entry) * bytes;
        std::uint64_t row[words];
        for (int i = 0; i < words - 1; ++i)
            row[i] = wordAt (from + 8 * i);
        row[words - 1] = wordAt (from + last);
        for (int i = 0; i < words - 1; ++i)
            std::memcpy (line + 8 * i, &row[i], 8);
        std::memcpy (line + last, &row[words - 1], 8);
    }
    return copied;
}

// One row of a band: each covered pixel blended as the renderer's gradient filler blends it
// (a full level blends the colour, any other blends it faded by the level), a blend made once
// for a run of equal target pixels under equal levels.
template <class PixelType>
void blendBandRow (juce::uint8* line, int stride, const juce::uint8* levels, int width, juce::PixelARGB colour)
{
    PixelType target {}, result {};
    int lastLevel = -1;
    for (int i = 0; i < width; ++i, line += stride)
    {
        const int level = levels[i];
        if (level == 0)
            continue;
        auto& px = *reinterpret_cast<PixelType*> (line);
        if (level == lastLevel && samePixel (px, target))
        {
            px = result;
            continue;
        }
        target = px;
        if (level >= 0xff)
            px.blend (colour);
        else
            px.blend (colour, static_cast<juce::uint32> (level));
        result = px;
        lastLevel = level;
    }
}
} // namespace

bool fillVerticalGradientBand (const juce::Image::BitmapData& data, int x, const juce::uint8* levels, int width, int firstRow, int numRows,
                               const juce::ColourGradient& gradient, const juce::AffineTransform& transform, GradientRowCache& cache)
{
    if (gradient.isRadial || gradient.getNumColours() < 2
        || (data.pixelFormat != juce::Image::ARGB && data.pixelFormat != juce::Image::RGB))
        return false;

    // The table and the rows' colours exactly as fillVerticalGradientRows takes them.
    const int numEntries = tableLength (gradient, transform);
    int serial = 0;
    bool tableMadeNow = false;
    const auto* table = cache.table (gradient, numEntries, &serial, &tableMadeNow);
    Linear rows (gradient, transform, table, numEntries - 1);
    if (! rows.vertical)
        return false;
    if (width <= 0 || numRows <= 0)
        return true;

    const int stride = data.pixelStride;
    const auto bytes = static_cast<size_t> (width * stride);
    const int format = static_cast<int> (data.pixelFormat);
    const auto blendRow = [&] (juce::uint8* line, juce::PixelARGB colour)
    {
        if (data.pixelFormat == juce::Image::ARGB)
            blendBandRow<juce::PixelARGB> (line, stride, levels, width, colour);
        else
            blendBandRow<juce::PixelRGB> (line, stride, levels, width, colour);
    };

    // The rows kept for the target row under the band, while it stays the same. A target row
    // met in adoptAfter rows running gets rows of its own (a plain well), once per fill, so that
    // a band over a picture that changes from row to row (a glow over a bar) does not push out
    // the rows of the plain ones; any other row is blended alone. Rows are kept only for a table
    // met before: one made for this fill (a column whose gradient stretches with it, made anew
    // every frame) has no rows kept anywhere, and keeping them would cost a copy of every row for
    // a table that rarely comes back; if it does, its rows are kept then.
    constexpr int adoptAfter = 8;
    auto& previousTarget = cache.scratch();
    int sameTargetRows = 0;
    bool adopted = false;
    GradientRowCache::BandRows* band = nullptr;
    const auto entryOf = [&rows] (int y)
    { return juce::jlimit (0, rows.numEntries, (y * rows.scale - rows.start) >> static_cast<int> (Linear::numScaleBits)); };
    const int endRow = firstRow + numRows;
    for (int y = firstRow; y < endRow; ++y)
    {
        auto* line = data.getLinePointer (y) + x * stride;
        // The entry the renderer's iterator takes for the row (Linear::setY).
        const int entry = entryOf (y);

        if (tableMadeNow)
        {
            blendRow (line, table[entry]);
            ++cache.bandRowsBlended;
            continue;
        }
        if (band == nullptr || ! sameBytes (band->target.data(), line, bytes))
        {
            band = cache.findBand (serial, format, levels, width, line, bytes);
            if (band == nullptr)
            {
                if (sameTargetRows > 0 && sameBytes (previousTarget.data(), line, bytes))
                {
                    ++sameTargetRows;
                }
                else
                {
                    previousTarget.assign (line, line + bytes);
                    sameTargetRows = 1;
                }
                if (sameTargetRows >= adoptAfter && ! adopted)
                {
                    band = cache.adoptBand (serial, format, levels, width, line, bytes, numEntries);
                    adopted = true;
                }
            }
        }

        if (band != nullptr)
        {
            auto* kept = band->rows.data() + static_cast<size_t> (entry) * bytes;
            if (band->made[static_cast<size_t> (entry)] != 0)
            {
                copyBytes (line, kept, bytes);
                ++cache.bandRowsCopied;
                // The rows after it over the same target whose blends are kept (a bar over a
                // plain well: nearly all of them), each copied from the kept rows in a tight loop
                // that does what this one does for such a row.
                if (bytes >= 8 && bytes <= 32)
                {
                    const KeptRows keptRows { band->target.data(), band->rows.data(), band->made.data(), bytes, data.lineStride,
                                          rows.scale, rows.start, rows.numEntries };
                    const auto copy = bytes <= 16 ? &copyKeptRows<2> : bytes <= 24 ? &copyKeptRows<3> : &copyKeptRows<4>;
                    const int copied = copy (keptRows, line + data.lineStride, y + 1, endRow);
                    y += copied;
                    cache.bandRowsCopied += copied;
                }
                continue;
            }
            blendRow (line, table[entry]);
            copyBytes (kept, line, bytes);
            band->made[static_cast<size_t> (entry)] = 1;
            ++cache.bandRowsBlended;
            continue;
        }

        blendRow (line, table[entry]);
        ++cache.bandRowsBlended;
    }
    return true;
}
} // namespace sorbel
