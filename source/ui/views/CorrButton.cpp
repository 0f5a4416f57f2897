#include "ui/views/CorrButton.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

using namespace sorbel::ui;

CorrButton::CorrButton() : juce::Button ("image")
{
    setClickingTogglesState (true);
}

void CorrButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (themePlateColour().withAlpha (highlighted ? 0.95f : 0.8f));
    g.fillRoundedRectangle (bounds, 3.5f);
    if (down)
    {
        g.setColour (mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (56)));
        g.fillRoundedRectangle (bounds, 3.5f);
    }
    g.setColour (themeOutlineColour().withAlpha (0.7f));
    g.drawRoundedRectangle (bounds, 3.5f, 0.8f);
    g.setColour (themeTextColour());
    g.setFont (makeUiFont (11.0f, true));
    g.drawText (getToggleState() ? "FFT VIEW" : "IMAGE VIEW", getLocalBounds(), juce::Justification::centred, false);
}
