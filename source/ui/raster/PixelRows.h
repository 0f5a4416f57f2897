#pragma once

#include <juce_graphics/juce_graphics.h>

// The window renderer's row copies (WindowRenderer.cpp), for other renderers that put a picture
// on an image pixel for pixel: RGB rows onto RGB as they are, RGB rows onto ARGB made opaque,
// ARGB rows over ARGB blended with JUCE's arithmetic, on the processor's vectors where it has
// them (`widestVectorBytes`: 32 for AVX2, 16 for SSE2 and SSSE3, 0 for plain rows). The pixels are those of JUCE's image fill
// at full opacity.
namespace sorbel
{
// Copies the source, its pixel (0, 0) at origin in the destination, onto the destination through
// each of the clip's rectangles within area (all in the destination's pixels; cut to both images
// here). Returns false, copying nothing, for another pair of formats or images whose pixels are
// not packed.
bool copyImageRows (const juce::Image::BitmapData& dest, const juce::Image::BitmapData& source, const juce::RectangleList<int>& clip,
                    juce::Rectangle<int> area, juce::Point<int> origin, int widestVectorBytes = 32);
} // namespace sorbel
