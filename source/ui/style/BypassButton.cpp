/*
 * Paints a toggle button in a lit or unlit look and settles what a press does on release. A plain
 * press goes through juce::Button's own handlers, while a shift press with an action set is
 * withheld from them and finished here. Drag and release follow the choice kept in shiftPending.
 */
#include "ui/style/BypassButton.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
namespace
{
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

constexpr juce::uint32 bypassAccent = 0xffa31a13;
constexpr juce::uint32 unlitTextColour = 0xff8a94a0;
constexpr juce::uint32 flaggedOutlineColour = 0xffc9c4a9;
constexpr float cornerSize = 3.0f;
} // namespace

BypassButton::BypassButton() : juce::Button ({}) {}

BypassButton::~BypassButton()
{
    shiftAction = nullptr;
}

void BypassButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const bool lit = forceLit || getToggleState();
    const auto accent = mapped (bypassAccent);
    const auto bounds = getLocalBounds().toFloat();

    // The glow reaches past the button's edges, so a lit button paints unclipped.
    setComponentHalo (*this, lit);
    if (lit)
        drawSoftGlow (g, bounds, cornerSize, accent);

    g.setColour (lit ? accent : themeMenuColour().withAlpha (static_cast<juce::uint8> (highlighted ? 230 : 115)));
    g.fillRoundedRectangle (bounds, cornerSize);

    const auto font = makeUiFont (8.5f);
    if (lit)
    {
        drawGlowText (g, "BYPASS", getLocalBounds(), font, accent, themeWindowColour());
    }
    else
    {
        g.setColour (mapped (unlitTextColour));
        drawCapCentredText (g, "BYPASS", getLocalBounds(), font);
    }
}

void BypassButton::paintOverChildren (juce::Graphics& g)
{
    if (! flagged)
        return;

    g.setColour (mapped (flaggedOutlineColour));
    // Insetting by 0.75, half the 1.5 stroke, keeps the outline inside the button; jmax stops a
    // side shorter than 1.5 from going negative.
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, static_cast<float> (getWidth()) - 1.5f),
                            juce::jmax (0.0f, static_cast<float> (getHeight()) - 1.5f), cornerSize, 1.5f);
}

void BypassButton::mouseDown (const juce::MouseEvent& e)
{
    // A claim lasts for one press: one set before this line runs is lost.
    swallowRelease = false;
    if (e.mods.isShiftDown() && shiftAction)
    {
        shiftPending = true;
        return;
    }

    shiftPending = false;
    juce::Button::mouseDown (e);
}

void BypassButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! shiftPending)
        juce::Button::mouseDrag (e);
}

void BypassButton::mouseUp (const juce::MouseEvent& e)
{
    // Tested before shiftPending, so a claimed shift press doesn't run shiftAction either. The
    // base release is skipped, so the drawn state is put back by hand.
    if (swallowRelease)
    {
        swallowRelease = false;
        shiftPending = false;
        setState (juce::Button::buttonNormal);
        return;
    }

    if (! shiftPending)
    {
        juce::Button::mouseUp (e);
        return;
    }

    // The press put the button in its down state (through focus); a shift-click must not leave
    // it drawn pressed.
    shiftPending = false;
    setState (isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
    const auto p = e.getPosition();
    // The bounds are half-open: at width 40, x from 0 to 39 counts. shiftAction is tested again
    // because it may have been cleared since the press.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && shiftAction)
        shiftAction();
}
} // namespace sorbel
