// SaturatorStage::process per stereo sample at 48 kHz without oversampling, x2 and x8 (FIR),
// with the Tube model driven hard, tilt, band filters and the even/odd control on; and
// PartialAnalyzer::feed per sample (frame 2048, 64 peaks) on a tone-rich signal.

#include "dsp/partial/PartialAnalyzer.h"
#include "dsp/saturator/SaturatorStage.h"

#include "BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Builds a repeatable test signal: harmonics 1 to 12 of 110 Hz (up to 1320 Hz), each at 1/h of the
// fundamental's level, over a little noise. The fixed seed gives every run and argument the same
// samples.
juce::AudioBuffer<float> programme (int numChannels, int numSamples)
{
    juce::Random random (17);
    juce::AudioBuffer<float> source (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            // Channel 1 is tuned 0.1 % higher (110.11 Hz), so the two channels of a stereo source
            // differ.
            double tones = 0.0;
            for (int h = 1; h <= 12; ++h)
                tones += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * h * (1.0 + 0.001 * c) * i / sampleRate) / h;
            // nextFloat() lies in [0, 1), so the noise stays within +-0.05.
            source.setSample (c, i, static_cast<float> (0.2 * tones) + 0.05f * (2.0f * random.nextFloat() - 1.0f));
        }
    return source;
}

// Call it after the timing loop, when state.iterations() holds the final count. kIsRate divides
// the total samples by the elapsed time, and kInvert turns that into seconds per sample.
void setCounters (benchmark::State& state, int samplesPerIteration)
{
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * samplesPerIteration);
    state.counters["seconds_per_sample"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * samplesPerIteration,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void saturatorStageProcess (benchmark::State& state)
{
    SaturatorStage stage;
    // The argument is a power of two: 0, 1 and 3 give factors 1, 2 and 8.
    stage.oversamplingExponent = static_cast<int> (state.range (0));
    stage.oversamplingFir = true;
    stage.currentModel = 1;
    stage.drive = 7.0f;
    stage.mix = 0.8f;
    stage.tilt = 0.3f;
    stage.evenOdd = 0.2f;
    stage.bandLowHz = 40.0f;
    stage.bandHighHz = 16000.0f;
    // Runs after the fields above are set, so it already sees the chosen exponent and filter type.
    stage.prepare ({ sampleRate, blockSize, 2 });

    const auto source = programme (2, blockSize * 64);
    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });

    // Items are stereo samples.
    setCounters (state, blockSize);
}

void partialAnalyzerFeed (benchmark::State& state)
{
    PartialAnalyzer analyser;
    analyser.prepare (sampleRate, static_cast<int> (state.range (0)), 64);
    int frames = 0;
    analyser.frameCallback = [&frames] (const PartialAnalyzer::Frame&) { ++frames; };

    const auto source = programme (1, blockSize * 64);
    int offset = 0;
    for (auto _ : state)
    {
        analyser.feed (source.getReadPointer (0) + offset, blockSize);
        // The source holds 64 whole blocks (32768 samples), so the last read starts at 32256 and
        // the offset then returns to 0 without running past the end.
        offset = (offset + blockSize) % source.getNumSamples();
    }
    // Keeps the callback's count observable, so the compiler cannot drop it as unused.
    benchmark::DoNotOptimize (frames);

    // Items are mono samples.
    setCounters (state, blockSize);
}
} // namespace

BENCHMARK (saturatorStageProcess)->Name ("SaturatorStage")->ArgName ("exponent")->Arg (0)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (partialAnalyzerFeed)->Name ("PartialAnalyzerFeed")->ArgName ("frame")->Arg (1024)->Arg (2048)->Arg (4096)->Unit (benchmark::kMicrosecond);
