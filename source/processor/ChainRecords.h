#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// Records of the block driver: plain state the audio thread keeps between blocks, and the meter
// words it publishes for the editor.

// First-order 3 Hz high-pass on every channel (up to eight), blended in and out over 15 ms when
// the DC cut switch changes.
struct DcCutState
{
    static constexpr int maxChannels = 8;

    double coefA = 1.0, coefB = 0.0;
    std::array<double, maxChannels> previousInput {}, previousOutput {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix { 1.0f };
};

// The limiter's engine change: fade the old engine out, hold while the new one fills its
// look-ahead, fade the new one in.
struct EngineCrossfadeState
{
    bool activeEngineIsA = false;
    float fadeGain = 1.0f;
    int fadeInHold = 0;
};

// Levels at the input of each chain module, in dB (floor -100), and its clip flag.
struct ModuleInputMeters
{
    static constexpr int numChainModules = 4;

    std::array<std::atomic<float>, numChainModules> level, leftPeak, rightPeak;
    std::array<std::atomic<std::uint8_t>, numChainModules> clip {};

    ModuleInputMeters()
    {
        for (int m = 0; m < numChainModules; ++m)
        {
            level[static_cast<size_t> (m)].store (-100.0f);
            leftPeak[static_cast<size_t> (m)].store (-100.0f);
            rightPeak[static_cast<size_t> (m)].store (-100.0f);
        }
    }
};
