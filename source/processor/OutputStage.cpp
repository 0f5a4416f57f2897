#include "processor/OutputStage.h"

#include "dsp/loudness/KWeighting.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "processor/MeterMath.h"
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

// The guard's release for a block of n samples at the rate fs (at least 1 Hz).
SORBEL_CHAIN_PATH const OutputGainState::BlockCoefficients& blockCoefficientsFor (OutputGainState::BlockCoefficients& k, int n, double fs) noexcept
{
    if (k.length != n || k.rate != fs)
    {
        k.length = n;
        k.rate = fs;
        k.guardRelease = static_cast<float> (1.0 - std::exp (-n / juce::jmax (1.0, fs * 0.53)));
    }
    return k;
}
} // namespace

//==================================================================================================
void OutputStage::prepare (double sampleRate, int numChannels, int maxBlockSize)
{
    dither.prepare (juce::jmin (numChannels, 2));

    gain.truePeakUpsampler.useEncodingUpTo (outputMeasurementEncoding);
    gain.truePeakUpsampler.prepare (numChannels, 2, maxBlockSize);
    gain.truePeakBuffer.setSize (numChannels, maxBlockSize);
    gain.guardGain = 1.0f;
    gain.lastAppliedGain = 1.0f;
    meters.output.postGainPeakDb.store (-100.0f);

    outputLoudnessMeter.prepare (sampleRate);
    outputLoudnessMeter.reset();
}

void OutputStage::clear (int numChannels) noexcept
{
    dither.prepare (juce::jmin (numChannels, 2));
    gain.truePeakUpsampler.reset();
    gain.guardGain = 1.0f;
    gain.matchGain = 1.0f;
    gain.lastAppliedGain = 1.0f;
    gain.outputPeakDecay = 0.0f;
    monitor = MonitorState {};
    dimPolarity = DimPolarityState {};
    outputLoudnessMeter.reset();
}

//==================================================================================================
SORBEL_CHAIN_PATH void OutputStage::applyGain (juce::AudioBuffer<float>& buffer, int n, const GainBlock& in) noexcept
{
    const auto fs = juce::jmax (in.sampleRate, 1.0);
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
    gain.samplesUnchanged = false;
    float truePeak = 0.0f, samplePeak = 0.0f;
    auto& upsampler = gain.truePeakUpsampler;
    const bool measurable = SORBEL_MOSTLY (upsampler.getFactor() > 0 && n <= gain.truePeakBuffer.getNumSamples()
                                           && numChannels <= gain.truePeakBuffer.getNumChannels() && numChannels <= 64);
    bool peakRead = false;
    if (SORBEL_MOSTLY (numChannels > 0))
    {
        KWeightingBesidePeak beside;
        const bool together = measurable && numChannels == 2 && ! buffer.hasBeenCleared() && upsampler.pairPeakKernel (beside.kernel);
        beside.left = buffer.getReadPointer (0);
        beside.right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);

        const auto loudnessBlock = meters.loudness.runningBlock();
        peakRead = MomentaryLoudnessMeter::processTogether (meters.inputLoudness, in.inputMeterLeft,
                                                            in.inputMeterRight, outputLoudnessMeter,
                                                            beside.left, beside.right, n, in.shareLoudnessFiltering ? &loudnessBlock : nullptr,
                                                            together ? &beside : nullptr, outputMeasurementEncoding);
        if (SORBEL_MOSTLY (peakRead))
        {
            upsampler.endPeakBlock();
            truePeak = beside.largest;
            for (int c = 0; c < 2; ++c)
            {
                gain.channelPeaks[c] = beside.samplePeaks[c];
                samplePeak = juce::jmax (samplePeak, gain.channelPeaks[c]);
            }
        }
    }

    if (SORBEL_RARELY (! peakRead && measurable))
    {
        // A buffer marked clear is measured as the zeros it stands for.
        const bool cleared = buffer.hasBeenCleared();
        if (cleared)
            for (int c = 0; c < numChannels; ++c)
                gain.truePeakBuffer.clear (c, 0, n);

        const juce::dsp::AudioBlock<const float> block (cleared ? gain.truePeakBuffer.getArrayOfReadPointers()
                                                                : buffer.getArrayOfReadPointers(),
                                                        static_cast<size_t> (numChannels), static_cast<size_t> (n));
        float peaks[64] {};
        truePeak = upsampler.largestMagnitudeUp (block, truePeak, peaks);
        // Channels 0 and 1 (0 for a missing channel).
        for (int c = 0; c < 2; ++c)
        {
            gain.channelPeaks[c] = c < numChannels ? peaks[c] : 0.0f;
            samplePeak = juce::jmax (samplePeak, gain.channelPeaks[c]);
        }
    }
    else if (SORBEL_RARELY (! peakRead))
    {
        samplePeak = peakOfFirstTwo (buffer, n, gain.channelPeaks);
        truePeak = samplePeak;
    }

    const auto peak = juce::jmax (samplePeak, truePeak);

    // 2. What acts. (The bypass word is read only where the power word leaves it to decide, and
    // the ceiling only for an active limiter: a cold block fetches each word's line.)
    const bool limiterActive = loadWord (words.blockWords().modulePower[moduleLimiter]) > 0.5f && loadWord (words.blockWords().limBypass) < 0.5f;
    const bool matching = SORBEL_RARELY (loadWord (words.blockWords().matchEn) > 0.5f) && (! in.nonRealtime || loadWord (words.blockWords().unityRender) >= 0.5f);

    // 3. The guard: never let the measured peak leave above 0.9989 while the limiter is on.
    auto& guard = gain.guardGain;
    const auto relaxed = guard + (1.0f - guard) * blockCoefficientsFor (gain.blockCoefficients, n, fs).guardRelease;
    if (! limiterActive)
        guard = 1.0f;
    else if (peak > 1.0e-6f)
        guard = juce::jmin (0.9989f / peak, relaxed);
    else
        guard = relaxed;
    guard = juce::jmax (guard, 0.5f);

    // 5.-8. The match gain follows the loudness difference at 3 dB/s, or returns to 0 dB at 12 dB/s.
    auto current = gainToDbFloored (gain.matchGain, -100.0f);
    auto target = matching ? current : 0.0f;
    gain.outputPeakDecay = juce::jmax (gain.outputPeakDecay * 0.85f, samplePeak);
    const auto rate = matching ? 3.0f : 12.0f;

    float matchTarget = 0.0f;
    if (SORBEL_RARELY (matching) && loudnessMatchTarget (in.inputPeakDecay, matchTarget))
        target = matchTarget;

    current += juce::jlimit (-rate * seconds, rate * seconds, target - current);
    // 0 dB is unity exactly (the power call, and its table's lines, left out).
    gain.matchGain = SORBEL_MOSTLY (current == 0.0f) ? 1.0f : current > -100.0f ? std::pow (10.0f, current / 20.0f) : 0.0f;

    // 9.-11. The match gain never lifts the peak above the ceiling and never drops below -26 dB.
    auto ceilingGain = 1.0f;
    if (limiterActive)
    {
        const auto ceilingDb = loadWord (words.blockWords().limCeil);
        ceilingGain = ceilingDb > -100.0f ? std::pow (10.0f, ceilingDb / 20.0f) : 0.0f;
    }
    if (SORBEL_RARELY (matching && peak > 1.0e-6f))
        gain.matchGain = juce::jmin (gain.matchGain, ceilingGain / (peak * guard));
    gain.matchGain = juce::jmax (gain.matchGain, 0.05f);
    meters.output.matchGainDb.exchange (gainToDbFloored (gain.matchGain, -100.0f));

    // 12.-15. Apply, ramped across the block.
    float cap = 1.0e9f;
    if (peak > 1.0e-6f)
    {
        if (limiterActive)
            cap = 0.9989f / peak;
        else if (SORBEL_RARELY (matching))
            cap = ceilingGain / peak;
    }

    const auto end = juce::jmin (cap, guard * gain.matchGain);
    const auto start = juce::jmin (cap, gain.lastAppliedGain);

    if (SORBEL_RARELY ((std::abs (end - 1.0f) > 1.0e-4f || std::abs (start - 1.0f) > 1.0e-4f) && ! buffer.hasBeenCleared()))
    {
        if (juce::approximatelyEqual (start, end))
            buffer.applyGain (0, n, end);
        else
            buffer.applyGainRamp (0, n, start, end);
    }
    else
    {
        gain.samplesUnchanged = true;
    }

    gain.lastAppliedGain = end;

    // 16. The post-gain peak readout falls 12.2 dB per second.
    const auto o = gainToDbFloored (juce::jmax (end, start) * peak, -100.0f);
    const auto p = meters.output.postGainPeakDb.load (std::memory_order_relaxed);
    meters.output.postGainPeakDb.exchange (o > p ? o : juce::jmax (p - 12.2f * seconds, o));
}

//==================================================================================================
SORBEL_CHAIN_PATH void OutputStage::applyMonitoring (juce::AudioBuffer<float>& buffer, const MonitorRules& rules) noexcept
{
    const bool printing = rules.printing;
    const bool hostQuiet = ! rules.nonRealtime && ! rules.hostRecording;
    const bool allowed = (printing || hostQuiet) && ! rules.sectionOff;
    const auto requested = allowed ? static_cast<int> (loadWord (words.blockWords().monoMonitor)) : 0;

    monitor.process (buffer, juce::jlimit (0, 8, requested));
    readout.monitorModeNumber.store (monitor.currentMode, std::memory_order_relaxed);
}

SORBEL_CHAIN_PATH void OutputStage::applyDimAndPolarity (juce::AudioBuffer<float>& buffer, const MonitorRules& rules) noexcept
{
    if (rules.nonRealtime)
        return;

    const bool neutral = rules.hostRecording || rules.sectionOff;
    const bool dim = ! neutral && loadWord (words.blockWords().monDim) > 0.5f;
    const auto polarity = neutral ? 0 : juce::jlimit (0, 3, static_cast<int> (loadWord (words.blockWords().monPol)));

    dimPolarity.process (buffer, dim, polarity);
}

//==================================================================================================
SORBEL_BLOCK_PATH bool OutputStage::loudnessMatchTarget (float inputPeakDecay, float& targetDb) const noexcept
{
    // Both signals present, 400 ms measured on both meters, both louder than -60 LUFS.
    if (inputPeakDecay <= 1.0e-4f || gain.outputPeakDecay <= 1.0e-4f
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
