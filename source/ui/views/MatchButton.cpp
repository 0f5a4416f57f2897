/*
 * Draws a toggle button captioned UNITY, with a pulsing, glowing face when on and a plain outlined
 * one when off, and a gain reading to the left of the lit face. Painting also drives the rest: it
 * notices a switch, has the parent redraw the surroundings, and starts or stops the timer. While
 * on, each tick only invalidates the face, and the next paint reads the pulse from the clock, so a
 * late tick cannot make it drift.
 */
#include "ui/views/MatchButton.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>


namespace sorbel
{
namespace
{
// 0..1, one cycle every 2 s.
double blinkPhase()
{
    return 0.5 + 0.5 * std::sin (juce::Time::getMillisecondCounterHiRes() * 0.0031415926535897933);
}

juce::uint8 alphaByte (double fraction)
{
    if (fraction <= 0.0)
        return 0;
    if (fraction >= 1.0)
        return 255;
    return static_cast<juce::uint8> (std::lround (fraction * 255.0));
}

// Channels are truncated and alpha is kept; a factor above 1 could overflow the byte.
juce::Colour scaleChannels (juce::Colour c, float factor)
{
    return juce::Colour (static_cast<juce::uint8> (c.getRed() * factor), static_cast<juce::uint8> (c.getGreen() * factor),
                         static_cast<juce::uint8> (c.getBlue() * factor), c.getAlpha());
}

// Scales each channel's distance from white: with keep 0.9433963, 100 becomes 108.
juce::Colour lightenChannels (juce::Colour c, float keep)
{
    auto channel = [keep] (juce::uint8 v) { return static_cast<juce::uint8> (255.0f - (255.0f - v) * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

MatchButton::MatchButton() : juce::Button ("unity")
{
    setClickingTogglesState (true);
    setPaintingIsUnclipped (true);
}

MatchButton::~MatchButton()
{
    stopTimer();
}

void MatchButton::setMatchGain (float db)
{
    // Compared with the last accepted value, so slow drift still gets through: from 1.00, 1.04 is
    // ignored but 1.06 is taken.
    if (std::abs (db - matchGainDb) <= 0.05f)
        return;
    matchGainDb = db;
    repaint();
}

juce::String MatchButton::gainText (float db)
{
    return (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

bool MatchButton::hitTest (int x, int)
{
    // Clicks on the gain text fall outside the button; one narrower than faceWidth is hit
    // everywhere.
    return x >= getWidth() - faceWidth;
}

void MatchButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (rightClickHandler)
            rightClickHandler (e);
        // The base class doesn't see this press, so a right click cannot toggle the button.
        return;
    }
    juce::Button::mouseDown (e);
}

void MatchButton::timerCallback()
{
    const int fw = juce::jmin (getWidth(), faceWidth);
    // Starts 6 px left of the face strip, exactly where the gain text ends, so the pulse does not
    // invalidate the text.
    repaint (juce::jmax (0, getWidth() - fw - 6), -6, juce::jmax (0, fw + 12), juce::jmax (0, getHeight() + 12));
}

void MatchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float W = static_cast<float> (juce::jmax (getWidth(), 0)), H = static_cast<float> (juce::jmax (getHeight() - 4, 0));
    const float fw = juce::jmin (W, static_cast<float> (faceWidth));
    const float fx = W - fw + 2.0f;
    const juce::Rectangle<float> face (fx, 2.0f, juce::jmax (fw - 4.0f, 0.0f), H);
    const bool on = getToggleState();

    // The glow reaches outside the button: the parent repaints around it once per switch.
    if (on != lastToggleState)
    {
        // Stored before the request: the parent's repaint paints this button again, which would
        // otherwise ask forever.
        lastToggleState = on;
        if (auto* parent = getParentComponent())
        {
            // The call runs after this paint, when the parent may be gone; the area is copied so
            // the button itself is not needed.
            juce::Component::SafePointer<juce::Component> safeParent (parent);
            const auto area = getBoundsInParent().expanded (30);
            juce::MessageManager::callAsync ([safeParent, area] {
                if (safeParent != nullptr)
                    safeParent->repaint (area);
            });
        }
    }

    if (on)
    {
        g.setColour (themePaletteColour (textColumn).withAlpha (static_cast<juce::uint8> (0xe6)));
        g.setFont (makeMonoFont (9.5f, true));
        g.drawText (gainText (matchGainDb), juce::Rectangle<float> (0.0f, 2.0f, juce::jmax (W - fw - 6.0f, 0.0f), H),
                    juce::Justification::centredRight, false);
    }

    // Acts only on a mismatch, as restarting the timer at every paint would keep resetting its
    // interval.
    if (on != isTimerRunning())
    {
        if (on)
            startTimer (50);
        else
            stopTimer();
    }

    const juce::Rectangle<int> faceBox (juce::roundToInt (face.getX()), juce::roundToInt (face.getY()), juce::roundToInt (face.getWidth()),
                                        juce::roundToInt (face.getHeight()));
    const auto font = makeUiFont (juce::jmin (H * 0.55f, 10.5f));
    if (on)
    {
        const bool printArm = static_cast<bool> (getProperties().getWithDefault ("printArm", false));
        const auto base = printArm ? juce::Colour (0xfff4f4f6) : mapThemeColour (juce::Colour (0xffe6d98c));
        // The alpha swings between 0.66 and 0.85, bytes 168 to 217; glow and caption use base, so
        // they do not pulse.
        auto fill = base.withAlpha (alphaByte (blinkPhase() * 0.19 + 0.66));
        if (down)
            fill = scaleChannels (fill, 0.89285713f);
        else if (highlighted)
            fill = lightenChannels (fill, 0.9433963f);
        drawSoftGlow (g, face, 4.0f, base);
        g.setColour (fill);
        g.fillRoundedRectangle (face, 4.0f);
        drawGlowText (g, "UNITY", faceBox, font, base, themePaletteColour (windowColumn));
        if (printArm)
        {
            g.setColour (themePaletteColour (windowColumn));
            g.fillEllipse (fx + 2.9f, 4.9f, 2.2f, 2.2f);
        }
    }
    else
    {
        auto fill = themePaletteColour (plateColumn).withAlpha (static_cast<juce::uint8> (0x73));
        if (down)
            fill = scaleChannels (fill, 0.9090909f);
        else if (highlighted)
            fill = lightenChannels (fill, 0.9433963f);
        g.setColour (fill);
        g.fillRoundedRectangle (face, 4.0f);
        g.setColour (themePaletteColour (outlineColumn).withAlpha (static_cast<juce::uint8> (0xa6)));
        // Inset by 0.6 so the 1 px stroke, reaching 0.5 outwards, stays within the face.
        g.drawRoundedRectangle ({ fx + 0.6f, 2.6f, juce::jmax (fw - 4.0f - 1.2f, 0.0f), juce::jmax (H - 1.2f, 0.0f) }, 4.0f, 1.0f);
        g.setColour (themePaletteColour (dimTextColumn).withAlpha (static_cast<juce::uint8> (0xd9)));
        drawCapCentredText (g, "UNITY", faceBox, font);
    }
}
} // namespace sorbel
