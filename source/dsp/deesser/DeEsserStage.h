#pragma once

#include "dsp/deesser/DeEsserDisplay.h"
#include "dsp/deesser/DeEsserFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/*  One unit of the de-esser / dynamic EQ module (the processor runs two, one after the other).

    Watches one frequency region and pulls it down when it gets loud, in one of nine modes: a
    dynamic bell (PEAK: the band-pass removed in proportion to the reduction), a split band
    (PEAK 12 ... PEAK 128 in MIN and NAT: Linkwitz-Riley splits at the band edges whose middle
    band takes the gain, an all-pass at unity gain), a shelf (HI SHELF, LO SHELF: a shelf
    cascade whose gain is set once per block) or SP ADAPT (seven analysis bands, seven peak
    filters whose gains are set once per block). LIN detects through a 513-tap linear-phase band
    and removes it from the input delayed to match; HQ runs the unit at twice the host rate.

    Data flow per block: the input is copied to a dry path that a delay line holds at the unit's
    latency; the wet path (optionally 2x oversampled) runs processCore, which filters a
    detection signal, turns its envelope into a gain and applies it by mode; a dip of one block
    out and one block in hides a phase or HQ change on the wet path; a 12 ms crossfade between
    wet and delayed dry carries the on/off switch. Listening records the detected band (SP
    ADAPT: what the bands removed) at the host rate and with the unit's latency.

    The parameter sync writes the settings below between blocks, raising designDirty or
    phaseDirty, and calls updateEnvelopeTimes(); process() serves the flags.
*/
namespace sorbel
{
class DeEsserStage
{
public:
    DeEsserStage();
    ~DeEsserStage();

    /** Sizes every buffer, the dry delay and the oversamplers for the rate, block size and channel
        count, and designs the filters; applies a pending phase or HQ change. Preparing thread,
        never during process(); allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears everything the unit remembers of earlier audio: detector, filters, oversamplers,
        linear-phase history and the dry delay. For a restart after the unit was not processed
        for a while. Audio thread; allocates nothing. */
    void reset() noexcept;

    /** Processes one block in place: channels 0 and 1 are de-essed, further channels are delayed
        by the unit's latency. Audio thread; allocates nothing. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Latency in samples at the host rate: the oversampler's while oversampled, plus 256 (128
        with oversampling) for LIN in a peak mode. Any thread (reads flags only). */
    int getLatencySamples() const noexcept;

    /** The latency getLatencySamples() will report once the unit runs with this phase mode (0 MIN,
        1 NAT, 2 LIN), mode and HQ at the prepared rate, before any of them is applied: the
        processor tells the host at once. Any thread; allocates nothing. */
    int getLatencySamplesFor (int phaseMode, int unitMode, bool highQuality) const noexcept;

    /** Recomputes attackCoeff and releaseCoeff from transient and frequencyHz; nothing happens
        before the processing rate is known. Audio thread (parameter sync). */
    void updateEnvelopeTimes() noexcept;

    /** Turns a listen buffer recorded in mid/side back into left/right. Audio thread. */
    void decodeListenMidSide() noexcept;

    /** Gain in linear terms for a detected level (dB) against threshold (dB) and ratio: 1 at or
        below the threshold, 0 once the reduction reaches -100 dB. */
    static float computeGain (float levelDb, float thresholdDb, float ratio) noexcept;

    static constexpr int numSpectralBands = 7;
    static constexpr int numLinearPhaseTaps = 513;
    static constexpr int linearPhaseHistoryLength = numLinearPhaseTaps - 1;
    static constexpr int linearPhaseDelay = linearPhaseHistoryLength / 2;
    static constexpr int maxDryDelay = 7000;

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
    bool idleResetDone = false;

    // Detector state between blocks (linked, per channel, per SP ADAPT band).
    float linkedEnvelope = 0.0f, linkedGain = 1.0f;
    std::array<float, 2> channelEnvelope {}, channelGain { 1.0f, 1.0f };
    std::array<float, numSpectralBands> bandEnvelope {}, bandReduction {};
    std::array<std::array<float, 2>, numSpectralBands> bandChannelEnvelope {}, bandChannelReduction {};
    float bandScale = 1.0f;

    // The band display's values of the last block. The audio thread publishes them at the end
    // of process(); any thread reads them (DeEsserDisplay::read for a consistent set).
    const DeEsserDisplay& getDisplay() const noexcept { return display; }

    // Read by the processor.
    float gainReductionDb = 0.0f;
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer;

    static bool isPeakFamily (int m) noexcept { return m <= 3 || m == 6 || m == 7; }

private:
    DeEsserDisplay display;
    void publishDisplay() noexcept;

    using StereoBiquad = sorbel::deesser::StereoBiquad;
    using MonoBiquad = sorbel::deesser::MonoBiquad;
    using BiquadCoefficients = sorbel::deesser::BiquadCoefficients;
    using BiquadState = sorbel::deesser::BiquadState;

    static constexpr int maxSections = 8;
    static constexpr int maxSplitSections = 6;
    static constexpr int numSplits = 6;

    void processPiece (float* const* channels, int numChannels, int numSamples) noexcept;
    void runWetPath (float* const* channels, int numChannels, int numSamples) noexcept;
    void processCore (float* const* channels, int numChannels, int numSamples) noexcept;
    void processSpectral (float* const* channels, int numChannels, int numSamples) noexcept;
    void detectLinearPhase (float* const* channels, int numChannels, int numSamples) noexcept;
    void applySplit (float* const* channels, int numChannels, int numSamples) noexcept;
    void applyShelf (float* const* channels, int numChannels, int numSamples, float blockMinimum,
                     const std::array<float, 2>& channelMinimum) noexcept;
    void applyPhaseChange() noexcept;
    void runPhaseDip (float* const* io, int numChannels, int numSamples) noexcept;
    void resetDetector() noexcept;
    void resetFilters() noexcept;
    // Clears what the wet path remembers (detector, filters, linear-phase history, oversampler) and
    // the shown gain reduction; the dry delay keeps its audio. reset() and an idle unit's first block.
    void resetWetPath() noexcept;
    void rememberLinearPhaseInput (const float* const* input, int numChannels, int numSamples) noexcept;

    void designFilters() noexcept;
    void designSpectralBands() noexcept;
    void designLinearPhaseBand() noexcept;
    float reductionFloorDb() const noexcept;

    // Filters.
    std::array<StereoBiquad, 2> lowPair;
    StereoBiquad band;
    std::array<StereoBiquad, maxSections> detectHighPass, detectLowPass;
    int detectionLength = 0;

    // Split filters: split s of channel c runs sections [0, splitSections) twice, the second
    // pass in states [splitSections, 2 splitSections).
    std::array<std::array<BiquadCoefficients, maxSplitSections>, numSplits> splitCoefficients {};
    std::array<std::array<std::array<BiquadState, 2 * maxSplitSections>, numSplits>, 2> splitState {};
    int splitSections = 0;
    bool splitOddOrder = false;

    std::array<StereoBiquad, maxSections> shelfLinked;
    std::array<std::array<MonoBiquad, maxSections>, 2> shelfChannel;
    int shelfCountLinked = 1;
    std::array<int, 2> shelfCountChannel { 1, 1 };

    std::array<StereoBiquad, numSpectralBands> spectralAnalysis, spectralApply;
    std::array<std::array<MonoBiquad, numSpectralBands>, 2> spectralApplyChannel;
    std::array<float, numSpectralBands> spectralCentres {};

    // Linear-phase detection band.
    std::vector<float> linearPhaseTaps;
    std::array<std::vector<float>, 2> linearPhaseHistory;
    std::vector<float> linearPhaseWork;

    // Work copies of one block at the processing rate, sized in prepare.
    juce::AudioBuffer<float> detectBuffer, gainBuffer, spectralDry, listenWork;

    // Dry path, oversamplers.
    juce::AudioBuffer<float> dryBuffer;
    // The dry path's delay line: per channel a ring of dryRingLength samples, each block written
    // whole before it is read back dryDelaySamples later (0 gives the block itself).
    std::vector<float> dryRing;
    int dryRingLength = 0;
    int dryWritePosition = 0;
    int dryChannels = 0;
    void delayDry (float* const* io, int numChannels, int numSamples, int delaySamples, int inPlaceBelow) noexcept;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler, listenOversampler;
    bool listenOversamplerPrimed = false;
    int preparedOversamplerLatency = 0;     // samples at the host rate; 0 before the first prepare
};
} // namespace sorbel
