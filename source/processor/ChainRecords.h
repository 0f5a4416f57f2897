#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// Records of the block driver: plain state the audio thread keeps between blocks.

// First-order 3 Hz high-pass on every channel (up to eight), blended in and out over 15 ms when
// the DC cut switch changes.
namespace sorbel
{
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

// A module's solo signal in place of the output, delayed to line up with the rest of the chain.
struct ListenRoute
{
    juce::AudioBuffer<float> listenBuffer;
    juce::AudioBuffer<float> delayRing;
    int delayWrite = 0;
    bool delayCleared = true;
    bool listenDelayActive = false;
    float listenMix = 0.0f;
};
} // namespace sorbel
