/*
 * Paints the knob in one of two ranges split at fullWidth, which valueChanged also tests, so the
 * arcs and the value text switch together.
 */
#include "ui/style/WideAmountKnob.h"

#include "ui/style/KnobFace.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
namespace
{
// The margin keeps a value a rounding error above 1 in the normal range.
constexpr double fullWidth = 1.0001; // above this the amount is past 100 %
}

void WideAmountKnob::paint (juce::Graphics& g)
{
    const auto face = knobFaceGeometry (*this);
    if (! face.isDrawable())
        return;

    const auto v = getValue();
    const bool enabled = isEnabled();
    drawKnobBase (g, face, enabled);

    if (v > fullWidth)
    {
        // Serves as both colour mix and arc retreat: 1.5 gives 0.5, an even blend with each arc
        // covering the outer half of its side; at 2 only the end dots remain.
        const auto over = static_cast<float> (juce::jlimit (0.0, 1.0, v - 1.0));
        const auto colour = mapThemeColour (juce::Colour (0xffb01a87)).interpolatedWith (mapThemeColour (juce::Colour (0xffc24038)), over);
        g.setColour (colour.withAlpha (enabled ? 1.0f : 0.4f));
        for (const auto side : { -knobHalfSweep, knobHalfSweep })
        {
            strokeKnobArc (g, face, side, side * over, 2.1f);
            fillKnobDot (g, face, side * over, 4.0f);
        }
        return;
    }

    const auto p = static_cast<float> (juce::jlimit (0.0, 1.0, v));
    g.setColour (enabled ? mapThemeColour (juce::Colour (0xffb01a87)) : themeDimTextColour().withAlpha (0.4f));
    // Up to 1 % only the top dot shows.
    if (p > 0.01f)
    {
        strokeKnobArc (g, face, -p * knobHalfSweep, 0.0f, 1.9f);
        strokeKnobArc (g, face, 0.0f, p * knobHalfSweep, 1.9f);
    }
    fillKnobDot (g, face, 0.0f, 4.0f);
}

void WideAmountKnob::valueChanged()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (getValue() > fullWidth ? overTextColour : normalTextColour));
}
} // namespace sorbel
