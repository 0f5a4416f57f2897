// Text buttons and toggle buttons: plates, captions, side ticks, the folded corner and the halo.
#include "ui/style/MasteringLookAndFeel.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
namespace
{
// Shorthand for this file's literal colours, which go through the theme mapping before use, so
// that the plates and captions follow the current skin.
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

juce::Colour timesAlpha (juce::Colour c, float k) { return c.withMultipliedAlpha (k); }

constexpr juce::uint32 glowColour = 0xFFC9C4A9;
constexpr juce::uint32 goldColour = 0xFFE6D98C;
constexpr juce::uint32 deadColour = 0xFF5F6670;
constexpr juce::uint32 neutralColour = 0xFFF4F4F6;
constexpr juce::uint32 idleCaption = 0xFF8A94A0;

// A button's plate: the component's size less one pixel, and a rectangle of that size offset by
// half a pixel, so that its edges run through pixel centres.
struct PlateGeometry
{
    float w, h;
    juce::Rectangle<float> r;
};

PlateGeometry plateOf (const juce::Component& c)
{
    // A 60 by 20 button gives w 59 and h 19, with r reaching from 0.5 to 59.5 across. The max
    // keeps an empty component from producing negative sizes.
    const auto w = static_cast<float> (std::max (c.getWidth() - 1, 0));
    const auto h = static_cast<float> (std::max (c.getHeight() - 1, 0));
    return { w, h, { 0.5f, 0.5f, w, h } };
}

// The plain plate of radio and plate buttons: brighter under the pointer, darker while pressed,
// faint when disabled.
void fillPlate (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour plate, bool highlighted, bool down, bool enabled)
{
    // withAlpha replaces the theme colour's own alpha, while the disabled step multiplies what is
    // there: an idle disabled plate ends at 0.45 * 0.4 = 0.18.
    auto colour = plate.withAlpha (highlighted ? 0.85f : 0.45f);
    if (down)
        colour = colour.darker (0.12f);
    if (! enabled)
        colour = timesAlpha (colour, 0.4f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 3.0f);
}

constexpr juce::juce_wchar polaritySign = 0x00D8;

// The caption box of a dog-ear plate: where the plain layout puts it, unless the caption would
// then run into the folded corner (on a plate sized to its text plus 12 the last letter ends
// over the fold's tip and reads as part of it): then it moves left, as far as 2 px from the
// plate's edge, and only what still does not fit is narrowed, so that it ends foldClearance px
// left of the fold.
juce::Rectangle<int> clearOfTheFold (juce::Rectangle<int> area, const juce::String& text, const juce::Font& font, int width)
{
    // The layout writes the line's position into this transform, so its x translation plus the
    // line's width is where the caption ends. When no line can be laid out the area is handed back
    // as it came.
    juce::AffineTransform at;
    const auto line = sorbel::layoutCapCentredText (text, area, font, at);
    if (! line.has_value())
        return area;
    constexpr float foldClearance = 1.5f;
    // On a 60 px button the limit is 49. A caption ending at 50.3 in a box that starts at 4 asks
    // for a shift of 2, so the new box runs from 2 to 49.
    const auto limit = static_cast<float> (width) - 9.5f - foldClearance; // the fold starts at width - 9.5
    const auto right = at.getTranslationX() + line->width;
    if (right <= limit)
        return area;
    const int shift = static_cast<int> (std::ceil (right - limit));
    const int left = std::max (2, area.getX() - shift);
    // The box ends at the limit rounded down, and is kept at least 1 px wide so that a very narrow
    // button still yields a valid rectangle.
    return { left, area.getY(), std::max (static_cast<int> (std::floor (limit)) - left, 1), area.getHeight() };
}

// The polarity sign drawn as the conventional struck-through circle: the UI font's Ø is a
// slashed zero, and beside the slashed digits of the mono font "Ø OFF" reads "0 OFF". The
// caption keeps its text; only the sign's drawing differs.
void drawPolarityCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, const juce::Font& font)
{
    // The sign is cut off and drawn as a shape; the rest of the caption is still set as text.
    const auto rest = text.substring (1);
    juce::AffineTransform at;
    // A caption that is just the sign has no text left to measure, so "0" is laid out in its place
    // to obtain a baseline; its width is ignored further down and it is not drawn.
    const auto line = sorbel::layoutCapCentredText (rest.isEmpty() ? juce::String ("0") : rest, area, font, at);
    if (! line.has_value())
        return;
    const auto baseline = at.getTranslationY();
    // The capitals are centred on the area's middle, so the baseline lies half a capital's height
    // below it. With the middle at 10 and the baseline at 13.5 the capitals are 7 px tall.
    const auto cap = 2.0f * (baseline - (static_cast<float> (area.getY()) + static_cast<float> (area.getHeight()) / 2.0f));
    const auto d = std::max (cap, 4.0f); // the circle as tall as the capitals
    const auto restWidth = rest.isEmpty() ? 0.0f : line->width;
    // Circle and remaining text are centred as one group. In an area 48 wide starting at 6, a
    // circle of 7 and a text of 25 make 32, so the group starts at 6 + 24 - 16 = 14.
    const auto left = static_cast<float> (area.getX()) + static_cast<float> (area.getWidth()) / 2.0f - (d + restWidth) / 2.0f;
    const juce::Point<float> centre (left + d / 2.0f, baseline - cap / 2.0f);
    // Half the 1.1 px stroke comes off the radius, so that the outer edge of the ring measures d.
    const auto r = d / 2.0f - 0.55f;
    g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.1f);
    // The slash has to stick out of the ring: for d = 7 its ends lie 3.75 px from the centre in
    // both x and y, while the ring's radius is 2.95.
    const auto s = d / 2.0f + 0.25f;
    g.drawLine (centre.x - s, centre.y + s, centre.x + s, centre.y - s, 1.0f);
    if (! rest.isEmpty())
        line->glyphs.draw (g, juce::AffineTransform::translation (left + d, baseline));
}
} // namespace

// Draws the fold as a right-angled triangle with 8 px legs, its square corner 1.5 px inside (a,
// b), the lower right corner of the plate. Buttons and combo boxes share it.
void MasteringLookAndFeel::drawDogEarCorner (juce::Graphics& g, int a, int b)
{
    const auto fa = static_cast<float> (a), fb = static_cast<float> (b);
    juce::Path fold;
    fold.addTriangle (fa - 1.5f, fb - 9.5f, fa - 1.5f, fb - 1.5f, fa - 9.5f, fb - 1.5f);
    // The cast selects the 0 to 255 overload of withAlpha rather than the 0 to 1 float one; 0x6B
    // is an opacity of about 0.42.
    g.setColour (mapped (0xFFAEB4BE).withAlpha (static_cast<juce::uint8> (0x6B)));
    g.fillPath (fold);

    // A thin line in the window colour along the slanted side separates the fold from the plate.
    g.setColour (themeWindowColour().withAlpha (static_cast<juce::uint8> (0xA6)));
    g.drawLine (fa - 9.5f, fb - 1.5f, fa - 1.5f, fb - 9.5f, 0.8f);
}

// Draws the short vertical marks near the left and right edges. The style flags decide here, so
// callers can call it for buttons without ticks and nothing is drawn.
void MasteringLookAndFeel::drawSideTicks (juce::Graphics& g, juce::Button& button)
{
    const bool doubleTicks = isStyleSet (button, "doubleTicks");
    if (! isStyleSet (button, "cycleButton") && ! doubleTicks)
        return;

    const bool enabled = button.isEnabled();
    const auto h = static_cast<float> (std::max (button.getHeight() - 1, 0));
    const auto w = static_cast<float> (std::max (button.getWidth() - 1, 0));
    // The ticks cover the middle half of the plate's height: on a 20 px button h is 19 and mid 10,
    // so they run from 5.25 to 14.75.
    const auto mid = h / 2.0f + 0.5f;

    // An enabled gold plate is bright, so its ticks take the window colour; the pale ticks used on
    // other plates would hardly show on it.
    if (isStyleSet (button, "monitorCycle") && isStyleSet (button, "monitorGold") && enabled)
        g.setColour (themeWindowColour().withAlpha (static_cast<juce::uint8> (0xD9)));
    else
        g.setColour (mapped (0xFFB8BEC8).withAlpha (enabled ? 0.38f : 0.16f));

    // The positions mirror each other about the button's centre: 60 px wide means w = 59, ticks at
    // 4 and 56, and the second pair at 6.5 and 53.5.
    std::vector<float> xs { 4.0f, w - 3.0f };
    if (doubleTicks)
    {
        xs.push_back (6.5f);
        xs.push_back (w - 5.5f);
    }

    for (const auto x : xs)
        g.drawLine (x, mid - h / 4.0f, x, mid + h / 4.0f, 1.05f);
}

// The style flags are tested in a fixed order and the first special style found draws its plate
// and returns, so a button with several of them gets the earliest. What remains falls through to
// the standard plate, the one path here that sets or clears the button's halo.
void MasteringLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool highlighted, bool down)
{
    const auto [W, H, R] = plateOf (button);
    const bool toggled = button.getToggleState();
    const bool enabled = button.isEnabled();
    const auto is = [&button] (const char* name) { return isStyleSet (button, name); };

    if (is ("noBg"))
    {
        // A bare caption over the meters' glass ("RESET") sits on the bars' lit ends: it gets the
        // dark plate of the zoom captions beside it, as wide as its text, or it cannot be read
        // over the near-white bars of the greyscale skins.
        auto* textButton = dynamic_cast<juce::TextButton*> (&button);
        if (is ("meterGlass") && textButton != nullptr && button.getButtonText().isNotEmpty())
        {
            // This is the font drawButtonText uses for the same button, so the plate's width fits
            // the caption that is drawn over it later.
            const auto font = getTextButtonFont (*textButton, button.getHeight());
            // The 6 px leave 3 on either side of the text; the plate is then capped at the
            // button's width.
            const auto textWidth = std::ceil (font.getStringWidthFloat (button.getButtonText())) + 6.0f;
            const auto plate = button.getLocalBounds().toFloat().withSizeKeepingCentre (
                std::min (textWidth, static_cast<float> (button.getWidth())), static_cast<float> (button.getHeight()));
            g.setColour (mapped (0xFF16191F).withAlpha (highlighted || down ? 0.95f : 0.85f));
            g.fillRoundedRectangle (plate, 3.0f);
        }
        return;
    }

    if (is ("tipsPill"))
    {
        // The pressed pill moves towards the opposite tone, gold getting darker and the dark pill
        // lighter, so that a press shows in both states.
        auto colour = mapped (toggled ? goldColour : 0xFF16191F).withAlpha (highlighted ? 0.95f : 0.85f);
        if (! down)
            colour = (toggled && highlighted) ? colour.brighter (0.05f) : colour;
        else
            colour = toggled ? colour.darker (0.12f) : colour.brighter (0.06f);

        g.setColour (colour);
        // A corner radius of half the height rounds the ends into half circles.
        g.fillRoundedRectangle (R, H * 0.5f);
        return;
    }

    if (is ("dlgPlate"))
    {
        // The 0.6 px inset is half the 1.2 px outline, so the stroke's outer edge falls on the
        // component's bounds and is not clipped.
        const juce::Rectangle<float> plate (0.6f, 0.6f, std::max (static_cast<float> (button.getWidth()) - 1.2f, 0.0f),
                                            std::max (static_cast<float> (button.getHeight()) - 1.2f, 0.0f));
        const auto white = mapped (0xFFF3F3F2);
        g.setColour (white.withAlpha (down ? 0.16f : highlighted ? 0.10f : 0.05f));
        g.fillRoundedRectangle (plate, 4.0f);
        g.setColour (white.withAlpha (highlighted || down ? 0.85f : 0.55f));
        g.drawRoundedRectangle (plate, 4.0f, 1.2f);
        return;
    }

    if (is ("autoLit"))
    {
        // The blink phase is read from the button's properties and counts as 0 when absent. At 0
        // the inner plate is dark, at 1 it has the glow colour; drawButtonText reads the same
        // property, so plate and caption fade together.
        const auto blink = static_cast<float> (static_cast<double> (button.getProperties().getWithDefault ("autoLitBlink", 0.0)));
        g.setColour (mapped (0xFFCED0D3));
        g.drawRoundedRectangle (R, 3.0f, 1.2f);
        g.setColour (mapped (0xFF16191F).withAlpha (0.85f).interpolatedWith (mapped (glowColour), blink));
        // The inner plate starts 2.7 px from the edges, which leaves a gap between it and the
        // ring: on a 60 px button it runs from 2.7 to 57.3.
        g.fillRoundedRectangle ({ 2.7f, 2.7f, std::max (W - 4.4f, 0.0f), std::max (H - 4.4f, 0.0f) }, 1.0f);
        return;
    }

    if (is ("radio"))
    {
        fillPlate (g, R, themePlateColour(), highlighted, down, enabled);
        // Selection shows as an inner outline over the plain plate; the plate's own colour does
        // not depend on it.
        if (toggled)
        {
            g.setColour (mapped (0xFFCED0D3));
            g.drawRoundedRectangle ({ 1.1f, 1.1f, std::max (W - 1.2f, 0.0f), std::max (H - 1.2f, 0.0f) }, 3.0f, 1.0f);
        }
        drawSideTicks (g, button);
        return;
    }

    if (is ("yellowPlate"))
    {
        const bool dead = is ("monitorDead"), neutral = is ("monitorNeutral"), printArm = is ("printArm");
        // monitorDead outranks the other flags, so a dead button is grey even when it is also
        // neutral or armed; gold is what is left when none of the three is set.
        const auto accent = mapped (dead ? deadColour : (neutral || printArm) ? neutralColour : goldColour);

        // Inverted buttons fill the whole plate with the accent when on. drawButtonText tests the
        // same pair of flags to put a window-coloured caption on it, so the two conditions have to
        // change together.
        if (toggled && is ("yellowInvert"))
        {
            auto colour = accent.withAlpha (enabled ? 0.92f : 0.35f);
            if (down)
                colour = colour.darker (0.1f);
            g.setColour (colour);
            g.fillRoundedRectangle (R, 3.0f);
            return;
        }

        fillPlate (g, R, themePlateColour(), highlighted, down, enabled);

        if (toggled)
        {
            g.setColour (accent.withAlpha (enabled ? 1.0f : 0.4f));
            g.drawRoundedRectangle ({ 1.2f, 1.2f, std::max (W - 1.4f, 0.0f), std::max (H - 1.4f, 0.0f) }, 3.0f, 1.0f);

            // The small dot in the upper left corner tells an armed button from a neutral one,
            // since both share the same accent colour.
            if (printArm && ! dead && ! neutral && enabled)
            {
                g.setColour (accent);
                g.fillEllipse (3.4f, 3.4f, 2.2f, 2.2f);
            }
        }
        return;
    }

    // The standard plate.
    const bool dogEar = is ("dogEar");
    // drawButtonText repeats this test to choose its caption colour. The dog-ear style is left out
    // because such a plate looks the same toggled or not.
    const bool lit = (toggled || is ("forceLit")) && ! is ("noUline") && ! dogEar;
    const bool gold = is ("cycleButton") && is ("monitorCycle") && is ("monitorGold");

    juce::Colour fill;
    // Gold is tested before lit. A gold button that is also toggled keeps its gold fill, yet still
    // counts as lit for the press shading and the halo below.
    if (gold)
        fill = mapped (is ("monitorDead") ? deadColour : goldColour).withAlpha (enabled ? 0.92f : 0.35f);
    else if (lit)
        fill = mapped (glowColour);
    else if (dogEar)
    {
        auto base = mapped (0xFF24272D);
        if (highlighted)
            base = base.brighter (0.18f);
        fill = base.withAlpha (highlighted ? 0.92f : 0.85f);
    }
    else if (is ("doubleTicks"))
        fill = themePlateColour().withAlpha (highlighted ? 1.0f : 0.92f);
    else if (is ("meterGlass"))
        fill = themePlateColour().withAlpha (highlighted ? 0.5f : 0.26f);
    else
        fill = mapped (0xFF16191F).withAlpha (highlighted ? 0.95f : 0.85f);

    // A lit plate darkens under a press. The others gain opacity and brightness: the glass plate's
    // 0.26 becomes about 0.49, while 0.85 times 1.9 is capped at fully opaque.
    if (down)
        fill = lit ? fill.darker (0.18f) : timesAlpha (fill, 1.9f).brighter (0.22f);

    if (! enabled)
        fill = timesAlpha (fill, 0.4f);

    // Both branches set the halo, so a button that is no longer lit gives it up at its next paint.
    // The soft glow goes down before the plate, which then covers its inner part.
    if (lit && enabled && ! is ("noHalo"))
    {
        setComponentHalo (button, true);
        drawSoftGlow (g, R, 3.0f, mapped (glowColour));
    }
    else
    {
        setComponentHalo (button, false);
    }

    g.setColour (fill);
    // Dog-ear plates have square corners, as the fold is drawn for a square one; a disabled plate
    // goes without the fold.
    if (dogEar)
    {
        g.fillRect (R);
        if (enabled)
            drawDogEarCorner (g, static_cast<int> (W), static_cast<int> (H));
    }
    else
    {
        g.fillRoundedRectangle (R, 3.0f);
    }

    // The ticks come last because the plate's fill would cover them.
    drawSideTicks (g, button);
}

void MasteringLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    const bool toggled = button.getToggleState();
    const bool enabled = button.isEnabled();
    const auto is = [&button] (const char* name) { return isStyleSet (button, name); };
    const auto text = button.getButtonText();

    if (is ("tipsPill"))
    {
        g.setColour (toggled ? themeWindowColour() : mapped (goldColour));
        drawCapCentredText (g, text, button.getLocalBounds(), font);
        return;
    }

    const bool dogEar = is ("dogEar"), yellow = is ("yellowPlate");
    // The same test as for the standard plate, plus yellowPlate and radio, which the background
    // method draws before it gets that far. If the two drift apart, a window-coloured caption can
    // end up on a dark plate.
    const bool lit = (toggled || is ("forceLit")) && ! dogEar && ! yellow && ! is ("noUline") && ! is ("radio");
    const bool cycle = is ("cycleButton") || is ("doubleTicks");
    const bool monitorCycle = is ("monitorCycle"), monitorGold = is ("monitorGold"), dead = is ("monitorDead");

    juce::Colour colour;
    // Order matters: captions on a filled gold or accent plate come first and take the window
    // colour, so the later, broader cases do not give them a light one.
    if ((yellow && toggled && is ("yellowInvert")) || (cycle && monitorCycle && monitorGold))
        colour = themeWindowColour();
    else if (yellow && toggled)
        colour = mapped (dead ? deadColour : (is ("monitorNeutral") || is ("printArm")) ? neutralColour : goldColour);
    else if (cycle)
        colour = monitorCycle ? mapped (dead ? deadColour : monitorGold ? goldColour : idleCaption)
                              : juce::Colour (0xFFF3F3F2); // the one caption that stays white in every skin
    else if (dogEar)
        colour = mapped (0xFFF3F3F2);
    else if (lit)
        colour = themeWindowColour();
    else
        colour = mapped (is ("brightGlyph") ? 0xFFE8EBEF : toggled ? 0xFFE5E7EA : idleCaption);

    // Moves the chosen colour 45% of the way to the menu background, whatever case it came from.
    if (is ("dimCaption"))
        colour = colour.interpolatedWith (findColour (juce::PopupMenu::backgroundColourId), 0.45f);

    if (is ("autoLit"))
    {
        const auto blink = static_cast<float> (static_cast<double> (button.getProperties().getWithDefault ("autoLitBlink", 0.0)));
        // Replaces the colours chosen above, dimming included: the caption goes from idle grey to
        // the window colour as the plate behind it lights up.
        colour = mapped (idleCaption).interpolatedWith (themeWindowColour(), blink);
    }

    if (! enabled)
        colour = timesAlpha (colour, 0.5f);

    const int indent = is ("tightText") ? 2 : dogEar ? 4 : 6;
    const int width = button.getWidth();
    if (width - 2 * indent <= 0)
        return;

    const int ear = dogEar ? 4 : 0;
    // A 60 px plain button leaves 48 px starting at x = 6; with the dog-ear it is also 48, but
    // from x = 4, as 4 px are set aside on the right. At 14 px just 2 would remain, so the 8 px
    // minimum applies and the box starts at 3.
    const int textWidth = std::max (width - 2 * indent - ear, 8);
    juce::Rectangle<int> area ((width - ear - textWidth) / 2, 0, textWidth, button.getHeight());
    if (dogEar)
        area = clearOfTheFold (area, text, font, width);

    if (lit && enabled)
    {
        drawGlowText (g, text, area, font, mapped (glowColour), colour);
    }
    else
    {
        g.setColour (colour);
        if (text[0] == polaritySign)
            drawPolarityCaption (g, text, area, font);
        else
            drawCapCentredText (g, text, area, font);
    }
}

void MasteringLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto [W, H, R] = plateOf (button);
    const bool toggled = button.getToggleState();
    const bool enabled = button.isEnabled();
    // The caption itself selects the accent: exactly "BYPASS" gives the glow colour, other texts
    // the red one, so rewording that caption also changes its colour.
    const auto accent = mapped (button.getButtonText() == "BYPASS" ? glowColour : 0xFFD05A6E);

    // A toggled button keeps the plain accent; hover and press alter the plate just while it is
    // off.
    auto plate = accent;
    if (! toggled)
    {
        plate = mapped (0xFF16191F).withAlpha (highlighted ? 0.95f : 0.85f);
        if (down)
            plate = plate.brighter (0.06f);
    }

    if (toggled && enabled)
    {
        setComponentHalo (button, true);
        drawSoftGlow (g, R, 3.0f, accent);
    }
    else
    {
        setComponentHalo (button, false);
    }

    g.setColour (plate);
    g.fillRoundedRectangle (R, 3.0f);

    // The caption takes 55% of the plate's height up to 10.5: H = 15 gives 8.25, H = 20 would give
    // 11 and is held at 10.5.
    const auto font = isStyleSet (button, "slimPlate") ? makeUiFont (9.5f) : makeUiFont (std::min (H * 0.55f, 10.5f));
    const juce::Rectangle<int> area (0, 0, juce::roundToInt (W), juce::roundToInt (H));

    if (! toggled)
    {
        g.setColour (mapped (idleCaption));
        drawCapCentredText (g, button.getButtonText(), area, font);
    }
    else if (enabled)
    {
        // Both toggled cases use the window colour on the accent plate; the glow is left out when
        // the button is disabled, just as the halo is above.
        drawGlowText (g, button.getButtonText(), area, font, accent, themeWindowColour());
    }
    else
    {
        g.setColour (themeWindowColour());
        drawCapCentredText (g, button.getButtonText(), area, font);
    }
}
} // namespace sorbel
