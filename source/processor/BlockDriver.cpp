// The block driver: one host block through the whole chain, in a fixed stage order, on the
// host's audio thread. Nothing here allocates, waits on a lock or touches a file.

#include "processor/MasteringChainProcessor.h"

#include "dsp/common/DcCutStereo.h"
#include "dsp/common/StereoSums.h"
#include "dsp/common/NonFinite.h"
#include "platform/Clock.h"
#include "processor/ModuleInputScan.h"
#include "processor/ParameterIds.h"
#include "platform/BlockPath.h"

#include <cstdlib>

namespace sorbel
{
namespace
{
using namespace sorbel;

bool engineCrossfadeDisabled()
{
    static const bool disabled = std::getenv ("SORBEL_NOENGXF") != nullptr;
    return disabled;
}

// True for a non-finite sample or a flat-topped run of more than three samples at full scale.
bool detectClipOrNonFinite (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* x = buffer.getReadPointer (channel);
        int run = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (x[i]))
                return true;

            if (i > 0 && std::abs (x[i]) >= sorbel::moduleClipLevel && std::abs (x[i] - x[i - 1]) < 1.0e-6f)
            {
                if (++run > 3)
                    return true;
            }
            else
            {
                run = 0;
            }
        }
    }

    return false;
}

// Arrival of blocks on one audio thread, shared by every instance on that thread.
struct ArrivalTracker
{
    double lastStart = 0.0, reference = 0.0, budgetSum = 0.0, lastStamp = 0.0, lastLag = 0.0;
};

thread_local ArrivalTracker arrivalTracker;

// Times one processBlock call into the diagnostic counters; the end is stamped on every exit.
class BlockTimer
{
public:
    BlockTimer (DiagnosticCounters& c, int numSamples, double sampleRate) noexcept
        : counters (c), start (sorbel::highResolutionMs())
    {
        const auto budget = sampleRate > 0.0 ? numSamples * 1000.0 / sampleRate : 0.0;
        counters.blockBudgetMs.store (budget, std::memory_order_relaxed);

        auto& t = arrivalTracker;
        if (t.lastStart > 0.0 && budget > 0.0 && SORBEL_RARELY (start - t.lastStart > 1000.0))
            counters.gapCount.fetch_add (1, std::memory_order_relaxed);

        const auto tolerance = SORBEL_MOSTLY (30.0 < 4.0 * budget) ? 4.0 * budget : 30.0;

        if (SORBEL_RARELY (t.lastStamp <= 0.0) || SORBEL_RARELY (budget <= 0.0) || SORBEL_RARELY (start - t.lastStamp > 1000.0))
        {
            t.reference = start;
            t.lastStamp = start;
            t.budgetSum = budget;
        }
        else
        {
            auto lag = start - t.reference - t.budgetSum;
            const auto floor = -juce::jmax (100.0, 8.0 * budget);
            if (lag < floor)
            {
                t.reference += floor - lag;
                lag = floor;
            }

            t.lastLag = lag;
            t.lastStamp = start;

            if (SORBEL_RARELY (lag > tolerance))
            {
                t.reference = start;
                t.budgetSum = budget;
                counters.lateBlockCount.fetch_add (1, std::memory_order_relaxed);
                counters.worstLateMs.store (juce::jmax (counters.worstLateMs.load (std::memory_order_relaxed), lag),
                                            std::memory_order_relaxed);
                counters.lastLateTime.store (sorbel::wallClockMs(), std::memory_order_relaxed);
            }
            else
            {
                t.budgetSum += budget;
            }
        }

        counters.lateToleranceMs.store (tolerance, std::memory_order_relaxed);
        t.lastStart = start;
    }

    ~BlockTimer()
    {
        const auto elapsed = sorbel::highResolutionMs() - start;
        const auto worst = counters.worstBlockMs.load (std::memory_order_relaxed);
        counters.worstBlockMs.store (SORBEL_RARELY (worst < elapsed) ? elapsed : worst, std::memory_order_relaxed);

        const auto budget = counters.blockBudgetMs.load (std::memory_order_relaxed);
        if (budget > 0.0 && SORBEL_RARELY (elapsed > budget))
        {
            counters.overrunCount.fetch_add (1, std::memory_order_relaxed);
            counters.lastOverrunTime.store (sorbel::wallClockMs(), std::memory_order_relaxed);
        }
    }

private:
    DiagnosticCounters& counters;
    const double start;
};
} // namespace

//==================================================================================================
SORBEL_CHAIN_PATH void MasteringChainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // An empty block carries no time: it must move no reading, the block timing and the arrival
    // tracker included.
    const auto numSamples = buffer.getNumSamples();
    if (SORBEL_RARELY (numSamples <= 0))
        return;

    const BlockTimer timer (diagnostics, numSamples, prepared.sampleRate);
    const juce::ScopedNoDenormals noDenormals;

    // A mono input feeding a stereo output is heard on both sides; other output-only channels
    // start silent.
    const auto inputs = getTotalNumInputChannels();
    for (int channel = juce::jmax (1, inputs); SORBEL_RARELY (channel < buffer.getNumChannels()); ++channel)
    {
        if (inputs == 1)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }

    // The chain needs its buffers; a host that processes before preparing hears the input.
    if (SORBEL_RARELY (prepared.blockSize <= 0))
        return;

    transport.capture (getPlayHead(), isNonRealtime());

    if (SORBEL_MOSTLY (numSamples <= prepared.blockSize))
    {
        processWholeBlock (buffer);
        return;
    }

    // Longer host blocks run as consecutive pieces of the prepared size, each a complete pass.
    constexpr int maxChannels = 16;
    std::array<float*, maxChannels> channels {};
    const auto numChannels = juce::jmin (maxChannels, buffer.getNumChannels());

    for (int offset = 0; offset < numSamples; offset += prepared.blockSize)
    {
        const auto length = juce::jmin (prepared.blockSize, numSamples - offset);
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<size_t> (c)] = buffer.getWritePointer (c) + offset;

        juce::AudioBuffer<float> piece (channels.data(), numChannels, length);
        subBlockMidi.clear();
        processWholeBlock (piece);
    }
}

SORBEL_CHAIN_PATH void MasteringChainProcessor::processWholeBlock (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // A NaN or infinity from upstream would stay in the chain's filters and envelopes for good:
    // it is heard as silence instead, and counted for the support report.
    if (SORBEL_RARELY (sorbel::zeroNonFinite (buffer)))
        diagnostics.nonFiniteInputBlocks.fetch_add (1, std::memory_order_relaxed);

    switchDips.schedule (prepared.sampleRate, syncEveryBlock);

    if (SORBEL_MOSTLY (! switchDips.holdsSyncBack() && parameterSyncLock.tryEnter()))
    {
        syncParametersIfChanged();
        parameterSyncLock.exit();
    }

    masterBypass.writeDryInput (buffer, n);
    const bool off = loadWord (parameterWords.blockWords().masterPower) < 0.5f;
    chainOff.store (off, std::memory_order_relaxed);
    meterPublisher.record().output.chainOff.store (off ? 1 : 0, std::memory_order_relaxed);

    // 0 dB is unity exactly (the power call, and its lines, left out).
    const auto inputGainDb = loadWord (parameterWords.blockWords().inGain);
    const auto inputGain = SORBEL_MOSTLY (inputGainDb == 0.0f) ? 1.0f : juce::Decibels::decibelsToGain (inputGainDb, -100.0f);
    const bool inputGainApplied = std::abs (inputGain - 1.0f) > 5.0e-4f;

    // The input meter hears this block together with the output meter in the output gain stage.
    // A stereo cut takes the input meters' sums where no gain follows, right after its pass;
    // otherwise they are taken after the gain. Its copy for the meter's filters is taken there
    // only ahead of an input gain: without one the block holds those samples until a stage
    // changes it, and most blocks reach the output stage unchanged. The same sums include the
    // double squares the output meters' correlation needs, for a block that arrives there as the
    // cut left it.
    sorbel::StereoSums inputSums;
    sorbel::DcCutOutputTaps taps { nullptr, nullptr, &inputSums, true };
    if (SORBEL_RARELY (inputGainApplied) && numChannels == 2)
        taps = { inputMeterSamples.getWritePointer (0), inputMeterSamples.getWritePointer (1), nullptr, false };
    const bool tapped = SORBEL_MOSTLY (numChannels == 2) && applyDcCut (buffer, n, taps);
    inputMeterSamplesInBlock = tapped && ! inputGainApplied;
    if (SORBEL_RARELY (! tapped))
    {
        if (numChannels != 2)
            applyDcCut (buffer, n, {});
        if (numChannels > 0)
            for (int c = 0; c < 2; ++c)
                inputMeterSamples.copyFrom (c, 0, buffer, juce::jmin (c, numChannels - 1), 0, n);
    }

    // Channels 0 and 1's peaks (a mono block's channel on both sides) before the input gain, for
    // the decaying input peak: the input meters' pass measures them where the gain leaves the
    // samples alone.
    float channelPeaks[2] {};
    if (SORBEL_RARELY (inputGainApplied))
    {
        if (numChannels > 0)
            channelPeaks[0] = channelPeaks[1] = buffer.getMagnitude (0, 0, n);
        if (numChannels > 1)
            channelPeaks[1] = buffer.getMagnitude (1, 0, n);
        buffer.applyGain (inputGain);
    }

    const bool analyserOpen = isAnalysisViewOpen (AnalysisView::analyser);
    analyserCapture.captureInput (buffer, n, latencyReport.toldLatency().load (std::memory_order_relaxed), prepared.sampleRate,
                                  chainOff.load (std::memory_order_relaxed), analyserOpen);
    float meteredPeaks[2] {};
    meterPublisher.updateInputMeters (buffer, n, prepared.sampleRate, meteredPeaks, tapped && ! inputGainApplied ? &inputSums : nullptr);
    if (SORBEL_MOSTLY (! inputGainApplied))
        std::copy (std::begin (meteredPeaks), std::end (meteredPeaks), std::begin (channelPeaks));
    inputPeakDecay = juce::jmax (inputPeakDecay * 0.85f, juce::jmax (channelPeaks[0], channelPeaks[1]));

    chainOrder.startFadeIfWaiting();

    runChain (buffer, n);
    if (SORBEL_RARELY (chainOrder.isFading()))
        keepInputMeterSamples (buffer, n);
    chainOrder.applyFade (buffer, n);

    // A block no stage has changed since the cut is the one the history took in: it needs no
    // comparison with it.
    imageCapture.captureBeforeWidth (buffer, n, wideStage.getLatencySamples(), prepared.sampleRate,
                                     chainOff.load (std::memory_order_relaxed), isAnalysisViewOpen (AnalysisView::imageBeforeWidth),
                                     inputMeterSamplesInBlock);

    // The stage's power flag comes with the (possibly deferred) sync, so it also runs until its
    // own fade is done; after a pause it starts clean instead of replaying what it last held.
    bool widthIdle = false;
    if (isModulePowered (moduleWidth, pid::widePower) || wideStage.isFinishing())
    {
        keepInputMeterSamples (buffer, n);
        wideStage.process (buffer);
    }
    else
    {
        wideStage.markNotProcessed();
        if (SORBEL_RARELY (wideStage.monoSafeOn && numChannels >= 2))
        {
            keepInputMeterSamples (buffer, n);
            wideStage.applyMonoSafe (buffer);
        }
        else
        {
            wideStage.monoSafeGain = 1.0f;
            widthIdle = true;
        }
    }

    // While the output is a band listen, the image shows the processed stereo behind it.
    imageCapture.captureAfterWidth (buffer,
                                    SORBEL_RARELY (wideStage.didListenReplaceOutput() && wideStage.imageBuffer.getNumSamples() >= n) ? wideStage.imageBuffer : buffer,
                                    n, widthIdle, prepared.sampleRate, chainOff.load (std::memory_order_relaxed),
                                    isAnalysisViewOpen (AnalysisView::imageAfterWidth));

    if (isModulePowered (moduleLimiter, pid::limPower))
    {
        keepInputMeterSamples (buffer, n);
        const auto before = blockEnergy (buffer, n);
        runLimiter (buffer, n);
        meterPublisher.updateLoudnessDelta (ProcessorMeters::deltaLimiter, before, blockEnergy (buffer, n), n, loadWord (parameterWords.blockWords().limIngain));
    }

    if (SORBEL_RARELY (outputStage.dithering()))
        keepInputMeterSamples (buffer, n);
    outputStage.applyDither (buffer);

    const bool monitorFirst = storedUi.monPrintExport.load (std::memory_order_relaxed);
    if (SORBEL_RARELY (monitorFirst))
    {
        keepInputMeterSamples (buffer, n);
        outputStage.applyMonitoring (buffer, monitorRules());
    }

    const bool blockAsCut = inputMeterSamplesInBlock;
    const auto& inputMeterBlock = blockAsCut ? buffer : inputMeterSamples;
    inputMeterSamplesInBlock = false;
    outputStage.applyGain (buffer, n, { prepared.sampleRate, isNonRealtime(), inputMeterBlock.getReadPointer (0),
                                        inputMeterBlock.getReadPointer (1), shareLoudnessFiltering, inputPeakDecay });
    // Samples the output gain left alone are the ones the output meter has just filtered: where
    // the loudness measurement's filters stand where the meter's stood, it takes the meter's result.
    const bool gainLeftSamples = outputStage.leftSamplesUnchanged();
    const bool samplesAsMetered = gainLeftSamples && shareLoudnessFiltering;
    // Its peaks measured already when the output gain stage, just before, left the samples alone;
    // its sums taken by the DC cut's pass when no stage after the cut changed the block.
    meterPublisher.updateOutputMeters (buffer, n, prepared.sampleRate, moduleStatus(), outputStage.takeUnchangedPeaks(),
                                       blockAsCut && gainLeftSamples ? &inputSums : nullptr);

    if (SORBEL_MOSTLY (! off && numChannels > 0))
        meterPublisher.record().loudness.process (buffer.getReadPointer (0), buffer.getReadPointer (numChannels > 1 ? 1 : 0), n,
                          { storedUi.uiViewState[sorbel::ViewElement::loudnessMeasurementMode].load (std::memory_order_relaxed), isNonRealtime(),
                            transport.hostEverPlayed.load (std::memory_order_relaxed),
                            transport.hostPlaying.load (std::memory_order_relaxed) },
                          samplesAsMetered ? &outputStage.outputLoudness() : nullptr);

    analyserCapture.captureOutput (buffer, n, prepared.sampleRate, off, analyserOpen, blockAsCut && gainLeftSamples);

    if (SORBEL_MOSTLY (! monitorFirst))
        outputStage.applyMonitoring (buffer, monitorRules());

    applyListenRouting (buffer, n);
    masterBypass.apply (buffer, n, chainOff.load (std::memory_order_relaxed), latencyReport.toldLatency(), prepared.sampleRate);

    if (SORBEL_RARELY (off || masterBypass.isMixing()))
        meterPublisher.resetPublishedMeters();

    outputStage.applyDimAndPolarity (buffer, monitorRules());
    switchDips.apply (buffer, n, prepared.sampleRate);

    // Every stage silences what it makes itself; this is the last line should one ever miss.
    if (SORBEL_RARELY (sorbel::zeroNonFinite (buffer)))
        diagnostics.nonFiniteOutputBlocks.fetch_add (1, std::memory_order_relaxed);
}

//==================================================================================================
SORBEL_CHAIN_PATH bool MasteringChainProcessor::applyDcCut (juce::AudioBuffer<float>& buffer, int n, const sorbel::DcCutOutputTaps& taps) noexcept
{
    // (setTargetValue leaves an equal target alone: asked only on a change, the usual block
    // falls straight through.)
    const auto wantedMix = loadWord (parameterWords.blockWords().dcCut) > 0.5f ? 1.0f : 0.0f;
    if (SORBEL_RARELY (wantedMix != dcCut.mix.getTargetValue()))
        dcCut.mix.setTargetValue (wantedMix);

    const auto numChannels = juce::jmin (buffer.getNumChannels(), DcCutState::maxChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    // A settled switch (the usual case) mixes by one value for the whole block: each channel in
    // one run with its filter state held in locals.
    if (SORBEL_MOSTLY (! dcCut.mix.isSmoothing()))
    {
        const auto mix = dcCut.mix.getTargetValue();

        // A stereo block runs both channels' recursions side by side (each waits on its own last
        // output, so two at once take the time of one); switched off, only the state moves on.
        if (SORBEL_MOSTLY (numChannels == 2))
        {
            sorbel::DcCutStereoState state { { dcCut.previousInput[0], dcCut.previousInput[1] },
                                                  { dcCut.previousOutput[0], dcCut.previousOutput[1] } };
            sorbel::runDcCutStereo (channels[0], channels[1], n, dcCut.coefA, dcCut.coefB, mix, state, false, taps);

            for (size_t c = 0; c < 2; ++c)
            {
                const bool finite = sorbel::allFinite (state.previousInput[c], state.previousOutput[c]);
                dcCut.previousInput[c] = finite ? state.previousInput[c] : 0.0;
                dcCut.previousOutput[c] = finite ? state.previousOutput[c] : 0.0;
            }
            return true;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto* samples = channels[c];
            double previousInput = dcCut.previousInput[ci], previousOutput = dcCut.previousOutput[ci];
            for (int i = 0; i < n; ++i)
            {
                const double x = samples[i];
                const double y = dcCut.coefA * (x - previousInput) + dcCut.coefB * previousOutput;
                previousInput = x;
                previousOutput = y;
                samples[i] = mix > 0.0f ? static_cast<float> (x + (y - x) * mix) : samples[i];
            }
            dcCut.previousInput[ci] = sorbel::allFinite (previousInput, previousOutput) ? previousInput : 0.0;
            dcCut.previousOutput[ci] = sorbel::allFinite (previousInput, previousOutput) ? previousOutput : 0.0;
        }
        return false;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto mix = dcCut.mix.getNextValue();

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            const double x = channels[c][i];
            const double y = dcCut.coefA * (x - dcCut.previousInput[ci]) + dcCut.coefB * dcCut.previousOutput[ci];
            dcCut.previousInput[ci] = x;
            dcCut.previousOutput[ci] = y;
            // Off means the input itself, not a blend by 0 (which would pass a bad filter state on).
            channels[c][i] = mix > 0.0f ? static_cast<float> (x + (y - x) * mix) : channels[c][i];
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto ci = static_cast<size_t> (c);
        if (! sorbel::allFinite (dcCut.previousInput[ci], dcCut.previousOutput[ci]))
            dcCut.previousInput[ci] = dcCut.previousOutput[ci] = 0.0;
    }
    return false;
}

void MasteringChainProcessor::catchUpClosedViews() noexcept
{
    // Before the history is cleared: what the closed views still lack is written from it first.
    analyserCapture.catchUpClosedView();
    imageCapture.catchUpClosedViews();
}

//==================================================================================================
SORBEL_CHAIN_PATH void MasteringChainProcessor::runChain (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    chainOrder.forEachRunning ([&] (int moduleIndex) { processModuleByIndex (moduleIndex, buffer, n); });
}

SORBEL_CHAIN_PATH void MasteringChainProcessor::processModuleByIndex (int m, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (SORBEL_RARELY (m < 0 || m >= numChainSlots))
        return;

    const auto slot = static_cast<size_t> (m);

    if (! isModulePowered (m, modulePowerIds[slot]))
    {
        meterPublisher.publishModuleOff (slot);
        return;
    }

    keepInputMeterSamples (buffer, n);

    if (m == moduleEq)
        applyModuleInputTrim (parameterWords.blockWords().eqIntrim, buffer, n);
    else if (m == moduleCompressor)
        applyModuleInputTrim (parameterWords.blockWords().compIntrim, buffer, n);
    else if (m == moduleDeEsser)
        applyModuleInputTrim (parameterWords.blockWords().deIntrim, buffer, n);

    // Input meters; the saturator's show the level after its input drive. One pass takes the
    // peaks, the energy before the module and whether the clip search below needs to look.
    const auto scan = scanModuleInput (buffer, n);
    auto left = scan.peakLeft;
    auto right = scan.peakRight;
    if (m == moduleSaturator)
    {
        const auto drive = juce::Decibels::decibelsToGain (loadWord (parameterWords.blockWords().satInput), -100.0f);
        left *= drive;
        right *= drive;
    }

    meterPublisher.publishModuleInput (slot, left, right);

    if (scan.clipPossible && detectClipOrNonFinite (buffer, n))
        meterPublisher.flagModuleClip (slot);

    switch (m)
    {
        case moduleEq:
            eqStage.process (buffer);
            parameterSync.publishEqDisplay();
            break;

        case moduleCompressor:
        {
            const auto before = scan.energy;
            compressorStage.process (buffer);
            meterPublisher.updateLoudnessDelta (ProcessorMeters::deltaCompressor, before, blockEnergy (buffer, n), n, loadWord (parameterWords.blockWords().compMakeup));
            break;
        }

        case moduleSaturator:
        {
            const auto before = scan.energy;
            saturatorStage.process (buffer);
            // The output's scan: its energy for the delta, its clip hint to spare the clip search.
            const auto after = scanModuleInput (buffer, n);
            meterPublisher.updateLoudnessDelta (ProcessorMeters::deltaSaturator, before, after.energy, n, 0.0f);
            if (after.clipPossible && detectClipOrNonFinite (buffer, n))
                meterPublisher.flagModuleClip (slot);
            break;
        }

        case moduleDeEsser:
        {
            const auto e0 = scan.energy;
            processDeEsserUnit (deEsserUnit1, pid::deWmode, buffer);
            const auto e1 = blockEnergy (buffer, n);
            meterPublisher.updateLoudnessDelta (ProcessorMeters::deltaDeEsser1, e0, e1, n, 0.0f);
            processDeEsserUnit (deEsserUnit2, pid::de2Wmode, buffer);
            meterPublisher.updateLoudnessDelta (ProcessorMeters::deltaDeEsser2, e1, blockEnergy (buffer, n), n, 0.0f);
            break;
        }

        default:
            break;
    }
}

SORBEL_CHAIN_PATH void MasteringChainProcessor::keepInputMeterSamples (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (! inputMeterSamplesInBlock)
        return;

    for (int c = 0; c < 2; ++c)
        inputMeterSamples.copyFrom (c, 0, buffer, c, 0, n);
    inputMeterSamplesInBlock = false;
}

void MasteringChainProcessor::applyModuleInputTrim (const std::atomic<float>* trimDb, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto gain = juce::Decibels::decibelsToGain (loadWord (trimDb), -100.0f);
    if (std::abs (gain - 1.0f) > 5.0e-4f)
        buffer.applyGain (0, n, gain);
}

void MasteringChainProcessor::processDeEsserUnit (DeEsserStage& unit, const char* weightModeId,
                                                  juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || getRawValue (weightModeId) <= 0.5f)
    {
        unit.process (buffer);
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f;
        left[i] = mid;
        right[i] = side;
    }

    unit.process (buffer);

    for (int i = 0; i < n; ++i)
    {
        const auto mid = left[i], side = right[i];
        left[i] = mid + side;
        right[i] = mid - side;
    }

    unit.decodeListenMidSide();
}

//==================================================================================================
void MasteringChainProcessor::runLimiterEngine (bool engineA, juce::AudioBuffer<float>& buffer) noexcept
{
    if (engineA)
        smoothLimiter.process (buffer);
    else
        processLimiterCorePath (buffer);
}

void MasteringChainProcessor::runLimiter (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Seam: the limiter's loudness delta is taken around this step.
    const bool wanted = isLimiterEngineA();

    if (engineCrossfadeDisabled())
    {
        runLimiterEngine (wanted, buffer);
        return;
    }

    auto& fade = engineCrossfade;
    const auto fs = prepared.sampleRate;
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    if (wanted != fade.activeEngineIsA && fade.fadeGain > 0.02f)
    {
        runLimiterEngine (fade.activeEngineIsA, buffer);

        const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, fs * 0.0018));
        for (int i = 0; i < n; ++i)
        {
            fade.fadeGain = juce::jmax (0.0f, fade.fadeGain - step);
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer (c)[i] *= fade.fadeGain;
        }
        return;
    }

    if (wanted != fade.activeEngineIsA)
    {
        fade.activeEngineIsA = wanted;
        int latency = 0;

        // The incoming engine starts from silence; it was prepared with the rest of the chain,
        // so clearing its state is all it needs (a prepare here would allocate). The next sync
        // writes its settings again whatever the clear touched.
        requestParameterSync();
        if (wanted)
        {
            smoothLimiter.reset();
            smoothLimiter.core.reset();
            latency = smoothLimiter.getLatencySamples();
        }
        else
        {
            // Both engines were prepared in prepareToPlay; a switch only clears the core's
            // state, so nothing is allocated here.
            limiterCore.reset();
            latency = limiterCore.getLatencySamples();
        }

        fade.fadeInHold = latency + 64;
    }

    runLimiterEngine (fade.activeEngineIsA, buffer);

    if (fade.fadeGain < 1.0f)
    {
        const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, fs * 0.005));
        for (int i = 0; i < n; ++i)
        {
            if (fade.fadeInHold > 0)
                --fade.fadeInHold;
            else
                fade.fadeGain = juce::jmin (1.0f, fade.fadeGain + step);

            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer (c)[i] *= fade.fadeGain;
        }
    }
}

//==================================================================================================
void MasteringChainProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    const auto inputs = getTotalNumInputChannels();
    for (int channel = juce::jmax (1, inputs); channel < numChannels; ++channel)
    {
        if (inputs == 1)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }

    masterBypass.playBypassed (buffer, prepared.blockSize, latencyReport.toldLatency());
}

//==================================================================================================
SORBEL_CHAIN_PATH OutputStage::MonitorRules MasteringChainProcessor::monitorRules() const noexcept
{
    return { storedUi.monPrintExport.load (std::memory_order_relaxed), storedUi.monSectionOff.load (std::memory_order_relaxed),
             transport.hostRecording.load (std::memory_order_relaxed), isNonRealtime() };
}

SORBEL_CHAIN_PATH MeterPublisher::ModuleStatus MasteringChainProcessor::moduleStatus() const noexcept
{
    return { compressorStage.gainReductionDb, deEsserUnit1.gainReductionDb, deEsserUnit2.gainReductionDb,
             isLimiterEngineA() ? smoothLimiter.core.averageGainDb : limiterCore.averageGainDb };
}

void MasteringChainProcessor::runDeferredSync() noexcept
{
    if (parameterSyncLock.tryEnter())
    {
        syncParametersToModules();
        parameterSyncLock.exit();
    }
}

//==================================================================================================
// Engine B of the limiter: the processor's own LimiterCore, run for every "lim_mode" but SMOOTH.

void MasteringChainProcessor::processLimiterCorePath (juce::AudioBuffer<float>& buffer) noexcept
{
    // The core does all of it (input gain, limiting, post stage, governor); nothing is added here.
    limiterCore.process (buffer);
}

//==================================================================================================
// The listen routing: a module's solo signal in place of the output, delayed to line up with the
// rest of the chain. The processor does this itself: it reads the modules' own listen buffers.

SORBEL_CHAIN_PATH void MasteringChainProcessor::applyListenRouting (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto& route = listenRoute;
    // No module listening, no delay line to run out and no fade left: nothing below would
    // change the block (the usual case, found without reading each stage's flags).
    if (SORBEL_MOSTLY (! parameterSync.moduleListenOn() && ! route.listenDelayActive && route.listenMix <= 1.0e-4f))
        return;

    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0 || n == 0 || route.listenBuffer.getNumChannels() < 1 || route.listenBuffer.getNumSamples() < n)
        return;

    // The solo signal lines up with the output when delayed by the latency after its module.
    auto after = [this] (int module) { return computeModuleLatency (module); };

    auto copyFrom = [&] (const juce::AudioBuffer<float>& source, bool add)
    {
        if (source.getNumSamples() != n && source.getNumSamples() < n)
            return false;
        const auto channels = juce::jmin (source.getNumChannels(), route.listenBuffer.getNumChannels());
        for (int c = 0; c < channels; ++c)
        {
            if (add)
                route.listenBuffer.addFrom (c, 0, source, c, 0, n);
            else if (source.hasBeenCleared())
                route.listenBuffer.clear (c, 0, n);
            else
                route.listenBuffer.copyFrom (c, 0, source, c, 0, n);
        }
        return channels > 0;
    };

    bool haveSource = false;
    int delay = 0;

    if (deEsserUnit1.listen && deEsserUnit1.listenValid)
        haveSource = copyFrom (deEsserUnit1.listenBuffer, false);
    if (deEsserUnit2.listen && deEsserUnit2.listenValid)
        haveSource = copyFrom (deEsserUnit2.listenBuffer, haveSource) || haveSource;

    if (haveSource)
        delay = after (moduleDeEsser);
    else if (compressorStage.listen && compressorStage.enabled && compressorStage.listenValid
             && copyFrom (compressorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleCompressor);
    else if (saturatorStage.listen && saturatorStage.listenValid && copyFrom (saturatorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleSaturator);
    else if (eqStage.listenOn && eqStage.listenOutputValid && eqStage.power && copyFrom (eqStage.listenOutput, false))
        haveSource = true, delay = after (moduleEq);

    // Delay line: runs while a source needs it, and one more block with no delay after it ends.
    const bool runDelay = (haveSource && delay >= 1) || route.listenDelayActive;
    if (runDelay)
    {
        const auto d = haveSource ? delay : 0;
        const auto needed = juce::jmax (1, n + d + 8);
        auto& ring = route.delayRing;

        if (ring.getNumSamples() < needed || ring.getNumChannels() < numChannels)
        {
            // Grows on the audio thread only when a longer solo delay is first needed.
            ring.setSize (numChannels, juce::jmax (needed, 8192), false, true, false);
            if (! route.delayCleared)
                ring.clear();
            route.delayCleared = true;
            route.delayWrite = 0;
        }

        const auto capacity = ring.getNumSamples();
        const auto listenChannels = route.listenBuffer.getNumChannels();
        const auto startWrite = route.delayWrite;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* io = route.listenBuffer.getWritePointer (juce::jmin (c, listenChannels - 1));
            auto* r = ring.getWritePointer (c);
            auto w = startWrite;

            for (int i = 0; i < n; ++i)
            {
                const auto in = io[i];
                io[i] = r[((w - d) % capacity + capacity) % capacity];
                r[w % capacity] = in;
                ++w;
            }

            if (c == numChannels - 1)
                route.delayWrite = w % capacity;
        }

        route.delayCleared = false;
        route.listenDelayActive = haveSource;
    }

    const auto target = haveSource ? 1.0f : 0.0f;
    if (! haveSource && route.listenMix <= 1.0e-4f)
        return;

    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, prepared.sampleRate * 0.008));
    const auto listenChannels = route.listenBuffer.getNumChannels();

    for (int i = 0; i < n; ++i)
    {
        route.listenMix += juce::jlimit (-step, step, target - route.listenMix);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto listen = juce::jlimit (-1.0f, 1.0f, route.listenBuffer.getSample (juce::jmin (c, listenChannels - 1), i));
            out[i] += (listen - out[i]) * route.listenMix;
        }
    }
}
} // namespace sorbel
