#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel
{
// The power LED of a unit (chain sections, width and limiter panels): a shadowed disc with a soft
// glow, near-white when on and red when off. Any thread that may paint.
void drawUnitPowerIcon (juce::Graphics&, juce::Rectangle<float> area, bool on);

// The accent of a chain module (0 EQ, 1 compressor, 2 saturator, 3 de-esser), mapped; the skin's
// dim text colour for any other index.
juce::Colour unitAccentColour (int module);
} // namespace sorbel
