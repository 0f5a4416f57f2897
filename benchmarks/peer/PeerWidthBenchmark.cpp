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
#include "processor/ParameterIds.h"

#include "PeerSupport.h"

using namespace sorbel;

namespace
{
using sorbel::bench::peers::width::amount;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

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
    stage.amount = amount;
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

double sorbelStageRms()
{
    WideStage stage;
    prepareStage (stage);
    return sorbel::bench::outputRms (material(), blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
}

void peerCalfStereoTools (benchmark::State& state)
{
    sorbel::bench::runLevelMatchedPeerRow (state, sorbel::bench::peers::width::calfStereoTools(), material(), blockSize,
                                           sampleRate, sorbelStageRms());
}

void sorbelWidthStage (benchmark::State& state)
{
    WideStage stage;
    prepareStage (stage);
    sorbel::bench::runBlocks (state, material(), blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
    state.counters["output_rms"] = sorbelStageRms();
}

void sorbelChainWidthOnly (benchmark::State& state)
{
    sorbel::bench::runChainWithOnly (state, sorbel::moduleWidth, { { sorbel::pid::wideAmt, amount } }, material(), blockSize,
                                     sampleRate);
}
} // namespace

BENCHMARK (peerCalfStereoTools)->Name ("WidthPeerCalfStereoTools")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelWidthStage)->Name ("WidthStageBesidePeer")->Unit (benchmark::kMicrosecond);
BENCHMARK (sorbelChainWidthOnly)->Name ("WidthChainOnly")->Unit (benchmark::kMicrosecond);
