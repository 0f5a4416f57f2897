/*
 * Paints the switch in the calling thread's skin: a rounded plate, two short upright strokes near
 * its sides, then an arrow whose direction follows the toggle state. The plate takes its palette
 * colour as it stands, while the strokes and the arrow are design colours that go through
 * mapThemeColour.
 */
#include "ui/style/RouteButton.h"

#include "ui/style/ThemeColours.h"


namespace sorbel
{
namespace
{
// JUCE's darker (0.12) and brighter (0.06) on the channels only; the plate keeps its alpha.
juce::Colour scaledPlate (juce::Colour c, bool down, bool highlighted)
{
    // Pressed wins over highlighted. A channel of 12 gives 12 / 1.12, cut to 10, when pressed and
    // 255 - 243 / 1.06, cut to 25, when highlighted.
    auto channel = [&] (juce::uint8 v) -> juce::uint8
    {
        if (down)
            return static_cast<juce::uint8> (v * (1.0f / 1.12f));
        if (highlighted)
            return static_cast<juce::uint8> (255.0f - (255.0f - v) * (1.0f / 1.06f));
        return v;
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), static_cast<juce::uint8> (230));
}
} // namespace

void RouteButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float fw = static_cast<float> (juce::jmax (0, getWidth() - 2));
    const float fh = static_cast<float> (juce::jmax (0, getHeight() - 2));

    g.setColour (scaledPlate (themePaletteColour (2), down, highlighted));
    g.fillRoundedRectangle (1.0f, 1.0f, fw, fh, 3.0f);

    const bool enabled = isEnabled();
    g.setColour (mapThemeColour (juce::Colour (0xffb8bec8)).withAlpha (enabled ? 0.38f : 0.16f));
    const float m = fh / 2.0f + 1.0f, q = fh / 4.0f;
    // The component is fw + 2 wide, so both strokes sit 4.5 in from its edges.
    for (const float x : { 4.5f, fw - 2.5f })
        g.drawLine (x, m - q, x, m + q, 1.05f);

    const auto box = juce::Rectangle<float> (1.0f, 1.0f, fw, fh);
    const float x0 = box.getX() + 0.3f * fw, x1 = juce::jmax (x0, box.getRight() - 0.3f * fw);
    const float y0 = box.getY() + 0.26f * fh, y1 = juce::jmax (y0, box.getBottom() - 0.26f * fh);
    const float ym = (y0 + y1) / 2.0f;
    juce::Path arrow;
    if (getToggleState())
        arrow.addTriangle (x1, y0, x1, y1, x0, ym);
    else
        arrow.addTriangle (x0, y0, x0, y1, x1, ym);
    g.setColour (mapThemeColour (juce::Colour (0xfff3f3f2)));
    g.fillPath (arrow);
}
} // namespace sorbel
