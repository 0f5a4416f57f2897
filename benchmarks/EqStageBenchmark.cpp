// EqStage::process per stereo sample at 48 kHz for each model family: NATURAL and DIGITAL with
// five bands (with and without a steep one, which brings in the 4x oversampler), LINEAR with and
// without a weighted band (single kernel or the 2 x 2 matrix), and PARTIAL F with two active
// partial bands.

#include "dsp/eq/EqStage.h"
#include "dsp/fft/SorbelFftwFFT.h"

#include "BenchmarkSupport.h"

#include <memory>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void eqProcess (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const bool weighted = state.range (1) != 0;
    const bool steep = state.range (2) != 0;

    // The plug-in's FFT engine, as the processor registers it before any module is built.
    sorbel::registerFftEngine();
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

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { eq->process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

// Arguments: model (0 NATURAL, 1 DIGITAL, 4 LINEAR, 11 PARTIAL F), a weighted band, a steep band.
BENCHMARK (eqProcess)->Name ("EqStage")
    ->ArgNames ({ "model", "weighted", "steep" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 1, 0, 1 })
    ->Args ({ 4, 0, 1 })
    ->Args ({ 4, 1, 1 })
    ->Args ({ 11, 0, 0 })
    ->Unit (benchmark::kMicrosecond);
