// The chain's DC cut (on by default) on 512-sample stereo blocks of noise at +-0.5, 48 kHz,
// settled on: its recursion waits on each output before the next, so the cut alone takes about
// the time of that chain.
//   ChainDcCut/taps:0  the cut alone
//   ChainDcCut/taps:1  with the input meters' sums (peaks, single and double squares) taken
//                      after it, as the processor runs it

#include "dsp/common/DcCutStereo.h"

#include "BenchmarkSupport.h"

#include <cmath>

using namespace sorbel;

namespace
{
constexpr int blockSize = 512;

void dcCut (benchmark::State& state)
{
    const bool withTaps = state.range (0) != 0;
    // The processor's 3 Hz first-order high-pass at 48 kHz.
    const double k = std::tan (3.0 * juce::MathConstants<double>::pi / 48000.0);
    const double a = 1.0 / (1.0 + k), b = (1.0 - k) / (1.0 + k);
    DcCutStereoState filter;
    StereoSums sums;
    const DcCutOutputTaps taps { nullptr, nullptr, &sums, true };

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 37);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block)
    {
        runDcCutStereo (block.getWritePointer (0), block.getWritePointer (1), blockSize, a, b, 1.0f, filter, false,
                        withTaps ? taps : DcCutOutputTaps {});
        benchmark::DoNotOptimize (sums);
    });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

BENCHMARK (dcCut)->Name ("ChainDcCut")->ArgName ("taps")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
