// CompressorStage::process per stereo sample at 48 kHz for each character, with the quality
// mode (2x oversampling) off and on, compressing hot noise by several dB.

#include "dsp/compressor/CompressorStage.h"

#include "BenchmarkSupport.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void compressorStageProcess (benchmark::State& state)
{
    CompressorStage stage;
    stage.character = static_cast<int> (state.range (0));
    stage.requestedQuality = state.range (1) != 0;
    stage.thresholdDb = -24.0f;
    stage.ratio = 4.0f;
    stage.development = 0.5f;
    stage.prepare ({ sampleRate, blockSize, 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 23);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

// Characters: 0 VCA, 1 BUS, 2 OPTO, 3 DIODE, 4 FET, 5 NEUTRAL, 6 PWM, 7 VARI-MU; hq 0 or 1.
BENCHMARK (compressorStageProcess)->Name ("CompressorStage")
    ->ArgNames ({ "character", "hq" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
