// CompressorStage::process per stereo sample at 48 kHz for each character, with the quality
// mode (2x oversampling) off and on, compressing hot noise by several dB.

#include "dsp/compressor/CompressorStage.h"

#include "BenchmarkSupport.h"

using namespace sorbel;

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

// Every character at the peer benchmarks' settings (threshold -18 dB, 2:1, 10/100 ms, 6 dB knee,
// no key filters or band: the form with the character's stock switches fixed), stereo.
void runAtPeerSettings (benchmark::State& state, CompressorStage::CoreEncoding widest)
{
    CompressorStage stage;
    stage.setWidestEncoding (widest);
    stage.character = static_cast<int> (state.range (0));
    stage.thresholdDb = -18.0f;
    stage.ratio = 2.0f;
    stage.attackMs = 10.0f;
    stage.releaseMs = 100.0f;
    stage.kneeDb = 6.0f;
    stage.keyHighPassHz = 5.0f;
    stage.keyLowPassHz = 48000.0f;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.prepare ({ sampleRate, blockSize, 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
}

void compressorStageAtPeerSettings (benchmark::State& state) { runAtPeerSettings (state, CompressorStage::CoreEncoding::avx512); }

// The same with the core's widest encoding capped (0 SSE2, 1 AVX, 2 AVX-512 allowed, which runs
// AVX; the processor's own choice where it lacks one), for timing an encoding this processor
// would not pick by itself.
void compressorStageAtPeerSettingsByEncoding (benchmark::State& state)
{
    runAtPeerSettings (state, static_cast<CompressorStage::CoreEncoding> (state.range (1)));
}
} // namespace

// Characters: 0 VCA, 1 BUS, 2 OPTO, 3 DIODE, 4 FET, 5 NEUTRAL, 6 PWM, 7 VARI-MU; hq 0 or 1.
BENCHMARK (compressorStageProcess)->Name ("CompressorStage")
    ->ArgNames ({ "character", "hq" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (compressorStageAtPeerSettings)->Name ("CompressorStageAtPeerSettings")
    ->ArgNames ({ "character" })
    ->DenseRange (0, 7)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (compressorStageAtPeerSettingsByEncoding)->Name ("CompressorStageAtPeerSettingsByEncoding")
    ->ArgNames ({ "character", "widest" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);
