#pragma once

#include <array>
#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/common/ParSplit.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/partial/PartialEqStage.h"

/*  Smooth limiter engine, run for the limiter mode SMOOTH.

    Block flow: the peak envelope of the (gained) input sets a drive; the partial stage's merged
    peak list gives the resonances that stand out of their octave, which take the first five of
    twenty partial bands as gliding cuts; the partial stage (mid/side by default, channel 1 on the
    helper thread, when one is bound, in blocks of at least a hop) dips them; then the engine's
    own LimiterCore limits. A small impact-dependent trim follows the limiter's recent activity.

    The partial stage looks a hop ahead: each frame's analysis is spread over the blocks of the
    hop after its samples arrive, so that small host blocks cost about the same each instead of
    one in every hop carrying a whole frame. Everything else runs a hop late with it: the peak
    envelope reads the input of a hop ago, so the engine behaves as it would without the
    look-ahead, one hop later (bit for bit where the host's blocks divide the hop).

    The engine's input gain and the trim are handed to the core as its input gain, which the core
    applies after it has taken its dry copy: with "lim_bypass" on, the core's enable ramp then
    crossfades to the ungained signal, and the partial stage keeps running with its cuts cleared,
    so the engine's latency never changes and no stale ring is replayed when the bypass ends.
*/
namespace sorbel
{
class SmoothLimiterEngine
{
public:
    static constexpr int numPartialBands = PartialEqStage::numBands;
    static constexpr int partialFrameSize = 2048;
    static constexpr int partialHop = partialFrameSize / 4;
    static constexpr int assignableBands = 5;

    /** Prepares the partial stage and the core with the engine's fixed core settings (mode 1,
        detection 2^3, full link, release 60 ms), sets the band frequencies and resets. Preparing
        thread only: allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Resets the partial stage, the core and the peak envelope; the block driver calls it when
        it switches to this engine. Audio thread; no allocation. */
    void reset() noexcept;

    /** Processes the first two channels of the block in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Partial stage latency (frame / 4 + frame / 2 and the hop it looks ahead: 2048) plus the
        core's latency, in samples. The same whether the engine is bypassed or not. Any thread. */
    int getLatencySamples() const noexcept;

    /** Binds the helper thread that may run channel 1 of the partial stage (null: none). Not
        while processing. */
    void setHelper (sorbel::ParHelper* helper) noexcept;

    sorbel::ParSplit parSplit;
    PartialEqStage partialStage;
    LimiterCore core;
    std::atomic<bool> useHelper { false };  // channel 1 of the partial stage may run on the helper
                                            // thread; the message thread sets it, the audio thread reads it

    float sampleRate = 48000.0f;
    float engineCeiling = 1.0f;       // linear; 0 at -100 dB and below
    float engineInputGain = 1.0f;     // linear
    float impactAmount = 0.5f;        // 0..1
    float activity = 0.0f;            // smoothed limiter activity 0..1
    double grDebugSum = 0.0;
    int grDebugCount = 0;
    bool limiterOn = true;            // "lim_power" on and "lim_bypass" off
    float peakRelease = 0.0f;         // per-block release step of the peak envelope
    float peakEnvelope = 0.0f;
    std::array<float, numPartialBands> bandGains {};        // signed weights, 0 = no change
    std::array<float, numPartialBands> bandFrequencies {};  // Hz

    /** Character numbers of an impact amount a (0..1): Q, threshold (dB), largest cut (dB). */
    struct Character
    {
        float q, thresholdDb, maxCutDb;
    };
    static Character characterFor (float impact) noexcept;

    /** Weight of a cut at f Hz for an impact amount a: more cut above 700 Hz above a = 0.5, more
        below it under a = 0.5. */
    static float frequencyWeight (float impact, float hz) noexcept;

private:
    void updatePartialBands (const float* const* channels, int numChannels, int numSamples) noexcept;
    void processPartialStage (float* const* channels, int numChannels, int numSamples) noexcept;
    void writeBand (int band) noexcept;
    static void runChannelOne (void* engine);

    /** A resonance that stands out of its octave: a candidate for one of the assignable bands. */
    struct Candidate
    {
        float frequency, prominence, level, score;
    };

    /** Re-reads the merged peak list and ranks its candidates, only when a channel has
        published a list since the last time (once a hop): between frames they stay as they are. */
    void refreshCandidates() noexcept;

    /** The block peak of the input a hop ago (what the partial stage is working on), from the
        block's own samples and the last hop's. */
    float delayedBlockPeak (const float* const* channels, int numChannels, int numSamples) noexcept;

    std::array<float, partialHop> recentPeaks {};   // largest |x| of each of the last hop's samples
    std::int64_t recentPosition = 0;                 // samples seen since reset

    float* helperSamples = nullptr;   // channel 1 of the job handed to the helper
    int helperCount = 0;
    PartialPeakList mergedPeaks {};
    std::array<Candidate, PartialPeakList::capacity> candidates {};   // by falling score
    int numCandidates = 0;
    int mergedCount = 0;                                              // entries in mergedPeaks
    std::array<std::int32_t, 2> candidateSequences {};                // the lists' counters they were read at
    bool candidatesCurrent = false;
};
} // namespace sorbel
