// Preparation for a sample rate and block size, the latency sum and its report to the host.

#include "processor/MasteringChainProcessor.h"

#include "processor/ActivityPhases.h"
#include "processor/ParameterIds.h"
#include "diagnostics/EventLog.h"
#include "state/EqThreadSettingFile.h"
#include "platform/BlockPath.h"

#include <cstdlib>

namespace sorbel
{
namespace
{
using namespace sorbel;

bool fullPrepareForced()
{
    static const bool forced = std::getenv ("SORBEL_NOPREPSKIP") != nullptr;
    return forced;
}

bool syncConvolutionFromEnvironment()
{
    static const bool enabled = []
    {
        const char* text = std::getenv ("SORBEL_SYNCCONV");
        return text == nullptr || std::atol (text) != 0;
    }();
    return enabled;
}
} // namespace

//==================================================================================================
void MasteringChainProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const ActivityScope phase (*this, phasePrepare);

    const auto inputs = getTotalNumInputChannels();
    const auto outputs = getTotalNumOutputChannels();

    if (! fullPrepareForced() && prepared.covers (sampleRate, samplesPerBlock, inputs, outputs))
    {
        appendEventLog ("prepare: same spec -> fast path (SR " + juce::String::formatted ("%g", sampleRate) + ", block "
                        + juce::String (samplesPerBlock) + ")");

        // Nothing is prepared again, but parameters may have moved while processing was stopped
        // (a restore, a preset, automation read by the host): the modules take them now, their
        // rebuilds happen here rather than in the first block, and the host learns the latency
        // before it starts rendering.
        syncParametersToModules();
        settleModuleRebuilds();
        reportLatency (computeTotalLatency());
        warmUpForEditor();
        return;
    }

    const auto hostBlockSize = juce::jmax (1, samplesPerBlock);
    prepared.isPrepared = true;
    prepared.sampleRate = sampleRate;
    prepared.inputChannels = inputs;
    prepared.outputChannels = outputs;
    counters.prepareCount.fetch_add (1);
    prepared.blockSize = hostBlockSize;
    appendEventLog ("prepare: SR " + juce::String::formatted ("%g", sampleRate) + " Hz, block " + juce::String (samplesPerBlock));

    prepared.spec = { sampleRate, static_cast<juce::uint32> (hostBlockSize),
                      static_cast<juce::uint32> (juce::jmax (1, inputs, outputs)) };

    // Input capture and the dry ring; what closed views still lack is taken from the rings first.
    catchUpClosedViews();
    analyserCapture.prepare (hostBlockSize);

    masterBypass.prepare();

    meterPublisher.record().loudness.prepare (sampleRate);
    meterPublisher.record().inputLoudness.prepare (sampleRate);
    inputMeterSamples.setSize (2, hostBlockSize);

    eqStage.threadSetting.store (juce::jlimit (0, 2, diagnostics.eqThreadMode.load()));
    eqStage.prepare (prepared.spec);
    parameterSync.republishEqDisplay();
    // The helper thread is the EQ's alone. The smooth engine could hand it channel 1, but measured
    // at 48 kHz the hand-off cost the process more CPU than it saved the audio thread at every
    // block size (12.5 % against 15.6 % of a core at 512), and the engine's analysis is already
    // spread over the blocks of a hop, so no block needs the second core.
    smoothLimiter.setHelper (nullptr);
    smoothLimiter.useHelper.store (false);
    // The compressor's prepare takes over its requested quality: read it here, so that the first
    // latency report already counts a quality mode that is switched on.
    compressorStage.requestedQuality = getRawValue (pid::compHq) > 0.5f;
    compressorStage.prepare (prepared.spec);
    saturatorStage.prepare (prepared.spec);
    // The units take over their phase mode and HQ in prepare, so they need them before it.
    parameterSync.syncDeEssers();
    deEsserUnit1.prepare (prepared.spec);
    deEsserUnit2.prepare (prepared.spec);

    wideStage.syncConvolution = syncConvolutionFromEnvironment();
    parameterSync.syncWidthBands();
    wideStage.prepare (prepared.spec);

    limiterCore.prepare (prepared.spec);
    smoothLimiter.prepare (prepared.spec);

    engineCrossfade.activeEngineIsA = isLimiterEngineA();
    engineCrossfade.fadeGain = 1.0f;
    engineCrossfade.fadeInHold = 0;

    // DC cut: a first-order high-pass at 3 Hz, its blend jumped to the switch's state.
    const auto k = std::tan (3.0 * juce::MathConstants<double>::pi / sampleRate);
    dcCut.coefA = 1.0 / (1.0 + k);
    dcCut.coefB = (1.0 - k) / (1.0 + k);
    dcCut.previousInput.fill (0.0);
    dcCut.previousOutput.fill (0.0);
    dcCut.mix.reset (static_cast<int> (std::floor (sampleRate * 0.015)));
    dcCut.mix.setCurrentAndTargetValue (getRawValue (pid::dcCut) > 0.5f ? 1.0f : 0.0f);
    inputPeakDecay = 0.0f;

    // The output side: the output stage (its loudness meter prepared and cleared), the loudness
    // deltas, the image view's delay rings.
    outputStage.prepare (sampleRate, static_cast<int> (prepared.spec.numChannels), hostBlockSize);
    meterPublisher.prepareLoudnessDeltas (prepared.sampleRate);
    imageCapture.prepare (hostBlockSize);
    meterPublisher.record().inputLoudness.reset();
    listenRoute.listenBuffer.setSize (static_cast<int> (prepared.spec.numChannels), hostBlockSize);
    // Sized for a solo delayed by up to 8192 samples, so that a solo does not grow it on the
    // audio thread; a longer chain latency still may.
    listenRoute.delayRing.setSize (static_cast<int> (prepared.spec.numChannels), hostBlockSize + 8192 + 8);

    // The modules take the current settings before the latency is summed, so the host hears the
    // latency these settings give from the first block on.
    syncParametersToModules();
    settleModuleRebuilds();
    clearRunningState();
    reportLatency (computeTotalLatency());

    // After the chain's own preparation, so that its FFT plans never wait for the warm-up's.
    warmUpForEditor();
}

void MasteringChainProcessor::settleModuleRebuilds()
{
    // The sync only asks for rebuilds; left pending they would run, allocating, in the first
    // block. Both limiter cores build their inter-sample-peak oversampler for the synced quality
    // here (the smooth engine's core is left dirty by its own prepare), the saturator its
    // oversampler for the synced factor.
    if (limiterCore.oversamplerDirty)
        limiterCore.rebuildOversampler (prepared.spec);

    if (smoothLimiter.core.oversamplerDirty)
        smoothLimiter.core.rebuildOversampler (prepared.spec);

    saturatorStage.rebuildOversamplerIfPending();
}

void MasteringChainProcessor::reset()
{
    // Hosts call this on a transport jump and before an offline render: the next block must
    // sound as it would in a freshly prepared instance, so nothing of the earlier audio may
    // remain in any module, ring, fade or smoother.
    if (prepared.isPrepared)
        clearRunningState();
}

void MasteringChainProcessor::clearRunningState() noexcept
{
    catchUpClosedViews();
    analyserCapture.clear();

    masterBypass.clear();
    inputPeakDecay = 0.0f;

    dcCut.previousInput.fill (0.0);
    dcCut.previousOutput.fill (0.0);
    dcCut.mix.setCurrentAndTargetValue (getRawValue (pid::dcCut) > 0.5f ? 1.0f : 0.0f);

    // Every module starts clean here, so none needs clearing again at its first block.
    for (int m = 0; m < numModules; ++m)
        startModuleCleanly (m);
    wideStage.reset();
    moduleHoldCounters.fill (0);
    moduleRunning.fill (true);

    engineCrossfade.activeEngineIsA = isLimiterEngineA();
    engineCrossfade.fadeGain = 1.0f;
    engineCrossfade.fadeInHold = 0;
    chainOrder.resetFade();
    switchDips.reset();
    outputStage.clear (static_cast<int> (prepared.spec.numChannels));

    auto& route = listenRoute;
    route.delayRing.clear();
    route.delayWrite = 0;
    route.delayCleared = true;
    route.listenDelayActive = false;
    route.listenMix = 0.0f;

    meterPublisher.prepareLoudnessDeltas (prepared.sampleRate);
    imageCapture.clear();
    meterPublisher.record().inputLoudness.reset();
}

void MasteringChainProcessor::startModuleCleanly (int moduleIndex) noexcept
{
    // A module that stopped kept its delay lines, rings and envelopes from the moment it
    // stopped; coming back, it would replay that audio. Each module's reset clears them; the
    // next block's sync then writes its settings again, whatever the reset touched.
    requestParameterSync();
    switch (moduleIndex)
    {
        case moduleEq:         eqStage.reset(); break;
        case moduleCompressor: compressorStage.reset(); break;
        case moduleSaturator:  saturatorStage.reset(); break;
        case moduleDeEsser:    deEsserUnit1.reset(); deEsserUnit2.reset(); break;
        case moduleWidth:
        {
            // The stage runs on past its hold until its own power fade ends: while it does, it
            // holds nothing stale. Mono Safe keeps running while the stage is off, so its gain is
            // current: kept, it cannot jump when the stage comes back.
            if (wideStage.isFinishing())
                break;
            const auto monoSafeGain = wideStage.monoSafeGain;
            wideStage.reset();
            wideStage.monoSafeGain = monoSafeGain;
            break;
        }
        case moduleLimiter:
            limiterCore.reset();
            smoothLimiter.reset();
            smoothLimiter.core.reset();
            break;
        default: break;
    }
}

void MasteringChainProcessor::handleAsyncUpdate()
{
    latencyReport.reportPosted ([this] (int posted, int reported, auto&& tellHost)
    {
        appendEventLog ("latency reported: " + juce::String (posted) + " samples (was " + juce::String (reported) + ")");

        const ActivityScope phase (*this, phaseLatencyReport);
        tellHost();
    });
}

//==================================================================================================
int MasteringChainProcessor::moduleLatencyEntry (int moduleIndex) const
{
    // A module's latency counts while its power switch is on.
    if (moduleIndex < 0 || moduleIndex >= numModules || loadWord (parameterWords.blockWords().modulePower[static_cast<size_t> (moduleIndex)]) <= 0.5f)
        return 0;

    // The latency the settings ask for, before the module's next block takes them over: the
    // host hears of a change at once, also when no audio runs, and every path that reports
    // (prepare, restore, preset, slot, undo, the block that applies it) reports the same total.
    switch (moduleIndex)
    {
        case moduleEq:         return parameterSync.eqLatencyForParameters();
        case moduleCompressor: return parameterSync.compressorLatencyForParameters();
        case moduleSaturator:
        {
            const auto setting = parameterSync.saturatorOversamplingSetting();
            return saturatorStage.getLatencySamplesFor (setting.exponent, setting.fir);
        }
        case moduleDeEsser:    return parameterSync.deEsserLatencyForParameters();
        case moduleWidth:      return wideStage.getLatencySamples();
        case moduleLimiter:
            return static_cast<int> (getRawValue (pid::limMode)) == 3
                     ? smoothLimiter.getLatencySamples()
                     : limiterCore.getLatencySamples();
        default:               return 0;
    }
}

SORBEL_BLOCK_PATH int MasteringChainProcessor::computeTotalLatency() const
{
    int total = 0;
    for (int m = 0; m < numModules; ++m)
        total += moduleLatencyEntry (m);
    return total;
}

int MasteringChainProcessor::computeModuleLatency (int moduleIndex) const
{
    if (moduleIndex < 0 || moduleIndex >= moduleLimiter)
        return 0;

    if (moduleIndex == moduleWidth)
        return moduleLatencyEntry (moduleLimiter);

    // A chain module: the limiter, the width stage and the chain modules after it. The order is
    // copied under the chain-order lock, which the message thread holds only to post an order.
    const auto order = chainOrder.upcoming();
    int latency = moduleLatencyEntry (moduleLimiter) + moduleLatencyEntry (moduleWidth);
    bool after = false;

    for (auto m : order)
    {
        if (after)
            latency += moduleLatencyEntry (m);
        if (m == moduleIndex)
            after = true;
    }

    return latency;
}
} // namespace sorbel
