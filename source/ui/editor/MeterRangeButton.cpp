#include "ui/editor/MeterRangeButton.h"

namespace sorbel
{
MeterRangeButton::MeterRangeButton (const juce::String& caption) : juce::TextButton (caption) {}

void MeterRangeButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (buttonColourId), over, down);

    // The tint covers the plate's own rounded rectangle, faint like the plate when disabled.
    const float w = static_cast<float> (juce::jmax (getWidth() - 1, 0)), h = static_cast<float> (juce::jmax (getHeight() - 1, 0));
    auto tint = findColour (buttonColourId);
    if (! isEnabled())
        tint = tint.withMultipliedAlpha (0.4f);
    g.setColour (tint);
    g.fillRoundedRectangle ({ 0.5f, 0.5f, w, h }, 3.0f);

    lf.drawButtonText (g, *this, over, down);
}
} // namespace sorbel
