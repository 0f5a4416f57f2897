// The drawing helpers against their layouts and colours written out here: the fixed-width
// number's cells, the capitals centred on the box, the glow text's lightened colour.

#include "StyleTestSupport.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
constexpr int imageWidth = 160, imageHeight = 30;

juce::Image blankImage() { return juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true); }

// The number laid out cell by cell: an optional sign cell (0.8 of a digit), a tens digit from
// 10 on, the units, a dot cell (0.4 of a digit) and the tenths, centred as a whole.
juce::Image referenceNumber (double value, bool plus, const juce::Font& font, juce::Rectangle<float> area)
{
    auto image = blankImage();
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    const auto d = font.getStringWidthFloat ("0");
    const auto tenths = static_cast<int> (std::round (std::abs (value) * 10.0));
    const auto whole = tenths / 10;
    const bool minus = value < 0.0 && tenths >= 1, withPlus = plus && tenths >= 1 && value >= 0.0;
    auto x = area.getCentreX() - (((minus || withPlus) ? 0.8f * d : 0.0f) + (whole >= 10 ? d : 0.0f) + 2.4f * d) / 2.0f;
    auto cell = [&] (const juce::String& glyph, float left)
    { g.drawText (glyph, juce::Rectangle<float> (left, area.getY(), d, area.getHeight()), juce::Justification::centred, false); };

    if (minus)
    {
        const auto height = std::max (1.0f, 0.09f * font.getHeight());
        g.fillRect (x + 0.05f * d, area.getCentreY() + 0.02f * font.getHeight() - height / 2.0f, 0.45f * d, height);
        x += 0.8f * d;
    }
    else if (withPlus)
    {
        cell ("+", x + 0.4f * d - d / 2.0f);
        x += 0.8f * d;
    }
    if (whole >= 10)
    {
        cell (juce::String (whole / 10), x);
        x += d;
    }
    cell (juce::String (whole % 10), x);
    x += d;
    cell (".", x + 0.2f * d - d / 2.0f);
    x += 0.4f * d;
    cell (juce::String (tenths % 10), x);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

TEST (DrawingFormulas, FixedWidthNumberPutsEachDigitInItsCell)
{
    const auto font = makeMonoFont (16.0f);
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (imageWidth), static_cast<float> (imageHeight));
    const std::pair<double, bool> cases[] = { { 0.0, false }, { -0.04, false }, { 3.3, false }, { -3.25, false }, { 7.05, true },
                                              { 12.34, false }, { -57.96, false }, { 42.0, true }, { 0.04, true }, { -9.95, true } };
    for (const auto& [value, plus] : cases)
    {
        auto drawn = blankImage();
        {
            juce::Graphics g (drawn);
            g.setColour (juce::Colours::white);
            drawFixedWidthNumber (g, value, area, font, plus);
        }
        EXPECT_EQ (differingPixels (drawn, referenceNumber (value, plus, font, area)), 0) << value << (plus ? " with plus" : "");
    }
}

//==================================================================================================
// Rows and columns that hold ink.
juce::Rectangle<int> inkBounds (const juce::Image& image, int threshold = 100)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
            {
                box = any ? box.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    return box;
}

TEST (DrawingFormulas, CapitalsSitCentredOnTheBox)
{
    for (const float height : { 10.0f, 13.0f, 18.0f })
        for (const juce::Rectangle<int> box : { juce::Rectangle<int> (0, 0, imageWidth, imageHeight), juce::Rectangle<int> (10, 4, 120, 19) })
        {
            const auto font = makeUiFont (height);

            // The capital height is the height of the ink of "H" in the font (its outline's
            // bounds; the glyph cell would be ascent plus descent).
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getTypefacePtr()->getGlyphPositions ("H", glyphs, offsets);
            ASSERT_FALSE (glyphs.isEmpty());
            juce::Path outline;
            font.getTypefacePtr()->getOutlineForGlyph (glyphs[0], outline);
            const auto capitalHeight = outline.getBounds().getHeight() * font.getHeight();
            ASSERT_GT (capitalHeight, 0.0f);

            juce::AffineTransform transform;
            const auto line = layoutCapCentredText ("HEH", box, font, transform);
            ASSERT_TRUE (line.has_value());
            EXPECT_NEAR (transform.getTranslationY(), box.getY() + box.getHeight() / 2.0f + capitalHeight / 2.0f, 0.01f) << height;
            EXPECT_NEAR (transform.getTranslationX(), box.getX() + box.getWidth() / 2.0f - font.getStringWidthFloat ("HEH") / 2.0f, 0.01f);

            // And on screen: the capitals' ink is centred on the box within a pixel.
            auto image = blankImage();
            {
                juce::Graphics g (image);
                g.setColour (juce::Colours::white);
                drawCapCentredText (g, "HEH", box, font);
            }
            const auto ink = inkBounds (image);
            EXPECT_NEAR (ink.toFloat().getCentreY(), box.toFloat().getCentreY(), 1.0f) << height << " in " << box.toString();
            EXPECT_NEAR (ink.getHeight(), capitalHeight, 1.5f) << height;
        }
}

//==================================================================================================
// drawGlowText with a transparent text colour leaves only the glow: four copies of the line in
// the glow colour at alpha 0x38, offset by a pixel up, down, left and right.
juce::Colour expectedGlow (juce::Colour base, int skin)
{
    auto colour = base;
    auto factor = 0.89285713;
    if (skin == 0)
    {
        colour = base.withSaturation (std::min (1.0f, base.getSaturation() * 1.4f));
        factor = 0.8333333;
    }
    auto lift = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<int> (255.0 - (255.0 - v) * factor)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), static_cast<juce::uint8> (0x38));
}

TEST (DrawingFormulas, GlowTextLightensItsBaseColourAsTheSkinSays)
{
    struct Case { int skin; juce::uint32 base; };
    const Case cases[] = { { 0, 0xFFC9C4A9 }, { 0, 0xFF2060C0 }, { 3, 0xFFC9C4A9 }, { 5, 0xFFD05A6E }, { 1, 0xFF204080 } };
    const auto font = makeUiFont (18.0f);
    const juce::Rectangle<int> box (0, 0, imageWidth, imageHeight);

    for (const auto& c : cases)
    {
        sorbel::test::paintOnThisThreadIn (c.skin);
        auto image = blankImage();
        {
            juce::Graphics g (image);
            drawGlowText (g, "HHHH", box, font, juce::Colour (c.base), juce::Colours::transparentBlack);
        }
        sorbel::test::paintOnThisThreadIn (0);

        // Where all four copies overlap, the pixel is the glow colour laid four times over
        // itself (composited here by the same renderer); its colour is best resolved there.
        juce::Image fourLayers (juce::Image::ARGB, 1, 1, true);
        {
            juce::Graphics layers (fourLayers);
            for (int i = 0; i < 4; ++i)
                layers.fillAll (expectedGlow (juce::Colour (c.base), c.skin));
        }
        const auto glow = fourLayers.getPixelAt (0, 0);
        const auto fullAlpha = static_cast<int> (glow.getAlpha());
        juce::Image threeLayers (juce::Image::ARGB, 1, 1, true);
        {
            juce::Graphics layers (threeLayers);
            for (int i = 0; i < 3; ++i)
                layers.fillAll (expectedGlow (juce::Colour (c.base), c.skin));
        }
        int strongest = 0;
        juce::Colour strongestColour;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest)
                {
                    strongest = image.getPixelAt (x, y).getAlpha();
                    strongestColour = image.getPixelAt (x, y);
                }
        const auto where = juce::String ("skin ") + juce::String (c.skin) + " base " + juce::String::toHexString (static_cast<int> (c.base));
        // Anti-aliased glyph edges never cover a pixel fully four times over, but the strongest
        // pixel holds more than three full layers.
        EXPECT_LE (strongest, fullAlpha) << where;
        EXPECT_GT (strongest, static_cast<int> (threeLayers.getPixelAt (0, 0).getAlpha())) << where;
        EXPECT_NEAR (strongestColour.getRed(), glow.getRed(), 2) << where;
        EXPECT_NEAR (strongestColour.getGreen(), glow.getGreen(), 2) << where;
        EXPECT_NEAR (strongestColour.getBlue(), glow.getBlue(), 2) << where;
    }
}
} // namespace
