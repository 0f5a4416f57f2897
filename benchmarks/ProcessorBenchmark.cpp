// The whole chain: MasteringChainProcessor::processBlock per stereo sample at 48 kHz with the
// default settings (every module on), in 512-sample host blocks. The processor needs JUCE's
// message manager for its asynchronous latency report.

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
    state.counters["cpu_seconds_per_audio_second"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (processorProcessBlock)->Unit (benchmark::kMicrosecond);
} // namespace
