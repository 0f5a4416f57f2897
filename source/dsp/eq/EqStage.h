#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/eq/EqBandSettings.h"
#include "dsp/eq/EqCutSettings.h"
#include "dsp/partial/PartialEqStage.h"

/*  EQ stage of the mastering chain.

    Five parametric bands, a low cut and a high cut, thirteen models (IIR, analog-flavoured,
    linear-phase and partial resynthesis), optional 4x oversampling, per-band left/right or
    mid/side weighting, a listen band-pass and a click-free power switch. The parameter sync
    writes the settings below (targetBands, the cuts, the model and HQ requests); each block
    the stage compares them with what its filters were designed from (appliedBands) and glides
    towards them, then runs the cut filters, the model's work and the listen band.

    For now the audio passes through unchanged: the block takes the requested settings over at
    once and the filters, models and fades come with the EQ's DSP. The setters' bookkeeping
    (tolerances, first sync, listen following, model and HQ requests) is already in place.
*/
class EqStage
{
public:
    static constexpr int numBands = 5;
    static constexpr int noListenBand = -1;
    static constexpr int lowCutListenBand = -2;
    static constexpr int highCutListenBand = -3;

    EqStage();

    /** Sizes buffers and prepares every model for the setup. Message or audio thread, never
        during process(); allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the processing state of every model; same as resetAll(). Audio thread. */
    void reset();

    /** Clears the processing state of every model. Audio thread. */
    void resetAll() noexcept;

    /** Processes the block in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Latency of the current model in samples. Any thread. */
    int getLatencySamples() const noexcept;

    /** Some applied band is enabled with |target weight| > 0.001 and weights mid/side. Any thread. */
    bool hasMidSideWeightedBand() const noexcept;

    /** Some applied band is enabled with a steep type (they run inside the oversampler). */
    bool needsOversampledBands() const noexcept;

    /** Some applied band is enabled with |applied weight| > 1e-4. */
    bool hasWeightedBand() const noexcept;

    /** Stores a band's weight (-1 .. 1) and its mid/side flag. Any thread: the parameter
        listener calls it at once, the parameter sync on the audio thread. */
    void setBandWeight (int band, float weight, bool midSide) noexcept;

    /** Stores a band's settings unless nothing moved beyond 0.5 Hz / 0.001 dB / 0.001 Q; the
        first sync of a band is applied at once. Audio thread (parameter sync). */
    void setBand (int band, float frequencyHz, float gainDb, float q, bool enabled, int type) noexcept;

    /** Stores a cut filter (slope in dB per octave); ignored before the first prepare.
        Audio thread (parameter sync). */
    void setCutFilter (bool isLowCut, float frequencyHz, int slopeDbPerOct, bool enabled) noexcept;

    /** Asks for a model change, applied at the next block boundary. Audio thread. */
    void requestModel (int newModel) noexcept;

    /** Asks for HQ (4x oversampling) on or off, applied at the next block boundary. Audio thread. */
    void requestHq (bool on) noexcept;

    /** Redesigns every band from appliedBands and appliedWeights; ignored for a rate <= 0.
        Audio thread. */
    void updateBandFilters (double rate) noexcept;

    /** Clears one band's filter states; bands outside 0..4 are ignored. Audio thread. */
    void resetBandState (int band) noexcept;

    /** Moves the listen band-pass to frequencyHz at once; ignored before prepare. Audio thread. */
    void setListenFrequency (float frequencyHz) noexcept;

    /** Points the listen band at frequencyHz; jumps there while the listen path is not running,
        else the listen band glides. Audio thread (setters and parameter sync). */
    void setListenTarget (float frequencyHz, bool wide, bool cut) noexcept;

    // Settings written by the parameter sync and the setters.
    EqCutSettings lowCut, highCut;
    std::array<EqBandSettings, numBands> targetBands;
    std::array<bool, numBands> bandSynced {};
    std::array<std::atomic<float>, numBands> targetWeights;
    std::atomic<std::uint32_t> targetMidSideMask { 0 };  // bit k: band k weights mid/side
    bool power = true;
    int model = 0;
    int pendingModel = 0;
    bool modelChangePending = false;
    bool hqPending = false;
    bool hqChangePending = false;
    bool hqActive = false;
    bool listenOn = false;
    int threadSetting = 0;  // 0 auto, 1 on, 2 off

    // Processing state.
    std::array<EqBandSettings, numBands> appliedBands;
    std::array<float, numBands> appliedWeights {};
    std::array<std::atomic<bool>, numBands> appliedMidSide;
    std::atomic<bool> bandsChanged { false };
    std::atomic<bool> forceBandUpdate { false };
    bool firstBlockAfterPrepare = false;
    bool redesignPending = false;  // the linear-phase kernel must be redesigned
    float mix = 1.0f;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    int numChannels = 0;
    int lastBlockSize = 512;
    bool prepared = false;

    int lowCutSections = 0, highCutSections = 0;
    bool lowCutFirstOrder = false, highCutFirstOrder = false;

    // Listen band.
    int listenBand = noListenBand;
    float listenFrequencyTarget = 1000.0f;
    float listenFrequency = 1000.0f;
    float lastCutFrequency = 0.0f;
    bool wideListen = false;
    bool cutListen = false;
    bool listenActive = false;
    int sectionsInUse = 2;
    float previousListenGain = 1.0f;
    juce::AudioBuffer<float> listenOutput;
    bool listenOutputValid = false;

    // Partial models: analysis frames of 4096, 2048 and 1024 samples.
    PartialEqStage unitS1, unitS2, unitS3;

private:
    bool targetsDifferFromApplied() const noexcept;
    void takeOverTargets() noexcept;
};
