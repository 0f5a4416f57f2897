/*
 * Paints a placeholder in three layers, each over the last: surface, outline, name. The surface
 * and outline follow the calling thread's skin, but a nameColour that is not transparent is used
 * as passed, without the skin's mapping.
 */
#include "ui/style/StandInFrame.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

namespace sorbel::ui
{
void drawStandInFrame (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name, juce::Colour nameColour)
{
    const auto bounds = area.toFloat();
    g.setColour (panelBackgroundColour());
    g.fillRect (bounds);
    g.setColour (themeOutlineColour().withAlpha (static_cast<juce::uint8> (0xb2)));
    g.drawRect (bounds.reduced (0.5f), 1.0f);
    g.setColour (nameColour.isTransparent() ? themeDimTextColour().withAlpha (static_cast<juce::uint8> (0xc0)) : nameColour);
    g.setFont (makeUiFont (13.0f, true));
    g.drawText (name, area, juce::Justification::centred, true);
}
} // namespace sorbel::ui
