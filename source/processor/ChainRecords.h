#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/common/PolyphaseIirUpsampler.h"

#include <array>
#include <atomic>
#include <memory>

// Records of the block driver: plain state the audio thread keeps between blocks, and the meter
// words it publishes for the editor.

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

// The output gain stage behind the limiter: a safety guard and the loudness-match gain.
struct OutputGainState
{
    float guardGain = 1.0f;
    float matchGain = 1.0f;
    float lastAppliedGain = 1.0f;
    float outputPeakDecay = 0.0f;
    PolyphaseIirUpsampler truePeakUpsampler;   // 4x, JUCE's polyphase IIR stages
    juce::AudioBuffer<float> truePeakBuffer;
    // Channels 0 and 1's peaks as the stage measured them, and whether the stage left the
    // samples as they were (no gain applied), so that the output meters may take them.
    float channelPeaks[2] {};
    bool samplesUnchanged = false;

    // The output side's per-block smoothing coefficients, which depend only on the block length
    // and the rate: worked out again when either changes.
    struct BlockCoefficients
    {
        int length = -1;
        double rate = 0.0;
        float guardRelease = 0.0f;
        double rmsRise = 0.0, rmsFall = 0.0, correlation = 0.0;
    } blockCoefficients;
};

// A dip of the whole output around the moment a watched switch takes effect at the output.
struct SwitchDipState
{
    std::array<float, 12> watchedValues {};
    bool initialised = false;
    bool watchedNaN = false; // a NaN word reads as changed at every block
    int blockCounter = 0;
    int startCountdown = -1;
    int holdSamples = 0;
    bool syncDeferred = false;
    int phase = 0; // 0 idle, 1 falling and holding, 2 rising
    float gain = 1.0f;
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
