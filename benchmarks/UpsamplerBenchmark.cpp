// Up-sampling only, per stereo sample in 512-sample blocks of white noise at +-0.5: the polyphase
// IIR up-sampler against juce::dsp::Oversampling with the same stages (filterHalfBandPolyphaseIIR,
// maximum quality), for the factors the meters (4x) and the limiter's detection (2x to 16x) use.
//   engine:0 juce::dsp::Oversampling<float>::processSamplesUp
//   engine:1 PolyphaseIirUpsampler::processSamplesUp

#include "dsp/common/PolyphaseIirUpsampler.h"

#include "BenchmarkSupport.h"

using namespace sorbel;

namespace
{
constexpr int blockSize = 512;

void upsamplerProcessSamplesUp (benchmark::State& state)
{
    const bool own = state.range (0) != 0;
    const int exponent = static_cast<int> (state.range (1));
    const int channels = static_cast<int> (state.range (2));

    PolyphaseIirUpsampler upsampler;
    upsampler.prepare (channels, exponent, blockSize);
    juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels), static_cast<size_t> (exponent),
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (blockSize);

    const auto source = sorbel::bench::makeNoise (channels, blockSize * 64, 0.5f, 23);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block)
    {
        const juce::dsp::AudioBlock<const float> in (block.getArrayOfReadPointers(), static_cast<size_t> (channels),
                                                     static_cast<size_t> (blockSize));
        const auto up = own ? upsampler.processSamplesUp (in) : reference.processSamplesUp (in);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
    });
    sorbel::bench::countStereoSamples (state, blockSize);
}
} // namespace

BENCHMARK (upsamplerProcessSamplesUp)->Name ("SaturatorUpsampler")
    ->ArgNames ({ "engine", "exponent", "channels" })
    ->ArgsProduct ({ { 0, 1 }, { 1, 2, 3, 4 }, { 2 } })
    ->Args ({ 0, 2, 1 })
    ->Args ({ 1, 2, 1 })
    ->Unit (benchmark::kMicrosecond);
