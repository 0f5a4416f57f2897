#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/*  One unit of the de-esser / dynamic EQ module (the processor runs two, one after the other).

    Watches one frequency region and pulls it down when it gets loud, as a bell (six peak
    modes), a shelf (HI SHELF, LO SHELF) or a seven-band spectral dynamic EQ (SP ADAPT), with
    three phase modes, optional 2x oversampling, a latency-aligned dry path with a 12 ms on/off
    crossfade and a listen buffer. The parameter sync writes the settings below, raising
    designDirty or phaseDirty, and calls updateEnvelopeTimes(); process() serves the flags.

    For now the audio passes through unchanged; detector, filters and oversampling come with the
    de-esser's DSP. The envelope coefficients and the listen mid/side decode are already real.
*/
class DeEsserStage
{
public:
    DeEsserStage();

    /** Stores the rate, derives the processing rate and takes over the phase mode. Preparing
        thread, never during process(); allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the detector and filter states. Audio thread. */
    void reset();

    /** Processes one block in place (one or two channels). Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Latency in samples: oversampler plus linear-phase detection band. Any thread. */
    int getLatencySamples() const noexcept;

    /** Recomputes attackCoeff and releaseCoeff from transient and frequencyHz; nothing happens
        before the processing rate is known. Audio thread (parameter sync). */
    void updateEnvelopeTimes() noexcept;

    /** Turns a listen buffer recorded in mid/side back into left/right. Audio thread. */
    void decodeListenMidSide() noexcept;

    // Settings written by the parameter sync.
    bool enabled = true;
    float frequencyHz = 7000.0f;
    float bandwidth = 1.0f;          // octaves
    float thresholdDb = -12.0f;
    float ratio = 4.0f;
    bool link = true;                // one detector for both channels
    float weight = 0.0f;             // -1..1
    float maxReductionGain = 0.0f;   // linear; set by the first sync
    float transient = 0.5f;          // 0..1
    int mode = 0;                    // 0 PEAK, 1 PEAK 24, 2 PEAK 48, 3 PEAK 96, 4 HI SHELF,
                                     // 5 SP ADAPT, 6 PEAK 12, 7 PEAK 128, 8 LO SHELF
    int phase = 1;                   // 0 MIN, 1 NAT, 2 LIN
    bool hq = false;
    bool listen = false;

    // Derived state.
    float sampleRate = 44100.0f;
    int maxBlockSize = 0;
    bool oversampled = false;
    float processingRate = 44100.0f;
    int phaseInEffect = 1;
    bool designDirty = true;
    bool phaseDirty = false;
    int phaseFadeState = 0;          // 0 none, 1 fading out, 2 fading in
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float mix = 1.0f;

    // Read by the processor.
    float gainReductionDb = 0.0f;
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer;
};
