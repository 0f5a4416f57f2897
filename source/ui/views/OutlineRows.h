#pragma once

#include "platform/CpuFeatures.h"
#include "ui/views/ScatterLayer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/*  The goniometer's stroke outlines as rows of coverage. An outline's signed edge areas are
    accumulated into a buffer of cells (ScatterLayer), each column's cells of all rows side by side:
    cell (y, x) at x * column + y, `column` the rows rounded up to eight. A row's running sum along
    its cells is each pixel's covered share (non-zero winding, at 1/256 levels). Each row has the
    span of cells its edges touched; every cell outside the spans is zero, and the sweep that reads a
    row zeroes its cells again.

    The layer's render thread; no allocation once the vectors have grown.
*/
namespace sorbel
{
// A pixel's coverage level from the accumulated area at it: non-zero winding, at the library's
// 1/256 levels.
inline int windingLevel (float sum) noexcept
{
    return static_cast<int> (std::min (std::abs (sum), 1.0f) * 256.0f);
}

// One row of the coverage buffer: its cell in column x is x columns on.
struct OutlineCells
{
    float* first;
    size_t column;
    float& operator[] (int x) const noexcept { return first[static_cast<size_t> (x) * column]; }
};

// Each of an outline's rows in the coverage buffer with its touched span and its layer row; a row
// off the layer only has its span zeroed again.
template <typename VisitRow>
inline void forEachOutlineRow (float* buffer, const std::pair<int, int>* spans, int rows, int column, int y0, int height, VisitRow&& visit)
{
    for (int y = 0; y < rows; ++y)
    {
        const auto span = spans[y];
        const OutlineCells row { buffer + y, static_cast<size_t> (column) };
        const int py = y0 + y;
        if (py < 0 || py >= height)
        {
            for (int x = span.first; x <= span.second; ++x)
                row[x] = 0.0f;
            continue;
        }
        visit (row, span, py);
    }
}

// Where an outline's buffer lies on the layer: its first column and row in layer pixels, the
// layer's size and pixels per line, and the index of the layer's last pixel.
struct OutlineRowPlace
{
    int x0, y0, width, height, pixelsPerLine;
    std::uint32_t lastPixel;
};

// An outline's rows as the blend groups a stroke makes (ScatterLayer::BlendGroup), appended to
// `groups`: each row on the layer from its first covered pixel to its last, in fours, with its
// pixels' multipliers (level 255 and up blends whole: 256), the row's pixels off the layer taking
// 0; a group of only zeros is left out, and one reaching past the layer's last pixel ends on it
// instead, with zeros before the row's pixels. Every cell read is zeroed. `rows` is the outline's
// rows and `cellsPerRow` its cells in a row; `spans` has `column` entries (those past `rows` empty:
// {cellsPerRow, -1}). A span may begin one cell before the row's first: the buffer holds a column
// before `buffer`.
// `levels` is working space. The AVX2 encoding takes eight rows at a time; both give the same groups.
void recordOutlineRows (float* buffer, const std::pair<int, int>* spans, int rows, int column, int cellsPerRow, const OutlineRowPlace&,
                        std::vector<std::int32_t>& levels, std::vector<ScatterLayer::BlendGroup>& groups,
                        Encoding widest = Encoding::avx512);
} // namespace sorbel
