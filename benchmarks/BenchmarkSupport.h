#pragma once

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The harness the stage benchmarks share: a seeded noise source and a loop that feeds a stage
// consecutive blocks of it, fresh copies each time, as a host would.
namespace sorbel::bench
{
/** Uncorrelated white noise on every channel, uniform in +-amplitude, the same for one seed. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> source (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            source.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return source;
}

/** Calls process (block) once per benchmark iteration on the next blockSize samples of source,
    wrapping at its end. */
template <typename Process>
void runBlocks (benchmark::State& state, const juce::AudioBuffer<float>& source, int blockSize, Process&& process)
{
    juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();
    }
}

/** Items are stereo samples: the time per item is the cost of one stereo sample. */
inline void countStereoSamples (benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * blockSize);
    state.counters["seconds_per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

/** The share of one core's real time: seconds of processing per second of audio. */
inline void countShareOfRealTime (benchmark::State& state, int blockSize, double sampleRate)
{
    state.counters["cpu_seconds_per_audio_second"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize / sampleRate,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace sorbel::bench
