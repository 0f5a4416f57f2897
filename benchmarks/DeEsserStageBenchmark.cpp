// DeEsserStage::process per stereo sample at 48 kHz, for the bell (PEAK), a split mode, a
// linear-phase mode, SP ADAPT and PEAK with HQ, on noise loud enough to keep the detector working.

#include "dsp/deesser/DeEsserStage.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void deEsserProcess (benchmark::State& state)
{
    DeEsserStage unit;
    unit.mode = static_cast<int> (state.range (0));
    unit.phase = static_cast<int> (state.range (1));
    unit.hq = state.range (2) != 0;
    unit.thresholdDb = -30.0f;
    unit.ratio = 4.0f;
    unit.maxReductionGain = 1.5849e-5f;
    unit.prepare ({ sampleRate, blockSize, 2 });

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
        unit.process (block);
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

// Arguments: mode (0 PEAK, 2 PEAK 48, 7 PEAK 128, 5 SP ADAPT), phase (1 NAT, 2 LIN), HQ.
BENCHMARK (deEsserProcess)
    ->ArgNames ({ "mode", "phase", "hq" })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 2, 1, 0 })
    ->Args ({ 7, 1, 0 })
    ->Args ({ 0, 2, 0 })
    ->Args ({ 5, 1, 0 })
    ->Args ({ 0, 1, 1 })
    ->Unit (benchmark::kMicrosecond);
