#pragma once

#include <juce_core/juce_core.h>

// Frequency text of the panels' value boxes. Pure functions; any thread.
namespace sorbel
{
// "13k", "2.5k", "2k", "440": whole kilohertz from 10 kHz, one decimal below unless within 0.05 of
// a whole kilohertz, whole hertz below 1 kHz (the unit is chosen before rounding).
juce::String formatFrequency (double hz);

// Reads back formatFrequency's text, the "hzEdit" editor text and what users type: the digits and
// points in order form the number (no digits give 0; signs are dropped); a "k" anywhere multiplies
// by 1000.
double parseFrequencyText (const juce::String& text);

// The slider editor's text of an "hzEdit" control: the value rounded to whole hertz (halves to
// even), thousands separated by ",", "Hz" appended ("12,500Hz", "-1,234Hz").
juce::String formatHzEditText (double hz);
} // namespace sorbel
