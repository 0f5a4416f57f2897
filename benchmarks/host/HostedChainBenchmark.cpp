// The whole chain as a host runs it: the built SORBEL.vst3 loaded through JUCE's VST3 hosting
// (sorbel_hostkit), processBlock per 512-sample stereo block at 48 kHz on uncorrelated white noise
// at +-0.3, played in real-time mode. Against the in-process "processorProcessBlock" this adds
// what the VST3 layer costs: the client's wrapper, the host's parameter and bus handling.
//
// Timed in real time (wall clock): with the EQ's helper thread a block's channel 1 runs on another
// core, and what the host cares about is when the block is done. The time per iteration is the
// cost of one block in microseconds; "cpu_seconds_per_audio_second" is the share of one core's
// real time it takes (a block lasts 512 / 48000 s = 10.667 ms).
//
//   chain:1 defaults - every parameter at its default: EQ NATURAL, limiter STANDARD; neither posts
//                      to the helper, so helper on and off should measure alike
//   chain:2 partial  - the defaults with "EQ Model" PARTIAL F (partials 1 and 3 moved) and
//                      "Lim Mode" SMOOTH: the two owners of the helper thread, each handing it
//                      channel 1
//   helper:0/1       - the helper off / on. The plug-in reads "SORBEL_EQPAR" when it is prepared
//                      (it overrides the per-user "eqthreads.txt"), and a bundle loaded in this
//                      process sees this process's environment, so it is set before prepare.
//
// main() points HOME and XDG_CONFIG_HOME at a fresh temporary folder first, so that the plug-in
// neither reads nor writes the real user's settings.

#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "host/PluginLoader.h"

#include "../BenchmarkSupport.h"
#include "BundlePath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iostream>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Blocks run before timing starts: past the chain's start-up fades and the helper's first hand-offs.
constexpr int warmUpBlocks = 200;

const char* const partialChain[] = { "EQ Model=PARTIAL F", "EQ Partial Amt 1=-50", "EQ Partial Amt 3=40", "Lim Mode=SMOOTH" };

juce::File bundle()
{
    return sorbel::host::resolvePath (builtBundlePath());
}

void hostedProcessBlock (benchmark::State& state)
{
    const auto chain = state.range (0);
    const bool helper = state.range (1) != 0;

    juce::String error;
    auto plugin = sorbel::host::loadVst3 (bundle().getFullPathName(), sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (("SORBEL.vst3 did not load: " + error).toRawUTF8());
        return;
    }

    if (chain == 2)
    {
        for (const auto* assignment : partialChain)
        {
            juce::String applied;
            if (const auto result = sorbel::host::applyAssignment (*plugin, assignment, applied); result.failed())
            {
                state.SkipWithError ((juce::String (assignment) + ": " + result.getErrorMessage()).toRawUTF8());
                return;
            }
        }
    }

    ::setenv ("SORBEL_EQPAR", helper ? "1" : "0", 1);
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, blockSize);
    ::unsetenv ("SORBEL_EQPAR");

    const auto source = sorbel::bench::makeNoise (2, blockSize * 64, 0.3f, 5);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        block.copyFrom (0, 0, source, 0, (i % 64) * blockSize, blockSize);
        block.copyFrom (1, 0, source, 1, (i % 64) * blockSize, blockSize);
        plugin->processBlock (block, midi);
    }
    // The parameter changes and any latency news reach the host before timing starts.
    sorbel::host::pumpMessages (20);

    sorbel::bench::runBlocks (state, source, blockSize, [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); });
    plugin->releaseResources();

    sorbel::bench::countStereoSamples (state, blockSize);
    sorbel::bench::countShareOfRealTime (state, blockSize, sampleRate);
}

BENCHMARK (hostedProcessBlock)->Name ("HostedChainProcessBlock")
    ->ArgNames ({ "chain", "helper" })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 0 })
    ->Args ({ 2, 1 })
    ->UseRealTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char* argv[])
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const auto home = juce::File::createTempFile ("sorbel-host-benchmark-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        // JUCE's VST3 hosting needs a message manager; this thread is its message thread.
        const juce::ScopedJuceInitialiser_GUI juce;
        // The editor benchmarks' pointer away from the editor (see HostedEditorBenchmark.cpp).
        if (std::getenv ("DISPLAY") != nullptr)
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (1, 1));
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
