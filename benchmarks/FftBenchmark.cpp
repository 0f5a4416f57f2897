// A real forward + inverse transform through juce::dsp::FFT at 2048 and 16384 points, on JUCE's
// own fallback engine and on the plug-in's FFTW engine.
//
// JUCE keeps the best engine for good once it is registered, so the fallback runs must come
// first: they are registered first here and this file sorts before every benchmark that builds
// a processor (which registers the engine). A fallback run that finds the engine already in
// place reports an error instead of a wrong figure.

#include "dsp/fft/SorbelFftwFFT.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <vector>

using namespace sorbel;

namespace
{
void realForwardInverse (benchmark::State& state, bool wantEngine)
{
    if (wantEngine)
        sorbel::registerFftEngine();

    const auto order = static_cast<int> (state.range (0));
    const auto before = sorbel::fftEngineInstancesCreated();
    juce::dsp::FFT fft (order);
    const bool onEngine = sorbel::fftEngineInstancesCreated() != before;
    if (onEngine != wantEngine)
    {
        state.SkipWithError (wantEngine ? "the FFTW engine did not serve this size" : "the engine was registered before this run");
        return;
    }

    const auto n = 1 << order;
    juce::Random random (5);
    std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = 2.0f * random.nextFloat() - 1.0f;

    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}

void fftFallbackForwardInverse (benchmark::State& state) { realForwardInverse (state, false); }
void fftEngineForwardInverse (benchmark::State& state) { realForwardInverse (state, true); }
} // namespace

BENCHMARK (fftFallbackForwardInverse)->Name ("FftFallbackForwardInverse")->ArgName ("order")->Arg (11)->Arg (14)->Unit (benchmark::kMicrosecond);
BENCHMARK (fftEngineForwardInverse)->Name ("FftEngineForwardInverse")->ArgName ("order")->Arg (11)->Arg (14)->Unit (benchmark::kMicrosecond);
