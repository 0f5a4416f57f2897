// The smooth limiter engine per 512-sample stereo block at 48 kHz on hot noise (+12 dB into a
// -1 dB ceiling), its partial stage's channel 1 on this thread or on a helper thread.

#include "dsp/common/ParHelper.h"
#include "dsp/limiter/SmoothLimiterEngine.h"

#include "BenchmarkSupport.h"
#include "SmoothEngineSetup.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void smoothEngineBlock (benchmark::State& state)
{
    const bool split = state.range (0) != 0;

    auto engine = sorbel::bench::makeHotSmoothEngine (sampleRate, blockSize);

    sorbel::ParHelper helper ("smooth benchmark helper");
    if (split)
        sorbel::bench::useHelperThread (*engine, helper, sampleRate, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 5);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { engine->process (block); });
    // Share of one core's real time: the block's duration is 512 / 48000 s = 10.667 ms.
    state.counters["realtime_share"] = benchmark::Counter (static_cast<double> (blockSize) / sampleRate,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
    helper.stop();
}

// The same blocks at a host's pace: one every 10.67 ms, the thread asleep in between (the caches
// go cold, as in a host); "cpu_percent_of_a_core" is the thread's CPU time in process over the
// audio's duration.
void smoothEngineBlockPaced (benchmark::State& state)
{
    auto engine = sorbel::bench::makeHotSmoothEngine (sampleRate, blockSize);
    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 5);
    sorbel::bench::runBlocksPaced (state, source, blockSize, sampleRate, [&] (juce::AudioBuffer<float>& block) { engine->process (block); });
}

BENCHMARK (smoothEngineBlockPaced)->Name ("LimiterSmoothBlockPaced")->Iterations (1500)->UseManualTime()->Unit (benchmark::kMicrosecond);

BENCHMARK (smoothEngineBlock)->Name ("LimiterSmoothBlock")->ArgName ("helper")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
