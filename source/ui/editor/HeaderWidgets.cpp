/*
 * Draws a power switch, an undo step counter, curved undo and redo arrows and a fader that lies
 * over meters, with helpers for the fader's text and a meter pair's range. The painters fetch
 * their colours while they run, so a skin change shows at the next repaint and no colour is cached
 * here. Shapes follow the component's bounds. The classes share no state: a painter works from its
 * own fields and the button state JUCE hands it.
 */
#include "ui/editor/HeaderWidgets.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/views/MeterComponent.h"

#include <cmath>


namespace sorbel
{
namespace
{
// Moves a channel about 9 % of its distance toward 255 or 0. The cast drops the fraction: 155
// rises to 164 (255 - 90.9 = 164.09) and 200 falls to 181 (181.8). Neither direction can leave
// 0..255.
juce::uint8 scaleChannel (juce::uint8 value, bool towardWhite)
{
    constexpr double factor = 0.9090909;
    if (towardWhite)
        return static_cast<juce::uint8> (255.0 - (255 - value) * factor);
    return static_cast<juce::uint8> (value * factor);
}

juce::Colour shade (juce::Colour c, bool towardWhite)
{
    return juce::Colour (scaleChannel (c.getRed(), towardWhite), scaleChannel (c.getGreen(), towardWhite),
                         scaleChannel (c.getBlue(), towardWhite), c.getAlpha());
}
} // namespace

//==================================================================================================
PowerButton::PowerButton() : juce::Button ({})
{
    // A click flips the toggle state by itself; paintButton reads that state as "on", and a
    // ButtonAttachment passes it to its parameter.
    setClickingTogglesState (true);
}

void PowerButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float r = juce::jmin (w, h) * 0.42f, cx = w / 2.0f, cy = h / 2.0f;
    const bool on = getToggleState();
    // The cast picks the withAlpha overload that takes 0..255; the float overload used by the
    // arrow button takes 0..1.
    auto k = on ? mapThemeColour (juce::Colour (0xffe6fbf4)) : themeDimTextColour().withAlpha (static_cast<juce::uint8> (140));
    // Hover lightens first and a press then darkens the result, so under a pressed mouse a channel
    // of 200 goes to 205 and then to 186.
    if (over)
        k = shade (k, true);
    if (down)
        k = shade (k, false);

    if (on)
    {
        // A radial gradient that ends at 1.1 r. It stays clear up to 0.74 of that (0.81 r), peaks
        // at 0.9 (0.99 r, right under the ring) and fades out at the edge, so the light hugs the
        // ring and leaves the middle dark.
        juce::ColourGradient glow (k.withAlpha (static_cast<juce::uint8> (0)), cx, cy, k.withAlpha (static_cast<juce::uint8> (0)),
                                   cx, cy - 1.1f * r, true);
        glow.addColour (0.74, k.withAlpha (static_cast<juce::uint8> (0)));
        glow.addColour (0.9, k.withAlpha (static_cast<juce::uint8> (66)));
        g.setGradientFill (glow);
        g.fillEllipse (cx - 1.1f * r, cy - 1.1f * r, 2.2f * r, 2.2f * r);
    }

    // The 2 pixel minimum takes over once r is below about 9.1, which keeps the glyph legible on a
    // small button.
    const float stroke = juce::jmax (r * 0.22f, 2.0f);
    juce::Path glyph;
    // Angles run clockwise from the top in radians. 5.8632 is 2 pi - 0.42, so the gap is
    // symmetrical about the top, where the bar goes through.
    glyph.addCentredArc (cx, cy, r, r, 0.0f, 0.42f, 5.8632f, true);
    g.setColour (k);
    g.strokePath (glyph, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (cx, cy - 1.2f * r, cx, cy - 0.05f * r, stroke);
}

//==================================================================================================
HistoryCountView::HistoryCountView()
{
    setInterceptsMouseClicks (false, false);
}

void HistoryCountView::setValues (int newPosition, int newCount)
{
    if (newPosition == position && newCount == count)
        return;
    position = newPosition;
    count = newCount;
    repaint();
}

void HistoryCountView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto plate = juce::Rectangle<float> (1.0f, 1.0f, static_cast<float> (juce::jmax (w - 2, 0)),
                                               static_cast<float> (juce::jmax (h - 2, 0)));
    g.setColour (mapThemeColour (juce::Colour (0xff000000)).withAlpha (static_cast<juce::uint8> (128)));
    g.fillRoundedRectangle (plate, 3.0f);
    g.setColour (themeOutlineColour().withAlpha (static_cast<juce::uint8> (102)));
    g.drawRoundedRectangle (plate, 3.0f, 0.7f);

    // The plate's height less one more pixel at top and bottom; clamped, as a tiny component would
    // make it negative.
    const int o = juce::jmax (h - 2 - 2, 0);
    const int innerWidth = juce::jmax (w - 2 - 4, 0);
    if (count > 0)
    {
        // Only the drawn number is limited: position 7 of 5 shows 5, while getPosition still
        // returns 7.
        const int p = juce::jlimit (0, count, position);
        g.setColour (themeTextColour());
        g.setFont (makeUiFont (10.5f, true));
        // The position sits at the bottom of the upper half and the count at the top of the lower,
        // so they meet in the middle. An odd pixel goes to the lower half: height 27 gives o = 23,
        // split 11 and 12.
        g.drawText (juce::String (p), juce::Rectangle<int> (3, 2, innerWidth, o / 2), juce::Justification::centredBottom, false);
        g.setColour (themeTextColour().withAlpha (static_cast<juce::uint8> (204)));
        g.setFont (makeUiFont (9.0f));
        g.drawText (juce::String (count), juce::Rectangle<int> (3, o / 2 + 2, innerWidth, o - o / 2), juce::Justification::centredTop, false);
    }
    else
    {
        g.setColour (themeDimTextColour().withAlpha (static_cast<juce::uint8> (140)));
        g.setFont (makeUiFont (10.0f));
        g.drawText ("--", juce::Rectangle<int> (3, 2, innerWidth, o), juce::Justification::centred, false);
    }
}

//==================================================================================================
CurvedArrowButton::CurvedArrowButton (int d) : juce::Button ({}), direction (d) {}

juce::Path CurvedArrowButton::unitArrow()
{
    // One closed outline with y pointing down: the head with its rounded corners, the shaft's
    // lower edge, the tail curling down to its end, then the outer curve back to the start. It
    // stays within -1..1, so paintButton can scale it by a half-size.
    juce::Path p;
    p.startNewSubPath (0.0163f, -0.4947f);
    p.lineTo (0.0141f, -0.4947f);
    p.lineTo (0.0141f, -0.8883f);
    p.cubicTo (0.0141f, -0.9287f, -0.0313f, -0.9524f, -0.0644f, -0.9294f);
    p.lineTo (-0.9785f, -0.2944f);
    p.cubicTo (-1.0071f, -0.2745f, -1.0071f, -0.2322f, -0.9785f, -0.2123f);
    p.lineTo (-0.0644f, 0.4226f);
    p.cubicTo (-0.0313f, 0.4457f, 0.0141f, 0.4219f, 0.0141f, 0.3816f);
    p.lineTo (0.0141f, 0.0041f);
    p.cubicTo (0.3815f, 0.0045f, 0.527f, 0.0425f, 0.6215f, 0.2381f);
    p.cubicTo (0.708f, 0.4172f, 0.6388f, 0.6365f, 0.2912f, 0.9067f);
    p.cubicTo (0.2757f, 0.9187f, 0.2881f, 0.9432f, 0.3069f, 0.9376f);
    p.cubicTo (0.5485f, 0.8648f, 1.0f, 0.683f, 1.0f, 0.248f);
    p.cubicTo (1.0f, -0.2429f, 0.6187f, -0.4946f, 0.0163f, -0.4946f);
    p.closeSubPath();
    return p;
}

void CurvedArrowButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const float w = static_cast<float> (juce::jmax (getWidth() - 2, 0));
    const float h = static_cast<float> (juce::jmax (getHeight() - 2, 0));
    const bool enabled = isEnabled();
    const auto plate = juce::Rectangle<float> (1.0f, 1.0f, w, h);

    // Hover and press feedback also ask for `enabled`, so a disabled arrow keeps one steady look.
    g.setColour (themePlateColour().withAlpha (over && enabled ? 0.95f : 0.8f));
    g.fillRoundedRectangle (plate, 3.5f);
    if (down && enabled)
    {
        g.setColour (mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (56)));
        g.fillRoundedRectangle (plate, 3.5f);
    }
    g.setColour (themeOutlineColour().withAlpha (enabled ? 0.7f : 0.4f));
    g.drawRoundedRectangle (plate, 3.5f, 0.8f);

    const float o = juce::jmin (w, h) * 0.336f;
    const float s = direction == 0 ? 1.0f : -1.0f;
    auto arrow = unitArrow();
    // Scales by o and moves the origin to the plate's centre; the + 1 is the plate's inset. A 32 x
    // 26 button has o = 8.06 and its centre at (16, 13), so the tip lies near x = 8 for undo and,
    // with s = -1, near 24 for redo.
    arrow.applyTransform (juce::AffineTransform (s * o, 0.0f, w / 2.0f + 1.0f, 0.0f, o, h / 2.0f + 1.0f));
    g.setColour ((enabled ? themeTextColour() : themeDimTextColour()).withAlpha (enabled ? (over ? 0.98f : 0.85f) : 0.26f));
    g.fillPath (arrow);
}

//==================================================================================================
OverlayFader::OverlayFader() : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
{
    // The value bubble shows during a drag but not on hover. With no text box it is the fader's
    // own readout, and the null parent puts it in its own desktop window.
    setPopupDisplayEnabled (true, false, nullptr);
}

bool OverlayFader::hitTest (int, int y)
{
    if (getHeight() < 1)
        return false;
    // The band moves with the thumb and spans the full width, as x is ignored. A thumb at y = 100
    // takes 88 to 112, both ends included.
    const double thumbY = getPositionOfValue (getValue());
    return std::abs (y - thumbY) <= thumbReach;
}

juce::String faderValueText (double value)
{
    // Comes before the sign is added, or 0.01 would read "+0.0". Negative values get their sign
    // from juce::String.
    if (std::abs (value) < 0.025)
        return "0.0";
    return (value > 0.0 ? "+" : "") + juce::String (value, 1);
}

void stepMeterZoom (MeterComponent& meterA, MeterComponent& meterB, float factor)
{
    // Meter A is the reference and B's own zoom is overwritten, so the pair leaves here equal.
    // From 2.5, a factor of 1.25 gives 3.125, held at 3.
    const float z = juce::jlimit (0.15f, 3.0f, meterA.zoom.load() * factor);
    meterA.setZoom (z);
    meterB.setZoom (z);
}
} // namespace sorbel
