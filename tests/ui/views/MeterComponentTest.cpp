// The level meter: its ballistics stepped frame by frame against a model written here, and four
// meters in a window, configured as the editor's columns, whose pictures put the bar, the zone
// colours, the scale ticks, the held peak, the target line and the clip lamp where the scale
// mapping computed here says, in all six modes.

#include "ui/style/Fonts.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiTestSupport.h"
#include "ui/views/MeterComponent.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

using namespace sorbel;

namespace
{
using sorbel::mapThemeColour;

constexpr int meterWidth = 31, meterHeight = 400;

// input left, input right, output left, output right, as the editor sets them.
void configure (MeterComponent& meter, int index)
{
    const bool input = index < 2, right = (index % 2) == 1;
    meter.inputStyle = input;
    meter.overEnabled = ! input;
    meter.hasScaleStrip = true;
    meter.tallOverBox = ! input;
    meter.sideColumnRight = right ? 1 : 0;
    meter.scaleStripRight = right ? 1 : 0;
}

// The scale's geometry for one meter, from the layout rules and the mode's floor.
struct Geometry
{
    Geometry (int index, int mode, float zoom = 1.0f)
    {
        const bool input = index < 2, right = (index % 2) == 1;
        const float w = meterWidth, h = meterHeight;
        stripX = right ? w - 13.0f : 0.0f;
        const float bx = right ? 0.0f : 13.0f, bw = w - 13.0f;
        lampHeight = input ? 0.0f : 10.0f;
        const float ay = lampHeight, ah = h - lampHeight;
        sideX = right ? bx + bw - 5.0f : bx;
        wellX = right ? bx : bx + 5.0f;
        wellW = bw - 5.0f;
        wellY = ay + 1.0f;
        wellH = ah - 2.0f;
        columnTop = ay + 1.0f;
        columnH = ah - 2.0f;
        barX = bx;
        barW = bw;
        const float base[] = { -60.0f, -60.0f, -56.0f, -50.0f, -48.0f, -36.0f };
        floor = std::clamp (base[mode] * zoom, -120.0f, -12.0f);
        segmentsHeight = 3.0f * static_cast<float> (static_cast<int> ((wellH - 2.0f) / 3.0f));
        bottom = wellY + wellH - 1.0f;
        stripRight = right;
    }

    float proportion (float db) const { return std::clamp ((db - floor) / -floor, 0.0f, 1.0f); }
    float rowOf (float db) const { return bottom - proportion (db) * segmentsHeight; }
    float columnRowOf (float db) const { return columnTop + columnH - columnH * proportion (db); }

    float stripX, lampHeight, sideX, wellX, wellW, wellY, wellH, columnTop, columnH, barX, barW, floor, segmentsHeight, bottom;
    bool stripRight;
};

const float levelOffset[] = { 0.0f, 0.0f, 3.01f, 3.01f, 3.01f, 0.0f };
const float kOffset[] = { 0.0f, 0.0f, -20.0f, -14.0f, -12.0f, 0.0f };

struct Zones
{
    float z1, z2, z3;
};
const Zones zones[] = { { -18, -6, -3 }, { -18, -6, -3 }, { -32, -24, -20 }, { -26, -18, -14 }, { -24, -16, -12 }, { -23, -14, -9 } };

// The colour of the bar at a value that lies inside a zone's plateau (not within 0.3 dB of a
// limit): green below z1, yellow to z2, orange above it, and on output meters red above z3.
juce::Colour zoneColour (int mode, float value, bool input)
{
    const auto& z = zones[mode];
    if (value < z.z1)
        return mapThemeColour (juce::Colour (0xff6edba4));
    if (value < z.z2)
        return mapThemeColour (juce::Colour (0xffe0dc55));
    if (input || value < z.z3)
        return mapThemeColour (juce::Colour (0xffd87830));
    return mapThemeColour (juce::Colour (0xffdd3b2a));
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

float brightness (juce::Colour c) { return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()); }

// The top edge of the bar in a column, to a fraction of a pixel: the first row the bar touches,
// less the part of that row it leaves uncovered (measured against a fully covered row below).
float barTop (const juce::Image& picture, int x, float from, float to)
{
    for (int y = static_cast<int> (from); y < static_cast<int> (to) - 3; ++y)
    {
        const float here = brightness (picture.getPixelAt (x, y));
        if (here < 30.0f)
            continue;
        const float full = brightness (picture.getPixelAt (x, y + 2));
        return static_cast<float> (y) + 1.0f - juce::jlimit (0.0f, 1.0f, here / juce::jmax (full, 1.0f));
    }
    return -1.0f;
}

// Rows of a column where a mark (anything brighter than the background) starts.
std::vector<float> markCentres (const juce::Image& picture, int x, int from, int to)
{
    std::vector<float> centres;
    float weight = 0.0f, moment = 0.0f;
    for (int y = from; y <= to; ++y)
    {
        const float b = y < to ? brightness (picture.getPixelAt (x, y)) : 0.0f;
        if (b > 20.0f)
        {
            weight += b;
            moment += b * (static_cast<float> (y) + 0.5f);
        }
        else if (weight > 0.0f)
        {
            centres.push_back (moment / weight);
            weight = moment = 0.0f;
        }
    }
    return centres;
}

struct MeterWindow
{
    MeterWindow()
    {
        window.setSize (4 * meterWidth + 30, meterHeight);
        for (int i = 0; i < 4; ++i)
        {
            configure (meters[static_cast<size_t> (i)], i);
            meters[static_cast<size_t> (i)].setBounds (i * (meterWidth + 10), 0, meterWidth, meterHeight);
            window.addAndMakeVisible (meters[static_cast<size_t> (i)]);
        }
    }

    juce::Image shot (int i) { return meter (i).createComponentSnapshot (meter (i).getLocalBounds(), true, 1.0f); }
    MeterComponent& meter (int i) { return meters[static_cast<size_t> (i)]; }

    juce::Component window;
    std::array<MeterComponent, 4> meters;
};

struct VividSkin
{
    VividSkin() { sorbel::test::paintOnThisThreadIn (0); }
};
} // namespace

//==================================================================================================
TEST (MeterBallistics, AHeldPeakHolds41FramesThenFallsFasterEachFrameUpTo3Point2dB)
{
    MeterComponent meter;
    meter.pushLevels (-6.0f, -20.0f);

    // The hold and the fall as the meter's rules state them, stepped here.
    float held = -6.0f, speed = 0.25f;
    for (int frame = 1; frame <= 200; ++frame)
    {
        meter.advanceFrame();
        if (frame > 41)
        {
            speed = std::min (speed + 0.085f, 3.2f);
            held -= speed;
        }
        ASSERT_NEAR (meter.getHeldPeakDb(), held, 1.0e-3f) << "frame " << frame;
        ASSERT_NEAR (meter.getHeldLevelDb(), held - 14.0f, 1.0e-3f) << "the held level follows the same rule, frame " << frame;
    }
    EXPECT_NEAR (meter.getFallingPeakDb(), -6.0f - 200 * 0.5f, 1.0e-3f) << "the falling peak sinks 0.5 dB a frame without a floor";
}

TEST (MeterBallistics, PushesRaiseButNeverLowerAndVeryLowLevelsAreIgnored)
{
    MeterComponent meter;
    meter.pushLevels (-3.0f, -12.0f);
    meter.advanceFrame();
    meter.pushLevels (-9.0f, -150.0f);
    EXPECT_FLOAT_EQ (meter.getFallingPeakDb(), -3.5f) << "a lower peak does not pull the falling peak down";
    EXPECT_FLOAT_EQ (meter.getHeldPeakDb(), -3.0f);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), -12.0f) << "-150 dB is no level";
    meter.pushLevels (-9.0f, -149.0f);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), -149.0f);
    EXPECT_FLOAT_EQ (meter.getHeldLevelDb(), -12.0f);
}

TEST (MeterBallistics, TheScaleFloorEasesToEachModesFloorTimesTheZoom)
{
    struct Case { int mode; float zoom, floor; };
    const Case cases[] = { { 0, 1.0f, -60 }, { 1, 1.0f, -60 }, { 2, 1.0f, -56 }, { 3, 1.0f, -50 }, { 4, 1.0f, -48 },
                           { 5, 1.0f, -36 }, { 4, 3.0f, -120 }, { 5, 0.15f, -12 }, { 1, 0.5f, -30 } };
    for (const auto& c : cases)
    {
        MeterComponent meter;
        meter.setMode (c.mode);
        meter.setZoom (c.zoom);
        // 30 % of the distance per frame, snapping within 0.05 dB.
        float model = -60.0f;
        for (int frame = 0; frame < 40; ++frame)
        {
            model += (c.floor - model) * 0.3f;
            if (std::abs (c.floor - model) < 0.05f)
                model = c.floor;
            meter.advanceFrame();
            ASSERT_NEAR (meter.getScaleFloorDb(), model, 1.0e-3f) << "mode " << c.mode << " zoom " << c.zoom << " frame " << frame;
        }
        EXPECT_EQ (meter.getScaleFloorDb(), c.floor);
    }
}

TEST (MeterBallistics, SettersClampTheZoomIgnoreTinyTargetMovesAndLatchOnlyRealOvers)
{
    MeterComponent meter;
    meter.setZoom (0.1f);
    EXPECT_EQ (meter.getZoom(), 0.15f);
    meter.setZoom (5.0f);
    EXPECT_EQ (meter.getZoom(), 3.0f);

    meter.setTarget (true, -14.0f);
    const int counter = meter.getChangeCounter();
    meter.setTarget (true, -14.005f);
    EXPECT_EQ (meter.getChangeCounter(), counter) << "a move of 0.01 LU or less changes nothing";
    meter.setTarget (true, -14.5f);
    EXPECT_GT (meter.getChangeCounter(), counter);

    meter.latchOver (0.3f);
    EXPECT_FALSE (meter.overLatched.load()) << "no lamp on a meter without one";
    meter.overEnabled = true;
    meter.latchOver (0.05f);
    EXPECT_FALSE (meter.overLatched.load());
    meter.latchOver (0.06f);
    EXPECT_TRUE (meter.overLatched.load());
    meter.latchOver (0.9f);
    meter.latchOver (0.4f);
    EXPECT_FLOAT_EQ (meter.worstOverDb.load(), 0.9f);
    meter.clearOver();
    EXPECT_FALSE (meter.overLatched.load());
}

TEST (MeterBallistics, FeedAndFramesOnTwoThreadsKeepEveryValueFinite)
{
    // The feed pushes on one thread while the gauge thread steps frames: every member both touch
    // is atomic (the thread sanitizer build reads this test), and neither side sees garbage.
    MeterComponent meter;
    std::atomic<bool> stop { false };
    std::thread frames ([&] {
        while (! stop.load())
            meter.advanceFrame();
    });
    for (int i = 0; i < 200000; ++i)
        meter.pushLevels (-static_cast<float> (i % 60), -static_cast<float> (i % 40) - 3.0f);
    stop.store (true);
    frames.join();
    for (float v : { meter.getHeldPeakDb(), meter.getLevelDb(), meter.getHeldLevelDb(), meter.getScaleFloorDb() })
        EXPECT_TRUE (std::isfinite (v));
}

//==================================================================================================
TEST (MeterPicture, BarsSitWhereTheScaleMapsTheirValuesInTheirZoneColourInEveryMode)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const VividSkin vivid;

    // Per mode: the peak and the level fed, chosen so that the bar lands in a different zone.
    struct Case { int mode; float peak, level; };
    const Case cases[] = { { 0, -4.0f, -30.0f }, { 1, -2.0f, -12.0f }, { 2, -2.0f, -20.0f },
                           { 3, -2.0f, -30.0f }, { 4, -2.0f, -13.0f }, { 5, -2.0f, -10.0f } };

    MeterWindow w;
    const sorbel::test::DesktopHost host (w.window);
    for (const auto& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto& meter = w.meter (i);
            meter.setMode (c.mode);
            meter.resetPeakHold();
            for (int frame = 0; frame < 60; ++frame)
            {
                meter.pushLevels (c.peak, c.level);
                meter.advanceFrame();
            }
            const Geometry geo (i, c.mode);
            // PEAK shows the falling peak, one frame's fall below the last push; the others the
            // level with the mode's offset.
            const float shown = c.mode == 0 ? c.peak - 0.5f : c.level + levelOffset[c.mode];
            const auto picture = w.shot (i);
            const int x = static_cast<int> (geo.wellX + geo.wellW / 2.0f);

            const float top = barTop (picture, x, geo.wellY + 1.0f, geo.bottom);
            EXPECT_NEAR (top, geo.rowOf (shown), 0.5f) << "mode " << c.mode << " meter " << i;

            const auto colour = picture.getPixelAt (x, static_cast<int> (geo.rowOf (shown)) + 3);
            const auto expected = zoneColour (c.mode, shown, i < 2);
            EXPECT_TRUE (near (colour, expected, 10)) << "mode " << c.mode << " meter " << i << ": " << colour.toDisplayString (false)
                                                      << " instead of " << expected.toDisplayString (false);
            EXPECT_TRUE (near (picture.getPixelAt (x, static_cast<int> (geo.bottom) - 14), mapThemeColour (juce::Colour (0xff6edba4)), 10))
                << "the bar starts green, mode " << c.mode;
        }
    }
}

TEST (MeterPicture, ScaleTicksFallEveryStepFromZeroToTheFloorAndMarkTheReferenceLevels)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const VividSkin vivid;

    MeterWindow w;
    const sorbel::test::DesktopHost host (w.window);
    for (int mode = 0; mode < 6; ++mode)
    {
        for (int i : { 0, 3 })
        {
            auto& meter = w.meter (i);
            meter.setMode (mode);
            for (int frame = 0; frame < 40; ++frame)
                meter.advanceFrame();
            const Geometry geo (i, mode);
            const float step = -geo.floor <= 20.0f ? 2.0f : (-geo.floor <= 40.0f ? 3.0f : 6.0f);
            std::vector<float> expected;
            std::vector<bool> highlighted;
            for (float v = 0.0f; v >= geo.floor - 0.1f; v -= step)
            {
                expected.push_back (geo.rowOf (v) + 0.4f); // the mark is 0.8 px tall
                const float k = kOffset[mode];
                highlighted.push_back (std::abs (v) < 0.01f || std::abs (v - k) < 0.01f || std::abs (v - (k + 4.0f)) < 0.01f);
            }

            const auto picture = w.shot (i);
            const int markX = static_cast<int> (geo.stripRight ? geo.stripX + 1.5f : geo.stripX + 13.0f - 2.0f);
            const auto marks = markCentres (picture, markX, 0, meterHeight);
            ASSERT_EQ (marks.size(), expected.size()) << "mode " << mode << " meter " << i;
            for (size_t t = 0; t < marks.size(); ++t)
                EXPECT_NEAR (marks[t], expected[t], 0.6f) << "mode " << mode << " meter " << i << " tick " << t;

            // A reference tick is drawn in the bright text colour, the others dimmer: the mark's
            // 0.8 px spread over its rows, summed, tells which.
            const float hi = brightness (sorbel::themePaletteColour (13)) * (0xcc / 255.0f) * 0.8f;
            const float lo = brightness (sorbel::themePaletteColour (14)) * (0x8c / 255.0f) * 0.8f;
            for (size_t t = 0; t < marks.size(); ++t)
            {
                const int row = static_cast<int> (expected[t]);
                float sum = 0.0f;
                for (int y = row - 1; y <= row + 1; ++y)
                    sum += brightness (picture.getPixelAt (markX, y));
                EXPECT_EQ (sum > (hi + lo) / 2.0f, highlighted[t]) << "mode " << mode << " tick " << t << ": " << sum;
            }
        }
    }
}

TEST (MeterPicture, TheHeldPeakMarkTheTargetLineAndTheClipLampFollowTheirValues)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const VividSkin vivid;

    MeterWindow w;
    const sorbel::test::DesktopHost host (w.window);
    for (int i = 0; i < 4; ++i)
    {
        auto& meter = w.meter (i);
        meter.setMode (5);
        meter.setTarget (true, -14.0f);
        meter.pushLevels (-8.0f, -30.0f);
        // 45 frames without a push: the hold ran out 4 frames ago and the mark has fallen since.
        for (int frame = 0; frame < 45; ++frame)
            meter.advanceFrame();
        float held = -8.0f, speed = 0.25f;
        for (int k = 0; k < 4; ++k)
            held -= (speed = std::min (speed + 0.085f, 3.2f));
        const Geometry geo (i, 5);
        auto picture = w.shot (i);

        const int columnX = static_cast<int> (geo.sideX + 2.5f);
        const auto marks = markCentres (picture, columnX, static_cast<int> (geo.columnTop), static_cast<int> (geo.columnTop + geo.columnH));
        ASSERT_FALSE (marks.empty()) << "meter " << i;
        EXPECT_NEAR (marks.front(), geo.columnRowOf (held), 0.5f) << "held peak, meter " << i;

        // The dashed target line at -14 LUFS across the well.
        const int targetRow = static_cast<int> (geo.rowOf (-14.0f));
        int blue = 0;
        for (int x = static_cast<int> (geo.wellX); x < static_cast<int> (geo.wellX + geo.wellW); ++x)
            for (int y = targetRow - 1; y <= targetRow + 1; ++y)
                if (const auto c = picture.getPixelAt (x, y); c.getBlue() > 40 && c.getBlue() > c.getRed() + 20)
                    ++blue;
        EXPECT_GE (blue, 4) << "target line, meter " << i;

        // The lamp: dark until an over, then red in every skin; the inputs have none.
        meter.latchOver (0.4f);
        picture = w.shot (i);
        const auto lamp = picture.getPixelAt (static_cast<int> (geo.barX + geo.barW / 2.0f), 5);
        if (i < 2)
            EXPECT_FALSE (near (lamp, juce::Colour (0xffff2d32), 40)) << "meter " << i;
        else
            EXPECT_TRUE (near (lamp, juce::Colour (0xffff2d32), 4)) << "meter " << i << ": " << lamp.toDisplayString (false);
    }

    // PEAK draws no target line.
    auto& meter = w.meter (3);
    meter.setMode (0);
    for (int frame = 0; frame < 40; ++frame)
        meter.advanceFrame();
    const Geometry geo (3, 0);
    const auto picture = w.shot (3);
    const int targetRow = static_cast<int> (geo.rowOf (-14.0f));
    for (int x = static_cast<int> (geo.wellX) + 1; x < static_cast<int> (geo.wellX + geo.wellW) - 1; ++x)
        EXPECT_LT (picture.getPixelAt (x, targetRow).getBlue(), 60) << x;
}

TEST (MeterPicture, HiddenBarsLeaveOnlyWhatTheyDoNotCover)
{
    const VividSkin vivid;
    MeterComponent meter;
    configure (meter, 2);
    meter.setSize (meterWidth, meterHeight);
    meter.setMode (1);
    for (int frame = 0; frame < 40; ++frame)
    {
        meter.pushLevels (-3.0f, -6.0f);
        meter.advanceFrame();
    }
    const Geometry geo (2, 1);
    auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, meterWidth, meterHeight, true);
        juce::Graphics g (image);
        meter.renderFrame (g, meter.getLocalBounds());
        return image;
    };
    const int wellX = static_cast<int> (geo.wellX + geo.wellW / 2.0f), row = static_cast<int> (geo.rowOf (-6.0f)) + 4;
    const int columnX = static_cast<int> (geo.sideX + 2.5f), columnRow = static_cast<int> (geo.columnRowOf (-6.0f));
    EXPECT_GT (brightness (draw().getPixelAt (wellX, row)), 100.0f);

    meter.setBarsHidden (true, false);
    auto image = draw();
    EXPECT_LT (brightness (image.getPixelAt (wellX, row)), 10.0f) << "no bar";
    EXPECT_GT (brightness (image.getPixelAt (columnX, columnRow)), 100.0f) << "the side column stays";

    meter.setBarsHidden (true, true);
    image = draw();
    for (int y = 0; y < meterHeight; y += 7)
        for (int x = 0; x < meterWidth; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << ", " << y;
}

TEST (MeterGestures, DragZoomsBoxZoomPutsTheBoxBottomAtTheFloorAndDoubleClickResets)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const VividSkin vivid;
    juce::Component window;
    window.setSize (meterWidth, meterHeight);
    MeterComponent meter;
    configure (meter, 2);
    meter.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (meter);
    const sorbel::test::DesktopHost host (window);
    (void) meter.createComponentSnapshot (meter.getLocalBounds()); // a drawn frame gives the bar's geometry
    sorbel::test::MouseDriver mouse (window);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const Geometry geo (2, 1);

    // A right-drag of 4 px is no box.
    mouse.move ({ 20, 60 });
    mouse.send ({ 20, 60 }, right);
    mouse.send ({ 20, 64 }, right);
    mouse.up ({ 20, 64 });
    EXPECT_EQ (meter.getZoom(), 1.0f);

    // A box whose lower edge lies halfway down the well halves the range.
    const float half = geo.wellY + geo.wellH / 2.0f;
    mouse.send ({ 20, 60 }, right);
    mouse.send ({ 20, half }, right);
    mouse.up ({ 20, half });
    EXPECT_NEAR (meter.getZoom(), 0.5f, 0.01f);

    // Dragging down 100 px widens the range by e^0.6.
    mouse.move ({ 20, 100 });
    mouse.down ({ 20, 100 });
    mouse.drag ({ 20, 200 });
    mouse.up ({ 20, 200 });
    EXPECT_NEAR (meter.getZoom(), 0.5f * std::exp (0.6f), 0.01f);

    // A double-click resets the zoom and the holds.
    meter.pushLevels (-3.0f, -10.0f);
    mouse.click ({ 20, 300 });
    mouse.click ({ 20, 300 });
    EXPECT_EQ (meter.getZoom(), 1.0f);
    EXPECT_EQ (meter.getHeldPeakDb(), -100.0f);
}

// The service starts each frame's image from the meter's static layer (background, lamp, well)
// and draws the rest over it: the picture is the one the meter draws whole into a new image, in
// every meter's configuration, at the editor's scales, in two skins, and after each change the
// static layer depends on (the lamp's latch, hidden bars).
TEST (MeterPicture, TheServicesImageFromTheStaticLayerIsTheWholePicture)
{
    for (const int skin : { 0, 3 })
    {
        sorbel::test::paintOnThisThreadIn (skin);
        for (int i = 0; i < 4; ++i)
        {
            MeterComponent meter;
            configure (meter, i);
            meter.setSize (meterWidth, meterHeight);
            meter.setMode (2);
            meter.setTarget (true, -16.0f);
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                const int pw = static_cast<int> (std::ceil (meterWidth * scale)), ph = static_cast<int> (std::ceil (meterHeight * scale));
                for (int step = 0; step < 4; ++step)
                {
                    if (step == 1)
                        meter.latchOver (0.5f);
                    if (step == 2)
                        meter.setBarsHidden (true, false);
                    if (step == 3)
                        meter.setBarsHidden (false, true);
                    meter.pushLevels (-4.0f - static_cast<float> (step), -12.0f);
                    meter.advanceFrame();

                    const auto image = meter.renderImage (meterWidth, meterHeight, pw, ph, scale);
                    juce::Image whole (juce::Image::ARGB, pw, ph, true);
                    {
                        sorbel::OffThreadRenderer renderer (whole);
                        juce::Graphics g (renderer);
                        g.addTransform (juce::AffineTransform::scale (scale));
                        meter.renderFrame (g, meter.getLocalBounds());
                    }
                    int differing = 0;
                    for (int y = 0; y < ph; ++y)
                        for (int x = 0; x < pw; ++x)
                            if (image.getPixelAt (x, y).getARGB() != whole.getPixelAt (x, y).getARGB())
                                ++differing;
                    EXPECT_EQ (differing, 0) << "skin " << skin << ", meter " << i << ", scale " << scale << ", step " << step;
                }
                meter.clearOver();
                meter.setBarsHidden (false, false);
            }
        }
    }
    sorbel::test::paintOnThisThreadIn (0);
}

namespace
{
// A software renderer that notes each glyph it is asked to draw: its number, where its outline
// lands in the meter's own units (the glyph's outline in the drawing font, placed at the glyph's
// origin) and the font's height.
struct GlyphRecorder final : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto font = getFont();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto ink = outline.getBoundsTransformed (
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (t));
        glyphs.push_back ({ glyphNumber, ink, font.getHeight() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    struct Glyph
    {
        int number;
        juce::Rectangle<float> ink;
        float fontHeight;
    };
    std::vector<Glyph> glyphs;
};
} // namespace

// The mode label at the foot of the well ("RMS", "K20", "K14", "K12", "LUFS") is written whole,
// every letter of it, and inside the bar it names: its glyphs' outlines lie within the bar's
// inner column (the well less its outline) with half a unit to spare on either side, and within
// the meter, on every meter of the columns and at the editor's window scales.
TEST (MeterPicture, EveryModeLabelIsWrittenWholeInsideItsBarAtEveryScale)
{
    const VividSkin vivid;
    const char* const labels[] = { "", "RMS", "K20", "K14", "K12", "LUFS" };
    const auto face = sorbel::makeMonoFont (8.0f, true).getTypefacePtr();
    for (int mode = 1; mode < 6; ++mode)
    {
        // The glyphs the label's letters are, in order, in the label's typeface.
        std::vector<int> letters;
        for (auto p = juce::CharPointer_UTF8 (labels[mode]); ! p.isEmpty();)
        {
            juce::Array<int> glyphNumbers;
            juce::Array<float> offsets;
            face->getGlyphPositions (juce::String::charToString (p.getAndAdvance()), glyphNumbers, offsets);
            letters.push_back (glyphNumbers[0]);
        }

        for (int i = 0; i < 4; ++i)
        {
            MeterComponent meter;
            configure (meter, i);
            meter.setSize (meterWidth, meterHeight);
            meter.setMode (mode);
            for (int frame = 0; frame < 40; ++frame)
            {
                meter.pushLevels (-3.0f, -6.0f);
                meter.advanceFrame();
            }
            const Geometry geo (i, mode);
            const float innerLeft = geo.wellX + 1.0f, innerRight = geo.wellX + geo.wellW - 1.0f;
            for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
            {
                SCOPED_TRACE (juce::String (labels[mode]) + ", meter " + juce::String (i) + ", scale " + juce::String (scale));
                juce::Image image (juce::Image::ARGB, static_cast<int> (std::ceil (meterWidth * scale)),
                                   static_cast<int> (std::ceil (meterHeight * scale)), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    meter.renderFrame (g, meter.getLocalBounds());
                }
                // The label is the one text of the frame in its 8-unit font (the scale's numbers
                // come from a picture drawn apart, "TGT" is smaller).
                std::vector<int> drawn;
                for (const auto& glyph : recorder.glyphs)
                {
                    if (std::abs (glyph.fontHeight - 8.0f) > 0.01f)
                        continue;
                    drawn.push_back (glyph.number);
                    EXPECT_GE (glyph.ink.getX(), innerLeft + 0.5f) << "glyph " << glyph.number << " at " << glyph.ink.toString();
                    EXPECT_LE (glyph.ink.getRight(), innerRight - 0.5f) << "glyph " << glyph.number << " at " << glyph.ink.toString();
                    EXPECT_GE (glyph.ink.getY(), geo.wellY) << glyph.ink.toString();
                    EXPECT_LE (glyph.ink.getBottom(), geo.wellY + geo.wellH) << glyph.ink.toString();
                }
                EXPECT_EQ (drawn, letters);
            }
        }
    }
}

// The scale's numbers are written beside the bar and never past its ends: at the floor (the
// bar's last row, "-60" in RMS) and at the top, where a number centred on its tick would run on
// to the meter's edge, it stops at the bar's end. No pixel of the scale strip above the well's
// first row or below its last is lit, in every mode, at the editor's range zooms and window
// scales, on every meter of the columns.
TEST (MeterPicture, ScaleNumbersStayWithinTheEndsOfTheBar)
{
    const VividSkin vivid;
    struct Case { int mode; float zoom; };
    const Case cases[] = { { 0, 1.0f }, { 1, 1.0f }, { 2, 1.0f }, { 3, 1.0f }, { 4, 1.0f }, { 5, 1.0f }, { 1, 0.8f }, { 5, 1.25f } };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            MeterComponent meter;
            configure (meter, i);
            meter.setSize (meterWidth, meterHeight);
            meter.setMode (c.mode);
            meter.setZoom (c.zoom);
            for (int frame = 0; frame < 40; ++frame)
                meter.advanceFrame();
            const Geometry geo (i, c.mode, c.zoom);
            for (const float scale : { 1.0f, 1.5f, 2.0f })
            {
                SCOPED_TRACE ("mode " + juce::String (c.mode) + ", zoom " + juce::String (c.zoom) + ", meter " + juce::String (i)
                              + ", scale " + juce::String (scale));
                juce::Image image (juce::Image::ARGB, static_cast<int> (std::ceil (meterWidth * scale)),
                                   static_cast<int> (std::ceil (meterHeight * scale)), true);
                {
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    meter.renderFrame (g, meter.getLocalBounds());
                }
                const int left = static_cast<int> (std::ceil (geo.stripX * scale)), right = static_cast<int> ((geo.stripX + 13.0f) * scale);
                const int wellTop = static_cast<int> (std::floor (geo.wellY * scale));
                const int wellEnd = static_cast<int> (std::ceil ((geo.wellY + geo.wellH) * scale));
                int lit = 0;
                for (int y = 0; y < image.getHeight(); ++y)
                {
                    if (y >= wellTop && y < wellEnd)
                        continue;
                    for (int x = left; x < right; ++x)
                        if (brightness (image.getPixelAt (x, y)) > 30.0f)
                            ++lit;
                }
                EXPECT_EQ (lit, 0);
            }
        }
    }
}
