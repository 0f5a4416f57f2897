// The saturator's meter strip: gain change hanging from the top, the saturation needle rising
// from the bottom. Drawn on the gauge thread into the gauge's image, or by the panel's paint.

#include "ui/panels/SaturatorDisplays.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <array>
#include <cmath>
#include <utility>

namespace sorbel::saturatorDisplay
{
// Lays out, words and paints a vertical strip of two stacked meters, each a plate with a bar and a
// label row under it. layoutOf gives the geometry, and upperFill and lowerFill the bar lengths, to
// both drawMeterStrip and meterStripBars, so the rectangles the second reports match the bars the
// first paints. drawMeterStrip takes its wording from meterStripTexts and can paint the unchanging
// parts, the changing parts or both in one call. The only state kept between calls is
// drawOutline's small store of strokes, one per thread.
juce::Colour needleZoneColour (float value)
{
    const juce::Colour design (value > 0.7f ? 0xffe0402e : value > 0.4f ? 0xffe7892a : 0xffe6ce34);
    return mapThemeColour (mapThemeColour (design));
}

MeterStripTexts meterStripTexts (float heldReductionDb, float peak, bool clipMode)
{
    MeterStripTexts texts;
    // A held reduction smaller than 0.05 dB, or a positive value, reads as zero. drawMeterStrip
    // dims the number at the same threshold, so the two must move together.
    texts.reductionValue = heldReductionDb <= -0.05f ? heldReductionDb : 0.0f;
    const int percent = juce::roundToInt (100.0f * juce::jlimit (0.0f, 1.0f, peak));
    // The plus needs a rounded percent of at least 1: a peak of 0.004 gives "0", a peak of 0.25
    // gives "+25", or "25" in clip mode.
    texts.percent = (! clipMode && percent >= 1 ? "+" : "") + juce::String (percent);
    texts.caption = clipMode ? "CLIP" : "THD";
    return texts;
}

namespace
{
// The strip's two halves, as drawMeterStrip and meterStripBars lay them out.
struct StripLayout
{
    // upper and lower are the heights of the halves; ru and rl the heights of their label rows, yu
    // and yl the tops of those rows; yb is the bottom edge of the lower bar.
    float upper, lower, ru, yu, rl, yl, yb;
};

StripLayout layoutOf (juce::Rectangle<float> area)
{
    const float y = area.getY(), h = area.getHeight();
    const float upper = h * 0.5f, lower = h - upper;
    // The label row takes up to 30 from the bottom of each half and the bar gets the rest. With y
    // 0 and h 200, each half is 100, the bars are 70 high, yu is 70 and yl is 170. With h 60 or
    // less the labels take everything and the bars have no height.
    const float ru = juce::jmin (upper, 30.0f), yu = y + upper - ru;
    const float rl = juce::jmin (lower, 30.0f), yl = y + upper + lower - rl;
    return { upper, lower, ru, yu, rl, yl, y + upper + lower - rl };
}

// A plate's outline as Graphics::drawRoundedRectangle draws it, its stroke taken from the last
// ones made on this thread for the same rectangle, corner, thickness and pixel scale: the gauge
// thread draws the whole strip again in the rows under a moving bar every frame, and stroking
// the two outlines anew cost more than filling them. The same path, so the same pixels.
void drawOutline (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    struct Kept
    {
        juce::Rectangle<float> r;
        float corner = 0.0f, thickness = 0.0f, accuracy = 0.0f;
        bool valid = false;
        juce::Path stroke;
    };
    // Thread-local, so threads drawing at once need no lock. A strip has two outlines, so four
    // entries hold two strips of different geometry at one scale.
    thread_local std::array<Kept, 4> kept;
    thread_local size_t next = 0;

    // Graphics::strokePath strokes to the renderer's pixel scale.
    const float accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A match needs exact float equality, so the smallest change of geometry or scale strokes
    // anew. The fill uses whatever colour the caller has set on the context.
    for (const auto& k : kept)
        if (k.valid && k.r == r && k.corner == corner && k.thickness == thickness && k.accuracy == accuracy)
        {
            g.fillPath (k.stroke);
            return;
        }

    juce::Path outline;
    outline.addRoundedRectangle (r, corner);
    juce::Path stroke;
    juce::PathStrokeType (thickness).createStrokedPath (stroke, outline, {}, accuracy);
    auto& slot = kept[next];
    // Entries are replaced in turn, the oldest made first, however recently it was used.
    next = (next + 1) % kept.size();
    slot.r = r;
    slot.corner = corner;
    slot.thickness = thickness;
    slot.accuracy = accuracy;
    slot.stroke = std::move (stroke);
    slot.valid = true;
    g.fillPath (slot.stroke);
}

// Full scale is 6 dB of reduction: -3 dB in a 70 high bar gives 35. A positive gain change gives
// 0.
float upperFill (const StripLayout& l, float gainChangeDb) { return juce::jlimit (0.0f, 1.0f, -juce::jmin (gainChangeDb, 0.0f) / 6.0f) * (l.upper - l.ru); }
float lowerFill (const StripLayout& l, float needle) { return juce::jlimit (0.0f, 1.0f, needle) * (l.lower - l.rl); }
} // namespace

juce::RectangleList<float> meterStripBars (juce::Rectangle<float> area, float gainChangeDb, float needle)
{
    juce::RectangleList<float> bars;
    if (area.getWidth() <= 0.0f)
        return bars;
    const auto l = layoutOf (area);
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    // The half-unit threshold is the one drawMeterStrip uses, so a bar too short to be drawn is
    // not reported either. Only the bars are listed, not the peak line or the texts.
    if (const float fillUp = upperFill (l, gainChangeDb); fillUp > 0.5f)
        bars.addWithoutMerging ({ x, y, w, fillUp });
    if (const float fillLow = lowerFill (l, needle); fillLow > 0.5f)
        bars.addWithoutMerging ({ x, l.yb - fillLow, w, fillLow });
    return bars;
}

void drawMeterStrip (juce::Graphics& g, juce::Rectangle<float> area, float gainChangeDb, float heldReductionDb, float needle,
                     float peak, bool clipMode, StripParts parts)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    if (w <= 0.0f)
        return;
    // Anything other than the two single values of StripParts turns both flags on and draws the
    // whole strip.
    const bool still = parts != StripParts::moving, moving = parts != StripParts::still;

    const auto plate = mapThemeColour (juce::Colour (0xff07080b));
    const auto bright = mapThemeColour (juce::Colour (0xfff3f3f2));
    const auto outline = themeOutlineColour().withAlpha (static_cast<juce::uint8> (0x80));
    const auto dim = themeDimTextColour();
    const auto texts = meterStripTexts (heldReductionDb, peak, clipMode);

    const auto l = layoutOf (area);
    const float upper = l.upper, lower = l.lower, ru = l.ru, yu = l.yu, rl = l.rl, yl = l.yl, yb = l.yb;
    const juce::Rectangle<float> upperBar (x, y, w, upper - ru), lowerBar (x, y + upper, w, lower - rl);

    // Gain change, hanging from the top edge.
    if (still)
    {
        g.setColour (plate);
        g.fillRoundedRectangle (upperBar, 2.0f);
    }
    const float fillUp = upperFill (l, gainChangeDb);
    if (moving && fillUp > 0.5f)
    {
        // The gradient spans the bar's present length, not the plate, so the brightest end stays
        // at the moving tip.
        g.setGradientFill (juce::ColourGradient (bright.withAlpha (static_cast<juce::uint8> (0x14)), x, y,
                                                 bright.withAlpha (static_cast<juce::uint8> (0xf5)), x, y + fillUp, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (x, y, w, fillUp), 2.0f);
    }
    if (still)
    {
        g.setColour (outline);
        drawOutline (g, upperBar, 2.0f, 0.7f);
    }

    // The number's box is at least 30 wide and centred on the strip: a strip 20 wide gets a box
    // that overhangs by 5 on each side.
    const float nh = juce::jmin (ru, 19.0f), nw = juce::jmax (w, 30.0f);
    if (moving)
    {
        // Dimming goes by the held value, red by the present one: red starts past -6 dB, where the
        // bar is already full, and needs a held reduction that is not shown as zero.
        const auto numberColour = heldReductionDb > -0.05f ? dim : gainChangeDb < -6.0f ? mapThemeColour (juce::Colour (0xffcc3344)) : bright;
        g.setColour (numberColour.withAlpha (static_cast<juce::uint8> (0xf2)));
        const juce::Rectangle<float> numberBox (std::round (x + (w - nw) * 0.5f), std::round (yu + (nh - 19.0f) * 0.5f), std::round (nw), 19.0f);
        drawFixedWidthNumber (g, texts.reductionValue, numberBox, makeMonoFont (9.0f, true), false);
    }
    if (still)
    {
        g.setColour (dim.withAlpha (static_cast<juce::uint8> (0x8c)));
        g.setFont (makeMonoFont (7.5f, true));
        // The caption gets what the number leaves of the row, 11 of 30; a row of 19 or less leaves
        // it no height.
        g.drawText ("GR", juce::Rectangle<float> (x, yu + nh, w, ru - nh), juce::Justification::centred, false);

        // The needle's plate, rising from the bottom edge.
        g.setColour (plate);
        g.fillRoundedRectangle (lowerBar, 2.0f);
    }
    const float k = juce::jlimit (0.0f, 1.0f, needle);
    const float fillLow = lowerFill (l, needle);
    if (moving && fillLow > 0.5f)
    {
        // Two blends meet at half scale: a needle of 0.25 is midway through the first, 0.75 midway
        // through the second.
        const auto design = k < 0.5f ? juce::Colour (0xffba4f4f).interpolatedWith (juce::Colour (0xffb23a26), 2.0f * k)
                                     : juce::Colour (0xffb23a26).interpolatedWith (juce::Colour (0xffa03c0c), 2.0f * (k - 0.5f));
        const auto c = mapThemeColour (design);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (static_cast<juce::uint8> (0xe6)), x, yb,
                                                 c.withAlpha (static_cast<juce::uint8> (0x9e)), x, yb - fillLow, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (x, yb - fillLow, w, fillLow), 2.0f);
    }
    if (still)
    {
        g.setColour (outline);
        drawOutline (g, lowerBar, 2.0f, 0.7f);
    }

    const float n = juce::jmin (peak, 1.0f);
    if (moving)
    {
        // n has no lower limit, so a negative peak is kept out here and a peak of 0.01 or less
        // draws no line.
        if (peak >= 0.0f && n > 0.01f)
        {
            g.setColour (needleZoneColour (n).withAlpha (static_cast<juce::uint8> (0xf2)));
            // The line is centred on the peak's height: 0.5 over a 70 high bar puts its middle 35
            // above yb.
            g.fillRect (juce::Rectangle<float> (x, yb - n * (lower - rl) - 0.8f, w, 1.6f));
        }

        // Rounded exactly as in meterStripTexts, so the number is dim just when it reads 0.
        const int percent = juce::roundToInt (100.0f * juce::jlimit (0.0f, 1.0f, peak));
        g.setColour ((percent < 1 ? dim : needleZoneColour (n)).withAlpha (static_cast<juce::uint8> (0xf2)));
        g.setFont (makeMonoFont (9.0f, true));
        g.drawFittedText (texts.percent,
                          juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (yl), juce::roundToInt (w),
                                                juce::roundToInt (juce::jmin (rl, 19.0f))),
                          juce::Justification::centred, 1, 0.7f);
    }
    if (still)
    {
        g.setColour (dim.withAlpha (static_cast<juce::uint8> (0x8c)));
        g.setFont (makeMonoFont (7.5f, true));
        const float rn = juce::jmin (rl, 19.0f);
        g.drawText (texts.caption, juce::Rectangle<float> (x, yl + rn, w, rl - rn), juce::Justification::centred, false);
    }
}
} // namespace sorbel::saturatorDisplay
