#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel
{
// Where the EQ's channel layers actually cover their image. The layers are thin bands along the
// curve, so their bounding box is mostly empty; copying only the covered strips keeps the per-frame
// blit near the size of what is seen.
//
// measure() finds, column by column, the first and last non-transparent rows, the bounding box of
// them all, and groups neighbouring columns into strips while a strip's rectangle stays within 1.5
// times the area its columns really span. Each strip is grown by 3 px on every side. With more
// than maxRects strips the list stays empty and the whole box is to be drawn.
//
// One owner thread (the one that paints the analyser's frame); measure() grows its scratch on the
// first call for a size and then reuses it.
class GhostCoverage
{
public:
    static constexpr int maxRects = 512;
    static constexpr int margin = 3;

    void measure (const juce::Image& image);
    void clear() noexcept;

    const juce::Rectangle<int>& getBox() const noexcept { return box; }
    // The grown strips, image coordinates; empty when there are none or more than maxRects.
    const std::vector<juce::Rectangle<int>>& getRects() const noexcept { return rects; }
    // The union of the strips as a clip region, image coordinates.
    const juce::RectangleList<int>& getClip() const noexcept { return clip; }

    // The strips' total area in percent of the box area, to the nearest integer; 100 when the whole
    // box is drawn, -1 when the box is empty.
    int coveragePercent() const noexcept;

private:
    juce::Rectangle<int> box;
    std::vector<juce::Rectangle<int>> rects;
    juce::RectangleList<int> clip;
    std::vector<int> columnTop, columnBottom;
};
} // namespace sorbel
