/*
 * Shows one module's header and hosts its lent panel, turning mouse actions into callbacks that
 * carry the module or chain positions. It changes no parameter itself: the owner acts on the
 * callbacks and reports the result through setPowered() and setActive(), which repaint only on a
 * change. A press on the LED and a drag of the header share the same mouse events, kept apart by
 * pressedOnPower and dragStarted from press to release.
 */
#include "ui/editor/ChainSection.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"
#include "ui/style/UnitPowerIcon.h"


namespace sorbel
{
ChainSection::ChainSection (int p, int m, juce::Component* lentPanel) : position (p), module (m), panel (lentPanel)
{
    // paint() starts with an opaque fill of the whole section: nothing under it is ever seen.
    setOpaque (true);
    if (panel != nullptr)
    {
        panel->setVisible (true);
        addAndMakeVisible (panel);
    }
    bypassButton.onClick = [this]
    {
        if (onBypass)
            onBypass (module);
    };
    bypassButton.shiftAction = [this]
    {
        if (onSoloBypass)
            onSoloBypass (module);
    };
    addAndMakeVisible (bypassButton);
    setTipKey (bypassButton, "UNIT.BYPASS");
}

ChainSection::~ChainSection()
{
    // The panel belongs to the editor: take it out before the section goes. A section retired by a
    // swap may be deleted after the editor (and its panel) is gone, so the panel is looked up in
    // the child list by its address, never dereferenced.
    if (panel != nullptr && getIndexOfChildComponent (panel) >= 0)
        removeChildComponent (panel);
    onDrop = nullptr;
    onBypass = nullptr;
    onSoloBypass = nullptr;
    onPower = nullptr;
}

juce::String ChainSection::captionFor (int m)
{
    switch (m)
    {
        case 0:  return "EQ";
        case 1:  return "COMP";
        case 2:  return "SAT";
        case 3:  return "DE-DYN";
        default: return {};
    }
}

void ChainSection::applyPanelAlpha()
{
    if (panel != nullptr)
        panel->setAlpha (active && powered ? 1.0f : inactiveAlpha);
}

void ChainSection::setPowered (bool on)
{
    if (on == powered)
        return;
    powered = on;
    applyPanelAlpha();
    repaint();
}

void ChainSection::setActive (bool on)
{
    if (on == active)
        return;
    active = on;
    // The button is lit while the module is bypassed, the opposite of active.
    bypassButton.forceLit = ! active;
    applyPanelAlpha();
    repaint();
    bypassButton.repaint();
}

juce::String ChainSection::getTipKeyAt (juce::Point<int> p) const
{
    // Tested first because the LED lies inside the header and would otherwise get the header's
    // key.
    if (powerLedBounds.expanded (4.0f).contains (p.toFloat()))
        return "UNIT.POWER";
    if (p.y < headerHeight)
        return "UNIT.TAB";
    return {};
}

void ChainSection::resized()
{
    const int w = getWidth(), h = getHeight();
    // Keeps the header within a section shorter than 25. At 200 by 300 the LED sits at (11, 9),
    // the button at (132, 5) and the panel at (2, 27) with a size of 196 by 271, leaving 2 units
    // free at the sides and below.
    const int t = juce::jmin (h, headerHeight);
    powerLedBounds = juce::Rectangle<int> (11, t / 2 - 3, 6, 6).toFloat();
    bypassButton.setBounds (w - 68, t / 2 - 7, 62, 15);
    if (panel != nullptr)
        panel->setBounds (2, t + 2, juce::jmax (w - 4, 0), juce::jmax (h - t - 4, 0));
}

void ChainSection::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float t = juce::jmin (h, static_cast<float> (headerHeight));

    g.fillAll (panelBackgroundColour());
    if (dropHighlight)
        g.fillAll (unitAccentColour (module).withAlpha (0.1f));

    g.setColour (active ? themeMenuColour() : themeMenuColour().withAlpha (static_cast<juce::uint8> (0x8c)));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, t));

    // The grip: slanted strokes across a 100-unit area in the middle of the header.
    const auto grip = juce::Rectangle<float> (w / 2.0f - 50.0f, t / 2.0f - (t - 8.0f) / 2.0f, 100.0f, t - 8.0f);
    // At full header height the area is 100 by 17: 29 strokes, 3.4 apart and 11 high, each leaning
    // 2.42 to either side. Subtracting (n - 1) / 2 keeps the row centred for odd and even counts.
    const int n = juce::jmax (2, static_cast<int> (grip.getWidth() / 3.4f));
    const float e = juce::jmin (11.0f, 0.7f * grip.getHeight()), f = 0.22f * e;
    const float cy = grip.getCentreY();
    g.setColour (mapThemeColour (juce::Colour (0xff8a8e96)).withAlpha (static_cast<juce::uint8> (0x4c)));
    for (int i = 0; i < n; ++i)
    {
        const float x = grip.getCentreX() + (static_cast<float> (i) - (n - 1) / 2.0f) * 3.4f;
        g.drawLine (x - f, cy + e / 2.0f, x + f, cy - e / 2.0f, 1.0f);
    }

    drawThemeCaption (g, captionFor (module), powerLedBounds, t, juce::roundToInt (w) - 16, powered);

    g.setColour (themeOutlineColour().withAlpha (static_cast<juce::uint8> (0xb2)));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, 1.0f));
    g.fillRect (juce::Rectangle<float> (w - 1.0f, 0.0f, 1.0f, h));

    drawUnitPowerIcon (g, powerLedBounds, powered);
}

void ChainSection::paintOverChildren (juce::Graphics& g)
{
    // The snapshot paints this section again, which leads back here; the flag ends that inner
    // call. Only the part below the header turns grey, so the header of a module without power
    // keeps its colours.
    if (powered || snapshotInProgress)
        return;
    makeGreyscaleSnapshot (*this, g, { 0, headerHeight, getWidth(), juce::jmax (getHeight() - headerHeight, 0) },
                           snapshotInProgress);
}

void ChainSection::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The hand appears where a drag may begin: in the header, left of BYPASS and off the LED.
    const bool grip = p.y <= headerHeight && p.x < bypassButton.getX() - 2 && ! onGrownLed (p, 2.0f);
    setMouseCursor (grip ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void ChainSection::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ChainSection::mouseDown (const juce::MouseEvent& e)
{
    if (e.position.y > headerHeight)
        return;
    pressedOnPower = onGrownLed (e.position, 3.0f);
    dragStarted = false;
}

void ChainSection::mouseDrag (const juce::MouseEvent& e)
{
    // The pointer must still be within 31 units of the top, 6 past the header, when the drag
    // begins.
    if (dragStarted || e.position.y > 31.0f)
        return;
    const auto press = e.mouseDownPosition;
    // A distance of 5.4 rounds to 5 and is still a click; 5.6 rounds to 6 and starts the drag. The
    // place of the press counts here, not where the pointer is now.
    if (juce::roundToInt (press.getDistanceFrom (e.position)) <= 5 || press.x >= bypassButton.getX() - 2
        || onGrownLed (press, 3.0f))
        return;
    // Set even when no container is found, so the attempt is made once per press.
    dragStarted = true;
    // The description is the bare position, which isInterestedInDragSource() and itemDropped()
    // read back. With an empty image JUCE drags a picture of the section.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (juce::var (position), this, juce::ScaledImage(), true);
}

void ChainSection::mouseUp (const juce::MouseEvent& e)
{
    // Press and release must both be on the LED, so sliding off cancels. onPower must not delete
    // this section, as its members are written afterwards.
    if (pressedOnPower && ! dragStarted && onGrownLed (e.position, 3.0f) && onPower)
        onPower (module);
    pressedOnPower = false;
    dragStarted = false;
    repaint();
}

bool ChainSection::isInterestedInDragSource (const SourceDetails& details)
{
    // Refuses a drop onto itself. Any other integer passes, so the receiver of onDrop has to check
    // the range.
    return details.description.isInt() && static_cast<int> (details.description) != position;
}

void ChainSection::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void ChainSection::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void ChainSection::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    // Last on purpose: the callback may take this section out of its parent, so nothing here is
    // touched after it.
    if (onDrop)
        onDrop (static_cast<int> (details.description), position);
}
} // namespace sorbel
