#pragma once

// What the peer benchmarks share beyond the stage benchmarks' harness: a peer loaded at its
// settings and fed consecutive blocks of a source as a host would, a peer's output gain matched
// to SORBEL's level, and the whole chain with one module on.

#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "state/EqThreadSettingFile.h"

#include "../BenchmarkSupport.h"
#include "Lv2Peer.h"
#include "PeerSettings.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sorbel::bench
{
/** Runs the peer once per benchmark iteration on the next blockSize samples of source (stereo
    in, stereo out), wrapping at its end. */
inline void runPeerBlocks (benchmark::State& state, Lv2Peer& peer, const juce::AudioBuffer<float>& source, int blockSize)
{
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, source, c, offset, blockSize);
        peer.run (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
}

/** A peer's row: the peer at its settings on source, counted as SORBEL's rows are; skipped with
    the reason where the plug-in is not installed. Its latency, where it reports one, is a counter. */
inline void runPeerRow (benchmark::State& state, const peers::PeerSetting& setting, const juce::AudioBuffer<float>& source,
                        int blockSize, double sampleRate)
{
    Lv2Peer peer (setting.uri, sampleRate, blockSize, setting.controls);
    if (! peer.isLoaded())
    {
        state.SkipWithError (setting.missingReason (peer.getError()).c_str());
        return;
    }

    runPeerBlocks (state, peer, source, blockSize);
    countStereoSamples (state, blockSize);
    countShareOfRealTime (state, blockSize, sampleRate);
    if (setting.latencyPort != nullptr)
        state.counters["latency_samples"] = peer.control (setting.latencyPort);
}

/** One block through a peer, in place. */
inline void runPeerInPlace (Lv2Peer& peer, juce::AudioBuffer<float>& block)
{
    juce::AudioBuffer<float> output (2, block.getNumSamples());
    peer.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(), block.getNumSamples());
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, output, c, 0, block.getNumSamples());
}

/** RMS of what process (block) makes of source in blockSize blocks, both channels, measured on
    a second pass so that the first settles. */
template <typename Process>
double outputRms (const juce::AudioBuffer<float>& source, int blockSize, Process&& process)
{
    double sum = 0.0;
    for (int pass = 0; pass < 2; ++pass)
        for (int offset = 0; offset < source.getNumSamples(); offset += blockSize)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, offset, blockSize);
            process (block);
            if (pass == 1)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        sum += static_cast<double> (block.getSample (c, i)) * block.getSample (c, i);
        }
    return std::sqrt (sum / (2.0 * source.getNumSamples()));
}

/** The setting with the peer's output gain (its levelControl) chosen so that its output level on
    source equals targetRms; unchanged where the peer is not installed (its row then says why). */
inline peers::PeerSetting withLevelMatched (peers::PeerSetting setting, const juce::AudioBuffer<float>& source, int blockSize,
                                            double sampleRate, double targetRms)
{
    Lv2Peer probe (setting.uri, sampleRate, blockSize, setting.controls);
    if (! probe.isLoaded() || setting.levelControl == nullptr)
        return setting;
    const auto unityRms = outputRms (source, blockSize, [&] (juce::AudioBuffer<float>& block) { runPeerInPlace (probe, block); });
    setting.controls[setting.levelControl] = static_cast<float> (targetRms / std::max (unityRms, 1.0e-9));
    return setting;
}

/** A level-matched peer's row: runPeerRow with the peer's output gain set to give targetRms on
    source, and the level it then delivers as the counter "output_rms". */
inline void runLevelMatchedPeerRow (benchmark::State& state, const peers::PeerSetting& setting,
                                    const juce::AudioBuffer<float>& source, int blockSize, double sampleRate, double targetRms)
{
    const auto matched = withLevelMatched (setting, source, blockSize, sampleRate, targetRms);
    runPeerRow (state, matched, source, blockSize, sampleRate);
    if (state.error_occurred())
        return;
    Lv2Peer peer (matched.uri, sampleRate, blockSize, matched.controls);
    state.counters["output_rms"] = outputRms (source, blockSize, [&] (juce::AudioBuffer<float>& block) { runPeerInPlace (peer, block); });
}

/** Sets a chain parameter to a value in its own units, as a host would. */
inline void setRaw (MasteringChainProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Chain parameters by ID, each in its own units. */
using ChainSettings = std::vector<std::pair<const char*, float>>;

/** The whole chain's row with only `module` on (every other module's power switch off) and the
    given parameters set, on source as a host plays it. The EQ's helper thread is off, so that all
    of the chain's work is on the thread measured. */
inline void runChainWithOnly (benchmark::State& state, int module, const ChainSettings& settings,
                              const juce::AudioBuffer<float>& source, int blockSize, double sampleRate)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.getDiagnostics().eqThreadMode.store (eqThreadsOff);
    for (const auto* id : modulePowerIds)
        setRaw (processor, id, 0.0f);
    setRaw (processor, modulePowerIds[static_cast<size_t> (module)], 1.0f);
    for (const auto& [id, value] : settings)
        setRaw (processor, id, value);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    countStereoSamples (state, blockSize);
    countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace sorbel::bench
