#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Sample peak and RMS of each channel, in dBFS (0 dBFS = a sample of 1.0; a full-scale sine
// reads 0 peak and -3.01 RMS). Silence reads minus infinity.
namespace sorbel::host
{
struct ChannelLevels
{
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
};

std::vector<ChannelLevels> measureLevels (const juce::AudioBuffer<float>& buffer);

// "-3.01" or "-inf".
juce::String formatDb (float decibels);
} // namespace sorbel::host
