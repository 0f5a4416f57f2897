/*
 * Measures mean K-weighted power over the last 4 and 30 blocks and over a sliding 400 ms window,
 * and records each call so that another measurement can take it over without filtering again.
 * process() runs one meter, processTogether() two in a single pass, optionally with a follower's
 * block sum and a peak search. Both note the starting state, complete blocks as boundaries are
 * reached and publish the sliding power last. The trace describes only the latest call, so it has
 * to be read before the next one.
 */
#include "dsp/loudness/MomentaryLoudnessMeter.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sorbel
{
namespace
{
// Puts a block power into a ring and returns the mean of the filled entries.
template <size_t N>
SORBEL_CHAIN_PATH double pushAndAverage (double (&ring)[N], int& index, int& filled, double power) noexcept
{
    // Only filled entries count, so a first block of power 0.5 gives 0.5 and not 0.125 in a ring
    // of 4. Summing afresh each time keeps rounding errors from building up.
    ring[index] = power;
    index = (index + 1) % static_cast<int> (N);
    filled = std::min (filled + 1, static_cast<int> (N));

    double sum = 0.0;
    for (int k = 0; k < filled; ++k)
        sum += ring[k];
    return sum / filled;
}
} // namespace

void MomentaryLoudnessMeter::prepare (double newSampleRate) noexcept
{
    sampleRate = std::max (newSampleRate, 8000.0);
    // The same floor and rounding as in LoudnessMeterState::prepare(), so equal rates give equal
    // block lengths, without which that measurement can't take over this meter's own blocks.
    blockLength = std::max (1, static_cast<int> (std::lround (sampleRate * 0.1)));
    designKWeightingFilters (shelf, highPass, sampleRate);
    reset();
}

void MomentaryLoudnessMeter::reset() noexcept
{
    shelf.clearState();
    highPass.clearState();
    std::fill (std::begin (blocks4), std::end (blocks4), 0.0);
    std::fill (std::begin (blocks30), std::end (blocks30), 0.0);
    blockSum = 0.0;
    blockFill = 0;
    index4 = filled4 = 0;
    index30 = filled30 = 0;
    shortTermPower = 0.0;
    fillRatio = 0.0;
    // The cleared filters no longer continue the traced call, so nobody may take its result over.
    trace.valid = false;
    momentaryPower.exchange (0.0);
    slidingPower.exchange (0.0);
}

SORBEL_CHAIN_PATH void MomentaryLoudnessMeter::beginTrace (int numSamples) noexcept
{
    // Must be taken before the filters run: a follower compares these states with its own to prove
    // that both would compute the same.
    const auto states = kWeightingStates (shelf, highPass);
    std::copy (states.begin(), states.end(), std::begin (trace.statesBefore));
    trace.blockSumBefore = blockSum;
    trace.blockFillBefore = blockFill;
    trace.numSamples = numSamples;
    trace.numCompleted = 0;
    trace.valid = true;
    // processTogether() turns this on afterwards if it accepts a follower.
    trace.followerValid = false;
}

void MomentaryLoudnessMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    // Cleared before the early return, so that an empty call doesn't leave the previous call's
    // trace looking current.
    trace.valid = false;
    if (numSamples <= 0 || left == nullptr)
        return;
    if (right == nullptr)
        right = left;
    beginTrace (numSamples);

    // In runs up to the next block boundary, so that the filters run uninterrupted.
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, std::max (1, blockLength - blockFill));
        blockSum = accumulateKWeightedEnergyPaired (shelf, highPass, left + i, right + i, run, blockSum);
        blockFill += run;
        i += run;
        if (blockFill >= blockLength)
            completeBlock();
    }

    finishCall (numSamples);
}

SORBEL_CHAIN_PATH bool MomentaryLoudnessMeter::processTogether (MomentaryLoudnessMeter& a, const float* aLeft, const float* aRight,
                                              MomentaryLoudnessMeter& b, const float* bLeft, const float* bRight,
                                              int numSamples, const RunningBlock* bFollower, KWeightingBesidePeak* peak,
                                              sorbel::Encoding widest) noexcept
{
    // Without two distinct meters and usable inputs, each is run alone, in order, with no follower
    // and no peak search. The false result tells the caller that peak was not updated.
    if (numSamples <= 0 || aLeft == nullptr || bLeft == nullptr || &a == &b)
    {
        a.process (aLeft, aRight, numSamples);
        b.process (bLeft, bRight, numSamples);
        return false;
    }
    if (aRight == nullptr)
        aRight = aLeft;
    if (bRight == nullptr)
        bRight = bLeft;
    // Only b is traced: the measurement that may take a call over follows the output's meter.
    a.trace.valid = false;
    a.trace.followerValid = false;
    b.beginTrace (numSamples);

    // A follower's block sum takes b's energies in a sum of its own, cut at its own boundaries.
    auto& trace = b.trace;
    RunningBlock follower;
    // A fill below the length guarantees that at least one sample is left to the follower's
    // boundary, so its limit on the run length is never 0.
    if (bFollower != nullptr && bFollower->length > 0 && bFollower->fill >= 0 && bFollower->fill < bFollower->length)
    {
        follower = *bFollower;
        trace.followerBefore = follower;
        trace.followerNumCompleted = 0;
        trace.followerValid = true;
    }
    // Fixed for the whole call: followerValid may be dropped when the record is full, while the
    // runs go on being cut and summed as before.
    const bool following = trace.followerValid;

    // In runs up to the next block boundary of either meter (and of the follower); each sum runs
    // on through the others' boundaries exactly as it would alone.
    for (int i = 0; i < numSamples;)
    {
        // The nearest boundary sets the run. With 512 samples and 100 left for a, 300 for b and 50
        // for the follower, at block lengths of 4800, the runs are 50, 50, 200 and 212.
        const int run = std::min ({ numSamples - i, std::max (1, a.blockLength - a.blockFill),
                                    std::max (1, b.blockLength - b.blockFill),
                                    following ? follower.length - follower.fill : numSamples });
        const KWeightingRun runA { a.shelf, a.highPass, aLeft + i, aRight + i, a.blockSum };
        const KWeightingRun runB { b.shelf, b.highPass, bLeft + i, bRight + i, b.blockSum, following ? &follower.sum : nullptr };
        if (peak != nullptr)
        {
            // Each piece gets the inputs moved on by i and the largest value so far, which is
            // handed back after the run.
            KWeightingBesidePeak piece { peak->kernel, peak->left + i, peak->right + i, peak->largest, {} };
            accumulateKWeightedEnergyTwoMetersBesidePeak (runA, runB, run, piece);
            peak->largest = piece.largest;
            // The first piece overwrites whatever the caller left in samplePeaks; later pieces can
            // only raise it.
            for (int c = 0; c < 2; ++c)
                peak->samplePeaks[c] = i == 0 ? piece.samplePeaks[c] : std::max (peak->samplePeaks[c], piece.samplePeaks[c]);
        }
        else
        {
            accumulateKWeightedEnergyTwoMeters (runA, runB, run, widest);
        }
        a.blockFill += run;
        b.blockFill += run;
        i += run;
        if (a.blockFill >= a.blockLength)
            a.completeBlock();
        if (b.blockFill >= b.blockLength)
            b.completeBlock();

        // The fill advances inside the condition, and only while a follower is present.
        if (following && (follower.fill += run) >= follower.length)
        {
            // Once the record is full the follower's result is incomplete and is withdrawn;
            // canFollow() then falls back to checking the meter's own block.
            if (trace.followerNumCompleted < FilterTrace::maxCompleted)
                trace.followerCompletedSums[trace.followerNumCompleted++] = follower.sum;
            else
                trace.followerValid = false;
            follower.sum = 0.0;
            follower.fill = 0;
        }
    }
    // The unfinished block after the last sample, from which the follower continues in the next
    // call.
    trace.followerAfter = follower;

    a.finishCall (numSamples);
    b.finishCall (numSamples);
    return peak != nullptr;
}

SORBEL_CHAIN_PATH void MomentaryLoudnessMeter::finishCall (int numSamples) noexcept
{
    // Grows from 0 to 1 over the first 400 ms: at 48 kHz, 4800 samples add 4800 / 19200 = 0.25.
    fillRatio = std::min (1.0, fillRatio + numSamples / (sampleRate * 0.4));
    publishSlidingPower();
}

SORBEL_CHAIN_PATH void MomentaryLoudnessMeter::completeBlock() noexcept
{
    // The sum is recorded before it is cleared below. When the record is full the trace becomes
    // invalid, since a follower would miss a block; a trace that was already invalid stays so.
    if (trace.valid && trace.numCompleted < FilterTrace::maxCompleted)
        trace.completedSums[trace.numCompleted++] = blockSum;
    else
        trace.valid = false;

    const double power = blockSum / blockLength;
    blockSum = 0.0;
    blockFill = 0;

    // The same block power goes into both rings, each with its own index and fill.
    momentaryPower.exchange (pushAndAverage (blocks4, index4, filled4, power));
    shortTermPower = pushAndAverage (blocks30, index30, filled30, power);
}

SORBEL_CHAIN_PATH void MomentaryLoudnessMeter::publishSlidingPower() noexcept
{
    // Until four blocks exist this publishes the mean of the completed ones, which is 0 before the
    // first.
    if (filled4 < momentaryBlocks)
    {
        slidingPower.exchange (momentaryPower.load (std::memory_order_relaxed));
        return;
    }
    // index4 is the oldest block: the part of it the current partial block has not yet
    // replaced stands in for the samples that left the window.
    const double wholeBlocks = blocks4[(index4 + 3) % 4] + blocks4[(index4 + 2) % 4] + blocks4[(index4 + 1) % 4];
    // Halfway through a block of 4800 samples, the oldest block still counts with 2400 samples at
    // its mean power, so the total weight remains 19200.
    const double window = wholeBlocks * blockLength + blockSum + (blockLength - blockFill) * blocks4[index4];
    slidingPower.exchange (window / (4.0 * blockLength));
}
} // namespace sorbel
