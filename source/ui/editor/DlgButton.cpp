#include "ui/editor/DlgButton.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

using namespace sorbel::ui;

DlgButton::DlgButton (const juce::String& caption, int s) : juce::Button (caption), style (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DlgButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto h = static_cast<float> (getHeight());
    const auto font = makeUiFont (juce::jlimit (11.5f, 14.0f, h * 0.38f), true);

    juce::Colour fill (0x00000000u), ink (0xfff3f3f2u), outline (0x00000000u);
    switch (style)
    {
        case 0: fill = mapThemeColour (juce::Colour (0xffe8e2d2u)); ink = juce::Colour (0xff14171du); break;
        case 1: fill = juce::Colour (0xffb71d16u); break;
        case 2: outline = juce::Colour (0xfff3f3f2u).withAlpha (static_cast<juce::uint8> (over ? 217 : 140)); break;
        default: ink = juce::Colour (0xdbf3f3f2u); break;
    }

    auto scale = [] (juce::uint8 v, double f) { return static_cast<juce::uint8> (static_cast<int> (v * f)); };
    if (down)
    {
        ink = ink.withAlpha (static_cast<juce::uint8> (std::min (255, static_cast<int> (std::lround (ink.getAlpha() * 0.9)))));
        fill = juce::Colour (scale (fill.getRed(), 0.877193), scale (fill.getGreen(), 0.877193), scale (fill.getBlue(), 0.877193),
                             fill.getAlpha());
    }
    else if (over)
    {
        auto lift = [] (juce::uint8 v) { return static_cast<juce::uint8> (255 - static_cast<int> ((255 - v) * 0.9090909)); };
        fill = juce::Colour (lift (fill.getRed()), lift (fill.getGreen()), lift (fill.getBlue()), fill.getAlpha());
    }

    const juce::Rectangle<float> plate (0.5f, 0.5f, std::max (0.0f, static_cast<float> (getWidth()) - 1.0f), std::max (0.0f, h - 1.0f));
    if (fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (plate, 4.0f);
    }
    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        g.drawRoundedRectangle (plate, 4.0f, 1.2f);
    }

    g.setColour (ink);
    g.setFont (font);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.85f);
}
