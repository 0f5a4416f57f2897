/*
 * Works out the circle a knob is drawn on and strokes the track, value arcs and dots along it.
 * Callers get the geometry from knobFaceGeometry first and hand it to the drawing functions, which
 * do not test isDrawable themselves, so the caller has to do that before drawing.
 */
#include "ui/style/KnobFace.h"

#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
juce::Point<float> KnobFaceGeometry::pointAt (float angle) const noexcept
{
    // Screen y grows downwards, so the cosine is subtracted: angle 0 lands at (cx, cy - radius),
    // pi/2 at (cx + radius, cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

KnobFaceGeometry knobFaceGeometry (const juce::Slider& slider)
{
    const auto width = static_cast<float> (slider.getWidth());
    auto height = static_cast<float> (slider.getHeight());
    if (slider.getTextBoxPosition() == juce::Slider::TextBoxBelow)
        height = std::max (0.0f, height - static_cast<float> (slider.getTextBoxHeight()));

    KnobFaceGeometry geometry;
    geometry.cx = width / 2.0f;
    geometry.cy = height / 2.0f;
    // The 2.5 px inset keeps the strokes inside the component. A 40 by 50 slider with a 14 px text
    // box below gives centre (20, 18) and radius 15.5; a tiny one gives a negative radius, which
    // isDrawable rejects.
    geometry.radius = std::min (width, height) / 2.0f - 2.5f;
    return geometry;
}

void drawKnobBase (juce::Graphics& g, const KnobFaceGeometry& k, bool enabled)
{
    juce::Path track;
    track.addCentredArc (k.cx, k.cy, k.radius, k.radius, 0.0f, -knobHalfSweep, knobHalfSweep, true);
    g.setColour (mapThemeColour (juce::Colour (0xff3a3e48)).withAlpha (static_cast<juce::uint8> (enabled ? 217 : 89)));
    g.strokePath (track, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void strokeKnobArc (juce::Graphics& g, const KnobFaceGeometry& k, float fromAngle, float toAngle, float lineWidth)
{
    juce::Path arc;
    arc.addCentredArc (k.cx, k.cy, k.radius, k.radius, 0.0f, std::min (fromAngle, toAngle), std::max (fromAngle, toAngle), true);
    g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void fillKnobDot (juce::Graphics& g, const KnobFaceGeometry& k, float angle, float diameter)
{
    const auto centre = k.pointAt (angle);
    g.fillEllipse (centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);
}
} // namespace sorbel
