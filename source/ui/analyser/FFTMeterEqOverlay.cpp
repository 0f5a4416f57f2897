// The EQ laid over the spectrum: the 0 dB line, the response curve with its channel layers, the
// cut markers and the band nodes, and the partial models' overlay that replaces the curve.

#include "ui/analyser/FFTMeterEqOverlay.h"

#include "ui/analyser/FFTMeterComponent.h"
#include "ui/analyser/AnalyserPlotMapping.h"

#include "ui/analyser/AnalyserPaintClock.h"
#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sorbel
{
namespace
{

constexpr juce::uint32 bandColours[5] = { 0xff7752ff, 0xff06cae7, 0xff6ccc56, 0xffdabd02, 0xfff064b1 };

using sorbel::analyserPaint::clockMs;
using sorbel::analyserPaint::mapped;
using sorbel::analyserPaint::nowMs;

} // namespace

// Covers what the built paths and image depend on: the plot's position because the strokes hold
// its coordinates, and the theme because its colours are baked into the layers. The fallback rate
// must match the one drawCurve() passes on, or the signature would describe a different curve.
std::uint64_t FFTMeterEqOverlay::computeCurveViewSignature (juce::Rectangle<float> plot, const EqDisplay& display) const
{
    auto s = display.signature;
    const auto rate = owner.currentSampleRate();
    for (float v : { owner.fMin.load(), owner.fMax.load(), plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight(),
                     static_cast<float> (rate > 0.0 ? rate : 44100.0), static_cast<float> (sorbel::currentThemeIndex()) })
        s = mixFloat (s, v);
    return s;
}

//==================================================================================================
void FFTMeterEqOverlay::advancePartialFade()
{
    // A full fade takes 0.3 s, so a 15 ms step moves it by 0.05. The first call only starts the
    // clock, and the 0.1 s cap makes a fade after a long pause take at least three steps instead
    // of jumping to its end.
    const auto now = clockMs();
    const auto dt = partialFadeMs == 0 ? 0.0f : std::min (static_cast<float> (now - partialFadeMs) * 0.001f, 0.1f);
    partialFadeMs = now;
    const auto model = static_cast<int> (owner.param (sorbel::pid::eqModel));
    partialFade = std::clamp (partialFade + (model >= 5 ? dt : -dt) / 0.3f, 0.0f, 1.0f);
    // Becomes false only when the fade has reached the end its model calls for, 1 from model 5 up
    // and 0 below. The clamp makes it land exactly there, so the comparisons do end.
    fadeInMotion.store (model >= 5 ? partialFade < 1.0f : partialFade > 0.0f, std::memory_order_relaxed);
}

void FFTMeterEqOverlay::drawCurve (juce::Graphics& g, juce::Rectangle<float> plot, bool advanceFade)
{
    // Taken before anything is drawn, since the curve measures the whole overlay's cost from here.
    const auto t0 = nowMs();
    const auto h = plot.getHeight();

    // Cut to a whole pixel so that the one-pixel line stays sharp.
    const auto y0 = static_cast<int> (plot.getY() + std::clamp (eqDbToY (0.0f, h), 0.0f, h));
    g.setColour (mapped (0xff3a6040, 0.5f));
    g.fillRect (plot.getX(), static_cast<float> (y0), plot.getWidth(), 1.0f);

    // Stepped before the check for an active EQ, so the fade keeps running and its clock stays
    // current while the EQ is off; the 0 dB line above is drawn then too.
    if (advanceFade)
        advancePartialFade();
    const auto now = clockMs();

    if (! owner.isEqActive())
        return;

    processor.readEqDisplay (eqDisplayCopy); // keeps the last copy while a writer is busy
    // Below a fade of 0.5 the overlay and the curve are drawn together, the overlay on the plot
    // first and the curve above it.
    if (partialFade > 0.001f && owner.analyserOn.load())
        partialOverlay.draw (g, plot, partialFade, eqDisplayCopy);
    // From half way, about 150 ms into a fade-in, the curve is neither drawn nor rebuilt. Its
    // signature may grow stale meanwhile, and the first draw on the way back brings it up to date.
    if (partialFade >= 0.5f)
        return;

    const auto rate = owner.currentSampleRate();
    eqCurve.draw (g, plot, eqDisplayCopy, computeCurveViewSignature (plot, eqDisplayCopy), owner.currentView(),
                  rate > 0.0 ? rate : 44100.0, now, t0, processor.getDiagnostics().analyser);
}

//==================================================================================================
void FFTMeterEqOverlay::drawNodes (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (! owner.isEqActive())
        return;

    const auto h = plot.getHeight();
    const auto bottom = plot.getY() + h;
    const juce::Font numberFont (juce::String(), 8.0f, juce::Font::bold);
    const juce::Font cutFont (juce::String(), 9.0f, juce::Font::bold);
    const auto badgeFont = sorbel::makeMonoFont (9.0f, true);

    for (const bool low : { true, false })
    {
        const auto f = owner.param (low ? sorbel::pid::locutFreq : sorbel::pid::hicutFreq);
        if (owner.param (low ? sorbel::pid::locutEn : sorbel::pid::hicutEn) <= 0.5f || ! owner.isFrequencyVisible (f))
            continue;
        // Whole pixels keep the marker line sharp and the text at a steady distance from it.
        const auto x = static_cast<int> (plot.getX() + owner.frequencyToX (f, plot.getWidth()));
        g.setColour (mapped (low ? 0xffffa630 : 0xffd89840, 0.55f));
        g.fillRect (static_cast<float> (x), plot.getY(), 1.0f, h);
        g.setFont (cutFont);
        const auto top = static_cast<int> (plot.getY()) + 4;
        // The labels sit on opposite sides of their lines: the low cut's starts 2 pixels to the
        // right, the high cut's 52-pixel box ends 3 pixels to the left (x - 55 + 52).
        if (low)
            g.drawText (sorbel::cutMarkerText (true, f), x + 2, top, 52, 12, juce::Justification::centredLeft, false);
        else
            g.drawText (sorbel::cutMarkerText (false, f), x - 55, top, 52, 12, juce::Justification::centredRight, false);
    }

    const auto scaleIndex = static_cast<int> (owner.param (sorbel::pid::eqScale));
    for (int b = 0; b < 5; ++b)
    {
        const auto f = owner.param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str());
        if (! owner.isFrequencyVisible (f))
            continue;
        const bool on = owner.param (sorbel::bandId (sorbel::pid::stem::eqEn, b).c_str()) > 0.5f;
        const auto gain = owner.getNodeDisplayGain (b);
        const auto k = mapThemeColour (juce::Colour (bandColours[b]));
        const auto x = plot.getX() + owner.frequencyToX (f, plot.getWidth());
        // The inner clamp puts gains outside the scale on the plot's edge; the outer one keeps the
        // node's centre 2 pixels inside, so that it can still be seen there.
        const auto y = std::clamp (plot.getY() + std::clamp (eqDbToY (gain, h), 0.0f, h), plot.getY() + 2.0f, bottom - 2.0f);

        g.setColour (k.withAlpha (on ? 0.12f : 0.04f));
        g.fillRect (static_cast<float> (static_cast<int> (x)), plot.getY(), 1.0f, h);

        // The ring marks the gain divided by 2 to the power of the scale index: at index 1 a node
        // at 6 dB has its ring at 3 dB. It is left out for disabled bands and for gains up to 0.15
        // dB, where ring and node would nearly coincide.
        if (scaleIndex > 0 && on && std::abs (gain) > 0.15f)
        {
            const auto ys = std::clamp (plot.getY() + std::clamp (eqDbToY (gain / static_cast<float> (1 << scaleIndex), h), 0.0f, h),
                                        plot.getY() + 2.0f, bottom - 2.0f);
            g.setColour (k.withAlpha (0.6f));
            g.drawEllipse (x - 3.4f, ys - 3.4f, 6.8f, 6.8f, 1.2f);
        }

        // The pointer's active band gets a larger node and halo even when it is disabled; other
        // disabled bands have no halo and are drawn fainter.
        const bool hot = owner.getPointer().activeBand.load() == b;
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

        // The parameter is a percentage, so a weight nearer to 0 than half a percent shows no
        // badge. The sign picks the channel: negative is M or L, positive S or R.
        const auto w = owner.param (sorbel::bandId (sorbel::pid::stem::eqWgt, b).c_str()) * 0.01f;
        if (std::abs (w) >= 0.005f)
        {
            const bool midSide = owner.param (sorbel::bandId (sorbel::pid::stem::eqWmode, b).c_str()) > 0.5f;
            const char* text = w < 0.0f ? (midSide ? "M" : "L") : (midSide ? "S" : "R");
            const auto colour = w < 0.0f ? (midSide ? 0xff5fe0c0 : 0xff5fb8ff) : (midSide ? 0xffc79ef2 : 0xffff8fa8);
            // The badge's place repeats its meaning: L sits at the node's upper left and R at its
            // upper right, while M goes below and S above. The offsets use r, so the badge moves
            // outwards when the node grows.
            juce::Point<float> corner;
            if (w < 0.0f)
                corner = midSide ? juce::Point<float> (x - 5.0f, y + r + 1.0f) : juce::Point<float> (x - r - 11.0f, y - r - 9.0f);
            else
                corner = midSide ? juce::Point<float> (x - 5.0f, y - r - 11.0f) : juce::Point<float> (x + r + 1.0f, y - r - 9.0f);
            g.setFont (badgeFont);
            // Even a small weight keeps a readable badge, as opacity starts at 0.45 and grows with
            // the weight: 50 % on an enabled band gives (0.5 * 0.55 + 0.45) * 0.95, about 0.69.
            g.setColour (mapped (colour, (std::min (std::abs (w), 1.0f) * 0.55f + 0.45f) * (on ? 0.95f : 0.4f)));
            g.drawText (text, juce::Rectangle<float> (corner.x, corner.y, 10.0f, 10.0f), juce::Justification::centred, false);
        }
    }
}

bool FFTMeterEqOverlay::isCurveSettled (juce::Rectangle<float> plot) const
{
    // Compares with the display copy that drawCurve() read last, so a newer published display
    // doesn't count until the next draw. While the partial overlay hides the curve no rebuild
    // happens, and this can stay false after a change.
    return eqCurve.getSignature() == computeCurveViewSignature (plot, eqDisplayCopy);
}
} // namespace sorbel
