#pragma once

// The meter publication: the one writer of the meters' record (ProcessorMeters, MeterRecords.h)
// that the editor reads. It turns each block's samples into the input and output levels, peak
// holds, overs, correlation and the module status words, publishes the levels at each chain
// module's input and the modules' loudness deltas, and clears what it published while the chain
// is off or bypassed.
//
// What it touches: its own record and the samples it is handed; the output stage writes its two
// readouts into the same record (OutputStage.h). Threads: the audio thread writes everything
// (relaxed atomics and exchanges; peak holds only rise); the preparing thread prepares and clears
// while no block runs; any thread reads the record as its rules say.

#include "dsp/common/StereoSums.h"
#include "processor/MeterRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel
{
class MeterPublisher
{
public:
    // The record. The audio thread writes; readers keep to the record's rules (the editor takes
    // peaks and clip bytes by exchange). Any thread.
    ProcessorMeters& record() noexcept { return meters; }
    const ProcessorMeters& record() const noexcept { return meters; }

    // The module status words of one block, as the modules left them.
    struct ModuleStatus
    {
        float compressorDb, deEsser1Db, deEsser2Db, limiterDb;
    };

    // Input peaks (into channelPeaks, 0 for a cleared block) and smoothed RMS levels of a block;
    // a mono block meters its channel on both sides. knownSums: the block's sumStereo (.., false,
    // true) where the DC cut's pass took it. Audio thread.
    void updateInputMeters (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate, float (&channelPeaks)[2],
                            const StereoSums* knownSums = nullptr) noexcept;

    // Output correlation, status words, peak holds, overs and smoothed RMS levels of a block.
    // knownPeaks: channels 0 and 1's peaks where the output stage measured the very samples, else
    // nullptr; knownSums: the block's sums with the double squares where a pass over the very
    // samples took them, else nullptr. Audio thread.
    void updateOutputMeters (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate,
                             const ModuleStatus& status, const float* knownPeaks, const StereoSums* knownSums = nullptr) noexcept;

    // Every level to the floor and every status word to 0, while the chain is off or bypassed.
    // Audio thread.
    void resetPublishedMeters() noexcept;

    // A chain module's input (slot 0-3): off, its level and peaks, a clip or bad sample seen.
    // Audio thread.
    void publishModuleOff (size_t slot) noexcept;
    void publishModuleInput (size_t slot, float leftPeak, float rightPeak) noexcept;
    void flagModuleClip (size_t slot) noexcept { meters.moduleInputs.clip[slot].exchange (1); }

    // One block's energies before and after a module, against its reference gain. Audio thread.
    void updateLoudnessDelta (ProcessorMeters::LoudnessDeltaIndex index, double before, double after, int numSamples,
                              float referenceDb) noexcept
    {
        meters.loudnessDeltas[static_cast<size_t> (index)].update (before, after, numSamples, referenceDb);
    }

    // The loudness deltas' windows for a sample rate, every accumulator cleared. Not during a block.
    void prepareLoudnessDeltas (double sampleRate) noexcept;

private:
    ProcessorMeters meters;

    // The RMS readouts' and the correlation's per-block smoothing, which depend only on the block
    // length and the rate: worked out again when either changes.
    struct Smoothing
    {
        int length = -1;
        double rate = 0.0;
        double rmsRise = 0.0, rmsFall = 0.0, correlation = 0.0;
    } smoothing;

    const Smoothing& smoothingFor (int numSamples, double sampleRate) noexcept;
    float smoothedRmsDb (int stateIndex, float blockRms, int numSamples, double sampleRate) noexcept;
};
} // namespace sorbel
