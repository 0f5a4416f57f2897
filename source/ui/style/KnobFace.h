#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The geometry and the common strokes of the knobs that draw their own faces (stereo link,
// bipolar, wing amount): a circle in the area above the text box, a 270-degree track, value arcs
// and dots. Angles are in radians, 0 at twelve o'clock, clockwise positive. Message thread.
namespace sorbel
{
// Half the knob's sweep: the track runs from -knobHalfSweep to +knobHalfSweep.
constexpr float knobHalfSweep = 2.3561945f;

// A knob smaller than this radius (13 units across) draws nothing.
constexpr float knobMinimumRadius = 4.0f;

struct KnobFaceGeometry
{
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;

    bool isDrawable() const noexcept { return radius >= knobMinimumRadius; }

    // The point on the knob's circle at the angle.
    juce::Point<float> pointAt (float angle) const noexcept;
};

// Centre and radius of the face: the component less the text box when that sits below the knob.
KnobFaceGeometry knobFaceGeometry (const juce::Slider&);

// The 270-degree track in the mapped track colour, dimmed when disabled.
void drawKnobBase (juce::Graphics&, const KnobFaceGeometry&, bool enabled);

// An arc of the knob's circle between two angles (either order), curved joints and butt ends, in
// the context's colour.
void strokeKnobArc (juce::Graphics&, const KnobFaceGeometry&, float fromAngle, float toAngle, float lineWidth);

// A filled circle of the diameter centred on the knob's circle at the angle, in the context's colour.
void fillKnobDot (juce::Graphics&, const KnobFaceGeometry&, float angle, float diameter);
} // namespace sorbel
