#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel
{
// Draws `image` stretched over `target` (in the Graphics' units), as g.drawImage (image, target)
// draws it: same sample positions, same smoothing, same edge coverage and opacity. When g draws
// through an OffThreadRenderer the scaling is done row by row from two source rows blended once per
// target row (several times cheaper than the library's per-pixel sampler); elsewhere, and for
// transforms or formats that path does not take, the library draws it.
void drawImageStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target);

// The same for g.drawImageTransformed (image, transform): an image drawn at whole logical pixels
// (g.drawImageAt) is scaled too wherever the Graphics' own transform scales.
void drawImageWithTransform (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);
} // namespace sorbel
