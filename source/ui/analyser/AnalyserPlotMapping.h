#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace sorbel
{
// The analyser's view of the plot: the visible frequency span, the dB range (one of four floors,
// shifted and zoomed) and the plot rectangle inside the component. Pure functions; any thread.
struct PlotView
{
    float fMin = 10.0f, fMax = 48000.0f; // Hz
    float dbOffset = 0.0f;               // dB
    float dbSpan = 1.0f;                 // fraction of the range, 0.05..1
    int rangeIndex = 0;                  // 0 "-120", 1 "-72", 2 "-36", 3 "N FLOOR"
};

constexpr float plotLeft = 28.0f, plotTop = 26.0f;
constexpr float plotRightMargin = 28.0f, plotBottomMargin = 22.0f;

// (28, 26, width - 56, height - 48), never negative.
juce::Rectangle<float> plotBounds (int componentWidth, int componentHeight) noexcept;

float rangeTopDb (int rangeIndex) noexcept;
float rangeBottomDb (int rangeIndex) noexcept;

// The view's dB range after offset and zoom.
float viewTopDb (const PlotView&) noexcept;
float viewBottomDb (const PlotView&) noexcept;

// Offset from the plot's left edge of a frequency (logarithmic over the view's span); 0 for an
// empty span or plot.
float frequencyToX (const PlotView&, float hz, float plotWidth) noexcept;

// Offset from the plot's top of a level, clamped into the plot.
float dbToY (const PlotView&, float db, float plotHeight) noexcept;

// One step of the cache-key hash: h * 1000003 XOR v, 64-bit wrap-around.
inline std::uint64_t hashStep (std::uint64_t h, std::uint64_t v) noexcept { return (h * 1000003ull) ^ v; }

// The bit pattern of a value as a double (cache keys) or as a float (the view signature).
std::uint64_t doubleBits (double v) noexcept;
std::uint64_t floatBits (float v) noexcept;

// One hash step over a float's bit pattern (the overlays' cache keys).
inline std::uint64_t mixFloat (std::uint64_t h, float v) noexcept { return hashStep (h, floatBits (v)); }
} // namespace sorbel
