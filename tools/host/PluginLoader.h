#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Opening a VST3 bundle the way a host does: JUCE's VST3 format scans the bundle and creates an
// instance of the first plug-in it describes. No display is needed; a MessageManager is
// (juce::ScopedJuceInitialiser_GUI), and every call here belongs on the message thread.
namespace sorbel::host
{
// A path as the user gave it, made absolute against the working directory with "." and ".."
// resolved (JUCE's VST3 scan needs the ".vst3" folder itself, not a path that ends in "..").
juce::File resolvePath (const juce::String& path);

// Loads the first plug-in of a .vst3 bundle. On failure returns nullptr and puts a readable
// reason in `error`; a missing folder, a folder that is no bundle or a module that does not load
// all end up there, never in a crash.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& bundlePath,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error);
} // namespace sorbel::host
