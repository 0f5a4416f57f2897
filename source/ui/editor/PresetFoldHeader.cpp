/*
 * Draws a fold row of the preset menu, with a triangle pointing down when open and right when
 * closed. Clicks are left to JUCE, which the `true` passed to CustomComponent asks to trigger the
 * item.
 */
#include "ui/editor/PresetFoldHeader.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
PresetFoldHeader::PresetFoldHeader (const juce::String& c, bool isOpen)
    : juce::PopupMenu::CustomComponent (true), caption (c), open (isOpen)
{
}

void PresetFoldHeader::getIdealSize (int& idealWidth, int& idealHeight)
{
    int unusedWidth = 0, itemHeight = 0;
    getLookAndFeel().getIdealPopupMenuItemSize ("X", false, 0, unusedWidth, itemHeight);
    idealWidth = 200;
    // Follows the height of ordinary menu rows but never goes below 16: 12 becomes 16, 22 stays
    // 22.
    idealHeight = std::max (16, itemHeight);
}

void PresetFoldHeader::paint (juce::Graphics& g)
{
    const auto m = static_cast<float> (getHeight()) / 2.0f;
    g.setColour (sorbel::mapThemeColour (juce::Colour (0xff9fb4d8u)).withAlpha (static_cast<juce::uint8> (isItemHighlighted() ? 255 : 204)));

    juce::Path triangle;
    if (open)
        triangle.addTriangle (8.4f, m - 1.98f, 15.6f, m - 1.98f, 12.0f, m + 3.24f);
    else
        triangle.addTriangle (10.02f, m - 3.6f, 10.02f, m + 3.6f, 15.24f, m);
    g.fillPath (triangle);

    g.setFont (sorbel::makeUiFont (10.5f));
    g.drawText (caption, 24, 0, getWidth() - 26, getHeight(), juce::Justification::centredLeft, false);
}
} // namespace sorbel
