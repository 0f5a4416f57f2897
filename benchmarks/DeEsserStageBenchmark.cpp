// DeEsserStage::process per stereo sample at 48 kHz, for the bell (PEAK), a split mode, a
// linear-phase mode, SP ADAPT and PEAK with HQ, on noise loud enough to keep the detector working.

#include "dsp/deesser/DeEsserStage.h"

#include "BenchmarkSupport.h"

using namespace sorbel;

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

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 17);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { unit.process (block); });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

// Arguments: mode (0 PEAK, 2 PEAK 48, 7 PEAK 128, 5 SP ADAPT), phase (1 NAT, 2 LIN), HQ.
BENCHMARK (deEsserProcess)->Name ("DeEsserStage")
    ->ArgNames ({ "mode", "phase", "hq" })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 2, 1, 0 })
    ->Args ({ 7, 1, 0 })
    ->Args ({ 0, 2, 0 })
    ->Args ({ 5, 1, 0 })
    ->Args ({ 0, 1, 1 })
    ->Unit (benchmark::kMicrosecond);
