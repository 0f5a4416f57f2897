#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Running audio through a hosted plug-in block by block, as a host's engine does: setNonRealtime,
// prepareToPlay, processBlock for every block (the last one may be shorter), releaseResources.
// Nothing waits between blocks: "realtime" only tells the plug-in which mode it runs in.
namespace sorbel::host
{
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool offline = true;            // setNonRealtime (true): a bounce rather than playback
    bool compensateLatency = false; // drop the plug-in's reported latency from the output's start
};

struct RenderResult
{
    juce::AudioBuffer<float> output; // as many samples as the input, the output bus's channels
    int latencySamples = 0;          // what the plug-in reported once prepared
};

// Renders `input`. A mono input feeds every input channel; further input channels beyond the
// plug-in's are ignored. With compensateLatency the input is followed by latency samples of
// silence so that the output still holds the whole programme. Message thread.
RenderResult render (juce::AudioPluginInstance& instance,
                     const juce::AudioBuffer<float>& input,
                     const RenderSettings& settings);

// Prepares, runs one short block of silence and releases, so that parameter changes made while
// the plug-in was idle reach its processor before, say, its state is saved. Message thread.
void processSilence (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
} // namespace sorbel::host
