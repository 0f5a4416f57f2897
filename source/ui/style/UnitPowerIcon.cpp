#include "ui/style/UnitPowerIcon.h"

#include "ui/style/ThemeColours.h"

#include <algorithm>

namespace sorbel
{
void drawUnitPowerIcon (juce::Graphics& g, juce::Rectangle<float> area, bool on)
{
    const float r = area.getWidth() / 2.0f;
    const auto centre = area.getCentre();
    auto disc = [&] (float radius) { return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre); };

    // Panels repaint their live displays every frame with the whole panel's paint: an icon away
    // from the repainted area builds four ellipse paths for no pixel. Everything it draws lies
    // in its widest disc (the shadow, the glow, the outline's stroke), widened here for the
    // anti-aliased edges and the rounding of a scaled context.
    const auto reach = std::max ({ r + 1.0f, 1.5f * r, r + 0.35f });
    if (! g.clipRegionIntersects (disc (reach).expanded (2.0f).getSmallestIntegerContainer()))
        return;

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (disc (r + 1.0f));

    const auto k = mapThemeColour (juce::Colour (on ? 0xfff3f3f2u : 0xffe0402eu));
    g.setGradientFill (juce::ColourGradient (k.withAlpha (static_cast<juce::uint8> (0x38)), centre,
                                             k.withAlpha (static_cast<juce::uint8> (0)), centre.translated (1.5f * r, 0.0f), true));
    g.fillEllipse (disc (1.5f * r));

    g.setColour (k.withAlpha (static_cast<juce::uint8> (0xf5)));
    g.fillEllipse (disc (r));

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x4c)));
    g.drawEllipse (disc (r), 0.7f);
}

juce::Colour unitAccentColour (int module)
{
    switch (module)
    {
        case 0:  return mapThemeColour (juce::Colour (0xffa87424));
        case 1:  return mapThemeColour (juce::Colour (0xff1cb8ba));
        case 2:  return mapThemeColour (juce::Colour (0xffba4f4f));
        case 3:  return mapThemeColour (juce::Colour (0xff14b080));
        default: return themeDimTextColour();
    }
}
} // namespace sorbel
