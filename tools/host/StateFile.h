#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A plug-in's state as a host stores it: the bytes of getStateInformation, written to a file as
// they are and handed back through setStateInformation. Message thread.
namespace sorbel::host
{
juce::Result saveState (juce::AudioPluginInstance& instance, const juce::File& file);

// Fails on a missing, empty or unreadable file and on one that holds no VST3 state as JUCE's
// hosting writes it; what the plug-in makes of a state is its own business.
juce::Result loadState (juce::AudioPluginInstance& instance, const juce::File& file);
} // namespace sorbel::host
