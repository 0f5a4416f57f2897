#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::analyser
{
// Rectangles filled in a colour straight into an image's pixels (RGB or ARGB), pixel for pixel as
// a JUCE software context drawing into that image fills a Rectangle<float> (Graphics::fillRect in
// a colour) through a scale or a whole-pixel move and a clip of one rectangle: the same fixed-point
// edges, edge and corner levels and the renderer's own pixel arithmetic, with the whole runs
// blended sixteen pixels at a time instead of one. One owner thread per object.
class SolidRectFill
{
public:
    // `clip`: the context's clip (image pixels); `transform`: what was added to the fresh context
    // (design pixels to image pixels).
    SolidRectFill (juce::Image::BitmapData& dest, juce::Rectangle<int> clip, const juce::AffineTransform& transform);

    // Fills `area` (design pixels) in `colour`. False, with nothing drawn, for what it does not
    // take (a transform that rotates or mirrors, an area of negative size or too far out, an image
    // of another format): the caller fills that through the context.
    bool fill (juce::Rectangle<float> area, juce::Colour colour) const;

    // Whether whole runs go many pixels at a time (on unless a test checks the one-pixel way; the
    // pixels are the same either way).
    static void setVectorPath (bool enabled) noexcept;

private:
    juce::Image::BitmapData& dest;
    juce::Rectangle<int> clip;
    juce::AffineTransform transform;
    juce::Point<int> offset;
    bool onlyTranslated = true, usable = true;
};
} // namespace sorbel::analyser
