/*
 * Draws a rounded toggle plate whose caption paintButton picks from juce::Button's own toggle
 * state at each paint, so no second copy of that state has to be kept in step.
 */
#include "ui/views/CorrButton.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
CorrButton::CorrButton() : juce::Button ("image")
{
    setClickingTogglesState (true);
}

juce::String CorrButton::captionFor (bool imageViewShown)
{
    return imageViewShown ? "FFT VIEW" : "IMAGE VIEW";
}

void CorrButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The 3 pixels taken off are the plate's margin of 1.5 on both sides; a smaller button gives
    // 0, not a negative size.
    const float W = static_cast<float> (juce::jmax (getWidth() - 3, 0)), H = static_cast<float> (juce::jmax (getHeight() - 3, 0));
    const auto accent = mapThemeColour (juce::Colour (0xffe6d98c));

    auto plate = themePaletteColour (plateColumn).withAlpha (static_cast<juce::uint8> (0xe6));
    auto channels = [&plate] (auto op)
    { plate = juce::Colour (op (plate.getRed()), op (plate.getGreen()), op (plate.getBlue()), plate.getAlpha()); };
    // Pressed wins over highlighted, and the alpha stays: a channel of 100 becomes 90 when pressed
    // and 107 when highlighted, about 5 percent nearer to 255.
    if (down)
        channels ([] (juce::uint8 v) { return static_cast<juce::uint8> (v * 0.9090909f); });
    else if (highlighted)
        channels ([] (juce::uint8 v) { return static_cast<juce::uint8> (255.0f - (255.0f - v) * 0.952381f); });
    g.setColour (plate);
    g.fillRoundedRectangle (1.5f, 1.5f, W, H, 3.0f);

    g.setColour (accent.withAlpha (isEnabled() ? 0.6f : 0.22f));
    const float top = H * 0.5f + 1.5f - H * 0.25f, bottom = H * 0.5f + 1.5f + H * 0.25f;
    g.drawLine (5.0f, top, 5.0f, bottom, 1.05f);
    g.drawLine (W - 2.0f, top, W - 2.0f, bottom, 1.05f);

    g.setColour (accent.withAlpha (static_cast<juce::uint8> (0xe6)));
    g.setFont (makeUiFont (10.5f));
    g.drawFittedText (captionFor (getToggleState()), 2, 2, juce::roundToInt (W), juce::roundToInt (H), juce::Justification::centred, 1, 0.78f);
}
} // namespace sorbel
