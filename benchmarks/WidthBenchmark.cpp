// The width stage per stereo sample at 48 kHz, and its synchronous convolver against JUCE's
// convolution on the same 2048-tap response, both in host blocks of 128 and 512 samples.

#include "dsp/width/WideStage.h"

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;

std::vector<float> response()
{
    // A windowed-sinc band-pass shape: what matters here is the length, not the values.
    std::vector<float> taps (WideStage::responseLength);
    for (size_t i = 0; i < taps.size(); ++i)
    {
        const double x = static_cast<double> (i) - 1024.0;
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * static_cast<double> (i) / 2047.0);
        taps[i] = static_cast<float> (window * (x == 0.0 ? 0.1 : std::sin (0.1 * juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x)));
    }
    return taps;
}

void setItems (benchmark::State& state, int blockSize)
{
    // items_per_second is (stereo) samples per second: 1e9 / it is the cost per sample in ns.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
}

// Widening band 200 Hz .. 8 kHz with amount 1.2, MONO FADE 0.5 below 150 Hz, Mono Safe on.
void widthStagePerStereoSample (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const bool sync = state.range (1) != 0;
    const bool partials = state.range (2) != 0;

    WideStage stage;
    stage.syncConvolution = sync;
    stage.amount = 1.2f;
    stage.monoAmount = 0.5f;
    stage.bandLowHz = 200.0f;
    stage.bandHighHz = 8000.0f;
    stage.monoBandLowHz = 5.0f;
    stage.monoBandHighHz = 150.0f;
    stage.monoSafeOn = true;
    if (partials)
    {
        stage.partialWidener.mode = 1;
        stage.partialWidener.amount = 0.5f;
    }
    stage.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 11);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    setItems (state, blockSize);
}

// One stereo engine on a 2048-tap response: the synchronous convolver.
void syncConvolverStereo (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto taps = response();
    SyncConvolver convolver;
    convolver.prepare (2, WideStage::responseLength);
    convolver.loadResponse (taps.data(), static_cast<int> (taps.size()));

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 11);
    juce::AudioBuffer<float> block (2, blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        convolver.process (block.getArrayOfWritePointers(), blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
    setItems (state, blockSize);
}

// The same with JUCE's convolution (zero latency, as the width stage builds it).
void juceConvolutionStereo (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto taps = response();
    juce::dsp::Convolution convolution;
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    juce::AudioBuffer<float> ir (1, static_cast<int> (taps.size()));
    ir.copyFrom (0, 0, taps.data(), static_cast<int> (taps.size()));
    convolution.loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    // Let the loader thread install the response and the crossfade finish before timing.
    juce::AudioBuffer<float> block (2, blockSize);
    for (int i = 0; i < 2000 && convolution.getCurrentIRSize() != static_cast<int> (taps.size()); ++i)
    {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
        juce::Thread::sleep (1);
    }
    for (int i = 0; i < static_cast<int> (sampleRate * 0.1) / blockSize + 1; ++i)
    {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 11);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
    setItems (state, blockSize);
}

BENCHMARK (widthStagePerStereoSample)->Name ("WidthStage")->ArgNames ({ "block", "sync", "partials" })
    ->Args ({ 512, 1, 0 })->Args ({ 512, 0, 0 })->Args ({ 128, 1, 0 })->Args ({ 512, 1, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (syncConvolverStereo)->Name ("WidthSyncConvolver")->ArgName ("block")->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceConvolutionStereo)->Name ("WidthJuceConvolution")->ArgName ("block")->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace
