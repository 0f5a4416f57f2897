// The chain's always-running meters, per stereo sample in 512-sample blocks of white noise at
// +-0.5 at 48 kHz:
//   TruePeak/engine:0  the 4x up-sampler writing its samples, then the largest magnitude scanned
//   TruePeak/engine:1  the 4x up-sampler's peak reading (both stages in one pass, nothing written)
//   KWeighting/meters:1  one momentary loudness meter (the integrated measurement's filter cost)
//   KWeighting/meters:2  the input and output meters one after the other
//   KWeighting/meters:3  the input and output meters together (four lanes where AVX exists)
//   KWeighting/meters:4  the same with the 4x peak reading of the output in the same pass, in the
//                        encoding the output stage uses (AVX where the processor has it)
//   KWeighting/meters:5  the same with both meters fed the same block from the same states, as
//                        the chain with every module off feeds them

#include "dsp/common/PolyphaseIirUpsampler.h"
#include "dsp/loudness/KWeightingPaired.h"
#include "dsp/loudness/MomentaryLoudnessMeter.h"

#include "BenchmarkSupport.h"

using namespace sorbel;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

void truePeak (benchmark::State& state)
{
    const bool peakReading = state.range (0) != 0;
    PolyphaseIirUpsampler upsampler;
    upsampler.prepare (2, 2, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 29);
    float peak = 0.0f;
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block)
    {
        const juce::dsp::AudioBlock<const float> in (block.getArrayOfReadPointers(), 2, static_cast<size_t> (blockSize));
        if (peakReading)
        {
            peak = upsampler.largestMagnitudeUp (in, 0.0f);
        }
        else
        {
            const auto up = upsampler.processSamplesUp (in);
            peak = 0.0f;
            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (up.getChannelPointer (c), static_cast<int> (up.getNumSamples()));
                peak = juce::jmax (peak, -range.getStart(), range.getEnd());
            }
        }
        benchmark::DoNotOptimize (peak);
    });
    sorbel::bench::countStereoSamples (state, blockSize);
}

void kWeighting (benchmark::State& state)
{
    const auto mode = state.range (0);
    MomentaryLoudnessMeter input, output;
    input.prepare (sampleRate);
    output.prepare (sampleRate);
    PolyphaseIirUpsampler upsampler;
    upsampler.useEncodingUpTo (Encoding::avx);
    upsampler.prepare (2, 2, blockSize);

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.5f, 31);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block)
    {
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        if (mode >= 4)
        {
            // Meters:5 feeds the output meter the input meter's block.
            const float* outLeft = mode == 5 ? left : right;
            const float* outRight = mode == 5 ? right : left;
            KWeightingBesidePeak peak;
            const bool beside = upsampler.pairPeakKernel (peak.kernel);
            peak.left = outLeft;
            peak.right = outRight;
            MomentaryLoudnessMeter::processTogether (input, left, right, output, outLeft, outRight, blockSize, nullptr,
                                                     beside ? &peak : nullptr, Encoding::avx);
            upsampler.endPeakBlock();
            benchmark::DoNotOptimize (peak.largest);
        }
        else if (mode == 3)
        {
            MomentaryLoudnessMeter::processTogether (input, left, right, output, right, left, blockSize);
        }
        else
        {
            input.process (left, right, blockSize);
            if (mode == 2)
                output.process (right, left, blockSize);
        }
        benchmark::DoNotOptimize (input.getSlidingPower());
    });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

BENCHMARK (truePeak)->Name ("ChainTruePeak")->ArgName ("engine")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (kWeighting)->Name ("ChainKWeighting")->ArgName ("meters")->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Arg (5)->Unit (benchmark::kMicrosecond);
