// The output side of the block: the output gain stage behind the limiter, monitoring, dim and
// polarity, and the meters and analysis feeds the editor reads.

#include "processor/MasteringChainProcessor.h"

#include "dsp/common/StereoSums.h"
#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "processor/MeterMath.h"
#include "processor/ParameterIds.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{
using namespace sorbel;

// The widest instructions of the output stage's measurement (the 4x peak and the two loudness
// meters' filters; every encoding gives the same figures to the bit). Not AVX-512: a host calls
// once every few milliseconds, and after each pause the core runs its first 512-bit instructions
// slowly and then stops to change its clock, which costs a 512-sample block more (about 20 us)
// than the wider registers save (about 8 us). Measured with ChainProcessBlockPaced.
constexpr auto outputMeasurementEncoding = Encoding::avx;

// Channels 0 and 1's peaks (0 for a missing channel); returns the larger.
SORBEL_BLOCK_PATH float peakOfFirstTwo (const juce::AudioBuffer<float>& buffer, int n, float (&channelPeaks)[2]) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        channelPeaks[c] = c < buffer.getNumChannels() ? buffer.getMagnitude (c, 0, n) : 0.0f;
        peak = juce::jmax (peak, channelPeaks[c]);
    }
    return peak;
}

// The coefficients for a block of n samples at the rate fs (at least 1 Hz).
SORBEL_BLOCK_PATH const OutputGainState::BlockCoefficients& blockCoefficientsFor (OutputGainState::BlockCoefficients& k, int n, double fs) noexcept
{
    if (k.length != n || k.rate != fs)
    {
        k.length = n;
        k.rate = fs;
        k.guardRelease = static_cast<float> (1.0 - std::exp (-n / juce::jmax (1.0, fs * 0.53)));
        k.rmsRise = 1.0 - std::exp (-n / (fs * 0.15));
        k.rmsFall = 1.0 - std::exp (-n / (fs * 0.6));
        k.correlation = 1.0 - std::exp (-n / juce::jmax (1.0, fs * 0.048));
    }
    return k;
}
} // namespace

//==================================================================================================
void MasteringChainProcessor::prepareOutputSide (int numChannels, int maxBlockSize)
{
    const auto fs = preparedSampleRate;

    ditherState.prepare (juce::jmin (numChannels, 2));

    outputGain.truePeakUpsampler.useEncodingUpTo (outputMeasurementEncoding);
    outputGain.truePeakUpsampler.prepare (numChannels, 2, maxBlockSize);
    outputGain.truePeakBuffer.setSize (numChannels, maxBlockSize);
    outputGain.guardGain = 1.0f;
    outputGain.lastAppliedGain = 1.0f;
    meters.output.postGainPeakDb.store (-100.0f);

    for (size_t i = 0; i < meters.loudnessDeltas.size(); ++i)
        meters.loudnessDeltas[i].prepare (fs, i == ProcessorMeters::deltaSaturator);

    for (auto& line : imageCaptureDelay)
        line.assign (static_cast<size_t> (imageDelayLength), 0.0f);
    imageDelayWrite = 0;
    imageDelayedBlock.setSize (2, maxBlockSize);
}

//==================================================================================================
SORBEL_BLOCK_PATH void MasteringChainProcessor::applyOutputGainStage (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto fs = juce::jmax (preparedSampleRate, 1.0);
    const auto seconds = static_cast<float> (n / fs);
    const auto numChannels = buffer.getNumChannels();

    // 1. The block's peak, true peak included (4x oversampled); the up-sampler measures the
    // samples' own peaks on the way. The samples stay as they are until the gain at the end of
    // the stage, so their peak serves every step before it.
    //
    // 4. (Taken here, before 2. and 3., which it does not touch.) The output meter hears the
    // block before any output gain of this block.
    // The input meter's block (kept after the DC cut) runs through its filters beside it.
    // The loudness measurement is not cleared with the meters, so its 100 ms blocks may begin
    // elsewhere: the output meter's pass sums them too, for the measurement to take over when it
    // is fed the same samples from the same filter states. Both readings wait on their filters'
    // states at every sample: where the up-sampler has its one-pass kernel for a stereo block
    // (AVX, the widest encoding this stage uses), the peak runs in the meters' pass, each filling
    // the other's waits; otherwise the peak reads the block on its own after the meters.
    outputGain.samplesUnchanged = false;
    float truePeak = 0.0f, samplePeak = 0.0f;
    auto& upsampler = outputGain.truePeakUpsampler;
    const bool measurable = upsampler.getFactor() > 0 && n <= outputGain.truePeakBuffer.getNumSamples()
                            && numChannels <= outputGain.truePeakBuffer.getNumChannels() && numChannels <= 64;
    bool peakRead = false;
    if (numChannels > 0)
    {
        KWeightingBesidePeak beside;
        const bool together = measurable && numChannels == 2 && ! buffer.hasBeenCleared() && upsampler.pairPeakKernel (beside.kernel);
        beside.left = buffer.getReadPointer (0);
        beside.right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);

        const auto loudnessBlock = meters.loudness.runningBlock();
        peakRead = MomentaryLoudnessMeter::processTogether (meters.inputLoudness, inputMeterSamples.getReadPointer (0),
                                                            inputMeterSamples.getReadPointer (1), outputLoudnessMeter,
                                                            beside.left, beside.right, n, shareLoudnessFiltering ? &loudnessBlock : nullptr,
                                                            together ? &beside : nullptr, outputMeasurementEncoding);
        if (peakRead)
        {
            upsampler.endPeakBlock();
            truePeak = beside.largest;
            for (int c = 0; c < 2; ++c)
            {
                outputGain.channelPeaks[c] = beside.samplePeaks[c];
                samplePeak = juce::jmax (samplePeak, outputGain.channelPeaks[c]);
            }
        }
    }

    if (! peakRead && measurable)
    {
        // A buffer marked clear is measured as the zeros it stands for.
        const bool cleared = buffer.hasBeenCleared();
        if (cleared)
            for (int c = 0; c < numChannels; ++c)
                outputGain.truePeakBuffer.clear (c, 0, n);

        const juce::dsp::AudioBlock<const float> block (cleared ? outputGain.truePeakBuffer.getArrayOfReadPointers()
                                                                : buffer.getArrayOfReadPointers(),
                                                        static_cast<size_t> (numChannels), static_cast<size_t> (n));
        float peaks[64] {};
        truePeak = upsampler.largestMagnitudeUp (block, truePeak, peaks);
        // Channels 0 and 1 (0 for a missing channel).
        for (int c = 0; c < 2; ++c)
        {
            outputGain.channelPeaks[c] = c < numChannels ? peaks[c] : 0.0f;
            samplePeak = juce::jmax (samplePeak, outputGain.channelPeaks[c]);
        }
    }
    else if (! peakRead)
    {
        samplePeak = peakOfFirstTwo (buffer, n, outputGain.channelPeaks);
        truePeak = samplePeak;
    }

    const auto peak = juce::jmax (samplePeak, truePeak);

    // 2. What acts.
    const bool limiterActive = loadWord (parameterWords.blockWords().limBypass) < 0.5f && loadWord (parameterWords.blockWords().modulePower[moduleLimiter]) > 0.5f;
    const bool matching = loadWord (parameterWords.blockWords().matchEn) > 0.5f && (! isNonRealtime() || loadWord (parameterWords.blockWords().unityRender) >= 0.5f);

    // 3. The guard: never let the measured peak leave above 0.9989 while the limiter is on.
    auto& guard = outputGain.guardGain;
    const auto relaxed = guard + (1.0f - guard) * blockCoefficientsFor (outputGain.blockCoefficients, n, fs).guardRelease;
    if (! limiterActive)
        guard = 1.0f;
    else if (peak > 1.0e-6f)
        guard = juce::jmin (0.9989f / peak, relaxed);
    else
        guard = relaxed;
    guard = juce::jmax (guard, 0.5f);

    // 5.-8. The match gain follows the loudness difference at 3 dB/s, or returns to 0 dB at 12 dB/s.
    auto current = gainToDbFloored (outputGain.matchGain, -100.0f);
    auto target = matching ? current : 0.0f;
    outputGain.outputPeakDecay = juce::jmax (outputGain.outputPeakDecay * 0.85f, samplePeak);
    const auto rate = matching ? 3.0f : 12.0f;

    float matchTarget = 0.0f;
    if (matching && loudnessMatchTarget (matchTarget))
        target = matchTarget;

    current += juce::jlimit (-rate * seconds, rate * seconds, target - current);
    outputGain.matchGain = current > -100.0f ? std::pow (10.0f, current / 20.0f) : 0.0f;

    // 9.-11. The match gain never lifts the peak above the ceiling and never drops below -26 dB.
    const auto ceilingDb = loadWord (parameterWords.blockWords().limCeil);
    const auto ceilingGain = limiterActive ? (ceilingDb > -100.0f ? std::pow (10.0f, ceilingDb / 20.0f) : 0.0f) : 1.0f;
    if (matching && peak > 1.0e-6f)
        outputGain.matchGain = juce::jmin (outputGain.matchGain, ceilingGain / (peak * guard));
    outputGain.matchGain = juce::jmax (outputGain.matchGain, 0.05f);
    meters.output.matchGainDb.exchange (gainToDbFloored (outputGain.matchGain, -100.0f));

    // 12.-15. Apply, ramped across the block.
    float cap = 1.0e9f;
    if (peak > 1.0e-6f)
    {
        if (limiterActive)
            cap = 0.9989f / peak;
        else if (matching)
            cap = ceilingGain / peak;
    }

    const auto end = juce::jmin (cap, guard * outputGain.matchGain);
    const auto start = juce::jmin (cap, outputGain.lastAppliedGain);

    if ((std::abs (end - 1.0f) > 1.0e-4f || std::abs (start - 1.0f) > 1.0e-4f) && ! buffer.hasBeenCleared())
    {
        if (juce::approximatelyEqual (start, end))
            buffer.applyGain (0, n, end);
        else
            buffer.applyGainRamp (0, n, start, end);
    }
    else
    {
        outputGain.samplesUnchanged = true;
    }

    outputGain.lastAppliedGain = end;

    // 16. The post-gain peak readout falls 12.2 dB per second.
    const auto o = gainToDbFloored (juce::jmax (end, start) * peak, -100.0f);
    const auto p = meters.output.postGainPeakDb.load (std::memory_order_relaxed);
    meters.output.postGainPeakDb.exchange (o > p ? o : juce::jmax (p - 12.2f * seconds, o));
}

//==================================================================================================
SORBEL_BLOCK_PATH float MasteringChainProcessor::smoothedRmsDb (int stateIndex, float blockRms, int n) noexcept
{
    const auto& k = blockCoefficientsFor (outputGain.blockCoefficients, n, juce::jmax (preparedSampleRate, 1.0));
    auto& s = meters.output.rmsState[static_cast<size_t> (stateIndex)];
    const double x = static_cast<double> (blockRms) * blockRms;
    s += (x - s) * (x > s ? k.rmsRise : k.rmsFall);
    return gainToDbFloored (static_cast<float> (std::sqrt (s)), -100.0f);
}

SORBEL_BLOCK_PATH void MasteringChainProcessor::updateInputMeters (const juce::AudioBuffer<float>& buffer, int n, float (&channelPeaks)[2],
                                                 const sorbel::StereoSums* knownSums) noexcept
{
    channelPeaks[0] = channelPeaks[1] = 0.0f;
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0 || n <= 0)
        return;

    // A mono block meters its channel on both sides. Both channels' mean squares and peaks in one
    // pass, each mean square summed as a buffer's RMS level sums it.
    const auto rightChannel = numChannels > 1 ? 1 : 0;
    const auto sums = knownSums != nullptr ? *knownSums
                                           : sorbel::sumStereo (buffer.getReadPointer (0), buffer.getReadPointer (rightChannel), n, false, true);
    if (! buffer.hasBeenCleared())
    {
        channelPeaks[0] = sums.peakLeft;
        channelPeaks[1] = sums.peakRight;
    }
    atomicMaxFloat (meters.output.inputPeakL, gainToDbFloored (channelPeaks[0], -100.0f));
    atomicMaxFloat (meters.output.inputPeakR, gainToDbFloored (channelPeaks[1], -100.0f));

    meters.output.inputRmsL.exchange (smoothedRmsDb (0, static_cast<float> (std::sqrt (sums.singleLl / n)), n));
    meters.output.inputRmsR.exchange (smoothedRmsDb (1, static_cast<float> (std::sqrt (sums.singleRr / n)), n));
}

SORBEL_BLOCK_PATH void MasteringChainProcessor::updateOutputMeters (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto fs = juce::jmax (preparedSampleRate, 1.0);
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);

    // Correlation, smoothed over 48 ms; in the same pass the mean squares for the RMS readouts,
    // each summed as a buffer's RMS level sums it (the square in single precision).
    const auto sums = sorbel::sumStereo (left, right, n, true, false);
    const double sLL = sums.ll, sRR = sums.rr, sLR = sums.lr, rmsSumL = sums.singleLl, rmsSumR = sums.singleRr;
    const auto k = (sLL > 1.0e-9 && sRR > 1.0e-9) ? juce::jlimit (-1.0, 1.0, sLR / std::sqrt (sLL * sRR)) : 0.0;
    const auto correlation = meters.output.correlation.load (std::memory_order_relaxed);
    const auto coefficient = blockCoefficientsFor (outputGain.blockCoefficients, n, fs).correlation;
    meters.output.correlation.exchange (static_cast<float> (correlation + (k - correlation) * coefficient));

    // Status words.
    meters.output.compressorStatus.exchange (compressorStage.gainReductionDb);
    meters.output.deEsser1Status.exchange (deEsserUnit1.gainReductionDb);
    meters.output.deEsser2Status.exchange (deEsserUnit2.gainReductionDb);
    meters.output.limiterStatus.exchange (isLimiterEngineA() ? smoothLimiter.core.averageGainDb : limiterCore.averageGainDb);

    // Output peak holds and overs.
    // Measured already when the output gain stage, just before, left the samples alone.
    const bool known = outputGain.samplesUnchanged;
    outputGain.samplesUnchanged = false;
    const auto peakL = gainToDbFloored (known ? outputGain.channelPeaks[0] : buffer.getMagnitude (0, 0, n), -100.0f);
    const auto peakR = numChannels > 1 ? gainToDbFloored (known ? outputGain.channelPeaks[1] : buffer.getMagnitude (1, 0, n), -100.0f)
                                       : peakL;
    atomicMaxFloat (meters.output.outputPeakL, peakL);
    atomicMaxFloat (meters.output.outputPeakR, peakR);

    const auto held = juce::jmax (meters.output.outputPeakL.load(), meters.output.outputPeakR.load());
    if (held > 0.05f)
    {
        meters.output.oversCount.fetch_add (1);
        atomicMaxFloat (meters.output.worstOverDb, held);
    }

    const auto cleared = buffer.hasBeenCleared() || n <= 0;
    meters.output.outputRmsL.exchange (smoothedRmsDb (2, cleared ? 0.0f : static_cast<float> (std::sqrt (rmsSumL / n)), n));
    meters.output.outputRmsR.exchange (smoothedRmsDb (3, cleared ? 0.0f : static_cast<float> (std::sqrt (rmsSumR / n)), n));
}

void MasteringChainProcessor::resetPublishedMeters() noexcept
{
    for (auto* word : { &meters.output.outputPeakR, &meters.output.outputPeakL, &meters.output.inputPeakR,
                        &meters.output.inputPeakL, &meters.output.outputRmsR, &meters.output.outputRmsL,
                        &meters.output.inputRmsR, &meters.output.inputRmsL })
        word->exchange (-100.0f);

    meters.output.rmsState.fill (0.0);

    for (auto* word : { &meters.output.limiterStatus, &meters.output.deEsser2Status, &meters.output.deEsser1Status,
                        &meters.output.compressorStatus })
        word->exchange (0.0f);

    meters.moduleInputs.reset();
    meters.output.correlation.exchange (0.0f);
    meters.output.postGainPeakDb.exchange (-100.0f);
}

//==================================================================================================
SORBEL_BLOCK_PATH void MasteringChainProcessor::applyMonitoring (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool printing = storedUi.monPrintExport.load (std::memory_order_relaxed);
    const bool hostQuiet = ! isNonRealtime() && ! transport.hostRecording.load (std::memory_order_relaxed);
    const bool allowed = (printing || hostQuiet) && ! storedUi.monSectionOff.load (std::memory_order_relaxed);
    const auto requested = allowed ? static_cast<int> (loadWord (parameterWords.blockWords().monoMonitor)) : 0;

    monitorState.process (buffer, juce::jlimit (0, 8, requested));
    monitorReadout.monitorModeNumber.store (monitorState.currentMode, std::memory_order_relaxed);
}

SORBEL_BLOCK_PATH void MasteringChainProcessor::applyDimAndPolarity (juce::AudioBuffer<float>& buffer) noexcept
{
    if (isNonRealtime())
        return;

    const bool neutral = transport.hostRecording.load (std::memory_order_relaxed) || storedUi.monSectionOff.load (std::memory_order_relaxed);
    const bool dim = ! neutral && loadWord (parameterWords.blockWords().monDim) > 0.5f;
    const auto polarity = neutral ? 0 : juce::jlimit (0, 3, static_cast<int> (loadWord (parameterWords.blockWords().monPol)));

    dimPolarityState.process (buffer, dim, polarity);
}

//==================================================================================================
SORBEL_BLOCK_PATH void MasteringChainProcessor::captureImageBeforeWidth (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    // Delayed by the width stage's convolution latency, so both images line up.
    constexpr int mask = imageDelayLength - 1;
    const auto delay = juce::jlimit (0, imageDelayLength - 1, wideStage.getLatencySamples());
    const auto period = ImageViewSnapshot::publishPeriodFor (preparedSampleRate);
    const bool off = chainOff.load (std::memory_order_relaxed);
    const bool open = isAnalysisViewOpen (AnalysisView::imageBeforeWidth);
    const auto count = juce::jmin (n, imageDelayedBlock.getNumSamples());
    auto* ringLeft = imageCaptureDelay[0].data();
    auto* ringRight = imageCaptureDelay[1].data();

    // While the view is closed its snapshot's newest samples wait in the delay ring; they are
    // written before a change of delay or an open view needs the snapshot's ring whole.
    const bool deferred = ! open && delay + ImageViewSnapshot::length <= imageDelayLength;
    if (imageBeforePending > 0 && (! deferred || delay != imageBeforePendingDelay))
    {
        imageBeforeWidth.writeNewest (imageBeforePending, ringLeft, ringRight, mask, imageDelayWrite - imageBeforePendingDelay);
        imageBeforePending = 0;
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto* in = buffer.getReadPointer (juce::jmin (c, buffer.getNumChannels() - 1));
        auto* ring = c == 0 ? ringLeft : ringRight;

        if (deferred)
        {
            for (int i = 0; i < count;)
            {
                const auto run = juce::jmin (count - i, imageDelayLength - ((imageDelayWrite + i) & mask));
                std::copy (in + i, in + i + run, ring + ((imageDelayWrite + i) & mask));
                i += run;
            }
            continue;
        }

        auto* out = imageDelayedBlock.getWritePointer (c);
        for (int i = 0; i < count; ++i)
        {
            const int at = (imageDelayWrite + i) & mask;
            ring[at] = in[i];
            out[i] = ring[(at - delay) & mask];
        }
    }
    imageDelayWrite = (imageDelayWrite + count) & mask;

    if (deferred)
    {
        imageBeforeWidth.skip (count, period);
        imageBeforePending = juce::jmin (ImageViewSnapshot::length, imageBeforePending + count);
        imageBeforePendingDelay = delay;
        return;
    }

    imageBeforeWidth.capture (imageDelayedBlock.getReadPointer (0), imageDelayedBlock.getReadPointer (1), count,
                              period, off, open);
}

SORBEL_BLOCK_PATH void MasteringChainProcessor::captureImageAfterWidth (const juce::AudioBuffer<float>& buffer, int n, bool widthIdle) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    // While the view is closed and the width stage left the block as it was, the image after it
    // is the delay ring's newest samples: they wait there until the view opens or the stage works.
    const auto period = ImageViewSnapshot::publishPeriodFor (preparedSampleRate);
    const bool open = isAnalysisViewOpen (AnalysisView::imageAfterWidth);
    // The ring took this block (all of it, or the deferral stops) before the stage ran.
    const auto count = juce::jmin (n, imageDelayedBlock.getNumSamples());
    const bool deferred = ! open && widthIdle && count == n && n + ImageViewSnapshot::length <= imageDelayLength;
    if (imageAfterPending > 0 && ! deferred)
    {
        // What waits ends where this block begins in the ring.
        imageAfterWidth.writeNewest (imageAfterPending, imageCaptureDelay[0].data(), imageCaptureDelay[1].data(),
                                     imageDelayLength - 1, imageDelayWrite - count);
        imageAfterPending = 0;
    }

    if (deferred)
    {
        imageAfterWidth.skip (n, period);
        imageAfterPending = juce::jmin (ImageViewSnapshot::length, imageAfterPending + n);
        return;
    }

    // While the output is a band listen, the image shows the processed stereo behind it.
    const auto& source = wideStage.didListenReplaceOutput() && wideStage.imageBuffer.getNumSamples() >= n
                             ? wideStage.imageBuffer : buffer;
    const auto* left = source.getReadPointer (0);
    const auto* right = source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0);
    imageAfterWidth.capture (left, right, n, period, chainOff.load (std::memory_order_relaxed), open);
}

//==================================================================================================
SORBEL_BLOCK_PATH bool MasteringChainProcessor::loudnessMatchTarget (float& targetDb) const noexcept
{
    // Both signals present, 400 ms measured on both meters, both louder than -60 LUFS.
    if (inputPeakDecay <= 1.0e-4f || outputGain.outputPeakDecay <= 1.0e-4f
        || meters.inputLoudness.getFillRatio() < 1.0 || outputLoudnessMeter.getFillRatio() < 1.0)
        return false;

    const auto in = loudnessFromPower (meters.inputLoudness.getShortTermPower());
    const auto out = loudnessFromPower (outputLoudnessMeter.getShortTermPower());
    if (in <= -60.0 || out <= -60.0)
        return false;

    targetDb = static_cast<float> (juce::jlimit (-24.0, 24.0, in - out));
    return true;
}
} // namespace sorbel
