// SORBEL's stereo width beside an open stereo tool, in one run on one machine: Calf Stereo Tools
// (Debian's calf-plugins, LV2, loaded through lilv) against SORBEL's WideStage at "Wide Amount"
// 1.6 with every other width setting at its default, and the whole chain with only the width on.
// At 1.6 over the full band SORBEL adds 1.6 times the side to the side and takes 0.6 of the mid
// out, then scales back to the input's energy; Calf gets the same side and mid levels (S Level
// 2.6, M Level 0.4) and an output gain that makes its output level (RMS) equal SORBEL's. The
// material is stereo with a common part: left = a + 0.4 b, right = a + 0.4 c for independent
// uniform noises a, b, c (+-0.35), at 48 kHz in 512-sample blocks.
//
// The time per item is the cost of one stereo sample; "cpu_seconds_per_audio_second" the share of
// one core; "output_rms" the level each delivered. The Calf row is skipped, with the reason, where
// the plug-in is not installed.

#include "dsp/fft/SorbelFftwFFT.h"
#include "dsp/width/WideStage.h"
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
constexpr float widthAmount = 1.6f;
constexpr const char* peerUri = "http://calf.sourceforge.net/plugins/StereoTools";

juce::AudioBuffer<float> material()
{
    const auto noise = sorbel::bench::makeNoise (3, blockSize * 64, 0.35f, 29);
    juce::AudioBuffer<float> stereo (2, noise.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < stereo.getNumSamples(); ++i)
            stereo.setSample (c, i, noise.getSample (0, i) + 0.4f * noise.getSample (c + 1, i));
    return stereo;
}

void prepareStage (WideStage& stage)
{
    // The plug-in's FFT engine, as the processor registers it before its first transform.
    sorbel::registerFftEngine();

    // What the parameter sync sets at the defaults with the amount moved: both bands open,
    // mono fade 0, partial widener in its default mode with nothing added, Mono Safe off.
    stage.amount = widthAmount;
    stage.monoAmount = 0.0f;
    stage.partialMode = 1;
    stage.partialWidener.mode = 1;
    stage.partialWidener.amount = 0.0f;
    stage.bandLowHz = stage.monoBandLowHz = 5.0f;
    stage.bandHighHz = stage.monoBandHighHz = 48000.0f;
    stage.partialWidener.bandLowHz = 5.0f;
    stage.partialWidener.bandHighHz = 48000.0f;
    stage.syncConvolution = true;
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
    WideStage stage;
    prepareStage (stage);
    return outputRms ([&] (juce::AudioBuffer<float>& block) { stage.process (block); });
}

void runPeer (sorbel::bench::Lv2Peer& peer, juce::AudioBuffer<float>& block)
{
    juce::AudioBuffer<float> output (2, block.getNumSamples());
    peer.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(), block.getNumSamples());
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, output, c, 0, block.getNumSamples());
}

void peerCalfStereoTools (benchmark::State& state)
{
    const std::map<std::string, float> settings { { "mode", 0.0f }, { "slev", 1.0f + widthAmount },
                                                  { "mlev", 2.0f - widthAmount }, { "level_out", 1.0f } };
    sorbel::bench::Lv2Peer probe (peerUri, sampleRate, blockSize, settings);
    if (! probe.isLoaded())
    {
        state.SkipWithError ((probe.getError() + " (Calf Stereo Tools: Debian package calf-plugins, LV2)").c_str());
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

void sorbelWidthStage (benchmark::State& state)
{
    WideStage stage;
    prepareStage (stage);
    const auto source = material();
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["output_rms"] = sorbelStageRms();
}

void sorbelChainWidthOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.diagnostics.eqThreadMode.store (2);
    for (const auto* id : sorbel::modulePowerIds)
        setRaw (processor, id, 0.0f);
    setRaw (processor, sorbel::pid::widePower, 1.0f);
    setRaw (processor, sorbel::pid::wideAmt, widthAmount);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = material();
    juce::MidiBuffer midi;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfStereoTools)->Name ("WidthPeerCalfStereoTools")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelWidthStage)->Name ("WidthStageBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainWidthOnly)->Name ("WidthChainOnly")->Unit (benchmark::kMicrosecond);
