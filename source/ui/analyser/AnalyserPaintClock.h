#pragma once

#include "platform/Clock.h"
#include "ui/style/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Small helpers the analyser's EQ curve and overlay share: the clock their timings read, the
// millisecond stamp their "last seen" fields keep, and a colour of the current skin at an alpha.
namespace sorbel::analyserPaint
{
inline double nowMs() { return sorbel::highResolutionMs(); }

// Never 0: a stamp of 0 means "never".
inline std::uint32_t clockMs() { return juce::Time::getMillisecondCounter() | 1u; }

inline juce::Colour mapped (juce::uint32 argb, float alpha) { return sorbel::mapThemeColour (juce::Colour (argb)).withAlpha (alpha); }
} // namespace sorbel::analyserPaint
