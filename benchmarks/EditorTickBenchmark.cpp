// EditorTick: what the editor's periodic duty costs the message thread apart from painting: one
// tick (runTick) with its meter and status pass due, while music moves the meters (the processor
// runs a block of noise between ticks, outside the measured part). Repaints are only marked, as a
// tick does; nothing paints here. The editor is on no window, so no gauge thread runs: the gauges
// take their levels as they do with the gauge thread off and mark their own repaints (in a host the gauge
// thread draws them and the tick only flags them). Each tick goes through measuredTick alone, for
// instruction counts with a fixed number of ticks (120 ticks: 24.9 k instructions a tick before
// the pass kept what it last gave the range captions and zoom plates, 18.2 k after):
// SORBEL_BENCH_FRAMES=120 valgrind --tool=callgrind --toggle-collect='*measuredTick*'
// build/benchmarks/sorbel_benchmarks --benchmark_filter='EditorTick'

#include "BenchmarkSupport.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include <chrono>
#include <thread>

using namespace sorbel;

namespace
{
[[gnu::noinline]] void measuredTick (MasteringChainEditor& editor)
{
    editor.runTick();
    // Not a tail call: callgrind sees the tick end here.
    benchmark::ClobberMemory();
}

void editorTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    MasteringChainProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    // The editor runs its ticks from here only.
    editor->stopTicks();

    const auto noise = bench::makeNoise (2, blockSize * 64, 0.5f, 11);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    const auto playBlocks = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, noise, c, offset, blockSize);
            // A level that changes from block to block, as music does.
            block.applyGain (0.2f + 0.8f * static_cast<float> ((offset / blockSize) % 7) / 7.0f);
            offset = (offset + blockSize) % noise.getNumSamples();
            processor.processBlock (block, midi);
        }
    };
    // Past the editor's first passes (its zoom settling) and the meters' rise.
    for (int i = 0; i < 30; ++i)
    {
        playBlocks (2);
        std::this_thread::sleep_for (std::chrono::milliseconds (13));
        editor->runTick();
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        playBlocks (2);
        // The meter pass runs at most every 12.5 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (13));
        state.ResumeTiming();
        measuredTick (*editor);
    }
    editor.reset();
    processor.releaseResources();
}

void fixedTicks (benchmark::internal::Benchmark* b)
{
    if (const char* frames = std::getenv ("SORBEL_BENCH_FRAMES"))
        if (const int n = std::atoi (frames); n > 0)
            b->Iterations (n);
}

BENCHMARK (editorTick)->Name ("EditorTick")->Apply (fixedTicks)->Unit (benchmark::kMicrosecond);
} // namespace
