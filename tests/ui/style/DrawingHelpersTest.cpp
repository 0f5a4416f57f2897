/*
 * Checks the drawing helpers by comparing what they produce: rendered images pixel by pixel, text
 * layouts by width and offset, formatted text against JUCE's own. Small helpers render a number or
 * compare two images, and the glow test goes further, drawing the same scene twice on one noise
 * background, once directly and once through a forwarding context. The two glow tests read
 * counters of caches that outlive a single call, so they compare counts taken before and after a
 * drawing instead of expecting fixed totals. The formatting tests feed large generated sets of
 * floats and count mismatches, so that a failure gives one report.
 */
#include "StyleTestSupport.h"
#include "support/GaugePictures.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/raster/WindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
// Colour, font, box and image size are fixed here, so two results differ just where the helper
// drew another text or placed it differently.
juce::Image numberImage (double value, bool plus = false)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawFixedWidthNumber (g, value, { 0.0f, 0.0f, 120.0f, 30.0f }, makeMonoFont (16.0f), plus);
    return image;
}

// Walks the bounds of the first image, so both must have the same size for a true result to mean
// they are equal.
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
    // -0.04 is -0.4 tenths and rounds to zero; a sign taken from the unrounded value would still
    // draw a minus here.
    EXPECT_TRUE (samePixels (numberImage (-0.04), numberImage (0.0))) << "-0.04 shows as 0.0 without a sign";
    // -3.25 is exact in binary, so this is a true tie: -32.5 tenths must become -33. The
    // one-decimal text tested further down treats ties differently, so the two roundings cannot be
    // swapped.
    EXPECT_TRUE (samePixels (numberImage (-3.25), numberImage (-3.3))) << "halves round away from zero";
    EXPECT_FALSE (samePixels (numberImage (-3.25), numberImage (-3.2)));
    EXPECT_FALSE (samePixels (numberImage (3.3), numberImage (-3.3)));
    EXPECT_FALSE (samePixels (numberImage (3.3, true), numberImage (3.3, false)));
    // The plus must depend on the rounded value too: 0.04 is positive but shows as zero, which
    // takes no sign even when the plus is asked for.
    EXPECT_TRUE (samePixels (numberImage (0.04, true), numberImage (0.0, false))) << "no plus on zero";

    // Values of 100 or more and non-finite values are plain fitted text.
    const auto fitted = [] (const juce::String& text)
    {
        // Image size, colour, font and box repeat those of numberImage; a change to one has to be
        // made in both or the comparison loses its meaning. The 0.7 is the smallest horizontal
        // squeeze JUCE may apply to fit the text.
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (makeMonoFont (16.0f));
        g.drawFittedText (text, 0, 0, 120, 30, juce::Justification::centred, 1, 0.7f);
        return image;
    };
    EXPECT_TRUE (samePixels (numberImage (123.45), fitted ("123.5")));
    // The expected text comes from juce::String, so the test does not depend on how not-a-number
    // is spelled.
    EXPECT_TRUE (samePixels (numberImage (std::nan ("")), fitted (juce::String (std::nan (""), 1))));
}

TEST (DrawingHelpers, ContainsWithSlopAcceptsThreeUnitsAround)
{
    // The area covers x 10 to 40 and y 20 to 60, so three units of slop give 7 to 43 and 17 to 63.
    // The near edges belong to it and the far edges do not: x = 7 is inside, x = 43 is outside.
    const juce::Rectangle<float> area (10.0f, 20.0f, 30.0f, 40.0f);
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { 7.0f, 17.0f }, true }, { { 6.99f, 30.0f }, false }, { { 20.0f, 16.99f }, false },
        { { 42.99f, 62.99f }, true }, { { 43.0f, 30.0f }, false }, { { 30.0f, 63.0f }, false },
        { { 25.0f, 40.0f }, true },
    };
    for (const auto& [point, inside] : cases)
        EXPECT_EQ (containsWithSlop (area, point), inside) << point.toString();

    // An area without size still grows to -3 to 3 on both axes, so it can be hit; a shortcut that
    // rejects empty rectangles would break this.
    EXPECT_TRUE (containsWithSlop ({ 0.0f, 0.0f, 0.0f, 0.0f }, { 2.0f, 2.0f }));
}

TEST (DrawingHelpers, CapCentredTextShrinksToItsBoxButNotBelowSixAndAHalf)
{
    const auto font = makeUiFont (12.0f);
    juce::AffineTransform transform;

    // Empty text, a box without width and a box without height each give no layout, so callers
    // must check the optional before they use it or the transform.
    EXPECT_FALSE (layoutCapCentredText ({}, { 0, 0, 100, 20 }, font, transform).has_value());
    EXPECT_FALSE (layoutCapCentredText ("TEXT", { 0, 0, 0, 20 }, font, transform).has_value());
    EXPECT_FALSE (layoutCapCentredText ("TEXT", { 0, 0, 100, 0 }, font, transform).has_value());

    // There is room to spare at 12 units, so the text keeps its natural width and is centred: the
    // left edge is half the box minus half the text, for example 85 for a text 30 wide.
    const auto fits = layoutCapCentredText ("TEXT", { 0, 0, 200, 20 }, font, transform);
    ASSERT_TRUE (fits.has_value());
    EXPECT_NEAR (fits->width, font.getStringWidthFloat ("TEXT"), 0.01f);
    EXPECT_NEAR (transform.getTranslationX(), 100.0f - fits->width / 2.0f, 0.01f);

    // Too wide at full size, but it fits before the smallest height is reached. The text then
    // fills the 70 units exactly, which puts its left edge at 0.
    const auto squeezed = layoutCapCentredText ("A LONG CAPTION", { 0, 0, 70, 20 }, font, transform);
    ASSERT_TRUE (squeezed.has_value());
    EXPECT_NEAR (squeezed->width, 70.0f, 0.05f);
    EXPECT_NEAR (transform.getTranslationX(), 0.0f, 0.05f);

    // Here even 6.5 units is too wide for the box. The layout stops shrinking and reports the
    // natural width at that height, so a returned width can be larger than the box.
    const auto floor = layoutCapCentredText ("A VERY MUCH LONGER CAPTION THAN THE BOX", { 0, 0, 20, 20 }, font, transform);
    ASSERT_TRUE (floor.has_value());
    EXPECT_NEAR (floor->width, font.withHeight (6.5f).getStringWidthFloat ("A VERY MUCH LONGER CAPTION THAN THE BOX"), 0.01f);
}

TEST (DrawingHelpers, SoftGlowCacheReusesSubPixelOffsetsAndStaysBounded)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);

    // The first two glows share size, radius, colour and the fraction .25 in x, though they lie at
    // different places, so one cached image serves both. Moving x to 20.5 changes the fraction and
    // needs a second image.
    drawSoftGlow (g, { 10.25f, 10.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    const auto afterFirst = softGlowCacheSize();
    drawSoftGlow (g, { 20.25f, 30.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    EXPECT_EQ (softGlowCacheSize(), afterFirst) << "same eighth-of-a-pixel offset, same image";
    drawSoftGlow (g, { 20.5f, 30.0f, 30.0f, 12.0f }, 3.0f, juce::Colour (0xFFC9C4A9));
    EXPECT_EQ (softGlowCacheSize(), afterFirst + 1);

    int largest = 0;
    // Every width from 10 to 609 is new, so a cache without a bound would gain 600 entries. The
    // size is read after each drawing because a cache that empties itself when full would look
    // small at the end whatever its peak had been.
    for (int i = 0; i < 600; ++i)
    {
        drawSoftGlow (g, { 5.0f, 5.0f, 10.0f + (float) i, 10.0f }, 3.0f, juce::Colour (0xFFD05A6E));
        largest = std::max (largest, softGlowCacheSize());
    }
    EXPECT_LE (largest, 257);
}

// Pixels that differ in any byte (premultiplied, as stored).
int differingBytes (const juce::Image& a, const juce::Image& b)
{
    // Works on the stored bytes, so a difference of one step in any channel counts, alpha
    // included. The stride and size of the first image are used for both, so the two must agree in
    // size and pixel format.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0 ? 1 : 0;
    return differing;
}

// A context that hands every call to another one: drawn through it, a glow cannot be taken from a
// device-pixel rendition (they need the software renderer itself) and is resampled as it is
// drawn, by the renderer underneath. The tests' reference for the renditions.
class ForwardingContext final : public juce::LowLevelGraphicsContext
{
public:
    explicit ForwardingContext (juce::LowLevelGraphicsContext& c) : to (c) {}

    // Each override passes its arguments on unchanged and returns the wrapped context's answer.
    // Clip, transform, fill and saved states therefore live in that context alone; handling a call
    // here would make the reference drawing differ for reasons that have nothing to do with glows.
    bool isVectorDevice() const override { return to.isVectorDevice(); }
    void setOrigin (juce::Point<int> p) override { to.setOrigin (p); }
    void addTransform (const juce::AffineTransform& t) override { to.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return to.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return to.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return to.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { to.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { to.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { to.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return to.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return to.getClipBounds(); }
    bool isClipEmpty() const override { return to.isClipEmpty(); }
    void saveState() override { to.saveState(); }
    void restoreState() override { to.restoreState(); }
    void beginTransparencyLayer (float opacity) override { to.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { to.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override { to.setFill (f); }
    void setOpacity (float o) override { to.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { to.setInterpolationQuality (q); }
    void fillAll() override { to.fillAll(); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { to.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { to.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { to.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { to.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { to.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { to.drawLine (l); }
    void setFont (const juce::Font& f) override { to.setFont (f); }
    const juce::Font& getFont() override { return to.getFont(); }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override { to.drawGlyph (glyph, t); }
    bool drawTextLayout (const juce::AttributedString& s, const juce::Rectangle<float>& r) override { return to.drawTextLayout (s, r); }

private:
    // Not owned: the wrapped context has to outlive this object.
    juce::LowLevelGraphicsContext& to;
};

TEST (DrawingHelpers, SoftGlowRenditionsGiveTheResampledGlowsPixels)
{
    // One set-up for the comparison. The area is in units before scaling, and the origin is used
    // just for the rows that draw with the window renderer.
    struct Case
    {
        const char* name;
        float scale;
        juce::Point<int> origin; // the window renderer's origin (a repaint region's offset)
        juce::Rectangle<float> area;
        juce::Graphics::ResamplingQuality quality;
        bool windowRenderer;
        juce::Image::PixelFormat format;
        bool rendition; // drawn from a device-pixel rendition
    };
    const auto medium = juce::Graphics::mediumResamplingQuality;
    // The scales 2, 4 and 0.5 are expected to use renditions, 1.5 and 1 are not. The eighth-pixel
    // row starts at x 40.375, which is 80.75 device pixels at zoom 2, so a rendition must also be
    // right when the glow begins between pixels.
    const Case cases[] = {
        { "zoom 2, JUCE's renderer", 2.0f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, medium, false, juce::Image::ARGB, true },
        { "zoom 2, eighth-pixel offsets", 2.0f, {}, { 40.375f, 29.75f, 31.5f, 12.25f }, medium, false, juce::Image::ARGB, true },
        { "zoom 2, window renderer", 2.0f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, medium, true, juce::Image::ARGB, true },
        { "zoom 2, window renderer at an odd origin", 2.0f, { -7, -3 }, { 41.0f, 31.0f, 27.0f, 13.0f }, medium, true, juce::Image::ARGB, true },
        { "zoom 2, RGB window", 2.0f, { 5, 0 }, { 40.0f, 30.0f, 30.0f, 12.0f }, medium, true, juce::Image::RGB, true },
        { "zoom 2, high quality", 2.0f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, juce::Graphics::highResamplingQuality, true, juce::Image::ARGB, true },
        { "zoom 2, low quality", 2.0f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, juce::Graphics::lowResamplingQuality, false, juce::Image::ARGB, true },
        { "zoom 2, partly off the window", 2.0f, {}, { 2.0f, -4.0f, 30.0f, 12.0f }, medium, true, juce::Image::ARGB, true },
        { "zoom 4", 4.0f, {}, { 20.0f, 15.0f, 14.0f, 9.0f }, medium, true, juce::Image::ARGB, true },
        { "zoom 0.5", 0.5f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, medium, false, juce::Image::ARGB, true },
        { "zoom 1.5 (resampled as drawn)", 1.5f, {}, { 40.0f, 30.0f, 31.0f, 12.0f }, medium, true, juce::Image::ARGB, false },
        { "zoom 1 (copied as drawn)", 1.0f, {}, { 40.0f, 30.0f, 30.0f, 12.0f }, medium, true, juce::Image::ARGB, false },
    };

    unsigned seed = 11;
    juce::uint8 hue = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Noise gives the glow many different values to blend with, so a rounding difference in
        // the blending has a chance to show that a flat background would hide. The running seed
        // gives repeatable but different noise per case.
        const auto background = sorbel::test::premultipliedNoise (c.format, 260, 180, seed++);
        // Each case its own colour, so that its glows are new to the caches.
        const auto colour = juce::Colour (static_cast<juce::uint8> (200 - hue), static_cast<juce::uint8> (90 + hue), static_cast<juce::uint8> (40 + 2 * hue), static_cast<juce::uint8> (255));
        // Twelve cases bring the last one to 77, which makes red 123, green 167 and blue 194. All
        // stay within a byte, but many more rows would wrap blue round and then the other
        // channels.
        hue = static_cast<juce::uint8> (hue + 7);
        // Draws two glows on a fresh copy of the background. The flag decides just whether the
        // real context is wrapped; clip, scale and quality are the same, so any difference in the
        // result comes from the way the glow was made.
        const auto draw = [&] (bool renditions)
        {
            auto image = background.createCopy();
            {
                // Order matters: the Graphics refers to the wrapper and the wrapper to this
                // context, and they are destroyed in reverse. The inner block ends all three
                // before the image is returned.
                std::unique_ptr<juce::LowLevelGraphicsContext> context;
                if (c.windowRenderer)
                    context = std::make_unique<WindowRenderer> (image, c.origin, juce::RectangleList<int> (image.getBounds()));
                else
                    context = image.createLowLevelContext();
                std::optional<ForwardingContext> forwarding;
                if (! renditions)
                    forwarding.emplace (*context);
                // The optional is empty when renditions are asked for, so it may be dereferenced
                // in the other branch alone.
                juce::Graphics g (renditions ? *context : static_cast<juce::LowLevelGraphicsContext&> (*forwarding));
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.setImageResamplingQuality (c.quality);
                // As the analyser's button glow: the button's face left out of the clip.
                g.excludeClipRegion (c.area.toNearestInt().reduced (1));
                drawSoftGlow (g, c.area, 3.0f, colour);
                // The same glow again elsewhere (from the rendition the first one made), under a
                // clip of a few rectangles.
                const auto moved = c.area.translated (21.0f, 13.0f);
                // Cuts a strip three units high out of the second glow, starting five below its
                // top, which splits the clip. In the first case the glow moves to (61, 43) and the
                // strip runs from y 48 to 51.
                g.excludeClipRegion (moved.toNearestInt().withTrimmedTop (5).withHeight (3));
                drawSoftGlow (g, moved, 3.0f, colour);
            }
            return image;
        };
        // The reference is drawn before the counter is read, so a rise in the count belongs to the
        // second drawing.
        const auto juceOwn = draw (false);
        const auto renditionsBefore = softGlowRenditionCount();
        const auto fromRenditions = draw (true);
        // Without this check, equal pixels would prove little: a case that silently fell back to
        // resampling would match the reference as well. It relies on the case's own colour, since
        // a rendition already kept would leave the count unchanged.
        EXPECT_EQ (softGlowRenditionCount() > renditionsBefore, c.rendition);
        // Guards against two drawings that agree because neither drew anything.
        EXPECT_GT (differingBytes (juceOwn, background), 100) << "the glow draws something";
        EXPECT_EQ (differingBytes (fromRenditions, juceOwn), 0);
    }
}

TEST (DrawingHelpers, OneDecimalTextIsJucesFormattingForEveryValueAgain)
{
    // Values a readout shows, values one float step apart (the same text, or not, from different
    // bits), signed zeros and values off the scale; then many values, each shown again later
    // after others took the cache's places.
    std::vector<float> values { -14.2f, -14.2f, 0.0f, -0.0f, 0.05f, -0.05f, 3.25f, std::nextafter (3.25f, 4.0f), 0.25f, std::nextafter (0.25f, 1.0f), 0.25f, 99.95f, -100.0f,
                                1.0e9f, -1.0e-9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    // The seed fixes the generator, but the standard leaves the distribution's arithmetic to the
    // library, so the levels can vary between platforms. That does no harm, as the expected text
    // is computed from the same value.
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> level (-60.0f, 6.0f);
    std::vector<float> drawn;
    for (int i = 0; i < 400; ++i)
        drawn.push_back (level (generator));
    for (int round = 0; round < 3; ++round)
        values.insert (values.end(), drawn.begin(), drawn.end());
    // 7 and 400 share no factor, so the step visits every index once in a new order: 0, 7, 14 and
    // so on to 399, then 6.
    for (int i = 0; i < 400; ++i)
        values.push_back (drawn[static_cast<size_t> (i * 7 % 400)]);

    int mismatches = 0;
    for (const auto v : values)
        if (oneDecimalText (v) != juce::String (v, 1))
            ++mismatches;
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (oneDecimalText (-14.26f), "-14.3");
}

TEST (DrawingHelpers, OneDecimalTextMatchesJucesFormattingAcrossTheFloats)
{
    // Floats spread over the magnitudes by their bits (every sign and exponent up past the
    // formatting's own range), every odd quarter up to 300 (exact ties between two tenths) and
    // the floats next to them, and the ends of the range formatted without JUCE's stream.
    std::vector<float> values;
    // Stops short of 0x7f800000, the bit pattern of infinity, so every value is finite. The step
    // gives about 512 samples for each power of two, and being odd it also varies the lowest bits.
    for (juce::uint32 bits = 0; bits < 0x7f800000u; bits += 0x3fffu)
        for (const auto sign : { 0u, 0x80000000u })
        {
            float v;
            const auto signedBits = bits | sign;
            std::memcpy (&v, &signedBits, sizeof (v));
            values.push_back (v);
        }
    // Odd quarters run from 0.25 to 299.75 and end in .25 or .75. Binary holds them exactly, so
    // they are real ties and not values that merely print like one.
    for (int quarter = 1; quarter < 1200; quarter += 2)
        for (const auto sign : { 1.0f, -1.0f })
        {
            const auto tie = sign * static_cast<float> (quarter) * 0.25f;
            // Twice the tie lies further from zero for either sign, so the three values are the
            // tie, its neighbour towards zero and its neighbour away from zero.
            for (const auto v : { tie, std::nextafter (tie, 0.0f), std::nextafter (tie, 2.0f * tie) })
                values.push_back (v);
        }
    // 999999.94f is the float just below 1.0e6f, as floats there lie 0.0625 apart. Values such as
    // 9.95f test the carry into a further digit.
    for (const auto edge : { 1.0e6f, 999999.94f, 99999.95f, 0.049999997f, 0.05f, 0.95f, 9.95f })
        for (const auto v : { edge, -edge, std::nextafter (edge, 0.0f), std::nextafter (edge, 2.0e6f) })
            values.push_back (v);

    int mismatches = 0;
    juce::String firstMismatch;
    // The order of the conditions matters: the texts are compared first, so the counter rises on
    // mismatches alone, and its old value of 0 lets just the first one fill the message.
    for (const auto v : values)
        if (const auto text = oneDecimalText (v); text != juce::String (v, 1) && mismatches++ == 0)
            firstMismatch = juce::String (v, 9) + " gave " + text + ", JUCE " + juce::String (v, 1);
    EXPECT_EQ (mismatches, 0) << firstMismatch;
    // Exact ties go to the even digit, so 0.25 gives 0.2 and -0.75 gives -0.8. A negative value
    // that rounds to zero keeps its sign here, unlike in the fixed-width drawing.
    EXPECT_EQ (oneDecimalText (0.25f), "0.2");
    EXPECT_EQ (oneDecimalText (-0.75f), "-0.8");
    EXPECT_EQ (oneDecimalText (-0.04f), "-0.0");
}

TEST (DrawingHelpers, LogRangeMapsProportionsGeometrically)
{
    // The range spans a factor of 1000, so a proportion p stands for 20 times 1000 to the power p.
    // The middle is about 632.5, and 200, a factor of 10 above the start, lies at one third.
    const auto range = makeLogRange (20.0, 20000.0);
    EXPECT_NEAR (range.convertFrom0to1 (0.0), 20.0, 1e-9);
    EXPECT_NEAR (range.convertFrom0to1 (0.5), std::sqrt (20.0 * 20000.0), 1e-6);
    EXPECT_NEAR (range.convertFrom0to1 (1.0), 20000.0, 1e-6);
    EXPECT_NEAR (range.convertTo0to1 (200.0), 1.0 / 3.0, 1e-12);
}

TEST (DrawingHelpers, MaxTextWidthIsTheWidestCaptionPlusFourteen)
{
    const auto font = makeUiFont (9.5f);
    // The width is rounded up before 14 is added, so a widest caption of 61.2 would give 62 + 14 =
    // 76. With no captions just the 14 remains.
    const auto widest = std::max (font.getStringWidthFloat ("EQ"), font.getStringWidthFloat ("COMPRESSOR"));
    EXPECT_EQ (maxTextWidth ({ "EQ", "COMPRESSOR" }), (int) std::ceil (widest) + 14);
    EXPECT_EQ (maxTextWidth ({}), 14);
}
} // namespace
