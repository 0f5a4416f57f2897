// The de-esser panel's band display: background, header pills, the units' shapes and readouts,
// and the view's zoom, pan and reset.

#include "ui/panels/DeEsserPanel.h"
#include "ui/raster/DisplayRaster.h"
#include "ui/style/ViewSpan.h"

#include "ui/panels/PanelParameters.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <array>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{

// Paints the de-esser's band display and turns mouse gestures on it into a new visible range of
// frequency and depth. The four view limits are the state both halves share: the mouse handlers
// and resetView write them and ask for a repaint, and xOfFrequency and yOfDepth read them to place
// the grid, curves and readouts. A paint runs background, display, header pills, captions and then
// the zoom rectangle. Inside the display, a kept image supplies the still plate while curves and
// readouts are drawn over it, themselves reusing kept shapes and text. Nothing discards these by
// hand; a key of their inputs is compared at paint time, so a changed input is what causes a
// rebuild.
constexpr juce::uint32 unitAccent[] { 0xff14ce96, 0xffc6d42b };
// Height of the strip above the plot. At a view starting at 0 dB the baseline is 13 px below the
// display's top, so readoutLayout's 13 px row lands exactly in this strip.
constexpr float readoutRow = 13.0f;
const float fullLogLo = std::log (DeEsserPanel::fullMinHz), fullLogHi = std::log (DeEsserPanel::fullMaxHz);
// The narrowest frequency view the zoom gestures ask for. Being a span of natural logs, it is a
// fixed ratio between the two ends, not a number of Hz.
const float minLogSpan = 0.1f * (fullLogHi - fullLogLo);

juce::Colour mappedAccent (int unit)
{
    // The accent is mapped twice here, and paintBandCurve maps the result again, while an enabled
    // header pill maps it once. The colours match if the theme map leaves its own output
    // unchanged.
    return mapThemeColour (mapThemeColour (juce::Colour (unitAccent[unit])));
}

// Expects q within 0 to 1, as makeBandCurve supplies. The slope is zero at both ends, so a tapered
// curve leaves the zero line without a corner; 0.25 gives about 0.16 and 0.5 gives 0.5.
float smoothStep (float q) { return q * q * (3.0f - 2.0f * q); }

// The last labels made on this thread, by the bits of their value and their kind.
juce::String keptLabel (float value, int kind, juce::String (*make) (float))
{
    struct Kept
    {
        juce::uint32 bits = 0;
        // No caller passes -1, so an unused slot can't match, not even for the value 0 whose bits
        // equal the default.
        int kind = -1;
        juce::String text;
    };
    thread_local std::array<Kept, 32> kept;
    thread_local size_t next = 0;

    // Comparing bits makes the match exact. The maker is not compared, so a kind must stand for
    // one way of writing the number; two makers under one kind would hand back each other's text.
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    for (const auto& k : kept)
        if (k.kind == kind && k.bits == bits)
            return k.text;

    // The slots are reused in turn: after slot 31 comes slot 0, overwriting the oldest label
    // whether or not it was used lately.
    auto& slot = kept[next];
    next = (next + 1) % kept.size();
    slot = { bits, kind, make (value) };
    return slot.text;
}

// Moves p towards q by d (nothing for a direction too short to have one).
juce::Point<float> towards (juce::Point<float> p, juce::Point<float> q, float d)
{
    const auto v = q - p;
    const float length = v.getDistanceFromOrigin();
    // The step is not capped at q, so d should be no longer than the segment. From (0, 0) towards
    // (3, 4) with d = 1 the result is (0.6, 0.8).
    return length <= 0.0001f ? p : p + v * (d / length);
}
} // namespace

//==================================================================================================
juce::Rectangle<float> DeEsserPanel::getPlotArea() const noexcept
{
    // The height is held at 1 px or more, so a display shorter than the readout row still gives a
    // usable area to map depth over.
    return { displayArea.getX(), displayArea.getY() + readoutRow, displayArea.getWidth(),
             juce::jmax (displayArea.getHeight() - readoutRow, 1.0f) };
}

float DeEsserPanel::xOfFrequency (float hz) const noexcept
{
    // Equal ratios take equal widths: with a view of 100 to 10000 Hz, 1000 Hz falls in the middle.
    // Frequencies outside the view give x outside the display, so callers test the range or rely
    // on clipping.
    const float lo = std::log (viewMinHz), span = juce::jmax (std::log (viewMaxHz) - lo, 0.000001f);
    return displayArea.getX() + displayArea.getWidth() * (std::log (juce::jmax (hz, 1.0f)) - lo) / span;
}

float DeEsserPanel::yOfDepth (float db) const noexcept
{
    const auto plot = getPlotArea();
    // Depth is a positive number of dB and grows downwards. With a view of 0 to 24 dB over a 240
    // px plot, 6 dB lies 60 px below the plot's top. The result is not clamped.
    return plot.getY() + (db - viewLoDb) / juce::jmax (viewHiDb - viewLoDb, 0.000001f) * plot.getHeight();
}

// Frequency goes back to the full range, depth to 0 up to defaultHiDb, which is a separate limit
// from the maxDepthDb that zooming out may reach.
void DeEsserPanel::resetView()
{
    viewMinHz = fullMinHz;
    viewMaxHz = fullMaxHz;
    viewLoDb = 0.0f;
    viewHiDb = defaultHiDb;
    repaint();
}

//==================================================================================================
void DeEsserPanel::paint (juce::Graphics& g)
{
    {
        // The kept display's opaque pixels cover every device pixel inside it: the background
        // goes around it.
        juce::Graphics::ScopedSaveState save (g);
        // The 1 px inset lets the background reach slightly under the display's edge. Without a
        // device area no kept image will be drawn, so nothing is excluded. The enclosing braces
        // matter too: the exclusion must end before paintDisplay draws in the same place.
        if (! displayArea.isEmpty() && raster::deviceAreaOf (g, displayArea))
            g.excludeClipRegion (displayArea.reduced (1.0f).toNearestInt());
        g.fillAll (panelBackgroundColour());
    }
    // Nothing of the display lands outside its whole pixels.
    if (g.clipRegionIntersects (displayArea.getSmallestIntegerContainer()))
        paintDisplay (g, displayArea);

    for (int u = 0; u < 2; ++u)
    {
        const auto& h = headerArea[static_cast<size_t> (u)];
        if (h.getWidth() <= 0 || h.getHeight() <= 1)
            continue;
        const bool enabled = unitEnabled (u);
        // The cast selects withAlpha's 0 to 255 overload, whereas the other branch passes a float
        // from 0 to 1. 0xd9 is 217, so both alphas are about 0.85.
        g.setColour (enabled ? mapThemeColour (juce::Colour (unitAccent[u])).withAlpha (static_cast<juce::uint8> (0xd9))
                             : mapThemeColour (juce::Colour (0xff16191f)).withAlpha (0.85f));
        // Half a pixel is left free above and below: a 16 px header gets a pill from 0.5 to 15.5.
        // This is why headers of height 1 or less are skipped above.
        g.fillRoundedRectangle (h.toFloat().withTrimmedTop (0.5f).withHeight (static_cast<float> (h.getHeight()) - 1.0f), 3.0f);
        g.setColour (enabled ? juce::Colour (0xff000000) : themePaletteColour (13).withAlpha (static_cast<juce::uint8> (0xd9)));
        g.setFont (makeUiFont (9.5f));
        g.drawText ("D" + juce::String (u + 1), h, juce::Justification::centred, false);
    }

    for (size_t u = 0; u < 2; ++u)
    {
        const auto& w = weightKnob[u];
        if (w.getWidth() <= 0)
            continue;
        // Halfway between a point 6 px inside the threshold knob's left edge and one 11.5 px right
        // of the weight knob's centre. With those at 106 and 91.5, cx is 98.75.
        const float cx = (static_cast<float> (threshKnob[u].getX()) + 6.0f + w.getBounds().toFloat().getCentreX() + 11.5f) / 2.0f;
        const float cy = w.getBounds().toFloat().getCentreY();
        juce::Graphics::ScopedSaveState saved (g);
        // A quarter turn anticlockwise about the caption's centre, so the 52 by 10 box below ends
        // up 10 wide and 52 high. The saved state keeps the second unit's turn from adding to the
        // first.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
        g.setFont (makeMonoFont (8.0f));
        g.setColour (themePaletteColour (14).withAlpha (static_cast<juce::uint8> (0xbf)));
        g.drawText ("WEIGHT", juce::Rectangle<float> (cx - 26.0f, cy - 5.0f, 52.0f, 10.0f), juce::Justification::centred, false);
    }

    if (zoomActive && zoomRect.getWidth() > 0.0f && zoomRect.getHeight() > 0.0f)
    {
        g.setColour (themePaletteColour (13).withAlpha (static_cast<juce::uint8> (0x14)));
        g.fillRect (zoomRect);
        g.setColour (themePaletteColour (13).withAlpha (static_cast<juce::uint8> (0xd9)));
        g.drawRect (zoomRect, 1.0f);
    }
}

float DeEsserPanel::displayBaseline (juce::Rectangle<float> r) const noexcept
{
    // The 0 dB line, held 12 px inside the display so that grid and readouts keep a place when the
    // view is panned deeper. The curves use yOfDepth (0) directly and may start above it. As the
    // gestures keep viewLoDb at 0 or more, y0 is at most 13 px below the top, and the lower bound
    // acts only on displays under 25 px high.
    const float y0 = yOfDepth (0.0f);
    return y0 < r.getY() + 12.0f ? r.getY() + 12.0f : juce::jmin (r.getBottom() - 12.0f, y0);
}

void DeEsserPanel::paintDisplay (juce::Graphics& g, juce::Rectangle<float> r)
{
    // What does not move with the reductions (plate, grid, labels, the MAX GR lines) is kept as
    // an image of device pixels, drawn again when the view, the limits, the skin, the size or
    // where the display lies within its pixels change; the shapes and readouts go over it.
    const auto device = raster::deviceAreaOf (g, r);
    // With no device area to match, both layers are drawn straight into g, and keep stays off for
    // the live one.
    if (! device)
    {
        paintDisplayStill (g, r);
        paintDisplayLive (g, r);
        return;
    }
    raster::Key key;
    key.addPlacement (*device);
    // Everything paintDisplayStill reads has to be in this key, or the old plate stays up after
    // that input changes. The RESET button's bounds belong here because grid labels beneath it are
    // left out.
    key << r << currentThemeIndex() << panelBackgroundColour().getARGB() << themePaletteColour (3).getARGB()
        << themePaletteColour (14).getARGB() << mapThemeColour (juce::Colour (0xff000000)).getARGB()
        << mappedAccent (0).getARGB() << mappedAccent (1).getARGB() << viewMinHz << viewMaxHz << viewLoDb << viewHiDb
        << static_cast<float> (maxGrKnob[0].getValue()) << static_cast<float> (maxGrKnob[1].getValue())
        << resetButton.getBounds().toFloat();
    if (! stillDisplay.isValid() || key != stillDisplayKey)
    {
        // The image has no alpha channel, so it is first filled with the panel background; pixels
        // the plate covers partly at its edges then blend with the right colour.
        stillDisplay = juce::Image (juce::Image::RGB, device->bounds.getWidth(), device->bounds.getHeight(), true);
        juce::Graphics sg (stillDisplay);
        // Lets paintDisplayStill work in the panel's own coordinates, the same ones it uses when
        // drawing directly.
        sg.addTransform (device->toImage());
        sg.setColour (panelBackgroundColour());
        sg.fillAll();
        paintDisplayStill (sg, r);
        stillDisplayKey = key;
        ++stillDisplayBuilds;
    }
    raster::drawAtDevicePixels (g, *device, stillDisplay);
    paintDisplayLive (g, r, true);
}

void DeEsserPanel::paintDisplayStill (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto outline = themePaletteColour (3), dim = themePaletteColour (14);
    g.setColour (mapThemeColour (juce::Colour (0xff000000)));
    g.fillRect (r);
    g.setColour (outline.withAlpha (0.6f));
    g.drawRect (r, 1.0f);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (r.getSmallestIntegerContainer());

    const float baseline = displayBaseline (r);

    // The RESET button sits in the display's lower left corner; grid labels it would cover are
    // left out rather than drawn under it.
    const auto underReset = [reset = resetButton.getBounds()] (juce::Rectangle<int> label) { return label.intersects (reset); };

    // Frequency grid.
    g.setFont (juce::Font (7.0f));
    for (const float f : { 30.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f, 30000.0f })
    {
        if (f < viewMinHz || f > viewMaxHz)
            continue;
        // Cutting x to a whole number puts the 1 px line on one column of logical pixels instead
        // of spreading it faintly over two.
        const int x = static_cast<int> (xOfFrequency (f));
        g.setColour (outline.withAlpha (0.18f));
        g.fillRect (juce::Rectangle<float> (static_cast<float> (x), baseline, 1.0f, r.getBottom() - baseline));
        g.setColour (dim.withAlpha (0.3f));
        const auto label = frequencyGridLabel (f);
        const juce::Rectangle<int> box (x - 10, static_cast<int> (r.getBottom()) - 10, 20, 10);
        if (! underReset (box))
            g.drawText (label, box, juce::Justification::centred, true);
    }

    g.setColour (outline.withAlpha (0.45f));
    g.fillRect (juce::Rectangle<float> (r.getX(), static_cast<float> (static_cast<int> (baseline)), r.getWidth(), 1.0f));

    // Depth grid.
    const float range = juce::jmax (viewHiDb - viewLoDb, 0.5f);
    // The step follows the visible range to keep the number of lines moderate: a range of 30 dB
    // gives 6 dB steps, 24 gives 3, 12 gives 2, 6 gives 1 and 3 gives 0.5.
    const float t = range > 24.0f ? 6.0f : range > 12.0f ? 3.0f : range > 6.0f ? 2.0f : range > 3.0f ? 1.0f : 0.5f;
    g.setFont (juce::Font (6.5f));
    // Starts at the first multiple of t at or below the top of the view in depth: from 4 dB with t
    // = 3 the first line is 6. The small allowance keeps the last line when repeated adding
    // overshoots slightly.
    for (float n = std::ceil (juce::jmax (viewLoDb, 0.0f) / t) * t; n <= viewHiDb + 0.0001f; n += t)
    {
        const float y = yOfDepth (n);
        // Zero is skipped because the baseline already marks it. The 4 px margins keep lines and
        // labels clear of the baseline and the lower edge.
        if (n < t / 2.0f || y < baseline + 4.0f || y > r.getBottom() - 4.0f)
            continue;
        const int yi = static_cast<int> (y);
        g.setColour (outline.withAlpha (0.16f));
        g.fillRect (juce::Rectangle<float> (r.getX(), static_cast<float> (yi), r.getWidth(), 1.0f));
        g.setColour (dim.withAlpha (0.28f));
        // Tenths are needed for the 0.5 dB step alone; the other steps are whole numbers.
        const auto label = depthGridLabel (n, t < 0.99f);
        const juce::Rectangle<int> leftBox (static_cast<int> (r.getX()) + 2, yi - 4, 24, 9);
        if (! underReset (leftBox))
            g.drawText (label, leftBox, juce::Justification::centredLeft, false);
        // Needs no test against the RESET button, which sits at the left.
        g.drawText (label, static_cast<int> (r.getRight()) - 26, yi - 4, 24, 9, juce::Justification::centredRight, false);
    }

    // Each unit's MAX GR limit, enabled or not.
    for (size_t u = 0; u < 2; ++u)
    {
        const auto x = static_cast<float> (maxGrKnob[u].getValue());
        // A knob at practically zero gets no line.
        if (x < 0.005f)
            continue;
        const float limit = maxGrLimitDb (x);
        if (limit < viewLoDb || limit > viewHiDb)
            continue;
        const float y = yOfDepth (limit);
        const float dashes[] { 4.0f, 3.0f };
        g.setColour (mappedAccent (static_cast<int> (u)).withAlpha (0.55f));
        g.drawDashedLine (juce::Line<float> (r.getX() + 1.0f, y, r.getRight() - 1.0f, y), dashes, 2, 1.0f);
    }
}

// With keep set, curve shapes and readout text come from members that outlive the paint; otherwise
// they are made afresh. The curves go first so that the readouts stay legible over them.
void DeEsserPanel::paintDisplayLive (juce::Graphics& g, juce::Rectangle<float> r, bool keep)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (r.getSmallestIntegerContainer());
    const float baseline = displayBaseline (r);

    paintBandCurve (g, 0, keep);
    paintBandCurve (g, 1, keep);

    for (int u = 0; u < 2; ++u)
    {
        const auto readout = readoutLayout (u);
        if (! readout.shown)
            continue;
        g.setFont (readout.font);
        g.setColour (readout.colour);
        if (keep)
            readoutLines.drawText (g, readout.label, readout.labelBox, juce::Justification::centredLeft);
        else
            g.drawText (readout.label, readout.labelBox, juce::Justification::centredLeft, false);
        drawFixedWidthNumber (g, readout.value, readout.numberBox, readout.font, false, keep ? &readoutLines : nullptr);
    }
    juce::ignoreUnused (baseline);
}

DeEsserPanel::Readout DeEsserPanel::readoutLayout (int u) const
{
    // Readouts of the held reduction over each enabled unit's frequency, kept 74 px apart.
    Readout readout;
    // The untouched Readout returned here is what makes paintDisplayLive skip the unit through its
    // shown flag.
    if (! unitEnabled (u))
        return readout;
    const auto r = displayArea;
    const float baseline = displayBaseline (r);
    readout.font = makeMonoFont (11.0f, true);
    const auto& font = readout.font;
    auto& metrics = readoutMetrics;
    // Text widths are measured again when the font differs from the last one used, not at each
    // paint.
    if (! metrics.valid || metrics.font != font)
    {
        metrics.font = font;
        metrics.zero = font.getStringWidthFloat ("0");
        metrics.label = { font.getStringWidthFloat ("D1"), font.getStringWidthFloat ("D2") };
        metrics.valid = true;
    }
    // Both markers are worked out whichever unit is asked for, so the two separate calls agree on
    // how the pair was spread.
    std::array<float, 2> markerX { xOfFrequency (static_cast<float> (freqKnob[0].getValue())),
                                   xOfFrequency (static_cast<float> (freqKnob[1].getValue())) };
    const bool both = unitEnabled (0) && unitEnabled (1);
    if (both && std::abs (markerX[0] - markerX[1]) < 74.0f)
    {
        // The pair is spread evenly about its midpoint: markers at 100 and 120 move to 73 and 147.
        // At equal positions D1 takes the left.
        const float mid = (markerX[0] + markerX[1]) / 2.0f;
        const bool firstLower = markerX[0] <= markerX[1];
        markerX[firstLower ? 0 : 1] = mid - 37.0f;
        markerX[firstLower ? 1 : 0] = mid + 37.0f;
    }
    // Centres the row between the display's top and the baseline when there is spare height;
    // otherwise the row sits directly above the baseline.
    const float rowY = baseline - 13.0f - juce::jmax ((baseline - r.getY() - 13.0f) / 2.0f, 0.0f);
    const float zero = metrics.zero;
    const float held = heldGr[static_cast<size_t> (u)];
    // Held reduction is negative dB. Anything shallower than 0.05 would round to about 0.0, so it
    // is shown as a dim zero.
    const bool active = held <= -0.05f;
    juce::Colour colour = themePaletteColour (14).withAlpha (static_cast<juce::uint8> (0xa6));
    if (active)
    {
        const auto a = mappedAccent (u);
        // Moves a channel one sixth of the way to white: 0 becomes 42 and 255 stays 255.
        auto lighten = [] (juce::uint8 v) { return static_cast<juce::uint8> (255.0f - (255.0f - v) * 0.8333333f); };
        colour = juce::Colour (lighten (a.getRed()), lighten (a.getGreen()), lighten (a.getBlue()), a.getAlpha());
    }
    const float v = active ? held : 0.0f;
    // Width is reserved from the value in tenths: two digits and a point take 2.4 zeros, a third
    // digit one more, and a minus sign half. For -12.3, n is 123 and the width is 3.9 zeros.
    const int n = juce::roundToInt (std::abs (v) * 10.0f);
    float numberWidth = zero * 2.4f;
    if (n >= 100)
        numberWidth += zero;
    if (v < 0.0f && n > 0)
        numberWidth += zero / 2.0f;
    readout.label = u == 0 ? "D1" : "D2";
    const float L = metrics.label[static_cast<size_t> (u & 1)], gap = 0.7f * zero;
    // Centres label, gap and number as one group on the marker, so the group shifts slightly when
    // the number gains a digit.
    const float x = markerX[static_cast<size_t> (u)] - (gap + L + numberWidth) / 2.0f;
    readout.shown = true;
    readout.colour = colour;
    readout.value = v;
    readout.labelBox = { x, rowY, L, 13.0f };
    readout.numberBox = { x + L + gap, rowY, numberWidth, 13.0f };
    return readout;
}

//==================================================================================================
juce::Path DeEsserPanel::makeBandCurve (int unit, bool& filled, float& strength) const
{
    juce::Path path;
    // Both outputs are set before the first early return, so callers can read them even when the
    // path comes back empty.
    filled = false;
    strength = 0.0f;
    const auto u = static_cast<size_t> (unit & 1);
    if (! unitEnabled (unit))
        return path;

    const auto r = displayArea;
    const float f0 = static_cast<float> (freqKnob[u].getValue());
    const float bw = static_cast<float> (bwKnob[u].getValue());
    const int id = modeBox[u].getSelectedId();
    // Turns the unit's negative reduction into a positive depth; a positive rawGr counts as none.
    const float J = juce::jmax (-rawGr[u], 0.0f);

    // Mode ids start at 1. Id 1 draws a bell, 2, 3, 4, 7 and 8 a flat top, 5 a high shelf, 6 the
    // adaptive sum, and 9 or above a low shelf. No selection, id 0, falls back to the bell.
    const int m = juce::jlimit (0, 8, id - 1);
    const bool adaptive = id == 6;
    const bool shelf = id == 5 || id >= 9;
    const bool lowShelf = m == 8;
    const bool flatTop = m == 1 || m == 2 || m == 3 || m == 6 || m == 7;

    const float ln2 = std::log (2.0f);
    const float lc = std::log (juce::jmax (f0, 1.0f));
    // Half the bandwidth in octaves, turned into natural-log units to match lc: a bandwidth of 1
    // gives about 0.35. The floors keep very narrow bands visible and the divisions by s sound.
    const float s = juce::jmax (bw * 0.5f * ln2, 0.1f);
    const float h = juce::jmax (bw * 0.5f * ln2, 0.05f);
    const float k = m == 6 ? 1.0f : m == 1 ? 2.0f : m == 2 ? 4.0f : m == 7 ? 11.0f : 8.0f;
    // The flat top's slope length; a larger k means steeper sides. k = 2 gives about 0.35 and k =
    // 11 about 0.06.
    const float e = juce::jmax (ln2 / k, 0.04f);
    // Sharpens the shelf for bandwidths under 0.7, from 1 there to 8 at 0.1. So w is about 0.31 at
    // a bandwidth of 1, while at 0.1 it reaches its floor of 0.05.
    const float E = bw >= 0.7f ? 1.0f
                               : 1.0f + 7.0f * juce::jlimit (0.0f, 1.0f, std::log (0.7f / juce::jmax (bw, 0.1f)) / std::log (7.0f));
    const float w = juce::jmax (juce::jmax (ln2 * 0.45f * juce::jmax (bw, 0.4f), 0.14f) / E, 0.05f);

    // SP ADAPT: the bands the audio side publishes, each a bell as deep as its reduction.
    const auto& peaks = unitBands[u];
    const int peakCount = juce::jlimit (0, 7, peaks.count);
    // The band's second value is a share of 24 dB, so 0.25 means -6 dB. Callers negate it to get a
    // depth.
    auto peakGainDb = [&peaks] (int b) { return -24.0f * juce::jlimit (0.0f, 1.0f, peaks.bands[static_cast<size_t> (b)].second); };

    // Takes the log of a frequency and gives a depth of 0 dB or more. The flat top does not use
    // it; its outline is built from corner points further down.
    auto shape = [&] (float z)
    {
        if (adaptive)
        {
            float sum = 0.0f;
            for (int b = 0; b < peakCount; ++b)
            {
                const float d = (z - std::log (juce::jmax (peaks.bands[static_cast<size_t> (b)].first, 1.0f))) / s;
                // Overlapping bands add up, so the drawn depth can exceed that of the deepest
                // band.
                sum += -peakGainDb (b) * std::exp (-0.5f * d * d);
            }
            return juce::jmax (0.0f, sum);
        }
        if (shelf)
        {
            // At the unit's frequency the shelf is at half of J; one w further into the shelf it
            // reaches about 0.88 of J, as long as w is above the 0.06 floor.
            const float t = std::tanh ((z - lc) / juce::jmax (w, 0.06f));
            return J * (lowShelf ? 0.5f - 0.5f * t : 0.5f + 0.5f * t);
        }
        const float d = (z - lc) / s;
        return J * std::exp (-0.5f * d * d);
    };

    // Colour strength, full from 18 dB on: 9 dB gives 0.5. The adaptive mode takes its deepest
    // band, not the sum that shapes its curve.
    float D = juce::jlimit (0.0f, 1.0f, J / 18.0f);
    if (adaptive)
    {
        D = 0.0f;
        for (int b = 0; b < peakCount; ++b)
            D = juce::jmax (D, juce::jlimit (0.0f, 1.0f, -peakGainDb (b) / 18.0f));
    }
    strength = D;

    const float viewLo = std::log (viewMinHz), viewHi = std::log (viewMaxHz);
    float a, b;
    if (adaptive)
    {
        // With no bands published the curve is a flat line at zero across the whole view.
        a = viewLo;
        b = viewHi;
        if (peakCount > 0)
        {
            a = 1.0e9f;
            b = -1.0e9f;
            for (int p = 0; p < peakCount; ++p)
            {
                const float lf = std::log (juce::jmax (peaks.bands[static_cast<size_t> (p)].first, 1.0f));
                a = juce::jmin (a, lf - s);
                b = juce::jmax (b, lf + s);
            }
        }
    }
    else if (shelf)
    {
        // A shelf runs to the view's edge on its open side and stops two widths past its frequency
        // on the other.
        a = lowShelf ? viewLo : lc - 2.0f * w;
        b = lowShelf ? lc + 2.0f * w : viewHi;
    }
    else if (flatTop)
    {
        a = lc - h - 2.0f * e;
        b = lc + h + 2.0f * e;
    }
    else
    {
        a = lc - 2.5f * s;
        b = lc + 2.5f * s;
    }
    // Cuts the curve to the view. If nothing of it remains, the path is returned empty, with
    // strength already set.
    a = juce::jmax (a, viewLo);
    b = juce::jmin (b, viewHi);
    if (a >= b)
        return path;

    // The same mapping as xOfFrequency for a value that is already a log, which spares an exp and
    // log per point.
    auto xOfLog = [&] (float z) { return r.getX() + r.getWidth() * (z - viewLo) / juce::jmax (viewHi - viewLo, 0.000001f); };
    const float xa = xOfLog (a), xb = xOfLog (b);
    const float y0 = yOfDepth (0.0f);

    if (flatTop && ! adaptive)
    {
        // Corners outside the visible part are pulled to its ends, so a band partly out of view
        // still gives an outline that runs left to right.
        const float xl = juce::jlimit (xa, xb, xOfLog (lc - h)), xr = juce::jlimit (xa, xb, xOfLog (lc + h));
        const float yd = yOfDepth (J);
        // Corner rounding is held to a share of the depth, the left slope and the top, and to 4
        // px. With a depth of 60 px, a slope of 5 and a top of 40 it is 3 px. At half a pixel or
        // less the corners are drawn sharp.
        const float rho = juce::jmin (0.4f * std::abs (yd - y0), 0.6f * juce::jmax (xl - xa, 0.0f), 0.5f * juce::jmax (xr - xl, 0.0f), 4.0f);
        const juce::Point<float> pa { xa, y0 }, pl { xl, yd }, pr { xr, yd }, pb { xb, y0 };
        path.startNewSubPath (pa);
        if (rho > 0.5f)
        {
            path.lineTo (towards (pl, pa, rho));
            path.quadraticTo (pl, towards (pl, pr, rho));
            path.lineTo (towards (pr, pl, rho));
            path.quadraticTo (pr, towards (pr, pb, rho));
            path.lineTo (pb);
        }
        else
        {
            path.lineTo (pl);
            path.lineTo (pr);
            path.lineTo (pb);
        }
    }
    else
    {
        // A shelf's open side starts or ends at its own depth; all other ends return to the zero
        // line.
        const bool startsAtZero = ! (shelf && lowShelf);
        const bool endsAtZero = ! (shelf && ! lowShelf);
        // About one point per pixel of width. At least two are needed because p divides by n - 1.
        const int n = juce::jmax (static_cast<int> (xb - xa), 2);
        path.startNewSubPath (xa, startsAtZero ? y0 : yOfDepth (shape (a)));
        for (int j = 0; j < n; ++j)
        {
            const float p = static_cast<float> (j) / static_cast<float> (n - 1);
            const float z = a + p * (b - a);
            // Over the outer 18% at a closed end the depth fades smoothly to zero, hiding the cut
            // where the shape was still above it. At p = 0.09, q is 0.5 and half the depth is
            // drawn.
            float q = 1.0f;
            if (startsAtZero && p < 0.18f)
                q = p / 0.18f;
            else if (endsAtZero && p > 0.82f)
                q = (1.0f - p) / 0.18f;
            path.lineTo (xOfLog (z), yOfDepth (smoothStep (q) * shape (z)));
        }
        if (endsAtZero)
            path.lineTo (xb, y0);
    }
    // Below about 0.18 dB of depth the curve gets its stroke but no fill.
    filled = D > 0.01f;
    return path;
}

juce::String DeEsserPanel::frequencyGridLabel (float hz)
{
    // The lambdas handed to keptLabel must capture nothing, since it takes a plain function
    // pointer. 500 gives "500" and 2000 gives "2k"; a fraction of a thousand would be dropped.
    return keptLabel (hz, 0, [] (float f) { return f >= 1000.0f ? juce::String (static_cast<int> (f / 1000.0f)) + "k" : juce::String (static_cast<int> (f)); });
}

juce::String DeEsserPanel::depthGridLabel (float db, bool tenths)
{
    // Tenths and whole numbers have separate kinds because the same depth reads differently: 6 is
    // "-6.0" here and "-6" below.
    if (tenths)
        return keptLabel (db, 1, [] (float n) { return "-" + juce::String (n, 1); });
    return keptLabel (db, 2, [] (float n) { return "-" + juce::String (juce::roundToInt (n)); });
}

void DeEsserPanel::paintBandCurve (juce::Graphics& g, int unit, bool keep)
{
    const auto u = static_cast<size_t> (unit & 1);
    const float y0 = yOfDepth (0.0f);
    // The area under the curve and its stroke, as Graphics::strokePath strokes at the context's
    // pixel scale: filled as they are, they give the pixels a fresh stroke gives.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto build = [&] (BandShape& shape) {
        shape.area.clear();
        shape.stroke.clear();
        const auto path = makeBandCurve (unit, shape.filled, shape.strength);
        shape.empty = path.isEmpty();
        if (shape.empty)
            return;
        if (shape.filled)
        {
            const auto bounds = path.getBounds();
            shape.area = path;
            // Closes the area along the zero line: down or up to y0 at the right end, then back to
            // the left end.
            shape.area.lineTo (bounds.getRight(), y0);
            shape.area.lineTo (bounds.getX(), y0);
            shape.area.closeSubPath();
        }
        juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (shape.stroke, path, {}, scale);
    };

    BandShape fresh;
    auto* shape = &fresh;
    if (keep)
    {
        // What makeBandCurve and the stroke are made from.
        const auto& peaks = unitBands[u];
        raster::Key key;
        // Anything new that makeBandCurve reads must be added here, or a kept shape outlives the
        // change. Colours are left out on purpose of the geometry, since they are applied below at
        // drawing time.
        key << (unitEnabled (unit) ? 1 : 0) << static_cast<float> (freqKnob[u].getValue()) << static_cast<float> (bwKnob[u].getValue())
            << modeBox[u].getSelectedId() << rawGr[u] << peaks.count << viewMinHz << viewMaxHz << viewLoDb << viewHiDb << displayArea << scale;
        for (const auto& band : peaks.bands)
            key << band.first << band.second;
        shape = &bandShapes[u];
        if (! shape->valid || shape->key != key)
        {
            build (*shape);
            shape->key = key;
            shape->valid = true;
        }
    }
    else
        build (fresh);
    if (shape->empty)
        return;

    const float D = shape->strength;
    const auto base = mappedAccent (unit);
    // Squaring D holds back the shift to red for small reductions: at D = 0.5 the mix is a
    // quarter. This tint colours the frequency marker line; the curve itself keeps the accent.
    const auto tint = mapThemeColour (base.interpolatedWith (mapThemeColour (juce::Colour (0xffcc3344)), D * D));
    const auto curveColour = mapThemeColour (base);

    if (shape->filled)
    {
        g.setColour (curveColour.withAlpha (D * 0.16f));
        g.fillPath (shape->area);
    }
    g.setColour (curveColour.withAlpha (0.78f + 0.22f * D));
    g.fillPath (shape->stroke);

    const auto f0 = static_cast<float> (freqKnob[static_cast<size_t> (unit & 1)].getValue());
    if (f0 >= viewMinHz && f0 <= viewMaxHz && y0 < displayArea.getBottom())
    {
        g.setColour (tint.withAlpha (static_cast<juce::uint8> (0x4c)));
        g.fillRect (juce::Rectangle<float> (static_cast<float> (static_cast<int> (xOfFrequency (f0))), y0, 1.0f, displayArea.getBottom() - y0));
    }
}

//==================================================================================================
// Mouse: header pills, rectangle zoom (right button), drag zoom and Shift-drag pan, reset. Depth
// maps over the plot, the same area the drawing uses.

void DeEsserPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (int u = 0; u < 2; ++u)
        if (headerArea[static_cast<size_t> (u)].toFloat().contains (p))
        {
            // The toggle goes through writeAsGesture and reads the current state from the
            // parameter, with "on" as the fallback. The click is used up even when the parameter
            // is not found.
            if (auto* en = parameters.getParameter (unitIds (u).en))
                writeAsGesture (*en, raw (unitIds (u).en, 1.0f) > 0.5f ? 0.0f : 1.0f);
            repaint();
            return;
        }
    if (! displayArea.contains (p) || resetButton.getBounds().toFloat().contains (p))
        return;

    if (e.mods.isRightButtonDown())
    {
        // Armed means the right button is down; the zoom becomes active once mouseDrag sees more
        // than 5 px of travel, so a plain right click changes nothing.
        zoomArmed = true;
        zoomActive = false;
        zoomStart = p;
        zoomRect = {};
        return;
    }
    const auto plot = getPlotArea();
    dragActive = true;
    dragPan = e.mods.isShiftDown();
    // The view at the press is kept because mouseDrag computes from it and the total travel;
    // rounding does not build up, and returning to the start restores the view.
    dragStart = p;
    dragStartMinHz = viewMinHz;
    dragStartMaxHz = viewMaxHz;
    dragStartLoDb = viewLoDb;
    dragStartHiDb = viewHiDb;
    // Where in the plot the press fell and, below, the frequency and depth there. A press in the
    // readout strip counts as the plot's top edge.
    anchorFracX = juce::jlimit (0.0f, 1.0f, (p.x - plot.getX()) / juce::jmax (plot.getWidth(), 1.0f));
    anchorFracY = juce::jlimit (0.0f, 1.0f, (p.y - plot.getY()) / juce::jmax (plot.getHeight(), 1.0f));
    anchorLogHz = std::log (viewMinHz) + (std::log (viewMaxHz) - std::log (viewMinHz)) * anchorFracX;
    anchorDb = viewLoDb + (viewHiDb - viewLoDb) * anchorFracY;
}

void DeEsserPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (zoomArmed)
    {
        if (! zoomActive && p.getDistanceFrom (zoomStart) <= 5.0f)
            return;
        zoomActive = true;
        // The rectangle is built from two opposite corners, so dragging in any direction works,
        // and it is cut to the display.
        zoomRect = juce::Rectangle<float> (zoomStart, p).getIntersection (displayArea);
        repaint();
        return;
    }
    if (! dragActive)
        return;

    const auto plot = getPlotArea();
    const float s0 = std::log (dragStartMaxHz) - std::log (dragStartMinHz);
    const float R0 = dragStartHiDb - dragStartLoDb;
    const float dx = p.x - dragStart.x, dy = p.y - dragStart.y;
    float lo, span, loDb, range;
    if (dragPan)
    {
        span = s0;
        // The content follows the pointer: dragging right by the full width lowers the start by
        // one whole span.
        lo = std::log (dragStartMinHz) - dx / juce::jmax (plot.getWidth(), 1.0f) * s0;
        range = R0;
        loDb = dragStartLoDb - dy / juce::jmax (plot.getHeight(), 1.0f) * R0;
    }
    else
    {
        // Right narrows the frequency span and up narrows the depth range, exponentially: 100 px
        // right leaves about 0.61 of the span, 100 px down widens the range about 1.65 times.
        // Subtracting the anchor's share then keeps the pressed point in place, until a limit
        // shifts the view.
        span = juce::jlimit (minLogSpan, fullLogHi - fullLogLo, std::exp (-0.005f * dx) * s0);
        lo = anchorLogHz - span * anchorFracX;
        range = juce::jlimit (4.0f, maxDepthDb, std::exp (0.005f * dy) * R0);
        loDb = anchorDb - range * anchorFracY;
    }
    // The shift to the lower limit comes first, then the one from the upper; the span itself is
    // kept.
    lo = juce::jmax (lo, fullLogLo);
    if (lo + span > fullLogHi)
        lo = fullLogHi - span;
    viewMinHz = std::exp (lo);
    viewMaxHz = std::exp (lo + span);
    // Stopping at 0 dB moves the deep end along, so the range does not shrink.
    viewLoDb = juce::jmax (loDb, 0.0f);
    viewHiDb = viewLoDb + range;
    repaint();
}

void DeEsserPanel::mouseUp (const juce::MouseEvent&)
{
    if (zoomArmed)
    {
        const auto r = displayArea;
        const auto plot = getPlotArea();
        // Each axis needs 8 px of its own to take part: a wide, flat rectangle zooms frequency and
        // leaves depth as it was.
        if (zoomActive && (zoomRect.getWidth() >= 8.0f || zoomRect.getHeight() >= 8.0f))
        {
            if (zoomRect.getWidth() >= 8.0f && r.getWidth() > 1.0f)
            {
                const float lo = std::log (viewMinHz), s = std::log (viewMaxHz) - lo;
                float left = lo + (zoomRect.getX() - r.getX()) / r.getWidth() * s;
                float right = lo + (zoomRect.getRight() - r.getX()) / r.getWidth() * s;
                // The limits are logs, so left and right must stay logs until after this call.
                fitViewSpan (left, right, minLogSpan, fullLogLo, fullLogHi);
                viewMinHz = std::exp (left);
                viewMaxHz = std::exp (right);
            }
            if (zoomRect.getHeight() >= 8.0f && plot.getHeight() > 1.0f)
            {
                const float lo = viewLoDb, hi = viewHiDb;
                // Depth is measured over the plot, not the whole display. With 0 to 24 dB over 240
                // px, a rectangle from 60 to 120 px below the plot's top gives 6 to 12 dB.
                const float newLo = juce::jmax (lo + (zoomRect.getY() - plot.getY()) / plot.getHeight() * (hi - lo), 0.0f);
                float newHi = juce::jmin (lo + (zoomRect.getBottom() - plot.getY()) / plot.getHeight() * (hi - lo), maxDepthDb);
                if (newHi - newLo < 3.0f)
                    newHi = newLo + 3.0f;
                viewLoDb = newLo;
                viewHiDb = newHi;
            }
        }
        // Runs for a right click without a zoom as well, so the next drag starts clean.
        zoomArmed = false;
        zoomActive = false;
        zoomRect = {};
        repaint();
    }
    dragActive = false;
    dragPan = false;
}

void DeEsserPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (displayArea.contains (e.position))
        resetView();
}
} // namespace sorbel
