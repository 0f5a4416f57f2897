/*
 * Turns frequencies and levels into offsets inside the plot, and sizes the plot within its
 * component. The dB functions build on one another: a clamped range index picks a top and bottom,
 * the view's offset shifts them, and its span scales the distance. Results are relative to the
 * plot, so callers add its origin. No state is kept between calls.
 */
#include "ui/analyser/AnalyserPlotMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{
constexpr float rangeTops[4] = { 12.0f, 12.0f, 12.0f, -60.0f };
constexpr float rangeBottoms[4] = { -120.0f, -72.0f, -36.0f, -150.0f };

int clampRange (int index) noexcept { return std::clamp (index, 0, 3); }
} // namespace

juce::Rectangle<float> plotBounds (int componentWidth, int componentHeight) noexcept
{
    const auto w = std::max (0, std::max (0, componentWidth - 28) - 28);
    const auto h = std::max (0, std::max (0, componentHeight - 26) - 22);
    return { plotLeft, plotTop, static_cast<float> (w), static_cast<float> (h) };
}

float rangeTopDb (int rangeIndex) noexcept { return rangeTops[clampRange (rangeIndex)]; }
float rangeBottomDb (int rangeIndex) noexcept { return rangeBottoms[clampRange (rangeIndex)]; }

float viewTopDb (const PlotView& v) noexcept { return rangeTopDb (v.rangeIndex) + v.dbOffset; }

float viewBottomDb (const PlotView& v) noexcept
{
    // Zoom is anchored at the top: range 0 with no offset and dbSpan 0.5 ends at 12 - 132 * 0.5 =
    // -54 dB.
    return viewTopDb (v) - (rangeTopDb (v.rangeIndex) - rangeBottomDb (v.rangeIndex)) * v.dbSpan;
}

float frequencyToX (const PlotView& v, float hz, float plotWidth) noexcept
{
    const auto lo = std::max (v.fMin, 1.0f);
    const auto hi = std::min (v.fMax, 48000.0f);
    // Written as negated comparisons so that a NaN limit or width also returns 0.
    if (! (lo < hi) || ! (plotWidth > 0.0f))
        return 0.0f;

    const auto f = std::clamp (hz, lo, hi);
    const auto span = std::max (std::log (hi) - std::log (lo), 1.0e-6f);
    return plotWidth * (std::log (f) - std::log (lo)) / span;
}

float dbToY (const PlotView& v, float db, float plotHeight) noexcept
{
    const auto top = viewTopDb (v);
    const auto span = (rangeTopDb (v.rangeIndex) - rangeBottomDb (v.rangeIndex)) * v.dbSpan;
    const auto h = std::max (plotHeight, 0.0f);
    if (! (span > 0.0f))
        return 0.0f;
    return std::clamp ((top - db) / span * h, 0.0f, h);
}

std::uint64_t doubleBits (double v) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

std::uint64_t floatBits (float v) noexcept
{
    // Copied through 32 bits first, so the upper half of the result is zero.
    std::uint32_t bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace sorbel
