/*
 * Turns stereo samples into loudness readouts by summing K-weighted energy into blocks that may
 * span several calls. process() applies a pending reset and the transport gate, then either takes
 * over the result of a meter that has just filtered the same samples or filters them itself. Both
 * ways end a block in completeBlock(), which feeds the ring, the histograms and the history. Sums,
 * ring and histograms are plain members for the audio thread, while readouts leave as atomics and
 * history rewrites are marked by a sequence counter.
 */
#include "dsp/loudness/LoudnessMeterState.h"
#include "dsp/common/ZeroBits.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace sorbel
{
namespace
{
// Also the lower edge of the histograms and the floor of the history: bin 0 stands for -70.0 LUFS
// and, at 0.1 LU a bin, bin 750 for +5.0.
constexpr double absoluteGateLufs = -70.0;
constexpr int integratedUpdateBlocks = 5; // 500 ms

float toFloat (double value) noexcept { return static_cast<float> (value); }
} // namespace

LoudnessMeterState::LoudnessMeterState() noexcept
{
    // The class gives the points no initial value, so they get one here. Relaxed order is enough
    // while no other thread can see the object.
    for (auto& point : history)
        point.store (static_cast<float> (absoluteGateLufs), std::memory_order_relaxed);
    prepare (48000.0);
}

void LoudnessMeterState::prepare (double newSampleRate) noexcept
{
    sampleRate = std::max (newSampleRate, 8000.0);
    // 48000 Hz gives 4800 samples and 44100 Hz gives 4410; the 8000 Hz floor above keeps a block
    // at 800 or more.
    blockLength = std::max (1, static_cast<int> (std::lround (sampleRate * 0.1)));
    designKWeightingFilters (shelf, highPass, sampleRate);
    // A request still pending would only repeat the reset that follows.
    resetRequested.store (false, std::memory_order_relaxed);
    reset();
}

// Coefficients, block length and wasPlaying stay as they are. Because wasPlaying is kept, a reset
// in the middle of playback is not taken for another play start by the gate in process().
void LoudnessMeterState::reset() noexcept
{
    shelf.clearState();
    highPass.clearState();
    blockSum = 0.0;
    blockFill = 0;
    blocksFilled = 0;
    ringIndex = 0;
    integratedTick = 0;
    std::fill (std::begin (blockPower), std::end (blockPower), 0.0);
    std::fill (std::begin (momentaryPowerSum), std::end (momentaryPowerSum), 0.0);
    std::fill (std::begin (momentaryCount), std::end (momentaryCount), 0);
    std::fill (std::begin (shortTermHistogram), std::end (shortTermHistogram), 0);
    gatedPowerSum = 0.0;
    gatedCount = 0;
    shortTermPowerSum = 0.0;
    shortTermCount = 0;

    momentaryLufs.exchange (-100.0f);
    shortTermLufs.exchange (-100.0f);
    integratedLufs.exchange (-100.0f);
    momentaryLivePower.exchange (-1.0);
    maxMomentaryLufs.exchange (-100.0f);
    maxShortTermLufs.exchange (-100.0f);
    loudnessRange.exchange (0.0f);

    // Count and decimation change inside one odd phase of the counter, so readHistory() can't pair
    // the old count with the new step.
    beginHistoryWrite();
    historyCount.store (0, std::memory_order_release);
    historyDecimation = 3;
    publishedDecimation.store (3, std::memory_order_relaxed);
    historySum = 0.0;
    historySamples = 0;
    endHistoryWrite();
}

SORBEL_CHAIN_PATH void LoudnessMeterState::process (const float* left, const float* right, int numSamples, TransportGate gate) noexcept
{
    process (left, right, numSamples, gate, nullptr);
}

SORBEL_CHAIN_PATH void LoudnessMeterState::process (const float* left, const float* right, int numSamples, TransportGate gate,
                                  const MomentaryLoudnessMeter* sameSamples) noexcept
{
    // This test comes before the reset request is consumed, so an empty call leaves the request
    // pending for the next call that has samples.
    if (numSamples <= 0 || left == nullptr)
        return;
    // A mono signal is measured as the same signal on both channels, so its energy counts twice.
    if (right == nullptr)
        right = left;

    // Reading and clearing are one atomic step: a request that arrives while reset() runs stays
    // set and is served by the next call.
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        reset();

    // The view can tie the measurement to the transport: while the host has played once in
    // real time, only playing blocks count, and view mode 2 starts afresh at each play start.
    const bool gated = gate.viewMode != 1 && ! gate.hostOffline && gate.hostHasPlayed;
    if (gated)
    {
        // Must be tested before wasPlaying is updated, or the change from stopped to playing would
        // be lost.
        if (gate.viewMode == 2 && gate.hostPlaying && ! wasPlaying)
            reset();
        wasPlaying = gate.hostPlaying;
        // The partial block and the filter states are kept while the host is stopped, so without a
        // restart the next playing samples continue the same block.
        if (! gate.hostPlaying)
            return;
    }

    // Decided only after the reset and the gate, since a reset clears the very states and sums
    // that canFollow() compares.
    if (sameSamples != nullptr && canFollow (*sameSamples, numSamples))
    {
        follow (*sameSamples);
        publishLiveMomentary();
        return;
    }

    // In runs up to the next block boundary, so that the filters run uninterrupted.
    for (int i = 0; i < numSamples;)
    {
        // With a block length of 4800, a fill of 4700 and 512 samples, the runs are 100 and then
        // 412. The lower limit of 1 makes the loop advance in every pass.
        const int run = std::min (numSamples - i, std::max (1, blockLength - blockFill));
        blockSum = accumulateKWeightedEnergyPaired (shelf, highPass, left + i, right + i, run, blockSum);
        blockFill += run;
        i += run;
        if (blockFill >= blockLength)
            completeBlock();
    }

    publishLiveMomentary();
}

namespace
{
// The five coefficients (b0, b1, b2, a1, a2, stored in that order at the record's start).
bool sameCoefficients (const KWeightingBiquad& a, const KWeightingBiquad& b) noexcept
{
    // The comparison reads the coefficients as one stretch of five doubles; a field inserted
    // between them stops the build here.
    static_assert (offsetof (KWeightingBiquad, a2) == 4 * sizeof (double));
    // Bits are compared, not values: 0.0 and -0.0 count as different, which merely leads to the
    // samples being filtered here.
    return std::memcmp (&a.b0, &b.b0, 5 * sizeof (double)) == 0;
}

// A trace's states before its call (MomentaryLoudnessMeter::FilterTrace::statesBefore) against
// the two stages' states.
bool sameStates (const double (&before)[8], const KWeightingBiquad& shelf, const KWeightingBiquad& highPass) noexcept
{
    const auto states = kWeightingStates (shelf, highPass);
    return std::memcmp (before, states.data(), sizeof before) == 0;
}
} // namespace

SORBEL_CHAIN_PATH bool LoudnessMeterState::canFollow (const MomentaryLoudnessMeter& meter, int numSamples) const noexcept
{
    // Same coefficients and states (to the bit) and the same running block: the
    // meter's filters then computed, sample for sample, what this one's would. A running block
    // of this measurement's own that the call followed serves as well.
    const auto& trace = meter.getLastTrace();
    // A mismatch costs time but not accuracy, as process() then filters the samples itself. The
    // trace is also invalid when the meter completed more blocks than it can record, because sums
    // would be missing.
    if (SORBEL_RARELY (! trace.valid || trace.numSamples != numSamples || ! sameCoefficients (meter.getShelf(), shelf)
                       || ! sameCoefficients (meter.getHighPass(), highPass) || ! sameStates (trace.statesBefore, shelf, highPass)))
        return false;

    // follow() picks the follower's figures by this same flag, so they are the ones to check, and
    // the meter's own block may lie at a different position.
    if (trace.followerValid)
        return trace.followerBefore.length == blockLength && trace.followerBefore.fill == blockFill
            && sameBits (trace.followerBefore.sum, blockSum);

    return meter.getBlockLength() == blockLength && trace.blockFillBefore == blockFill
        && sameBits (trace.blockSumBefore, blockSum);
}

SORBEL_CHAIN_PATH void LoudnessMeterState::follow (const MomentaryLoudnessMeter& meter) noexcept
{
    // The blocks the meter completed, each with the sum this measurement would have reached;
    // then its filters and the running block as it left them.
    const auto& trace = meter.getLastTrace();
    const auto count = trace.followerValid ? trace.followerNumCompleted : trace.numCompleted;
    for (int k = 0; k < count; ++k)
    {
        // completeBlock() takes its input from blockSum and clears it, so each recorded sum is put
        // there first. The fill needs no step of its own, as completeBlock() sets it to 0.
        blockSum = trace.followerValid ? trace.followerCompletedSums[k] : trace.completedSums[k];
        completeBlock();
    }
    shelf = meter.getShelf();
    highPass = meter.getHighPass();
    // Must come after the loop, whose completeBlock() calls zero the sum and fill. From a fill of
    // 4700 with 512 samples and a length of 4800, one block is completed and the fill ends at 412.
    blockSum = trace.followerValid ? trace.followerAfter.sum : meter.getBlockSum();
    blockFill = trace.followerValid ? trace.followerAfter.fill : meter.getBlockFill();
}

double LoudnessMeterState::meanBlockPower (int count) const noexcept
{
    count = std::clamp (count, 1, ringSize);
    double sum = 0.0;
    // ringIndex is the slot to be written next, so k = 1 is the newest block. Adding ringSize
    // keeps the index from going negative: ringIndex 0 and k = 1 give slot 29. Slots not yet
    // written count as zero power.
    for (int k = 1; k <= count; ++k)
        sum += blockPower[(ringIndex - k + ringSize) % ringSize];
    return sum / count;
}

int LoudnessMeterState::binOf (double lufs) noexcept
{
    // Rounds to the nearest bin: -23.0 LUFS gives 47.0 * 10 = bin 470. Values below -70 land in
    // bin 0 and those above +5 in bin 750, so the result is a valid index into the histograms.
    return static_cast<int> (std::clamp (std::lround ((lufs - absoluteGateLufs) * 10.0), 0L,
                                         static_cast<long> (histogramBins - 1)));
}

void LoudnessMeterState::completeBlock() noexcept
{
    // The ring is written and advanced before the updates below, which read the newest block
    // through meanBlockPower().
    blockPower[ringIndex] = blockSum / blockLength;
    ringIndex = (ringIndex + 1) % ringSize;
    blocksFilled = std::min (blocksFilled + 1, ringSize);
    blockSum = 0.0;
    blockFill = 0;

    if (blocksFilled >= 4)
        updateMomentary();
    if (blocksFilled >= ringSize)
        updateShortTerm();

    // Counted after the updates above, so the gated figures include the block just completed.
    if (++integratedTick >= integratedUpdateBlocks)
    {
        integratedTick = 0;
        updateIntegrated();
        updateLoudnessRange();
    }
}

SORBEL_CHAIN_PATH void LoudnessMeterState::updateMomentary() noexcept
{
    const double power = meanBlockPower (4);
    const double lufs = loudnessFromPower (power);
    momentaryLufs.exchange (toFloat (lufs));
    // Compared as float, the type that is stored, so rounding can't make an equal value look like
    // a new maximum. A separate load and exchange suffice with a single writing thread.
    if (toFloat (lufs) > maxMomentaryLufs.load (std::memory_order_relaxed))
        maxMomentaryLufs.exchange (toFloat (lufs));

    if (lufs > absoluteGateLufs)
    {
        const int bin = binOf (lufs);
        // Each bin keeps the exact power sum beside its count, so the integrated mean isn't
        // rounded to 0.1 LU; only the gate's position is.
        momentaryPowerSum[bin] += power;
        momentaryCount[bin] += 1;
        gatedPowerSum += power;
        gatedCount += 1;
    }
}

SORBEL_CHAIN_PATH void LoudnessMeterState::updateShortTerm() noexcept
{
    const double power = meanBlockPower (ringSize);
    const double lufs = loudnessFromPower (power);
    shortTermLufs.exchange (toFloat (lufs));
    if (toFloat (lufs) > maxShortTermLufs.load (std::memory_order_relaxed))
        maxShortTermLufs.exchange (toFloat (lufs));

    if (lufs > absoluteGateLufs)
    {
        shortTermHistogram[binOf (lufs)] += 1;
        shortTermPowerSum += power;
        shortTermCount += 1;
    }
    // Values at or below the gate also go in, raised to -70, so that silence keeps its place on
    // the history's time axis.
    appendHistory (std::max (lufs, absoluteGateLufs));
}

void LoudnessMeterState::appendHistory (double lufs) noexcept
{
    // Averages LUFS values, not powers: -20, -21 and -22 give one point of -21. At decimation 3
    // the 600 points are full after 1800 values; the 1803rd leads to compactHistory().
    historySum += lufs;
    historySamples += 1;
    if (historySamples < historyDecimation)
        return;

    const int count = historyCount.load (std::memory_order_relaxed);
    if (count < historyCapacity)
    {
        history[static_cast<size_t> (count)].store (toFloat (historySum / historySamples), std::memory_order_relaxed);
        // Release order after the point is stored: a reader that sees the new count also sees the
        // point. Appending leaves earlier points alone, so the sequence counter doesn't move.
        historyCount.store (count + 1, std::memory_order_release);
        historySum = 0.0;
        historySamples = 0;
        return;
    }
    // The running point is kept: it continues at the doubled decimation.
    compactHistory();
}

void LoudnessMeterState::compactHistory() noexcept
{
    beginHistoryWrite();
    // Works in place because slot k is written only after slots 2k and 2k + 1 were read, and later
    // passes read higher slots. The 600 points become 300, each spanning twice as many blocks.
    for (size_t k = 0; k < historyCapacity / 2; ++k)
    {
        const float a = history[2 * k].load (std::memory_order_relaxed);
        const float b = history[2 * k + 1].load (std::memory_order_relaxed);
        history[k].store ((a + b) * 0.5f, std::memory_order_release);
    }
    historyCount.store (historyCapacity / 2, std::memory_order_release);
    historyDecimation *= 2;
    publishedDecimation.store (historyDecimation, std::memory_order_relaxed);
    endHistoryWrite();
}

void LoudnessMeterState::updateIntegrated() noexcept
{
    if (gatedCount == 0)
        return;
    // The relative gate lies 10 LU below the mean power of all blocks above -70: a mean of -20
    // LUFS gives -30, so summing starts at bin 400. A threshold under -70 starts at bin 0.
    const double threshold = loudnessFromPower (gatedPowerSum / static_cast<double> (gatedCount)) - 10.0;
    double powerSum = 0.0;
    long blocks = 0;
    for (int bin = binOf (threshold); bin < histogramBins; ++bin)
    {
        powerSum += momentaryPowerSum[bin];
        blocks += momentaryCount[bin];
    }
    if (blocks > 0)
        integratedLufs.exchange (toFloat (loudnessFromPower (powerSum / static_cast<double> (blocks))));
}

SORBEL_CHAIN_PATH void LoudnessMeterState::updateLoudnessRange() noexcept
{
    if (shortTermCount == 0)
        return;
    // The same two-step gating as in updateIntegrated(), but 20 LU below the mean and over
    // short-term values.
    const double threshold = loudnessFromPower (shortTermPowerSum / static_cast<double> (shortTermCount)) - 20.0;
    const int first = binOf (threshold);
    long total = 0;
    for (int bin = first; bin < histogramBins; ++bin)
        total += shortTermHistogram[bin];
    if (total == 0)
        return;

    // Starting values only: with total above 0 the cumulative count reaches both limits by the
    // last bin.
    double low = 5.0, high = 5.0;
    bool lowFound = false, highFound = false;
    long cumulative = 0;
    for (int bin = first; bin < histogramBins && ! highFound; ++bin)
    {
        cumulative += shortTermHistogram[bin];
        const double lufs = bin * 0.1 + absoluteGateLufs;
        // The range runs from the 10th to the 95th percentile. With 200 values, low is the bin
        // where the count reaches 20 and high the one where it reaches 190; if one bin holds them
        // all, the range is 0.
        if (! lowFound && static_cast<double> (cumulative) >= 0.1 * static_cast<double> (total))
        {
            low = lufs;
            lowFound = true;
        }
        if (static_cast<double> (cumulative) >= 0.95 * static_cast<double> (total))
        {
            high = lufs;
            highFound = true;
        }
    }
    loudnessRange.exchange (toFloat (high - low));
}

SORBEL_CHAIN_PATH void LoudnessMeterState::publishLiveMomentary() noexcept
{
    // Until 4 blocks exist the momentary readout itself (-100, as no momentary value exists yet).
    if (blocksFilled < 4)
    {
        momentaryLivePower.exchange (-1.0);
        return;
    }
    // The part of the fourth newest block that the current partial block has not yet replaced
    // stands in, at that block's mean power, for the samples still inside the 400 ms window.
    auto newest = [this] (int k) { return blockPower[(ringIndex - k + ringSize) % ringSize]; };
    // The weights add up to four blocks: at length 4800 and fill 1200, three whole blocks, 1200
    // new samples and 3600 samples' worth of the fourth newest. At fill 0 this is the plain mean
    // of the last four blocks.
    const double window = (newest (1) + newest (2) + newest (3)) * blockLength + blockSum
                        + (blockLength - blockFill) * newest (4);
    momentaryLivePower.exchange (window / (4.0 * blockLength));
}

float LoudnessMeterState::getMomentaryLiveLufs() const noexcept
{
    const double power = momentaryLivePower.load (std::memory_order_relaxed);
    return power < 0.0 ? -100.0f : toFloat (loudnessFromPower (power));
}

void LoudnessMeterState::beginHistoryWrite() noexcept
{
    // The points are then stored with release order, so that none of them can be seen by a
    // reader whose later look at the counter still finds the even value from before.
    historySequence.store (historySequence.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void LoudnessMeterState::endHistoryWrite() noexcept
{
    // Makes the counter even again. A reader that acquires this value also sees the points, count
    // and decimation stored before it.
    historySequence.store (historySequence.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool LoudnessMeterState::readHistory (HistoryCopy& dest) const noexcept
{
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const std::uint32_t before = historySequence.load (std::memory_order_acquire);
        // An odd value means a rewrite is under way; the try is used up without waiting.
        if ((before & 1u) != 0)
            continue;
        const int count = std::clamp (historyCount.load (std::memory_order_acquire), 0, historyCapacity);
        const int step = publishedDecimation.load (std::memory_order_acquire);
        // Points go to a local array first, so dest stays untouched if the check below fails.
        std::array<float, historyCapacity> points;
        for (size_t k = 0; k < static_cast<size_t> (count); ++k)
            points[k] = history[k].load (std::memory_order_acquire);
        // The acquire loads above can't move past this one, so an unchanged counter means that no
        // rewrite overlapped the copy.
        if (historySequence.load (std::memory_order_relaxed) != before)
            continue;
        std::copy (points.begin(), points.begin() + count, dest.points.begin());
        dest.count = count;
        dest.stepBlocks = step;
        dest.sequence = before;
        return true;
    }
    return false;
}
} // namespace sorbel
