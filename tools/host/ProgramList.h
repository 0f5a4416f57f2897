#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The program names a VST3 plug-in publishes in its program lists (IUnitInfo), read from its
// component the way a VST3 host browses them. JUCE's hosted instance lists programs only when the
// plug-in also has a program-change parameter, which a plug-in with one program does not have,
// so this asks the component directly. Message thread.
namespace sorbel::host
{
juce::StringArray programListNames (juce::AudioPluginInstance& instance);
} // namespace sorbel::host
