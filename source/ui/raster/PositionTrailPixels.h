#pragma once

#include <juce_graphics/juce_graphics.h>

/*  One row of the position panel's trail picture: each cell's blurred trail value against the
    row's peak gives its opacity (a 0.4 power) and its colour between a dim and a bright tone (a 2.2
    power), premultiplied. A row whose peak is faint, and every faint cell, is transparent (all zero
    bytes). A lit cell's pixel depends on its value alone, and over the values a lit cell can take
    it comes in about 500 runs of neighbouring floats: the pixel is read from the run the value's
    bits fall in (the runs found once per pair of tones), so the pixels are those of a cell-by-cell
    pass without its two powers per cell. Eight faint cells (four without AVX2) are cleared
    together; with AVX2 eight cells holding a lit one are looked up side by side, without a branch
    per cell.
*/
namespace sorbel
{
// Writes `count` pixels of `line` from `values` (non-negative trail values, one per cell).
void fillPositionTrailRow (const float* values, int count, juce::Colour low, juce::Colour high, juce::PixelARGB* line) noexcept;
} // namespace sorbel
