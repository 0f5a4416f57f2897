#pragma once

#include "dsp/loudness/KWeighting.h"
#include "platform/CpuFeatures.h"

namespace sorbel
{
struct KWeightingBesidePeak;
} // namespace sorbel

#include <atomic>

/*  Small K-weighted loudness meter for the processor's input and output.

    The signal passes the K-weighting stages; the squared outputs of both channels are summed
    into 100 ms blocks. The last 4 block powers give the momentary (400 ms) power, the last 30
    the short-term power, and a sliding 400 ms power is formed after every call from the three
    newest blocks, the current partial block and the unreplaced part of the oldest block. Until
    enough blocks exist each mean runs over the blocks seen so far.
*/
namespace sorbel
{
class MomentaryLoudnessMeter
{
public:
    /** Ready for 48 kHz until prepared. */
    MomentaryLoudnessMeter() noexcept { prepare (48000.0); }

    /** Sets the rate (Hz, at least 8000), designs the filters and resets. Preparing thread. */
    void prepare (double sampleRate) noexcept;

    /** Clears the filters, rings and counters and publishes 0 powers; coefficients stay.
        Audio thread, or the preparing thread while the audio thread is stopped. */
    void reset() noexcept;

    /** Measures n samples; right may equal left for a mono signal. Audio thread. */
    void process (const float* left, const float* right, int numSamples) noexcept;

    /** The running 100 ms block of a measurement: its length, the samples in it so far and
        their K-weighted energy. */
    struct RunningBlock
    {
        int length = 0, fill = 0;
        double sum = 0.0;
    };

    /** Measures n samples in each of two meters, as a.process (aLeft, aRight, n) and then
        b.process (bLeft, bRight, n) would, with the same figures to the bit: both meters'
        filters run side by side, on processors that offer four double lanes. Audio thread.

        bFollower: the running block of another measurement that holds b's filter states and is
        to be fed b's samples, but whose blocks begin elsewhere (it was not cleared when b was).
        b's trace then also gives the sums of that measurement's blocks the call completes and
        its running block after the call: what it would have summed itself.

        peak: a channel pair's 4x peak reading over the same n samples, run in the same pass as
        the filters (see accumulateKWeightedEnergyTwoMetersBesidePeak); its samples from the
        call's first, its largest taken on from the call's value, its samplePeaks the block's.
        Returns whether it was read: not where the meters cannot run together (no samples, a
        missing channel 0, the same meter twice).

        widest: the widest instructions the filters may use without a peak (every encoding
        gives the same figures). */
    static bool processTogether (MomentaryLoudnessMeter& a, const float* aLeft, const float* aRight,
                                 MomentaryLoudnessMeter& b, const float* bLeft, const float* bRight, int numSamples,
                                 const RunningBlock* bFollower = nullptr, KWeightingBesidePeak* peak = nullptr,
                                 sorbel::Encoding widest = sorbel::Encoding::avx512) noexcept;

    /** Mean K-weighted power of the last 4 blocks (400 ms), summed over channels. Any thread. */
    double getMomentaryPower() const noexcept { return momentaryPower.load (std::memory_order_relaxed); }

    /** K-weighted power of the 400 ms ending at the last processed sample. Any thread. */
    double getSlidingPower() const noexcept { return slidingPower.load (std::memory_order_relaxed); }

    /** Mean K-weighted power of the last 30 blocks (up to 3 s). Audio thread. */
    double getShortTermPower() const noexcept { return shortTermPower; }

    /** Processed time since the reset in units of 400 ms, capped at 1. Audio thread. */
    double getFillRatio() const noexcept { return fillRatio; }

    /** The rate in Hz that the filters and blocks were made for. Audio thread. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** What the last call did to the K-weighting: the filter states and running block before it,
        and the sums of the 100 ms blocks it completed (the states after it are the meter's own
        until its next call, and the coefficients are the meter's own, which no call changes).
        Another measurement that held the same state before it and is fed the same samples may
        take the result over instead of filtering them again (LoudnessMeterState::process). The
        first meter of processTogether is not traced (its trace reads invalid). Audio thread. */
    struct alignas (64) FilterTrace
    {
        static constexpr int maxCompleted = 8;
        // What every traced call writes, kept within two cache lines: the states before it (in
        // kWeightingStates' order), the running block.
        double statesBefore[8] {};
        double blockSumBefore = 0.0;
        int blockFillBefore = 0;
        int numSamples = 0;
        int numCompleted = 0;
        bool valid = false;

        // The same for a follower's blocks (processTogether's bFollower), when followerValid.
        bool followerValid = false;
        int followerNumCompleted = 0;
        RunningBlock followerBefore, followerAfter;

        // Written only as blocks complete.
        double completedSums[maxCompleted] {};
        double followerCompletedSums[maxCompleted] {};
    };
    const FilterTrace& getLastTrace() const noexcept { return trace; }

    /** The K-weighting stages and running 100 ms block as they are now. Audio thread. */
    const KWeightingBiquad& getShelf() const noexcept { return shelf; }
    const KWeightingBiquad& getHighPass() const noexcept { return highPass; }
    double getBlockSum() const noexcept { return blockSum; }
    int getBlockFill() const noexcept { return blockFill; }
    int getBlockLength() const noexcept { return blockLength; }

private:
    void beginTrace (int numSamples) noexcept;

    void completeBlock() noexcept;
    void publishSlidingPower() noexcept;
    void finishCall (int numSamples) noexcept;

    static constexpr int momentaryBlocks = 4;
    static constexpr int shortTermBlocks = 30;

    // What every call reads or writes first, in as few cache lines as they fill; the 3 s ring,
    // written once in 100 ms, last.
    KWeightingBiquad shelf, highPass;
    double sampleRate = 48000.0;
    int blockLength = 4800;

    double blocks4[momentaryBlocks] {};
    double blockSum = 0.0;
    int blockFill = 0;
    int index4 = 0, filled4 = 0;
    int index30 = 0, filled30 = 0;
    double shortTermPower = 0.0;
    double fillRatio = 0.0;

    std::atomic<double> momentaryPower { 0.0 };
    std::atomic<double> slidingPower { 0.0 };

    FilterTrace trace;

    double blocks30[shortTermBlocks] {};
};
} // namespace sorbel
