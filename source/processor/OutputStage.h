#pragma once

// The output stage behind the limiter: the dither, the output gain stage (a guard that keeps the
// measured peak below 0.9989 while the limiter is on, and the loudness-match gain that follows
// the input's loudness), the monitoring matrix, and dim and polarity.
//
// What it touches: the parameter words it reads at each block (limiter power and bypass, ceiling,
// match, unity render, monitoring, dim, polarity); in the meters' record (MeterRecords.h) the
// input's momentary loudness, which it advances beside its own output loudness meter in one pass,
// the programme loudness's running block, and its two readouts (match gain, post-gain peak).
// Threads: the audio thread runs every step; the parameter sync writes the dither's settings; the
// preparing thread prepares and clears while no block runs; any thread reads the monitoring
// readout.

#include "dsp/common/PolyphaseIirUpsampler.h"
#include "dsp/loudness/MomentaryLoudnessMeter.h"
#include "dsp/output/DitherState.h"
#include "dsp/output/MonitorState.h"
#include "processor/MeterRecords.h"
#include "processor/PanelReadouts.h"
#include "processor/ParameterWords.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

// The output gain stage's state between blocks. Audio thread only. The gains, peaks and block
// coefficients that every block reads and writes come first, in as few cache lines as they fill;
// the true-peak up-sampler (its own states and coefficients) and its buffer after them.
struct OutputGainState
{
    float guardGain = 1.0f;
    float matchGain = 1.0f;
    float lastAppliedGain = 1.0f;
    float outputPeakDecay = 0.0f;
    // Channels 0 and 1's peaks as the stage measured them, and whether the stage left the
    // samples as they were (no gain applied), so that the output meters may take them.
    float channelPeaks[2] {};
    bool samplesUnchanged = false;

    // The guard's release per block, which depends only on the block length and the rate:
    // worked out again when either changes.
    struct BlockCoefficients
    {
        int length = -1;
        double rate = 0.0;
        float guardRelease = 0.0f;
    } blockCoefficients;

    PolyphaseIirUpsampler truePeakUpsampler;   // 4x, JUCE's polyphase IIR stages
    juce::AudioBuffer<float> truePeakBuffer;
};

class OutputStage
{
public:
    OutputStage (const ParameterWords& parameterWords, ProcessorMeters& meterRecord) noexcept
        : words (parameterWords), meters (meterRecord)
    {
    }

    // Sizes the true-peak measurement and the output loudness meter for a rate and block size
    // (allocates) and starts the gains at unity. Preparing thread.
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    // Every running state back to what a prepare leaves; the dither reseeded. Not during a block.
    void clear (int numChannels) noexcept;

    // The dither's settings, written by the parameter sync (audio thread under the sync lock, or
    // the preparing thread).
    DitherState& ditherSettings() noexcept { return dither; }

    // Dithers and requantises the block. Audio thread.
    void applyDither (juce::AudioBuffer<float>& buffer) noexcept { dither.process (buffer); }
    // True when applyDither changes the block. Audio thread.
    bool dithering() const noexcept { return dither.enabled; }

    // What the gain stage reads besides its own state and the parameter words.
    struct GainBlock
    {
        double sampleRate;
        bool nonRealtime;
        // The block as the input meter heard it (after the DC cut), left and right.
        const float* inputMeterLeft;
        const float* inputMeterRight;
        // False filters the output for the loudness measurement even where the output meter has
        // just filtered the same samples from the same state (a test reference).
        bool shareLoudnessFiltering;
        // The input's decaying peak: the match gain waits for an input signal.
        float inputPeakDecay;
    };

    // Measures the block (4x true peak, output and input loudness) and applies the guard and
    // the match gain, ramped across the block. Audio thread.
    void applyGain (juce::AudioBuffer<float>& buffer, int numSamples, const GainBlock& block) noexcept;

    // True when the last applyGain left the samples as they were. Audio thread.
    bool leftSamplesUnchanged() const noexcept { return gain.samplesUnchanged; }

    // Channels 0 and 1's peaks as the last applyGain measured them when it left the samples as
    // they were, else nullptr; either way the next call answers nullptr. Audio thread.
    const float* takeUnchangedPeaks() noexcept
    {
        const bool known = gain.samplesUnchanged;
        gain.samplesUnchanged = false;
        return known ? gain.channelPeaks : nullptr;
    }

    // The output's momentary loudness as the gain stage measured it. Audio thread.
    const MomentaryLoudnessMeter& outputLoudness() const noexcept { return outputLoudnessMeter; }

    // What the host and the stored settings say of monitoring for this block.
    struct MonitorRules
    {
        bool printing;      // the print-export setting: monitoring before the output gain, also offline
        bool sectionOff;    // the monitoring section switched off
        bool hostRecording;
        bool nonRealtime;
    };

    // The monitoring matrix the "mono_monitor" choice asks for, where the rules allow it; the
    // mode in force is published. Audio thread.
    void applyMonitoring (juce::AudioBuffer<float>& buffer, const MonitorRules& rules) noexcept;

    // Dim and polarity, in real time only; neutral while the host records or the section is off.
    // Audio thread.
    void applyDimAndPolarity (juce::AudioBuffer<float>& buffer, const MonitorRules& rules) noexcept;

    // The monitoring mode in force. The audio thread stores it once per block; any thread loads it.
    const MonitorReadout& monitorReadout() const noexcept { return readout; }

private:
    // Tests read and set the gains (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    // The loudness difference input - output in dB for the match gain, when both meters have
    // enough signal; false otherwise.
    bool loudnessMatchTarget (float inputPeakDecay, float& targetDb) const noexcept;

    const ParameterWords& words;
    ProcessorMeters& meters;

    DitherState dither;
    OutputGainState gain;
    MomentaryLoudnessMeter outputLoudnessMeter;
    MonitorState monitor;
    DimPolarityState dimPolarity;
    MonitorReadout readout;
};
} // namespace sorbel
