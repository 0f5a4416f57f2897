#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A widget's picture kept between repaints, drawn for the device pixels the widget lands on: at
// the context's scale, with its origin where the widget's own lies within a pixel. Copied back
// pixel for pixel, it shows the widget as a paint without a picture would, at any zoom; JUCE's
// own buffered image is drawn at the scale from the widget's whole-pixel origin and resampled
// wherever a zoom puts the widget between pixels (every frame, and blurred). Message thread.
namespace sorbel
{
// Gives the component such a picture in place of any cached image it has.
void giveWholePixelPicture (juce::Component& component);

// Whether the component is drawn from one.
bool hasWholePixelPicture (const juce::Component& component);
} // namespace sorbel
