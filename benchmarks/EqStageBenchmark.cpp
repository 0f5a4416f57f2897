// EqStage::process per stereo sample at 48 kHz for each model family: NATURAL and DIGITAL with
// five bands (with and without a steep one, which brings in the 4x oversampler), LINEAR with and
// without a weighted band (single kernel or the 2 x 2 matrix), and PARTIAL F with two active
// partial bands. EqPairBands is the base-rate bands' cascade alone (runEqPairBands) on a stereo
// block, by band count and encoding (0 SSE2, sample by sample; 1 AVX, the wavefront from three
// bands on): the part of the NATURAL row that waits on the sections' recursions.

#include "dsp/eq/EqBandCascade.h"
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

void eqPairBands (benchmark::State& state)
{
    const int count = static_cast<int> (state.range (0));
    const auto encoding = state.range (1) != 0 ? Encoding::avx : Encoding::sse2;

    // The peer benchmark's five bands at 48 kHz, in band order.
    const EqBandSettings settings[] = { { 80.0f, 3.0f, 0.7f, true, 2 }, { 300.0f, -2.0f, 1.0f, true, 0 },
                                        { 1200.0f, 4.0f, 1.2f, true, 0 }, { 5000.0f, -3.0f, 2.0f, true, 0 },
                                        { 12000.0f, 2.0f, 0.7f, true, 1 } };
    EqSectionState states[eqMaxPairBands][2];
    EqPairBand bands[eqMaxPairBands];
    for (int j = 0; j < eqMaxPairBands; ++j)
    {
        bands[j].section[0] = bands[j].section[1] = EqStage::designBandCoefficients (settings[j], sampleRate, 0);
        bands[j].state[0] = &states[j][0];
        bands[j].state[1] = &states[j][1];
    }

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) {
        runEqPairBands (bands, count, block.getReadPointer (0), block.getReadPointer (1), block.getWritePointer (0),
                        block.getWritePointer (1), blockSize, encoding);
    });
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

// Arguments: bands, encoding (0 SSE2, 1 AVX where the build and processor have it).
BENCHMARK (eqPairBands)->Name ("EqPairBands")
    ->ArgNames ({ "bands", "avx" })
    ->ArgsProduct ({ { 1, 2, 3, 4, 5 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
