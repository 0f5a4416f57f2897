#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel
{
// Builds the 199 host parameters in layout order from the parameter table. Needs no processor
// state; the processor constructor calls it once, on the thread that constructs the processor.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The stem followed by the index in decimal digits: ("eq_freq", 2) gives band 2's frequency ID.
juce::String makeIndexedParameterId (const juce::String& stem, int index);
} // namespace sorbel
