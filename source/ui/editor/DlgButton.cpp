/*
 * Paints a text button whose look follows its style number, its size and the hover and press
 * state. paintButton picks text, fill and outline colours by style, adjusts them for the state,
 * then draws fill, outline and label in that order. A fully transparent fill or outline means that
 * layer is skipped.
 */
#include "ui/editor/DlgButton.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
namespace
{
// The cast truncates, and factor must stay within 0 to 1 for the result to fit a byte; red 183 at
// 0.877193 becomes 160.
juce::Colour scaleChannels (juce::Colour c, double factor)
{
    return juce::Colour (static_cast<juce::uint8> (c.getRed() * factor), static_cast<juce::uint8> (c.getGreen() * factor),
                         static_cast<juce::uint8> (c.getBlue() * factor), c.getAlpha());
}

juce::Colour lightenTowardsWhite (juce::Colour c)
{
    // Shrinks the distance to 255 by an eleventh: 0 becomes 23, 183 becomes 189 and 255 stays.
    const auto lift = [] (juce::uint8 v) { return static_cast<juce::uint8> (255 - (255 - v) * 0.9090909); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

DlgButton::DlgButton (const juce::String& buttonText, int styleNumber)
    : juce::Button (buttonText), style (styleNumber)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DlgButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto h = static_cast<float> (getHeight());
    // 38 % of the height, so 34 px gives 12.92; below about 30 px the 11.5 minimum holds, above
    // about 37 px the 14 maximum.
    const auto font = sorbel::makeUiFont (juce::jlimit (11.5f, 14.0f, h * 0.38f), true);

    juce::Colour fill = juce::Colours::transparentBlack, textColour, outline = juce::Colours::transparentBlack;

    switch (style)
    {
        case 0:  fill = sorbel::mapThemeColour (juce::Colour (0xffe8e2d2)); textColour = juce::Colour (0xff14171d); break;
        case 1:  fill = juce::Colour (0xffb71d16); textColour = juce::Colour (0xfff3f3f2); break;
        case 2:  textColour = juce::Colour (0xfff3f3f2);
                 outline = juce::Colour (0xfff3f3f2).withAlpha (static_cast<juce::uint8> (juce::roundToInt ((over ? 0.85 : 0.55) * 255.0)));
                 break;
        default: textColour = juce::Colour (0xdbf3f3f2); break;
    }

    if (down)
    {
        textColour = textColour.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (textColour.getAlpha() * 0.9))));
        // Scaling keeps alpha, so the transparent fill of styles 2 and 3 stays undrawn while
        // pressed.
        fill = scaleChannels (fill, 0.877193);
    }
    else if (over)
    {
        fill = lightenTowardsWhite (fill);
    }

    const auto area = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, static_cast<float> (getWidth()) - 1.0f), juce::jmax (0.0f, h - 1.0f));

    if (fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, 4.0f);
    }

    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        g.drawRoundedRectangle (area, 4.0f, 1.2f);
    }

    g.setColour (textColour);
    g.setFont (font);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.85f);
}
} // namespace sorbel
