// LimiterCore::process per stereo sample at 48 kHz, for each mode that engine B runs, with the
// processor's default inter-sample-peak detection (2^3) on programme-like hot noise.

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

// Modes: 0 "-", 1 STANDARD, 2 PRESSURE, 4 CLEAN.
BENCHMARK (limiterCoreProcess)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
