// The limiter's history display composed off screen (kept plate, curves drawn straight into the
// frame's pixels) against the whole display drawn with JUCE's paths, written out here as the
// reference: frame after frame of music, silence and heavy limiting with the display's mode,
// floor, time zoom and the greyed (powered-off) colour changing on the way, at window zooms 1.0,
// 1.25 (off the pixel grid) and 2.0, in two skins, onto RGB (the window's) and ARGB images, and with
// the window's origin moving by whole device pixels from frame to frame.
// Away from the curves every channel of every pixel is within 3/255 of the reference. Near them
// anti-aliasing is computed differently (the exact area under a curve and a swept disc against
// JUCE's edge tables of the fill and of the strokes' outlines, whose round joins are polygons
// and whose outlines leave small notches inside a thick line at a sharp turn): at most one
// pixel in 15 there differs by more, and none by more than 48/255: the most is where the glow's
// mitred joint (JUCE's reaches up to three widths past a turn sharper than 60 degrees, the
// swept disc stays round) adds its 0.16 of full colour in one drawing and not in the other.
// Those joints count as near.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include "ui/panels/PanelTestSupport.h"
#include "ui/style/StyleTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <iostream>
#include <vector>

namespace
{
using namespace sorbel;

juce::Colour theme (int n) { return sorbel::themePaletteColour (n); }
juce::Colour mapped (juce::uint32 argb) { return sorbel::mapThemeColour (juce::Colour (argb)); }

juce::String dashOr (float v)
{
    return v <= -90.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) : juce::String (v, 1);
}

// The display as drawn whole: plate, grid, the gain-reduction area, glow and line, the live
// gain-reduction line and its value, the loudness curve with its integrated and target lines and
// readouts, the grid's labels, the span and zoom texts. The loudness curve's right end is the
// panel's (it follows the wall clock), read after the panel painted the same frame.
void referenceHistory (juce::Graphics& g, LimiterPanel& panel, MasteringChainProcessor& processor)
{
    const auto area = panel.historyGraphArea;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int xR = static_cast<int> (x + w);
    const bool showLoudness = panel.isLoudnessHistoryAvailable() && panel.getHistoryMode() != 0;
    const bool showGr = ! (panel.getHistoryMode() == 1 && panel.isLoudnessHistoryAvailable());
    const float floorDb = panel.historyFloorDb;

    g.setColour (mapped (0xff000000));
    g.fillRect (area);
    g.setColour (theme (3).withAlpha (0.7f));
    g.drawRect (area, 1.0f);

    std::vector<std::pair<float, int>> labels;
    const auto gridLine = [&] (float lineY, int label) {
        g.setColour (theme (3).withAlpha (0.35f));
        g.fillRect (x, std::floor (lineY), w, 1.0f);
        if (label != 0)
            labels.emplace_back (lineY, label);
    };
    if (showGr)
    {
        const float step = floorDb <= -30.0f ? 12.0f : (floorDb <= -16.0f ? 6.0f : 3.0f);
        for (float v = 0.0f; v >= floorDb + 0.1f; v -= step)
            gridLine ((v / floorDb) * h + y, static_cast<int> (v));
    }
    else
        for (float v : { -9.0f, -18.0f, -27.0f })
            gridLine (y - (v / 36.0f) * h, static_cast<int> (v));

    juce::Graphics::ScopedSaveState clipState (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());

    if (showGr)
    {
        const int ring = LimiterPanel::ringSize;
        const int n = juce::jlimit (8, ring, static_cast<int> (panel.historyTimeZoom * static_cast<float> (ring)));
        juce::Path line, fill;
        for (int i = 0; i < n; ++i)
        {
            const int slot = ((panel.grHistoryWrite - n + i) % ring + ring) % ring;
            const float xi = x + static_cast<float> (i) * w / static_cast<float> (n - 1);
            const float yi = (std::min (panel.grHistory[static_cast<size_t> (slot)], 0.0f) / floorDb) * h + y;
            if (i == 0)
            {
                line.startNewSubPath (xi, yi);
                fill.startNewSubPath (xi, y);
            }
            else
                line.lineTo (xi, yi);
            fill.lineTo (xi, yi);
        }
        fill.lineTo (x + w, y);
        fill.closeSubPath();
        const bool grey = test::real (processor, pid::limBypass) > 0.5f || test::real (processor, pid::limPower) < 0.5f;
        const auto colour = mapped (grey ? 0xff6e6e6e : 0xffe6d98c);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.2f), x, y, colour.withAlpha (0.05f), x, y + h, false));
        g.fillPath (fill);
        g.setColour (colour.withAlpha (0.16f));
        const juce::PathStrokeType glow (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        g.strokePath (line, glow, juce::AffineTransform::translation (0.0f, -0.7f));
        g.strokePath (line, glow, juce::AffineTransform::translation (0.0f, 0.7f));
        g.setColour (colour.withAlpha (0.94f));
        g.strokePath (line, juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        if (panel.grBarLive < -0.2f)
        {
            const float ym = (panel.grBarLive / floorDb) * h + y;
            if (ym < y + h)
            {
                g.setColour (colour.withAlpha (0.7f));
                g.fillRect (x, std::floor (ym), w, 1.0f);
            }
            g.setColour (colour);
            g.setFont (sorbel::makeMonoFont (8.0f, true));
            g.drawText (juce::String (panel.grBarLive, 1) + " dB", xR - 48, static_cast<int> (juce::jlimit (y, y + h - 10.0f, ym + 1.0f)), 46,
                        10, juce::Justification::centredRight, false);
        }
    }

    const int N = std::min (panel.loudnessHistoryCount, static_cast<int> (panel.loudnessHistory.size()));
    if (showLoudness && N >= 2)
    {
        const float P = std::max (panel.historyScroll, 1.001f);
        auto yOf = [&] (float lufs) { return y - (juce::jlimit (-36.0f, 0.0f, lufs) / 36.0f) * h; };
        juce::Path curve;
        for (int i = 0; i < N; ++i)
        {
            float v = panel.loudnessHistory[static_cast<size_t> (i)];
            if (i > 0 && i < N - 1)
            {
                const float a = panel.loudnessHistory[static_cast<size_t> (i - 1)], c = panel.loudnessHistory[static_cast<size_t> (i + 1)];
                if (! (v - std::max (a, c) > 3.0f || std::min (a, c) - v > 3.0f))
                    v = 0.25f * a + 0.5f * v + 0.25f * c;
            }
            const float xi = x + static_cast<float> (i) * w / (P - 1.0f);
            if (i == 0)
                curve.startNewSubPath (xi, yOf (v));
            else
                curve.lineTo (xi, yOf (v));
        }
        g.setColour (theme (13).withAlpha (static_cast<juce::uint8> (26)));
        g.strokePath (curve, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (theme (13).withAlpha (static_cast<juce::uint8> (230)));
        g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        auto dashed = [&] (float ly, float on, juce::Colour c) {
            const float pattern[] { on, 3.0f };
            g.setColour (c);
            g.drawDashedLine ({ x, ly, x + w, ly }, pattern, 2, 1.0f);
        };
        if (panel.integratedLufs > -90.0f)
            dashed (yOf (panel.integratedLufs), 4.0f, mapped (0xffd89840).withAlpha (0.8f));
        if (panel.targetLufs > -90.0f)
        {
            const float yt = yOf (panel.targetLufs);
            dashed (yt, 2.0f, mapped (0xff49b6f0).withAlpha (0.75f));
            g.setFont (sorbel::makeMonoFont (8.0f));
            g.drawText ("TGT", static_cast<int> (x) + 2, static_cast<int> (juce::jlimit (y, y + h - 9.0f, yt - 9.0f)), 24, 9,
                        juce::Justification::centredLeft, false);
        }
        g.setFont (sorbel::makeMonoFont (9.0f, true));
        g.setColour (theme (13).withAlpha (static_cast<juce::uint8> (217)));
        g.drawText ("S " + dashOr (panel.liveShortTerm), xR - 92, static_cast<int> (y) + 2, 44, 10, juce::Justification::centredRight, false);
        g.setColour (mapped (0xffd89840).withAlpha (static_cast<juce::uint8> (242)));
        g.drawText ("I " + dashOr (panel.integratedLufs), xR - 46, static_cast<int> (y) + 2, 42, 10, juce::Justification::centredRight, false);
    }

    g.setFont (juce::Font (7.0f));
    const auto labelFont = g.getCurrentFont();
    for (const auto& [lineY, value] : labels)
    {
        const auto text = juce::String (value);
        const juce::Rectangle<int> box (static_cast<int> (x) + 2, static_cast<int> (lineY) - 8, 24, 8);
        const int inked = std::min (box.getWidth(), juce::roundToInt (std::ceil (labelFont.getStringWidthFloat (text))) + 1);
        g.setColour (mapped (0xff000000));
        g.fillRect (box.withWidth (inked).withTrimmedLeft (-1).getIntersection (area.toNearestInt().reduced (1)));
        g.setColour (theme (14).withAlpha (0.35f));
        g.drawText (text, box, juce::Justification::centredLeft, false);
    }

    const auto rb = panel.resetZoomButton.getBounds();
    const int lx = rb.getX() + rb.getWidth() / 2 - 54;
    g.setColour (theme (13).withAlpha (static_cast<juce::uint8> (97)));
    g.setFont (sorbel::makeMonoFont (10.5f, true));
    juce::String span;
    if (panel.getHistoryMode() == 0)
        span = juce::String (panel.getHistorySpanSeconds(), 1) + "s";
    else
    {
        const auto seconds = static_cast<int> (std::round (panel.loudnessHistoryCount * static_cast<double> (panel.loudnessHistoryStepSeconds)));
        span = juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
    }
    g.drawText (span, lx, rb.getY() - 31, 108, 15, juce::Justification::centred, false);
    g.setFont (sorbel::makeMonoFont (12.5f, true));
    g.drawText ("X" + juce::String (1.0f / std::max (panel.historyTimeZoom, 0.01f), 1) + "  Y"
                    + juce::String (24.0f / std::max (std::abs (floorDb), 1.0f), 1),
                lx, rb.getY() - 17, 108, 15, juce::Justification::centred, false);
}

// One frame of the scenario: what the meter pass writes and what the user changed.
struct Frame
{
    float gr, live;
    int mode;
    float floorDb, timeZoom;
    bool powered;
};

// Music (moderate limiting), silence, heavy limiting (sharp spikes past the floor), with the
// display's mode, floor and time zoom switched and the limiter powered off on the way.
std::vector<Frame> scenario()
{
    std::vector<Frame> frames;
    juce::Random random (7);
    for (int i = 0; i < 96; ++i)
    {
        Frame f {};
        const auto t = static_cast<float> (i);
        if (i < 32)
            f.gr = -3.0f - 2.5f * std::sin (t * 0.37f) - random.nextFloat();
        else if (i < 52)
            f.gr = 0.0f;
        else
            f.gr = -10.0f - 16.0f * random.nextFloat() * (i % 3 == 0 ? 1.0f : 0.3f);
        f.live = f.gr;
        f.mode = i < 20 ? 2 : (i < 40 ? 0 : (i < 60 ? 1 : 2));
        f.floorDb = i < 70 ? -24.0f : (i < 84 ? -12.0f : -36.0f);
        f.timeZoom = i < 76 ? 1.0f : 0.37f;
        f.powered = i < 88;
        frames.push_back (f);
    }
    return frames;
}

// Device pixels within reach of a curve's polyline: where the two renderers' anti-aliasing differs.
struct Mask
{
    Mask (int w, int h) : width (w), height (h), near (static_cast<size_t> (w * h), false) {}
    void mark (float cx, float cy, float radius)
    {
        for (int y = static_cast<int> (cy - radius); y <= static_cast<int> (cy + radius); ++y)
            for (int x = static_cast<int> (cx - radius); x <= static_cast<int> (cx + radius); ++x)
                if (x >= 0 && y >= 0 && x < width && y < height)
                    near[static_cast<size_t> (y * width + x)] = true;
    }
    void polyline (const std::vector<juce::Point<float>>& points, const juce::AffineTransform& t, float radius)
    {
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto a = points[i].transformedBy (t), b = points[i + 1].transformedBy (t);
            const int steps = std::max (1, static_cast<int> (a.getDistanceFrom (b) * 4.0f));
            for (int k = 0; k <= steps; ++k)
            {
                const auto p = a + (b - a) * (static_cast<float> (k) / static_cast<float> (steps));
                mark (p.x, p.y, radius);
            }
        }
    }
    int width, height;
    std::vector<bool> near;
};

Mask curveMask (LimiterPanel& panel, const juce::AffineTransform& t, float zoom, int w, int h)
{
    Mask mask (w, h);
    const auto area = panel.historyGraphArea;
    const float x = area.getX(), y = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    const int ring = LimiterPanel::ringSize;
    const int n = juce::jlimit (8, ring, static_cast<int> (panel.historyTimeZoom * static_cast<float> (ring)));
    std::vector<juce::Point<float>> gr;
    for (int i = 0; i < n; ++i)
    {
        const int slot = ((panel.grHistoryWrite - n + i) % ring + ring) % ring;
        gr.push_back ({ x + static_cast<float> (i) * aw / static_cast<float> (n - 1),
                        (std::min (panel.grHistory[static_cast<size_t> (slot)], 0.0f) / panel.historyFloorDb) * ah + y });
    }
    mask.polyline (gr, t, 2.5f + 0.7f * zoom);
    // The glow's mitred joints: at a turn sharper than 60 degrees JUCE's mitre reaches past the
    // disc a round joint gives, by up to three line widths (its limit), shifted by the glow's 0.7.
    for (size_t i = 1; i + 1 < gr.size(); ++i)
    {
        const auto u = gr[i - 1] - gr[i], v = gr[i + 1] - gr[i];
        const auto lu = u.getDistanceFromOrigin(), lv = v.getDistanceFromOrigin();
        if (lu > 0.0f && lv > 0.0f && (u.x * v.x + u.y * v.y) / (lu * lv) > 0.5f)
        {
            const auto c = gr[i].transformedBy (t);
            mask.mark (c.x, c.y, (3.0f + 0.7f + 0.5f) * zoom + 1.5f);
        }
    }
    const int N = std::min (panel.loudnessHistoryCount, static_cast<int> (panel.loudnessHistory.size()));
    std::vector<juce::Point<float>> loud;
    const float P = std::max (panel.historyScroll, 1.001f);
    for (int i = 0; i < N; ++i)
        loud.push_back ({ x + static_cast<float> (i) * aw / (P - 1.0f),
                          y - (juce::jlimit (-36.0f, 0.0f, panel.loudnessHistory[static_cast<size_t> (i)]) / 36.0f) * ah });
    mask.polyline (loud, t, 3.5f + 1.3f * zoom);
    return mask;
}

struct Difference
{
    int interiorWorst = 0, edgeWorst = 0, edgeOver = 0, edgePixels = 0;
    juce::Point<int> worstAt, edgeWorstAt;
};

// Channel by channel as stored, over the display's device pixels.
Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region, const Mask& mask)
{
    Difference d;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto* pa = da.getPixelPointer (x, y);
            const auto* pb = db.getPixelPointer (x, y);
            int worst = 0;
            for (int c = 0; c < da.pixelStride; ++c)
                worst = std::max (worst, std::abs (static_cast<int> (pa[c]) - static_cast<int> (pb[c])));
            if (mask.near[static_cast<size_t> (y * mask.width + x)])
            {
                ++d.edgePixels;
                if (worst > d.edgeWorst)
                    d.edgeWorstAt = { x, y };
                d.edgeWorst = std::max (d.edgeWorst, worst);
                d.edgeOver += worst > 3 ? 1 : 0;
            }
            else if (worst > d.interiorWorst)
            {
                d.interiorWorst = worst;
                d.worstAt = { x, y };
            }
        }
    return d;
}

// What one pass through the scenario kept and how far its frames were from the whole drawing.
struct Played
{
    int plateBuilds = 0, lineCaptures = 0, textCaptures = 0;
    int interiorWorst = 0, edgeWorst = 0;
    double edgeShare = 0.0;
};

// The scenario painted by the panel and drawn whole at the same origin, frame after frame, each
// frame checked. With originMoves the device origin moves by whole pixels from frame to frame, as
// the window moves it when it paints each frame into an image of that frame's repaint region.
Played play (const std::vector<Frame>& frames, int skin, float zoom, juce::Image::PixelFormat format, bool originMoves)
{
    // The loudness curve holds still across the loudness-only stretch and into the next one,
    // over a moving gain-reduction curve.
    constexpr int heldFrom = 44, heldUntil = 70;
    constexpr int reach = 24; // the furthest the origin moves, in device pixels
    Played played;
    sorbel::test::paintOnThisThreadIn (skin);
    MasteringChainProcessor processor;
    LimiterPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 746, 165);
    panel.loudnessHistoryStepSeconds = 0.3f;
    // The panel sits off the window's origin, as in the editor (at 1.25 the display's
    // edges fall inside pixels).
    const auto placed = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
    const int w = static_cast<int> (std::ceil (770.0f * zoom)) + (originMoves ? reach : 0),
              h = static_cast<int> (std::ceil (180.0f * zoom)) + (originMoves ? reach : 0);
    juce::Image kept (format, w, h, true), whole (format, w, h, true);
    int frameNumber = 0;
    for (const auto& f : frames)
    {
        // Every frame somewhere else, by whole device pixels, both ways along each axis.
        const auto shift = originMoves ? juce::Point<int> ((frameNumber * 7) % reach, (frameNumber * 11 + 5) % reach) : juce::Point<int>();
        const auto transform = placed.translated (static_cast<float> (shift.x), static_cast<float> (shift.y));
        const auto region = panel.historyGraphArea.transformedBy (transform).getSmallestIntegerContainer();
        const auto what = juce::String ("skin ") + juce::String (skin) + " zoom " + juce::String (zoom) + " "
                          + (format == juce::Image::RGB ? "RGB" : "ARGB") + " frame " + juce::String (frameNumber) + " origin moved by "
                          + shift.toString();
        panel.pushGainReduction (f.gr);
        panel.grBarLive = f.live;
        if (panel.getHistoryMode() != f.mode)
            panel.setHistoryMode (f.mode);
        panel.historyFloorDb = f.floorDb;
        panel.historyTimeZoom = f.timeZoom;
        test::setReal (processor, pid::limPower, f.powered ? 1.0f : 0.0f);
        // Loudness arriving (an entry every third frame), drifting and jumping; in
        // between, a stretch where it holds still with its right end at the last
        // entry, as a full history does between entries (drawn from kept coverage).
        const bool loudnessHolds = frameNumber >= heldFrom && frameNumber < heldUntil;
        if (loudnessHolds)
            panel.historyScroll = static_cast<float> (panel.loudnessHistoryCount);
        else if (frameNumber % 3 == 0 && panel.loudnessHistoryCount < static_cast<int> (panel.loudnessHistory.size()))
        {
            const auto k = static_cast<size_t> (panel.loudnessHistoryCount);
            panel.loudnessHistory[k] = -14.0f + 5.0f * std::sin (static_cast<float> (k) * 0.3f) - (k % 7 == 0 ? 9.0f : 0.0f);
            ++panel.loudnessHistoryCount;
        }
        if (frameNumber == 0)
            for (int k = 0; k < 120; ++k)
                panel.loudnessHistory[static_cast<size_t> (panel.loudnessHistoryCount++)] = -16.0f + 3.0f * std::cos (static_cast<float> (k) * 0.21f);
        panel.liveShortTerm = -13.2f;
        panel.integratedLufs = frameNumber > 10 ? -14.0f + 0.013f * static_cast<float> (frameNumber) : -100.0f;
        panel.targetLufs = frameNumber > 30 ? -16.0f : -100.0f;

        // Both images start each frame as stale pixels of other places: only the display's own
        // region is compared.
        {
            juce::Graphics g (kept);
            g.addTransform (transform);
            g.reduceClipRegion (panel.historyGraphArea.toNearestInt().expanded (2));
            panel.paint (g);
        }
        {
            juce::Graphics g (whole);
            g.addTransform (transform);
            g.reduceClipRegion (panel.historyGraphArea.toNearestInt().expanded (2));
            g.fillAll (sorbel::panelBackgroundColour());
            referenceHistory (g, panel, processor);
        }
        const auto d = compare (kept, whole, region, curveMask (panel, transform, zoom, w, h));
        played.interiorWorst = std::max (played.interiorWorst, d.interiorWorst);
        played.edgeWorst = std::max (played.edgeWorst, d.edgeWorst);
        played.edgeShare = std::max (played.edgeShare, static_cast<double> (d.edgeOver) / std::max (d.edgePixels, 1));
        EXPECT_LE (d.interiorWorst, 3) << what << " at " << d.worstAt.toString();
        EXPECT_LE (d.edgeWorst, 48) << what << " at " << d.edgeWorstAt.toString();
        EXPECT_LE (d.edgeOver, d.edgePixels / 15) << what << ": " << d.edgeOver << " of " << d.edgePixels;
        ++frameNumber;
    }
    played.plateBuilds = panel.getHistoryPlateBuilds();
    played.lineCaptures = panel.getHistoryLineCaptures();
    played.textCaptures = panel.getHistoryTextCaptures();
    sorbel::test::paintOnThisThreadIn (0);
    return played;
}

// The plate changes with the grid: the mode's (gain-reduction grid or loudness grid) and
// the floor's while the gain-reduction grid shows.
int plateStatesOf (const std::vector<Frame>& frames)
{
    int plateStates = 0, lastGrid = -1;
    float lastFloor = 0.0f;
    for (const auto& f : frames)
    {
        const int grid = f.mode == 1 ? 1 : 0;
        if (grid != lastGrid || (grid == 0 && f.floorDb != lastFloor))
            ++plateStates;
        lastGrid = grid;
        if (grid == 0)
            lastFloor = f.floorDb;
    }
    return plateStates;
}
// The history both frame-by-frame tests below feed their twin panels: 80 loudness entries to
// start; bursts of reduction of a few frames to a few dozen, with stretches without any between
// them and a last stretch long enough to leave the whole curve on the top; loudness entries,
// readouts, the mode, floor and time zoom changing now and then.
void prepareHistoryPanel (LimiterPanel& panel)
{
    panel.setBounds (0, 0, 746, 165);
    panel.loudnessHistoryStepSeconds = 0.3f;
    for (int k = 0; k < 80; ++k)
        panel.loudnessHistory[static_cast<size_t> (panel.loudnessHistoryCount++)] = -16.0f + 3.0f * std::cos (static_cast<float> (k) * 0.21f);
}

struct HistoryFrame
{
    float gr = 0.0f;
    int mode = 2;
    bool entry = false;
    float entryValue = 0.0f;
};

HistoryFrame historyFrame (int frame, juce::Random& random)
{
    HistoryFrame f;
    const int phase = frame % 97;
    if (frame < 330 && (phase < 9 || (phase > 30 && phase < 70 && (phase / 5) % 3 != 0)))
        f.gr = -0.05f - 14.0f * random.nextFloat();
    f.mode = frame < 120 ? 2 : (frame < 200 ? 0 : (frame < 240 ? 1 : 2));
    // From frame 560 on (a scenario that runs that long): entries every third frame over a
    // gain-reduction curve that has long lain along the top.
    f.entry = (frame % 17 == 0 && frame < 380) || (frame >= 560 && frame % 3 == 0);
    f.entryValue = -14.0f + 5.0f * std::sin (static_cast<float> (frame) * 0.3f);
    return f;
}

void feedHistoryFrame (LimiterPanel& panel, const HistoryFrame& f, int frame, float targetLufs)
{
    panel.pushGainReduction (f.gr);
    panel.grBarLive = f.gr;
    if (panel.getHistoryMode() != f.mode)
        panel.setHistoryMode (f.mode);
    panel.historyFloorDb = frame < 260 ? -24.0f : -12.0f;
    panel.historyTimeZoom = frame < 290 ? 1.0f : 0.5f;
    if (f.entry && panel.loudnessHistoryCount < static_cast<int> (panel.loudnessHistory.size()))
        panel.loudnessHistory[static_cast<size_t> (panel.loudnessHistoryCount++)] = f.entryValue;
    // The right end at the last entry, as between entries (no time-driven scroll: twins alike).
    panel.historyScroll = static_cast<float> (panel.loudnessHistoryCount);
    panel.liveShortTerm = frame >= 500 ? -19.0f : -13.0f - 0.1f * static_cast<float> (std::min (frame, 470) / 9);
    panel.integratedLufs = frame > 40 ? -14.0f + 0.1f * static_cast<float> (frame / 25) : -100.0f;
    panel.targetLufs = targetLufs;
    panel.maxMomentary = frame > 100 ? -9.5f : -100.0f;
}

int differingRows (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int rows = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        if (std::memcmp (da.getPixelPointer (region.getX(), y), db.getPixelPointer (region.getX(), y),
                         static_cast<size_t> (region.getWidth() * da.pixelStride))
            != 0)
            ++rows;
    return rows;
}

} // namespace

TEST (LimiterHistoryRaster, EveryFrameLooksAsTheWholeDrawing)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const auto frames = scenario();
    const int plateStates = plateStatesOf (frames);
    int interiorWorst = 0, edgeWorst = 0;
    double edgeShare = 0.0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                const auto what = juce::String ("skin ") + juce::String (skin) + " zoom " + juce::String (zoom) + " "
                                  + (format == juce::Image::RGB ? "RGB" : "ARGB");
                const auto played = play (frames, skin, zoom, format, false);
                interiorWorst = std::max (interiorWorst, played.interiorWorst);
                edgeWorst = std::max (edgeWorst, played.edgeWorst);
                edgeShare = std::max (edgeShare, played.edgeShare);
                EXPECT_EQ (played.plateBuilds, plateStates) << what << ": the plate is kept while size, skin, zoom and grid stay";
                EXPECT_GE (played.lineCaptures, 2) << what << ": the still loudness curve's two lines are kept";
                // The grid's labels and the span and zoom texts stay put over the moving curves.
                EXPECT_GE (played.textCaptures, 4) << what << ": the texts that hold still are kept";
            }
    std::cout << "largest channel difference: " << interiorWorst << " away from the curves, " << edgeWorst << " near them; at most "
              << edgeShare * 100.0 << " % of the pixels near them differ by more than 3\n";
}

// The window's origin moving by whole device pixels every frame (each frame painted into an image
// of its own repaint region) changes no pixel of the display against the whole drawing at the
// same origin, and nothing kept is built again for it: the plate, the still curve's lines and the
// still texts are captured as often as with the origin held (the plate once per grid).
TEST (LimiterHistoryRaster, AMovingWindowOriginKeepsThePlateTheLinesAndTheTexts)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const auto frames = scenario();
    const int plateStates = plateStatesOf (frames);
    for (const float zoom : { 1.0f, 1.25f, 2.0f })
        for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        {
            const auto what = juce::String ("zoom ") + juce::String (zoom) + " " + (format == juce::Image::RGB ? "RGB" : "ARGB");
            const auto held = play (frames, 0, zoom, format, false);
            const auto moving = play (frames, 0, zoom, format, true);
            EXPECT_EQ (moving.plateBuilds, plateStates) << what;
            EXPECT_EQ (moving.lineCaptures, held.lineCaptures) << what;
            EXPECT_EQ (moving.textCaptures, held.textCaptures) << what;
            EXPECT_GE (moving.lineCaptures, 2) << what;
            EXPECT_GE (moving.textCaptures, 4) << what;
        }
}

// A line kept as coverage (the loudness curve while it holds still) blends, frame after frame,
// exactly the pixels the same line drawn straight gives: over an underlay that moves every frame
// (the gain-reduction area drawn first), with its colour changing and its curve changing now and
// then, at window zooms 1.0, 1.25 and 2.0, in two skins' colours, onto RGB and ARGB images;
// and two lines drawn in one pass (the gain-reduction glows) kept line by line; the loudness
// curve's two lines kept each in a call of its own, and both in one call (the panel's, drawn in
// one pass while the curve moves) against each drawn straight in turn. Tolerance: none.
TEST (LimiterHistoryRaster, KeptLineBlendsAsTheLineDrawnStraight)
{
    const juce::Rectangle<float> area (40.5f, 5.0f, 264.0f, 155.0f);
    const auto plate = [&] (juce::Graphics& g) {
        g.setColour (mapped (0xff000000));
        g.fillRect (area);
    };
    for (const bool together : { false, true })
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
                const int w = static_cast<int> (std::ceil (330.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
                juce::Image keptImage (format, w, h, true), straightImage (format, w, h, true);
                sorbel::limiterRaster::HistoryRaster kept, straight;
                std::vector<float> lx (600), ly (600), gx (300), gy (300), hy (300);
                int changes = 0;
                for (int frame = 0; frame < 24; ++frame)
                {
                    // The curve moves at frames 0, 7, 8 and 16; otherwise it holds still.
                    if (frame == 0 || frame == 7 || frame == 8 || frame == 16)
                    {
                        ++changes;
                        for (size_t i = 0; i < lx.size(); ++i)
                        {
                            lx[i] = area.getX() + static_cast<float> (i) * area.getWidth() / 599.3f;
                            ly[i] = area.getY() + area.getHeight() * (0.4f + 0.3f * std::sin (static_cast<float> (i) * 0.05f + static_cast<float> (changes))
                                                                      + (i % 37 == 0 ? 0.2f : 0.0f));
                        }
                    }
                    for (size_t i = 0; i < gx.size(); ++i)
                    {
                        gx[i] = area.getX() + static_cast<float> (i) * area.getWidth() / 299.0f;
                        gy[i] = area.getY() + area.getHeight() * 0.3f * (1.0f + std::sin (static_cast<float> (i + static_cast<size_t> (frame)) * 0.37f));
                        // The glows' curve moves until frame 10, then holds still.
                        hy[i] = area.getY() + area.getHeight() * 0.2f * (1.0f + std::sin (static_cast<float> (i + static_cast<size_t> (std::min (frame, 10))) * 0.37f));
                    }
                    const auto ink = (frame < 12 ? theme (13) : mapped (0xff6e6e6e)).withAlpha (static_cast<juce::uint8> (230));
                    const auto haze = theme (13).withAlpha (static_cast<juce::uint8> (26 + frame));
                    const sorbel::TraceRaster::Line wide { 2.6f, 0.0f, haze, true }, thin { 1.2f, 0.0f, ink, true };
                    const sorbel::TraceRaster::Line both[] { wide, thin };
                    // Two glows along a second curve in one pass (they overlap where it is steep).
                    const auto glowColour = mapped (0xffe6d98c).withAlpha (0.16f + 0.01f * static_cast<float> (frame % 5));
                    const sorbel::TraceRaster::Line glows[] { { 1.0f, -0.7f, glowColour, false }, { 1.0f, 0.7f, glowColour, false } };
                    for (auto* image : { &keptImage, &straightImage })
                    {
                        auto& raster = image == &keptImage ? kept : straight;
                        juce::Graphics g (*image);
                        g.addTransform (transform);
                        ASSERT_TRUE (raster.begin (g, area, {}, plate, sorbel::panelBackgroundColour()));
                        const auto gr = mapped (0xffe6d98c);
                        raster.fillAbove (gx.data(), gy.data(), 300, area.getY(), gr.withAlpha (0.2f), area.getY(), gr.withAlpha (0.05f), area.getBottom());
                        if (image == &keptImage && together)
                        {
                            raster.strokeLinesKept (0, lx.data(), ly.data(), 600, both, 2);
                            raster.strokeLinesKept (2, gx.data(), hy.data(), 300, glows, 2);
                        }
                        else if (image == &keptImage)
                        {
                            raster.strokeLinesKept (0, lx.data(), ly.data(), 600, &wide, 1);
                            raster.strokeLinesKept (1, lx.data(), ly.data(), 600, &thin, 1);
                            raster.strokeLinesKept (2, gx.data(), hy.data(), 300, glows, 2);
                        }
                        else
                        {
                            raster.strokeLines (lx.data(), ly.data(), 600, &wide, 1);
                            raster.strokeLines (lx.data(), ly.data(), 600, &thin, 1);
                            raster.strokeLines (gx.data(), hy.data(), 300, glows, 2);
                        }
                        raster.finish (g);
                    }
                    const juce::Image::BitmapData a (keptImage, juce::Image::BitmapData::readOnly), b (straightImage, juce::Image::BitmapData::readOnly);
                    int differing = 0;
                    for (int y = 0; y < h; ++y)
                        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (w * a.pixelStride)) != 0 ? 1 : 0;
                    EXPECT_EQ (differing, 0) << "rows differ: skin " << skin << " zoom " << zoom << " frame " << frame
                                             << (together ? ", loudness lines in one call" : "");
                }
                // The loudness lines held at frames 1..6, 9..15 and 17..23, the glows from frame
                // 11 on: each line kept once per stretch.
                EXPECT_EQ (kept.lineCaptures, 3 * 2 + 2);
            }
    sorbel::test::paintOnThisThreadIn (0);
}

// A flat curve (the loudness history below the display's floor, as in silence) whose points
// scroll every frame, kept: frame after frame exactly the pixels of all its points drawn
// straight, for the loudness curve's round lines and for glows offset up and down with plain
// ends, along the display's bottom edge, just above it and in the middle, with its right end
// far past the display's right edge, a unit and a tenth of a unit past it, and inside the
// display, moving by a little each frame. While its right end lies well past the edge it holds
// still: its coverage is kept once and only blended after.
TEST (LimiterHistoryRaster, AFlatCurveWhosePointsScrollBlendsAsAllItsPointsDrawnStraight)
{
    const juce::Rectangle<float> area (40.5f, 5.0f, 264.0f, 155.0f);
    const auto plate = [&] (juce::Graphics& g) {
        g.setColour (mapped (0xff000000));
        g.fillRect (area);
    };
    const auto ink = juce::Colour (0xe690a0b0), haze = juce::Colour (0x1a90a0b0), glow = juce::Colour (0x29e6d98c);
    const sorbel::TraceRaster::Line loudness[] { { 2.6f, 0.0f, haze, true }, { 1.2f, 0.0f, ink, true } };
    const sorbel::TraceRaster::Line glows[] { { 1.0f, -0.7f, glow, false }, { 1.0f, 0.7f, glow, false } };
    struct Case
    {
        const char* name;
        const sorbel::TraceRaster::Line* lines;
        float level;   // the curve's y, from the display's top
        float reach;   // where the curve's last point lies at the first frame, in display widths
        bool stillOnceKept;
    };
    const Case cases[] = {
        { "floor, far past the edge", loudness, 155.0f, 1.6f, true },
        { "floor, a unit past the edge", loudness, 155.0f, 1.0f + 1.0f / 264.0f, false },
        { "floor, a tenth of a unit past the edge", loudness, 155.0f, 1.0f + 0.1f / 264.0f, false },
        { "above the floor, past", loudness, 154.7f, 1.3f, true },
        { "middle, past", loudness, 37.37f, 1.2f, true },
        { "middle, inside the display", loudness, 37.37f, 0.8f, false },
        { "glows at the top, past", glows, 0.0f, 1.2f, true },
        { "glows at the top, ending inside", glows, 0.0f, 0.9f, false },
    };
    constexpr int points = 120, frames = 30;
    for (const auto& c : cases)
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
                const int w = static_cast<int> (std::ceil (330.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
                juce::Image keptImage (format, w, h, true), straightImage (format, w, h, true);
                sorbel::limiterRaster::HistoryRaster kept, straight;
                std::vector<float> xs (points), ys (points, area.getY() + c.level);
                for (int frame = 0; frame < frames; ++frame)
                {
                    // The spacing shrinks a little each frame, as the history's end follows the clock.
                    const float spacing = c.reach * area.getWidth() / static_cast<float> (points - 1) * (1.0f - 0.0001f * static_cast<float> (frame));
                    for (int i = 0; i < points; ++i)
                        xs[static_cast<size_t> (i)] = area.getX() + static_cast<float> (i) * spacing;
                    for (auto* image : { &keptImage, &straightImage })
                    {
                        auto& raster = image == &keptImage ? kept : straight;
                        juce::Graphics g (*image);
                        g.addTransform (transform);
                        ASSERT_TRUE (raster.begin (g, area, {}, plate, sorbel::panelBackgroundColour()));
                        if (image == &keptImage)
                            raster.strokeLinesKept (0, xs.data(), ys.data(), points, c.lines, 2);
                        else
                            raster.strokeLines (xs.data(), ys.data(), points, c.lines, 2);
                        raster.finish (g);
                    }
                    EXPECT_EQ (differingRows (keptImage, straightImage, keptImage.getBounds()), 0)
                        << c.name << ", zoom " << zoom << (format == juce::Image::RGB ? ", RGB" : ", ARGB") << ", frame " << frame;
                }
                if (c.stillOnceKept)
                {
                    EXPECT_EQ (kept.lineCaptures, 2) << c.name << ", zoom " << zoom;
                }
            }
}

// A dashed line kept as its dashes' coverage (the integrated loudness and the target) blends,
// frame after frame, exactly the pixels the same line drawn straight gives: over an underlay that
// moves every frame, in a colour that changes every frame, the two lines now apart, now on the
// same row (blended in their order), moving now and then, at window zooms 1.0, 1.25 and 2.0 (the
// line off the pixel grid), in two skins' colours, onto RGB and ARGB images. Tolerance: none.
TEST (LimiterHistoryRaster, KeptDashedLineBlendsAsTheLineDrawnStraight)
{
    const juce::Rectangle<float> area (40.5f, 5.0f, 264.0f, 155.0f);
    const auto plate = [&] (juce::Graphics& g) {
        g.setColour (mapped (0xff000000));
        g.fillRect (area);
    };
    struct Row
    {
        float integrated, target;
    };
    // Frames 0..5, 6, 7..13, 14..19: each stretch holds still after its first frame.
    const auto rowsAt = [&] (int frame) -> Row {
        if (frame < 6)
            return { 60.3f, 90.0f };
        if (frame < 7)
            return { 61.7f, 90.0f };
        if (frame < 14)
            return { 72.25f, 72.25f };
        return { 72.25f, 40.6f };
    };
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
                const int w = static_cast<int> (std::ceil (330.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
                juce::Image keptImage (format, w, h, true), straightImage (format, w, h, true);
                sorbel::limiterRaster::HistoryRaster kept, straight;
                std::vector<float> lx (200), ly (200);
                for (int frame = 0; frame < 20; ++frame)
                {
                    // The loudness curve under the lines moves every frame.
                    for (size_t i = 0; i < lx.size(); ++i)
                    {
                        lx[i] = area.getX() + static_cast<float> (i) * area.getWidth() / 199.0f;
                        ly[i] = area.getY() + area.getHeight() * (0.45f + 0.25f * std::sin (static_cast<float> (i) * 0.09f + 0.3f * static_cast<float> (frame)));
                    }
                    const sorbel::TraceRaster::Line thin { 1.2f, 0.0f, theme (13).withAlpha (static_cast<juce::uint8> (230)), true };
                    const auto rows = rowsAt (frame);
                    const float integratedDashes[] { 4.0f, 3.0f }, targetDashes[] { 2.0f, 3.0f };
                    const auto integratedColour = mapped (0xffd89840).withAlpha (0.8f - 0.02f * static_cast<float> (frame % 4));
                    const auto targetColour = mapped (0xff49b6f0).withAlpha (0.75f + 0.01f * static_cast<float> (frame % 3));
                    for (auto* image : { &keptImage, &straightImage })
                    {
                        auto& raster = image == &keptImage ? kept : straight;
                        juce::Graphics g (*image);
                        g.addTransform (transform);
                        ASSERT_TRUE (raster.begin (g, area, {}, plate, sorbel::panelBackgroundColour()));
                        raster.strokeLines (lx.data(), ly.data(), static_cast<int> (lx.size()), &thin, 1);
                        if (image == &keptImage)
                        {
                            raster.dashedLineKept (0, area.getX(), area.getRight(), rows.integrated, integratedDashes, 2, integratedColour);
                            raster.dashedLineKept (1, area.getX(), area.getRight(), rows.target, targetDashes, 2, targetColour);
                        }
                        else
                        {
                            raster.dashedLine (area.getX(), area.getRight(), rows.integrated, integratedDashes, 2, integratedColour);
                            raster.dashedLine (area.getX(), area.getRight(), rows.target, targetDashes, 2, targetColour);
                        }
                        raster.finish (g);
                    }
                    const juce::Image::BitmapData a (keptImage, juce::Image::BitmapData::readOnly), b (straightImage, juce::Image::BitmapData::readOnly);
                    int differing = 0;
                    for (int y = 0; y < h; ++y)
                        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (w * a.pixelStride)) != 0 ? 1 : 0;
                    EXPECT_EQ (differing, 0) << "rows differ: skin " << skin << " zoom " << zoom << " frame " << frame;
                }
                // The integrated line holds at frames 1..5 and 8..19, the target at 1..6, 8..13
                // and 15..19: each kept once per stretch.
                EXPECT_EQ (kept.dashCaptures, 2 + 3);
            }
    sorbel::test::paintOnThisThreadIn (0);
}

// A text kept as its glyphs' coverage (the history's readouts, labels and zoom texts) blends,
// frame after frame, exactly the pixels Graphics::drawText gives: over an underlay that moves
// every frame, in a colour that changes every frame (a blinking text), with the text, its box
// and its font changing now and then (a readout that moves with the live value), clipped to the
// display, at window zooms 1.0, 1.25 and 2.0, in two skins' colours, onto RGB and ARGB images.
// Tolerance: none.
TEST (LimiterHistoryRaster, KeptTextBlendsAsTheTextDrawnStraight)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (40.5f, 5.0f, 264.0f, 155.0f);
    const auto clip = area.getSmallestIntegerContainer();
    const auto plate = [&] (juce::Graphics& g) {
        g.setColour (mapped (0xff000000));
        g.fillRect (area);
    };
    struct Text
    {
        juce::String text;
        juce::Rectangle<float> box;
        juce::Justification justification;
        int font; // 0 mono 8 heavy, 1 mono 12.5 heavy, 2 the look-and-feel's default at 7, 3 mono 12.5 heavy squeezed
    };
    // What each slot shows at a frame: slot 0 changes at frames 5 and 6 and moves at 11, slot 1
    // never changes, slot 2 changes its font at 9; slot 3 reaches past the display's left edge;
    // slot 4's glyphs reach well past their own boxes (kerned tighter than they are wide).
    const auto textsAt = [&] (int frame) {
        std::vector<Text> texts;
        texts.push_back ({ frame < 5 ? "-3.0 dB" : (frame < 6 ? "-12.7 dB" : "-0.4 dB"),
                           { 256.0f, frame < 11 ? 40.0f : 71.0f, 46.0f, 10.0f }, juce::Justification::centredRight, 0 });
        texts.push_back ({ "X1.0  Y1.0", { 60.0f, 128.0f, 108.0f, 15.0f }, juce::Justification::centred, 1 });
        texts.push_back ({ "-18", { 42.0f, 70.0f, 24.0f, 8.0f }, juce::Justification::centredLeft, frame < 9 ? 2 : 0 });
        texts.push_back ({ juce::String (juce::CharPointer_UTF8 ("M\xe2\x86\x91-9.1  PLR 8.2")), { 20.0f, 18.0f, 166.0f, 10.0f },
                           juce::Justification::centredLeft, 0 });
        texts.push_back ({ "WM@jf", { 150.0f, 96.0f, 60.0f, 15.0f }, juce::Justification::centred, 3 });
        return texts;
    };
    const auto fontOf = [] (int f) {
        if (f == 3)
            return sorbel::makeMonoFont (12.5f, true).withExtraKerningFactor (-0.4f);
        return f == 0 ? sorbel::makeMonoFont (8.0f, true) : (f == 1 ? sorbel::makeMonoFont (12.5f, true) : juce::Font (7.0f));
    };
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
                const int w = static_cast<int> (std::ceil (330.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
                juce::Image keptImage (format, w, h, true), straightImage (format, w, h, true);
                sorbel::limiterRaster::HistoryRaster kept, straight;
                std::vector<float> gx (300), gy (300);
                for (int frame = 0; frame < 16; ++frame)
                {
                    for (size_t i = 0; i < gx.size(); ++i)
                    {
                        gx[i] = area.getX() + static_cast<float> (i) * area.getWidth() / 299.0f;
                        gy[i] = area.getY() + area.getHeight() * 0.4f * (1.0f + std::sin (static_cast<float> (i + static_cast<size_t> (frame)) * 0.37f));
                    }
                    const auto texts = textsAt (frame);
                    for (auto* image : { &keptImage, &straightImage })
                    {
                        auto& raster = image == &keptImage ? kept : straight;
                        juce::Graphics g (*image);
                        g.addTransform (transform);
                        ASSERT_TRUE (raster.begin (g, area, {}, plate, sorbel::panelBackgroundColour()));
                        const auto gr = mapped (0xffe6d98c);
                        raster.fillAbove (gx.data(), gy.data(), 300, area.getY(), gr.withAlpha (0.2f), area.getY(), gr.withAlpha (0.05f), area.getBottom());
                        {
                            juce::Graphics fg (raster.frameImage());
                            fg.addTransform (raster.toImage());
                            fg.reduceClipRegion (clip);
                            for (size_t slot = 0; slot < texts.size(); ++slot)
                            {
                                const auto& t = texts[slot];
                                const auto colour = (slot == 1 ? theme (13) : gr).withAlpha (0.3f + 0.04f * static_cast<float> (frame));
                                fg.setFont (fontOf (t.font));
                                if (image == &keptImage)
                                    raster.text (fg, slot, t.text, t.box, t.justification, colour, clip);
                                else
                                {
                                    fg.setColour (colour);
                                    fg.drawText (t.text, t.box, t.justification, false);
                                }
                            }
                        }
                        raster.finish (g);
                    }
                    const juce::Image::BitmapData a (keptImage, juce::Image::BitmapData::readOnly), b (straightImage, juce::Image::BitmapData::readOnly);
                    int differing = 0;
                    for (int y = 0; y < h; ++y)
                        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (w * a.pixelStride)) != 0 ? 1 : 0;
                    EXPECT_EQ (differing, 0) << "rows differ: skin " << skin << " zoom " << zoom << " frame " << frame;
                }
                // Kept from the second frame alike on: slot 0 at frames 1, 7 and 12, slots 1, 3
                // and 4 at 1, slot 2 at 1 and 10.
                EXPECT_EQ (kept.textCaptures, 3 + 1 + 2 + 1 + 1);
            }
    sorbel::test::paintOnThisThreadIn (0);
}

// Two shortcuts of the display against frames drawn whole, pixel for pixel, frame after frame: a
// frame that would draw what the last one drew keeping the last one's pixels, and a frame
// starting from the plate kept with the gain-reduction area and lines drawn where they hold still
// under the moving loudness curve. The frames drawn whole are a twin panel's, painted between
// its frames at another window zoom: nothing of its last frame (plate, frame, underlay) is kept
// for the next. Bursts of reduction between stretches without any (the curve partly or wholly
// along the top, its flat ends moving across the display; at the end long enough for the whole
// curve), loudness entries arriving and holding still, readouts changing now and then, the mode,
// floor, time zoom and power changing on the way; at window zooms 1.0, 1.25 (off the pixel grid),
// 1.5 and 2.0, in two skins.
TEST (LimiterHistoryRaster, ShortcutsGiveThePixelsOfTheFrameDrawnWhole)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            sorbel::test::paintOnThisThreadIn (skin);
            MasteringChainProcessor processor;
            LimiterPanel with (processor.getValueTreeState()), whole (processor.getValueTreeState());
            const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
            const int w = static_cast<int> (std::ceil (770.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
            juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
            // The twin's frames between: at half the size, so every frame after starts anew.
            juce::Image between (juce::Image::RGB, 400, 100, true);
            for (auto* panel : { &with, &whole })
                prepareHistoryPanel (*panel);
            const auto region = with.historyGraphArea.transformedBy (transform).getSmallestIntegerContainer().expanded (2);
            juce::Random random (11);
            int firstDiffering = -1, differing = 0;
            constexpr int frames = 640;
            for (int frame = 0; frame < frames; ++frame)
            {
                const auto feed = historyFrame (frame, random);
                for (auto* panel : { &with, &whole })
                    feedHistoryFrame (*panel, feed, frame, frame > 60 ? -16.0f : -100.0f);
                // Off twice: the second time over a kept underlay, which turns grey with it.
                test::setReal (processor, pid::limPower, (frame < 360 || frame > 390) && (frame < 600 || frame > 606) ? 1.0f : 0.0f);
                {
                    juce::Graphics g (between);
                    g.addTransform (juce::AffineTransform::scale (0.5f));
                    g.reduceClipRegion (whole.historyGraphArea.toNearestInt().expanded (2));
                    whole.paint (g);
                }
                for (auto [panel, image] : { std::pair { &with, &a }, std::pair { &whole, &b } })
                {
                    juce::Graphics g (*image);
                    g.addTransform (transform);
                    g.reduceClipRegion (panel->historyGraphArea.toNearestInt().expanded (2));
                    panel->paint (g);
                }
                const int rows = differingRows (a, b, region);
                if (rows != 0 && firstDiffering < 0)
                    firstDiffering = frame;
                differing += rows;
            }
            const auto what = "skin " + juce::String (skin) + " zoom " + juce::String (zoom);
            EXPECT_EQ (differing, 0) << what << ": rows differ, first at frame " << firstDiffering;
            // The display holds still often enough in this scenario for the kept frame to be used.
            // The whole curve on the top and the readouts still over the last stretch: kept.
            EXPECT_LT (with.getHistoryFramesDrawn(), frames - 50) << what;
            EXPECT_GT (with.getHistoryFramesDrawn(), frames / 2) << what;
            // Loudness entries over stretches without reduction: frames start from the kept underlay.
            EXPECT_GT (with.getHistoryUnderlayFrames(), 20) << what;
            // The twin kept nothing.
            EXPECT_EQ (whole.getHistoryFramesDrawn(), 2 * frames) << what;
            EXPECT_EQ (whole.getHistoryUnderlayFrames(), 0) << what;
            if (skin == 0 && zoom == 1.0f)
                std::cout << what << ": " << with.getHistoryFramesDrawn() << " of " << frames << " frames drawn, "
                          << with.getHistoryUnderlayFrames() << " from the kept underlay\n";
        }
    sorbel::test::paintOnThisThreadIn (0);
}

// The gain-reduction fill only over the columns from the first piece of its curve off the top to
// the last, against the fill over every column of the curve (the painter's fillAbove, written
// out here with the frame's transform): the same pixels to the bit. Curves along the top at one
// end, at both, in the middle, all the way, and nowhere; pieces leaving the top inside a pixel
// and on its edge, a hair below the top; at window zooms 1.0, 1.25, 1.5 and 2.0, in two skins'
// colours.
TEST (LimiterHistoryRaster, TheFillOnlyOffTheTopGivesTheFillOverEveryColumn)
{
    const juce::Rectangle<float> area (40.5f, 5.0f, 264.0f, 155.0f);
    const auto plate = [&] (juce::Graphics& g) {
        g.setColour (mapped (0xff000000));
        g.fillRect (area);
    };
    // Depth below the top (logical pixels) of point i of n.
    using Shape = std::function<float (int i, int n)>;
    const std::vector<std::pair<const char*, Shape>> shapes {
        { "top at the start", [] (int i, int n) { return i < n / 3 ? 0.0f : 20.0f + 10.0f * std::sin (static_cast<float> (i) * 0.3f); } },
        { "top at the end", [] (int i, int n) { return i > 2 * n / 3 ? 0.0f : 15.0f * (1.0f + std::sin (static_cast<float> (i) * 0.21f)); } },
        { "top at both ends", [] (int i, int n) { return i < 40 || i > n - 55 ? 0.0f : 30.0f + 25.0f * std::cos (static_cast<float> (i) * 0.17f); } },
        { "top in the middle", [] (int i, int n) { return i > n / 3 && i < 2 * n / 3 ? 0.0f : 12.0f; } },
        { "a hair below", [] (int i, int) { return i % 50 == 25 ? 0.001f : 0.0f; } },
        { "one spike", [] (int i, int n) { return i == n / 2 ? 40.0f : 0.0f; } },
        { "all along the top", [] (int, int) { return 0.0f; } },
        { "nowhere on the top", [] (int i, int) { return 3.0f + 2.0f * std::sin (static_cast<float> (i) * 0.5f); } },
    };
    int cases = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 1.5f, 2.0f })
            for (const int points : { 300, 217 })
                for (const auto& [what, depth] : shapes)
                {
                    sorbel::test::paintOnThisThreadIn (skin);
                    const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
                    const int w = static_cast<int> (std::ceil (330.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
                    juce::Image image (juce::Image::RGB, w, h, true);
                    std::vector<float> x (static_cast<size_t> (points)), y (x.size());
                    for (int i = 0; i < points; ++i)
                    {
                        x[static_cast<size_t> (i)] = area.getX() + static_cast<float> (i) * area.getWidth() / static_cast<float> (points - 1);
                        y[static_cast<size_t> (i)] = area.getY() + depth (i, points);
                    }
                    const auto gr = mapped (0xffe6d98c);
                    const auto topColour = gr.withAlpha (0.3f), bottomColour = gr.withAlpha (0.06f);
                    sorbel::limiterRaster::HistoryRaster raster;
                    juce::Graphics g (image);
                    g.addTransform (transform);
                    ASSERT_TRUE (raster.begin (g, area, {}, plate, sorbel::panelBackgroundColour()));
                    const auto before = raster.frameImage().createCopy();
                    raster.fillAbove (x.data(), y.data(), points, area.getY(), topColour, area.getY(), bottomColour, area.getBottom());

                    // Every column of the curve, in the frame's pixels as the display places it.
                    auto expected = before.createCopy();
                    {
                        const auto t = raster.toImage();
                        std::vector<float> fx (x.size()), fy (y.size());
                        for (size_t i = 0; i < x.size(); ++i)
                        {
                            fx[i] = t.mat00 * x[i] + t.mat02;
                            fy[i] = t.mat11 * y[i] + t.mat12;
                        }
                        sorbel::TraceRaster painter;
                        painter.setCurve (fx.data(), fy.data(), points, 0.0f, 1.0f);
                        sorbel::RowGradient gradient;
                        gradient.set (topColour, bottomColour, t.mat11 * area.getY() + t.mat12, t.mat11 * area.getBottom() + t.mat12, 1.0f);
                        juce::Image::BitmapData d (expected, juce::Image::BitmapData::readWrite);
                        painter.fillAbove ({ &d, { 0, 0, d.width, d.height } }, t.mat11 * area.getY() + t.mat12, gradient);
                    }
                    EXPECT_EQ (differingRows (raster.frameImage(), expected, expected.getBounds()), 0)
                        << what << ", " << points << " points, skin " << skin << " zoom " << zoom;
                    ++cases;
                }
    EXPECT_EQ (cases, 128);
    sorbel::test::paintOnThisThreadIn (0);
}

// The frame timer repaints only where the history display's next frame differs from what the
// window shows (widened to a control over the display whose halo it reaches), in place of the
// whole display every frame. Two panels fed alike, each frame painted into an image of its own:
// one through its timer's area, the other through the whole display (and what its timer asks
// for besides) every frame: the two images are the same pixel for pixel after every frame. Bursts of reduction between stretches
// without, loudness entries, readouts changing now and then, the mode, floor, time zoom and
// power changing (the whole panel repainted then), the skin and the window's zoom changing
// (the editor repaints the whole window then), and now and then a readout that changes between
// the timer and the paint (as the meter pass may write it): that frame may show it partly, so
// it is checked after the next one. Window zooms 1.0, 1.25 and 2.0.
TEST (LimiterHistoryRaster, RepaintingOnlyTheChangesGivesTheWindowOfWholeRepaints)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    for (const float zoom : { 1.0f, 1.25f, 2.0f })
    {
        sorbel::test::paintOnThisThreadIn (0);
        MasteringChainProcessor processor;
        LimiterPanel whole (processor.getValueTreeState()), changes (processor.getValueTreeState());
        for (auto* panel : { &whole, &changes })
            prepareHistoryPanel (*panel);
        const float otherZoom = zoom == 2.0f ? 1.5f : 2.0f, largest = std::max (zoom, otherZoom);
        const int w = static_cast<int> (std::ceil (770.0f * largest)), h = static_cast<int> (std::ceil (180.0f * largest));
        juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
        juce::Random random (5);
        int checked = 0, differing = 0, firstDiffering = -1, stillFrames = 0;
        double wholeArea = 0.0, changesArea = 0.0;
        float lateTarget = -16.0f;
        constexpr int frames = 520;
        for (int frame = 0; frame < frames; ++frame)
        {
            const auto feed = historyFrame (frame, random);
            // The editor repaints the whole window on a skin or zoom change.
            const bool newSkin = frame == 300, newZoom = frame == 420;
            if (newSkin)
                sorbel::test::paintOnThisThreadIn (3);
            const auto frameZoom = frame < 420 ? zoom : otherZoom;
            for (auto* panel : { &whole, &changes })
                feedHistoryFrame (*panel, feed, frame, frame > 100 ? lateTarget : (frame > 60 ? -16.0f : -100.0f));
            test::setReal (processor, pid::limPower, frame < 360 || frame > 390 ? 1.0f : 0.0f);
            std::array<juce::Rectangle<int>, 2> areas;
            for (size_t i = 0; i < 2; ++i)
            {
                auto& panel = i == 0 ? whole : changes;
                areas[i] = panel.takeFrameRepaintArea (1.0f);
                if (newSkin || newZoom || frame == 0)
                    areas[i] = panel.getLocalBounds();
            }
            // The whole display every frame.
            areas[0] = areas[0].getUnion (whole.historyGraphArea.expanded (2.0f).getSmallestIntegerContainer());
            // A readout written between the timer and the paint, which then stays.
            // At 500 (the gain-reduction curve gone from the display, the loudness still) only the
            // short-term readout changes: that paint puts the new target line nowhere.
            const bool late = (frame % 23 == 5 && frame > 100) || frame == 500;
            if (late)
            {
                // Near the display's foot, away from the curves (the target line and its label).
                lateTarget = lateTarget == -34.0f ? -33.0f : -34.0f;
                for (auto* panel : { &whole, &changes })
                    panel->targetLufs = lateTarget;
            }
            if (areas[1].isEmpty())
                ++stillFrames;
            const auto display = whole.historyGraphArea.expanded (2.0f);
            wholeArea += static_cast<double> (areas[0].toFloat().getIntersection (display).getWidth() * areas[0].toFloat().getIntersection (display).getHeight());
            changesArea += static_cast<double> (areas[1].toFloat().getIntersection (display).getWidth() * areas[1].toFloat().getIntersection (display).getHeight());
            const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (frameZoom);
            for (size_t i = 0; i < 2; ++i)
            {
                if (areas[i].isEmpty())
                    continue;
                juce::Graphics g (i == 0 ? a : b);
                g.addTransform (transform);
                g.reduceClipRegion (areas[i]);
                (i == 0 ? whole : changes).paintEntireComponent (g, true);
            }
            if (! late)
            {
                ++checked;
                const auto region = whole.getLocalBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer().getIntersection (a.getBounds());
                const int rows = differingRows (a, b, region);
                if (rows != 0 && firstDiffering < 0)
                    firstDiffering = frame;
                differing += rows;
            }
        }
        EXPECT_EQ (differing, 0) << "zoom " << zoom << ": rows differ, first at frame " << firstDiffering;
        EXPECT_GT (checked, frames * 3 / 4);
        // Frames without any change leave the display alone; the rest repaint far less than it.
        EXPECT_GT (stillFrames, 20) << "zoom " << zoom;
        EXPECT_LT (changesArea, wholeArea * 0.85) << "zoom " << zoom;
        std::cout << "zoom " << zoom << ": " << stillFrames << " of " << frames << " frames left the display alone, "
                  << 100.0 * changesArea / wholeArea << " % of the whole repaints' area repainted\n";
    }
    sorbel::test::paintOnThisThreadIn (0);
}

// A frame drawn only in the rows the window takes (the repaint is mostly a band around what
// moved) puts on the window what a frame drawn whole puts there, and a frame kept for some rows
// is not shown in others. Two panels fed alike, each frame painted as the window paints it (into
// an image of that frame's repaint region, so the device origin moves with the region where the
// case asks, then put on the window): one through its timer's area, the other through the whole
// display every frame; both windows alike pixel for pixel after every frame. The loudness
// curve scrolling between entries, a new point at its end with the end held, a jump of the
// loudness with reduction coming and going, the window's origin moving, the window's zoom
// changing (the whole window repainted then), the curve held while the whole panel is repainted
// now and then (a frame kept for a band asked for all of it); window zooms 1.0, 1.25 and 2.0.
TEST (LimiterHistoryRaster, AFrameDrawnInTheRepaintedRowsShowsAsAFrameDrawnWhole)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    struct Case
    {
        const char* name;
        int entryEvery;     // frames between loudness entries
        bool scrolls;       // the curve's end moves on between entries (else held at the last)
        float jump;         // added to every fifth entry
        bool reduction;     // bursts of gain reduction
        bool originMoves;   // each frame painted into an image of its repaint region
        int zoomChangeAt;   // the frame the window's zoom changes at (-1: never)
        int wholeEvery = 0; // the whole panel repainted every so many frames (0: never)
    };
    const Case cases[] {
        { "scrolling", 6, true, 0.0f, false, false, -1 },
        { "a new point at the end", 4, false, 0.0f, false, false, -1 },
        { "a jump", 5, true, 14.0f, true, false, -1 },
        { "the window's origin moving", 6, true, 0.0f, true, true, -1 },
        { "a zoom change", 6, true, 9.0f, true, false, 40 },
        { "held, the whole panel repainted now and then", 12, false, 0.0f, false, false, -1, 5 },
    };
    constexpr int frames = 72;
    for (const auto& c : cases)
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
        {
            sorbel::test::paintOnThisThreadIn (0);
            MasteringChainProcessor processor;
            LimiterPanel whole (processor.getValueTreeState()), changes (processor.getValueTreeState());
            const float otherZoom = zoom == 2.0f ? 1.5f : 2.0f, largest = std::max (zoom, otherZoom);
            const int w = static_cast<int> (std::ceil (770.0f * largest)), h = static_cast<int> (std::ceil (180.0f * largest));
            juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
            for (auto* panel : { &whole, &changes })
            {
                prepareHistoryPanel (*panel);
                // Entries so far apart in time that the wall clock moves the curve's end by
                // nothing a float holds: the case moves it.
                panel->loudnessHistoryStepSeconds = 1.0e6f;
                panel->targetLufs = -16.0f;
                panel->integratedLufs = -14.5f;
            }
            int differing = 0, firstDiffering = -1, partial = 0;
            for (int frame = 0; frame < frames; ++frame)
            {
                const bool entry = frame % c.entryEvery == 0;
                const float scroll = c.scrolls ? static_cast<float> (frame % c.entryEvery) / static_cast<float> (c.entryEvery) : 1.0f;
                const float gr = c.reduction && (frame / 9) % 3 == 1 ? -1.0f - 0.4f * static_cast<float> (frame % 9) : 0.0f;
                for (auto* panel : { &whole, &changes })
                {
                    if (entry)
                    {
                        const auto k = panel->loudnessHistoryCount;
                        panel->loudnessHistory[static_cast<size_t> (k)] = -14.0f + 3.0f * std::sin (static_cast<float> (k) * 0.4f)
                                                                          - (k % 5 == 0 ? c.jump : 0.0f);
                        panel->loudnessHistoryCount = k + 1;
                        panel->liveShortTerm = panel->loudnessHistory[static_cast<size_t> (k)];
                    }
                    panel->historyScroll = static_cast<float> (panel->loudnessHistoryCount - 1) + scroll;
                    panel->pushGainReduction (gr);
                    panel->grBarLive = gr;
                }
                const bool newZoom = frame == c.zoomChangeAt;
                const auto frameZoom = c.zoomChangeAt >= 0 && frame >= c.zoomChangeAt ? otherZoom : zoom;
                std::array<juce::Rectangle<int>, 2> areas;
                for (size_t i = 0; i < 2; ++i)
                {
                    auto& panel = i == 0 ? whole : changes;
                    areas[i] = panel.takeFrameRepaintArea (1.0f);
                    if (newZoom || frame < 2 || (c.wholeEvery > 0 && frame % c.wholeEvery == 0))
                        areas[i] = panel.getLocalBounds();
                }
                areas[0] = areas[0].getUnion (whole.historyGraphArea.expanded (2.0f).getSmallestIntegerContainer());
                const auto placed = juce::AffineTransform::translation (13.0f, 6.0f).scaled (frameZoom);
                for (size_t i = 0; i < 2; ++i)
                {
                    if (areas[i].isEmpty())
                        continue;
                    auto& window = i == 0 ? a : b;
                    auto& panel = i == 0 ? whole : changes;
                    const auto region = areas[i].toFloat().transformedBy (placed).getSmallestIntegerContainer().getIntersection (window.getBounds());
                    if (i == 1 && region.getHeight() < static_cast<int> (whole.historyGraphArea.getHeight() * frameZoom))
                        ++partial;
                    if (c.originMoves)
                    {
                        // Both twins' frame at the same device origin, somewhere else every frame.
                        const juce::Point<int> shift ((frame * 7) % 24, (frame * 11 + 5) % 24);
                        juce::Image moved (juce::Image::RGB, w + 24, h + 24, true);
                        {
                            juce::Graphics g (moved);
                            g.addTransform (placed.translated (static_cast<float> (shift.x), static_cast<float> (shift.y)));
                            g.reduceClipRegion (areas[i]);
                            panel.paintEntireComponent (g, true);
                        }
                        juce::Graphics g (window);
                        g.drawImageAt (moved.getClippedImage (region + shift), region.getX(), region.getY());
                    }
                    else
                    {
                        juce::Graphics g (window);
                        g.addTransform (placed);
                        g.reduceClipRegion (areas[i]);
                        panel.paintEntireComponent (g, true);
                    }
                }
                const auto display = whole.getLocalBounds().toFloat().transformedBy (placed).getSmallestIntegerContainer().getIntersection (a.getBounds());
                const int rows = differingRows (a, b, display);
                if (rows != 0 && firstDiffering < 0)
                    firstDiffering = frame;
                differing += rows;
            }
            EXPECT_EQ (differing, 0) << c.name << ", zoom " << zoom << ": rows differ, first at frame " << firstDiffering;
            // Frames that repaint a band of the display, not all of it.
            EXPECT_GT (partial, 0) << c.name << ", zoom " << zoom;
        }
    sorbel::test::paintOnThisThreadIn (0);
}

// The frame timer moves the loudness curve's end for the next frame; entries that arrive (or go)
// between the timer and the paint still leave the end within the last entry's reach when the
// frame is drawn: the first two after an empty history, and a history thinned to half.
TEST (LimiterHistoryRaster, TheCurvesEndFollowsEntriesWrittenAfterTheFrameTimer)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    MasteringChainProcessor processor;
    LimiterPanel panel (processor.getValueTreeState());
    panel.setBounds (0, 0, 746, 165);
    juce::Image image (juce::Image::RGB, 770, 180, true);
    const auto paint = [&] {
        juce::Graphics g (image);
        g.reduceClipRegion (panel.takeHistoryRepaintArea());
        panel.paintEntireComponent (g, true);
    };
    struct Step
    {
        int before, after; // entries at the timer's walk, entries at the paint
    };
    for (const auto step : { Step { 1, 2 }, Step { 0, 2 }, Step { 40, 41 }, Step { 600, 300 }, Step { 300, 5 } })
    {
        panel.loudnessHistoryCount = step.before;
        for (int k = 0; k < 600; ++k)
            panel.loudnessHistory[static_cast<size_t> (k)] = -14.0f + 2.0f * std::sin (static_cast<float> (k) * 0.2f);
        panel.takeHistoryRepaintArea();
        panel.loudnessHistoryCount = step.after;
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, true);
        }
        EXPECT_GE (panel.historyScroll, static_cast<float> (step.after - 1)) << step.before << " -> " << step.after;
        EXPECT_LE (panel.historyScroll, static_cast<float> (step.after)) << step.before << " -> " << step.after;
        paint();
    }
}

// The frame timer's walk of the history's content keys the next frame drawn when nothing the
// display shows changed since; a value written between the timer and the paint (as the meter
// pass may write it) has the frame walked again. Two panels fed alike, one whose frames are each
// walked afresh when they are painted, the display held still (so a frame keyed as before is not drawn) and then,
// one at a time, each thing the display shows written after the timer: the whole panel painted
// after every frame is the same pixel for pixel in both. Window zoom 1.0 and 1.25. (The unity
// readout blinks with the clock: a frame that shows it is always walked again.)
TEST (LimiterHistoryRaster, AValueWrittenAfterTheTimersWalkIsDrawnAsAFreshWalkDrawsIt)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    using Write = std::function<void (LimiterPanel&, MasteringChainProcessor&)>;
    const std::vector<std::pair<const char*, Write>> writes {
        { "nothing", [] (LimiterPanel&, MasteringChainProcessor&) {} },
        { "target", [] (LimiterPanel& p, MasteringChainProcessor&) { p.targetLufs = -21.0f; } },
        { "integrated", [] (LimiterPanel& p, MasteringChainProcessor&) { p.integratedLufs = -11.0f; } },
        { "short term", [] (LimiterPanel& p, MasteringChainProcessor&) { p.liveShortTerm = -8.0f; } },
        { "max momentary", [] (LimiterPanel& p, MasteringChainProcessor&) { p.maxMomentary = -6.0f; } },
        { "max short term", [] (LimiterPanel& p, MasteringChainProcessor&) { p.maxShortTerm = -7.0f; } },
        { "plr", [] (LimiterPanel& p, MasteringChainProcessor&) { p.plr = 9.0f; } },
        { "live reduction", [] (LimiterPanel& p, MasteringChainProcessor&) { p.grBarLive = -6.0f; } },
        { "reduction entry", [] (LimiterPanel& p, MasteringChainProcessor&) { p.pushGainReduction (-9.0f); } },
        { "loudness entry value", [] (LimiterPanel& p, MasteringChainProcessor&) { p.loudnessHistory[40] = -30.0f; } },
        { "loudness entry", [] (LimiterPanel& p, MasteringChainProcessor&) {
             p.loudnessHistory[static_cast<size_t> (p.loudnessHistoryCount++)] = -25.0f;
             p.historyScroll = static_cast<float> (p.loudnessHistoryCount);
         } },
        { "curve's end", [] (LimiterPanel& p, MasteringChainProcessor&) { p.historyScroll -= 0.5f; } },
        { "entry interval", [] (LimiterPanel& p, MasteringChainProcessor&) { p.loudnessHistoryStepSeconds = 1.3f; } },
        { "floor", [] (LimiterPanel& p, MasteringChainProcessor&) { p.historyFloorDb = -12.0f; } },
        { "time zoom", [] (LimiterPanel& p, MasteringChainProcessor&) { p.historyTimeZoom = 0.5f; } },
        { "mode", [] (LimiterPanel& p, MasteringChainProcessor&) { p.setHistoryMode (1); } },
        { "bypass", [] (LimiterPanel&, MasteringChainProcessor& m) { test::setReal (m, pid::limBypass, 1.0f); } },
        { "skin", [] (LimiterPanel&, MasteringChainProcessor&) { sorbel::test::paintOnThisThreadIn (3); } },
    };
    for (const float zoom : { 1.0f, 1.25f })
        for (const auto& [what, write] : writes)
        {
            sorbel::test::paintOnThisThreadIn (0);
            MasteringChainProcessor processor;
            LimiterPanel reusing (processor.getValueTreeState()), walking (processor.getValueTreeState());
            for (auto* panel : { &reusing, &walking })
            {
                prepareHistoryPanel (*panel);
                // Gain reduction in the ring, readouts shown, the curve's end at the last entry.
                for (int k = 0; k < LimiterPanel::ringSize; ++k)
                    panel->pushGainReduction (-3.0f - 2.0f * std::sin (static_cast<float> (k) * 0.3f));
                panel->grBarLive = -3.0f;
                panel->historyScroll = static_cast<float> (panel->loudnessHistoryCount);
                panel->targetLufs = -16.0f;
                panel->integratedLufs = -15.0f;
                panel->liveShortTerm = -14.0f;
                panel->maxMomentary = -10.0f;
                panel->maxShortTerm = -12.0f;
                panel->plr = 7.0f;
                panel->unityGainDb = 1.5f;
            }
            const int w = static_cast<int> (std::ceil (770.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
            juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
            int differing = 0, firstDiffering = -1;
            for (int frame = 0; frame < 6; ++frame)
            {
                for (auto* panel : { &reusing, &walking })
                    // The right end at the last entry (no time-driven scroll: twins alike).
                    panel->historyScroll = static_cast<float> (panel->loudnessHistoryCount);
                reusing.takeHistoryRepaintArea();
                // The twin's frame timer runs only before a value written after it (the frame
                // is walked again all the same then, and the loudness curve's end moved by the
                // timer as in the other); otherwise its frames are walked when they are painted.
                const bool written = frame == 3 && std::string (what) != "nothing";
                if (written)
                    walking.takeHistoryRepaintArea();
                if (frame == 3)
                    for (auto* panel : { &reusing, &walking })
                        write (*panel, processor);
                for (auto* image : { &a, &b })
                {
                    juce::Graphics g (*image);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    (image == &a ? reusing : walking).paintEntireComponent (g, true);
                }
                const int rows = differingRows (a, b, a.getBounds());
                if (rows != 0 && firstDiffering < 0)
                    firstDiffering = frame;
                differing += rows;
            }
            EXPECT_EQ (differing, 0) << what << " at zoom " << zoom << ": rows differ, first at frame " << firstDiffering;
            // The frames around the write are keyed by the timer's walk.
            EXPECT_EQ (reusing.getHistoryWalksReused(), std::string (what) == "nothing" ? 6 : 5) << what;
            EXPECT_EQ (walking.getHistoryWalksReused(), 0) << what;
        }
    sorbel::test::paintOnThisThreadIn (0);
}

// The history's texts are kept with the values they were made from. A panel painted frame after
// frame while its values change one at a time (each readout, the gain-reduction value, the floor
// and time zoom behind the grid labels, zoom and span texts, the entry interval, in the
// gain-reduction and the loudness modes) against a panel made afresh for each frame with the same
// values, which keeps nothing: the whole panel is the same pixel for pixel every frame. Window
// zoom 1.0 and 1.25.
TEST (LimiterHistoryRaster, EachTextFollowsTheValuesItShows)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    struct Values
    {
        int mode = 2;
        float integrated = -15.0f, shortTerm = -14.0f, maxMomentary = -10.0f, maxShortTerm = -12.0f, plr = 7.0f, live = -3.0f;
        float floorDb = -24.0f, timeZoom = 1.0f, stepSeconds = 0.3f;
    };
    using Change = std::function<void (Values&)>;
    const std::vector<std::pair<const char*, Change>> changes {
        { "integrated", [] (Values& v) { v.integrated = -11.3f; } },
        { "short term", [] (Values& v) { v.shortTerm = -8.1f; } },
        { "short term gone", [] (Values& v) { v.shortTerm = -100.0f; } },
        { "max momentary", [] (Values& v) { v.maxMomentary = -6.2f; } },
        { "max short term", [] (Values& v) { v.maxShortTerm = -7.4f; } },
        { "plr", [] (Values& v) { v.plr = 9.6f; } },
        { "live reduction", [] (Values& v) { v.live = -6.5f; } },
        { "floor", [] (Values& v) { v.floorDb = -40.0f; } },
        { "time zoom", [] (Values& v) { v.timeZoom = 0.5f; } },
        { "entry interval", [] (Values& v) { v.stepSeconds = 1.3f; } },
        { "loudness mode", [] (Values& v) { v.mode = 1; } },
        { "floor in loudness mode", [] (Values& v) { v.floorDb = -12.0f; } },
        { "reduction mode", [] (Values& v) { v.mode = 0; } },
        { "time zoom in reduction mode", [] (Values& v) { v.timeZoom = 0.8f; } },
        { "floor in reduction mode", [] (Values& v) { v.floorDb = -9.0f; } },
    };
    const auto feed = [] (LimiterPanel& panel, const Values& v) {
        panel.setHistoryMode (v.mode);
        panel.integratedLufs = v.integrated;
        panel.liveShortTerm = v.shortTerm;
        panel.maxMomentary = v.maxMomentary;
        panel.maxShortTerm = v.maxShortTerm;
        panel.plr = v.plr;
        panel.grBarLive = v.live;
        panel.historyFloorDb = v.floorDb;
        panel.historyTimeZoom = v.timeZoom;
        panel.loudnessHistoryStepSeconds = v.stepSeconds;
        // The right end at the last entry (no time-driven scroll: both panels alike).
        panel.historyScroll = static_cast<float> (panel.loudnessHistoryCount);
    };
    const auto prepare = [] (LimiterPanel& panel) {
        prepareHistoryPanel (panel);
        // The controls over the display left out: they ease into their look over a few paints.
        for (auto* child : panel.getChildren())
            child->setVisible (false);
        for (int k = 0; k < LimiterPanel::ringSize; ++k)
            panel.pushGainReduction (-3.0f - 2.0f * std::sin (static_cast<float> (k) * 0.3f));
        panel.targetLufs = -16.0f;
    };
    for (const float zoom : { 1.0f, 1.25f })
    {
        sorbel::test::paintOnThisThreadIn (0);
        MasteringChainProcessor processor;
        LimiterPanel kept (processor.getValueTreeState());
        prepare (kept);
        Values values;
        const int w = static_cast<int> (std::ceil (770.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
        juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
        for (size_t step = 0; step <= changes.size(); ++step)
        {
            if (step > 0)
                changes[step - 1].second (values);
            // Two frames a step: the first after the change, the second with nothing changed.
            for (int frame = 0; frame < 2; ++frame)
            {
                LimiterPanel fresh (processor.getValueTreeState());
                prepare (fresh);
                for (auto* panel : { &kept, &fresh })
                {
                    feed (*panel, values);
                    panel->takeHistoryRepaintArea();
                    juce::Graphics g (panel == &kept ? a : b);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    panel->paintEntireComponent (g, true);
                }
                EXPECT_EQ (differingRows (a, b, a.getBounds()), 0)
                    << (step == 0 ? "start" : changes[step - 1].first) << " at zoom " << zoom << ", frame " << frame;
            }
        }
    }
    sorbel::test::paintOnThisThreadIn (0);
}

// What the grid labels look like does not hang on the process's past: JUCE resolves a font given
// only by description through the default look-and-feel and keeps the layouts of drawn texts in a
// cache shared by the whole process, keyed by the description. After a panel painted under JUCE's
// own default, a panel's first paint under the editor's (its texts drawn through JUCE) is, row for
// row, its second paint (the texts it keeps, laid out by the raster itself).
TEST (LimiterHistoryRaster, GridLabelsLookTheSameWhateverLookAndFeelTheProcessHadBefore)
{
    const auto paintedTimes = [] (int paints)
    {
        MasteringChainProcessor processor;
        LimiterPanel panel (processor.getValueTreeState());
        prepareHistoryPanel (panel);
        for (auto* child : panel.getChildren())
            child->setVisible (false);
        juce::Image image (juce::Image::RGB, 770, 180, true);
        for (int paint = 0; paint < paints; ++paint)
        {
            panel.takeHistoryRepaintArea();
            juce::Graphics g (image);
            panel.paintEntireComponent (g, true);
        }
        return image;
    };
    {
        juce::LookAndFeel_V4 jucesOwn;
        juce::LookAndFeel::setDefaultLookAndFeel (&jucesOwn);
        sorbel::test::paintOnThisThreadIn (0);
        paintedTimes (1);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    sorbel::test::ScopedMasteringDefault editorsDefault;
    sorbel::test::paintOnThisThreadIn (0);
    const auto first = paintedTimes (1), second = paintedTimes (2);
    EXPECT_EQ (differingRows (first, second, first.getBounds()), 0);
}

// The frame timer leaves its walk of the history's content out while nothing the display reads
// moved since a walk that found nothing to repaint. Two panels fed alike, one walking every frame
// as before, each frame painted through its timer's area into an image of its own: the areas are
// the same every frame and the images the same pixel for pixel after every frame. Stretches
// where the display holds still (no reduction in the shown part of the ring while pushes go on,
// the loudness between entries, the readouts still) between reduction bursts (one of them in the
// ring alone, the live reduction staying at none), loudness entries,
// readouts changing, the time zoom, the mode and the power changing (the whole panel repainted),
// a control over the display repainted on its own now and then (a frame of the display begun
// outside the timer's area), and the gain-reduction display alone for a while (its span's text
// keyed in place of the interval between pushes). Window zooms 1.0 and 1.25.
// The reference: a panel that forgets its last walk was quiet before each frame, so its frame
// timer walks the history's content every frame.
namespace sorbel
{
struct LimiterPanelWalkProbe
{
    static void forgetQuietWalk (LimiterPanel& panel) noexcept { panel.lastWalkQuiet = false; }
};
} // namespace sorbel

TEST (LimiterHistoryRaster, QuietFramesLeaveTheTimersWalkOutAndChangeNoPixel)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    for (const float zoom : { 1.0f, 1.25f })
    {
        sorbel::test::paintOnThisThreadIn (0);
        MasteringChainProcessor processor;
        LimiterPanel skipping (processor.getValueTreeState()), walking (processor.getValueTreeState());
        for (auto* panel : { &skipping, &walking })
        {
            prepareHistoryPanel (*panel);
            panel->targetLufs = -16.0f;
            panel->integratedLufs = -15.0f;
            panel->liveShortTerm = -14.0f;
        }
        const int w = static_cast<int> (std::ceil (770.0f * zoom)), h = static_cast<int> (std::ceil (180.0f * zoom));
        juce::Image a (juce::Image::RGB, w, h, true), b (juce::Image::RGB, w, h, true);
        const auto transform = juce::AffineTransform::translation (13.0f, 6.0f).scaled (zoom);
        juce::Random random (11);
        int differing = 0, firstDiffering = -1, areasDiffering = 0, firstAreaDiffering = -1;
        constexpr int frames = 420;
        for (int frame = 0; frame < frames; ++frame)
        {
            const bool burst = (frame >= 20 && frame < 30) || (frame >= 120 && frame < 124) || (frame >= 200 && frame < 203) || (frame >= 300 && frame < 303);
            const float gr = burst ? -2.0f - 6.0f * random.nextFloat() : 0.0f;
            // One burst reaches the ring alone, the live reduction staying at none.
            const float live = frame >= 200 && frame < 203 ? 0.0f : gr;
            const bool entry = frame == 60 || frame == 150 || frame == 330;
            const float entryValue = -12.0f - 0.01f * static_cast<float> (frame);
            for (auto* panel : { &skipping, &walking })
            {
                panel->pushGainReduction (gr);
                panel->grBarLive = live;
                // The shown part of the ring short at first, so a burst soon leaves it.
                panel->historyTimeZoom = frame < 380 ? 0.15f : 1.0f;
                const int mode = frame >= 230 && frame < 250 ? 1 : (frame >= 360 && frame < 390 ? 0 : 2);
                if (panel->getHistoryMode() != mode)
                    panel->setHistoryMode (mode);
                if (entry)
                    panel->loudnessHistory[static_cast<size_t> (panel->loudnessHistoryCount++)] = entryValue;
                // The right end at the last entry (no time-driven scroll: twins alike).
                panel->historyScroll = static_cast<float> (panel->loudnessHistoryCount);
                if (frame == 80 || frame == 170)
                    panel->liveShortTerm -= 1.5f;
                if (frame == 90)
                    panel->integratedLufs = -14.5f;
            }
            test::setReal (processor, pid::limPower, frame >= 340 && frame < 350 ? 0.0f : 1.0f);
            std::array<juce::Rectangle<int>, 2> areas;
            for (size_t i = 0; i < 2; ++i)
            {
                auto& panel = i == 0 ? skipping : walking;
                if (&panel == &walking)
                    LimiterPanelWalkProbe::forgetQuietWalk (panel);
                areas[i] = panel.takeFrameRepaintArea (1.0f);
                if (frame == 0)
                    areas[i] = panel.getLocalBounds();
            }
            if (areas[0] != areas[1])
            {
                ++areasDiffering;
                if (firstAreaDiffering < 0)
                    firstAreaDiffering = frame;
            }
            for (size_t i = 0; i < 2; ++i)
            {
                auto& panel = i == 0 ? skipping : walking;
                juce::Graphics g (i == 0 ? a : b);
                g.addTransform (transform);
                if (! areas[i].isEmpty())
                {
                    juce::Graphics::ScopedSaveState save (g);
                    g.reduceClipRegion (areas[i]);
                    panel.paintEntireComponent (g, true);
                }
                // A control over the display repainted on its own.
                if (frame % 41 == 7)
                {
                    g.reduceClipRegion (panel.resetZoomButton.getBounds());
                    panel.paintEntireComponent (g, true);
                }
            }
            const auto region = skipping.getLocalBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer().getIntersection (a.getBounds());
            const int rows = differingRows (a, b, region);
            if (rows != 0 && firstDiffering < 0)
                firstDiffering = frame;
            differing += rows;
        }
        EXPECT_EQ (areasDiffering, 0) << "zoom " << zoom << ": repaint areas differ, first at frame " << firstAreaDiffering;
        EXPECT_EQ (differing, 0) << "zoom " << zoom << ": rows differ, first at frame " << firstDiffering;
        // Most frames hold still; none is left out without the shortcut.
        EXPECT_GT (skipping.getHistoryWalksSkipped(), frames / 3) << "zoom " << zoom;
        EXPECT_EQ (walking.getHistoryWalksSkipped(), 0) << "zoom " << zoom;
        std::cout << "zoom " << zoom << ": " << skipping.getHistoryWalksSkipped() << " of " << frames << " walks left out\n";
    }
    sorbel::test::paintOnThisThreadIn (0);
}
