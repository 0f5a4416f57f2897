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

#include "PeerSupport.h"

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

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

double sorbelStageRms()
{
    SaturatorStage stage;
    prepareDefaultStage (stage);
    return sorbel::bench::outputRms (material(), blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
}

void peerCalfSaturator (benchmark::State& state)
{
    sorbel::bench::runLevelMatchedPeerRow (state, sorbel::bench::peers::saturator::calf(), material(), blockSize, sampleRate,
                                           sorbelStageRms());
}

void sorbelSaturatorStage (benchmark::State& state)
{
    SaturatorStage stage;
    prepareDefaultStage (stage);
    sorbel::bench::runBlocks (state, material(), blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["output_rms"] = sorbelStageRms();
}

void sorbelChainSaturatorOnly (benchmark::State& state)
{
    sorbel::bench::runChainWithOnly (state, sorbel::moduleSaturator, {}, material(), blockSize, sampleRate);
}
} // namespace

BENCHMARK (peerCalfSaturator)->Name ("SaturatorPeerCalf")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelSaturatorStage)->Name ("SaturatorStageBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainSaturatorOnly)->Name ("SaturatorChainOnly")->Unit (benchmark::kMicrosecond);
