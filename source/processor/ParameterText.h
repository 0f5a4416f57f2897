#pragma once

#include <juce_core/juce_core.h>

// Value-text pairs that some float parameters use in place of JUCE's default texts: frequencies
// in Hz or kHz, the saturator mix as a percentage, the saturator out-gain as a percentage of its
// range and the limiter impact as signed hundredths. Pure functions; any thread.
namespace sorbel::text
{
// The maximum length argument is ignored: texts are never shortened.
juce::String frequencyToText (float hz, int maximumLength = 0);
float frequencyFromText (const juce::String& text);

juce::String mixToPercentText (float mix, int maximumLength = 0);
float mixFromPercentText (const juce::String& text);

juce::String outGainToPercentText (float gainDb, int maximumLength = 0);
float outGainFromPercentText (const juce::String& text);

juce::String impactToText (float impact, int maximumLength = 0);
float impactFromText (const juce::String& text);
} // namespace sorbel::text
