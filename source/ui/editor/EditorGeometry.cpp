/*
 * Pure arithmetic for the editor's scale and layout, with no state kept between calls. A scale is
 * derived from the screen area or the stored zoom, and turns into a window size or a caption. The
 * header and chain strip rectangles are worked out in whole pixels from the edges passed in.
 */
#include "ui/editor/EditorGeometry.h"

#include <cmath>

namespace sorbel
{
double screenFitScale (juce::Rectangle<int> userArea)
{
    const double a = (userArea.getHeight() - 112.0) / designHeight;
    const double b = (userArea.getWidth() - 40.0) / designWidth;
    return juce::jlimit (0.6, 2.0, juce::jmin (a, b));
}

double openingScale (double storedZoom, double fitScale)
{
    if (! std::isfinite (storedZoom))
        storedZoom = 1.0;
    // The fit limit is applied last, so it wins even when it lies below minScale.
    return juce::jmin (fitScale, juce::jlimit (minScale, maxScale, storedZoom));
}

juce::Point<int> windowSizeForScale (double scale)
{
    return { juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale) };
}

juce::String zoomCaption (double scale)
{
    return juce::String (juce::roundToInt (scale * 100.0)) + " %";
}

HeaderCentre layoutHeaderCentre (int logoEnd, int resetX)
{
    const int j = logoEnd;
    const int k = resetX - 8;
    HeaderCentre c;
    c.presetWidth = juce::jlimit (140, 190, k - (j + 211) - 289);
    const int n = c.presetWidth;
    // With logoEnd 200 and resetX 1000, k is 992, n is 190 and start is 200 + 102 / 2 = 251.
    const int start = j + (k - n - (j + 211) - 289) / 2; // C++ division truncates toward zero
    c.base = start > j ? start : j;

    c.power = { c.base + 182, 10, 21, 21 };
    c.unity = { c.power.getX() - 110, 9, 102, 24 };
    c.settings = { j, c.unity.getY(), juce::jlimit (62, 92, c.unity.getX() - j - 14), c.unity.getHeight() };
    c.preset = { c.base + 211, 7, n, 28 };
    for (int i = 0; i < 4; ++i)
        c.slots[static_cast<size_t> (i)] = { c.base + n + 219 + 31 * i, 7, 28, 28 };
    c.copy = { c.base + n + 343, 7, 52, 28 };
    c.imageView = { c.copy.getRight() + 8, 7, 92, 28 };
    return c;
}

juce::Rectangle<int> chainSectionBounds (juce::Rectangle<int> strip, int position)
{
    // Truncates: a strip 1002 wide gives four sections of 250 and leaves 2 pixels free at the
    // right.
    const int q = strip.getWidth() / 4;
    return { strip.getX() + position * q, strip.getY(), juce::jmax (q, 0), strip.getHeight() };
}
} // namespace sorbel
