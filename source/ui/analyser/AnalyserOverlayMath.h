#pragma once

#include "ui/analyser/AnalyserPlotMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sorbel
{
// A filter edge's handle on the plot: the parameter that holds the edge (Hz), its x in component
// pixels, its colour (already mapped to the skin), a short caption and the plot edge it sits on.
struct EdgeMarker
{
    juce::String paramId;
    float x = 0.0f;
    juce::uint32 colour = 0;
    juce::String label;
    bool atBottom = false;

    bool operator== (const EdgeMarker& other) const noexcept
    {
        return x == other.x && colour == other.colour && atBottom == other.atBottom && paramId == other.paramId && label == other.label;
    }
};

// A band's parameter ID: the stem followed by the band index ("eq_freq" 2 -> "eq_freq2").
inline std::string bandId (const char* stem, int band) { return std::string (stem) + std::to_string (band); }

// The frequency at offset x of a plot width wide: logarithmic between max(fMin, 1) and
// min(fMax, 48000); x / width limited to 0..1 with clamp, else to -1..2.
float xToFrequency (const PlotView&, float x, float width, bool clamp) noexcept;

// The EQ scale: +-18 dB over the height, 0 dB in the middle; offset from the plot's top, not clamped.
inline float eqDbToY (float db, float height) noexcept { return height * 0.5f - db / 18.0f * height * 0.5f; }

// f visible in the view (a tenth of a percent of slack at either end).
bool isFrequencyVisible (const PlotView&, float hz) noexcept;

// The marker under a point (component pixels) for a component of the given height: top-strip
// markers answer in the top 14 px of the plot, bottom-strip markers in its bottom 14 px; the
// nearest within 6 px wins, the earlier on a tie; -1 for none.
int edgeMarkerIndexAt (const std::vector<EdgeMarker>&, juce::Point<float>, int componentHeight) noexcept;

// Texts of the readouts.
juce::String rangeReadoutText (const PlotView&);            // "+12 / -120 dBFS", "-60 / -150 dBFS"
juce::String zoomReadoutText (const PlotView&);             // "X1.0  Y1.0"
juce::String cursorReadoutText (float hz, float db);        // "1.23 kHz  -12.3 dBFS"
juce::String edgeFrequencyText (float hz);                  // "10.0 kHz", "450 Hz", "45.3 Hz"
juce::String nodeGainText (float db);                       // "+3.00 dB"
juce::String nodeAmountText (float percent);                // "+13 %", "+12.4 %"
juce::String cutMarkerText (bool low, float hz);            // "LC 1.0k", "HC 80"
} // namespace sorbel
