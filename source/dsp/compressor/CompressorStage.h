#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/*  Compressor stage of the mastering chain.

    Compresses the whole signal or one frequency band of it (the rest passes around the band
    untouched), with a side-chain key filter, eight characters that shape detector, ballistics
    and colour, optional 2x oversampling, dry/wet mix, make-up gain, a click-free power switch
    and three listen modes. The parameter sync writes the settings below and calls the three
    update functions when what drives them changes; process() reads them each block.

    For now the audio passes through unchanged; detector, band split, key filters and
    oversampling come with the compressor's DSP.
*/
class CompressorStage
{
public:
    CompressorStage();

    /** Stores the rate and block size and takes over the requested quality. Audio or preparing
        thread, never during process(). */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears detector, ballistics and filter states. Audio thread. */
    void reset();

    /** Processes the block in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Oversampler latency in samples while the quality mode is active, else 0. Any thread. */
    int getLatencySamples() const noexcept;

    /** Recomputes the detector and ballistics coefficients for the internal rate. Audio thread. */
    void updateDetector() noexcept;

    /** Rebuilds the band-split filters from the band edges and slope. Audio thread. */
    void updateBandFilter() noexcept;

    /** Rebuilds the side-chain key filters from the key frequencies and slope. Audio thread. */
    void updateKeyFilter() noexcept;

    // Settings written by the parameter sync.
    float thresholdDb = -18.0f;
    float ratio = 2.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float kneeDb = 6.0f;
    float makeupGain = 1.0f;        // linear
    float mix = 1.0f;               // 0..1
    float stereoLink = 1.0f;        // 0..1
    float flex = 0.0f;              // 0..1
    float characterAmount = 0.5f;   // 0..1
    float development = 0.0f;       // 0..1
    bool enabled = true;
    int character = 0;              // 0 VCA, 1 BUS, 2 OPTO, 3 DIODE, 4 FET, 5 NEUTRAL, 6 PWM, 7 VARI-MU
    float bandLowHz = 20.0f;
    float bandHighHz = 20000.0f;
    int bandSlope = 6;              // dB per octave
    float keyHighPassHz = 20.0f;
    float keyLowPassHz = 40000.0f;
    int keySlope = 24;              // dB per octave
    float rangeDb = 24.0f;          // 1..24
    float detect = 0.0f;            // 0..1
    bool requestedQuality = false;
    bool qualityChangePending = false;
    bool listen = false;
    int listenMode = 0;             // 0 compressed part, 1 detector input, 2 key signal

    // Derived state.
    float sampleRate = 44100.0f;
    int maxBlockSize = 512;
    float internalRate = 44100.0f;  // twice the sample rate while the quality mode is active
    bool activeQuality = false;
    int qualityFadeState = 0;       // 0 none, 1 fading out, 2 fading in
    float wetRamp = 1.0f;

    // Readouts for the meters and the editor.
    float gainReductionDb = 0.0f;                  // audio thread writes, processor reads
    std::atomic<float> detectorLevelDb { -100.0f }; // editor timer reads
    float flexActivity = 0.0f;
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer; // the solo signal of the last block while listenValid
};
