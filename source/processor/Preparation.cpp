// Preparation for a sample rate and block size, the latency sum and its report to the host.

#include "processor/MasteringChainProcessor.h"

#include "processor/ActivityPhases.h"
#include "processor/ParameterIds.h"
#include "state/EqThreadSettingFile.h"
#include "ui/editor/EventLog.h"

#include <cstdlib>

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

    if (! fullPrepareForced() && preparedFlag && std::abs (sampleRate - preparedSampleRate) < 0.5
        && samplesPerBlock <= preparedBlockSize && inputs == preparedInputChannels && outputs == preparedOutputChannels)
    {
        appendEventLog ("prepare: same spec -> fast path (SR " + juce::String::formatted ("%g", sampleRate) + ", block "
                        + juce::String (samplesPerBlock) + ")");
        return;
    }

    const auto hostBlockSize = juce::jmax (1, samplesPerBlock);
    preparedFlag = true;
    preparedSampleRate = sampleRate;
    preparedInputChannels = inputs;
    preparedOutputChannels = outputs;
    prepareCount.fetch_add (1);
    preparedBlockSize = hostBlockSize;
    appendEventLog ("prepare: SR " + juce::String::formatted ("%g", sampleRate) + " Hz, block " + juce::String (samplesPerBlock));

    preparedSpec = { sampleRate, static_cast<juce::uint32> (hostBlockSize),
                     static_cast<juce::uint32> (juce::jmax (1, inputs, outputs)) };

    // Input capture and the dry ring.
    for (auto& channel : inputDelayRing)
        channel.assign (static_cast<size_t> (inputRingLength), 0.0f);
    inputRingWritePos = 0;
    inputMeterBuffer.setSize (2, juce::jmax (16, hostBlockSize));
    alignedInputBuffer.setSize (2, juce::jmax (16, hostBlockSize));
    inputMeterBuffer.clear();
    alignedInputBuffer.clear();

    for (auto& channel : dryInputRing)
        channel.assign (static_cast<size_t> (dryRingLength), 0.0f);
    dryRingWritePos = 0;

    loudness.prepare (sampleRate);
    inputLoudnessMeter.prepare (sampleRate);
    outputLoudnessMeter.prepare (sampleRate);

    eqStage.threadSetting = juce::jlimit (0, 2, diagnostics.eqThreadMode.load());
    smoothLimiter.useHelper.store (eqStage.threadSetting != sorbel::eqThreadsOff);
    eqStage.prepare (preparedSpec);
    // The compressor's prepare takes over its requested quality: read it here, so that the first
    // latency report already counts a quality mode that is switched on.
    compressorStage.requestedQuality = getRawValue (pid::compHq) > 0.5f;
    compressorStage.prepare (preparedSpec);
    saturatorStage.prepare (preparedSpec);
    // The units take over their phase mode and HQ in prepare, so they need them before it.
    syncDeEssers();
    deEsserUnit1.prepare (preparedSpec);
    deEsserUnit2.prepare (preparedSpec);

    wideStage.syncConvolution = syncConvolutionFromEnvironment();
    syncWidthBands();
    wideStage.prepare (preparedSpec);

    limiterCore.prepare (preparedSpec);
    smoothLimiter.prepare (preparedSpec);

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

    prepareOutputSide (static_cast<int> (preparedSpec.numChannels), hostBlockSize);
    inputLoudnessMeter.reset();
    outputLoudnessMeter.reset();
    listenRoute.listenBuffer.setSize (static_cast<int> (preparedSpec.numChannels), hostBlockSize);

    // The modules take the current settings before the latency is summed, so the host hears the
    // latency these settings give from the first block on.
    syncParametersToModules();
    saturatorStage.rebuildOversamplerIfPending();
    reportLatency (computeTotalLatency());
}

void MasteringChainProcessor::reportLatency (int samples)
{
    postedLatency.store (samples);

    if (samples != getLatencySamples())
        setLatencySamples (samples);
}

void MasteringChainProcessor::handleAsyncUpdate()
{
    const auto posted = postedLatency.load();
    const auto reported = getLatencySamples();

    if (posted < 0 || posted == reported)
        return;

    appendEventLog ("latency reported: " + juce::String (posted) + " samples (was " + juce::String (reported) + ")");

    const ActivityScope phase (*this, phaseLatencyReport);
    setLatencySamples (posted);
}

//==================================================================================================
int MasteringChainProcessor::moduleLatencyEntry (int moduleIndex) const
{
    // A module's latency counts while its power switch is on.
    if (moduleIndex < 0 || moduleIndex >= numModules || getRawValue (modulePowerIds[static_cast<size_t> (moduleIndex)]) <= 0.5f)
        return 0;

    switch (moduleIndex)
    {
        case moduleEq:         return eqStage.getLatencySamples();
        case moduleCompressor: return compressorStage.getLatencySamples();
        case moduleSaturator:  return saturatorStage.getLatencySamples();
        case moduleDeEsser:    return deEsserUnit1.getLatencySamples() + deEsserUnit2.getLatencySamples();
        case moduleWidth:      return wideStage.getLatencySamples();
        case moduleLimiter:
            return static_cast<int> (getRawValue (pid::limMode)) == 3
                     ? smoothLimiter.getLatencySamples()
                     : limiterCore.getLatencySamples();
        default:               return 0;
    }
}

int MasteringChainProcessor::computeTotalLatency() const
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

    // A chain module: the limiter, the width stage and the chain modules after it. Read without
    // the lock: a torn read only misplaces one dip.
    const auto& order = pendingChainOrderFlag.load() ? pendingChainOrder : currentChainOrder;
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
