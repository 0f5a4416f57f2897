/*
 * Measures each block's peaks, mean squares and stereo correlation and turns them into the values
 * of the meters record. Input and output levels share one route: a block's RMS goes through
 * smoothedRmsDb, which keeps a running mean square per side and takes its steps from smoothingFor.
 * Levels and status words are replaced block by block, while peaks only rise until a reader takes
 * them or a reset drops them to the floor. The running squares and the cached steps are plain
 * values, so metering and clearing must not overlap.
 */
#include "processor/MeterPublisher.h"

#include "processor/MeterMath.h"
#include "platform/BlockPath.h"

#include <cmath>

namespace sorbel
{
// The step 1 - exp (-n / (fs * time)) keeps the smoothing time independent of the block length:
// two blocks of n samples move a value as far towards a steady target as one block of 2n. Callers
// clamp the rate to at least 1, so the divisor is never 0.
SORBEL_CHAIN_PATH const MeterPublisher::Smoothing& MeterPublisher::smoothingFor (int n, double fs) noexcept
{
    auto& k = smoothing;
    if (k.length != n || k.rate != fs)
    {
        k.length = n;
        k.rate = fs;
        // At 48000 Hz and 480 samples the rise step is 1 - exp (-480 / 7200), about 0.064, and the
        // fall step 1 - exp (-480 / 28800), about 0.017.
        k.rmsRise = 1.0 - std::exp (-n / (fs * 0.15));
        k.rmsFall = 1.0 - std::exp (-n / (fs * 0.6));
        k.correlation = 1.0 - std::exp (-n / juce::jmax (1.0, fs * 0.048));
    }
    return k;
}

// Smooths the power, not the decibels: the RMS is squared, averaged into the state and rooted
// again. From a state of 0, a block RMS of 0.5 with a step of 0.064 gives 0.016, which reads about
// -18 dB. States 0 and 1 belong to the input's sides, 2 and 3 to the output's.
SORBEL_CHAIN_PATH float MeterPublisher::smoothedRmsDb (int stateIndex, float blockRms, int n, double sampleRate) noexcept
{
    const auto& k = smoothingFor (n, juce::jmax (sampleRate, 1.0));
    auto& s = meters.output.rmsState[static_cast<size_t> (stateIndex)];
    const double x = static_cast<double> (blockRms) * blockRms;
    s += (x - s) * (x > s ? k.rmsRise : k.rmsFall);
    return gainToDbFloored (static_cast<float> (std::sqrt (s)), -100.0f);
}

SORBEL_CHAIN_PATH void MeterPublisher::updateInputMeters (const juce::AudioBuffer<float>& buffer, int n, double sampleRate,
                                                          float (&channelPeaks)[2], const StereoSums* knownSums) noexcept
{
    // Cleared before the early return, so the caller gets zeros, not stale peaks, for an empty
    // block. The published meters keep their last values in that case.
    channelPeaks[0] = channelPeaks[1] = 0.0f;
    const auto numChannels = buffer.getNumChannels();
    if (SORBEL_RARELY (numChannels == 0 || n <= 0))
        return;

    // A mono block meters its channel on both sides. Both channels' mean squares and peaks in one
    // pass, each mean square summed as a buffer's RMS level sums it.
    const auto rightChannel = numChannels > 1 ? 1 : 0;
    const auto sums = knownSums != nullptr ? *knownSums
                                           : sumStereo (buffer.getReadPointer (0), buffer.getReadPointer (rightChannel), n, false, true);
    if (SORBEL_MOSTLY (! buffer.hasBeenCleared()))
    {
        channelPeaks[0] = sums.peakLeft;
        channelPeaks[1] = sums.peakRight;
    }
    atomicMaxFloat (meters.output.inputPeakL, gainToDbFloored (channelPeaks[0], -100.0f));
    atomicMaxFloat (meters.output.inputPeakR, gainToDbFloored (channelPeaks[1], -100.0f));

    // The sums are totals over the block, so they are divided by n here; the return above has
    // already ruled out n of 0.
    meters.output.inputRmsL.exchange (smoothedRmsDb (0, static_cast<float> (std::sqrt (sums.singleLl / n)), n, sampleRate));
    meters.output.inputRmsR.exchange (smoothedRmsDb (1, static_cast<float> (std::sqrt (sums.singleRr / n)), n, sampleRate));
}

SORBEL_CHAIN_PATH void MeterPublisher::updateOutputMeters (const juce::AudioBuffer<float>& buffer, int n, double sampleRate,
                                                           const ModuleStatus& status, const float* knownPeaks,
                                                           const StereoSums* knownSums) noexcept
{
    const auto fs = juce::jmax (sampleRate, 1.0);
    const auto numChannels = buffer.getNumChannels();
    if (SORBEL_RARELY (numChannels == 0))
        return;

    const auto* left = buffer.getReadPointer (0);
    // A mono block is compared with itself, so its correlation target is 1 whenever it carries
    // enough signal.
    const auto* right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);

    // Correlation, smoothed over 48 ms; in the same pass the mean squares for the RMS readouts,
    // each summed as a buffer's RMS level sums it (the square in single precision).
    const auto sums = knownSums != nullptr ? *knownSums : sumStereo (left, right, n, true, false);
    const double sLL = sums.ll, sRR = sums.rr, sLR = sums.lr, rmsSumL = sums.singleLl, rmsSumR = sums.singleRr;
    // With either side nearly silent the quotient would mean nothing, so the target is 0 and the
    // readout drifts to the centre. The limit catches rounding just past 1. Sums of 4, 1 and a
    // cross sum of 1 give 1 / sqrt (4) = 0.5.
    const auto k = (sLL > 1.0e-9 && sRR > 1.0e-9) ? juce::jlimit (-1.0, 1.0, sLR / std::sqrt (sLL * sRR)) : 0.0;
    const auto correlation = meters.output.correlation.load (std::memory_order_relaxed);
    const auto coefficient = smoothingFor (n, fs).correlation;
    meters.output.correlation.exchange (static_cast<float> (correlation + (k - correlation) * coefficient));

    // Status words.
    meters.output.compressorStatus.exchange (status.compressorDb);
    meters.output.deEsser1Status.exchange (status.deEsser1Db);
    meters.output.deEsser2Status.exchange (status.deEsser2Db);
    meters.output.limiterStatus.exchange (status.limiterDb);

    // Output peak holds and overs.
    const bool known = knownPeaks != nullptr;
    const auto peakL = gainToDbFloored (known ? knownPeaks[0] : buffer.getMagnitude (0, 0, n), -100.0f);
    // In mono the right hold follows the left, and knownPeaks[1] is not read.
    const auto peakR = numChannels > 1 ? gainToDbFloored (known ? knownPeaks[1] : buffer.getMagnitude (1, 0, n), -100.0f)
                                       : peakL;
    atomicMaxFloat (meters.output.outputPeakL, peakL);
    atomicMaxFloat (meters.output.outputPeakR, peakR);

    const auto held = juce::jmax (meters.output.outputPeakL.load(), meters.output.outputPeakR.load());
    // 0.05 dB is a gain of about 1.006, so a peak of exactly full scale does not count as an over.
    if (SORBEL_RARELY (held > 0.05f))
    {
        meters.output.oversCount.fetch_add (1);
        atomicMaxFloat (meters.output.worstOverDb, held);
    }

    // An empty block must not reach the division by n. It also has a smoothing step of 0, so the
    // level stays where it was, whereas a cleared block with samples lets it fall.
    const auto cleared = SORBEL_RARELY (buffer.hasBeenCleared() || n <= 0);
    meters.output.outputRmsL.exchange (smoothedRmsDb (2, cleared ? 0.0f : static_cast<float> (std::sqrt (rmsSumL / n)), n, sampleRate));
    meters.output.outputRmsR.exchange (smoothedRmsDb (3, cleared ? 0.0f : static_cast<float> (std::sqrt (rmsSumR / n)), n, sampleRate));
}

void MeterPublisher::resetPublishedMeters() noexcept
{
    for (auto* word : { &meters.output.outputPeakR, &meters.output.outputPeakL, &meters.output.inputPeakR,
                        &meters.output.inputPeakL, &meters.output.outputRmsR, &meters.output.outputRmsL,
                        &meters.output.inputRmsR, &meters.output.inputRmsL })
        word->exchange (-100.0f);

    // The smoothing states go too, or the first block after the reset would fade down from the old
    // level.
    meters.output.rmsState.fill (0.0);

    for (auto* word : { &meters.output.limiterStatus, &meters.output.deEsser2Status, &meters.output.deEsser1Status,
                        &meters.output.compressorStatus })
        word->exchange (0.0f);

    meters.moduleInputs.reset();
    meters.output.correlation.exchange (0.0f);
    meters.output.postGainPeakDb.exchange (-100.0f);
}

SORBEL_CHAIN_PATH void MeterPublisher::publishModuleOff (size_t slot) noexcept
{
    // Exchanged, not raised, so that a held peak drops to the floor as well. The slot's clip byte
    // stays as it is.
    meters.moduleInputs.level[slot].exchange (-100.0f);
    meters.moduleInputs.leftPeak[slot].exchange (-100.0f);
    meters.moduleInputs.rightPeak[slot].exchange (-100.0f);
}

SORBEL_BLOCK_PATH void MeterPublisher::publishModuleInput (size_t slot, float left, float right) noexcept
{
    // The level follows the louder side of this block, while the two peaks hold. Gains of 0.5 and
    // 0.25 give a level of about -6 dB and peaks of about -6 and -12 dB.
    meters.moduleInputs.level[slot].exchange (gainToDbFloored (juce::jmax (left, right), -100.0f));
    atomicMaxFloat (meters.moduleInputs.leftPeak[slot], gainToDbFloored (left, -100.0f));
    atomicMaxFloat (meters.moduleInputs.rightPeak[slot], gainToDbFloored (right, -100.0f));
}

void MeterPublisher::prepareLoudnessDeltas (double sampleRate) noexcept
{
    for (size_t i = 0; i < meters.loudnessDeltas.size(); ++i)
        meters.loudnessDeltas[i].prepare (sampleRate, i == ProcessorMeters::deltaSaturator);
}
} // namespace sorbel
