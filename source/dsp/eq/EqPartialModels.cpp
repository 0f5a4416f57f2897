/*
 * Runs one block through the partial-based EQ models and prepares the buffers they need. A block
 * is turned into mid/side if a weighted band asks for it, then either goes to one unit whole or is
 * split into two bands, processed by two units and summed, and is finally turned back to
 * left/right. Filter history and delay lines are kept per channel between blocks. Work for the
 * second channel is described in the one shared helperJob, so each posted job must be joined
 * before the next one is filled in.
 */
#include "dsp/eq/EqStage.h"

#include "platform/Clock.h"

#include <algorithm>

// The PARTIAL models: the signal is analysed into partials and individual partials near the band
// frequencies are raised or lowered by the resynthesis units. The fusion models split at 800 Hz:
// below it the 4096-frame unit (fine frequency resolution), above it the 1024-frame unit (fine time
// resolution), with the high band delayed to meet the low band's longer latency. On stereo blocks
// channel 1 of the split and of the units goes to the helper thread while this thread does
// channel 0; the two channels share nothing, so the result is the same on one thread or two.

namespace sorbel
{
namespace
{
// The filter looks back this many samples from the current one, so this much input is carried from
// block to block.
constexpr int splitHistoryLength = EqStage::splitTapCount - 1;
constexpr int fineLatency = 4096 / 4 + 4096 / 2;
constexpr int fastLatency = 1024 / 4 + 1024 / 2;
} // namespace

// Sizes and clears everything the block methods index without checking, so it has to run before
// them and again when the sample rate or maxBlockSize changes.
void EqStage::preparePartialModels()
{
    unitS1.prepare (sampleRate, 4096, maxBlockSize);
    unitS2.prepare (sampleRate, 2048, maxBlockSize);
    unitS3.prepare (sampleRate, 1024, maxBlockSize);

    splitTaps.assign ((size_t) splitTapCount, 0.0f);
    designSplitFilter (sampleRate, splitTaps.data());

    // The latencies are 1024 + 2048 = 3072 and 256 + 512 = 768 frames, so the high band waits 2304
    // samples. The lower limit of 1 keeps slot 0 of the ring valid.
    bandDelayLength = juce::jmax (fineLatency - fastLatency, 1);
    for (size_t q = 0; q < 2; ++q)
    {
        splitHistory[q].assign ((size_t) splitHistoryLength, 0.0f);
        splitDelay[q].assign ((size_t) splitDelaySamples, 0.0f);
        bandDelay[q].assign ((size_t) bandDelayLength, 0.0f);
        splitWork[q].assign ((size_t) (maxBlockSize + splitHistoryLength), 0.0f);
        splitDelayPos[q] = 0;
        bandDelayPos[q] = 0;
    }

    lowBuffer.setSize (2, maxBlockSize);
    highBuffer.setSize (2, maxBlockSize);
    lowBuffer.clear();
    highBuffer.clear();
}

// Models without a case of their own fall to the 4096-frame unit. readPartialPeaks repeats this
// mapping and must change with it, or it would show the peaks of a unit that is not running.
PartialEqStage& EqStage::unitOfModel (int m) noexcept
{
    if (m == 6 || m == 9)
        return unitS2;
    if (m == 7 || m == 10)
        return unitS3;
    return unitS1;
}

// Convolves the input with the split taps for the low band and subtracts that from the delayed
// input for the high band. n must not exceed maxBlockSize, the room left in the work buffer behind
// the history. Only state indexed by the channel is written, which lets two channels run at once.
void EqStage::splitChannel (int channel, const float* in, float* low, float* high, int n) noexcept
{
    const auto q = (size_t) channel;
    auto& work = splitWork[q];
    auto& history = splitHistory[q];
    std::copy (history.begin(), history.end(), work.begin());
    std::copy (in, in + n, work.begin() + splitHistoryLength);

    const auto* taps = splitTaps.data();
    const auto* w = work.data();
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        // With t = 0 this reads the current input sample; the last tap reads w[i], which for the
        // first output is the oldest history sample.
        for (int t = 0; t < splitTapCount; ++t)
            sum += (double) taps[t] * (double) w[i + splitHistoryLength - t];
        low[i] = (float) sum;
    }

    // The high band is the exact complement of the low band around the filter's delay.
    auto& delay = splitDelay[q];
    auto& pos = splitDelayPos[q];
    for (int i = 0; i < n; ++i)
    {
        // Reading the slot before overwriting it makes the delay exactly splitDelaySamples. Low
        // plus high therefore gives back the input, that many samples late.
        const auto delayed = delay[(size_t) pos];
        delay[(size_t) pos] = w[i + splitHistoryLength];
        pos = pos + 1 == splitDelaySamples ? 0 : pos + 1;
        high[i] = delayed - low[i];
    }

    // Keeps the newest splitHistoryLength samples of history and block together, so a block
    // shorter than the history still carries part of the older input forward.
    std::copy (work.begin() + n, work.begin() + n + splitHistoryLength, history.begin());
}

// Works in place on at most two channels and leaves further ones untouched.
void EqStage::processPartialModels (float* const* channels, int channelCount, int n) noexcept
{
    const int used = juce::jmin (channelCount, 2);
    if (used <= 0)
        return;

    // Decided once per block, so that the decoding at the end matches the encoding even if the
    // settings change in between.
    const bool midSide = used >= 2 && hasMidSideWeightedBand();
    if (midSide)
    {
        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before either is overwritten. Left 1.0 and right 0.5 become
            // 0.75 and 0.25, and the sum and difference at the end return 1.0 and 0.5.
            const auto l = channels[0][i], r = channels[1][i];
            channels[0][i] = (l + r) * 0.5f;
            channels[1][i] = (l - r) * 0.5f;
        }
    }

    if (model == 11 || model == 12)
    {
        float* lows[2] = { lowBuffer.getWritePointer (0), lowBuffer.getWritePointer (1) };
        float* highs[2] = { highBuffer.getWritePointer (0), highBuffer.getWritePointer (1) };

        // The split must be complete on both channels before the units start, since they work in
        // place on its output.
        splitChannelsParallel (channels, lows, highs, used, n);
        runUnitsParallel (unitS1, lows, &unitS3, highs, used, n);

        for (int q = 0; q < used; ++q)
        {
            auto& delay = bandDelay[(size_t) q];
            auto& pos = bandDelayPos[(size_t) q];
            for (int i = 0; i < n; ++i)
            {
                // The high band has 768 samples of latency from its unit and gets 2304 more here,
                // which lines it up with the 3072 of the low band.
                const auto delayed = delay[(size_t) pos];
                delay[(size_t) pos] = highs[q][i];
                pos = pos + 1 == bandDelayLength ? 0 : pos + 1;
                channels[q][i] = lows[q][i] + delayed;
            }
        }
    }
    else
    {
        runUnitsParallel (unitOfModel (model), channels, nullptr, nullptr, used, n);
    }

    if (midSide)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto m = channels[0][i], s = channels[1][i];
            channels[0][i] = m + s;
            channels[1][i] = m - s;
        }
    }
}

void EqStage::splitChannelsParallel (float* const* channels, float* const* lows, float* const* highs,
                                     int used, int n) noexcept
{
    bool posted = false;
    if (used == 2)
    {
        // The job is filled in before the post because the helper may start reading it at once; it
        // must stay unchanged until the join.
        helperJob.splitInput = channels[1];
        helperJob.splitLow = lows[1];
        helperJob.splitHigh = highs[1];
        helperJob.count = n;
        posted = parSplit.post (&EqStage::runSplitJob, this);
    }

    const double start = sorbel::highResolutionMs();
    splitChannel (0, channels[0], lows[0], highs[0], n);

    // The join receives the time channel 0 took here. If the post was refused, channel 1 is done
    // on this thread instead.
    if (posted)
        parSplit.join (sorbel::highResolutionMs() - start);
    else if (used == 2)
        splitChannel (1, channels[1], lows[1], highs[1], n);
}

// Runs one unit, or two on separate bands, over the used channels in place. With second null,
// secondChannels may be null too and is not read.
void EqStage::runUnitsParallel (PartialEqStage& first, float* const* firstChannels,
                                PartialEqStage* second, float* const* secondChannels, int used, int n) noexcept
{
    if (used == 2)
    {
        helperJob.units[0] = &first;
        helperJob.samples[0] = firstChannels[1];
        helperJob.units[1] = second;
        helperJob.samples[1] = second != nullptr ? secondChannels[1] : nullptr;
        helperJob.count = n;

        if (parSplit.post (&EqStage::runUnitJob, this))
        {
            const double start = sorbel::highResolutionMs();
            first.processChannel (0, firstChannels[0], n);
            if (second != nullptr)
                second->processChannel (0, secondChannels[0], n);
            parSplit.join (sorbel::highResolutionMs() - start);
            return;
        }
    }

    // Reached for a single channel or when the post was refused; the units then take all used
    // channels on this thread.
    first.process (firstChannels, used, n);
    if (second != nullptr)
        second->process (secondChannels, used, n);
}

void EqStage::runSplitJob (void* stage)
{
    auto& self = *static_cast<EqStage*> (stage);
    const auto& job = self.helperJob;
    self.splitChannel (1, job.splitInput, job.splitLow, job.splitHigh, job.count);
}

void EqStage::runUnitJob (void* stage)
{
    auto& self = *static_cast<EqStage*> (stage);
    const auto& job = self.helperJob;
    // The second entry is null when a model uses a single unit.
    for (int u = 0; u < 2; ++u)
        if (job.units[u] != nullptr)
            job.units[u]->processChannel (1, job.samples[u], job.count);
}
} // namespace sorbel
