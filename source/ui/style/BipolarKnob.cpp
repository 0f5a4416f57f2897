/*
 * Paints a signed slider: one face geometry places the base, then the value arc, then the dot on
 * top, and nothing is drawn when that geometry isn't drawable.
 */
#include "ui/style/BipolarKnob.h"

#include "ui/style/KnobFace.h"
#include "ui/style/ThemeColours.h"

#include <cmath>


namespace sorbel
{
void BipolarKnob::paint (juce::Graphics& g)
{
    const auto face = knobFaceGeometry (*this);
    if (! face.isDrawable())
        return;

    const auto p = static_cast<float> (valueToProportionOfLength (getValue()));
    const bool enabled = isEnabled();
    drawKnobBase (g, face, enabled);

    // Proportion 0 maps to -knobHalfSweep, 0.5 to 0 and 1 to +knobHalfSweep, so an arc from 0
    // leans to the value's side.
    const auto valueAngle = p * 2.0f * knobHalfSweep - knobHalfSweep;
    auto colour = mapThemeColour (findColour (juce::Slider::rotarySliderFillColourId));
    if (! enabled)
        colour = colour.withSaturation (0.2f).withBrightness (0.4f);
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (enabled ? 255 : 102)));

    // A hair off the centre draws no sliver of an arc.
    const auto deflection = juce::jlimit (0.0f, 1.0f, std::abs (p - 0.5f) * 2.0f);
    if (deflection > 0.015f)
        strokeKnobArc (g, face, 0.0f, valueAngle, 1.9f);

    fillKnobDot (g, face, valueAngle, 4.2f);
}
} // namespace sorbel
