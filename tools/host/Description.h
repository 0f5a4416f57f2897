#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What a host learns about a loaded plug-in: its name, its buses, its latency and every
// parameter with the texts and flags the plug-in publishes.
namespace sorbel::host
{
struct BusInfo
{
    bool isInput = true;
    int index = 0;
    juce::String name;
    juce::AudioChannelSet layout;
};

struct ParameterInfo
{
    int index = 0;
    juce::String id;          // through VST3 this is the numeric VST3 parameter ID
    juce::String name;
    juce::String label;
    float defaultValue = 0.0f; // normalised 0..1
    juce::String defaultText;
    bool automatable = true;
    bool discrete = false;
    int numSteps = 0;
    bool hostBypass = false;  // the parameter the host's bypass switch drives
};

struct Description
{
    juce::String name;
    std::vector<BusInfo> buses;
    int latencySamples = 0;   // as reported now; VST3 plug-ins report it once prepared
    std::vector<ParameterInfo> parameters;
};

// Reads the description from a loaded instance. Message thread.
Description describe (juce::AudioPluginInstance& instance);

// One parameter's entry. Message thread.
ParameterInfo describeParameter (juce::AudioPluginInstance& instance, int index);
} // namespace sorbel::host
