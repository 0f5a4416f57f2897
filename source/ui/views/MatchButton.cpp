#include "ui/views/MatchButton.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

using namespace sorbel::ui;

MatchButton::MatchButton() : juce::Button ("UNITY")
{
    setClickingTogglesState (true);
}

void MatchButton::setMatchGain (float db)
{
    if (std::abs (db - matchGainDb) <= 0.05f)
        return;
    matchGainDb = db;
    repaint();
}

void MatchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    const bool on = getToggleState();
    g.setColour (on ? mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (0.3f)
                    : themePlateColour().withAlpha (highlighted ? 0.95f : 0.8f));
    g.fillRoundedRectangle (bounds, 3.5f);
    g.setColour (themeOutlineColour().withAlpha (0.7f));
    g.drawRoundedRectangle (bounds, 3.5f, 0.8f);
    g.setColour (themeTextColour());
    g.setFont (makeUiFont (11.0f, true));
    g.drawText ("UNITY", getLocalBounds(), juce::Justification::centred, false);
}
