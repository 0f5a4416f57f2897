#pragma once

#include <juce_graphics/juce_graphics.h>

/*  One row of the position panel's trail picture: each cell's blurred trail value against the
    row's peak gives its opacity (a 0.4 power) and its colour between a dim and a bright tone (a 2.2
    power), premultiplied. A row whose peak is faint, and every faint cell, is transparent (all zero
    bytes). Most of a row is faint: those cells are found four at a time and cleared together; the
    others take the cell-by-cell formula (the colour between the tones kept per rounded step of
    the 2.2 power, the only thing it depends on, and that step read from a table of the values
    where it changes), so the pixels are those of a cell-by-cell pass.
*/
namespace sorbel
{
// Writes `count` pixels of `line` from `values` (non-negative trail values, one per cell).
void fillPositionTrailRow (const float* values, int count, juce::Colour low, juce::Colour high, juce::PixelARGB* line) noexcept;

// The colour step of a cell whose value against the row's peak is `v`, 0.012 < v <= 1: what the
// colour between the tones depends on, roundToInt (255 v^2.2) below 1 and 256 from 1 on (as
// juce::Colour::interpolatedWith classes its proportion), found from the value's bits instead of
// the power. Any thread.
int positionTrailToneStep (float v) noexcept;
} // namespace sorbel
