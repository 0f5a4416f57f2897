#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Setting a hosted plug-in's parameters from text, as a user names them on a command line.
// Through VST3 a host sees parameter names and numeric IDs, not the plug-in's string IDs, so a
// parameter is named by its display name or by its index. All functions: message thread.
namespace sorbel::host
{
// The parameter with exactly this name, else the only one with this name ignoring case, else
// the one at this index when the text is a plain number; nullptr when none fits.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& nameOrIndex);

// Every value text of a discrete parameter, in step order; empty for a continuous one.
juce::StringArray valueTexts (const juce::AudioProcessorParameter& parameter);

// The normalised value a text stands for:
//  - "0.25n" (a number with a trailing 'n') is a normalised value, taken as it is;
//  - a discrete parameter (switch, choice, integer) takes one of its value texts, ignoring case;
//  - a continuous parameter takes whatever its getValueForText reads ("-6", "80 Hz", "20 %").
// Fails with a message naming what is allowed.
std::optional<float> valueForText (const juce::AudioProcessorParameter& parameter,
                                   const juce::String& text,
                                   juce::String& error);

// Applies "NAME_OR_INDEX=VALUE" (split at the first '='). On success `applied` reads back the
// parameter's name and its new value text.
juce::Result applyAssignment (juce::AudioPluginInstance& instance,
                              const juce::String& assignment,
                              juce::String& applied);
} // namespace sorbel::host
