#include "ui/frames/GaugeService.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/ThemeColours.h"

#include "StyleTestSupport.h"
#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace sorbel;

namespace
{
// The strip's scale as the design draws it, worked out here on its own: the meter fills the strip
// above a 30-unit caption less a 1-unit inset at the top and bottom, linear in dB from -60 dB at
// the bottom to 0 dB at the top.
struct Scale
{
    explicit Scale (int heightIn) : height (heightIn) {}

    int height;
    double stripHeight() const { return height - std::min (height, 30); }
    double top() const { return 1.0; }
    double span() const { return stripHeight() - 2.0; }
    double bottom() const { return top() + span(); }
    double rowOf (double db) const { return top() + (1.0 - std::clamp ((db + 60.0) / 60.0, 0.0, 1.0)) * span(); }
};

constexpr int stripWidth = 24;
constexpr int stripHeight = 630; // tall, so that a tenth of a dB is a pixel

// The middle column of a bar: left bar from x = 1, right bar from x = 1 + bw + 2, bw = (w - 4) / 2.
int barColumn (int channel)
{
    const double bw = (stripWidth - 4) / 2.0;
    return static_cast<int> ((channel == 0 ? 1.0 : 1.0 + bw + 2.0) + bw / 2.0);
}

// First row at or below `from` where the picture differs from the reference (an empty meter).
int firstDifferingRow (const juce::Image& image, const juce::Image& reference, int x, int from, int to)
{
    for (int y = std::max (0, from); y < to; ++y)
        if (image.getPixelAt (x, y) != reference.getPixelAt (x, y))
            return y;
    return -1;
}

// Drives the strip's meter to a state with a level and a separate hold above it: everything sinks
// to the floor first, then one peak, then the level for half a second, so the level has fallen to
// its value while the hold still holds the peak. A synthetic clock with 100 ms steps.
struct MeterState
{
    float level[2], peak[2];
};

void feed (InputTrimStrip& strip, const MeterState& s, double& clockMs)
{
    for (int i = 0; i < 120; ++i)
        strip.setLevelsAt (-100.0f, -100.0f, clockMs += 100.0);
    strip.setLevelsAt (s.peak[0], s.peak[1], clockMs += 100.0);
    for (int i = 0; i < 5; ++i)
        strip.setLevelsAt (s.level[0], s.level[1], clockMs += 100.0);
}

const MeterState meterStates[] = {
    { { -50.0f, -44.0f }, { -36.0f, -31.0f } },
    { { -20.0f, -27.5f }, { -6.0f, -12.5f } },
    { { -3.3f, -14.0f }, { -0.5f, -1.0f } },
    { { -12.0f, -58.0f }, { 0.0f, -45.0f } },
};

// Checks one picture of the strip against the scale: the bar tops where the levels put them and
// the hold lines where the peaks put them, in both channels.
void expectMeterMatches (const juce::Image& image, const juce::Image& empty, const MeterState& s, const char* path)
{
    const Scale scale (stripHeight);
    for (int channel = 0; channel < 2; ++channel)
    {
        const int x = barColumn (channel);
        const auto holdRow = scale.rowOf (s.peak[channel]);
        const auto levelRow = scale.rowOf (s.level[channel]);

        // The hold line (1.2 units tall, centred on its row) is the first thing from the top.
        const int holdTop = firstDifferingRow (image, empty, x, 0, stripHeight - 30);
        EXPECT_NEAR (holdTop, holdRow - 0.6, 1.0) << path << " channel " << channel << " hold " << s.peak[channel];

        // Below the hold line, well colour down to the bar's top, then bar down to the bottom.
        const int barTop = firstDifferingRow (image, empty, x, juce::roundToInt (holdRow) + 2, stripHeight - 30);
        EXPECT_NEAR (barTop, levelRow, 1.0) << path << " channel " << channel << " level " << s.level[channel];
        const auto nearBottom = static_cast<int> (scale.bottom()) - 2;
        EXPECT_NE (image.getPixelAt (x, nearBottom), empty.getPixelAt (x, nearBottom)) << path << ": the bar reaches the bottom";
    }
}

TEST (InputTrimStrip, GaugeThreadPictureShowsTheFedLevelsOnTheMetersScale)
{
    sorbel::test::ScopedMasteringDefault installed;
    InputTrimStrip strip;
    strip.setRange (-12.0, 12.0);
    strip.setValue (0.0, juce::dontSendNotification);
    strip.setSize (stripWidth, stripHeight);
    strip.setRenderSize (stripWidth, stripHeight, stripWidth, stripHeight, 1.0f);

    auto shot = [&] { return strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f); };
    double clockMs = 1000.0;

    // The meter path without the service: the strip paints itself.
    strip.setLevelsAt (-100.0f, -100.0f, clockMs);
    const auto emptyHere = shot();
    for (const auto& s : meterStates)
    {
        feed (strip, s, clockMs);
        expectMeterMatches (shot(), emptyHere, s, "message thread");
    }

    // The gauge thread draws the picture; the meter feed runs in its frame hook, as the editor's does.
    std::atomic<int> wanted { -10 }, fed { -10 };
    sorbel::GaugeService service;
    service.addGauge (&strip);
    service.setFrameHook ([&] {
        const auto index = wanted.load();
        if (index == fed.load())
            return;
        if (index < 0)
            for (int i = 0; i < 120; ++i)
                strip.setLevelsAt (-100.0f, -100.0f, clockMs += 100.0);
        else
            feed (strip, meterStates[index], clockMs);
        fed.store (index);
    });
    strip.noteValueChanged();
    service.activate();

    const auto drawnAfterFeeding = [&] (int index)
    {
        wanted.store (index);
        const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
        while (fed.load() != index && juce::Time::getMillisecondCounterHiRes() < end)
            sorbel::test::pumpMessagesFor (5);
        const auto frames = strip.getFramesDrawn();
        while (strip.getFramesDrawn() < frames + 2 && juce::Time::getMillisecondCounterHiRes() < end)
            sorbel::test::pumpMessagesFor (5);
        EXPECT_EQ (fed.load(), index);
        return shot();
    };

    const auto emptyThere = drawnAfterFeeding (-1);
    ASSERT_TRUE (strip.isWorkerRendering());
    for (int i = 0; i < (int) std::size (meterStates); ++i)
        expectMeterMatches (drawnAfterFeeding (i), emptyThere, meterStates[i], "gauge thread");

    service.shutdown();
}

TEST (InputTrimStrip, FloorOfTheScaleDrawsNoBarAndNoHold)
{
    sorbel::test::ScopedMasteringDefault installed;
    InputTrimStrip strip;
    strip.setRange (-12.0, 12.0);
    strip.setSize (stripWidth, stripHeight);
    double clockMs = 1000.0;
    strip.setLevelsAt (-100.0f, -100.0f, clockMs);
    const auto empty = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);

    struct Case { float level, peak; bool barShows, holdShows; };
    const Case cases[] = {
        { -60.0f, -60.0f, false, false },
        { -70.0f, -59.5f, false, false },
        { -60.0f, -59.4f, false, true },
        { -59.95f, -59.95f, false, false }, // a bar half a unit tall is not drawn (at most 0.8)
        { -59.0f, -59.0f, true, true },
    };
    for (const auto& c : cases)
    {
        feed (strip, { { c.level, c.level }, { c.peak, c.peak } }, clockMs);

        const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
        const Scale scale (stripHeight);
        int changed = 0;
        for (int y = static_cast<int> (scale.bottom()) - 12; y < static_cast<int> (scale.bottom()) + 1; ++y)
            for (int x = 1; x < stripWidth - 1; ++x)
                changed += image.getPixelAt (x, y) != empty.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changed > 0, c.barShows || c.holdShows) << "level " << c.level << " peak " << c.peak;

        // A hold line is near-white; a bar alone is the dim, yellowish glass.
        int whitest = 0;
        for (int y = static_cast<int> (scale.bottom()) - 12; y < static_cast<int> (scale.bottom()) + 1; ++y)
        {
            const auto p = image.getPixelAt (barColumn (0), y);
            whitest = std::max (whitest, (int) std::min ({ p.getRed(), p.getGreen(), p.getBlue() }));
        }
        EXPECT_EQ (whitest > 85, c.holdShows) << "level " << c.level << " peak " << c.peak;
    }
}

TEST (InputTrimStrip, BallisticsFollowTheMeterTimings)
{
    InputTrimStrip strip;
    strip.setSize (stripWidth, 200);

    // 0 dB, then silence, fed every millisecond. The level falls at 30 dB/s. The hold stays
    // 0.675 s, then falls at a speed that starts at 15 dB/s and grows by 306 dB/s per second up
    // to 192 dB/s: after the hold, its drop over t seconds is 15 t + 153 t^2 until t = 177/306,
    // then 192 dB/s.
    double now = 5000.0;
    strip.setLevelsAt (0.0f, -6.0f, now);
    const auto expectedHold = [] (double t)
    {
        const auto fallTime = std::max (0.0, t - 0.675);
        const auto rampEnd = 177.0 / 306.0;
        if (fallTime <= rampEnd)
            return -(15.0 * fallTime + 153.0 * fallTime * fallTime);
        return -(15.0 * rampEnd + 153.0 * rampEnd * rampEnd) - 192.0 * (fallTime - rampEnd);
    };

    struct Check { double t; double level, hold; };
    const Check checks[] = {
        { 0.1, -3.0, 0.0 }, { 0.5, -15.0, 0.0 }, { 0.67, -20.1, 0.0 }, { 0.8, -24.0, expectedHold (0.8) },
        { 1.0, -30.0, expectedHold (1.0) }, { 1.2, -36.0, expectedHold (1.2) }, { 1.4, -42.0, expectedHold (1.4) },
    };
    double t = 0.0;
    for (const auto& c : checks)
    {
        while (t < c.t - 1.0e-9)
        {
            t += 0.001;
            strip.setLevelsAt (-100.0f, -100.0f, now + t * 1000.0);
        }
        EXPECT_NEAR (strip.getLevel (0), c.level, 0.05) << "t = " << c.t;
        EXPECT_NEAR (strip.getHold (0), c.hold, 0.25) << "t = " << c.t;
        EXPECT_NEAR (strip.getLevel (1), std::max (-100.0, c.level - 6.0), 0.05) << "t = " << c.t;
    }

    // A late call moves the meter by at most a tenth of a second.
    InputTrimStrip late;
    late.setLevelsAt (0.0f, 0.0f, 1000.0);
    late.setLevelsAt (-100.0f, -100.0f, 3000.0);
    EXPECT_NEAR (late.getLevel (0), -3.0, 1.0e-4);

    // A rise shows at once; a fall never goes below the new value.
    late.setLevelsAt (-1.0f, -1.0f, 3001.0);
    EXPECT_EQ (late.getLevel (0), -1.0f);
    late.setLevelsAt (-1.5f, -1.5f, 3100.0);
    EXPECT_EQ (late.getLevel (0), -1.5f);

    // A hold left alone sinks no further than the meter's floor.
    for (int i = 0; i < 1000; ++i)
        late.setLevelsAt (-100.0f, -100.0f, 3200.0 + i * 100.0);
    EXPECT_GE (late.getHold (0), InputTrimStrip::holdFloorDb);
}

TEST (InputTrimStrip, RepaintsOnlyWhenADrawnRowMoves)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Counts the strip's own repaint requests: JUCE hands every repaint() of a component to its
    // cached image first. Painting the window itself is not counted, so a window manager's
    // late exposes on a loaded machine cannot be taken for the strip's requests.
    struct RepaintRequests : juce::CachedComponentImage
    {
        explicit RepaintRequests (juce::Component& c) : owner (c) {}
        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
        juce::Component& owner;
        int count = 0;
    };

    constexpr int height = 230;
    const Scale scale (height);
    struct Case { const char* what; float from, to; };
    const Case cases[] = {
        { "a rise of a tenth of a dB that moves the bar's top by a row", -34.7f, -34.6f },
        { "the same level again", -20.0f, -20.0f },
        { "a fall far below the scale", -70.0f, -80.0f },
        { "a rise from below the scale onto it", -80.0f, -40.0f },
    };

    // One measurement: a fresh strip at the first level, quiet, then the second level. The count
    // is trusted only when a further stretch with no change stays quiet too: the display's one
    // pointer, moved by tests running beside this one, can pass over the window at any moment.
    struct Measured { bool trusted; int requests; };
    const auto measure = [&] (const Case& c) -> Measured
    {
        juce::Component window;
        window.setSize (60, height);
        sorbel::test::DesktopHost host (window);
        InputTrimStrip strip;
        // The slider's hover repaint is not what is measured here.
        strip.setRepaintsOnMouseActivity (false);
        auto* requests = new RepaintRequests (strip);
        strip.setCachedComponentImage (requests);
        strip.setBounds (10, 0, stripWidth, height);
        window.addAndMakeVisible (strip);
        double now = 1000.0;
        strip.setLevelsAt (c.from, c.from, now);
        sorbel::test::pumpMessagesFor (300); // the window is mapped and painted

        // The window manager's late events (mapping, focus, pointer) can still ask for a repaint
        // on a loaded machine: wait for a quiet 100 ms before measuring.
        bool quiet = false;
        for (int attempt = 0; attempt < 50 && ! quiet; ++attempt)
        {
            requests->count = 0;
            sorbel::test::pumpMessagesFor (100);
            quiet = requests->count == 0;
        }
        if (! quiet)
            return { false, -1 };
        strip.setLevelsAt (c.to, c.to, now += 100.0);
        sorbel::test::pumpMessagesFor (60);
        const int counted = requests->count;
        requests->count = 0;
        sorbel::test::pumpMessagesFor (60);
        return { requests->count == 0, counted };
    };

    for (const auto& c : cases)
    {
        std::optional<int> requestCount;
        for (int attempt = 0; attempt < 8 && ! requestCount.has_value(); ++attempt)
            if (const auto m = measure (c); m.trusted)
                requestCount = m.requests;
        ASSERT_TRUE (requestCount.has_value()) << c.what << ": the strip never stops asking for repaints on its own";

        // The rows the picture draws, from the independent scale: the level's row, and the
        // hold's row while the hold is visible.
        const auto levelRow = [&] (double db) { return juce::roundToInt (scale.rowOf (db)); };
        const auto fallen = std::max<double> (c.to, c.from - 3.0);
        const bool levelMoved = levelRow (c.to > c.from ? c.to : fallen) != levelRow (c.from);
        const bool holdMoved = c.to > c.from && c.to > -59.5 && (c.from <= -59.5 || levelRow (c.to) != levelRow (c.from));
        EXPECT_EQ (*requestCount > 0, levelMoved || holdMoved) << c.what;
    }
}

TEST (InputTrimStrip, IsAVerticalTrimThatADoubleClickResets)
{
    InputTrimStrip strip;
    EXPECT_EQ (strip.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (strip.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (strip.getSliderSnapsToMousePosition());
    EXPECT_TRUE (strip.findColour (juce::Slider::backgroundColourId).isTransparent());
    EXPECT_TRUE (strip.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    EXPECT_EQ (&strip.getOwner(), static_cast<juce::Component*> (&strip));

    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "the mouse part needs a display";

    juce::Component window;
    window.setSize (80, 200);
    sorbel::test::DesktopHost host (window);
    strip.setRange (-12.0, 12.0);
    strip.setValue (6.0, juce::dontSendNotification);
    strip.setBounds (20, 0, stripWidth, 200);
    window.addAndMakeVisible (strip);
    sorbel::test::pumpMessagesFor (100);

    double seenInCallback = 99.0;
    strip.onValueChange = [&] { seenInCallback = strip.getValue(); };

    // A click on the track far from the marker leaves the value where it was.
    sorbel::test::MouseDriver mouse (window);
    mouse.click ({ 32.0f, 20.0f });
    EXPECT_EQ (strip.getValue(), 6.0);

    // A double click resets to 0 dB and tells the owner at once.
    mouse.timeMs += 400;
    mouse.click ({ 32.0f, 150.0f });
    mouse.click ({ 32.0f, 150.0f });
    EXPECT_EQ (strip.getValue(), 0.0);
    EXPECT_EQ (seenInCallback, 0.0);
}

TEST (InputTrimStrip, ArrowAndCaptionShowTheTrim)
{
    sorbel::test::ScopedMasteringDefault installed;
    constexpr int width = 24, height = 200;
    const auto stripH = height - 30;

    const auto render = [&] (double value, bool enabled)
    {
        InputTrimStrip strip;
        strip.setRange (-12.0, 12.0);
        strip.setValue (value, juce::dontSendNotification);
        strip.setEnabled (enabled);
        strip.setSize (width, height);
        return strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    };

    // Marker row and arrow regions worked out from the value: yV = stripH - q stripH; the arrow's
    // apex lies 3.2 units from the marker, its base 1.15 × ((w - 2) / 2 - 2) further.
    const auto markerRow = [&] (double value) { return stripH - (value + 12.0) / 24.0 * stripH; };
    const auto arrowInk = [&] (const juce::Image& image, double value, int side)
    {
        const auto yV = markerRow (value);
        const auto half = (width - 2) / 2.0 - 2.0;
        const auto from = yV + side * 4.5, to = yV + side * (3.2 + 1.15 * half - 1.0);
        int bright = 0;
        for (int y = (int) std::min (from, to); y <= (int) std::max (from, to); ++y)
            bright += image.getPixelAt (width / 2, y).getBrightness() > 0.5f ? 1 : 0;
        return bright;
    };

    const auto zero = render (0.0, true);
    const juce::Rectangle<int> numberArea (0, stripH, width, 19);

    struct Case { double value; bool enabled; int arrowSide; bool captionReadsZero; };
    const Case cases[] = {
        { 0.04, true, 0, true }, { -0.04, true, 0, true }, { 0.05, true, +1, false }, { 3.0, true, +1, false },
        { -0.05, true, -1, false }, { -6.0, true, -1, false }, { 6.0, false, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto image = render (c.value, c.enabled);
        EXPECT_EQ (arrowInk (image, c.value, +1) > 4, c.arrowSide == +1) << c.value << ": arrow below the marker";
        EXPECT_EQ (arrowInk (image, c.value, -1) > 4, c.arrowSide == -1) << c.value << ": arrow above the marker";

        int differing = 0;
        for (int y = numberArea.getY(); y < numberArea.getBottom(); ++y)
            for (int x = 0; x < width; ++x)
                differing += image.getPixelAt (x, y) != zero.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing == 0, c.captionReadsZero) << c.value << ": caption";
    }

    // The marker is the dim text colour when the strip is disabled, the mapped near-white otherwise.
    const auto enabledMarker = render (6.0, true).getPixelAt (width / 2, juce::roundToInt (markerRow (6.0)));
    const auto disabledMarker = render (6.0, false).getPixelAt (width / 2, juce::roundToInt (markerRow (6.0)));
    EXPECT_NEAR (enabledMarker.getBrightness(), sorbel::mapThemeColour (juce::Colour (0xfff3f3f2)).getBrightness(), 0.08f);
    EXPECT_NEAR (disabledMarker.getBrightness(), sorbel::themeDimTextColour().getBrightness(), 0.08f);
}
} // namespace
