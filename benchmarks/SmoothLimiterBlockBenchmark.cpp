// The smooth limiter engine at small host blocks: the cost of each block, not only the mean. A
// hop of its partial stage is 512 samples, so at 32, 64 and 128 samples a hop spans 16, 8 and 4
// blocks; work done once per hop shows as one expensive block among cheap ones. At 512 a block
// is a hop, and only there does the helper thread take channel 1.
//
// Counters, per stereo block at 48 kHz on hot noise (+12 dB into a -1 dB ceiling):
//   mean_us           mean time of a block on the audio thread
//   worst_phase_us    the largest, over the block's position within the hop, of the median
//                     block time at that position: the structural peak, free of scheduler noise
//   worst_over_mean   worst_phase_us / mean_us
//   p99_us, max_us    of all blocks (these include whatever else the machine was doing)
//   cpu_mean_us, cpu_worst_phase_us, cpu_worst_over_mean
//                     the same three in the thread's CPU time, which time spent descheduled
//                     does not inflate
//   process_cpu_share CPU time of the whole process (audio and helper threads) per second of
//                     audio, 1 = one core
//
// Times on a loaded machine are noisy; scripts/smooth-block-instructions.sh runs the helper-off
// rows under callgrind and gives the same figures in instructions per block, which do not move
// with the load. "SORBEL_SMOOTH_BENCH_HOPS" sets the hops per run (default 400);
// "SORBEL_SMOOTH_BENCH_POSITIONS" prints each run's median thread CPU time at every position of
// the hop (µs) to stderr, which shows where the dearest position's work comes from.

#include "dsp/common/ParHelper.h"
#include "dsp/limiter/SmoothLimiterEngine.h"

#include "BenchmarkSupport.h"
#include "SmoothEngineSetup.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int hopSize = SmoothLimiterEngine::partialFrameSize / 4;

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + 1.0e-6 * static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void smoothEngineBlockCosts (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const bool split = state.range (1) != 0;
    const int blocksPerHop = std::max (1, hopSize / blockSize);
    const char* hopsText = std::getenv ("SORBEL_SMOOTH_BENCH_HOPS");
    const int hops = hopsText != nullptr ? std::max (1, std::atoi (hopsText)) : 400;   // 400: about 4.3 s
    const int blocksPerRun = blocksPerHop * hops;

    auto engine = sorbel::bench::makeHotSmoothEngine (sampleRate, blockSize);

    sorbel::ParHelper helper ("smooth block benchmark helper");
    if (split)
        sorbel::bench::useHelperThread (*engine, helper, sampleRate, blockSize);

    const auto source = sorbel::bench::makeNoise (2, hopSize * 64, 0.5f, 5);
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<double> times ((size_t) blocksPerRun), cpuTimes ((size_t) blocksPerRun);
    std::vector<double> phase;
    double cpuSeconds = 0.0, audioSeconds = 0.0;
    double meanSum = 0.0, worstSum = 0.0, p99Sum = 0.0, maxSum = 0.0, cpuMeanSum = 0.0, cpuWorstSum = 0.0;
    int runs = 0;
    int offset = 0;

    // Settle past the stage's latency before anything is timed.
    for (int b = 0; b < 4 * SmoothLimiterEngine::partialFrameSize / blockSize; ++b)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, offset, blockSize);
        engine->process (block);
        offset = (offset + blockSize) % source.getNumSamples();
    }

    for (auto _ : state)
    {
        const double cpuStart = processCpuSeconds();
        for (int b = 0; b < blocksPerRun; ++b)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, offset, blockSize);
            const double cpuBefore = sorbel::bench::threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            engine->process (block);
            const auto end = std::chrono::steady_clock::now();
            cpuTimes[(size_t) b] = 1.0e6 * (sorbel::bench::threadCpuSeconds() - cpuBefore);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            times[(size_t) b] = std::chrono::duration<double, std::micro> (end - start).count();
            offset = (offset + blockSize) % source.getNumSamples();
        }
        cpuSeconds += processCpuSeconds() - cpuStart;
        audioSeconds += blocksPerRun * blockSize / sampleRate;

        const auto meanOf = [blocksPerRun] (const std::vector<double>& t)
        {
            double sum = 0.0;
            for (double x : t)
                sum += x;
            return sum / blocksPerRun;
        };
        const auto worstPhaseOf = [&] (const std::vector<double>& t)
        {
            double worst = 0.0;
            for (int p = 0; p < blocksPerHop; ++p)
            {
                phase.clear();
                for (int b = p; b < blocksPerRun; b += blocksPerHop)
                    phase.push_back (t[(size_t) b]);
                std::nth_element (phase.begin(), phase.begin() + (long) phase.size() / 2, phase.end());
                worst = std::max (worst, phase[phase.size() / 2]);
            }
            return worst;
        };
        if (std::getenv ("SORBEL_SMOOTH_BENCH_POSITIONS") != nullptr)
        {
            for (int p = 0; p < blocksPerHop; ++p)
            {
                phase.clear();
                for (int b = p; b < blocksPerRun; b += blocksPerHop)
                    phase.push_back (cpuTimes[(size_t) b]);
                std::nth_element (phase.begin(), phase.begin() + (long) phase.size() / 2, phase.end());
                std::fprintf (stderr, "%d:%.0f ", p, phase[phase.size() / 2]);
            }
            std::fprintf (stderr, " (mean %.0f)\n", meanOf (cpuTimes));
        }
        const double mean = meanOf (times);
        const double worstPhase = worstPhaseOf (times);
        cpuMeanSum += meanOf (cpuTimes);
        cpuWorstSum += worstPhaseOf (cpuTimes);

        auto sorted = times;
        std::sort (sorted.begin(), sorted.end());
        meanSum += mean;
        worstSum += worstPhase;
        p99Sum += sorted[(size_t) (0.99 * (blocksPerRun - 1))];
        maxSum += sorted.back();
        ++runs;
    }

    state.counters["mean_us"] = meanSum / runs;
    state.counters["worst_phase_us"] = worstSum / runs;
    state.counters["worst_over_mean"] = worstSum / meanSum;
    state.counters["p99_us"] = p99Sum / runs;
    state.counters["max_us"] = maxSum / runs;
    state.counters["process_cpu_share"] = cpuSeconds / audioSeconds;
    state.counters["cpu_mean_us"] = cpuMeanSum / runs;
    state.counters["cpu_worst_phase_us"] = cpuWorstSum / runs;
    state.counters["cpu_worst_over_mean"] = cpuWorstSum / cpuMeanSum;
    helper.stop();
}

BENCHMARK (smoothEngineBlockCosts)->Name ("LimiterSmoothBlockCosts")
    ->ArgNames ({ "block", "helper" })
    ->ArgsProduct ({ { 32, 64, 128, 512 }, { 0, 1 } })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
