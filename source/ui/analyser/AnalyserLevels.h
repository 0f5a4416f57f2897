#pragma once

#include "dsp/fft/RealForwardFft.h"
#include "platform/CpuFeatures.h"
#include "ui/analyser/AnalyserFeedReader.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorbel
{
// The analyser's spectra: each tick reads the feed's new frames of both streams (output, aligned
// input), windows them (Blackman-Harris, window-weighted mean removed), transforms them (8192 or
// 16384 points) and levels them in dB so that a full-scale sine at a bin centre reads 0 dB; then
// the speed's ballistics move the smoothed spectra toward the new ones, and the peak trace keeps
// the maximum while the pointer is over the plot or MAX H is chosen.
//
// One thread at a time ticks it (the analyser worker under its render lock, or the message thread
// while no worker is attached); nothing here locks. Arrays are indexed by FFT bin; entries
// 1..N/2-1 are meaningful, the others stay at the floor.
class AnalyserLevels
{
public:
    static constexpr int maxBins = 8192;
    static constexpr int standardFftOrder = 13, highResFftOrder = 14;
    static constexpr float floorDb = -120.0f;
    static constexpr int maxFramesPerTick = 4;

    // Bits of the trace-request word, applied in this order: resolution change (clears all),
    // clear all, hold copy, peak seed, peak clear.
    enum TraceRequest : int
    {
        holdCopyRequest = 1,
        peakSeedRequest = 2,
        peakClearRequest = 4,
        clearAllRequest = 8,
        resolutionRequest = 16,
        holdClearRequest = 32 // the pointer left the plot in HOLD mode, or the mode changed
    };

    enum Speed : int { slowSpeed = 0, normalSpeed, fastSpeed, maxSpeed };
    enum SourceMode : int { allSource = 0, drySource, wetSource, holdSource, maxHoldSource };

    struct TickSettings
    {
        int speedIndex = normalSpeed;
        int sourceMode = allSource;
        bool pointerInside = false;
    };

    struct TickResult
    {
        bool newOutputFrame = false;
        bool newInputFrame = false;
        double movement = 0.0; // sum of |change| of the smoothed spectra over bins k = 1 mod 32
    };

    // What the painters draw from: primary (the held trace in HOLD mode once held, else the
    // smoothed output), secondary (the smoothed input), peak, and two flags.
    struct Snapshot
    {
        Snapshot();
        std::vector<float> primary, secondary, peak;
        bool peakValid = false;
        bool pointerInside = false;
        int fftSize = 8192; // the bins' spacing is sampleRate / fftSize
    };

    explicit AnalyserLevels (const AnalyserFeedReader& feed);

    // Applies trace requests (TraceRequest bits); requestedResolution (0 STANDARD, 1 HIGH RES)
    // is taken when the resolution bit is set. The hold clear comes first.
    void applyTraceRequests (int bits, int requestedResolution);

    // One analysis tick at the time nowMs (a monotonic clock in ms).
    TickResult tick (double nowMs, const TickSettings& settings);

    // Copies what the painters draw into the snapshot (no allocation).
    void copySnapshot (Snapshot& out, int sourceMode, bool pointerInside) const noexcept;
    // A count that moves whenever the levels a snapshot copies may have changed (a tick that
    // moved a smoothed level, the peak's update, any trace request): snapshots copied at one
    // count hold the same levels, bit for bit. The thread that ticks.
    std::uint64_t getSpectraChanges() const noexcept { return spectraChanges; }

    // Any thread (the diagnostics ask while the worker applies a change); one writer, the
    // analysing thread.
    int getResolution() const noexcept { return resolution.load (std::memory_order_relaxed); }
    int getFftSize() const noexcept { return getResolution() == 1 ? 16384 : 8192; }
    float getTickRate() const noexcept { return tickRate.load (std::memory_order_relaxed); }
    // Any thread (the pointer handlers ask on the message thread while the worker ticks).
    bool isPeakValid() const noexcept { return peakValid.load(); }
    bool isHoldValid() const noexcept { return holdValid.load(); }
    // Ticks that took a new output frame, so far. Any thread.
    std::uint32_t getOutputFramesAnalysed() const noexcept { return outputFramesAnalysed.load (std::memory_order_relaxed); }

    const std::vector<float>& smoothedOutput() const noexcept { return smoothed[0]; }
    const std::vector<float>& smoothedInput() const noexcept { return smoothed[1]; }
    const std::vector<float>& rawOutput() const noexcept { return raw[0]; }
    const std::vector<float>& rawInput() const noexcept { return raw[1]; }
    const std::vector<float>& peakTrace() const noexcept { return peak; }
    const std::vector<float>& holdTrace() const noexcept { return hold; }

    // Ballistics of a speed: attack ms, release ms (0: linear fall), fall dB/s, max of two ticks.
    struct Ballistics
    {
        double attackMs, releaseMs, fallDbPerSecond;
        bool maxOfTwoTicks;
    };
    static Ballistics ballisticsFor (int speedIndex) noexcept;

    // The widest instructions the analysis may use where the processor has them: with AVX2 the
    // frames are windowed and the bins levelled eight at a time; SSE2 is what a processor without
    // AVX2 runs. The levels are the same to the bit either way.
    void setWidestEncoding (Encoding widest) noexcept { encoding = widest; }
    // The sum of x[i] w[i] over i in [0, n) in double, added in the order of i (the frame's
    // window-weighted mean before its division), with the instructions up to `widest`. Exposed
    // for tests.
    static double windowWeightedSum (const float* x, const float* w, int n, Encoding widest) noexcept;

private:
    bool readNewFrames (int stream, std::vector<float>& target);
    void analyseFrame (const float* frame, std::vector<float>& target, bool first);
    void clearAll() noexcept;

    const AnalyserFeedReader& feed;
    // The frame is windowed straight into the transform's input and levelled straight from its
    // output.
    RealForwardFft fftStandard { standardFftOrder }, fftHighRes { highResFftOrder };
    std::array<std::vector<float>, 2> windowCopy; // Blackman-Harris, made on first use
    std::array<double, 2> windowSum { 1.0, 1.0 };

    std::vector<float> frameBuffer;
    std::array<std::vector<float>, 2> smoothed, raw, previousRaw; // [0] output, [1] input
    std::array<bool, 2> previousBehind {}; // previousRaw is to be raw as it stands
    std::vector<float> peak, hold;
    std::atomic<bool> peakValid { false }, holdValid { false };
    std::atomic<int> resolution { 0 };

    std::array<std::uint32_t, 2> lastSeen {};
    double lastTickMs = 0.0;
    double rateWindowStartMs = 0.0;
    int rateCount = 0;
    std::atomic<float> tickRate { 0.0f }; // read by the diagnostics on another thread
    std::atomic<std::uint32_t> outputFramesAnalysed { 0 };
    std::uint64_t spectraChanges = 0;
    Encoding encoding = Encoding::avx512;
};
} // namespace sorbel
