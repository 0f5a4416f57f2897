// Where the compressor, saturator and de-esser act, laid over the spectrum; the handles on every
// filter edge that the pointer can drag are FFTMeterEdgeMarkers'.

#include "ui/analyser/FFTMeterModuleOverlays.h"

#include "ui/analyser/FFTMeterComponent.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorbel
{
namespace
{

// Paints translucent bands, edge lines and short labels over the spectrum from the current
// parameter values. Each painter first tests its module's switches, then maps its frequencies
// through the analyser to x positions and fills from there. The predicates for the compressor key
// and saturator bands serve both painting and the activity list, so the two agree on what is
// shown. For the de-esser, one method works out the geometry for both the painter and the pixel
// bounds, and one colour helper serves both the painter and the input list. Meter readings change
// colours and opacity, not positions.
constexpr juce::uint32 activeRed = 0xffdd4455;

juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }
juce::Colour alpha (juce::Colour c, float a) { return c.withAlpha (std::clamp (a, 0.0f, 1.0f)); }
// Takes opacity as a byte from 0 to 255, so 217 is about 85%. The cast picks JUCE's byte overload;
// a value above 255 would wrap round.
juce::Colour alphaByte (juce::Colour c, int k) { return c.withAlpha (static_cast<juce::uint8> (k)); }
// Gain reduction arrives as negative dB: -6 gives 0.5, -12 or lower gives 1, and zero or a
// positive value gives 0.
float activityFromReduction (float gainReductionDb) { return std::clamp (-gainReductionDb / 12.0f, 0.0f, 1.0f); }
juce::Font labelFont (float height) { return sorbel::makeUiFont (height); }
} // namespace

void FFTMeterModuleOverlays::paintCompressorBand (juce::Graphics& g, juce::Rectangle<float> plot, bool labelsOnly)
{
    if (owner.param (sorbel::pid::compBypass) > 0.5f || owner.param (sorbel::pid::compPower) < 0.5f || owner.param (sorbel::pid::compBandEn) < 0.5f)
        return;
    const auto lo = owner.param (sorbel::pid::compLc), hi = owner.param (sorbel::pid::compHc);
    // A band open at both ends is not drawn. The thresholds sit just inside the 4.5 and 48000
    // limits used below, so a range set almost fully open counts as open. One moved edge is enough
    // to show it: 4.5 to 12000 is drawn.
    if (lo <= 5.1f && hi >= 47000.0f)
        return;

    const auto cb = mapped (0xff1cb8ba);
    // frequencyToX gives a position relative to the plot's width, so the plot's left edge is added
    // here. The clamp keeps the mapped frequency at 4.5 or above.
    const auto xLo = plot.getX() + owner.frequencyToX (std::max (lo, 4.5f), plot.getWidth());
    const auto xHi = plot.getX() + owner.frequencyToX (std::min (hi, 48000.0f), plot.getWidth());
    if (! labelsOnly)
    {
        g.setColour (alphaByte (cb, 15));
        g.fillRect (juce::Rectangle<float> (xLo, plot.getY(), xHi - xLo, plot.getHeight()));
        g.setColour (alphaByte (cb, 140));
        // Visibility is tested with the unclamped setting, while x comes from the clamped one. An
        // edge outside the view loses its line, but the fill between the edges is still drawn.
        for (const auto& [f, x] : { std::pair { lo, xLo }, std::pair { hi, xHi } })
            if (owner.isFrequencyVisible (f))
                g.fillRect (static_cast<float> (static_cast<int> (x)), plot.getY(), 1.0f, plot.getHeight());
    }
    g.setFont (labelFont (8.0f));
    g.setColour (alphaByte (cb, 217));
    // The LC and HC labels take the rows from 13 to 24 below the plot's top. The KEY label starts
    // at 24, so the two rows stack without overlapping.
    const auto top = static_cast<int> (plot.getY()) + 13;
    if (owner.isFrequencyVisible (lo))
        g.drawText ("LC", static_cast<int> (xLo) + 2, top, 28, 11, juce::Justification::centredLeft, false);
    // The 28 wide box starts 30 left of the edge, so the right-aligned text ends 2 units before
    // the line.
    if (owner.isFrequencyVisible (hi))
        g.drawText ("HC", static_cast<int> (xHi) - 30, top, 28, 11, juce::Justification::centredRight, false);
}

// Shared by paintCompressorKeyBand and addOverTraceActivity. A new condition for showing the band
// belongs here, or the activity list and the picture would disagree.
bool FFTMeterModuleOverlays::compressorKeyBandShown() const
{
    if (owner.param (sorbel::pid::compBypass) > 0.5f || owner.param (sorbel::pid::compPower) < 0.5f || owner.param (sorbel::pid::compKeyEn) < 0.5f)
        return false;
    return ! (owner.param (sorbel::pid::compKey) <= 5.1f && owner.param (sorbel::pid::compKeyHc) >= 47000.0f);
}

// Switches of the saturator as a whole. The band and the post filter each add their own enable
// parameter on top of this.
bool FFTMeterModuleOverlays::saturatorRunning() const
{
    return owner.param (sorbel::pid::satBypass) <= 0.5f && owner.param (sorbel::pid::satPower) >= 0.5f;
}

// Covers the saturator's own band alone; the post filter makes its separate range test inside
// paintSaturatorBands.
bool FFTMeterModuleOverlays::saturatorBandShown() const
{
    if (! (saturatorRunning() && owner.param (sorbel::pid::satBandEn) >= 0.5f))
        return false;
    return ! (owner.param (sorbel::pid::satLocut) <= 5.1f && owner.param (sorbel::pid::satHicut) >= 47000.0f);
}

// Adds the raw readings, before they are clamped or turned into an activity. The loads are relaxed
// because each word is used alone, with no other data ordered by it.
void FFTMeterModuleOverlays::addOverTraceActivity (InputList& in) const
{
    if (compressorKeyBandShown())
        in.add (processor.getMeters().output.compressorStatus.load (std::memory_order_relaxed));
    if (saturatorBandShown())
        in.add (processor.getSaturatorMeterWords().harmonics.load (std::memory_order_relaxed));
}

// A true result means the band is in use, even when both of its edges lie outside the view and no
// edge line or label is drawn.
bool FFTMeterModuleOverlays::paintCompressorKeyBand (juce::Graphics& g, juce::Rectangle<float> plot, bool labelsOnly)
{
    if (! compressorKeyBandShown())
        return false;
    const auto lo = owner.param (sorbel::pid::compKey), hi = owner.param (sorbel::pid::compKeyHc);

    const auto a = activityFromReduction (processor.getMeters().output.compressorStatus.load (std::memory_order_relaxed));
    const auto k = mapped (0xff1cb8ba).interpolatedWith (mapped (activeRed), a);
    const auto xLo = plot.getX() + owner.frequencyToX (std::max (lo, 4.5f), plot.getWidth());
    const auto xHi = plot.getX() + owner.frequencyToX (std::min (hi, 48000.0f), plot.getWidth());
    if (! labelsOnly)
    {
        const auto stripBottom = plot.getY() + 0.35f * plot.getHeight();
        // A vertical gradient hanging from the plot's top and reaching zero at 35% of its height.
        // Its strongest alpha runs from 0.12 at rest to 0.26 at full activity.
        g.setGradientFill (juce::ColourGradient (alpha (k, 0.14f * a + 0.12f), 0.0f, plot.getY(), alpha (k, 0.0f), 0.0f, stripBottom, false));
        g.fillRect (juce::Rectangle<float> (xLo, plot.getY(), xHi - xLo, 0.35f * plot.getHeight()));
        const auto edgeBottom = plot.getY() + 0.5f * plot.getHeight();
        for (const auto& [f, x] : { std::pair { lo, xLo }, std::pair { hi, xHi } })
            if (owner.isFrequencyVisible (f))
            {
                // The edge lines reach further down than the haze, fading out at half the plot's
                // height. Their top alpha runs from 0.75 to 0.95 with activity.
                g.setGradientFill (juce::ColourGradient (alpha (k, 0.2f * a + 0.75f), 0.0f, plot.getY(), alpha (k, 0.0f), 0.0f, edgeBottom, false));
                g.fillRect (juce::Rectangle<float> (x - 0.5f, plot.getY(), 1.0f, 0.5f * plot.getHeight()));
            }
    }
    if (owner.isFrequencyVisible (lo))
    {
        g.setFont (labelFont (8.0f));
        // With labelsOnly the resting colour is used, so the label's look does not depend on the
        // meter reading.
        g.setColour (alphaByte (labelsOnly ? mapped (0xff1cb8ba) : k, 217));
        g.drawText ("KEY", static_cast<int> (xLo) + 2, static_cast<int> (plot.getY()) + 24, 38, 11, juce::Justification::centredLeft, false);
    }
    return true;
}

// Three parts are drawn independently: the band, the post filter and the emphasis curve. Any of
// them sets the result to true. The emphasis curve depends on the drag flag and the tilt, not on
// whether the saturator is running.
bool FFTMeterModuleOverlays::paintSaturatorBands (juce::Graphics& g, juce::Rectangle<float> plot, bool labelsOnly)
{
    const auto bottom = plot.getBottom();
    const bool running = saturatorRunning();
    bool drew = false;

    if (saturatorBandShown())
    {
        const auto lo = owner.param (sorbel::pid::satLocut), hi = owner.param (sorbel::pid::satHicut);
        drew = true;
        // Zero activity for a label pass keeps the SAT label's colour independent of the meter.
        // Otherwise the reading is clamped, since it drives both the colour mix and the alphas.
        const auto a = labelsOnly ? 0.0f
                                  : std::clamp (processor.getSaturatorMeterWords().harmonics.load (std::memory_order_relaxed), 0.0f, 1.0f);
        const auto s = mapThemeColour (mapped (0xffba4f4f).interpolatedWith (juce::Colour (activeRed), a));
        const auto xLo = plot.getX() + owner.frequencyToX (std::max (lo, 4.5f), plot.getWidth());
        const auto xHi = plot.getX() + owner.frequencyToX (std::min (hi, 48000.0f), plot.getWidth());
        if (! labelsOnly)
        {
            // The mirror image of the compressor's key band: this gradient rises from the plot's
            // bottom and vanishes 35% of the way up, so the two stay apart when they cover the
            // same frequencies.
            g.setGradientFill (juce::ColourGradient (alpha (s, 0.14f * a + 0.12f), 0.0f, bottom, alpha (s, 0.0f), 0.0f,
                                                     bottom - 0.35f * plot.getHeight(), false));
            g.fillRect (juce::Rectangle<float> (xLo, bottom - 0.35f * plot.getHeight(), xHi - xLo, 0.35f * plot.getHeight()));
            for (const auto& [f, x] : { std::pair { lo, xLo }, std::pair { hi, xHi } })
                if (owner.isFrequencyVisible (f))
                {
                    g.setGradientFill (juce::ColourGradient (alpha (s, 0.25f * a + 0.7f), 0.0f, bottom, alpha (s, 0.0f), 0.0f,
                                                             bottom - 0.5f * plot.getHeight(), false));
                    g.fillRect (juce::Rectangle<float> (x - 0.5f, bottom - 0.5f * plot.getHeight(), 1.0f, 0.5f * plot.getHeight()));
                }
        }
        if (owner.isFrequencyVisible (lo))
        {
            g.setFont (labelFont (7.5f));
            g.setColour (alphaByte (s, 204));
            g.drawText ("SAT", static_cast<int> (xLo) + 2, static_cast<int> (bottom) - 22, 40, 10, juce::Justification::centredLeft, false);
        }
    }

    // The post filter and the emphasis curve use the resting colour, as neither shows live
    // activity.
    const auto p = mapped (0xffba4f4f);
    if (running && owner.param (sorbel::pid::satPostEn) >= 0.5f)
    {
        const auto lo = owner.param (sorbel::pid::satPostLo), hi = owner.param (sorbel::pid::satPostHi);
        if (! (lo <= 5.1f && hi >= 47000.0f))
        {
            drew = true;
            const auto xLo = plot.getX() + owner.frequencyToX (std::max (lo, 4.5f), plot.getWidth());
            const auto xHi = plot.getX() + owner.frequencyToX (std::min (hi, 48000.0f), plot.getWidth());
            if (! labelsOnly)
            {
                g.setColour (alphaByte (p, 18));
                // Unlike the saturator's band, the post filter's region fills the plot's whole
                // height with a flat colour and has edge lines of full height.
                g.fillRect (juce::Rectangle<float> (xLo, plot.getY(), xHi - xLo, plot.getHeight()));
                g.setColour (alphaByte (p, 204));
                for (const auto& [f, x] : { std::pair { lo, xLo }, std::pair { hi, xHi } })
                    if (owner.isFrequencyVisible (f))
                        g.fillRect (juce::Rectangle<float> (x - 0.5f, plot.getY(), 1.0f, plot.getHeight()));
            }
            if (owner.isFrequencyVisible (lo))
            {
                g.setFont (labelFont (7.5f));
                g.setColour (alphaByte (p, 204));
                g.drawText ("POST", static_cast<int> (xLo) + 2, static_cast<int> (bottom) - 22, 40, 10, juce::Justification::centredLeft, false);
            }
        }
    }

    const auto n = owner.param (sorbel::pid::satTilt) / 100.0f;
    // Tilts within half a unit of zero count as flat and draw no curve.
    if (owner.emphasisDragActive.load() && std::abs (n) > 0.005f)
    {
        drew = true;
        // The tilt's size sets the depth of the shelf: a tilt of 50 gives n = 0.5 and -9 dB.
        // Dividing by 10 in the next step makes gl a power ratio, about 0.126 here, to match the
        // squared frequency ratio below.
        const auto gainDb = -18.0f * std::abs (n);
        const auto gl = std::pow (10.0f, gainDb / 10.0f);
        // One segment for about every 3 units of width, with at least 60: a plot 900 wide gets 300
        // segments, one 100 wide gets 60.
        const int count = std::max (60, static_cast<int> (plot.getWidth()) / 3);
        const auto view = owner.currentView();
        juce::Path curve;
        for (int i = 0; i <= count; ++i)
        {
            const auto x = plot.getX() + static_cast<float> (i) * plot.getWidth() / static_cast<float> (count);
            const auto f = sorbel::xToFrequency (view, x - plot.getX(), plot.getWidth(), true);
            // Squared magnitude of a first-order shelf centred on 650 Hz. With positive n the
            // ratio goes from gl at low frequencies to 1 at high ones, so the lows drop; with
            // negative n the highs drop. At 650 Hz a is 1, so a tilt of 50 gives (1 + 0.126) / 2,
            // about -2.5 dB.
            const auto a = (f / 650.0f) * (f / 650.0f);
            const auto r = n > 0.0f ? (a + gl) / (a + 1.0f) : (a * gl + 1.0f) / (a + 1.0f);
            // The floor keeps the logarithm finite, at -60 dB.
            const auto db = 10.0f * std::log10 (std::max (r, 1.0e-6f));
            // 0 dB lies at mid-height and -18 dB on the bottom edge, so -9 dB lands three quarters
            // of the way down.
            const auto y = plot.getY() + std::clamp (plot.getHeight() / 2.0f - db / 18.0f * plot.getHeight() / 2.0f, 0.0f, plot.getHeight());
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        // Dashes of 5 with gaps of 4; the final 2 is the number of entries in the array. The
        // result is an outline, so it is filled rather than stroked.
        juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (alphaByte (p, 217));
        g.fillPath (dashed);
        g.setFont (labelFont (9.0f));
        g.setColour (alphaByte (p, 230));
        g.drawText ("EMPHAS " + juce::String (juce::roundToInt (gainDb)) + "dB", static_cast<int> (plot.getX()) + 6,
                    static_cast<int> (plot.getY()) + 18, 110, 12, juce::Justification::centredLeft, false);
    }
    return drew;
}

void FFTMeterModuleOverlays::paintDeEsserBands (juce::Graphics& g, juce::Rectangle<float> plot)
{
    paintDeEsserBands (g, plot, processor.getMeters().output.deEsser1Status.load (std::memory_order_relaxed),
                       processor.getMeters().output.deEsser2Status.load (std::memory_order_relaxed), nullptr);
}

// The module's switches are tested once here for both units; each unit's own enable is tested in
// placeDeEsserUnit.
void FFTMeterModuleOverlays::paintDeEsserBands (juce::Graphics& g, juce::Rectangle<float> plot, float reduction1Db, float reduction2Db,
                                           const SolidRectFill* direct)
{
    if (owner.param (sorbel::pid::deBypass) > 0.5f || owner.param (sorbel::pid::dePower) < 0.5f)
        return;
    paintDeEsserUnit (g, plot, 0, reduction1Db, direct);
    paintDeEsserUnit (g, plot, 1, reduction2Db, direct);
}

namespace
{
// Used by both the painter and addDeEsserInputs, so a changed colour rule reaches both.
juce::Colour deEsserUnitColour (int unit, float activity)
{
    return mapThemeColour (mapped (unit == 0 ? 0xff14ce96 : 0xffc6d42b).interpolatedWith (mapped (activeRed), activity));
}
} // namespace

void FFTMeterModuleOverlays::addDeEsserInputs (InputList& in, float reduction1Db, float reduction2Db) const
{
    // The units draw their reductions only as colours: those colours are what a frame shows.
    for (int unit = 0; unit < 2; ++unit)
    {
        const auto a = activityFromReduction (unit == 0 ? reduction1Db : reduction2Db);
        const auto u = deEsserUnitColour (unit, a);
        // These are the band, line and dash colours of paintDeEsserUnit, in that order. The
        // factors must stay equal to the ones there, or a frame could change without its inputs
        // changing. Reductions of -12 and -15 dB give the same three colours, since activity stops
        // at 1.
        in.add (alpha (u, 0.14f * a + 0.05f)).add (alpha (u, 0.4f * a + 0.55f)).add (alpha (u, 0.25f * a + 0.3f));
    }
}

// Depends on settings, view and plot but on no reading, which is why deEsserGlowPixels can bound
// the drawing without knowing the reductions. A unit that is off comes back with every flag false.
FFTMeterModuleOverlays::DeEsserUnitPlace FFTMeterModuleOverlays::placeDeEsserUnit (juce::Rectangle<float> plot, int unit) const
{
    // One row per unit, in the order enable, frequency, width, mode, which the indices below rely
    // on. The unit must be 0 or 1.
    static const char* const ids[2][4] = { { sorbel::pid::deEn, sorbel::pid::deFreq, sorbel::pid::deBw, sorbel::pid::deMode },
                                           { sorbel::pid::de2En, sorbel::pid::de2Freq, sorbel::pid::de2Bw, sorbel::pid::de2Mode } };
    const auto& id = ids[unit];
    DeEsserUnitPlace place;
    if (owner.param (id[0]) < 0.5f)
        return place;

    place.on = true;
    const auto f = owner.param (id[1]), width = owner.param (id[2]);
    const auto m = static_cast<int> (owner.param (id[3]));
    const auto xOf = [&] (float hz) { return plot.getX() + owner.frequencyToX (hz, plot.getWidth()); };
    const auto xc = xOf (f);

    if (m != 4 && m != 8)
    {
        // The width is in octaves, half on each side of the frequency: 6000 Hz with width 1 spans
        // about 4243 to 8485 Hz. Modes 4 and 8 instead run from the frequency to the right or left
        // edge of the plot.
        const auto x0 = xOf (f * std::exp2 (-width / 2.0f)), x1 = xOf (f * std::exp2 (width / 2.0f));
        place.band = { x0, plot.getY(), x1 - x0, plot.getHeight() };
    }
    else if (m == 4)
        place.band = { xc, plot.getY(), plot.getRight() - xc, plot.getHeight() };
    else
        place.band = { plot.getX(), plot.getY(), xc - plot.getX(), plot.getHeight() };

    // The line depends on its frequency being in view; the band is placed regardless, as part of
    // it may still show.
    place.line = owner.isFrequencyVisible (f);
    place.lineX = static_cast<float> (static_cast<int> (xc));

    if (m == 4 || m == 8)
    {
        const auto s = m == 8 ? 1.0f : -1.0f;
        place.dashes = plot.getHeight() > 0.0f;
        // The dashed line falls outside the shelf's band: above the frequency for mode 8, below it
        // for mode 4. For 6000 Hz and width 1 the exponent is about 0.156, giving roughly 7013 or
        // 5133 Hz. Below a width of about 0.45 the 0.14 floor takes over, keeping the line about
        // 7% away.
        place.dashX = xOf (f * std::exp (s * 0.5f * std::max (0.45f * std::log (2.0f) * std::max (width, 0.4f), 0.14f)));
    }
    return place;
}

// Draws the band first, then the line and the dashes, so the thin marks blend on top of the fill.
void FFTMeterModuleOverlays::paintDeEsserUnit (juce::Graphics& g, juce::Rectangle<float> plot, int unit, float gainReductionDb,
                                          const SolidRectFill* direct)
{
    const auto place = placeDeEsserUnit (plot, unit);
    if (! place.on)
        return;

    // The glow changes with every reading while the unit reduces: its rectangles go straight into
    // the frame's pixels where they can (JUCE blends them one pixel at a time).
    const bool toPixels = direct != nullptr && ! glowThroughContext;
    const auto fill = [&] (juce::Rectangle<float> r, juce::Colour c) {
        // A rectangle goes down exactly one route. Drawing it through both would blend the
        // translucent colour twice.
        if (toPixels && direct->fill (r, c))
            return;
        g.setColour (c);
        g.fillRect (r);
    };

    const auto a = activityFromReduction (gainReductionDb);
    const auto u = deEsserUnitColour (unit, a);
    fill (place.band, alpha (u, 0.14f * a + 0.05f));

    if (place.line)
        fill ({ place.lineX, plot.getY(), 1.0f, plot.getHeight() }, alpha (u, 0.4f * a + 0.55f));

    if (place.dashes)
    {
        const auto dash = alpha (u, 0.25f * a + 0.3f);
        // Dashes 3 high repeat every 6 units from the plot's top.
        for (auto y = plot.getY(); y < plot.getBottom(); y += 6.0f)
            fill ({ place.dashX - 0.5f, y, 1.0f, 3.0f }, dash);
    }
}

juce::Rectangle<int> FFTMeterModuleOverlays::deEsserGlowPixels (juce::Rectangle<float> plot, float scale, juce::Rectangle<int> frame) const
{
    if (owner.param (sorbel::pid::deBypass) > 0.5f || owner.param (sorbel::pid::dePower) < 0.5f)
        return {};
    // Columns from the leftmost to the rightmost mark of either unit, over the plot's rows (all
    // the units draw lies there), grown by a pixel on every side for the partly covered ones.
    auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
    const auto take = [&] (float x0, float x1) {
        left = std::min (left, x0);
        right = std::max (right, x1);
    };
    for (int unit = 0; unit < 2; ++unit)
    {
        const auto place = placeDeEsserUnit (plot, unit);
        if (! place.on)
            continue;
        // Taking the smaller and larger side keeps the bounds in order even if a band's width came
        // out negative.
        take (std::min (place.band.getX(), place.band.getRight()), std::max (place.band.getX(), place.band.getRight()));
        if (place.line)
            take (place.lineX, place.lineX + 1.0f);
        if (place.dashes)
            take (place.dashX - 0.5f, place.dashX + 0.5f);
    }
    if (! (left < right) || plot.isEmpty())
        return {};
    // Rounded outwards, then grown by one: marks from 100.4 to 200.2 at scale 2 cover 200.8 to
    // 400.4, giving columns 199 to 402.
    const auto x0 = static_cast<int> (std::floor (left * scale)) - 1, x1 = static_cast<int> (std::ceil (right * scale)) + 1;
    const auto y0 = static_cast<int> (std::floor (plot.getY() * scale)) - 1, y1 = static_cast<int> (std::ceil (plot.getBottom() * scale)) + 1;
    // Marks may lie beyond the view, so the result is cut to the frame; it is empty when nothing
    // overlaps.
    return juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).getIntersection (frame);
}
} // namespace sorbel
