#pragma once

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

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

/** The calling thread's CPU time in seconds. */
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

/** Writes one word in every cache line of `mebibytes` MiB (none for 0), as another program
    between two host blocks would: what the block held in the caches and the TLB is gone. */
inline void evictCaches (std::vector<std::uint64_t>& scratch, int mebibytes)
{
    scratch.resize (static_cast<size_t> (mebibytes) << 17);
    for (size_t i = 0; i < scratch.size(); i += 8)
        scratch[i] += i;
    benchmark::DoNotOptimize (scratch.data());
}

/** runBlocks at a host's pace: each block when a sound card would ask for it (the thread sleeps
    to the block's deadline, and the caches go cold meanwhile, as they do in a host), its time the
    thread's CPU time across process (block) alone. Needs UseManualTime(); sets
    "cpu_percent_of_a_core", the CPU time over the audio's duration. SORBEL_BENCH_EVICT_MIB=N
    also writes N MiB before each block, untimed: under a cache simulator (callgrind's
    --cache-sim, scripts/block-cache-lines.sh) each block then starts with nothing of its own in
    the caches, and its last-level misses count the cache lines it touches. */
template <typename Process>
void runBlocksPaced (benchmark::State& state, const juce::AudioBuffer<float>& source, int blockSize, double sampleRate,
                     Process&& process)
{
    using Clock = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
    const auto* evictSetting = std::getenv ("SORBEL_BENCH_EVICT_MIB");
    const int evictMiB = evictSetting != nullptr ? std::max (0, std::atoi (evictSetting)) : 0;
    std::vector<std::uint64_t> scratch;
    int offset = 0;
    double total = 0.0;
    auto deadline = Clock::now();
    for (auto _ : state)
    {
        // The host's block is fresh in the caches, as a host's just-written input would be.
        if (evictMiB > 0)
            evictCaches (scratch, evictMiB);
        for (int c = 0; c < source.getNumChannels(); ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        const auto before = threadCpuSeconds();
        process (block);
        const auto spent = threadCpuSeconds() - before;
        state.SetIterationTime (spent);
        total += spent;
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset = (offset + blockSize) % source.getNumSamples();

        deadline += blockDuration;
        if (Clock::now() - deadline > 4 * blockDuration)
            deadline = Clock::now();
        else
            std::this_thread::sleep_until (deadline);
    }
    const auto audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["cpu_percent_of_a_core"] = audioSeconds > 0.0 ? 100.0 * total / audioSeconds : 0.0;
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
