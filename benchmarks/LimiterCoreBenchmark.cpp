// LimiterCore::process per stereo sample at 48 kHz in 512-sample blocks, for each mode that
// engine B runs, at the plug-in's defaults (inter-sample-peak detection 2^3, release 60 ms, impact
// 0, stereo release 0.5, ceiling -0.3 dB) with stereo link 1 (the default) and 0.4 (per-channel
// detection and peak windows). Material: uncorrelated stereo white noise, uniform in +-0.5, with
// +6 dB of input gain, so the limiter reduces gain all the time (about 3-6 dB) and every stage runs.

#include "dsp/limiter/LimiterCore.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void limiterCoreProcess (benchmark::State& state)
{
    LimiterCore core;
    core.mode = static_cast<int> (state.range (0));
    core.stereoLink = static_cast<float> (state.range (1)) / 100.0f;
    core.oversamplingExponent = 3;
    core.setGainDb (6.0f);
    core.prepare ({ sampleRate, blockSize, 2 });

    juce::Random random (17);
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
        core.process (block);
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

// Modes: 0 "-", 1 STANDARD, 2 PRESSURE, 4 CLEAN (which always runs linked); link in percent.
BENCHMARK (limiterCoreProcess)
    ->ArgNames ({ "mode", "link" })
    ->Args ({ 1, 100 })
    ->Args ({ 1, 40 })
    ->Args ({ 0, 100 })
    ->Args ({ 0, 40 })
    ->Args ({ 2, 100 })
    ->Args ({ 2, 40 })
    ->Args ({ 4, 100 })
    ->Unit (benchmark::kMicrosecond);
