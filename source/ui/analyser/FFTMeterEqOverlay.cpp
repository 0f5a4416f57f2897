// The EQ laid over the spectrum: the 0 dB line, the response curve with its channel layers, the
// cut markers and the band nodes, and the partial models' overlay that replaces the curve.

#include "ui/analyser/FFTMeterComponent.h"

#include "dsp/eq/EqStage.h"
#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/raster/LargeImage.h"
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

std::uint64_t mixFloat (std::uint64_t h, float v) { return sorbel::analyser::hashStep (h, sorbel::analyser::floatBits (v)); }

void smooth (double& avg, double value, double k) { avg += (value - avg) * k; }
void smooth (std::atomic<double>& avg, double value, double k)
{
    const auto v = avg.load (std::memory_order_relaxed);
    avg.store (v + (value - v) * k, std::memory_order_relaxed);
}
} // namespace



float FFTMeterComponent::param (const char* id) const noexcept
{
    const auto* value = processor.getParameterValuePointer (id);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

float FFTMeterComponent::param (const juce::String& id) const noexcept { return param (id.toRawUTF8()); }

bool FFTMeterComponent::isEqActive() const { return param (sorbel::pid::eqBypass) <= 0.5f && param (sorbel::pid::eqPower) >= 0.5f; }

bool FFTMeterComponent::isFrequencyVisible (float hz) const noexcept { return sorbel::analyser::isFrequencyVisible (currentView(), hz); }

float FFTMeterComponent::getNodeDisplayGain (int band) const
{
    const auto model = static_cast<int> (param (sorbel::pid::eqModel));
    if (model >= 5)
        return param (sorbel::analyser::bandId (sorbel::pid::stem::eqPamt, band).c_str()) * 0.18f;
    if (static_cast<int> (std::round (param (sorbel::analyser::bandId (sorbel::pid::stem::eqType, band).c_str()))) == 7)
        return 0.0f;
    return param (sorbel::analyser::bandId (sorbel::pid::stem::eqGain, band).c_str());
}

int FFTMeterComponent::findEqNodeAt (juce::Point<float> p, float radius) const
{
    const auto plot = sorbel::analyser::plotBounds (getWidth(), getHeight());
    const auto pw = plot.getWidth(), ph = plot.getHeight();
    int best = -1;
    float bestDistance = radius;
    for (int b = 0; b < 5; ++b)
    {
        const auto f = param (sorbel::analyser::bandId (sorbel::pid::stem::eqFreq, b).c_str());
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
void FFTMeterComponent::advancePartialFade()
{
    const auto now = clockMs();
    const auto dt = partialFadeMs == 0 ? 0.0f : std::min (static_cast<float> (now - partialFadeMs) * 0.001f, 0.1f);
    partialFadeMs = now;
    const auto model = static_cast<int> (param (sorbel::pid::eqModel));
    partialFade = std::clamp (partialFade + (model >= 5 ? dt : -dt) / 0.3f, 0.0f, 1.0f);
    fadeInMotion.store (model >= 5 ? partialFade < 1.0f : partialFade > 0.0f, std::memory_order_relaxed);
}

void FFTMeterComponent::drawEqCurve (juce::Graphics& g, juce::Rectangle<float> plot, bool advanceFade)
{
    const auto t0 = nowMs();
    const auto h = plot.getHeight();

    const auto y0 = static_cast<int> (plot.getY() + std::clamp (eqDbToY (0.0f, h), 0.0f, h));
    g.setColour (mapped (0xff3a6040, 0.5f));
    g.fillRect (plot.getX(), static_cast<float> (y0), plot.getWidth(), 1.0f);

    if (advanceFade)
        advancePartialFade();
    const auto now = clockMs();

    if (! isEqActive())
        return;

    processor.readEqDisplay (eqDisplayCopy); // keeps the last copy while a writer is busy
    if (partialFade > 0.001f && analyserOn.load())
        drawPartialOverlay (g, plot, partialFade);
    if (partialFade >= 0.5f)
        return;

    // The painting thread's statistics, for the support report (a reader on the message thread).
    auto& counters = processor.getDiagnostics().analyser;
    counters.curveRebuildMs.store (eqRebuildCostMs, std::memory_order_relaxed);
    counters.overlayFrameMs.store (eqFrameCostMs, std::memory_order_relaxed);
    counters.layerBlitMs.store (eqBlitCostMs, std::memory_order_relaxed);
    counters.curveRebuildsPerSecond.store (eqRebuildsPerSecond, std::memory_order_relaxed);
    counters.channelViewMask.store (eqViewMask, std::memory_order_relaxed);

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
        smooth (eqReport.strokeMs, t2 - t1, 0.2);

        const auto& box = eqGhostCoverage.getBox();
        if (eqViewMask != 0)
        {
            ++eqReport.layeredFrames;
            if (! eqGhostImage.isValid() || box.isEmpty())
                ++eqReport.missedFrames;
            else
            {
                eqReport.layersDrawn = true;
                // Only the strips along the curve are copied: the box around them is mostly empty.
                juce::Graphics::ScopedSaveState layerState (g);
                g.setOrigin (static_cast<int> (plot.getX()), static_cast<int> (plot.getY()));
                const bool strips = ! eqGhostCoverage.getRects().empty();
                if (strips)
                    g.reduceClipRegion (eqGhostCoverage.getClip());
                g.setOpacity (1.0f);
                g.drawImage (eqGhostImage, box.getX(), box.getY(), box.getWidth(), box.getHeight(), box.getX(), box.getY(),
                             box.getWidth(), box.getHeight());
                ++(strips ? ghostStripBlits : ghostBoxBlits);
            }
        }
        smooth (eqBlitCostMs, nowMs() - t2, 0.2);
    }
    smooth (eqFrameCostMs, nowMs() - t0, 0.2);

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
        eqGhostImage = sorbel::ui::makeLargeImage (juce::Image::ARGB, iw, ih);
    eqGhostCoverage.clear();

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
        for (int layerView = 1; layerView <= 4; ++layerView)
        {
            if ((eqViewMask & (1 << layerView)) == 0)
                continue;
            EqStage::computeResponseDb (model, eqFreqGrid.data(), eqViewDb.data(), n1, rate, true, layerView);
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

            auto colour = mapThemeColour (juce::Colour (viewColours[layerView]));
            auto warm = mapThemeColour (juce::Colour (0xffffa630));
            if (sorbel::ui::currentThemeIndex() == 5)
            {
                colour = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.86f));
                warm = warm.withBrightness (std::min (1.0f, warm.getBrightness() * 0.86f));
            }
            const bool wantMidSide = layerView == 1 || layerView == 4;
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

        eqGhostCoverage.measure (eqGhostImage);
    }

    const auto& box = eqGhostCoverage.getBox();
    eqReport.boxWidth = box.getWidth();
    eqReport.boxHeight = box.getHeight();
    eqReport.strips = static_cast<int> (eqGhostCoverage.getRects().size());
    eqReport.coverage = eqGhostCoverage.coveragePercent();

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
        const auto f = param (low ? sorbel::pid::locutFreq : sorbel::pid::hicutFreq);
        if (param (low ? sorbel::pid::locutEn : sorbel::pid::hicutEn) <= 0.5f || ! isFrequencyVisible (f))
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

    const auto scaleIndex = static_cast<int> (param (sorbel::pid::eqScale));
    for (int b = 0; b < 5; ++b)
    {
        const auto f = param (sorbel::analyser::bandId (sorbel::pid::stem::eqFreq, b).c_str());
        if (! isFrequencyVisible (f))
            continue;
        const bool on = param (sorbel::analyser::bandId (sorbel::pid::stem::eqEn, b).c_str()) > 0.5f;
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

        const auto w = param (sorbel::analyser::bandId (sorbel::pid::stem::eqWgt, b).c_str()) * 0.01f;
        if (std::abs (w) >= 0.005f)
        {
            const bool midSide = param (sorbel::analyser::bandId (sorbel::pid::stem::eqWmode, b).c_str()) > 0.5f;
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
