#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/*  Look-ahead limiter core at the end of the mastering chain.

    The processor runs one for every limiter mode but SMOOTH; the smooth engine owns another as
    its final peak stage. The input passes the input gain and a band-split level detector with
    inter-sample-peak detection, a gain computer with look-ahead window minimum and smoothing,
    a peak-window stage, a 2x oversampled post stage and a true-peak governor. Owners write the
    settings below directly and call updateCoefficients() after a change of a time constant;
    the output is delayed by lookAheadSamples + oversamplerLatency + governorLatency.

    For now the audio passes through unchanged and the three latencies are 0; the detector,
    gain computer, post stage and governor come with the limiter's DSP.
*/
class LimiterCore
{
public:
    LimiterCore();

    /** Sizes the work buffers for the setup and resets all running state. Preparing thread, or
        the audio thread at an engine switch. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the running state (envelopes, smoothed gains, rings) without re-preparing. */
    void reset();

    /** Limits the first two channels in place, delayed by the core's latency. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Recomputes the release-, impact- and rate-dependent coefficients; nothing happens while
        sampleRate <= 0. Audio thread (parameter sync) or preparing thread. */
    void updateCoefficients() noexcept;

    /** Replaces the inter-sample-peak oversampler for oversamplingExponent (none for 0) and
        clears oversamplerDirty. Allocates: prepare, or block start after a quality change. */
    void rebuildOversampler (const juce::dsp::ProcessSpec& setup);

    /** inputGain from a gain in dB; 0 at -100 dB and below. */
    void setGainDb (float gainDb) noexcept;

    /** Stores impact (clamped to -1..1) and impact01; recomputes the coefficients on a change. */
    void setBipolarControl (float value) noexcept;

    /** lookAheadSamples + oversamplerLatency + governorLatency. Any thread. */
    int getLatencySamples() const noexcept;

    // Settings written by the owners.
    int mode = 0;                    // profile row: 0 "-", 1 STANDARD, 2 PRESSURE, 3 SMOOTH, 4 CLEAN
    float inputGain = 1.0f;          // linear
    float ceilingDb = -0.3f;
    float ceiling = 1.0f;            // linear, derived from ceilingDb by the constructor and prepare
    float releaseMs = 60.0f;
    float sampleRate = 44100.0f;
    float stereoLink = 1.0f;         // 0..1
    float stereoRelease = 0.5f;      // 0..1
    float impact = 0.0f;             // -1..1
    float impact01 = 0.5f;           // (impact + 1) / 2
    int oversamplingExponent = 0;    // inter-sample-peak detection at 2^n x fs, 0 = off
    bool oversamplerDirty = false;
    bool enabled = true;

    // Derived state that owners read.
    int lookAheadSamples = 0;
    int oversamplerLatency = 0;
    int governorLatency = 0;
    bool governorEnabled = true;
    float averageGainDb = 0.0f;      // gain reduction of the last block, <= 0
    float enableRamp = 1.0f;         // crossfade weight between aligned dry and processed signal

private:
    juce::dsp::ProcessSpec preparedSetup { 44100.0, 512, 2 };
    bool prepared = false;
};
