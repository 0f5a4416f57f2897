// What the compressor panel draws (transfer graph, gain-reduction meter), how the mouse zooms and
// pans the graph, and the panel's tip areas.

#include "ui/panels/CompressorPanel.h"

#include "ui/raster/DisplayRaster.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel
{
namespace
{
constexpr float halfSpanDb = 36.0f; // each axis spans 72 dB at zoom 1
constexpr float minZoom = 0.5f, maxZoom = 8.0f;

juce::Colour mapped (juce::uint32 argb)
{
    return sorbel::mapThemeColour (juce::Colour (argb));
}

juce::Colour theme (int column)
{
    return sorbel::themePaletteColour (column);
}

// Replaces the colour's own alpha rather than multiplying it. The value is held to 0..1 first, so
// the conversion to eight bits cannot wrap around.
juce::Colour withAlpha (juce::Colour c, float alpha)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f)));
}

juce::Colour accent (float alpha)
{
    return withAlpha (mapped (0xff1cb8ba), alpha);
}

// These fonts serve both for measuring the caption boxes and for drawing into them; a size changed
// at only one of the two uses would cut or misplace the text.
juce::Font thresholdFont() { return sorbel::makeUiFont (7.5f, true); }
juce::Font zoomFont() { return sorbel::makeMonoFont (12.5f, true); }
juce::Font axisFont() { return sorbel::makeUiFont (7.0f); }
} // namespace

// Three pieces that meet without a step: unity below the knee, slope 1 / r above it, a parabola
// between. With t = -20, k = 6, r = 4 and m = 0, an input of -17 gives -17 - 0.75 * 36 / 12 =
// -19.25, the same as the upper line's -20 + 3 / 4. The ratio must not be 0.
float CompressorPanel::staticCurveDb (float x, float t, float k, float r, float m) noexcept
{
    float y;
    // A knee this narrow is drawn as a hard corner, which also keeps the parabola's division by 2k
    // away from zero.
    if (k < 0.05f)
        y = x <= t ? x : t + (x - t) / r;
    else if (x <= t - k / 2.0f)
        y = x;
    else if (x >= t + k / 2.0f)
        y = t + (x - t) / r;
    else
    {
        // Distance into the knee from its lower end, 0 to k; the bend grows with its square, so
        // the slope starts at 1 and reaches 1 / r at the top.
        const float d = x - t + k / 2.0f;
        y = x + (1.0f / r - 1.0f) * d * d / (2.0f * k);
    }
    return y + m;
}

// The view is centred on the curve's corner: threshold on the input axis, threshold plus makeup on
// the output axis, each shifted by the pan offset. Threshold -20, makeup 4, zoom 2 and no offset
// give inputs -38..-2 and outputs -34..2. Turning either knob therefore moves the axes as well as
// the curve.
CompressorPanel::Axes CompressorPanel::getAxes() const noexcept
{
    const auto thr = static_cast<float> (thresholdKnob.getValue());
    const auto mk = static_cast<float> (makeupKnob.getValue());
    const float hx = halfSpanDb / zoomX, hy = halfSpanDb / zoomY;
    const float cx = thr + offsetX, cy = thr + mk + offsetY;
    return { cx - hx, cx + hx, cy - hy, cy + hy };
}

// Not clamped: a value outside the axis lands outside graphRect, so callers either clamp the
// result or draw under a clip.
float CompressorPanel::inputToX (float v) const noexcept
{
    const auto a = getAxes();
    return graphRect.getX() + (v - a.xlo) / (a.xhi - a.xlo) * graphRect.getWidth();
}

// Measured up from the bottom edge, because pixel y grows downwards while level grows upwards.
float CompressorPanel::outputToY (float v) const noexcept
{
    const auto a = getAxes();
    return graphRect.getBottom() - (v - a.ylo) / (a.yhi - a.ylo) * graphRect.getHeight();
}

// The knee reported by the running compressor wins while it is above 0; otherwise the graph shows
// the KNEE holder's value.
float CompressorPanel::graphKnee() const noexcept
{
    return effectiveKneeDb > 0.0f ? effectiveKneeDb : static_cast<float> (kneeHolder.getValue());
}

// FLEX scales down the part of the ratio above 1, by at most three quarters at flex 1 and state 0.
// Ratio 5 then gives 0.25 * 4 + 1 = 2; as the state rises to 1 the result returns to 5 and there
// is no separate curve to draw.
std::optional<float> CompressorPanel::flexCurveRatio() const noexcept
{
    const auto ratio = static_cast<float> (ratioKnob.getValue());
    const auto flex = static_cast<float> (flexKnob.getValue());
    // Written as a negated comparison so that NaN also counts as off.
    if (! (flex > 0.0f))
        return std::nullopt;
    // The same formula stands in takeCurveValues and paintGraphStill. Change all three together,
    // or the dashed curve and the live point will follow different ratios.
    const float flexRatio = (1.0f - (1.0f - flexState) * flex * 0.75f) * (ratio - 1.0f) + 1.0f;
    if (! (std::abs (flexRatio - ratio) > 0.05f))
        return std::nullopt;
    return flexRatio;
}

// Samples 121 inputs evenly from the left edge to the right, 0.6 dB apart at zoom 1. The end
// points lie on the graph's sides, which the shading in paintGraphStill relies on when it closes
// the shape. Points may lie above or below the graph; the caller's clip cuts them.
juce::Path CompressorPanel::buildCurvePath (float ratio) const
{
    const auto a = getAxes();
    const auto thr = static_cast<float> (thresholdKnob.getValue());
    const auto mk = static_cast<float> (makeupKnob.getValue());
    const float knee = graphKnee();
    juce::Path path;
    for (int i = 0; i <= 120; ++i)
    {
        const float x = a.xlo + (a.xhi - a.xlo) * static_cast<float> (i) / 120.0f;
        const juce::Point<float> p { inputToX (x), outputToY (staticCurveDb (x, thr, knee, ratio, mk)) };
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

// Combines the current axes with the curve values stored by the last takeCurveValues or
// paintGraphStill, so one of those has to run after a knob or the flex state changes for the point
// to match the drawn curve.
std::optional<juce::Point<float>> CompressorPanel::getLivePoint() const
{
    const auto a = getAxes();
    const float in = inputLevelDb;
    // A level up to 1 dB beyond either end still gets a point, held at the edge by the clamp
    // below, so it does not vanish right at the border.
    if (! (in > a.xlo - 1.0f && in < a.xhi + 1.0f))
        return std::nullopt;
    const float xp = juce::jlimit (graphRect.getX(), graphRect.getRight(), inputToX (in));
    // Makeup is passed as 0 so that out - in is the gain change alone; the makeup is added once,
    // further down. The ratio is kept at 1 or more so the curve cannot expand.
    const float out = staticCurveDb (in, lastThresholdDb, lastKneeDb, juce::jmax (effectiveRatio, 1.0f), 0.0f);
    // Both values are 0 or negative, so the larger one is the smaller reduction. For input -10,
    // threshold -20, ratio 4 and no knee the curve asks for -7.5 dB; while the meter reads only -3
    // dB the point stands above the curve at -3, and it settles as the meter catches up.
    const float reduction = juce::jmax (juce::jmin (out - in, 0.0f), liveGainReductionDb);
    // Clamped on the output axis: the input axis's limits would pull the point off the curve
    // whenever makeup moves the output axis.
    const float y = juce::jlimit (a.ylo, a.yhi, in + reduction + static_cast<float> (makeupKnob.getValue()));
    const float yp = juce::jlimit (graphRect.getY(), graphRect.getBottom(), outputToY (y));
    return juce::Point<float> { xp, yp };
}

//==================================================================================================
void CompressorPanel::paint (juce::Graphics& g)
{
    const bool hasGraph = graphRect.getWidth() > 0.0f && graphRect.getHeight() > 0.0f;
    {
        // Where the graph goes as its kept image, the image's opaque pixels cover every device
        // pixel inside it: the background goes around it (the graph repaints every frame), and
        // a paint within it (around the live point) fills none.
        juce::Graphics::ScopedSaveState save (g);
        const auto inside = graphRect.reduced (1.0f).toNearestInt();
        // This is the same test paintGraph makes, so the background is left out only where the
        // kept image is about to be drawn.
        const bool kept = hasGraph && sorbel::raster::deviceAreaOf (g, graphRect);
        // A clip wholly inside the kept image needs no background at all, which is the usual case
        // when only the live point moves.
        if (! kept || ! inside.contains (g.getClipBounds()))
        {
            if (kept)
                g.excludeClipRegion (inside);
            g.fillAll (sorbel::panelBackgroundColour());
        }
    }
    if (hasGraph)
        paintGraph (g);
    // The meter is painted here only while the gauge's worker is not rendering it; otherwise it
    // would be drawn twice.
    if (! barGauge.isWorkerRendering())
        paintGainReduction (g, grMeterRect, liveGainReductionDb, heldGainReductionDb, static_cast<float> (rangeKnob.getValue()));
    // The selection rectangle comes last so that it lies over the graph, and only once the drag
    // has passed its start distance.
    if (rectMoved && zoomRect.getWidth() > 0.0f && zoomRect.getHeight() > 0.0f)
    {
        g.setColour (withAlpha (theme (sorbel::textColumn), 0.08f));
        g.fillRect (zoomRect);
        g.setColour (withAlpha (theme (sorbel::textColumn), 0.85f));
        g.drawRect (zoomRect, 1.0f);
    }
}

void CompressorPanel::paintGraph (juce::Graphics& g)
{
    // What does not move with the signal (plate, grid, knee zone, threshold, curves, zoom factor)
    // is kept as an image of device pixels, redrawn when the settings, the view, the skin or the
    // size change; the live point and the captions over it are drawn on it each frame.
    const auto device = sorbel::raster::deviceAreaOf (g, graphRect);
    // Without a usable device area nothing can be kept, so both layers are drawn straight into the
    // target. The order matters: the still part also stores the curve values the live part reads.
    if (! device)
    {
        paintGraphStill (g);
        paintGraphLive (g);
        return;
    }
    // The flex state moves with the signal; it changes the picture only through the flex-flow
    // curve, which is drawn only while it stands apart from the static curve.
    const auto flexCurve = flexCurveRatio();
    // The key has to hold every value that alters the still picture. A new input to
    // paintGraphStill that is not added here would leave the old image on screen. FLEX and the
    // flex state enter only as the resulting curve ratio, with -1 for no curve, so a moving state
    // does not force rebuilds while that curve is hidden.
    sorbel::raster::Key still;
    still.addPlacement (*device);
    still << graphRect << sorbel::currentThemeIndex() << sorbel::panelBackgroundColour().getARGB() << mapped (0xff1cb8ba).getARGB()
        << theme (sorbel::outlineColumn).getARGB() << theme (sorbel::textColumn).getARGB()
        << static_cast<float> (thresholdKnob.getValue()) << static_cast<float> (ratioKnob.getValue())
        << static_cast<float> (makeupKnob.getValue()) << (flexCurve ? *flexCurve : -1.0f) << graphKnee()
        << zoomX << zoomY << offsetX << offsetY << resetButton.getBounds().getX() << resetButton.getBounds().getWidth();
    if (! stillGraph.isValid() || still.h != stillGraphKey)
    {
        // One image pixel per device pixel, without an alpha channel; hence the fill with the
        // panel background below, which supplies what lies under edge pixels the graph covers only
        // in part.
        stillGraph = juce::Image (juce::Image::RGB, device->bounds.getWidth(), device->bounds.getHeight(), true);
        juce::Graphics sg (stillGraph);
        // Lets paintGraphStill draw in panel coordinates, exactly as it does straight to the
        // screen.
        sg.addTransform (device->toImage());
        sg.setColour (sorbel::panelBackgroundColour());
        sg.fillAll();
        paintGraphStill (sg);
        stillGraphKey = still.h;
        ++stillGraphBuilds;
    }
    else
        takeCurveValues(); // the curve values the live point reads are those of this paint
    sorbel::raster::drawAtDevicePixels (g, *device, stillGraph);
    paintGraphLive (g);
}

// Sets what paintGraphStill would set, without drawing, for paints that reuse the kept image and
// for setLiveInput. Unlike flexCurveRatio it applies no 0.05 limit, so the live point follows even
// a small flex change that gets no dashed curve.
void CompressorPanel::takeCurveValues()
{
    const auto thr = static_cast<float> (thresholdKnob.getValue());
    const auto ratio = static_cast<float> (ratioKnob.getValue());
    const auto flex = static_cast<float> (flexKnob.getValue());
    lastThresholdDb = thr;
    lastKneeDb = juce::jmax (graphKnee(), 0.0f);
    lastMakeupDb = static_cast<float> (makeupKnob.getValue());
    const float flexRatio = flex > 0.0f ? (1.0f - (1.0f - flexState) * flex * 0.75f) * (ratio - 1.0f) + 1.0f : ratio;
    // The lower of the two ratios, so flex can only soften the curve the live point follows.
    effectiveRatio = juce::jmin (flexRatio, ratio);
}

// Must cover everything paintGraphLive draws for the point, since setLiveInput repaints nothing
// else while the still part holds; a larger dot or wider line there needs larger boxes here.
juce::RectangleList<int> CompressorPanel::livePointArea() const
{
    juce::RectangleList<int> area;
    const auto live = getLivePoint();
    if (! live)
        return area;
    // The line fills the column of its whole x from the graph's top to its bottom; the dot's
    // edge pixels reach a little past its box. A pixel of margin each way, and both within the
    // graph's clip.
    const auto clip = graphRect.toNearestInt();
    // Truncated just as paintGraphLive truncates it for the line. An x of 100.7 gives column 100,
    // and the box takes 99 to 101.
    const int column = static_cast<int> (live->x);
    area.addWithoutMerging (juce::Rectangle<int> (column - 1, clip.getY(), 3, clip.getHeight()).getIntersection (clip));
    area.addWithoutMerging (juce::Rectangle<float> (live->x - 4.0f, live->y - 4.0f, 8.0f, 8.0f).getSmallestIntegerContainer().expanded (1).getIntersection (clip));
    // A caption the point's boxes reach goes whole into the area: the renderer's rectangle-list
    // clip scales the levels of a glyph's rows that it cuts by 255/256.
    GraphCaptions captions;
    placeAxisCaptions (captions);
    for (const auto& box : { captions.in, captions.out })
    {
        const auto glyphs = box.getSmallestIntegerContainer().expanded (2);
        if (area.intersectsRectangle (glyphs))
            area.add (glyphs.getIntersection (clip));
    }
    return area;
}

// Each hold is updated on every call, even when nothing is redrawn, because a hold has to see all
// readings. The bar and the painted readout keep separate holds and shown values, so one redrawing
// does not affect the other's threshold.
void CompressorPanel::setLive (const CompressorLive& live)
{
    // Local copies of the last published values; they go back to the atomics only when the reading
    // has moved enough.
    float barLive = gaugeGainReductionDb.load(), barHeld = gaugeHeldGainReductionDb.load();
    if (takeGainReduction (live.gainReductionDb, gaugeHold.update (live.gainReductionDb), barLive, barHeld))
    {
        gaugeGainReductionDb.store (barLive);
        gaugeHeldGainReductionDb.store (barHeld);
        // Raised after both values are stored, so a gauge thread that sees the flag also sees
        // values at least as new as these.
        gaugeChanged.store (true);
    }
    // Done before setLiveInput, because the live point's height depends on liveGainReductionDb.
    if (takeGainReduction (live.gainReductionDb, paintHold.update (live.gainReductionDb), liveGainReductionDb, heldGainReductionDb))
        repaint (grMeterRect.toNearestInt().expanded (3));

    // Compared with the last values taken, not with the previous pass, so slow drift adds up: from
    // -60.0, a level of -60.1 is passed over and -60.2 is taken.
    if (std::abs (live.inputLevelDb - inputLevelDb) >= 0.15f || std::abs (live.flexState - flexState) >= 0.01f
        || std::abs (live.effectiveKneeDb - effectiveKneeDb) >= 0.05f)
        setLiveInput (live.inputLevelDb, live.flexState, live.effectiveKneeDb);
}

// Compares the flex curve and the knee before and after taking the new values to decide between
// repainting the whole graph and only the point's surroundings.
juce::RectangleList<int> CompressorPanel::setLiveInput (float levelDb, float flex, float kneeDb)
{
    const auto flexCurveBefore = flexCurveRatio();
    const float kneeBefore = graphKnee();
    inputLevelDb = levelDb;
    flexState = flex;
    effectiveKneeDb = kneeDb;

    juce::RectangleList<int> areas;
    // Exact comparison is intended: both values go into the still image's key, so any difference
    // makes the next paint rebuild the image, and the whole area has to be repainted with it.
    if (flexCurveRatio() != flexCurveBefore || graphKnee() != kneeBefore)
        areas.add (graphRect.toNearestInt().expanded (3)); // the still part changes
    else
    {
        // Refreshed before livePointArea, so that the area is worked out for the place where the
        // coming paint will draw the point.
        takeCurveValues();
        // Starts from everywhere the point was painted since the last request; leaving any of it
        // out would leave a trail of old dots and lines.
        areas = drawnLivePoint;
        areas.add (livePointArea());
        // One rectangle around where the point was and where it goes: JUCE's renderer puts the
        // kept still picture through a clip of several rectangles by way of an edge table cut
        // rectangle by rectangle, which costs more than painting the whole graph.
        areas = juce::RectangleList<int> (areas.getBounds());
    }
    // The repaint asked for below covers these places, so the record starts afresh and the next
    // paint adds the new position.
    drawnLivePoint.clear();
    for (const auto& r : areas)
        repaint (r);
    return areas;
}

// Draws from back to front: plate, grid, unity line, knee zone, threshold, shading, curves, zoom
// factor. It runs either on the target or on the kept image, and stores the curve values for the
// live layer as it goes.
void CompressorPanel::paintGraphStill (juce::Graphics& g)
{
    const float gx = graphRect.getX(), gy = graphRect.getY(), gw = graphRect.getWidth(), gh = graphRect.getHeight();
    const auto a = getAxes();
    const auto thr = static_cast<float> (thresholdKnob.getValue());
    const auto ratio = static_cast<float> (ratioKnob.getValue());
    const auto mk = static_cast<float> (makeupKnob.getValue());
    const auto flex = static_cast<float> (flexKnob.getValue());
    const float knee = graphKnee();

    g.setColour (mapped (0xff000000));
    g.fillRect (graphRect);
    g.setColour (withAlpha (theme (sorbel::outlineColumn), 0.6f));
    g.drawRect (graphRect, 1.0f);

    juce::Graphics::ScopedSaveState outer (g);
    g.reduceClipRegion (graphRect.toNearestInt());

    // Grid every 6 dB of input; the threshold has its own line.
    g.setColour (withAlpha (mapped (0xff1e2430), 0.45f));
    // Starts at the first multiple of 6 inside the axis: with xlo = -56, ceil (-9.33) * 6 = -54.
    // Positions are cut to whole units to keep the lines crisp.
    for (float v = 6.0f * std::ceil (a.xlo / 6.0f); v <= a.xhi; v += 6.0f)
        if (std::abs (v - thr) > 0.1f)
            g.fillRect (static_cast<float> (static_cast<int> (inputToX (v))), gy, 1.0f, gh);

    g.setColour (withAlpha (mapped (0xff2a3445), 0.55f));
    // Output equal to input. It joins the corners only while both axes cover the same levels; with
    // makeup the output axis moves up and the line sinks.
    g.drawLine (gx, outputToY (a.xlo), gx + gw, outputToY (a.xhi), 0.8f);

    const float xt = inputToX (thr);
    // From 1 dB up the knee is shown as a shaded zone; below that, two faint lines beside the
    // threshold stand in for it.
    if (knee >= 1.0f)
    {
        const float x1 = juce::jlimit (gx, gx + gw, inputToX (thr - knee / 2.0f));
        const float x2 = juce::jlimit (gx, gx + gw, inputToX (thr + knee / 2.0f));
        const float xtLimited = juce::jlimit (gx, gx + gw, xt);
        const float cy = gy + gh / 2.0f;
        juce::ColourGradient gradient (accent (0.0f), x1, cy, accent (0.0f), x2, cy, false);
        // Places the brightest point at the threshold even when one side of the zone is cut off by
        // the graph: limits 0 and 60 with the threshold at 20 put it at one third. A zone squeezed
        // to half a unit or less uses the middle, which avoids dividing by almost nothing.
        gradient.addColour (x2 <= x1 + 0.5f ? 0.5 : juce::jlimit (0.0, 1.0, static_cast<double> ((xtLimited - x1) / (x2 - x1))), accent (0.22f));
        g.setGradientFill (gradient);
        g.fillRect (x1, gy, juce::jmax (x2 - x1, 1.0f), gh);
        g.setColour (accent (0.28f));
        g.drawVerticalLine (static_cast<int> (x1), gy, gy + gh);
        g.drawVerticalLine (static_cast<int> (x2), gy, gy + gh);
        g.setColour (accent (0.18f));
        g.drawVerticalLine (static_cast<int> (xtLimited), gy, gy + gh);
    }
    else
    {
        g.setColour (accent (0.22f));
        g.drawVerticalLine (static_cast<int> (xt) - 1, gy, gy + gh);
        g.drawVerticalLine (static_cast<int> (xt) + 1, gy, gy + gh);
    }

    g.setColour (accent (0.5f));
    g.fillRect (static_cast<float> (static_cast<int> (xt)), gy, 1.0f, gh);

    const auto captions = getGraphCaptions();
    g.setColour (accent (0.75f));
    g.setFont (thresholdFont());
    g.drawText (captions.thresholdText, captions.threshold, juce::Justification::centredLeft, false);

    // The live layer draws right after this and reads these values through getLivePoint, so they
    // must be those of the picture just drawn.
    lastThresholdDb = thr;
    lastKneeDb = juce::jmax (knee, 0.0f);
    lastMakeupDb = mk;

    const float flexRatio = flex > 0.0f ? (1.0f - (1.0f - flexState) * flex * 0.75f) * (ratio - 1.0f) + 1.0f : ratio;
    const auto flexCurve = flexCurveRatio();
    effectiveRatio = juce::jmin (flexRatio, ratio);

    const auto curve = buildCurvePath (ratio);
    {
        juce::Graphics::ScopedSaveState inner (g);
        g.reduceClipRegion (graphRect.toNearestInt());

        // Closes the curve along unity raised by the makeup, the output an uncompressed signal
        // would have, so the shaded area is the gain reduction at each input.
        auto shading = curve;
        shading.lineTo (gx + gw, outputToY (a.xhi + mk));
        shading.lineTo (gx, outputToY (a.xlo + mk));
        shading.closeSubPath();
        g.setColour (mapped (0xff1cb8ba).withAlpha (static_cast<juce::uint8> (20)));
        g.fillPath (shading);

        if (flexCurve)
        {
            juce::Path dashed;
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.3f).createDashedStroke (dashed, buildCurvePath (*flexCurve), dashes, 2);
            g.setColour (withAlpha (mapped (0xffe6ce34), 0.85f));
            g.fillPath (dashed);
        }

        // Two faint copies, 0.7 above and below, give the curve a soft edge before the bright
        // stroke goes on top.
        g.setColour (mapped (0xff1cb8ba).withAlpha (static_cast<juce::uint8> (0x29)));
        g.strokePath (curve, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, -0.7f));
        g.strokePath (curve, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 0.7f));
        g.setColour (accent (0.92f));
        g.strokePath (curve, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (withAlpha (theme (sorbel::textColumn), 0.38f));
    g.setFont (zoomFont());
    g.drawText (captions.zoomText, captions.zoom, juce::Justification::centredLeft, false);
}

// Relies on the curve values left by paintGraphStill or takeCurveValues, so it has to run after
// one of them in the same paint.
void CompressorPanel::paintGraphLive (juce::Graphics& g)
{
    const float gy = graphRect.getY(), gh = graphRect.getHeight();
    GraphCaptions captions;
    placeAxisCaptions (captions);
    juce::Graphics::ScopedSaveState outer (g);
    g.reduceClipRegion (graphRect.toNearestInt());

    const auto area = livePointArea();
    // Recorded even if the clip then skips the drawing; a spare entry costs a slightly larger
    // repaint, a missing one would leave an old point on screen.
    drawnLivePoint.add (area);
    if (const auto live = getLivePoint(); live && g.clipRegionIntersects (area.getBounds()))
    {
        const float in = inputLevelDb;
        // How far the level has come through the knee, 0 to 1, or a plain step at the threshold
        // when there is no knee. Threshold -20, knee 10 and level -22.5 give 0.25, which the
        // smoothing below turns into about 0.16 of the way to the second colour.
        const float amount = lastKneeDb > 0.01f ? juce::jlimit (0.0f, 1.0f, (in - (lastThresholdDb - lastKneeDb / 2.0f)) / lastKneeDb)
                                                : (in > lastThresholdDb ? 1.0f : 0.0f);
        const auto colour = withAlpha (mapped (0xff3ac878), 0.55f)
                                .interpolatedWith (withAlpha (mapped (0xffcc3344), 0.65f), (3.0f - 2.0f * amount) * amount * amount);
        g.setColour (colour);
        g.drawVerticalLine (static_cast<int> (live->x), gy, gy + gh);
        g.setColour (withAlpha (colour, 0.85f));
        // Clipped to its box first: the renderer builds the dot's edge table over the clip's
        // bounds, which would be the graph's whole height (the same pixels either way).
        const juce::Rectangle<float> dot (live->x - 4.0f, live->y - 4.0f, 8.0f, 8.0f);
        juce::Graphics::ScopedSaveState inner (g);
        if (g.reduceClipRegion (dot.getSmallestIntegerContainer().expanded (1)))
            g.fillEllipse (dot);
    }

    // The captions only where the clip reaches them (a frame that moves the point repaints only
    // around it); a pixel of margin for the glyphs' edges.
    const bool in = g.clipRegionIntersects (captions.in.getSmallestIntegerContainer().expanded (2));
    const bool out = g.clipRegionIntersects (captions.out.getSmallestIntegerContainer().expanded (2));
    if (! in && ! out)
        return;
    g.setColour (withAlpha (theme (sorbel::dimTextColumn), 0.3f));
    g.setFont (axisFont());
    if (in)
        g.drawText ("IN", captions.in, juce::Justification::centredRight, false);
    if (out)
        g.drawText ("OUT", captions.out, juce::Justification::centredLeft, false);
}

namespace
{
// Gaps of 2 units keep the captions a whole pixel apart at the smallest window zoom (0.8).
constexpr float captionGap = 2.0f;

// Rounded up with one unit to spare, so that a fractional text width does not get its last glyph
// cut.
float captionWidth (const juce::Font& f, const juce::String& text)
{
    return std::ceil (f.getStringWidthFloat (text)) + 1.0f;
}
} // namespace

// Fills only the out and in boxes and leaves the other fields as they are. It works from the
// rounded graph rectangle, the same one the painting clips to.
void CompressorPanel::placeAxisCaptions (GraphCaptions& c) const
{
    const auto box = graphRect.toNearestInt().toFloat();
    const float gx = box.getX(), gy = box.getY(), gw = box.getWidth(), gh = box.getHeight();
    const float capH = juce::jmin (gh, 9.0f);
    // The captions' font is built in: their widths are measured once.
    static const float outWidth = captionWidth (axisFont(), "OUT"), inWidth = captionWidth (axisFont(), "IN");
    c.out = { gx, gy, juce::jmin (gw, outWidth), capH };

    const float inW = juce::jmin (gw, inWidth);
    const auto reset = resetButton.getBounds().toFloat();
    // IN ends 2 units left of RESET, but never so far left that its box would start before the
    // graph. While the button has no size, the graph's right edge is used.
    const float inRight = reset.isEmpty() ? box.getRight() : juce::jmax (gx + inW, reset.getX() - captionGap);
    c.in = { inRight - inW, box.getBottom() - capH, inW, capH };
}

CompressorPanel::GraphCaptions CompressorPanel::getGraphCaptions() const
{
    constexpr float gap = captionGap;
    const auto box = graphRect.toNearestInt().toFloat();
    const float gx = box.getX(), gy = box.getY(), gw = box.getWidth();
    const auto widthOf = captionWidth;

    GraphCaptions c;
    placeAxisCaptions (c);

    // Only zoomX is shown; the mouse code and resetView set both zooms to the same value.
    c.zoomText = juce::String::fromUTF8 ("\xc3\x97") + juce::String (zoomX, 1);
    c.zoom = { gx + 5.0f, c.out.getBottom() + gap, juce::jmax (0.0f, juce::jmin (widthOf (zoomFont(), c.zoomText), gw - 5.0f)), 16.0f };

    const auto thr = static_cast<float> (thresholdKnob.getValue());
    c.thresholdText = juce::String (static_cast<int> (thr)) + "dB";
    const float xt = inputToX (thr), thresholdW = widthOf (thresholdFont(), c.thresholdText);
    // Right of the line, or left of it where the right would run out of the graph; below the
    // zoom factor where the top row is taken.
    auto label = juce::Rectangle<float> (xt + 2.0f, gy + 2.0f, thresholdW, 10.0f);
    // With the graph ending at 200, the line at 180 and a text 25 wide, the right-hand label would
    // end at 207, so it moves to 153..178. If the left has no room either, it stays on the right
    // and the clip cuts it.
    if (label.getRight() > box.getRight() && xt - 2.0f - thresholdW >= gx)
        label.setX (xt - 2.0f - thresholdW);
    // Tested after the side is chosen, since only the final x tells whether the label meets OUT or
    // the zoom factor.
    if (label.intersects (c.out.expanded (gap)) || label.intersects (c.zoom.expanded (gap)))
        label.setY (c.zoom.getBottom() + gap);
    c.threshold = label;
    return c;
}

namespace
{
// The meter's bar plate and the bar's length for a reduction, as paintGainReduction lays them out.
struct MeterLayout
{
    float f, b;
};

// The footer under the bar takes up to 30 units and the bar gets the rest: a height of 130 gives
// 30 and 100. An area of 30 or less has no bar at all.
MeterLayout meterLayoutOf (juce::Rectangle<float> area)
{
    const float f = juce::jmin (area.getHeight(), 30.0f);
    return { f, area.getHeight() - f };
}

// Grows from the top: -6 dB fills a quarter of the plate. Readings above 0 give no bar, and those
// beyond -24 dB stay at full length.
float barLength (const MeterLayout& l, float liveDb) { return juce::jlimit (0.0f, 1.0f, liveDb / -24.0f) * l.b; }
} // namespace

// Has to use the same length and the same 0.5 unit minimum as paintGainReduction, so that the
// rectangle reported and the bar drawn agree.
juce::RectangleList<float> CompressorPanel::gainReductionBars (juce::Rectangle<float> area, float liveDb)
{
    juce::RectangleList<float> bars;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return bars;
    if (const float length = barLength (meterLayoutOf (area), liveDb); length > 0.5f)
        bars.addWithoutMerging ({ area.getX(), area.getY(), area.getWidth(), length });
    return bars;
}

void CompressorPanel::paintGainReduction (juce::Graphics& g, juce::Rectangle<float> area, float liveDb, float heldDb, float rangeDb,
                                          sorbel::ThreadedGauge::LayerPass pass)
{
    using Pass = sorbel::ThreadedGauge::LayerPass;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    // A whole pass sets both flags. The still parts come in two blocks around the bar, because the
    // plate lies under it and the outline, range line and ticks over it.
    const bool still = pass != Pass::dynamicOnly, moving = pass != Pass::staticOnly;
    const auto l = meterLayoutOf (area);
    const float f = l.f, b = l.b;
    const juce::Rectangle<float> bar (x, y, w, b);

    if (still)
    {
        g.setColour (mapped (0xff07080b));
        g.fillRoundedRectangle (bar, 2.0f);
    }

    const float length = barLength (l, liveDb);
    if (moving && length > 0.5f)
    {
        const auto c = mapped (0xfff3f3f2);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (static_cast<juce::uint8> (245)), x, y,
                                                 c.withAlpha (static_cast<juce::uint8> (20)), x, y + length, false));
        g.fillRoundedRectangle ({ x, y, w, length }, 2.0f);
    }

    if (still)
    {
        g.setColour (theme (sorbel::outlineColumn).withAlpha (static_cast<juce::uint8> (0x80)));
        g.drawRoundedRectangle (bar, 2.0f, 0.7f);

        // At the full 24 dB the line would coincide with the bottom of the plate, so it is left
        // out.
        if (rangeDb < 23.9f)
        {
            const float yr = y + b * juce::jlimit (0.0f, 1.0f, rangeDb / 24.0f);
            const float dashes[] = { 4.0f, 3.0f };
            g.setColour (mapped (0xffced0d3).withAlpha (static_cast<juce::uint8> (0x8c)));
            g.drawDashedLine ({ x + 1.0f, yr, x + w - 1.0f, yr }, dashes, 2, 1.0f);
        }

        g.setColour (theme (sorbel::dimTextColumn).withAlpha (static_cast<juce::uint8> (0x38)));
        for (const float t : { 6.0f, 12.0f, 18.0f })
            g.fillRect (x, static_cast<float> (static_cast<int> (y + b * t / 24.0f)), w, 1.0f);
    }

    // The upper 19 units of the footer hold the number and the remainder holds "GR": a full footer
    // of 30 leaves 11. In a lower footer the number's box keeps its height and is shifted up by
    // half of what is missing.
    const float footer = juce::jmin (f, 19.0f);
    if (moving)
    {
        // Less than 0.05 dB of held reduction is shown as a dim 0.0, which also keeps a minus sign
        // off a rounded zero.
        const bool none = heldDb > -0.05f;
        const auto colour = none ? theme (sorbel::dimTextColumn) : heldDb < -12.0f ? mapped (0xffe0402e) : mapped (0xffeaedf0);
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xf2)));
        // The number needs 30 units, so on a narrower meter its box extends equally past both
        // sides; setLive widens its repaint for this.
        const float boxWidth = juce::jmax (30.0f, w);
        const juce::Rectangle<float> box (x + (w - boxWidth) / 2.0f, y + b - (19.0f - footer) / 2.0f, boxWidth, 19.0f);
        sorbel::drawFixedWidthNumber (g, none ? 0.0 : static_cast<double> (heldDb), box, sorbel::makeMonoFont (9.0f, true), false);
    }

    if (still)
    {
        g.setColour (theme (sorbel::dimTextColumn).withAlpha (static_cast<juce::uint8> (0x8c)));
        g.setFont (sorbel::makeUiFont (7.5f, true));
        g.drawText ("GR", juce::Rectangle<float> (x, y + b + footer, w, f - footer), juce::Justification::centred, false);
    }
}

//==================================================================================================
void CompressorPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (graphRect.contains (e.position) ? juce::MouseCursor::UpDownLeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

// A press only records the starting state; mouseDrag works out the view from it. The right button
// starts a zoom rectangle, any other press a zoom drag, or a pan with Shift held. A press outside
// the graph starts nothing.
void CompressorPanel::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    const auto p = e.position;
    if (! graphRect.contains (p))
        return;
    if (e.mods.isRightButtonDown())
    {
        rectActive = true;
        rectMoved = false;
        pressPoint = p;
        zoomRect = {};
        return;
    }
    const auto a = getAxes();
    // The pressed place as fractions of the graph, y from the top, together with the levels that
    // lie there. The zoom drag uses both to keep those levels under the place where the button
    // went down.
    anchorFx = juce::jlimit (0.0f, 1.0f, (p.x - graphRect.getX()) / juce::jmax (graphRect.getWidth(), 1.0f));
    anchorFy = juce::jlimit (0.0f, 1.0f, (p.y - graphRect.getY()) / juce::jmax (graphRect.getHeight(), 1.0f));
    anchorX = a.xlo + (a.xhi - a.xlo) * anchorFx;
    anchorY = a.yhi - (a.yhi - a.ylo) * anchorFy;
    dragging = true;
    panning = e.mods.isShiftDown();
    dragPressPoint = p;
    startZoomX = zoomX;
    startZoomY = zoomY;
    startOffsetX = offsetX;
    startOffsetY = offsetY;
}

void CompressorPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (rectActive)
    {
        if (! rectMoved)
        {
            // Up to 5 units of movement still counts as a click, so a slightly shaky press does
            // not flash a rectangle.
            if (pressPoint.getDistanceFrom (p) <= 5.0f)
                return;
            rectMoved = true;
        }
        const auto spanned = juce::Rectangle<float> (pressPoint, p).getIntersection (graphRect);
        zoomRect = spanned.getWidth() < 0.0f || spanned.getHeight() < 0.0f ? juce::Rectangle<float>() : spanned;
        repaint();
        return;
    }
    if (! dragging)
        return;
    const float dx = p.x - dragPressPoint.x, dy = p.y - dragPressPoint.y;
    if (panning)
    {
        // Dragging the full width moves the view by one full span, so the curve stays with the
        // pointer: at zoom 1 and 200 units wide, 50 to the right lowers offsetX by 18 dB. Working
        // from the start values rather than the last event keeps rounding from building up.
        offsetX = startOffsetX - (halfSpanDb / zoomX) * 2.0f * dx / juce::jmax (graphRect.getWidth(), 1.0f);
        offsetY = startOffsetY + (halfSpanDb / zoomY) * 2.0f * dy / juce::jmax (graphRect.getHeight(), 1.0f);
    }
    else
    {
        const auto thr = static_cast<float> (thresholdKnob.getValue());
        const auto mk = static_cast<float> (makeupKnob.getValue());
        // Right or up zooms in, left or down zooms out. The exponential makes equal distances
        // equal factors: 100 units multiply the zoom by about 1.49, and 100 back undo it.
        const float z = juce::jlimit (minZoom, maxZoom, startZoomX * std::exp ((dx - dy) * 0.004f));
        zoomX = zoomY = z;
        // The formula in getAxes solved for the offset, so that the pressed level keeps its
        // fraction of the axis at the new zoom. A change to how getAxes centres the view has to be
        // carried over here and into mouseUp.
        offsetX = anchorX + (1.0f - 2.0f * anchorFx) * halfSpanDb / z - thr;
        offsetY = anchorY + (2.0f * anchorFy - 1.0f) * halfSpanDb / z - (thr + mk);
    }
    repaint();
}

// Only the rectangle has anything to finish here; zoom and pan drags have already set the view as
// they moved.
void CompressorPanel::mouseUp (const juce::MouseEvent&)
{
    if (! rectActive)
        return;
    // A rectangle less than 8 units wide or high is dropped and the view stays as it was.
    if (rectMoved && zoomRect.getWidth() >= 8.0f && zoomRect.getHeight() >= 8.0f)
    {
        const auto a = getAxes();
        const float gx = graphRect.getX(), gy = graphRect.getY();
        const float gw = juce::jmax (graphRect.getWidth(), 1.0f), gh = juce::jmax (graphRect.getHeight(), 1.0f);
        const float spanX = a.xhi - a.xlo, spanY = a.yhi - a.ylo;
        // Pixel edges turned back into levels with the axes still in force, before the zoom below
        // changes them.
        const float top = a.yhi - spanY * (zoomRect.getY() - gy) / gh;
        const float bottom = a.yhi - spanY * (zoomRect.getBottom() - gy) / gh;
        const float left = a.xlo + spanX * (zoomRect.getX() - gx) / gw;
        const float right = a.xlo + spanX * (zoomRect.getRight() - gx) / gw;
        // Both axes share one zoom, so the longer side decides and the whole rectangle fits: 12 dB
        // wide by 18 dB high gives a half span of 9 and zoom 4. Anything under 9 dB on both sides
        // ends at the limit of 8.
        const float half = juce::jmax (top - bottom, right - left) / 2.0f;
        const float z = juce::jlimit (minZoom, maxZoom, halfSpanDb / juce::jmax (half, 0.5f));
        const auto thr = static_cast<float> (thresholdKnob.getValue());
        const auto mk = static_cast<float> (makeupKnob.getValue());
        zoomX = zoomY = z;
        offsetX = (left + right) / 2.0f - thr;
        offsetY = (top + bottom) / 2.0f - (thr + mk);
    }
    // Cleared for small or unmoved rectangles too, so that the next paint removes the outline and
    // the next drag starts from nothing.
    rectActive = rectMoved = false;
    zoomRect = {};
    repaint();
}

void CompressorPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (graphRect.contains (e.position))
        resetView();
}

// Zero offsets bring the curve's corner back to the middle, since getAxes centres on threshold and
// makeup.
void CompressorPanel::resetView()
{
    zoomX = zoomY = 1.0f;
    offsetX = offsetY = 0.0f;
    repaint();
}

juce::String CompressorPanel::getTipKeyAt (juce::Point<float> p) const
{
    // The meter is tested first with a margin around it, so where that margin reaches over the
    // graph the meter's tip wins.
    if (grMeterRect.expanded (3.0f, 12.0f).contains (p))
        return "COMP.GR";
    if (graphRect.contains (p))
        return "COMP.CURVE";
    return {};
}
} // namespace sorbel
