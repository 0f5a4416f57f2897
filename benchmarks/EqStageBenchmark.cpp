// EqStage::process per stereo sample at 48 kHz for each model family: NATURAL and DIGITAL with
// five bands (with and without a steep one, which brings in the 4x oversampler), LINEAR with and
// without a weighted band (single kernel or the 2 x 2 matrix), and PARTIAL F with two active
// partial bands.

#include "dsp/eq/EqStage.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void eqProcess (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const bool weighted = state.range (1) != 0;
    const bool steep = state.range (2) != 0;

    auto eq = std::make_unique<EqStage>();
    eq->model = eq->pendingModel = model;
    eq->prepare ({ sampleRate, blockSize, 2 });
    eq->setBand (0, 80.0f, 3.0f, 0.7f, true, 2);
    eq->setBand (1, 300.0f, -2.0f, 1.0f, true, 0);
    eq->setBand (2, 1200.0f, 4.0f, 1.2f, true, steep ? 4 : 0);
    eq->setBand (3, 5000.0f, -3.0f, 2.0f, true, 0);
    eq->setBand (4, 12000.0f, 2.0f, 0.7f, true, 1);
    if (weighted)
        eq->setBandWeight (1, 0.5f, true);

    PartialEqStage::Band low { true, 300.0f, -0.5f, 2.0f, false }, high { true, 2000.0f, 0.5f, 2.0f, false };
    eq->unitS1.bands[0] = low;
    eq->unitS3.bands[1] = high;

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
        eq->process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
    state.counters["seconds_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
} // namespace

// Arguments: model (0 NATURAL, 1 DIGITAL, 4 LINEAR, 11 PARTIAL F), a weighted band, a steep band.
BENCHMARK (eqProcess)
    ->ArgNames ({ "model", "weighted", "steep" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 1, 0, 1 })
    ->Args ({ 4, 0, 1 })
    ->Args ({ 4, 1, 1 })
    ->Args ({ 11, 0, 0 })
    ->Unit (benchmark::kMicrosecond);
