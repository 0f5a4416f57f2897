// SORBEL's saturator beside an open saturator, in one run on one machine: Calf Saturator (Debian's
// calf-plugins, LV2, loaded through lilv) against SORBEL's SaturatorStage at its defaults (Tape,
// drive 1, mix 20 %, softness 0.5, "Auto" oversampling = 8x FIR at 48 kHz) and the whole chain
// with only the saturator on. Calf runs at drive 1, blend 0 and mix 20 %, its output gain set so
// that its output level (RMS) equals SORBEL's on the same material: stereo white noise, uniform
// in +-0.5, at 48 kHz in 512-sample blocks.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core; "output_rms" the level each delivered. The Calf row is skipped, with the reason, where
// the plug-in is not installed.

#include "dsp/saturator/SaturatorStage.h"
#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "../BenchmarkSupport.h"

#include <juce_events/juce_events.h>

#include "PeerSupport.h"

#include <cmath>

namespace
{
using sorbel::bench::setRaw;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr const char* peerUri = "http://calf.sourceforge.net/plugins/Saturator";

juce::AudioBuffer<float> material()
{
    return sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 23);
}

void prepareDefaultStage (SaturatorStage& stage)
{
    // The parameter sync's values for the defaults: band and output filters open.
    stage.drive = 1.0f;
    stage.mix = 0.2f;
    stage.softness = 0.5f;
    stage.oversamplingExponent = 3;
    stage.oversamplingFir = true;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.postLowHz = 5.0f;
    stage.postHighHz = 48000.0f;
    stage.prepare ({ sampleRate, blockSize, 2 });
}

// RMS of what `process` makes of the material, both channels, after one pass to settle.
template <typename Process>
double outputRms (Process&& process)
{
    const auto source = material();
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

double sorbelStageRms()
{
    SaturatorStage stage;
    prepareDefaultStage (stage);
    return outputRms ([&] (juce::AudioBuffer<float>& block) { stage.process (block); });
}

void runPeer (sorbel::bench::Lv2Peer& peer, juce::AudioBuffer<float>& block)
{
    juce::AudioBuffer<float> output (2, block.getNumSamples());
    peer.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(), block.getNumSamples());
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, output, c, 0, block.getNumSamples());
}

void peerCalfSaturator (benchmark::State& state)
{
    const std::map<std::string, float> settings { { "drive", 1.0f }, { "blend", 0.0f }, { "mix", 0.2f }, { "level_out", 1.0f } };
    sorbel::bench::Lv2Peer probe (peerUri, sampleRate, blockSize, settings);
    if (! probe.isLoaded())
    {
        state.SkipWithError ((probe.getError() + " (Calf Saturator: Debian package calf-plugins, LV2)").c_str());
        return;
    }
    const double unityRms = outputRms ([&] (juce::AudioBuffer<float>& block) { runPeer (probe, block); });

    auto matched = settings;
    matched["level_out"] = static_cast<float> (sorbelStageRms() / std::max (unityRms, 1.0e-9));
    sorbel::bench::Lv2Peer peer (peerUri, sampleRate, blockSize, matched);

    const auto source = material();
    sorbel::bench::runPeerBlocks (state, peer, source, blockSize);

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["output_rms"] = outputRms ([&] (juce::AudioBuffer<float>& block) { runPeer (peer, block); });
}

void sorbelSaturatorStage (benchmark::State& state)
{
    SaturatorStage stage;
    prepareDefaultStage (stage);
    const auto source = material();
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["output_rms"] = sorbelStageRms();
}

void sorbelChainSaturatorOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        setRaw (processor, id, 0.0f);
    setRaw (processor, sorbel::pid::satPower, 1.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = material();
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfSaturator)->Name ("SaturatorPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelSaturatorStage)->Name ("SaturatorStageBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainSaturatorOnly)->Name ("SaturatorChainOnly")->Unit (benchmark::kMicrosecond);
