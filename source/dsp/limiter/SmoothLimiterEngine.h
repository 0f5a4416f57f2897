#pragma once

#include <array>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/limiter/LimiterCore.h"
#include "dsp/partial/PartialEqStage.h"

/*  Smooth limiter engine, run for the limiter mode SMOOTH.

    Before its own LimiterCore it runs a partial resynthesis stage that finds spectral peaks
    standing out of their neighbourhood and dips them, by an amount that grows with how far the
    peak envelope exceeds the ceiling, so the limiter has less to do on resonances; a small
    impact-dependent trim follows the limiter's recent activity. The parameter sync writes the
    engine fields below and the core's ceiling and release.

    For now the engine only chains its partial stage and its core, both of which still pass
    the audio through; peak finding, band cuts and trim come with the engine's DSP.
*/
class SmoothLimiterEngine
{
public:
    static constexpr int numPartialBands = PartialEqStage::numBands;
    static constexpr int partialFrameSize = 2048;

    /** Prepares the partial stage and the core with the engine's fixed core settings, sets the
        band frequencies and resets. Preparing thread. The helper hand-off is bound by the owner. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Resets the partial stage and the peak envelope; the block driver calls it when it
        switches to this engine. Audio thread. */
    void reset();

    /** Processes the block in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Partial stage latency plus the core's latency, in samples. Any thread. */
    int getLatencySamples() const noexcept;

    PartialEqStage partialStage;
    LimiterCore core;
    bool useHelper = false;           // channel 1 of the partial stage may run on the helper thread

    float sampleRate = 48000.0f;
    float engineCeiling = 1.0f;       // linear
    float engineInputGain = 1.0f;     // linear
    float impactAmount = 0.5f;        // 0..1
    float activity = 0.0f;            // smoothed limiter activity 0..1
    bool limiterOn = true;
    float peakRelease = 0.0f;         // per-block release step of the peak envelope
    float peakEnvelope = 0.0f;
    std::array<float, numPartialBands> bandGains {};        // signed weights, 0 = no change
    std::array<float, numPartialBands> bandFrequencies {};  // Hz
};
