#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::ui
{
// Draws `image` stretched over `target` (in the Graphics' units), as g.drawImage (image, target)
// draws it: same sample positions, same smoothing, same edge coverage and opacity. When g draws
// through an OffThreadRenderer the scaling is done row by row from two source rows blended once per
// target row (several times cheaper than the library's per-pixel sampler); elsewhere, and for
// transforms or formats that path does not take, the library draws it.
void drawImageStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target);
} // namespace sorbel::ui
