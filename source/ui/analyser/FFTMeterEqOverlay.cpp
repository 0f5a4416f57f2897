// The EQ laid over the spectrum: the 0 dB line, the response curve with its channel layers, the
// cut markers and the band nodes, and the partial models' overlay that replaces the curve.

#include "ui/analyser/FFTMeterComponent.h"

#include "dsp/eq/EqStage.h"
#include "dsp/partial/PartialEqStage.h"
#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
using sorbel::analyser::eqDbToY;
using sorbel::ui::mapThemeColour;

constexpr juce::uint32 bandColours[5] = { 0xff7752ff, 0xff06cae7, 0xff6ccc56, 0xffdabd02, 0xfff064b1 };
constexpr juce::uint32 viewColours[5] = { 0, 0xff17c99b, 0xff2e8fff, 0xffff5c7e, 0xffa05cf0 };

double nowMs() { return sorbel::platform::highResolutionMs(); }
std::uint32_t clockMs() { return juce::Time::getMillisecondCounter() | 1u; } // never 0: 0 means "never"

juce::Colour mapped (juce::uint32 argb, float alpha) { return mapThemeColour (juce::Colour (argb)).withAlpha (alpha); }

juce::Colour withBrightnessAtLeast (juce::Colour c, float b) { return c.withBrightness (std::max (c.getBrightness(), b)); }

juce::Colour overlayColour (int band)
{
    auto c = withBrightnessAtLeast (mapThemeColour (juce::Colour (bandColours[band])), 0.8f);
    if (sorbel::ui::currentThemeIndex() == 5)
        c = c.withBrightness (std::min (1.0f, c.getBrightness() * 0.9f));
    return c;
}

std::uint64_t mixFloat (std::uint64_t h, float v) { return sorbel::analyser::hashStep (h, sorbel::analyser::floatBits (v)); }

void smooth (double& avg, double value, double k) { avg += (value - avg) * k; }
} // namespace



float FFTMeterComponent::param (const char* id) const noexcept
{
    const auto* value = processor.getParameterValuePointer (id);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

float FFTMeterComponent::param (const juce::String& id) const noexcept { return param (id.toRawUTF8()); }

bool FFTMeterComponent::isEqActive() const { return param ("eq_bypass") <= 0.5f && param ("eq_power") >= 0.5f; }

bool FFTMeterComponent::isFrequencyVisible (float hz) const noexcept { return sorbel::analyser::isFrequencyVisible (currentView(), hz); }

float FFTMeterComponent::getNodeDisplayGain (int band) const
{
    const auto model = static_cast<int> (param ("eq_model"));
    if (model >= 5)
        return param (sorbel::analyser::bandId ("eq_pamt", band).c_str()) * 0.18f;
    if (static_cast<int> (std::round (param (sorbel::analyser::bandId ("eq_type", band).c_str()))) == 7)
        return 0.0f;
    return param (sorbel::analyser::bandId ("eq_gain", band).c_str());
}

int FFTMeterComponent::findEqNodeAt (juce::Point<float> p, float radius) const
{
    const auto plot = sorbel::analyser::plotBounds (getWidth(), getHeight());
    const auto pw = plot.getWidth(), ph = plot.getHeight();
    int best = -1;
    float bestDistance = radius;
    for (int b = 0; b < 5; ++b)
    {
        const auto f = param (sorbel::analyser::bandId ("eq_freq", b).c_str());
        if (! isFrequencyVisible (f))
            continue;
        const juce::Point<float> centre (28.0f + frequencyToX (f, pw),
                                         26.0f + std::clamp (eqDbToY (getNodeDisplayGain (b), ph), 0.0f, ph));
        const auto d = centre.getDistanceFrom (p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

std::uint64_t FFTMeterComponent::computeCurveViewSignature (juce::Rectangle<float> plot, const EqDisplay& display) const
{
    auto s = display.signature;
    const auto rate = currentSampleRate();
    for (float v : { fMin.load(), fMax.load(), plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight(),
                     static_cast<float> (rate > 0.0 ? rate : 44100.0), static_cast<float> (sorbel::ui::currentThemeIndex()) })
        s = mixFloat (s, v);
    return s;
}

//==================================================================================================
void FFTMeterComponent::drawEqCurve (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto t0 = nowMs();
    const auto h = plot.getHeight();

    const auto y0 = static_cast<int> (plot.getY() + std::clamp (eqDbToY (0.0f, h), 0.0f, h));
    g.setColour (mapped (0xff3a6040, 0.5f));
    g.fillRect (plot.getX(), static_cast<float> (y0), plot.getWidth(), 1.0f);

    const auto now = clockMs();
    const auto dt = partialFadeMs == 0 ? 0.0f : std::min (static_cast<float> (now - partialFadeMs) * 0.001f, 0.1f);
    partialFadeMs = now;
    const auto model = static_cast<int> (param ("eq_model"));
    partialFade = std::clamp (partialFade + (model >= 5 ? dt : -dt) / 0.3f, 0.0f, 1.0f);
    fadeInMotion.store (model >= 5 ? partialFade < 1.0f : partialFade > 0.0f, std::memory_order_relaxed);

    if (! isEqActive())
        return;

    if (partialFade > 0.001f && analyserOn.load())
        drawPartialOverlay (g, plot, partialFade);
    if (partialFade >= 0.5f)
        return;

    // The painting thread's statistics, for the support report (a reader on the message thread).
    auto& counters = processor.diagnostics.analyser;
    counters.curveRebuildMs.store (eqRebuildCostMs, std::memory_order_relaxed);
    counters.overlayFrameMs.store (eqFrameCostMs, std::memory_order_relaxed);
    counters.layerBlitMs.store (eqBlitCostMs, std::memory_order_relaxed);
    counters.curveRebuildsPerSecond.store (eqRebuildsPerSecond, std::memory_order_relaxed);
    counters.channelViewMask.store (eqViewMask, std::memory_order_relaxed);
    counters.coveredStripCount.store (0, std::memory_order_relaxed);

    processor.readEqDisplay (eqDisplayCopy); // keeps the last copy while a writer is busy
    const auto sig = computeCurveViewSignature (plot, eqDisplayCopy);
    if (sig != eqCurveSignature && (eqCurveRebuildMs == 0 || now - eqCurveRebuildMs >= 33))
    {
        const auto rate = currentSampleRate();
        rebuildEqCurve (plot, eqDisplayCopy, rate > 0.0 ? rate : 44100.0, sig);
    }

    const auto t1 = nowMs();
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (plot.getSmallestIntegerContainer());
        if (! eqGlowStroke.isEmpty())
        {
            g.setColour (mapped (0xfff58a12, 56.0f / 255.0f));
            g.fillPath (eqGlowStroke);
        }
        if (! eqCoreStroke.isEmpty())
        {
            g.setColour (mapped (0xffffa630, 235.0f / 255.0f));
            g.fillPath (eqCoreStroke);
        }
        const auto t2 = nowMs();
        if (eqViewMask != 0 && eqGhostImage.isValid() && ! eqGhostBox.isEmpty())
        {
            const auto ox = static_cast<int> (plot.getX()), oy = static_cast<int> (plot.getY());
            g.setOpacity (1.0f);
            g.drawImage (eqGhostImage, ox + eqGhostBox.getX(), oy + eqGhostBox.getY(), eqGhostBox.getWidth(),
                         eqGhostBox.getHeight(), eqGhostBox.getX(), eqGhostBox.getY(), eqGhostBox.getWidth(),
                         eqGhostBox.getHeight());
        }
        smooth (eqBlitCostMs, nowMs() - t2, 0.2);
    }
    smooth (eqFrameCostMs, nowMs() - t0, 0.2);
    juce::ignoreUnused (t1);

    if (eqRateStartMs == 0)
        eqRateStartMs = now;
    else if (now - eqRateStartMs >= 1000)
    {
        eqRebuildsPerSecond = eqRebuildsSinceRate * 1000.0 / static_cast<double> (now - eqRateStartMs);
        eqRebuildsSinceRate = 0;
        eqRateStartMs = now;
    }
}

void FFTMeterComponent::rebuildEqCurve (juce::Rectangle<float> plot, const EqDisplay& display, double rate, std::uint64_t sig)
{
    const auto t0 = nowMs();
    eqCurveSignature = sig;
    eqCurveRebuildMs = clockMs();
    ++eqCurveRebuildCount;
    ++eqRebuildsSinceRate;

    const auto h = plot.getHeight();
    const int n = std::max (1, static_cast<int> (plot.getWidth()));
    const auto view = currentView();
    eqFreqGrid.resize (static_cast<size_t> (n + 1));
    eqCurveDb.resize (eqFreqGrid.size());
    for (int k = 0; k <= n; ++k)
        eqFreqGrid[static_cast<size_t> (k)] = sorbel::analyser::xToFrequency (view, static_cast<float> (k), plot.getWidth(), true);

    const auto& model = display.model;
    eqViewMask = 0;
    if (model.model < 5)
        for (int b = 0; b < 5; ++b)
            if (model.bands[static_cast<size_t> (b)].enabled && std::abs (model.weights[static_cast<size_t> (b)]) > 0.001f)
                eqViewMask |= model.midSide[static_cast<size_t> (b)] ? (2 | 16) : (4 | 8);

    const auto n1 = n + 1;
    EqStage::computeResponseDb (model, eqFreqGrid.data(), eqCurveDb.data(), n1, rate, true, eqViewMask != 0 ? 5 : -1);
    const auto t1 = nowMs();

    auto yOf = [&] (float db) { return plot.getY() + std::clamp (eqDbToY (db, h), -2.0f * h, 3.0f * h); };
    juce::Path line;
    for (int k = 0; k <= n; ++k)
    {
        const juce::Point<float> p (plot.getX() + static_cast<float> (k), yOf (eqCurveDb[static_cast<size_t> (k)]));
        if (k == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    eqGlowStroke.clear();
    eqCoreStroke.clear();
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (eqGlowStroke, line);
    juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (eqCoreStroke, line);
    const auto t2 = nowMs();

    const int iw = std::max (1, static_cast<int> (std::ceil (plot.getWidth())));
    const int ih = std::max (1, static_cast<int> (std::ceil (h)));
    if (eqGhostImage.isValid() && eqGhostImage.getWidth() == iw && eqGhostImage.getHeight() == ih)
        eqGhostImage.clear (eqGhostImage.getBounds());
    else
        eqGhostImage = juce::Image (juce::Image::ARGB, iw, ih, true);
    eqGhostBox = {};

    if (eqViewMask != 0)
    {
        eqBaseDb.resize (eqFreqGrid.size());
        eqViewDb.resize (eqFreqGrid.size());
        EqStage::computeResponseDb (model, eqFreqGrid.data(), eqBaseDb.data(), n1, rate, true, 0);
        int bits = 0;
        for (int m = eqViewMask; m != 0; m >>= 1)
            bits += m & 1;

        juce::Graphics lg (eqGhostImage);
        std::vector<float> yMain (static_cast<size_t> (n1)), layer (static_cast<size_t> (n1));
        for (int view = 1; view <= 4; ++view)
        {
            if ((eqViewMask & (1 << view)) == 0)
                continue;
            EqStage::computeResponseDb (model, eqFreqGrid.data(), eqViewDb.data(), n1, rate, true, view);
            bool visible = false;
            for (size_t k = 0; k < static_cast<size_t> (n1); ++k)
            {
                const auto q = std::abs (eqViewDb[k] - eqBaseDb[k]);
                const auto t = std::min (1.0f, 2.5f * q);
                const auto u = t * t * (3.0f - 2.0f * t);
                const auto s = std::clamp (eqViewDb[k] - eqCurveDb[k], -q, q);
                yMain[k] = yOf (eqCurveDb[k]);
                layer[k] = yMain[k] + (yOf (eqCurveDb[k] + s) - yMain[k]) * u;
                visible = visible || (u > 0.004f && std::abs (s) > 0.01f);
            }
            if (! visible)
                continue;

            auto colour = mapThemeColour (juce::Colour (viewColours[view]));
            auto warm = mapThemeColour (juce::Colour (0xffffa630));
            if (sorbel::ui::currentThemeIndex() == 5)
            {
                colour = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.86f));
                warm = warm.withBrightness (std::min (1.0f, warm.getBrightness() * 0.86f));
            }
            const bool wantMidSide = view == 1 || view == 4;
            float f = 0.0f;
            for (size_t b = 0; b < 5; ++b)
                if (model.bands[b].enabled && model.midSide[b] == wantMidSide)
                    f = std::max (f, std::abs (model.weights[b]));
            const auto e = std::clamp (std::min (f, 1.0f) / 0.3f, 0.0f, 1.0f);
            const auto strength = e * e * (3.0f - 2.0f * e) * 0.062f / std::pow (static_cast<float> (std::max (bits, 1)), 0.22f);
            if (strength < 0.003f)
                continue;

            for (int a = 1; a <= 10; ++a)
            {
                const auto t = static_cast<float> (a) / 10.0f;
                juce::Path shade;
                for (int k = 0; k <= n; ++k)
                {
                    const auto i = static_cast<size_t> (k);
                    const juce::Point<float> p (static_cast<float> (k), yMain[i] + (layer[i] - yMain[i]) * t - plot.getY());
                    if (k == 0)
                        shade.startNewSubPath (p);
                    else
                        shade.lineTo (p);
                }
                for (int k = n; k >= 0; --k)
                    shade.lineTo (static_cast<float> (k), yMain[static_cast<size_t> (k)] - plot.getY());
                shade.closeSubPath();
                lg.setColour (warm.withAlpha ((1.0f - t) * (1.0f - t) * strength / 2.0f));
                lg.fillPath (shade);
                lg.setColour (colour.withAlpha (std::min (1.0f, 2.6f * strength * (1.0f - t))));
                lg.fillPath (shade);
            }
        }

        // The box of the covered pixels: per frame only that part is copied.
        const juce::Image::BitmapData data (eqGhostImage, juce::Image::BitmapData::readOnly);
        int left = iw, right = -1, top = ih, bottom = -1;
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                if (data.getPixelColour (x, y).getARGB() != 0)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        if (right >= 0)
            eqGhostBox = { left, top, right - left + 1, bottom - top + 1 };
    }

    const auto t3 = nowMs();
    juce::ignoreUnused (t1, t2);
    smooth (eqRebuildCostMs, t3 - t0, 0.2);
}

//==================================================================================================
void FFTMeterComponent::drawEqNodes (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (! isEqActive())
        return;

    const auto h = plot.getHeight();
    const auto bottom = plot.getY() + h;
    const juce::Font numberFont (juce::String(), 8.0f, juce::Font::bold);
    const juce::Font cutFont (juce::String(), 9.0f, juce::Font::bold);
    const auto badgeFont = sorbel::ui::makeMonoFont (9.0f, true);

    for (const bool low : { true, false })
    {
        const auto f = param (low ? "locut_freq" : "hicut_freq");
        if (param (low ? "locut_en" : "hicut_en") <= 0.5f || ! isFrequencyVisible (f))
            continue;
        const auto x = static_cast<int> (plot.getX() + frequencyToX (f, plot.getWidth()));
        g.setColour (mapped (low ? 0xffffa630 : 0xffd89840, 0.55f));
        g.fillRect (static_cast<float> (x), plot.getY(), 1.0f, h);
        g.setFont (cutFont);
        const auto top = static_cast<int> (plot.getY()) + 4;
        if (low)
            g.drawText (sorbel::analyser::cutMarkerText (true, f), x + 2, top, 52, 12, juce::Justification::centredLeft, false);
        else
            g.drawText (sorbel::analyser::cutMarkerText (false, f), x - 55, top, 52, 12, juce::Justification::centredRight, false);
    }

    const auto scaleIndex = static_cast<int> (param ("eq_scale"));
    for (int b = 0; b < 5; ++b)
    {
        const auto f = param (sorbel::analyser::bandId ("eq_freq", b).c_str());
        if (! isFrequencyVisible (f))
            continue;
        const bool on = param (sorbel::analyser::bandId ("eq_en", b).c_str()) > 0.5f;
        const auto gain = getNodeDisplayGain (b);
        const auto k = mapThemeColour (juce::Colour (bandColours[b]));
        const auto x = plot.getX() + frequencyToX (f, plot.getWidth());
        const auto y = std::clamp (plot.getY() + std::clamp (eqDbToY (gain, h), 0.0f, h), plot.getY() + 2.0f, bottom - 2.0f);

        g.setColour (k.withAlpha (on ? 0.12f : 0.04f));
        g.fillRect (static_cast<float> (static_cast<int> (x)), plot.getY(), 1.0f, h);

        if (scaleIndex > 0 && on && std::abs (gain) > 0.15f)
        {
            const auto ys = std::clamp (plot.getY() + std::clamp (eqDbToY (gain / static_cast<float> (1 << scaleIndex), h), 0.0f, h),
                                        plot.getY() + 2.0f, bottom - 2.0f);
            g.setColour (k.withAlpha (0.6f));
            g.drawEllipse (x - 3.4f, ys - 3.4f, 6.8f, 6.8f, 1.2f);
        }

        const bool hot = activeBand.load() == b;
        if (hot || on)
        {
            const auto halo = hot ? 9.0f : 7.0f;
            g.setColour (k.withAlpha (hot ? 0.35f : 0.18f));
            g.fillEllipse (x - halo, y - halo, 2.0f * halo, 2.0f * halo);
        }
        const auto r = hot ? 7.2f : 5.8f;
        g.setColour (k.withAlpha (on ? 0.96f : 0.34f));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        g.setFont (numberFont);
        g.setColour (mapped (0xff63676f, on ? 0.94f : 0.7f));
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (x - r, y - r + 1.0f, 2.0f * r, 2.0f * r),
                    juce::Justification::centred, false);
        g.setColour (k.withAlpha (on ? 0.95f : 0.45f));
        g.drawEllipse (x - r + 0.5f, y - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);

        const auto w = param (sorbel::analyser::bandId ("eq_wgt", b).c_str()) * 0.01f;
        if (std::abs (w) >= 0.005f)
        {
            const bool midSide = param (sorbel::analyser::bandId ("eq_wmode", b).c_str()) > 0.5f;
            const char* text = w < 0.0f ? (midSide ? "M" : "L") : (midSide ? "S" : "R");
            const auto colour = w < 0.0f ? (midSide ? 0xff5fe0c0 : 0xff5fb8ff) : (midSide ? 0xffc79ef2 : 0xffff8fa8);
            juce::Point<float> corner;
            if (w < 0.0f)
                corner = midSide ? juce::Point<float> (x - 5.0f, y + r + 1.0f) : juce::Point<float> (x - r - 11.0f, y - r - 9.0f);
            else
                corner = midSide ? juce::Point<float> (x - 5.0f, y - r - 11.0f) : juce::Point<float> (x + r + 1.0f, y - r - 9.0f);
            g.setFont (badgeFont);
            g.setColour (mapped (colour, (std::min (std::abs (w), 1.0f) * 0.55f + 0.45f) * (on ? 0.95f : 0.4f)));
            g.drawText (text, juce::Rectangle<float> (corner.x, corner.y, 10.0f, 10.0f), juce::Justification::centred, false);
        }
    }
}

//==================================================================================================
void FFTMeterComponent::drawPartialOverlay (juce::Graphics& g, juce::Rectangle<float> plot, float fade)
{
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plot.getSmallestIntegerContainer());
    const auto model = static_cast<int> (param ("eq_model"));
    const bool link = model == 8 || model == 9 || model == 10 || model == 12;
    const auto view = currentView();

    struct Band { bool on; float f, a, w; };
    Band bands[5];
    for (int b = 0; b < 5; ++b)
        bands[b] = { param (sorbel::analyser::bandId ("eq_en", b).c_str()) > 0.5f, param (sorbel::analyser::bandId ("eq_freq", b).c_str()),
                     param (sorbel::analyser::bandId ("eq_pamt", b).c_str()), param (sorbel::analyser::bandId ("eq_pwid", b).c_str()) };

    // 1. haze over each enabled band's region
    for (int b = 0; b < 5; ++b)
    {
        const auto& band = bands[b];
        if (! band.on)
            continue;
        const auto lo = band.f * std::exp2 (-band.w / 12.0f), hi = band.f * std::exp2 (band.w / 12.0f);
        if (hi < std::max (view.fMin, 1.0f) || lo > std::min (view.fMax, 48000.0f))
            continue;
        const auto xl = plot.getX() + frequencyToX (lo, plot.getWidth());
        const auto xc = plot.getX() + frequencyToX (band.f, plot.getWidth());
        const auto xh = plot.getX() + frequencyToX (hi, plot.getWidth());
        const auto m = xh > xl + 0.5f ? std::clamp ((xc - xl) / (xh - xl), 0.0f, 1.0f) : 0.5f;
        const bool boost = band.a >= 0.0f;
        auto colour = overlayColour (b);
        if (! boost)
            colour = colour.interpolatedWith (juce::Colours::black, 0.55f);
        const auto alpha = (boost ? 0.08f + 0.0026f * band.a : 0.12f + 0.004f * std::abs (band.a)) * fade;
        juce::ColourGradient gradient (colour.withAlpha (0.0f), xl, 0.0f, colour.withAlpha (0.0f), xh, 0.0f, false);
        gradient.addColour (m, colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f)));
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (xl, plot.getY(), std::max (1.0f, xh - xl), plot.getHeight()));
        if (! boost)
        {
            g.setColour (overlayColour (b).withMultipliedBrightness (0.45f).withAlpha ((0.2f + 0.002f * std::abs (band.a)) * fade));
            if (isFrequencyVisible (lo))
                g.fillRect (static_cast<float> (static_cast<int> (xl)), plot.getY(), 1.0f, plot.getHeight());
            if (isFrequencyVisible (hi))
                g.fillRect (static_cast<float> (static_cast<int> (xh)), plot.getY(), 1.0f, plot.getHeight());
        }
    }

    // 2. the cut filters' attenuation, drawn where they act
    if (param ("locut_en") > 0.5f || param ("hicut_en") > 0.5f)
    {
        const int n = std::max (1, static_cast<int> (plot.getWidth()));
        const int points = std::max (120, 2 * n);
        const auto hh = static_cast<float> (std::max (1, static_cast<int> (plot.getHeight())));
        std::vector<float> freqs (static_cast<size_t> (points + 1)), with (freqs.size()), without (freqs.size());
        for (int j = 0; j <= points; ++j)
            freqs[static_cast<size_t> (j)] = sorbel::analyser::xToFrequency (view, static_cast<float> (n) * j / points, static_cast<float> (n), true);
        const auto rate = currentSampleRate() > 0.0 ? currentSampleRate() : 44100.0;
        EqStage::computeResponseDb (eqDisplayCopy.model, freqs.data(), with.data(), points + 1, rate, true, -1);
        EqStage::computeResponseDb (eqDisplayCopy.model, freqs.data(), without.data(), points + 1, rate, false, -1);
        const auto cutColour = mapThemeColour (juce::Colour (0xffffa630));
        float px = 0.0f, py = 0.0f, pi = 0.0f;
        for (int j = 0; j <= points; ++j)
        {
            const auto d = with[static_cast<size_t> (j)] - without[static_cast<size_t> (j)];
            const auto y = std::clamp (hh / 2.0f - 0.5f * (d / 18.0f) * hh, -2.0f * hh, 3.0f * hh);
            const auto intensity = std::min (1.0f, std::abs (d) / 3.0f);
            const auto x = static_cast<float> (n) * j / points;
            const auto i = std::max (pi, intensity);
            if (j > 0 && (py < hh + 24.0f || y < hh + 24.0f) && i > 0.01f)
            {
                const juce::Line<float> seg (plot.getX() + px, plot.getY() + py, plot.getX() + x, plot.getY() + y);
                g.setColour (cutColour.withAlpha (0.22f * i * fade));
                g.drawLine (seg, 1.6f);
                g.setColour (cutColour.withAlpha (0.92f * i * fade));
                g.drawLine (seg, 0.45f + 0.45f * i);
            }
            px = x;
            py = y;
            pi = intensity;
        }
    }

    // 3. the partials each band treats, as strings from the bottom to their level
    PartialPeakList peaks;
    const auto& unit = (model == 6 || model == 9) ? processor.eqStage.unitS2
                                                  : ((model == 7 || model == 10) ? processor.eqStage.unitS3 : processor.eqStage.unitS1);
    if (PartialEqStage::readMergedPeaks (unit, peaks))
    {
        for (int i = 0; i < peaks.count; ++i)
        {
            const auto& e = peaks.entries[i];
            if (std::abs (e.gain) < 0.02f || e.frequencyHz < 4.5f || e.frequencyHz > 48000.0f || ! isFrequencyVisible (e.frequencyHz))
                continue;
            int owner = -1;
            float bestWeight = 0.0f;
            for (int b = 0; b < 5; ++b)
            {
                const auto& band = bands[b];
                if (! band.on || std::abs (band.a) < 0.5f)
                    continue;
                const auto d = std::abs (12.0f * std::log2 (std::max (1.0f, e.frequencyHz) / std::max (1.0f, band.f)));
                if (d <= band.w)
                {
                    const auto weight = 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * d / band.w));
                    if (weight > bestWeight)
                    {
                        bestWeight = weight;
                        owner = b;
                    }
                }
            }
            if (owner < 0)
                continue;
            const auto x = plot.getX() + frequencyToX (e.frequencyHz, plot.getWidth());
            const auto level = 20.0f * std::log10 (std::max (e.level, 1.0e-7f));
            const auto top = plot.getY() + dbToY (level, plot.getHeight());
            if (top >= plot.getBottom() - 1.0f)
                continue;
            const auto q = std::clamp (e.gain > 0.0f ? e.gain / 1.5f : std::abs (e.gain), 0.0f, 1.0f);
            const auto strength = (0.5f * q + 0.2f) * fade;
            const auto width = e.gain > 0.0f ? 1.6f : 5.2f;
            g.setColour ((e.gain > 0.0f ? overlayColour (owner) : juce::Colours::black).withAlpha (std::clamp (strength, 0.0f, 1.0f)));
            g.fillRect (juce::Rectangle<float> (x - width / 2.0f, top, width, plot.getBottom() - top));
        }
    }

    // 4. tails: a band's reach up to its 8th harmonic in the link models
    if (link)
        for (int b = 0; b < 5; ++b)
        {
            const auto& band = bands[b];
            if (! band.on || std::abs (band.a) < 0.5f)
                continue;
            const auto x1 = plot.getX() + frequencyToX (band.f, plot.getWidth());
            const auto x8 = plot.getX() + frequencyToX (std::min (8.0f * band.f, 48000.0f), plot.getWidth());
            if (! (x8 > x1 + 4.0f && x1 < plot.getRight()))
                continue;
            const auto y = plot.getY() + std::clamp (eqDbToY (getNodeDisplayGain (b), plot.getHeight()), 0.0f, plot.getHeight());
            auto colour = overlayColour (b);
            if (band.a < 0.0f)
                colour = colour.withMultipliedBrightness (0.55f);
            const auto alpha = std::clamp ((0.0022f * std::abs (band.a) + 0.16f) * fade, 0.0f, 1.0f);
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), x1, y, colour.withAlpha (0.0f), x8, y, false));
            g.fillRoundedRectangle (x1, y - 3.5f, x8 - x1, 7.0f, 3.5f);
        }
}
