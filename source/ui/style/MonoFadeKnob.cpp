/*
 * Paints the knob as an arc spread evenly either side of the top, which shortens as the slider's
 * value rises.
 */
#include "ui/style/MonoFadeKnob.h"

#include "ui/style/KnobFace.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
void MonoFadeKnob::paint (juce::Graphics& g)
{
    const auto face = knobFaceGeometry (*this);
    if (! face.isDrawable())
        return;

    const bool enabled = isEnabled();
    drawKnobBase (g, face, enabled);

    const auto f = static_cast<float> (juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue())));
    g.setColour (enabled ? mapThemeColour (juce::Colour (0xff0d7db5)) : themeDimTextColour().withAlpha (0.4f));
    if (f > 0.995f)
    {
        fillKnobDot (g, face, 0.0f, 4.0f);
        return;
    }

    // Each side gets the share of the half sweep that the value leaves over: f = 0.25 draws from
    // -0.75 to +0.75 of knobHalfSweep.
    const float halfAngle = (1.0f - f) * knobHalfSweep;
    if (halfAngle > 0.0f)
    {
        strokeKnobArc (g, face, -halfAngle, halfAngle, 1.9f);
        fillKnobDot (g, face, -halfAngle, 4.0f);
        fillKnobDot (g, face, halfAngle, 4.0f);
    }
}
} // namespace sorbel
