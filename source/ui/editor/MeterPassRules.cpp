/*
 * Holds the calculations behind the meter pass and the gauge pictures, working on the values
 * handed in. The power fade and the saturator watch advance by one step a call, so their speed
 * follows the caller's rate, and the caller keeps their state between calls. For gauges,
 * deviceTransformOf yields the kind of transform from which measureGaugePixels derives a picture's
 * size, scale and phase.
 */
#include "ui/editor/MeterPassRules.h"

#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel
{
juce::String meterZoomCaption (float zoom)
{
    // In float, as the zoom is stored: 1 / 0.8f is 1.25 exactly and rounds up to 1.3.
    const float v = 1.0f / std::max (zoom, 0.01f);
    // From 9.95 up, one decimal would round to 10.0, so 9.94 reads "x9.9" and 9.96 reads "x10".
    if (v < 9.95f)
        return "x" + juce::String (std::floor (v * 10.0f + 0.5f) / 10.0f, 1);
    return "x" + juce::String (static_cast<int> (std::floor (v + 0.5f)));
}

ZoomButtonColours meterZoomButtonColours (float zoom)
{
    const auto dim = sorbel::themePaletteColour (14).withAlpha (0.16f);
    // Between 0.98 and 1.02 both buttons stay dim, so a zoom a rounding error away from 1 lights
    // neither.
    return { zoom < 0.98f ? sorbel::mapThemeColour (juce::Colour (0xff00ee88)).withAlpha (0.55f) : dim,
             zoom > 1.02f ? sorbel::mapThemeColour (juce::Colour (0xffee7722)).withAlpha (0.55f) : dim };
}

juce::String limiterStatusText (float limiterGainReductionDb, bool limiterBypassed, int monitorModeNumber)
{
    return " (limGR " + juce::String (limiterGainReductionDb, 2) + " dB, lim " + (limiterBypassed ? "BYPASS" : "on")
           + ", monMode " + juce::String (monitorModeNumber) + ")";
}

float stepPowerFade (float fade, bool chainOff) noexcept
{
    // Snapped at the ends, so that 25 and 5 steps arrive exactly despite float sums.
    const float f = juce::jlimit (0.0f, 1.0f, fade + (chainOff ? 0.04f : -0.2f));
    return f < 1.0e-4f ? 0.0f : (f > 1.0f - 1.0e-4f ? 1.0f : f);
}

bool SaturatorFrameWatch::step (int counter, bool chainOff) noexcept
{
    // Only equality is tested, so a counter that restarts or wraps still counts as moving.
    if (counter == lastCounter)
        ++unchangedCount;
    else
    {
        lastCounter = counter;
        unchangedCount = 0;
    }
    // After the last movement nine unchanged calls still report active and the tenth does not. A
    // fresh watch that sees counter 0 behaves the same way.
    return unchangedCount <= 9 && ! chainOff;
}

bool copyLoudnessHistory (const LoudnessMeterState& loudness, LoudnessHistoryView& out) noexcept
{
    // readHistory makes 4 tries of its own: two calls are the pass's 8.
    for (int call = 0; call < 2; ++call)
        if (loudness.readHistory (out.copy))
        {
            out.stepSeconds = 0.1f * static_cast<float> (out.copy.stepBlocks);
            return true;
        }
    // With no points counted, whatever the failed tries left in the copy is not shown.
    out.copy.count = 0;
    out.stepSeconds = 0.3f;
    return false;
}
GaugePixelSize measureGaugePixels (int w, int h, const juce::AffineTransform& toDevice) noexcept
{
    const float s = toDevice.mat00;
    const float scale = juce::jlimit (0.5f, 4.0f, s);
    const bool plain = toDevice.mat01 == 0.0f && toDevice.mat10 == 0.0f && std::abs (toDevice.mat11 - s) <= 1.0e-5f * std::abs (s);
    // A clamped scale differs from s and so lands here too: 100 x 50 units at scale 5 give 400 x
    // 200 pixels at scale 4.
    if (! plain || scale != s || w <= 0 || h <= 0)
        return { std::max (1, juce::roundToInt (static_cast<float> (w) * scale)), std::max (1, juce::roundToInt (static_cast<float> (h) * scale)), scale, {} };

    // The same pixels as the renderer's clip of the component's area.
    const auto pixels = juce::Rectangle<float> (static_cast<float> (w), static_cast<float> (h)).transformedBy (toDevice).getSmallestIntegerContainer();
    // For example, 10 units at scale 1.5 and offset 2.25 span 2.25 to 17.25, which touches pixels
    // 2 to 18: width 16, phase 0.25.
    return { std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), scale,
             { toDevice.mat02 - static_cast<float> (pixels.getX()), toDevice.mat12 - static_cast<float> (pixels.getY()) } };
}

juce::AffineTransform deviceTransformOf (const juce::Component& component)
{
    const auto* top = component.getTopLevelComponent();
    const float w = static_cast<float> (std::max (1, component.getWidth())), h = static_cast<float> (std::max (1, component.getHeight()));
    // Mapping the origin and two corners captures every parent transform at once; their
    // differences divided by the size give the matrix columns. The size is at least 1, so an empty
    // component does not divide by zero.
    const auto origin = top->getLocalPoint (&component, juce::Point<float>());
    const auto right = top->getLocalPoint (&component, juce::Point<float> (w, 0.0f));
    const auto down = top->getLocalPoint (&component, juce::Point<float> (0.0f, h));
    const auto* peer = component.getPeer();
    const auto windowScale = peer != nullptr ? static_cast<float> (peer->getPlatformScaleFactor()) : 1.0f;
    // The window scale comes last, so it multiplies the offset as well as the axes.
    return juce::AffineTransform ((right.x - origin.x) / w, (down.x - origin.x) / h, origin.x,
                                  (right.y - origin.y) / w, (down.y - origin.y) / h, origin.y)
        .scaled (windowScale);
}
} // namespace sorbel
