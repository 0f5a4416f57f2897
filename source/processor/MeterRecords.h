#pragma once

#include "dsp/loudness/LoudnessMeterState.h"
#include "dsp/loudness/MomentaryLoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// What the audio thread publishes for the editor and its views. The audio thread is the only
// writer. Levels are dB (floor -100) in atomic floats; peak holds are only ever raised and are
// taken by a reader with an exchange against -1000; buffers are read under sequence counters.

// Levels at the input of each chain module (after its trim), and its clip flag.
namespace sorbel
{
struct ModuleInputMeters
{
    static constexpr int numChainModules = 4;

    std::array<std::atomic<float>, numChainModules> level, leftPeak, rightPeak;
    std::array<std::atomic<std::uint8_t>, numChainModules> clip {};

    ModuleInputMeters() { reset(); }

    void reset() noexcept
    {
        for (size_t m = 0; m < numChainModules; ++m)
        {
            level[m].store (-100.0f);
            leftPeak[m].store (-100.0f);
            rightPeak[m].store (-100.0f);
            clip[m].store (0);
        }
    }
};

// Input and output meters, the module status words and the output stage's readouts.
struct OutputMeterBlock
{
    std::atomic<float> inputPeakL { -100.0f }, inputPeakR { -100.0f };
    std::atomic<float> inputRmsL { -100.0f }, inputRmsR { -100.0f };
    std::atomic<float> outputPeakL { -100.0f }, outputPeakR { -100.0f };
    std::atomic<int> oversCount { 0 };
    std::atomic<float> worstOverDb { -100.0f };
    std::atomic<float> outputRmsL { -100.0f }, outputRmsR { -100.0f };
    std::atomic<float> correlation { 0.0f };
    std::atomic<float> matchGainDb { 0.0f };
    std::atomic<float> postGainPeakDb { -100.0f };
    std::atomic<float> compressorStatus { 0.0f }, deEsser1Status { 0.0f }, deEsser2Status { 0.0f },
        limiterStatus { 0.0f };
    std::atomic<std::uint8_t> chainOff { 0 };

    // Smoothing states of the four RMS readouts (input L/R, output L/R), audio thread only.
    std::array<double, 4> rmsState {};
};

// How much louder or quieter a module leaves the signal: energy after over energy before, over
// 100 ms, against a reference (a gain the user set, or the module's own long-term gain).
struct ModuleLoudnessDelta
{
    static constexpr int ringSize = 120;

    std::atomic<float> published { 0.0f };
    std::array<double, ringSize> inEnergy {}, outEnergy {};
    double inAcc = 0.0, outAcc = 0.0;
    int samples = 0;
    int window = 1200;
    int writeIndex = 0;
    int filled = 0;
    bool longTermReference = false;

    // Prepare: a 25 ms window; accumulators and counters cleared, 0 published.
    void prepare (double sampleRate, bool useLongTermReference) noexcept;

    // Adds one block's energies before and after the module. Audio thread.
    void update (double energyIn, double energyOut, int numSamples, float referenceDb) noexcept;
};

// Everything the editor's meters and loudness readouts read, in one record. The audio thread is
// the only writer; readers take peaks and clip bytes by exchange and copy the loudness history
// under its sequence counter (see the records above).
struct ProcessorMeters
{
    enum LoudnessDeltaIndex { deltaCompressor, deltaSaturator, deltaDeEsser1, deltaDeEsser2, deltaLimiter, numLoudnessDeltas };

    OutputMeterBlock output;
    ModuleInputMeters moduleInputs;
    std::array<ModuleLoudnessDelta, numLoudnessDeltas> loudnessDeltas;
    LoudnessMeterState loudness;          // the programme's loudness, after the output stage
    MomentaryLoudnessMeter inputLoudness; // the input's momentary loudness (LUFS scale of the input meters)
};

// The analyser's two streams (0 the output, 1 the input aligned with it): mono history rings and
// a ring of eight frames of the newest 16384 samples. Each frame slot has a sequence counter that
// is odd while the slot is written, so a reader can tell a whole copy from a torn one.
class AnalyserFeed
{
public:
    static constexpr int numStreams = 2;
    static constexpr int frameLength = 16384;
    static constexpr int numFrameSlots = 8;

    AnalyserFeed();

    // Appends the block's mono sum (or silence while the chain is off) to a stream and writes a
    // frame every hop (fs/100, 256..2048 samples) while `publish` (a view reads them); the history
    // fills either way, so the first frame after a view opens is whole and current. Audio thread.
    void push (int stream, const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate,
               bool chainOff, bool publish = true) noexcept;

    // The same for a two-channel block given as its channels.
    void pushSum (int stream, const float* left, const float* right, int numSamples, double sampleRate, bool chainOff,
                  bool publish) noexcept;

    // Moves a stream on by numSamples as an unpublished push would, leaving the history at those
    // places as it was: the caller fills them with overwriteSum before a frame is published.
    void skip (int stream, int numSamples, double sampleRate) noexcept;

    // Overwrites `numSamples` history samples of a stream, the last of them `back` samples before
    // the newest end (back + numSamples at most frameLength), with the mono sum of two channels
    // as pushSum forms it. Audio thread, or the preparing thread while no block runs.
    void overwriteSum (int stream, int back, const float* left, const float* right, int numSamples) noexcept;

    // Frames written to a stream so far. Any thread.
    int getFrameCounter (int stream) const noexcept { return frameCounter[static_cast<size_t> (stream)].load(); }

    // Copies the newest whole frame of a stream into dest (frameLength samples) and returns its
    // frame number, or -1 when no frame exists or every attempt met a frame being written. Any thread.
    int readNewestFrame (int stream, float* dest) const noexcept;

    // Copies frame number `frame` of a stream into dest (frameLength samples), or only its
    // samples from `first` on (into the same places of dest; the others are left as they are).
    // False when that frame is not (or no longer) whole in its slot: not written yet, overwritten
    // by a newer frame, or being written during the copy. Any thread.
    bool readFrame (int stream, std::uint32_t frame, float* dest, int first = 0) const noexcept;

    // The hop between frames for a sample rate.
    static int hopFor (double sampleRate) noexcept;

private:
    struct Stream
    {
        std::vector<float> history;
        int historyWrite = 0;
        int hopCounter = 0;
    };

    template <typename Fill>
    void pushRuns (int stream, int numSamples, double sampleRate, bool publish, Fill&& fill) noexcept;

    std::array<Stream, numStreams> streams;
    std::vector<std::atomic<float>> frames; // [stream][slot][sample]
    std::array<std::array<std::atomic<std::uint32_t>, numFrameSlots>, numStreams> slotSequence {};
    std::array<std::atomic<int>, numStreams> frameCounter {};
};

// One image-view snapshot: 8192 stereo samples, oldest first, under a sequence counter that is odd
// while it is being written.
class ImageViewSnapshot
{
public:
    static constexpr int length = 8192;

    ImageViewSnapshot();

    // Appends samples to the private ring and publishes the ring every `publishEvery` samples
    // unless `chainOff` or not `publish` (no view reads it; the ring fills either way). Audio thread.
    void capture (const float* left, const float* right, int numSamples, int publishEvery, bool chainOff,
                  bool publish = true) noexcept;

    // Moves the ring on by numSamples as an unpublished capture would, leaving those places as
    // they were: the caller fills them with overwrite before the ring is published.
    void skip (int numSamples, int publishEvery) noexcept;

    // Overwrites `numSamples` ring samples, the last of them `back` samples before the newest end
    // (back + numSamples at most `length`). Audio thread, or the preparing thread while no block runs.
    void overwrite (int back, const float* left, const float* right, int numSamples) noexcept;

    // Copies the published snapshot when it is whole and newer than `lastSequence`; returns the
    // copy's sequence, or -1 when there is nothing new or the copy was torn. Any thread.
    int read (float* left, float* right, int lastSequence) const noexcept;

    // The same with the sequence as the counter holds it: copies when the snapshot is whole and its
    // sequence differs from `lastSequence`, which then takes the copy's sequence. Returns whether
    // it copied (a torn copy leaves the buffers partly overwritten and returns false). Any thread.
    bool readIfNewer (float* left, float* right, std::uint32_t& lastSequence) const noexcept;

    int getSequence() const noexcept { return static_cast<int> (sequence.load()); }

    // Publishing period: every 1024, 2048 or 4096 samples by rate band.
    static int publishPeriodFor (double sampleRate) noexcept;

private:
    std::vector<float> ringLeft, ringRight;
    int writePosition = 0;
    int publishCounter = 0;

    std::vector<std::atomic<float>> publishedLeft, publishedRight;
    std::atomic<std::uint32_t> sequence { 0 };
};
} // namespace sorbel
