// The whole chain: MasteringChainProcessor::processBlock per stereo frame at 48 kHz in 512-sample
// host blocks, on uncorrelated white noise at +-0.3. The processor needs JUCE's message manager for
// its asynchronous latency report.
//
// Which modules do real DSP today: the limiter (engine B, LimiterCore; engine A's core likewise)
// and the width stage's Mono Safe. The EQ, compressor, saturator and de-esser run their block
// bookkeeping (setting take-overs, fades, flags) but pass the audio through untouched, so
// "defaults" below costs the limiter plus the block driver, not a full chain.
//   processorProcessBlock/defaults  - every module at its default (on where the default is on)
//   processorProcessBlock/modulesOff - every module's power off: the block driver alone (DC cut,
//                                      input gain, input and output meters, loudness, the output
//                                      stage's true-peak measurement, analysis feeds)

#include "processor/ChainIds.h"
#include "processor/MasteringChainProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void processorProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    if (state.range (0) == 0)
        for (const auto* id : sorbel::modulePowerIds)
            if (auto* parameter = processor.getValueTreeState().getParameter (id))
                parameter->setValueNotifyingHost (0.0f);

    juce::Random random (5);
    juce::AudioBuffer<float> source (2, blockSize * 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
    state.counters["seconds_per_stereo_frame"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["cpu_seconds_per_audio_second"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (processorProcessBlock)->ArgName ("defaults")->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (processorProcessBlock)->ArgName ("modulesOff")->Arg (0)->Unit (benchmark::kMicrosecond);
} // namespace
