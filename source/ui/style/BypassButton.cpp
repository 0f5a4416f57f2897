#include "ui/style/BypassButton.h"

namespace
{
// Plain colours until the skins' colour mapper and glow helpers are in this tree; the accent and
// the text colour are the design's own, the unlit fill stands in for the skin's surface colour.
constexpr juce::uint32 accentColour = 0xffa31a13;
constexpr juce::uint32 unlitFillColour = 0xff1b1e24;
constexpr juce::uint32 unlitTextColour = 0xff8a94a0;
constexpr juce::uint32 litTextColour = 0xff0b0c0f;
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
    const auto bounds = getLocalBounds().toFloat();

    const auto fill = lit ? juce::Colour (accentColour)
                          : juce::Colour (unlitFillColour).withAlpha (static_cast<juce::uint8> (highlighted ? 230 : 115));
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (juce::Colour (lit ? litTextColour : unlitTextColour));
    g.setFont (juce::Font (8.5f));
    g.drawText ("BYPASS", getLocalBounds(), juce::Justification::centred, false);
}

void BypassButton::paintOverChildren (juce::Graphics& g)
{
    if (! flagged)
        return;

    g.setColour (juce::Colour (flaggedOutlineColour));
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, static_cast<float> (getWidth()) - 1.5f),
                            juce::jmax (0.0f, static_cast<float> (getHeight()) - 1.5f), cornerSize, 1.5f);
}

void BypassButton::mouseDown (const juce::MouseEvent& e)
{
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
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && shiftAction)
        shiftAction();
}
