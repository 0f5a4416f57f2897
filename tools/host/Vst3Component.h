#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst
{
class IComponent;
} // namespace Steinberg::Vst

namespace sorbel::host
{
// The plug-in's VST3 component as JUCE's hosting holds it (not an added reference), for asking
// it for interfaces JUCE does not wrap; nullptr for an instance of another format.
Steinberg::Vst::IComponent* vst3ComponentOf (juce::AudioPluginInstance&);
} // namespace sorbel::host
