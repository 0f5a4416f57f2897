// CompressorStage::process per stereo sample at 48 kHz for each character, with the quality
// mode (2x oversampling) off and on, compressing hot noise by several dB.

#include "dsp/compressor/CompressorStage.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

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

    juce::Random random (23);
    juce::AudioBuffer<float> source (2, blockSize * 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> block (2, blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        stage.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }

    // Items are stereo samples: the time per item is the cost of one stereo sample.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
    state.counters["seconds_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
} // namespace

// Characters: 0 VCA, 1 BUS, 2 OPTO, 3 DIODE, 4 FET, 5 NEUTRAL, 6 PWM, 7 VARI-MU; hq 0 or 1.
BENCHMARK (compressorStageProcess)
    ->ArgNames ({ "character", "hq" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
