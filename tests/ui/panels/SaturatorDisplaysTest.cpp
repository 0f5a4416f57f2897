// The saturator panel's painters drawn into images: the transfer curve against a display curve
// written here from the saturator's curve functions, the texture's determinism and grid, the model
// display and the meter strip's texts and bars, and the strip as the gauge thread draws it.

#include "dsp/saturator/SaturatorCurves.h"
#include "ui/panels/SaturatorDisplays.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/style/ThemeColours.h"

#include "support/GaugePictures.h"
#include "ui/style/StyleTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

// The display curve as the panel must draw it: the model's static curve (a clip ceiling and knee
// for SoftClip and HardClip, a normaliser for Crisp .. Air), the even/odd term, the soft ceiling,
// then the ADD blend toward the unity line.
float referenceCurve (const sat::CurveSettings& s, float x)
{
    const int model = std::min (14, std::max (0, s.model));
    const float drive = std::min (10.0f, std::max (1.0f, s.drive));
    const bool clip = model == 9 || model == 10;
    const float cd = model == 9 ? 3.0f : model == 10 ? 1.0f : drive;
    const float def = (0.45f + 0.55f * std::min (1.0f, std::max (0.0f, (cd - 1.0f) / 9.0f))) * 0.55f;
    const auto bounds = computeSatBounds (model, cd, s.softness, def);
    auto term = [&] (float h) {
        if (std::abs (s.evenOdd) <= 0.0001f)
            return 0.0f;
        return s.evenOdd < 0.0f ? -s.evenOdd * bounds.evenScale * 2.0f * h * h : s.evenOdd * bounds.oddScale * 4.0f * h * h * h;
    };
    float out;
    if (clip)
    {
        const float ceiling = std::pow (10.0f, -(drive - 1.0f) * 4.0f / 3.0f / 20.0f);
        const float knee = model == 9 ? 1.0f - 0.75f * s.softness : 1.0f - 0.35f * s.softness;
        const float u = x / ceiling;
        out = satSoftCeiling (satKneeClip (u, knee) + term (std::min (1.0f, std::max (-1.0f, u)))) * ceiling;
    }
    else
    {
        const float norm = model >= 11 ? 1.0f / std::max (std::abs (satTransferCurve (model, 1.0f, cd, s.softness)), 0.05f) : 1.0f;
        out = satSoftCeiling (satTransferCurve (model, x, cd, s.softness) * norm + term (std::min (1.0f, std::max (-1.0f, x))));
    }
    return x + (out - x) * s.mix;
}

float referenceY (const sat::CurveSettings& s, juce::Rectangle<float> area, int i, int n)
{
    const float q = referenceCurve (s, 1.0f), r = referenceCurve (s, -1.0f);
    const float scale = 2.0f / std::max (q - r, 0.0001f), offset = 1.0f - scale * q;
    const float x = static_cast<float> (i) / static_cast<float> (n - 1) * 2.0f - 1.0f;
    const float y = area.getCentreY() - area.getHeight() * (referenceCurve (s, x) * scale + offset) * 0.5f;
    return std::min (area.getBottom() - 1.0f, std::max (area.getY() + 1.0f, y));
}

TEST (SaturatorCurveDisplay, PointsFollowTheModelCurveAtSamplePoints)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 161.0f, 90.0f);
    const struct
    {
        sat::CurveSettings s;
    } cases[] = {
        { { 1.0f, 0.2f, 0.5f, 0.0f, 0 } },   { { 4.0f, 1.0f, 0.5f, 0.0f, 1 } },   { { 7.5f, 0.6f, 0.2f, -0.7f, 2 } },
        { { 9.0f, 1.0f, 0.8f, 0.6f, 5 } },   { { 3.0f, 1.0f, 0.0f, 0.0f, 6 } },   { { 10.0f, 1.0f, 0.3f, 0.0f, 9 } },
        { { 6.0f, 0.8f, 0.0f, 0.5f, 10 } },  { { 5.0f, 1.0f, 0.4f, 0.0f, 11 } },  { { 8.0f, 1.0f, 0.6f, 0.0f, 12 } },
        { { 2.5f, 1.0f, 0.9f, -1.0f, 13 } }, { { 9.5f, 1.0f, 0.1f, 1.0f, 14 } },  { { 3.0f, 1.0f, 0.5f, 0.0f, -1 } },
    };
    juce::Array<juce::Point<float>> points;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.s.model);
        sat::computeCurvePoints (area, c.s, points);
        ASSERT_EQ (points.size(), 161);
        for (int i : { 0, 17, 40, 80, 101, 133, 160 })
        {
            EXPECT_FLOAT_EQ (points[i].x, area.getX() + static_cast<float> (i));
            EXPECT_NEAR (points[i].y, referenceY (c.s, area, i, 161), 0.02f) << "at " << i;
        }
    }
}

TEST (SaturatorCurveDisplay, AddZeroIsTheUnityDiagonalAndTheEndsMeetThePlate)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 121.0f, 61.0f);
    juce::Array<juce::Point<float>> points;
    for (int model = 0; model < 15; ++model)
    {
        sat::computeCurvePoints (area, { 7.0f, 0.0f, 0.5f, 0.4f, model }, points);
        ASSERT_EQ (points.size(), 121);
        for (int i = 0; i < 121; ++i)
        {
            const float diagonal = 30.5f - 61.0f * (static_cast<float> (i) / 120.0f * 2.0f - 1.0f) * 0.5f;
            EXPECT_NEAR (points[i].y, std::min (60.0f, std::max (1.0f, diagonal)), 1.0e-3f) << model << " " << i;
        }
    }
}

// The curve needs two points: an area of one pixel would put its only point at input 0 / 0.
TEST (SaturatorCurveDisplay, AreasUnderTwoPixelsWideDrawNoCurve)
{
    juce::Array<juce::Point<float>> points;
    for (float w : { 0.0f, 0.5f, 1.0f, 1.99f })
    {
        sat::computeCurvePoints ({ 5.0f, 5.0f, w, 40.0f }, { 3.0f, 0.5f, 0.5f, 0.0f, 1 }, points);
        EXPECT_TRUE (points.isEmpty()) << w;
    }
    sat::computeCurvePoints ({ 5.0f, 5.0f, 2.0f, 40.0f }, { 3.0f, 0.5f, 0.5f, 0.0f, 1 }, points);
    ASSERT_EQ (points.size(), 2);
    EXPECT_FLOAT_EQ (points[0].y, 44.0f);
    EXPECT_FLOAT_EQ (points[1].y, 6.0f);

    juce::Image image (juce::Image::ARGB, 20, 60, true);
    juce::Graphics g (image);
    sat::drawTransferCurve (g, { 5.0f, 5.0f, 1.0f, 40.0f }, { 3.0f, 0.5f, 0.5f, 0.0f, 1 }, 1, {});
}

TEST (SaturatorCurveDisplay, ClipCeilingFollowsTheDrive)
{
    // HardClip without softness at full ADD: F(1) is the ceiling itself.
    EXPECT_NEAR (sat::DisplayCurve ({ 1.0f, 1.0f, 0.0f, 0.0f, 10 }) (1.0f), 1.0f, 1e-5f);
    EXPECT_NEAR (sat::DisplayCurve ({ 10.0f, 1.0f, 0.0f, 0.0f, 10 }) (1.0f), std::pow (10.0f, -12.0f / 20.0f), 1e-5f);
    EXPECT_NEAR (sat::DisplayCurve ({ 10.0f, 1.0f, 0.0f, 0.0f, 10 }) (1.0f), 0.2512f, 1e-4f);
}

// The painted curve sits where the points say: the curve colour at the expected row of a column.
TEST (SaturatorCurveDisplay, ThePaintedCurveRunsThroughItsPoints)
{
    sorbel::test::paintOnThisThreadIn (0);
    const juce::Rectangle<float> area (4.0f, 4.0f, 200.0f, 100.0f);
    for (const auto& s : { sat::CurveSettings { 1.0f, 0.0f, 0.5f, 0.0f, 0 }, sat::CurveSettings { 4.0f, 1.0f, 0.5f, 0.0f, 1 } })
    {
        juce::Image image (juce::Image::ARGB, 210, 110, true);
        {
            juce::Graphics g (image);
            sat::drawTransferCurve (g, area, s, s.model, {});
        }
        // The curve is a one-pixel stroke of the red heat colour over a near-black plate: the
        // reddest pixel of the column lies on the expected row (antialiasing: within one row).
        auto redness = [&] (int px, int py) { const auto c = image.getPixelAt (px, py); return c.getRed() - c.getBlue(); };
        for (int i : { 20, 55, 90, 130, 170 })
        {
            const int px = 4 + i;
            const float y = referenceY (s, area, i, 200);
            int reddest = 5, most = -1000;
            for (int py = 6; py < 103; ++py)
                if (redness (px, py) > most)
                {
                    most = redness (px, py);
                    reddest = py;
                }
            EXPECT_LE (std::abs (static_cast<float> (reddest) + 0.5f - y), 1.5f) << "column " << i << " mix " << s.mix;
            EXPECT_GT (most, 40);
            // Far from the curve there is only the plate.
            const int away = juce::roundToInt (y) > 54 ? 20 : 90;
            const auto plate = image.getPixelAt (px, away);
            EXPECT_LT (plate.getRed(), 40) << i;
        }
    }
}

TEST (SaturatorCurveDisplay, HeatMovesFromMutedRedThroughBrickToBurntOrange)
{
    sorbel::test::paintOnThisThreadIn (0);
    const struct
    {
        float heat;
        juce::uint32 argb;
    } rows[] = { { 0.0f, 0xffba4f4f }, { 0.55f, 0xffba4f4f }, { 0.775f, 0xffb23a26 }, { 1.0f, 0xffa03c0c }, { 7.0f, 0xffa03c0c } };
    for (const auto& r : rows)
        EXPECT_EQ (sat::heatColour (r.heat).getARGB(), r.argb) << r.heat;
    // Between: smoothstep, so a quarter of the way up the band is still closer to the muted red.
    const auto c = sat::heatColour (0.55f + 0.45f * 0.25f);
    EXPECT_GT (c.getRed(), 0xb6);
}

//==================================================================================================
juce::Image renderTexture (int model, float activity, float clock, juce::Rectangle<float> area = { 3.0f, 2.0f, 150.0f, 80.0f })
{
    juce::Image image (juce::Image::ARGB, 160, 90, true);
    juce::Graphics g (image);
    sat::drawModelTexture (g, area, model, juce::Colours::white, activity, clock);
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

TEST (SaturatorModelTexture, TheSameClockGivesTheSamePictureAndTheClockMovesIt)
{
    for (int model = -1; model < 15; ++model)
    {
        SCOPED_TRACE (model);
        const auto a = renderTexture (model, 0.7f, 123.4f), b = renderTexture (model, 0.7f, 123.4f);
        EXPECT_TRUE (samePixels (a, b));
        EXPECT_GT (sorbel::test::inkedPixels (a, a.getBounds()), 20);
        EXPECT_FALSE (samePixels (a, renderTexture (model, 0.7f, 160.0f)));
    }
}

TEST (SaturatorModelTexture, NothingAtOrBelowTheActivityThreshold)
{
    for (int model : { 0, 4, 10, 14 })
    {
        const auto image = renderTexture (model, 0.0025f, 50.0f);
        EXPECT_EQ (sorbel::test::inkedPixels (image, image.getBounds()), 0) << model;
    }
}

TEST (SaturatorModelTexture, HardClipCellsSitOnAThirteenPixelGrid)
{
    const auto image = renderTexture (10, 1.0f, 77.0f, { 0.0f, 0.0f, 156.0f, 78.0f });
    int inked = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                ++inked;
                EXPECT_LT (x % 13, 12) << x << "," << y;
                EXPECT_LT (y % 13, 12) << x << "," << y;
                EXPECT_LT (x, 156);
                EXPECT_LT (y, 78);
            }
    EXPECT_GT (inked, 144);
}

TEST (SaturatorModelTexture, ANarrowAreaStillGetsOneColumnOfDashes)
{
    for (int model : { 0, 4 })
    {
        int inked = 0;
        for (float clock = 0.0f; clock < 200.0f && inked == 0; clock += 10.0f)
        {
            const auto image = renderTexture (model, 1.0f, clock, { 5.0f, 5.0f, 5.0f, 5.0f });
            inked = sorbel::test::inkedPixels (image, image.getBounds());
        }
        EXPECT_GT (inked, 0) << model;
    }
}

//==================================================================================================
juce::Image renderModelDisplay (int model, float level, juce::Rectangle<float> area = { 0.0f, 0.0f, 90.0f, 80.0f }, int hover = 0)
{
    juce::Image image (juce::Image::ARGB, 100, 90, true);
    juce::Graphics g (image);
    sat::drawModelDisplay (g, area, model, sat::heatColour (0.3f), level);
    sat::drawModelChevrons (g, area, hover, sat::heatColour (0.3f));
    return image;
}

TEST (SaturatorModelDisplay, EveryModelHasItsOwnGlyphAndTheGlowFollowsTheLevel)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    std::vector<juce::Image> pictures;
    for (int model = 0; model < 15; ++model)
        pictures.push_back (renderModelDisplay (model, 0.5f));
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_FALSE (samePixels (pictures[a], pictures[b])) << a << " " << b;

    // Glow only for no model: nothing in the caption strip; level 1 glows brighter than level 0.
    const auto none = renderModelDisplay (-1, 0.5f);
    EXPECT_EQ (sorbel::test::inkedPixels (none, { 0, 67, 90, 13 }), 0);
    EXPECT_GT (sorbel::test::inkedPixels (pictures[0], { 0, 67, 90, 13 }), 10);
    const auto dark = renderModelDisplay (-1, 0.0f), bright = renderModelDisplay (-1, 1.0f);
    EXPECT_GT (bright.getPixelAt (45, 33).getAlpha(), dark.getPixelAt (45, 33).getAlpha() + 40);
}

TEST (SaturatorModelDisplay, NarrowBoxesDrawNothingAndLowBoxesOnlyTheCaption)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const auto narrow = renderModelDisplay (3, 1.0f, { 0.0f, 0.0f, 8.0f, 80.0f });
    EXPECT_EQ (sorbel::test::inkedPixels (narrow, narrow.getBounds()), 0);
    const auto low = renderModelDisplay (3, 1.0f, { 0.0f, 0.0f, 90.0f, 22.0f });
    EXPECT_EQ (sorbel::test::inkedPixels (low, { 0, 0, 100, 9 }), 0) << "no glyph above the caption";
    EXPECT_GT (sorbel::test::inkedPixels (low, { 0, 9, 100, 13 }), 10);
}

TEST (SaturatorModelDisplay, TheHoveredHalfsChevronIsTheBrightOne)
{
    const auto none = renderModelDisplay (99, 0.0f, { 0.0f, 0.0f, 90.0f, 80.0f }, 0);
    const auto upper = renderModelDisplay (99, 0.0f, { 0.0f, 0.0f, 90.0f, 80.0f }, 1);
    const auto lower = renderModelDisplay (99, 0.0f, { 0.0f, 0.0f, 90.0f, 80.0f }, 2);
    // Chevrons: width 10, upper centre y = max ((40 - 24) / 4, 0.9 * 4.2) = 4, lower 40 + 24 + 4.62.
    auto peakAlpha = [] (const juce::Image& im, int y0, int y1) {
        int m = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 38; x <= 52; ++x)
                m = std::max (m, static_cast<int> (im.getPixelAt (x, y).getAlpha()));
        return m;
    };
    EXPECT_LT (peakAlpha (none, 0, 8), 20);
    EXPECT_LT (peakAlpha (none, 66, 72), 20);
    EXPECT_GT (peakAlpha (upper, 0, 8), peakAlpha (upper, 66, 72) + 100);
    EXPECT_GT (peakAlpha (lower, 66, 72), peakAlpha (lower, 0, 8) + 100);
}

//==================================================================================================
TEST (SaturatorMeterStrip, TextsOfTheReadouts)
{
    const struct
    {
        float held, peak;
        bool clip;
        float value;
        const char* percent;
        const char* caption;
    } rows[] = {
        { -0.04f, 0.004f, false, 0.0f, "0", "THD" }, { -3.0f, 0.5f, false, -3.0f, "+50", "THD" }, { -0.05f, 0.5f, true, -0.05f, "50", "CLIP" },
        { 0.0f, 0.0f, true, 0.0f, "0", "CLIP" },     { -7.0f, 1.4f, false, -7.0f, "+100", "THD" },
    };
    for (const auto& r : rows)
    {
        const auto t = sat::meterStripTexts (r.held, r.peak, r.clip);
        EXPECT_EQ (t.reductionValue, r.value);
        EXPECT_EQ (t.percent, r.percent);
        EXPECT_EQ (t.caption, r.caption);
    }
}

// The strip drawn into a clear image: the readout bands hold nothing but their texts, so each
// text box can be compared with the text drawn alone.
struct Strip
{
    static constexpr float x = 10.0f, y = 5.0f, w = 24.0f, h = 220.0f;

    static juce::Image render (float change, float held, float needle, float peak, bool clip)
    {
        juce::Image image (juce::Image::ARGB, 60, 240, true);
        juce::Graphics g (image);
        sat::drawMeterStrip (g, { x, y, w, h }, change, held, needle, peak, clip);
        return image;
    }
};

TEST (SaturatorMeterStrip, ThePercentAndTheHeldNumberDrawTheirTexts)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const float yl = Strip::y + 110.0f + 110.0f - 30.0f;
    const juce::Rectangle<int> percentBox (10, juce::roundToInt (yl), 24, 19);
    for (auto [clip, text] : { std::pair (false, "+50"), std::pair (true, "50") })
    {
        const auto image = Strip::render (0.0f, 0.0f, 0.5f, 0.5f, clip);
        juce::Image expected (juce::Image::ARGB, 60, 240, true);
        {
            juce::Graphics g (expected);
            g.setColour (sorbel::mapThemeColour (sorbel::mapThemeColour (juce::Colour (0xffe7892a))).withAlpha (static_cast<juce::uint8> (0xf2)));
            g.setFont (sorbel::makeMonoFont (9.0f, true));
            g.drawFittedText (text, percentBox, juce::Justification::centred, 1, 0.7f);
        }
        // The bar's outline touches the box's top row.
        const auto inside = percentBox.withTrimmedTop (1);
        EXPECT_TRUE (samePixels (image.getClippedImage (inside), expected.getClippedImage (inside))) << text;
        EXPECT_GT (sorbel::test::inkedPixels (image, percentBox), 10);
    }

    // A held reduction of -0.04 dB reads 0.0, dim: the same pixels as the number 0 drawn alone.
    const float yu = Strip::y + 110.0f - 30.0f;
    const juce::Rectangle<int> numberBox (7, juce::roundToInt (yu), 30, 19);
    const auto image = Strip::render (-0.04f, -0.04f, 0.0f, 0.0f, false);
    juce::Image expected (juce::Image::ARGB, 60, 240, true);
    {
        juce::Graphics g (expected);
        g.setColour (sorbel::themeDimTextColour().withAlpha (static_cast<juce::uint8> (0xf2)));
        sorbel::drawFixedWidthNumber (g, 0.0, numberBox.toFloat(), sorbel::makeMonoFont (9.0f, true), false);
    }
    const auto inside = numberBox.withTrimmedTop (1);
    EXPECT_TRUE (samePixels (image.getClippedImage (inside), expected.getClippedImage (inside)));
    EXPECT_GT (sorbel::test::inkedPixels (image, inside), 10);
    const auto deeper = Strip::render (-3.0f, -3.0f, 0.0f, 0.0f, false);
    EXPECT_FALSE (samePixels (deeper.getClippedImage (inside), expected.getClippedImage (inside)));
}

TEST (SaturatorMeterStrip, BarsFillFromTheirEdges)
{
    // Upper bar: y 5 .. 85 (110 - 30), hanging from the top; lower bar: y 115 .. 195, rising.
    auto brightness = [] (const juce::Image& im, int y) { return im.getPixelAt (22, y).getBrightness(); };
    const auto empty = Strip::render (0.0f, 0.0f, 0.0f, 0.0f, false);
    const auto full = Strip::render (-6.0f, -6.0f, 1.0f, 0.0f, false);
    const auto half = Strip::render (-3.0f, -3.0f, 0.5f, 0.0f, false);
    EXPECT_GT (brightness (full, 80), brightness (empty, 80) + 0.3f);
    EXPECT_GT (brightness (half, 40), brightness (empty, 40) + 0.2f);
    EXPECT_NEAR (brightness (half, 70), brightness (empty, 70), 0.01f);
    EXPECT_NEAR (Strip::render (2.0f, 0.0f, 0.0f, 0.0f, false).getPixelAt (22, 40).getBrightness(), brightness (empty, 40), 0.01f);
    EXPECT_GT (full.getPixelAt (22, 120).getSaturation(), 0.3f);
    EXPECT_GT (half.getPixelAt (22, 185).getBrightness(), empty.getPixelAt (22, 185).getBrightness() + 0.2f);
    EXPECT_NEAR (brightness (half, 130), brightness (empty, 130), 0.01f);
}
} // namespace

// The plates' outlines are stroked once per rectangle, corner, thickness and pixel scale on each
// thread and filled from the kept stroke after that: the strip's still parts drawn on this thread,
// in an order that comes back to earlier sizes and scales after others took the kept strokes'
// places, against the same drawing on a new thread, which has kept nothing. The pixels must be
// the same.
TEST (SaturatorMeterStrip, OutlinesFromKeptStrokesAreThoseStrokedAnew)
{
    struct Case
    {
        float w, h, scale;
    };
    const Case cases[] = { { 24.0f, 220.0f, 1.0f },  { 24.0f, 220.0f, 2.0f }, { 24.0f, 220.0f, 1.0f }, { 20.0f, 180.0f, 1.0f },
                           { 24.0f, 220.0f, 1.5f },  { 20.0f, 180.0f, 2.0f }, { 30.0f, 120.0f, 1.0f }, { 24.0f, 220.0f, 2.0f },
                           { 24.0f, 220.5f, 1.0f },  { 24.0f, 220.0f, 1.0f }, { 20.0f, 180.0f, 1.5f }, { 20.0f, 180.0f, 2.0f },
                           { 24.0f, 220.0f, 1.0f },  { 24.0f, 220.0f, 3.0f }, { 24.0f, 220.0f, 4.0f } };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto c = cases[i];
        const int pw = static_cast<int> (std::ceil ((c.w + 8.0f) * c.scale)), ph = static_cast<int> (std::ceil ((c.h + 8.0f) * c.scale));
        const auto paint = [c] (juce::Graphics& g)
        { sat::drawMeterStrip (g, { 4.0f, 4.0f, c.w, c.h }, 0.0f, 0.0f, 0.0f, 0.0f, false, sat::StripParts::still); };
        const auto kept = sorbel::test::drawnWholeAtScale (pw, ph, c.scale, paint);
        juce::Image fresh;
        std::thread ([&] { fresh = sorbel::test::drawnWholeAtScale (pw, ph, c.scale, paint); }).join();
        EXPECT_EQ (sorbel::test::differingPixels (kept, fresh), 0) << "case " << i;
    }
}

// The strip as the gauge thread hands it off, its plates, outlines and captions kept in a still
// layer and only the bars, the number, the peak tick and the percentage drawn each frame (the
// picture drawn whole again in the rows where a bar lies under an outline), against the strip
// drawn whole over the panel's colour through JUCE's renderer: bars and numbers moving frame by
// frame, both captions, at three scales in two skins. The pixels must be the same.
TEST (SaturatorMeterStrip, TheGaugeThreadsLayeredPicturesAreTheWholeDrawingFrameByFrame)
{
    sorbel::test::ScopedMasteringDefault installed;
    using Pass = sorbel::ThreadedGauge::LayerPass;
    constexpr int width = 28, height = 230;
    const auto backdrop = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (sorbel::panelBackgroundColour());
        g.fillRect (area);
    };
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            const sorbel::test::SkinAtScale look (skin, scale);

            struct Values
            {
                float change = 0.0f, held = 0.0f, needle = 0.0f, peak = 0.0f;
                bool clip = false;
            } v;
            const auto strip = [] (juce::Rectangle<int> area) { return area.reduced (3).toFloat(); };
            PanelBarGauge gauge;
            gauge.setSize (width, height);
            gauge.changedTest = [] { return true; };
            gauge.layeredPainter = [&] (juce::Graphics& g, juce::Rectangle<int> area, Pass pass)
            {
                sat::drawMeterStrip (g, strip (area), v.change, v.held, v.needle, v.peak, v.clip,
                                     pass == Pass::staticOnly    ? sat::StripParts::still
                                     : pass == Pass::dynamicOnly ? sat::StripParts::moving
                                                                 : sat::StripParts::whole);
            };
            gauge.stillKey = [&] { return static_cast<std::uint64_t> (v.clip ? 2 : 1); };
            gauge.movingBands = [&] (juce::Rectangle<int> area) { return sat::meterStripBars (strip (area), v.change, v.needle); };
            gauge.setBackdrop (backdrop);

            sorbel::test::GaugeAtScale drawn (gauge, width, height, scale);
            int layered = 0;
            for (int frame = 0; frame < 60; ++frame)
            {
                const auto f = static_cast<float> (frame);
                // Quiet stretches (no bar at all), then bars that grow, shrink and fill up.
                const bool quiet = frame % 20 < 4;
                v.change = quiet ? 0.0f : -7.0f * std::abs (std::sin (f * 0.31f));
                v.held = quiet ? 0.0f : -6.5f * std::abs (std::sin (f * 0.13f));
                v.needle = quiet ? 0.0f : 1.1f * std::abs (std::sin (f * 0.23f + 0.4f));
                v.peak = quiet ? 0.0f : std::abs (std::sin (f * 0.17f + 0.9f));
                v.clip = frame >= 30;
                drawn.service.drawOneFrame();

                const auto whole = sorbel::test::drawnWholeAtScale (drawn.pw, drawn.ph, scale, [&] (juce::Graphics& g)
                {
                    backdrop (g, gauge.getLocalBounds());
                    sat::drawMeterStrip (g, strip (gauge.getLocalBounds()), v.change, v.held, v.needle, v.peak, v.clip);
                });
                const auto shown = gauge.getFrontImage();
                ASSERT_TRUE (shown.isValid());
                EXPECT_EQ (sorbel::test::differingPixels (shown, whole), 0) << "frame " << frame;
                layered += gauge.staticLayerKey (gauge.getLocalBounds(), scale) != 0 ? 1 : 0;
            }
            EXPECT_EQ (layered, 60) << "every frame drawn over the still layer";
            drawn.service.shutdown();
        }
    sorbel::test::paintOnThisThreadIn (0);
}
