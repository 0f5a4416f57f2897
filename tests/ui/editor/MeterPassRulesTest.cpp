// The meter pass's window-free rules: zoom captions and button colours, the limiter status text,
// the power fade, the stopped-saturator watch and the loudness history copy.

#include "ui/editor/MeterPassRules.h"
#include "ui/style/ThemeColours.h"

#include "support/Signals.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

using namespace sorbel;

TEST (MeterPassRules, ZoomCaptionRoundsHalfUpToOneDecimalThenToWholeNumbers)
{
    // The caption is the reciprocal of the zoom: 0.8 gives 1.25, which rounds half up to x1.3, and
    // 0.64 gives 1.5625, shown as x1.6. From 10 upwards the decimal is dropped, and a zoom of 0
    // must give x100 rather than an infinite value.
    struct Case { float zoom; const char* caption; };
    const Case cases[] { { 1.0f, "x1.0" }, { 0.8f, "x1.3" }, { 0.15f, "x6.7" }, { 1.25f, "x0.8" }, { 3.0f, "x0.3" },
                         { 0.64f, "x1.6" }, { 0.1f, "x10" }, { 0.05f, "x20" }, { 0.0f, "x100" } };
    for (const auto& c : cases)
        EXPECT_EQ (sorbel::meterZoomCaption (c.zoom), juce::String (c.caption)) << c.zoom;
}

TEST (MeterPassRules, ZoomButtonsLightOnlyOnTheirSideOfUnity)
{
    // Comes before the expected colours are worked out, so that they and the colours under test
    // are taken from the same skin.
    sorbel::test::paintOnThisThreadIn (0);
    const auto green = sorbel::mapThemeColour (juce::Colour (0xff00ee88)).withAlpha (0.55f);
    const auto orange = sorbel::mapThemeColour (juce::Colour (0xffee7722)).withAlpha (0.55f);
    const auto dim = sorbel::themePaletteColour (14).withAlpha (0.16f);

    struct Case { float zoom; juce::Colour plus, minus; };
    // The 0.99 and 1.01 cases pin a dead band around unity: a zoom that is off by rounding only
    // must leave both buttons dim.
    const Case cases[] { { 1.0f, dim, dim }, { 0.99f, dim, dim }, { 0.8f, green, dim }, { 1.25f, dim, orange }, { 1.01f, dim, dim } };
    for (const auto& c : cases)
    {
        const auto colours = sorbel::meterZoomButtonColours (c.zoom);
        EXPECT_EQ (colours.plus, c.plus) << c.zoom;
        EXPECT_EQ (colours.minus, c.minus) << c.zoom;
    }
}

TEST (MeterPassRules, LimiterStatusNamesReductionBypassAndMonitorMode)
{
    // The reduction is printed with two decimals, so -1.234 becomes -1.23, and the text starts
    // with a space.
    EXPECT_EQ (sorbel::limiterStatusText (-1.234f, false, 3), " (limGR -1.23 dB, lim on, monMode 3)");
    EXPECT_EQ (sorbel::limiterStatusText (0.0f, true, 0), " (limGR 0.00 dB, lim BYPASS, monMode 0)");
}

TEST (MeterPassRules, FadeSinksInTwentyFiveRunsAndReturnsInFive)
{
    float fade = 0.0f;
    int runs = 0;
    // The cap of 100 turns a fade that never reaches its end into a failed count instead of an
    // endless loop.
    while (fade < 1.0f && runs < 100)
    {
        fade = sorbel::stepPowerFade (fade, true);
        ++runs;
    }
    EXPECT_EQ (runs, 25);
    runs = 0;
    // Starts from the full fade the first loop left behind, so five runs mean steps of about 0.2
    // against 0.04 on the way down.
    while (fade > 0.0f && runs < 100)
    {
        fade = sorbel::stepPowerFade (fade, false);
        ++runs;
    }
    EXPECT_EQ (runs, 5);
    // Half way from -20 dB to the -100 dB floor: -20 - 0.5 x 80 = -60.
    EXPECT_FLOAT_EQ (sorbel::fadeLevel (-20.0f, 0.5f), -60.0f);
}

TEST (MeterPassRules, SaturatorCountsAsStoppedAfterTenUnchangedRunsOrWhileTheChainIsOff)
{
    SaturatorFrameWatch watch;
    // The first value seen counts as a change, so the ten unchanged runs are counted from the next
    // call.
    EXPECT_TRUE (watch.step (5, false));
    for (int k = 1; k <= 9; ++k)
        EXPECT_TRUE (watch.step (5, false)) << k;
    EXPECT_FALSE (watch.step (5, false));
    EXPECT_TRUE (watch.step (6, false));
    // The value has moved from 6 to 7 here, yet the chain being off decides.
    EXPECT_FALSE (watch.step (7, true));
}

TEST (MeterPassRules, LoudnessHistoryCopyCarriesItsStepAndHalvesItWhenFull)
{
    LoudnessMeterState loudness;
    loudness.prepare (48000.0);
    // One block is 4800 samples, 0.1 s at 48 kHz, and the same block is fed over and over.
    const auto noise = sorbel::test::makeNoise (2, 4800, 3, 0.3f);
    LoudnessMeterState::TransportGate gate;
    LoudnessHistoryView view;

    // 20 s: about 63 points at 0.3 s each (the first short-term value needs 3 s).
    for (int block = 0; block < 200; ++block)
        loudness.process (noise.getReadPointer (0), noise.getReadPointer (1), 4800, gate);
    ASSERT_TRUE (sorbel::copyLoudnessHistory (loudness, view));
    EXPECT_NEAR (view.stepSeconds, 0.3f, 1.0e-6f);
    EXPECT_GT (view.copy.count, 50);
    EXPECT_LT (view.copy.count, 70);

    // Past 600 points (180 s) the history halves and each point covers twice as long.
    for (int block = 0; block < 1700; ++block)
        loudness.process (noise.getReadPointer (0), noise.getReadPointer (1), 4800, gate);
    // The total is now 190 s. The halving at 180 s leaves about 300 points of 0.6 s, and the last
    // 10 s add a few more. The view is reused, so the copy must replace the step of 0.3 it still
    // holds.
    ASSERT_TRUE (sorbel::copyLoudnessHistory (loudness, view));
    EXPECT_NEAR (view.stepSeconds, 0.6f, 1.0e-6f);
    EXPECT_GE (view.copy.count, 300);
    EXPECT_LE (view.copy.count, 600);
}

TEST (MeterPassRules, GaugePixelsAreTheDevicePixelsTheGaugeTouchesAtItsScaleWithinHalfToFour)
{
    // The transform from the gauge's units to the window's device pixels: scale and origin.
    struct Case { int w, h; float scale, x, y; int pixelWidth, pixelHeight; float pictureScale, phaseX, phaseY; };
    // The size runs from the rounded-down start to the rounded-up end: [121.2, 158.4) touches
    // pixels 121 to 158, which is 38, and the phase is the 0.2 left over from the start. When the
    // scale is limited, the size follows the limited one: 10 units at 10 give 10 x 4 = 40 pixels.
    const Case cases[] {
        { 100, 40, 1.5f, 0.0f, 0.0f, 150, 60, 1.5f, 0.0f, 0.0f },      // zoom 150 % at an even place
        { 100, 40, 2.0f, 0.0f, 0.0f, 200, 80, 2.0f, 0.0f, 0.0f },      // a display scaled 200 % at zoom 100 %
        { 33, 11, 1.5f, 4.5f, 10.5f, 50, 17, 1.5f, 0.5f, 0.5f },       // 150 % at an odd place: [4.5, 54) and [10.5, 27)
        { 31, 33, 1.2f, 121.2f, 0.0f, 38, 40, 1.2f, 0.2f, 0.0f },      // 120 %: [121.2, 158.4) and [0, 39.6)
        { 0, 40, 1.5f, 0.0f, 0.0f, 1, 60, 1.5f, 0.0f, 0.0f },          // no width: 1 pixel wide
        { 100, 0, 1.0f, 0.0f, 0.0f, 100, 1, 1.0f, 0.0f, 0.0f },        // no height: 1 pixel high
        { 10, 10, 10.0f, 0.0f, 0.0f, 40, 40, 4.0f, 0.0f, 0.0f },       // above 4
        { 100, 100, 0.2f, 0.0f, 0.0f, 50, 50, 0.5f, 0.0f, 0.0f },      // below 0.5
    };
    for (const auto& c : cases)
    {
        // The scale is applied before the translation, so x and y are already device pixels and
        // are not multiplied by the scale.
        const auto size = sorbel::measureGaugePixels (c.w, c.h, juce::AffineTransform::scale (c.scale).translated (c.x, c.y));
        EXPECT_EQ (size.width, c.pixelWidth) << c.w << " at " << c.scale;
        EXPECT_EQ (size.height, c.pixelHeight) << c.h << " at " << c.scale;
        EXPECT_FLOAT_EQ (size.scale, c.pictureScale) << c.w << " at " << c.scale;
        // Taking the whole pixels off 121.2f leaves a rounding error too large for the few-ulp
        // check of EXPECT_FLOAT_EQ against 0.2f, hence the wider tolerance.
        EXPECT_NEAR (size.phase.x, c.phaseX, 1.0e-4f) << c.w << " at " << c.scale;
        EXPECT_NEAR (size.phase.y, c.phaseY, 1.0e-4f) << c.w << " at " << c.scale;
    }
}
