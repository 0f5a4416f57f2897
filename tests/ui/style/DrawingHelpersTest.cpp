#include "StyleTestSupport.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel::ui;

namespace
{
juce::Image numberImage (double value, bool plus = false)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawFixedWidthNumber (g, value, { 0.0f, 0.0f, 120.0f, 30.0f }, makeMonoFont (16.0f), plus);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (DrawingHelpers, FixedWidthNumberRoundsToTenthsAndDropsTheSignOfZero)
{
    EXPECT_TRUE (samePixels (numberImage (-0.04), numberImage (0.0))) << "-0.04 shows as 0.0 without a sign";
    EXPECT_TRUE (samePixels (numberImage (-3.25), numberImage (-3.3))) << "halves round away from zero";
    EXPECT_FALSE (samePixels (numberImage (-3.25), numberImage (-3.2)));
    EXPECT_FALSE (samePixels (numberImage (3.3), numberImage (-3.3)));
    EXPECT_FALSE (samePixels (numberImage (3.3, true), numberImage (3.3, false)));
    EXPECT_TRUE (samePixels (numberImage (0.04, true), numberImage (0.0, false))) << "no plus on zero";

    // Values of 100 or more and non-finite values are plain fitted text.
    const auto fitted = [] (const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (makeMonoFont (16.0f));
        g.drawFittedText (text, 0, 0, 120, 30, juce::Justification::centred, 1, 0.7f);
        return image;
    };
    EXPECT_TRUE (samePixels (numberImage (123.45), fitted ("123.5")));
    EXPECT_TRUE (samePixels (numberImage (std::nan ("")), fitted (juce::String (std::nan (""), 1))));
}

TEST (DrawingHelpers, ContainsWithSlopAcceptsThreeUnitsAround)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 30.0f, 40.0f);
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { 7.0f, 17.0f }, true }, { { 6.99f, 30.0f }, false }, { { 20.0f, 16.99f }, false },
        { { 42.99f, 62.99f }, true }, { { 43.0f, 30.0f }, false }, { { 30.0f, 63.0f }, false },
        { { 25.0f, 40.0f }, true },
    };
    for (const auto& [point, inside] : cases)
        EXPECT_EQ (containsWithSlop (area, point), inside) << point.toString();

    EXPECT_TRUE (containsWithSlop ({ 0.0f, 0.0f, 0.0f, 0.0f }, { 2.0f, 2.0f }));
}

TEST (DrawingHelpers, CapCentredTextShrinksToItsBoxButNotBelowSixAndAHalf)
{
    const auto font = makeUiFont (12.0f);
    juce::AffineTransform transform;

    EXPECT_FALSE (layoutCapCentredText ({}, { 0, 0, 100, 20 }, font, transform).has_value());
    EXPECT_FALSE (layoutCapCentredText ("TEXT", { 0, 0, 0, 20 }, font, transform).has_value());
    EXPECT_FALSE (layoutCapCentredText ("TEXT", { 0, 0, 100, 0 }, font, transform).has_value());

    const auto fits = layoutCapCentredText ("TEXT", { 0, 0, 200, 20 }, font, transform);
    ASSERT_TRUE (fits.has_value());
    EXPECT_NEAR (fits->width, font.getStringWidthFloat ("TEXT"), 0.01f);
    EXPECT_NEAR (transform.getTranslationX(), 100.0f - fits->width / 2.0f, 0.01f);

    const auto squeezed = layoutCapCentredText ("A LONG CAPTION", { 0, 0, 70, 20 }, font, transform);
    ASSERT_TRUE (squeezed.has_value());
    EXPECT_NEAR (squeezed->width, 70.0f, 0.05f);
    EXPECT_NEAR (transform.getTranslationX(), 0.0f, 0.05f);

    const auto floor = layoutCapCentredText ("A VERY MUCH LONGER CAPTION THAN THE BOX", { 0, 0, 20, 20 }, font, transform);
    ASSERT_TRUE (floor.has_value());
    EXPECT_NEAR (floor->width, font.withHeight (6.5f).getStringWidthFloat ("A VERY MUCH LONGER CAPTION THAN THE BOX"), 0.01f);
}

TEST (DrawingHelpers, SoftGlowCacheReusesSubPixelOffsetsAndStaysBounded)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);

    drawSoftGlow (g, { 10.25f, 10.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    const auto afterFirst = softGlowCacheSize();
    drawSoftGlow (g, { 20.25f, 30.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    EXPECT_EQ (softGlowCacheSize(), afterFirst) << "same eighth-of-a-pixel offset, same image";
    drawSoftGlow (g, { 20.5f, 30.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    EXPECT_EQ (softGlowCacheSize(), afterFirst + 1);

    int largest = 0;
    for (int i = 0; i < 600; ++i)
    {
        drawSoftGlow (g, { 5.0f, 5.0f, 10.0f + (float) i, 10.0f }, 3.0f, juce::Colour (0xFFD05A6E));
        largest = std::max (largest, softGlowCacheSize());
    }
    EXPECT_LE (largest, 257);
}

TEST (DrawingHelpers, LogRangeMapsProportionsGeometrically)
{
    const auto range = makeLogRange (20.0, 20000.0);
    EXPECT_NEAR (range.convertFrom0to1 (0.0), 20.0, 1e-9);
    EXPECT_NEAR (range.convertFrom0to1 (0.5), std::sqrt (20.0 * 20000.0), 1e-6);
    EXPECT_NEAR (range.convertFrom0to1 (1.0), 20000.0, 1e-6);
    EXPECT_NEAR (range.convertTo0to1 (200.0), 1.0 / 3.0, 1e-12);
}

TEST (DrawingHelpers, MaxTextWidthIsTheWidestCaptionPlusFourteen)
{
    const auto font = makeUiFont (9.5f);
    const auto widest = std::max (font.getStringWidthFloat ("EQ"), font.getStringWidthFloat ("COMPRESSOR"));
    EXPECT_EQ (maxTextWidth ({ "EQ", "COMPRESSOR" }), (int) std::ceil (widest) + 14);
    EXPECT_EQ (maxTextWidth ({}), 14);
}
} // namespace
