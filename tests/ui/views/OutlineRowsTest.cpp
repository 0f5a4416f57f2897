#include "ui/views/OutlineRows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace sorbel;

namespace
{
// One buffer of accumulated edge areas as a stroke leaves it: each row's cells inside its span
// hold values that carry the running sum through 0, fractions and past 1 (some exactly 0, some
// exactly a whole pixel), every other cell is zero. Rows are stored column by column, after one
// column before the first (which some spans begin on).
struct Outline
{
    int rows = 0, column = 0, stride = 0;
    std::vector<float> cells;
    std::vector<std::pair<int, int>> spans;
};

Outline makeOutline (int rows, int stride, unsigned seed)
{
    Outline o;
    o.rows = rows;
    o.column = (rows + 7) & ~7;
    o.stride = stride;
    o.cells.assign (static_cast<size_t> (o.column) * static_cast<size_t> (stride + 1), 0.0f);
    o.spans.assign (static_cast<size_t> (o.column), { stride, -1 });
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> any (0, 1 << 20);
    std::uniform_real_distribution<float> area (-1.3f, 1.3f);
    for (int y = 0; y < rows; ++y)
    {
        if (any (generator) % 7 == 0)
            continue; // a row no edge crossed
        const int first = any (generator) % (stride + 1) - 1;
        const int last = std::min (stride - 1, first + 1 + any (generator) % 9);
        o.spans[static_cast<size_t> (y)] = { first, last };
        for (int x = first; x <= last; ++x)
        {
            const int kind = any (generator) % 6;
            const float v = kind == 0 ? 0.0f : kind == 1 ? 1.0f : area (generator);
            o.cells[static_cast<size_t> (x + 1) * static_cast<size_t> (o.column) + static_cast<size_t> (y)] = v;
        }
    }
    return o;
}

// The groups, row after row: a plain running sum along each touched span, each pixel on the layer
// taking its level (255 and up: 256), groups of four from the first covered pixel to the last, a
// group of zeros left out, one past the layer's last pixel moved back to end on it.
std::vector<ScatterLayer::BlendGroup> modelGroups (const Outline& o, const OutlineRowPlace& place)
{
    std::vector<ScatterLayer::BlendGroup> groups;
    for (int y = 0; y < o.rows; ++y)
    {
        const int py = place.y0 + y;
        const auto span = o.spans[static_cast<size_t> (y)];
        if (py < 0 || py >= place.height)
            continue;
        std::vector<int> level (static_cast<size_t> (o.stride) + 5, 0); // from the column before the first
        float sum = 0.0f;
        bool covered = false;
        int firstCovered = 0, lastCovered = 0;
        for (int x = span.first; x <= span.second; ++x)
        {
            sum += o.cells[static_cast<size_t> (x + 1) * static_cast<size_t> (o.column) + static_cast<size_t> (y)];
            const int px = place.x0 + x;
            if (px < 0 || px >= place.width)
                continue;
            const int l = static_cast<int> (std::min (std::abs (sum), 1.0f) * 256.0f);
            level[static_cast<size_t> (x + 1)] = l >= 255 ? 256 : std::max (l, 0);
            if (l > 0)
            {
                firstCovered = covered ? firstCovered : x;
                lastCovered = x;
                covered = true;
            }
        }
        for (int x = firstCovered; covered && x <= lastCovered; x += 4)
        {
            ScatterLayer::BlendGroup g {};
            g.pixel = static_cast<std::uint32_t> (py * place.pixelsPerLine + place.x0 + x);
            bool any = false;
            for (int i = 0; i < 4; ++i)
            {
                g.multipliers[i] = static_cast<std::uint16_t> (level[static_cast<size_t> (x + 1 + i)]);
                any = any || g.multipliers[i] != 0;
            }
            if (! any)
                continue;
            while (g.pixel + 3 > place.lastPixel)
            {
                for (int i = 3; i > 0; --i)
                    g.multipliers[i] = g.multipliers[i - 1];
                g.multipliers[0] = 0;
                --g.pixel;
            }
            groups.push_back (g);
        }
    }
    return groups;
}
} // namespace

// An outline's rows give the blend groups a plain row-by-row sum gives, in the same order, in the
// one-row and the eight-row encodings: with rows above and below the layer, columns left and right
// of it, outlines of fewer and more than eight rows (and not a multiple of eight), rows from the
// column before the first, and groups that reach the layer's last pixel. The buffer is all zero
// afterwards.
TEST (OutlineRows, RecordTheGroupsOfAPlainRunningSumAlongEachRow)
{
    struct Case
    {
        int rows, stride, x0, y0, width, height;
    };
    const Case cases[] = {
        { 1, 6, 3, 4, 40, 30 },      // one row inside the layer
        { 7, 12, 10, 2, 60, 20 },    // fewer than eight rows
        { 8, 14, 0, 0, 30, 8 },      // eight rows filling the layer's height
        { 21, 18, -5, -6, 40, 40 },  // rows above the layer and columns left of it
        { 30, 16, 30, 15, 40, 24 },  // rows below the layer and columns right of it
        { 13, 20, 26, 25, 40, 32 },  // the layer's last rows and last pixels
        { 45, 11, -3, -40, 8, 9 },   // a small layer inside a tall outline
        { 17, 40, -20, 3, 12, 30 },  // a wide outline over a narrow layer
    };
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 12; ++seed)
            for (const auto encoding : { Encoding::sse2, Encoding::avx512 })
            {
                const auto o = makeOutline (c.rows, c.stride, seed * 97 + static_cast<unsigned> (c.rows));
                const int pixelsPerLine = c.width;
                const OutlineRowPlace place { c.x0, c.y0, c.width, c.height, pixelsPerLine,
                                              static_cast<std::uint32_t> ((c.height - 1) * pixelsPerLine + c.width - 1) };
                const auto expected = modelGroups (o, place);
                auto cells = o.cells;
                std::vector<std::int32_t> levels;
                std::vector<ScatterLayer::BlendGroup> groups;
                recordOutlineRows (cells.data() + o.column, o.spans.data(), o.rows, o.column, o.stride, place, levels, groups, encoding);

                SCOPED_TRACE ("rows " + std::to_string (c.rows) + " at " + std::to_string (c.x0) + ", " + std::to_string (c.y0) + " seed "
                              + std::to_string (seed) + (encoding == Encoding::sse2 ? " one row at a time" : " widest"));
                ASSERT_EQ (groups.size(), expected.size());
                for (size_t i = 0; i < groups.size(); ++i)
                {
                    EXPECT_EQ (groups[i].pixel, expected[i].pixel) << "group " << i;
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ (groups[i].multipliers[k], expected[i].multipliers[k]) << "group " << i << " pixel " << k;
                }
                EXPECT_EQ (std::count (cells.begin(), cells.end(), 0.0f), static_cast<std::ptrdiff_t> (cells.size()));
            }
}
