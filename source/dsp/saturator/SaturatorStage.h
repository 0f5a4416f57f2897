#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/*  Saturator stage of the mastering chain.

    Fifteen saturation models with drive, softness, even/odd balance, power-supply sag,
    transient punch and tilt, optional 2x/4x/8x oversampling and band and output filters. It
    works on the difference between the saturated and the clean signal: that added part is
    shaped, filtered and faded on its own and then mixed with the latency-aligned clean signal.
    The parameter sync writes the settings below and raises the redesign and rebuild flags,
    which process() serves at the start of the next block.

    For now the audio passes through unchanged; the curves, filters and oversampler come with
    the saturator's DSP.
*/
class SaturatorStage
{
public:
    SaturatorStage();

    /** Stores the setup and base rate and clears the states. Audio or preparing thread, never
        during process(). */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears filter, sag, punch and DC-blocker states. Audio thread. */
    void reset();

    /** Processes the block in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Oversampler latency in samples (0 without oversampling). Any thread. */
    int getLatencySamples() const noexcept;

    // Settings written by the parameter sync.
    bool enabled = true;
    float drive = 1.0f;              // 1..10
    float mix = 0.3f;                // 0..1
    float softness = 0.5f;           // 0..1
    float tilt = 0.0f;               // -1..1
    float punch = 0.0f;              // 0..1
    float sag = 0.0f;                // 0..1
    int currentModel = 0;            // 0 Tape .. 14 Air
    int pendingModel = 0;
    bool modelChangePending = false;
    int oversamplingExponent = 1;    // factor 2^exponent, 0 = off
    bool oversamplingFir = true;     // half-band FIR filters, else polyphase IIR
    bool oversamplerRebuildPending = false;
    float bandLowHz = 20.0f;
    float bandHighHz = 22000.0f;
    int bandSlope = 12;              // dB per octave
    float postLowHz = 5.0f;
    float postHighHz = 48000.0f;
    int postSlope = 12;              // dB per octave
    float outputMix = 0.5f;          // 0 clean, 0.5 clean plus delta, 1 delta alone doubled
    float inputGain = 1.0f;          // linear
    float makeupGain = 1.0f;         // linear
    float evenOdd = 0.0f;            // -1..1
    bool listen = false;

    // Redesign flags raised by the parameter sync.
    bool tiltDirty = true;
    bool bandFiltersDirty = true;
    bool postFiltersDirty = true;

    // Derived state.
    double baseSampleRate = 44100.0;
    juce::dsp::ProcessSpec preparedSetup { 44100.0, 512, 2 };
    bool prepared = false;
    int latencySamples = 0;
    float wetRamp = 1.0f;
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer; // the solo signal of the last block while listenValid

    // Readouts: the audio thread writes, the editor timer reads.
    std::atomic<float> driveAmount { 0.0f };
    std::atomic<float> dryLevel { 0.0f };
    std::atomic<float> wetLevel { 0.0f };
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> peakChangeDb { 0.0f };
    std::atomic<float> clipRatio { 0.0f };
    std::atomic<int> processCounter { 0 };
};
