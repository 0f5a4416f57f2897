/*
 * Sets the header logo as text, character by character with added spacing, and works out where the
 * buttons over it belong. paintHeaderLogo and measureLogo each derive the same chain of sizes from
 * the area's height: maker word, small word, column width, product word, subtitle. Their factors
 * and gaps are written out in both, so a change to one must be made in the other or the buttons
 * drift off the words. Nothing is stored between calls; the caller passes the area and tint each
 * time.
 */
#include "ui/editor/LogoText.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel
{
namespace
{
int roundHalfEven (float value)
{
    return static_cast<int> (std::nearbyint (value));
}

// The rest of the logo scales from this height. An area 36 high gives 19.08, held at 19; below
// about 26.4 it stays at 14.
float makerHeight (float areaHeight) { return juce::jlimit (14.0f, 19.0f, areaHeight * 0.53f); }
} // namespace

juce::Font makeLogoFont (float height)
{
    // A font made from a typeface alone has JUCE's default height, so the height is set
    // afterwards.
    if (auto typeface = sorbel::michromaTypeface())
        return juce::Font (typeface).withHeight (height);
    return juce::Font ("Michroma", height, juce::Font::plain);
}

float trackedTextWidth (const juce::Font& font, const juce::String& text, float extra)
{
    float width = 0.0f;
    const int length = text.length();
    for (int i = 0; i < length; ++i)
    {
        // Characters are measured singly, without pair kerning, exactly as drawTrackedText
        // advances, so the two agree. Four characters 10 wide with an extra of 2 give 46; an empty
        // text gives 0.
        width += font.getStringWidthFloat (juce::String::charToString (text[i]));
        if (i < length - 1)
            width += extra;
    }
    return width;
}

void drawTrackedText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                      float extra, juce::Colour colour, juce::Justification flags)
{
    const float width = trackedTextWidth (font, text, extra);
    // Left is the fallback when neither flag is set. The area only positions the text and does not
    // clip it: a centred text wider than the area starts to the left of it.
    float x = area.getX();
    if (flags.testFlags (juce::Justification::horizontallyCentred))
        x = area.getX() + (area.getWidth() - width) / 2.0f;
    else if (flags.testFlags (juce::Justification::right))
        x = area.getRight() - width;
    const float top = area.getY() + (area.getHeight() - font.getHeight()) / 2.0f - 0.4f;

    juce::GlyphArrangement glyphs;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto character = juce::String::charToString (text[i]);
        // addLineOfText wants the baseline, hence the ascent added to the top.
        glyphs.addLineOfText (font, character, x, top + font.getAscent());
        x += font.getStringWidthFloat (character) + extra;
    }
    g.setColour (colour);
    glyphs.draw (g, juce::AffineTransform());
}

LogoColours logoColours (int tint)
{
    // Tint 0 and any value outside 1 and 2 take the default, one colour for the three words.
    switch (tint)
    {
        case 1:  return { 0xff6e727a, 0xff5a5e66, 0xff6e727a };
        case 2:  return { 0xfff4f4f6, 0xff9a9aa2, 0xffb71d16 };
        default: return { 0xfff3f3f2, 0xfff3f3f2, 0xfff3f3f2 };
    }
}

void paintHeaderLogo (juce::Graphics& g, juce::Rectangle<float> a, int tint)
{
    const float d = makerHeight (a.getHeight());
    const float e = d * 0.45f;
    const auto makerFont = makeLogoFont (d);
    const auto smallFont = makeLogoFont (e);
    const float makerExtra = d * 0.22f, smallExtra = e * 0.34f;
    // The wider word sets the column, and both words are centred in it.
    const float colW = juce::jmax (trackedTextWidth (makerFont, makerWord, makerExtra),
                                   trackedTextWidth (smallFont, smallWord, smallExtra));
    const auto colours = logoColours (tint);
    auto mapped = [] (juce::uint32 argb) { return sorbel::mapThemeColour (juce::Colour (argb)); };

    const float cy = a.getY() + a.getHeight() / 2.0f;
    // Centres the block made of the maker line, a gap of 4 and half the small line, since the
    // small line's box is centred on the end of the gap. With d = 19, e = 8.55 and cy = 32 the
    // block is 27.275 high and runs from 18.36 to 45.64.
    const float top = cy - (d + 4.0f + e / 2.0f) / 2.0f;
    const float x0 = a.getX() + 14.0f;

    drawTrackedText (g, makerFont, makerWord, { x0, top, colW, d }, makerExtra, mapped (colours.maker),
                     juce::Justification::centred);
    drawTrackedText (g, smallFont, smallWord, { x0, top + d + 4.0f - e / 2.0f, colW, e }, smallExtra,
                     mapped (colours.small), juce::Justification::centred);

    const float x1 = x0 + colW + 14.0f;
    const float j = cy + a.getHeight() * 0.94f / 2.0f;
    const float k = 41.0f - j;
    g.setColour (mapped (0xfff3f3f2).withAlpha (static_cast<juce::uint8> (41)));
    g.fillRect (juce::Rectangle<float> (x1, k, 1.0f, juce::jmax (j - k, 0.0f)));

    const auto productFont = makeLogoFont (2.0f * d);
    const float productExtra = productFont.getHeight() * 0.17f;
    // Separator, 1 wide, with 14 on each side; measureLogo adds up the same steps for its t.
    const float x2 = x1 + 1.0f + 14.0f;
    // The clamped width only keeps the rectangle valid: left-aligned text uses just its x, so the
    // product word may run past the area's right edge.
    drawTrackedText (g, productFont, productWord, { x2, a.getY(), juce::jmax (a.getRight() - x2, 0.0f), a.getHeight() },
                     productExtra, mapped (colours.product), juce::Justification::centredLeft);

    const float v = trackedTextWidth (productFont, productWord, productExtra);
    const float w = productFont.getHeight() * 0.52f;
    // drawSingleLineText takes baselines. For an area at y = 14, 36 high, the product font is 38,
    // w is 19.76 and y is 24.21, so PROCESSOR stands on 43.97, rounded to 44, with MASTER above
    // it.
    const float y = productFont.getHeight() * 0.055f + cy - w / 2.0f;
    const float xs = x2 + v + 12.0f;
    const auto subtitleFont = sorbel::makeUiFont (w / 2.0f * 1.02f, true);
    g.setColour (sorbel::themeDimTextColour().withAlpha (static_cast<juce::uint8> (224)));
    g.setFont (subtitleFont);
    g.drawSingleLineText ("MASTER", juce::roundToInt (xs), juce::roundToInt (y + 1.0f + subtitleFont.getHeight() * 0.52f));
    g.drawSingleLineText ("PROCESSOR", juce::roundToInt (xs), juce::roundToInt (y + w));
}

// The places are in the same coordinates as the area, so they must be measured again when it moves
// or changes height; the tint has no effect on them.
LogoPlaces measureLogo (juce::Rectangle<float> logoArea)
{
    const float d = makerHeight (logoArea.getHeight());
    const float e = d * 0.45f;
    const auto makerFont = makeLogoFont (d);
    const auto smallFont = makeLogoFont (e);
    const float colW = juce::jmax (trackedTextWidth (smallFont, smallWord, e * 0.34f),
                                   trackedTextWidth (makerFont, makerWord, d * 0.22f));
    const auto productFont = makeLogoFont (2.0f * d);
    const float hP = productFont.getHeight();
    const float wProduct = trackedTextWidth (productFont, productWord, hP * 0.17f);
    const float x0 = logoArea.getX() + 14.0f;

    LogoPlaces places;
    // Reaches 4 units past the word column on both sides.
    places.aboutButton = { roundHalfEven (x0 - 4.0f), roundHalfEven (logoArea.getY()), roundHalfEven (colW + 8.0f),
                           roundHalfEven (logoArea.getHeight()) };
    // The x where paintHeaderLogo starts the product word (its x2).
    const float t = colW + x0 + 14.0f + 1.0f + 14.0f;
    places.logoButton = { roundHalfEven (t), roundHalfEven (logoArea.getY()), roundHalfEven (wProduct + 6.0f),
                          roundHalfEven (logoArea.getHeight()) };
    const float wSub = sorbel::makeUiFont (hP * 0.52f * 0.5f * 1.02f, true).getStringWidthFloat ("PROCESSOR");
    // The first 12 is the gap before the subtitle; 4 of slack and another 12 keep the controls
    // clear of it. The cast cuts off the fraction.
    places.headerLogoEnd = static_cast<int> (t + wProduct + 12.0f + (wSub + 4.0f) + 12.0f);
    return places;
}
} // namespace sorbel
