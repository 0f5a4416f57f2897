/*
 * Turns a palette row into the widget colours, supplies typefaces and fonts, and creates the
 * renderers that windows paint with. setTheme stores an index and applyTheme copies that row into
 * JUCE's colour table, where the drawing code finds it through findColour. createGraphicsContext
 * reads the same stored index, so a window that belongs to an editor is painted in that editor's
 * skin. The font methods choose sizes by the kind of widget, and getTypefaceForFont resolves font
 * names to the embedded faces before it asks the system.
 */
#include "ui/style/MasteringLookAndFeel.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/raster/WindowRenderer.h"


namespace sorbel
{
// Style flags are component properties, so widgets can opt in without subclassing. An absent
// property counts as false, as does a stored 0.
bool isStyleSet (const juce::Component& component, const char* property)
{
    return static_cast<bool> (component.getProperties().getWithDefault (property, false));
}

namespace
{
// A window's renderer that paints in a skin while it lives: the window renderer (ui/raster) knows
// nothing of skins.
class SkinnedWindowRenderer final : public WindowRenderer
{
public:
    SkinnedWindowRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip, int skin)
        : WindowRenderer (target, origin, initialClip), skinInForce (skin)
    {
    }

private:
    // The skin lasts as long as this member. It is entered after the base class has been
    // constructed and left before the base destructor runs.
    ScopedSkin skinInForce;
};
} // namespace

// Fills the colour table at once, so findColour has theme colours before any call to setTheme.
MasteringLookAndFeel::MasteringLookAndFeel()
{
    applyTheme();
}

MasteringLookAndFeel::~MasteringLookAndFeel() = default;

// Stores the index as given, leaving the range check to applyTheme. No repaint is requested here.
void MasteringLookAndFeel::setTheme (int index)
{
    theme = index;
    applyTheme();
}

void MasteringLookAndFeel::applyTheme()
{
    // An index from outside 0..5 would read past the palette; such a skin draws as Vivid.
    const auto& row = themePalette[juce::isPositiveAndBelow (theme, static_cast<int> (numThemes)) ? theme : 0];
    const auto skin = [&row] (int column) { return juce::Colour (row.colours[column]); };
    // Takes alpha as 0..255: 0xE6 is about 0.9, 0x38 about 0.22 and 0x66 is 0.4.
    const auto withAlphaByte = [] (juce::Colour c, int alpha) { return c.withAlpha (static_cast<juce::uint8> (alpha)); };

    setColour (juce::ResizableWindow::backgroundColourId, skin (0));
    setColour (juce::Slider::thumbColourId, skin (9));
    setColour (juce::Slider::rotarySliderFillColourId, skin (9));
    setColour (juce::Slider::trackColourId, skin (3));
    // The text box has no frame or background unless a slider sets its own colours.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, skin (13));
    setColour (juce::Label::textColourId, withAlphaByte (skin (13), 0xE6));
    setColour (juce::TextButton::buttonColourId, skin (2));
    setColour (juce::TextButton::buttonOnColourId, withAlphaByte (skin (9), 0x38));
    setColour (juce::TextButton::textColourOffId, skin (14));
    setColour (juce::TextButton::textColourOnId, skin (9));
    setColour (juce::ComboBox::backgroundColourId, skin (2));
    setColour (juce::ComboBox::textColourId, skin (13));
    setColour (juce::ComboBox::arrowColourId, skin (14).brighter (0.3f));
    setColour (juce::ComboBox::outlineColourId, skin (3));
    // Menus are lifted slightly from their palette column; rows with menuFlag set get the smaller
    // lift, 0.04 instead of 0.1.
    setColour (juce::PopupMenu::backgroundColourId, skin (1).brighter (row.menuFlag != 0 ? 0.04f : 0.1f));
    setColour (juce::PopupMenu::textColourId, skin (13));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (skin (9), 0x38));
    setColour (juce::PopupMenu::highlightedTextColourId, skin (13));
    setColour (juce::PopupMenu::headerTextColourId, skin (13));
    setColour (juce::ToggleButton::tickColourId, skin (9));
    setColour (juce::ToggleButton::tickDisabledColourId, withAlphaByte (skin (14), 0x66));
}

std::unique_ptr<juce::LowLevelGraphicsContext> MasteringLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn,
                                                                                        juce::Point<int> origin,
                                                                                        const juce::RectangleList<int>& initialClip)
{
    // A window of an editor paints in that editor's skin; any other (a host's frame, a window
    // of the process default) in the skin the message thread is in.
    return std::make_unique<SkinnedWindowRenderer> (imageToRenderOn, origin, initialClip, drawsAnEditor() ? theme : currentThemeIndex());
}

// Each embedded face is tested for null, and a face that failed to load falls through to the later
// checks and finally to JUCE's own lookup.
juce::Typeface::Ptr MasteringLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    // JUCE's placeholder names, such as "<Sans-Serif>", begin with "<", so any font without a
    // specific family gets this face, including the monospaced placeholder.
    if (name.isEmpty() || name.startsWith ("<"))
        if (auto typeface = oxaniumMediumTypeface())
            return typeface;

    if (name == "Michroma")
        if (auto typeface = michromaTypeface())
            return typeface;

    // A font made from an embedded typeface and then restyled (a bold section header) comes back
    // by name; the system does not know the embedded faces, so answer with the matching weight.
    const bool heavier = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("bold");
    // The name is compared with the one the typeface itself reports. If the heavier face is
    // missing, the condition fails and the search goes on.
    if (auto medium = oxaniumMediumTypeface(); medium != nullptr && name == medium->getName())
        if (auto typeface = heavier ? oxaniumSemiBoldTypeface() : medium)
            return typeface;

    if (auto regular = sometypeMonoRegularTypeface(); regular != nullptr && name == regular->getName())
        if (auto typeface = heavier ? sometypeMonoMediumTypeface() : regular)
            return typeface;

    return juce::LookAndFeel::getTypefaceForFont (font);
}

// Font size depends on the button's properties, not its height, which is ignored. bigCaption takes
// precedence over a size given in dlgFont.
juce::Font MasteringLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    if (isStyleSet (button, "bigCaption"))
        return makeUiFont (15.0f);

    if (button.getProperties().contains ("dlgFont"))
        return makeUiFont (static_cast<float> (static_cast<double> (button.getProperties()["dlgFont"])));

    return makeUiFont (9.5f);
}

juce::Font MasteringLookAndFeel::getPopupMenuFont() { return makeUiFont (12.0f); }
juce::Font MasteringLookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeUiFont (9.5f); }
juce::Font MasteringLookAndFeel::getAlertWindowTitleFont() { return makeUiFont (16.0f, true); }
juce::Font MasteringLookAndFeel::getAlertWindowMessageFont() { return makeMonoFont (11.5f); }
juce::Font MasteringLookAndFeel::getAlertWindowFont() { return makeMonoFont (11.5f); }

// A combo box shows its text in a child label, which is recognised by its parent. drawLabel
// measures with this font too, so a change here also alters plate widths and line counts.
juce::Font MasteringLookAndFeel::getLabelFont (juce::Label& label)
{
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr)
        return makeUiFont (9.5f);

    return makeMonoFont (11.0f);
}

void MasteringLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool, bool)
{
    const auto dark = mapThemeColour (juce::Colour (0xFF14171F)).withAlpha (static_cast<juce::uint8> (0xD9));
    const auto light = mapThemeColour (juce::Colour (0xFFB9BEC6)).withAlpha (static_cast<juce::uint8> (0xD9));
    const auto w = static_cast<float> (width), h = static_cast<float> (height);

    // Each k draws a diagonal from the bottom edge to the right edge, shorter as k grows. In a 16
    // px square, k = 0 runs from (0, 17) to (17, 0) and k = 0.6 from (9.6, 17) to (17, 9.6). The
    // light line is shifted by a pixel, which gives the ridge its relief.
    for (const auto k : { 0.0f, 0.3f, 0.6f, 0.9f })
    {
        g.setColour (dark);
        g.drawLine (w * k, h + 1.0f, w + 1.0f, h * k, 1.0f);
        g.setColour (light);
        g.drawLine (w * k + 1.0f, h + 1.0f, w + 1.0f, h * k + 1.0f, 1.0f);
    }
}
} // namespace sorbel
