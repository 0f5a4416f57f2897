#pragma once

#include "ui/raster/DrawnRows.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel
{
// Where a new frame of the analyser differs from the frame shown before it. The worker draws every
// frame whole, but from one frame to the next only the band the traces move through, the readouts
// and whatever the pointer touches change: the message thread repaints just those places, so it
// converts and the window sends only what changed. Each strip of stripWidth pixel columns gives
// one rectangle, from the first to the last row that differs in it; the strips' rectangles are
// then merged down to a few. One finder per thread: it keeps its buffers.
class FrameDamage
{
public:
    static constexpr int stripWidth = DrawnRows::stripWidth;

    // The rectangles (image pixels) outside which `next` equals `previous` pixel for pixel.
    // Images of different sizes or formats differ everywhere: the whole of `next`. `onlyRows`,
    // when it is of their size and not everything: per strip, the rows outside which the two are
    // known to be the same (both are one start there), so only those are read. Valid until the
    // next call.
    const juce::RectangleList<int>& between (const juce::Image& previous, const juce::Image& next,
                                             const DrawnRows* onlyRows = nullptr);

    // The same places in component units, added to `area`, for an image drawn at `scale` image
    // pixels per unit: grown outward to whole units and by one more, so they cover every pixel
    // they stand for.
    static void addInComponentUnits (juce::RectangleList<int>& area, const juce::RectangleList<int>& imageArea, float scale);

    // Merges rectangles of the list, always the two whose bounding box adds the least area, until
    // at most maxRects are left; the list still covers all it covered. A window clips its
    // drawing to every rectangle of a repaint, at a cost that grows with their number: a few
    // rectangles a little larger paint faster than many exact ones.
    static void simplify (juce::RectangleList<int>& area, int maxRects);

    static constexpr int rectanglesPerRepaint = 6;

private:
    // Fills firstRow and lastRow from a comparison of every row (images of one size and format).
    void compareWhole (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int width, int height);
    // Settles the spans at row y: a strip that differs there gets y in rowOf and leaves them.
    void settle (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, size_t rowBytes, int y, std::vector<int>& rowOf);
    // Fills lastRow for the strips firstRow has a row for, looking from the bottom row up.
    void findLastRows (const juce::Image::BitmapData& a, const juce::Image::BitmapData& b, int width, int height);

    juce::RectangleList<int> found;
    struct StripSpan
    {
        int first, end; // strips [first, end)
    };
    std::vector<int> firstRow, lastRow;
    std::vector<StripSpan> spans, nextSpans;
};
} // namespace sorbel
