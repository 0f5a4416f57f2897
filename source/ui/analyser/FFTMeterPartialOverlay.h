#pragma once

#include "processor/EqDisplayPublication.h"
#include "ui/analyser/AnalyserPhaseTimes.h"
#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/AnalyserStringStrips.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace sorbel
{
class FFTMeterComponent;
class MasteringChainProcessor;

/*  The partial models' overlay, drawn in place of the EQ curve: each band's region as a haze, the
    cut filters' attenuation, the partials the bands treat as strings, and the harmonic link's
    tails.

    It reads the analyser's parameter values, view mapping, node gains, sample rate and overlay
    clock through the analyser's public interface, and the partials the EQ treats from the
    processor. The cut line is kept in a device-resolution image; the strings' strips are kept
    per painting thread.

    Threads: draw() and the caches belong to the thread that paints a frame (the analyser's render
    lock). The counters, the string activity and the layer times are atomics that tests and the
    support report read on the message thread.
*/
class FFTMeterPartialOverlay
{
public:
    FFTMeterPartialOverlay (const FFTMeterComponent& o, const MasteringChainProcessor& p) : owner (o), processor (p) {}

    // Draws the overlay into the plot at opacity `fade` (0..1); `display` is the EQ's published
    // display the frame read (the cut filters' response). Painting thread.
    void draw (juce::Graphics&, juce::Rectangle<float> plot, float fade, const EqDisplay& display);

    // How often the cut line's image was drawn anew and moved instead, the strings' activity
    // (0..1) and how many the last frame drew, and the smoothed cost of each of the four layers
    // (haze, cut, strings, tails; ms). Any thread.
    int getCutImageBuilds() const noexcept { return cutImageBuilds.load(); }
    int getCutImageShifts() const noexcept { return cutImageShifts.load(); }
    float getStringActivity() const noexcept { return stringActivityValue.load(); }
    int getStringsDrawn() const noexcept { return stringsDrawn.load(); }
    const PhaseTimes<4>& getLayerTimes() const noexcept { return layerTimes; }

private:
    void drawCutLayer (juce::Graphics&, juce::Rectangle<float> plot, const PlotView&, float fade, const EqDisplay&);
    void drawStrings (juce::Graphics&, juce::Rectangle<float> plot, const PlotView&, float fade, int model,
                      const std::array<juce::Colour, 5>& colours);

    const FFTMeterComponent& owner;
    const MasteringChainProcessor& processor;

    juce::Image cutCurveImage;
    std::uint64_t cutCurveSignature = 0, cutCurveFullSignature = 0;
    float cutCurveFMin = 0.0f, cutCurveFMax = 0.0f;
    std::vector<float> cutFreqs, cutWith, cutWithout;
    std::atomic<int> cutImageBuilds { 0 }, cutImageShifts { 0 };
    StringActivity stringActivity;
    std::atomic<float> stringActivityValue { 0.0f };
    std::atomic<int> stringsDrawn { 0 };
    StringStripCache stringStripCache;
    PhaseTimes<4> layerTimes;
};
} // namespace sorbel
