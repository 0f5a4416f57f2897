/*
 * Compares two frames byte by byte and reports where they differ, as at most one rectangle for
 * each vertical strip, reaching from its first differing row to its last. The list returned is a
 * member that the next comparison overwrites. A second step turns such image rectangles into
 * component units, rounding outwards so that no changed pixel is missed.
 */
#include "ui/analyser/FrameDamage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::analyser
{
const juce::RectangleList<int>& FrameDamage::between (const juce::Image& previous, const juce::Image& next)
{
    found.clear();
    if (! next.isValid())
        return found;
    // Without a comparable previous frame the whole of the next one counts as changed.
    if (! previous.isValid() || previous.getFormat() != next.getFormat() || previous.getBounds() != next.getBounds())
    {
        found.add (next.getBounds());
        return found;
    }

    const int w = next.getWidth(), h = next.getHeight();
    const juce::Image::BitmapData a (previous, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (next, juce::Image::BitmapData::readOnly);
    const auto stride = static_cast<size_t> (b.pixelStride);
    // Only the pixels' own bytes are compared, since rows may end in padding whose content means
    // nothing.
    const auto rowBytes = static_cast<size_t> (w) * stride;
    // Rounded up, so a remainder at the right edge gets a narrower strip of its own.
    const int strips = (w + stripWidth - 1) / stripWidth;

    // Starting with first at h and last at -1 marks a strip as unchanged: last stays below first
    // until a row differs.
    firstRow.assign (static_cast<size_t> (strips), h);
    lastRow.assign (static_cast<size_t> (strips), -1);
    for (int y = 0; y < h; ++y)
    {
        const auto* pa = a.getLinePointer (y);
        const auto* pb = b.getLinePointer (y);
        // Most rows of a frame are as they were: one comparison settles each of them.
        if (std::memcmp (pa, pb, rowBytes) == 0)
            continue;
        for (int s = 0; s < strips; ++s)
        {
            const auto from = static_cast<size_t> (s * stripWidth) * stride;
            const auto bytes = std::min (static_cast<size_t> (stripWidth) * stride, rowBytes - from);
            if (std::memcmp (pa + from, pb + from, bytes) != 0)
            {
                auto& first = firstRow[static_cast<size_t> (s)];
                first = std::min (first, y);
                lastRow[static_cast<size_t> (s)] = y;
            }
        }
    }

    for (int s = 0; s < strips; ++s)
    {
        const auto first = firstRow[static_cast<size_t> (s)];
        const auto last = lastRow[static_cast<size_t> (s)];
        if (last < first)
            continue;
        const int x = s * stripWidth;
        // Strips do not overlap, so the costlier merging add is not needed.
        found.addWithoutMerging ({ x, first, std::min (stripWidth, w - x), last + 1 - first });
    }
    return found;
}

void FrameDamage::addInComponentUnits (juce::RectangleList<int>& area, const juce::RectangleList<int>& imageArea, float scale)
{
    const auto s = scale > 0.0f ? scale : 1.0f;
    for (const auto& r : imageArea)
    {
        // At scale 1.5, image columns 10 to 20 become 6 to 14, and 5 to 15 after the margin.
        const auto x0 = static_cast<int> (std::floor (static_cast<float> (r.getX()) / s));
        const auto y0 = static_cast<int> (std::floor (static_cast<float> (r.getY()) / s));
        const auto x1 = static_cast<int> (std::ceil (static_cast<float> (r.getRight()) / s));
        const auto y1 = static_cast<int> (std::ceil (static_cast<float> (r.getBottom()) / s));
        // A frame shown at another scale than it was drawn for is resampled, and a pixel there
        // takes in its neighbours: one unit more on each side.
        area.add (juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).expanded (1));
    }
}
} // namespace sorbel::analyser
