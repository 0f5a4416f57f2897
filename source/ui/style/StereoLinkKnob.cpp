#include "ui/style/StereoLinkKnob.h"

#include "ui/style/KnobFace.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>


namespace sorbel
{
void StereoLinkKnob::paint (juce::Graphics& g)
{
    const auto face = knobFaceGeometry (*this);
    if (! face.isDrawable())
        return;

    const auto p = static_cast<float> (valueToProportionOfLength (getValue()));
    const bool enabled = isEnabled();
    drawKnobBase (g, face, enabled);

    const auto alpha = static_cast<juce::uint8> (enabled ? 255 : 102);
    const std::pair<juce::uint32, float> halves[] = { { leftColour, -knobHalfSweep }, { rightColour, knobHalfSweep } };
    for (const auto& [design, end] : halves)
    {
        g.setColour (mapThemeColour (juce::Colour (design)).withAlpha (alpha));

        // A short stub from the first step on keeps a small link visible next to the dot.
        if (p >= 0.05f)
            strokeKnobArc (g, face, end, (1.0f - std::max (p, 0.06f)) * end, 1.9f);

        fillKnobDot (g, face, (1.0f - p) * end, 4.0f);
    }
}
} // namespace sorbel
