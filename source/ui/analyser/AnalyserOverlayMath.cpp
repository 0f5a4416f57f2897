/*
 * Stateless helpers for the analyser plot: they turn a horizontal position into a frequency, find
 * the edge marker under a point, and format the readout texts. The plot's frequency axis is
 * logarithmic, and its limits are held within 1 to 48000 Hz wherever positions or visibility are
 * worked out. Every result depends on the arguments alone, so calls may come in any order.
 */
#include "ui/analyser/AnalyserOverlayMath.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
// Interpolates between the logarithms of the limits. Unclamped, x may run one width past either
// side: a 20 to 20000 Hz view then spans 0.02 Hz to 20 MHz. A width of zero gives the lower limit.
float xToFrequency (const PlotView& v, float x, float width, bool clamp) noexcept
{
    const auto lo = std::max (v.fMin, 1.0f);
    const auto hi = std::min (v.fMax, 48000.0f);
    auto d = width > 0.0f ? x / width : 0.0f;
    d = clamp ? std::clamp (d, 0.0f, 1.0f) : std::clamp (d, -1.0f, 2.0f);
    // Keeps the span positive when the limits meet or cross.
    const auto span = std::max (std::log (hi) - std::log (lo), 1.0e-6f);
    return std::exp (std::log (lo) + d * span);
}

bool isFrequencyVisible (const PlotView& v, float hz) noexcept
{
    // The 0.1 % margin keeps a frequency sitting on a limit visible despite rounding.
    return hz >= std::max (v.fMin, 1.0f) * 0.999f && hz <= std::min (v.fMax, 48000.0f) * 1.001f;
}

int edgeMarkerIndexAt (const std::vector<EdgeMarker>& markers, juce::Point<float> p, int componentHeight) noexcept
{
    // At height 300, h is 252: the bands are y 26 to 40 and 264 to 278.
    const auto h = static_cast<float> (std::max (0, std::max (0, componentHeight - 26) - 22));
    const bool inTop = p.y >= 26.0f && p.y <= 40.0f;
    const bool inBottom = p.y >= 26.0f + h - 14.0f && p.y <= 26.0f + h;
    if (! inTop && ! inBottom)
        return -1;

    int best = -1;
    float bestDistance = 6.0f;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const auto& m = markers[i];
        if (! (m.atBottom ? inBottom : inTop))
            continue;
        const auto d = std::abs (p.x - m.x);
        // Strict, so a marker exactly 6 px away misses and the earlier of two equally near wins.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = static_cast<int> (i);
        }
    }
    return best;
}

juce::String rangeReadoutText (const PlotView& v)
{
    // The sign comes from the value: a top below 0 dBFS (the noise-floor range, or a large
    // downward offset) reads "-60", never "+-60".
    const auto top = static_cast<int> (viewTopDb (v));
    const auto bottom = static_cast<int> (viewBottomDb (v));
    return (top > 0 ? "+" : "") + juce::String (top) + " / " + juce::String (bottom) + " dBFS";
}

juce::String zoomReadoutText (const PlotView& v)
{
    const auto ratio = std::max (v.fMax / std::max (v.fMin, 1.0f), 1.0001f);
    const auto ln = std::log (ratio);
    // A ratio of 4800 reads X1.0; 20 to 20000 Hz reads X1.2.
    const auto xz = ln <= 0.001f ? 1.0f : std::log (4800.0f) / ln;
    const auto yz = 1.0f / std::max (v.dbSpan, 0.01f);
    return "X" + juce::String (xz, 1) + "  Y" + juce::String (yz, 1);
}

juce::String cursorReadoutText (float hz, float db)
{
    const auto f = hz < 1000.0f ? juce::String (static_cast<int> (hz)) + " Hz" : juce::String (hz / 1000.0f, 2) + " kHz";
    return f + "  " + juce::String (db, 1) + " dBFS";
}

juce::String edgeFrequencyText (float hz)
{
    if (hz >= 1000.0f)
    {
        // 9999.99 Hz (a value through the parameter's range) reads "10.0 kHz", as 10 kHz does.
        const auto k = hz / 1000.0f;
        return juce::String (k, std::round (k * 100.0f) >= 1000.0f ? 1 : 2) + " kHz";
    }
    if (hz >= 100.0f)
        return juce::String (static_cast<int> (hz + 0.5f)) + " Hz";
    return juce::String (hz, 1) + " Hz";
}

juce::String nodeGainText (float db)
{
    // Values that would print as zero lose their sign.
    const auto g = std::abs (db) < 0.005f ? 0.0f : db;
    return (g > 0.0f ? "+" : "") + juce::String (g, 2) + " dB";
}

juce::String nodeAmountText (float percent)
{
    // Rounding first makes sign and digits follow the shown value: 12.04 reads "+12 %", 0.04 reads
    // "0 %".
    const auto a = std::round (percent * 10.0f) / 10.0f;
    const auto whole = std::abs (a - std::round (a)) < 0.049f;
    const auto digits = whole ? juce::String (static_cast<int> (std::round (a))) : juce::String (a, 1);
    return (a > 0.049f ? "+" : "") + digits + " %";
}

juce::String cutMarkerText (bool low, float hz)
{
    const auto value = hz >= 1000.0f ? juce::String (hz / 1000.0f, 1) + "k" : juce::String (static_cast<int> (hz));
    return (low ? "LC " : "HC ") + value;
}
} // namespace sorbel
