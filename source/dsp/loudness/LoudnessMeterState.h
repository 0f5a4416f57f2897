#pragma once

#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/MomentaryLoudnessMeter.h"

#include <array>
#include <atomic>
#include <cstdint>

/*  The program's loudness measurement: momentary, short-term, integrated, loudness range,
    their maxima and a short-term history for the editor.

    The K-weighted power of both channels is summed into 100 ms blocks kept in a ring of 30.
    Every block gives the momentary loudness (last 4 blocks) and, once 30 exist, the short-term
    loudness (all 30); values above -70 LUFS also go into 0.1 LU histograms, from which the
    gated integrated loudness and the loudness range are found every 500 ms. Short-term values
    are averaged into a history of at most 600 points that halves itself when full, so it always
    spans the whole measurement. The audio thread is the only writer; readouts are atomics and
    the history is copied under a sequence counter that is odd while the points are rewritten.
*/
namespace sorbel
{
class LoudnessMeterState
{
public:
    static constexpr int historyCapacity = 600;

    /** What the host transport and the editor's view say about measuring this block. */
    struct TransportGate
    {
        int viewMode = 1;           // 1 measures regardless of transport; 2 also restarts at play start
        bool hostOffline = false;   // the host renders offline
        bool hostHasPlayed = false; // the host has reported playing at least once
        bool hostPlaying = false;   // the host plays now
    };

    /** A consistent copy of the history, oldest point first, in LUFS (floor -70). */
    struct HistoryCopy
    {
        std::array<float, historyCapacity> points {};
        int count = 0;
        int stepBlocks = 3; // 100 ms loudness blocks per point
        std::uint32_t sequence = 0;
    };

    /** Ready for 48 kHz until prepared. */
    LoudnessMeterState() noexcept;

    /** Sets the rate (Hz, at least 8000), designs the filters and resets. Preparing thread,
        while the audio thread is stopped. */
    void prepare (double sampleRate) noexcept;

    /** Starts a new measurement: readouts to -100 (range 0), empty history. Audio thread, or
        the preparing thread while the audio thread is stopped. */
    void reset() noexcept;

    /** Asks the audio thread to reset at the start of its next non-empty block. Any thread. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }

    /** Measures n samples of the output (right may equal left for mono) unless the transport
        gate holds the measurement; an empty block changes nothing. Audio thread. */
    void process (const float* left, const float* right, int numSamples, TransportGate gate) noexcept;

    /** The same, given a meter whose last call took these very samples: when that meter's
        filters and running block were, before its call, exactly what this measurement holds
        now (same coefficients and block length), its result is taken over rather than filtered
        again, with the same figures to the bit; so too when its filters were and this
        measurement's running block is the one the meter's call followed (runningBlock() given
        to MomentaryLoudnessMeter::processTogether); otherwise the samples are filtered here.
        Audio thread. */
    void process (const float* left, const float* right, int numSamples, TransportGate gate,
                  const MomentaryLoudnessMeter* sameSamples) noexcept;

    /** Readouts in LUFS (range in LU); -100 until the first value. Any thread. */
    float getMomentaryLufs() const noexcept { return momentaryLufs.load (std::memory_order_relaxed); }
    float getShortTermLufs() const noexcept { return shortTermLufs.load (std::memory_order_relaxed); }
    float getIntegratedLufs() const noexcept { return integratedLufs.load (std::memory_order_relaxed); }
    float getLoudnessRange() const noexcept { return loudnessRange.load (std::memory_order_relaxed); }
    float getMomentaryLiveLufs() const noexcept;
    float getMaxMomentaryLufs() const noexcept { return maxMomentaryLufs.load (std::memory_order_relaxed); }
    float getMaxShortTermLufs() const noexcept { return maxShortTermLufs.load (std::memory_order_relaxed); }

    /** Valid history points (0..600). Any thread. */
    int getHistoryCount() const noexcept { return historyCount.load (std::memory_order_acquire); }

    /** Copies the history; tries 4 times without waiting and returns false, leaving dest as it
        was, when every try overlapped a rewrite. Any thread. */
    bool readHistory (HistoryCopy& dest) const noexcept;

    /** Mean of the newest `count` block powers (1..30), K-weighted and summed over channels.
        Audio thread. */
    double meanBlockPower (int count) const noexcept;

    /** The running 100 ms block, for a meter's call to follow. Audio thread. */
    MomentaryLoudnessMeter::RunningBlock runningBlock() const noexcept { return { blockLength, blockFill, blockSum }; }

    /** Short-term updates averaged into one history point (3 after a reset). Audio thread. */
    int getHistoryDecimation() const noexcept { return historyDecimation; }

private:
    static constexpr int ringSize = 30;
    static constexpr int histogramBins = 751;

    static int binOf (double lufs) noexcept;
    bool canFollow (const MomentaryLoudnessMeter& meter, int numSamples) const noexcept;
    void follow (const MomentaryLoudnessMeter& meter) noexcept;
    void completeBlock() noexcept;
    void updateMomentary() noexcept;
    void updateShortTerm() noexcept;
    void appendHistory (double lufs) noexcept;
    void compactHistory() noexcept;
    void updateIntegrated() noexcept;
    void updateLoudnessRange() noexcept;
    void publishLiveMomentary() noexcept;
    void beginHistoryWrite() noexcept;
    void endHistoryWrite() noexcept;

    double sampleRate = 48000.0;
    KWeightingBiquad shelf, highPass;
    int blockLength = 4800;
    int blockFill = 0;
    int blocksFilled = 0;
    int ringIndex = 0;
    int integratedTick = 0;
    double blockSum = 0.0;
    double blockPower[ringSize] {};

    double momentaryPowerSum[histogramBins] {};
    int momentaryCount[histogramBins] {};
    int shortTermHistogram[histogramBins] {};
    double gatedPowerSum = 0.0;
    std::uint64_t gatedCount = 0;
    double shortTermPowerSum = 0.0;
    std::uint64_t shortTermCount = 0;

    int historyDecimation = 3;
    std::atomic<int> publishedDecimation { 3 }; // historyDecimation for readers, under the sequence
    double historySum = 0.0;
    int historySamples = 0;
    bool wasPlaying = false; // playing state at the last gated block; survives resets

    std::atomic<bool> resetRequested { false };
    std::atomic<float> momentaryLufs { -100.0f };
    std::atomic<float> shortTermLufs { -100.0f };
    std::atomic<float> integratedLufs { -100.0f };
    std::atomic<float> loudnessRange { 0.0f };
    // The sliding 400 ms power behind the live momentary readout, published at every block and
    // turned into LUFS by the reader (the audio thread leaves the logarithm out); negative
    // before 4 blocks exist, when the readout is -100.
    std::atomic<double> momentaryLivePower { -1.0 };
    std::atomic<float> maxMomentaryLufs { -100.0f };
    std::atomic<float> maxShortTermLufs { -100.0f };

    std::array<std::atomic<float>, historyCapacity> history;
    std::atomic<int> historyCount { 0 };
    std::atomic<std::uint32_t> historySequence { 0 };
};
} // namespace sorbel
