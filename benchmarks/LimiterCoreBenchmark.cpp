// LimiterCore::process per stereo sample at 48 kHz in 512-sample blocks, for each mode that
// engine B runs, at the plug-in's defaults (inter-sample-peak detection 2^3, release 60 ms, impact
// 0, stereo release 0.5, ceiling -0.3 dB) with stereo link 1 (the default) and 0.4 (per-channel
// detection and peak windows). Material: uncorrelated stereo white noise, uniform in +-0.5, with
// +6 dB of input gain, so the limiter reduces gain all the time (about 3-6 dB) and every stage runs.

#include "dsp/limiter/LimiterCore.h"

#include "BenchmarkSupport.h"

using namespace sorbel;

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

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { core.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

// Modes: 0 "-", 1 STANDARD, 2 PRESSURE, 4 CLEAN (which always runs linked); link in percent.
BENCHMARK (limiterCoreProcess)->Name ("LimiterCore")
    ->ArgNames ({ "mode", "link" })
    ->Args ({ 1, 100 })
    ->Args ({ 1, 40 })
    ->Args ({ 0, 100 })
    ->Args ({ 0, 40 })
    ->Args ({ 2, 100 })
    ->Args ({ 2, 40 })
    ->Args ({ 4, 100 })
    ->Unit (benchmark::kMicrosecond);
