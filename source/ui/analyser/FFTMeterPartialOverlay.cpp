// The partial models' overlay, drawn in place of the EQ curve: each band's region as a haze, the
// cut filters' attenuation, the partials the bands treat as strings, and the harmonic link's tails.

#include "ui/analyser/FFTMeterPartialOverlay.h"

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/AnalyserPlotMapping.h"

#include "dsp/eq/EqStage.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{

// Draws the overlay in four layers, one over the other, inside a clip to the plot and with a
// common fade. The haze and tails come straight from the band settings. The cut line is kept as an
// image between frames and rebuilt when its signatures no longer match, unless a small slide of
// the view can be met by moving it. The strings come from the processor's peak list, scaled by an
// activity value that advances with each call. Times are marked after every layer, and the string
// count and activity are stored in atomics.
constexpr juce::uint32 bandColours[5] = { 0xff7752ff, 0xff06cae7, 0xff6ccc56, 0xffdabd02, 0xfff064b1 };

// The brightness floor of 0.8 is applied before theme 5 dims by a tenth, so the darkest result
// there is about 0.72 rather than 0.8. The band must be 0 to 4.
juce::Colour overlayColour (int band)
{
    auto c = mapThemeColour (juce::Colour (bandColours[band]));
    c = c.withBrightness (std::max (c.getBrightness(), 0.8f));
    if (sorbel::currentThemeIndex() == 5)
        c = c.withBrightness (std::min (1.0f, c.getBrightness() * 0.9f));
    return c;
}

// One band's settings for a frame: frequency, signed amount (negative cuts) and half-width in
// semitones. An amount under 0.5 either way does not count as treating, so such a band still gets
// its haze but no tail.
struct Band
{
    bool on;
    float f, a, w;
    bool treats() const noexcept { return on && std::abs (a) >= 0.5f; }
};

// A string's horizontal extent snapped to whole device pixels, so that thin strings keep one
// crisp width wherever they fall.
juce::Range<float> snapped (float x, float width, float scale)
{
    // The width is rounded to at least one pixel first, then the start is rounded, so the width
    // does not vary with x. At scale 2, x = 100.3 and width 1.6 give 3 pixels from pixel 199,
    // which is 99.5 to 101.
    const auto k = std::max (1.0f, std::round (width * scale));
    return { std::round (x * scale - k / 2.0f) / scale, std::round (x * scale - k / 2.0f) / scale + k / scale };
}

} // namespace

void FFTMeterPartialOverlay::draw (juce::Graphics& g, juce::Rectangle<float> plot, float fade, const EqDisplay& display)
{
    juce::Graphics::ScopedSaveState save (g);
    // The clip is needed because string tops may be clamped well outside the plot and tails can
    // run past its right edge. The saved state restores the caller's clip on return.
    g.reduceClipRegion (plot.getSmallestIntegerContainer());
    const auto model = static_cast<int> (owner.param (sorbel::pid::eqModel));
    // drawStrings repeats this list of models. Both must change together, or tails and string
    // ownership would follow different rules.
    const bool link = model == 8 || model == 9 || model == 10 || model == 12;
    const auto view = owner.currentView();

    Band bands[5];
    std::array<juce::Colour, 5> colours;
    for (int b = 0; b < 5; ++b)
    {
        bands[b] = { owner.param (sorbel::bandId (sorbel::pid::stem::eqEn, b).c_str()) > 0.5f, owner.param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str()),
                     owner.param (sorbel::bandId (sorbel::pid::stem::eqPamt, b).c_str()), owner.param (sorbel::bandId (sorbel::pid::stem::eqPwid, b).c_str()) };
        colours[static_cast<size_t> (b)] = overlayColour (b);
    }

    // Each layer ends with a mark, even when it drew nothing, so the marks keep their positions.
    // An early return between them would break that order.
    layerTimes.start (owner.overlayNowMs());

    // 1. haze over each enabled band's region
    for (int b = 0; b < 5; ++b)
    {
        const auto& band = bands[b];
        if (! band.on)
            continue;
        // The width counts semitones on each side: 1000 Hz with a width of 12 covers 500 to 2000
        // Hz.
        const auto lo = band.f * std::exp2 (-band.w / 12.0f), hi = band.f * std::exp2 (band.w / 12.0f);
        if (hi < std::max (view.fMin, 1.0f) || lo > std::min (view.fMax, 48000.0f))
            continue;
        const auto xl = plot.getX() + owner.frequencyToX (lo, plot.getWidth());
        const auto xc = plot.getX() + owner.frequencyToX (band.f, plot.getWidth());
        const auto xh = plot.getX() + owner.frequencyToX (hi, plot.getWidth());
        // Position of the band's frequency within the region as a fraction, where the gradient
        // peaks. A region of half a unit or less uses the middle, which avoids dividing by almost
        // nothing.
        const auto m = xh > xl + 0.5f ? std::clamp ((xc - xl) / (xh - xl), 0.0f, 1.0f) : 0.5f;
        const bool boost = band.a >= 0.0f;
        auto colour = colours[static_cast<size_t> (b)];
        if (! boost)
            colour = colour.interpolatedWith (juce::Colours::black, 0.55f);
        // Cuts are drawn denser than boosts: an amount of 20 gives 0.132, while -20 gives 0.2,
        // both before the fade.
        const auto alpha = (boost ? 0.08f + 0.0026f * band.a : 0.12f + 0.004f * std::abs (band.a)) * fade;
        juce::ColourGradient gradient (colour.withAlpha (0.0f), xl, 0.0f, colour.withAlpha (0.0f), xh, 0.0f, false);
        gradient.addColour (m, colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f)));
        g.setGradientFill (gradient);
        // At least one unit wide, so a very narrow band still leaves a mark.
        g.fillRect (juce::Rectangle<float> (xl, plot.getY(), std::max (1.0f, xh - xl), plot.getHeight()));
        if (! boost)
        {
            // Only cutting bands get edge lines, in a darkened form of the band's own colour
            // rather than the haze's mix with black.
            g.setColour (colours[static_cast<size_t> (b)].withMultipliedBrightness (0.45f).withAlpha ((0.2f + 0.002f * std::abs (band.a)) * fade));
            if (owner.isFrequencyVisible (lo))
                g.fillRect (static_cast<float> (static_cast<int> (xl)), plot.getY(), 1.0f, plot.getHeight());
            if (owner.isFrequencyVisible (hi))
                g.fillRect (static_cast<float> (static_cast<int> (xh)), plot.getY(), 1.0f, plot.getHeight());
        }
    }
    layerTimes.mark (owner.overlayNowMs());

    // 2. the cut filters' attenuation, drawn where they act
    if (owner.param (sorbel::pid::locutEn) > 0.5f || owner.param (sorbel::pid::hicutEn) > 0.5f)
        drawCutLayer (g, plot, view, fade, display);
    layerTimes.mark (owner.overlayNowMs());

    // 3. the partials each band treats, as strings from the bottom to their level
    drawStrings (g, plot, view, fade, model, colours);
    layerTimes.mark (owner.overlayNowMs());

    // 4. tails: a band's reach up to its 8th harmonic in the link models
    if (link)
        for (int b = 0; b < 5; ++b)
        {
            const auto& band = bands[b];
            if (! band.treats())
                continue;
            const auto x1 = plot.getX() + owner.frequencyToX (band.f, plot.getWidth());
            // The 8th harmonic is capped at 48000 Hz, so a band at 8000 Hz ends there and not at
            // 64000.
            const auto x8 = plot.getX() + owner.frequencyToX (std::min (8.0f * band.f, 48000.0f), plot.getWidth());
            // Tails of 4 units or less, or starting at or past the plot's right edge, are skipped.
            if (! (x8 > x1 + 4.0f && x1 < plot.getRight()))
                continue;
            // The tail sits at the height of the band's node and is clamped, so a node beyond the
            // range keeps its tail on the plot's edge.
            const auto y = plot.getY() + std::clamp (eqDbToY (owner.getNodeDisplayGain (b), plot.getHeight()), 0.0f, plot.getHeight());
            auto colour = colours[static_cast<size_t> (b)];
            if (band.a < 0.0f)
                colour = colour.withMultipliedBrightness (0.55f);
            const auto alpha = std::clamp ((0.0022f * std::abs (band.a) + 0.16f) * fade, 0.0f, 1.0f);
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), x1, y, colour.withAlpha (0.0f), x8, y, false));
            // A bar 7 high centred on y; the radius is half the height, which makes the ends
            // round.
            g.fillRoundedRectangle (x1, y - 3.5f, x8 - x1, 7.0f, 3.5f);
        }
    layerTimes.mark (owner.overlayNowMs());
}

void FFTMeterPartialOverlay::drawCutLayer (juce::Graphics& g, juce::Rectangle<float> plot, const PlotView& view, float fade,
                                           const EqDisplay& display)
{
    // The cut line is drawn once into a device-resolution image; frames draw the image, and a
    // range shift below a pixel moves it instead of drawing it again.
    const auto s = std::max (0.5f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int n = std::max (1, static_cast<int> (plot.getWidth()));
    const int hi = std::max (1, static_cast<int> (plot.getHeight()));
    const int imageW = std::max (1, static_cast<int> (std::ceil (s * static_cast<float> (n))));
    const int imageH = std::max (1, static_cast<int> (std::ceil (s * static_cast<float> (hi))));
    // A rate of zero or less falls back to 44100, so the response can still be computed.
    const auto rate = owner.currentSampleRate() > 0.0 ? owner.currentSampleRate() : 44100.0;

    auto sigA = display.signature;
    // Covers what shapes the line apart from the view's range. The theme belongs here because the
    // line's mapped colour is baked into the image.
    for (float v : { static_cast<float> (imageW), static_cast<float> (imageH), static_cast<float> (rate),
                     static_cast<float> (sorbel::currentThemeIndex()) })
        sigA = mixFloat (sigA, v);
    // Adds the frequency range. Equality here means the image fits as it stands; equality of the
    // first signature alone leaves the chance of a shift.
    const auto sigB = mixFloat (mixFloat (sigA, view.fMin), view.fMax);

    float shift = 0.0f;
    bool reuse = cutCurveImage.isValid() && sigB == cutCurveFullSignature;
    if (! reuse && cutCurveImage.isValid() && sigA == cutCurveSignature && cutCurveImage.getWidth() == imageW && cutCurveFMin > 0.0f)
    {
        // Measures where the image's old limits fall in the current view. Nearly equal moves at
        // both ends mean the view slid without zooming: 3.2 on the left and 3.0 on the right give
        // a shift of 3.1. A difference of 0.75 or more, or a left move of 12 or more, rebuilds.
        const auto a0 = owner.frequencyToX (cutCurveFMin, plot.getWidth());
        const auto a1 = owner.frequencyToX (cutCurveFMax, plot.getWidth()) - plot.getWidth();
        if (std::abs (a0 - a1) < 0.75f && std::abs (a0) > 0.01f && std::abs (a0) < 12.0f)
        {
            reuse = true;
            // The stored range and signatures stay those of the build, so later shifts are
            // measured from it and rounding errors do not add up.
            shift = (a0 + a1) / 2.0f;
            ++cutImageShifts;
        }
    }

    if (! reuse)
    {
        // Signatures, range and image are replaced together, as the reuse test above compares
        // against all of them.
        cutCurveSignature = sigA;
        cutCurveFullSignature = sigB;
        cutCurveFMin = std::max (view.fMin, 4.5f);
        cutCurveFMax = std::min (view.fMax, 48000.0f);
        cutCurveImage = juce::Image (juce::Image::ARGB, imageW, imageH, true);
        ++cutImageBuilds;

        // Two steps per unit of width, at least 120: a plot 900 wide uses 1800 steps and 1801
        // samples, counting both ends.
        const int points = std::max (120, 2 * n);
        const auto hh = static_cast<float> (hi);
        cutFreqs.resize (static_cast<size_t> (points + 1));
        cutWith.resize (cutFreqs.size());
        cutWithout.resize (cutFreqs.size());
        for (int j = 0; j <= points; ++j)
            cutFreqs[static_cast<size_t> (j)] = sorbel::xToFrequency (view, static_cast<float> (n) * static_cast<float> (j) / static_cast<float> (points),
                                                                                static_cast<float> (n), true);
        // The two calls differ in one flag. Subtracting their dB results cancels what they share
        // and leaves the cut filters' part alone.
        EqStage::computeResponseDb (display.model, cutFreqs.data(), cutWith.data(), points + 1, rate, true, -1);
        EqStage::computeResponseDb (display.model, cutFreqs.data(), cutWithout.data(), points + 1, rate, false, -1);

        juce::Graphics ig (cutCurveImage);
        // Lets the line be drawn in the plot's units while the image holds device pixels.
        ig.addTransform (juce::AffineTransform::scale (s));
        const auto cutColour = mapThemeColour (juce::Colour (0xffffa630));
        float px = 0.0f, py = 0.0f, pi = 0.0f;
        for (int j = 0; j <= points; ++j)
        {
            const auto d = cutWith[static_cast<size_t> (j)] - cutWithout[static_cast<size_t> (j)];
            // 0 dB lies at mid-height and -18 dB on the bottom edge. The clamp allows steep slopes
            // to leave the image but keeps the coordinates bounded.
            const auto y = std::clamp (hh / 2.0f - 0.5f * (d / 18.0f) * hh, -2.0f * hh, 3.0f * hh);
            // The line fades in with the attenuation: 1.5 dB gives half strength, 3 dB or more
            // gives full.
            const auto intensity = std::min (1.0f, std::abs (d) / 3.0f);
            const auto x = static_cast<float> (n) * static_cast<float> (j) / static_cast<float> (points);
            const auto i = std::max (pi, intensity);
            // Each segment takes the stronger of its two ends, so the line does not break where it
            // fades in. Segments are left out when both ends lie at least 24 units below the image
            // or the change is about 0.03 dB or less, so flat stretches stay empty.
            if (j > 0 && (py < hh + 24.0f || y < hh + 24.0f) && i > 0.01f)
            {
                const juce::Line<float> seg (px, py, x, y);
                // A wide faint stroke goes under a narrow strong one, which gives the line a soft
                // edge.
                ig.setColour (cutColour.withAlpha (0.22f * i));
                ig.drawLine (seg, 1.6f);
                ig.setColour (cutColour.withAlpha (0.92f * i));
                ig.drawLine (seg, 0.45f + 0.45f * i);
            }
            px = x;
            py = y;
            pi = intensity;
        }
    }

    juce::Graphics::ScopedSaveState save (g);
    // The fade is applied while drawing the image, so a changing fade needs no rebuild.
    g.setOpacity (std::clamp (fade, 0.0f, 1.0f));
    g.addTransform (juce::AffineTransform::scale (1.0f / s));
    // The inverse scale makes one image pixel one device pixel, and the position is rounded in
    // those pixels to stay sharp. At s = 2, a plot at 40 with a shift of 3.1 lands on pixel 86.
    g.drawImageAt (cutCurveImage, static_cast<int> (std::round (s * (plot.getX() + shift))), static_cast<int> (std::round (s * plot.getY())));
}

void FFTMeterPartialOverlay::drawStrings (juce::Graphics& g, juce::Rectangle<float> plot, const PlotView& view, float fade,
                                          int model, const std::array<juce::Colour, 5>& colours)
{
    // Runs before any early return, so the activity keeps advancing on frames that draw no
    // strings. It holds state, so a second call in the same frame would step it twice.
    const auto activity = stringActivity.step (processor.getEqPartialPublishSum (model), owner.overlayNowMs(), processor.isChainOff());
    stringActivityValue.store (activity, std::memory_order_relaxed);
    int drawn = 0;
    PartialPeakList peaks;
    // The peaks are not read at all while the activity is negligible. The count is set to zero on
    // this path so that readers do not keep the previous frame's number.
    if (activity <= 0.001f || ! processor.readEqPartialPeaks (peaks) || peaks.count < 1)
    {
        stringsDrawn.store (0, std::memory_order_relaxed);
        return;
    }

    const bool link = model == 8 || model == 9 || model == 10 || model == 12;
    sorbel::StringBand bands[5];
    for (int b = 0; b < 5; ++b)
        bands[b] = { owner.param (sorbel::bandId (sorbel::pid::stem::eqEn, b).c_str()) > 0.5f, owner.param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str()),
                     owner.param (sorbel::bandId (sorbel::pid::stem::eqPamt, b).c_str()), owner.param (sorbel::bandId (sorbel::pid::stem::eqPwid, b).c_str()) };

    const auto s = std::max (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // A null result means drawing without the cache; each use below checks for it.
    auto* strips = stringStripCache.get (colours, sorbel::isStringsCacheEnabled());
    const auto top0 = sorbel::rangeTopDb (view.rangeIndex), bottom0 = sorbel::rangeBottomDb (view.rangeIndex);
    const auto h = plot.getHeight(), bottom = plot.getBottom();
    // A margin of 0.1% at each end keeps partials lying on the view's edge from being dropped by
    // rounding.
    const auto lowEdge = std::max (view.fMin, 1.0f) * 0.999f, highEdge = std::min (view.fMax, 48000.0f) * 1.001f;

    // One layer of a string: a stretched strip, or twelve flat segments without the cache.
    const auto layer = [&] (const juce::Image* strip, juce::Colour colour, float peak, float tip, float x, float width, float top,
                            float opacity) {
        const auto span = snapped (x, width, s);
        if (strip != nullptr)
        {
            // A strip already holds its vertical shape, so opacity alone scales it and peak and
            // tip go unused. The segments do the reverse, with the strength already inside peak
            // and tip.
            g.setOpacity (std::clamp (opacity, 0.0f, 1.0f));
            g.drawImage (*strip, juce::Rectangle<float> (span.getStart(), top, span.getLength(), bottom - top),
                         juce::RectanglePlacement::stretchToFit);
            return;
        }
        const auto length = bottom - top;
        for (int k = 0; k < 12; ++k)
        {
            // The profile is sampled at each segment's middle, counted from the bottom: about 0.04
            // for the first and 0.96 for the last.
            const auto alpha = sorbel::stringProfile ((static_cast<float> (k) + 0.5f) / 12.0f, peak, tip);
            g.setColour (colour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (span.getStart(), bottom - length * static_cast<float> (k + 1) / 12.0f, span.getLength(),
                                                length / 12.0f));
        }
    };

    for (int i = 0; i < peaks.count; ++i)
    {
        const auto& e = peaks.entries[i];
        const auto f = e.frequencyHz;
        // Partials that are hardly changed are skipped. The negated range test also rejects a
        // frequency that is not a number.
        if (std::abs (e.gain) < 0.02f || ! (f >= 4.5f && f <= 48000.0f))
            continue;

        // A negative index means that no band owns this partial, so it gets no string. The index
        // also selects the colour and the strip.
        const auto band = sorbel::stringOwner (bands, f, link);
        if (band < 0 || f < lowEdge || f > highEdge)
            continue;

        const auto x = plot.getX() + owner.frequencyToX (f, plot.getWidth());
        // Linear level to dB: 0.1 becomes -20. The floor of -140 dB keeps a silent partial finite.
        const auto level = 20.0f * std::log10 (std::max (e.level, 1.0e-7f));
        // Height as a share of the visible range: with a range of 0 to -90 dB, no offset and a
        // span of 1, a level of -20 lies about 22% below the top.
        const auto top = plot.getY() + std::clamp (h * (top0 + view.dbOffset - level) / ((top0 - bottom0) * view.dbSpan), -2.0f * h, 3.0f * h);
        // A string of one unit or less is not drawn or counted.
        if (! (top < bottom - 1.0f))
            continue;

        // Boosts reach full strength at a gain of 1.5 and cuts at 1. A boost of 0.75 gives q = 0.5
        // and a strength of 0.45, before activity and fade.
        const auto q = std::clamp (e.gain > 0.0f ? e.gain / 1.5f : std::abs (e.gain), 0.0f, 1.0f);
        const auto strength = (0.5f * q + 0.2f) * activity * fade;
        const auto colour = colours[static_cast<size_t> (band)];
        if (e.gain > 0.0f)
        {
            layer (strips != nullptr ? &strips->boost (band) : nullptr, colour, strength, 0.3f * strength, x, 1.6f, top, strength);
        }
        else
        {
            // A cut darkens what lies beneath first, then lays a dimmed band colour on top, so the
            // order matters. Both layers are 5.2 wide against 1.6 for a boost.
            const auto darkPeak = std::min (1.0f, 1.35f * strength + 0.25f);
            // The dark layer's peak has a constant part, so it is not proportional to strength and
            // one strip could not simply be faded. One of 32 strips is picked instead and drawn at
            // full opacity: a strength of 0.5 picks 16.
            const auto level31 = std::clamp (static_cast<int> (std::round (31.0f * strength)), 0, 31);
            layer (strips != nullptr ? &strips->dark (level31) : nullptr, juce::Colours::black, darkPeak, 0.4f * strength, x, 5.2f, top, 1.0f);
            const auto dim = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.7f));
            layer (strips != nullptr ? &strips->cut (band) : nullptr, dim, 0.8f * strength, 0.3f * strength, x, 5.2f, top, strength);
        }
        ++drawn;
    }
    // Drawing strips changes the context's opacity, which would otherwise carry over to what the
    // caller draws next.
    g.setOpacity (1.0f);
    stringsDrawn.store (drawn, std::memory_order_relaxed);
}
} // namespace sorbel
