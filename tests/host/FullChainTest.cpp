#include "HostedSorbel.h"

#include "host/LatencyNews.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The whole chain at work, every module on and doing something, as a host runs it through the
// built module: finite output and no allocation on the audio thread at every rate and block size
// a host may choose, and each module's share of the result shown by rendering without it.
namespace
{
using namespace sorbel;

// Settings that put every module to work on the programme below.
const std::vector<const char*> everyModuleAtWork {
    // EQ: a low shelf and a bell boosted, a bell and the high shelf cut.
    "EQ Gain 0=4", "EQ Gain 1=6", "EQ Gain 3=-6", "EQ Gain 4=-4",
    // Compressor: a low threshold and a firm ratio, so it holds several dB of gain reduction.
    "Comp Threshold=-40", "Comp Ratio=4", "Comp Makeup=6",
    // Saturator: driven hard and mixed well in.
    "Sat Drive=8", "Sat Mix=0.7n",
    // Both de-esser units, at 7 kHz and 5 kHz, with thresholds the sibilant bursts cross.
    "DeEsser Threshold=-45", "DeEsser2 Threshold=-50", "DeEsser2 Freq=5000", "DeEsser Unit1 On=on", "DeEsser Unit2 On=on",
    // Width: the side signal widened.
    "Wide Amount=1.6",
    // Limiter: 9 dB pushed into it.
    "Lim Input Gain=9",
};

// What turns each module off, one at a time, for the render without it.
struct ModuleSwitch
{
    const char* module;
    const char* off;
};

const ModuleSwitch moduleSwitches[] {
    { "EQ", "EQ Power=off" },
    { "compressor", "Comp Power=off" },
    { "saturator", "Sat Power=off" },
    { "de-esser unit 1", "DeEsser Unit1 On=off" },
    { "de-esser unit 2", "DeEsser Unit2 On=off" },
    { "width", "Wide Power=off" },
    { "limiter", "Lim Power=off" },
};

// A stereo programme with something for every module: a bass line and a chord with different
// voicing per channel (side content for the width stage), a noise bed, and bursts of bright
// noise four times a second (sibilance for the de-essers), at about -16 dBFS RMS.
juce::AudioBuffer<float> sibilantProgramme (double sampleRate, int length)
{
    juce::AudioBuffer<float> programme (2, length);
    test::NoiseSource bed (4711u), hiss (815u);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    float previous[2] {}, previous2[2] {};

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto burstPhase = std::fmod (t, 0.25);
        const auto burst = burstPhase < 0.08 ? std::sin (juce::MathConstants<double>::pi * burstPhase / 0.08) : 0.0;

        for (int c = 0; c < 2; ++c)
        {
            const auto bass = 0.20 * std::sin (twoPi * 55.0 * t) + 0.08 * std::sin (twoPi * 110.0 * t + c);
            const auto chord = 0.06 * std::sin (twoPi * (c == 0 ? 440.0 : 554.37) * t)
                             + 0.05 * std::sin (twoPi * (c == 0 ? 659.25 : 880.0) * t);
            // Twice differenced noise: a rising spectrum, strongest in the top octaves.
            const auto white = hiss.next (1.0f);
            const auto bright = 0.1f * (white - 2.0f * previous[c] + previous2[c]);
            previous2[c] = previous[c];
            previous[c] = white;
            programme.setSample (c, i, static_cast<float> (bass + chord + 0.02 * bed.next (1.0f) + burst * bright));
        }
    }

    return programme;
}

void apply (juce::AudioPluginInstance& plugin, const std::vector<const char*>& assignments)
{
    for (const auto* assignment : assignments)
    {
        juce::String applied;
        const auto result = host::applyAssignment (plugin, assignment, applied);
        ASSERT_TRUE (result.wasOk()) << assignment << ": " << result.getErrorMessage();
    }
}

struct ChainRun
{
    juce::AudioBuffer<float> output;
    int latency = 0;
    std::size_t allocations = 0;     // in every block after the first
    int blocksThatAllocated = 0;
    std::string firstAllocatingBlocks;
};

// Settings a host sets before it prepares reach the plug-in with the first block (or whenever the
// hosting's timer hands them to the edit controller), so a latency they change is reported only
// after that, through the plug-in's own message thread: on a busy machine the host's figure could
// still be the default's when read. One silent block hands the settings over, and a second
// prepare makes the plug-in report their latency at once; the host's figure is then waited for,
// not hoped for after a fixed time.
int handOverSettings (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
    plugin.prepareToPlay (sampleRate, blockSize);
    return host::awaitLatencyNews (plugin);
}

// Plays the programme through in blocks of blockSize as a realtime host does, counting what each
// processBlock allocates on this thread. The first block of a fresh prepare is left out of the
// count: the processor's own tests hold it to account.
ChainRun play (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& programme, double sampleRate, int blockSize)
{
    ChainRun run;
    run.latency = handOverSettings (plugin, sampleRate, blockSize);

    const auto length = programme.getNumSamples();
    // Only whole blocks are played: what lies past the last one stays silent rather than
    // whatever the heap held (which differed from one render to the next).
    run.output.setSize (2, length);
    run.output.clear();
    juce::AudioBuffer<float> block (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    for (int position = 0, index = 0; position + blockSize <= length; position += blockSize, ++index)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, programme, channel % 2, position, blockSize);

        std::size_t count = 0;
        {
            test::ScopedAllocationCount counter;
            plugin.processBlock (block, midi);
            count = counter.count();
        }

        if (index > 0 && count > 0)
        {
            run.allocations += count;
            if (run.blocksThatAllocated++ < 5)
                run.firstAllocatingBlocks += " block " + std::to_string (index) + ": " + std::to_string (count) + ";";
        }

        for (int channel = 0; channel < 2; ++channel)
            run.output.copyFrom (channel, position, block, channel, 0, blockSize);
    }

    // The render ran at the latency its settings gave from the start: nothing may have moved it.
    host::pumpMessages (50);
    EXPECT_EQ (host::awaitLatencyNews (plugin), run.latency) << "the latency moved while the settings held";

    plugin.releaseResources();
    return run;
}

//==================================================================================================
struct ChainCase
{
    double sampleRate;
    int blockSize;
};

void PrintTo (const ChainCase& c, std::ostream* out)
{
    *out << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

class HostedFullChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P (HostedFullChain, EveryModuleAtWorkGivesFiniteAudioAndAllocatesNothingAfterTheFirstBlock)
{
    const auto [sampleRate, blockSize] = GetParam();
    // Two seconds of audio; one block of one sample per call is slow through VST3, so a quarter
    // of a second there (still 11025 to 24000 calls).
    const auto seconds = blockSize == 1 ? 0.25 : 2.0;
    const auto length = static_cast<int> (sampleRate * seconds) / blockSize * blockSize;

    auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    apply (*plugin, everyModuleAtWork);

    const auto run = play (*plugin, sibilantProgramme (sampleRate, length), sampleRate, blockSize);

    const auto bad = hosttest::findNonFiniteOrDenormal (run.output);
    EXPECT_EQ (bad.index, -1) << "channel " << bad.channel << " sample " << bad.index << " = " << bad.value;
    EXPECT_EQ (run.allocations, 0u) << run.blocksThatAllocated << " blocks allocated:" << run.firstAllocatingBlocks;

    // Something came out once the latency had passed, and the limiter kept it below full scale.
    const auto settled = juce::jmin (length - 1, run.latency + length / 4);
    EXPECT_GT (run.output.getMagnitude (settled, length - settled), 0.1f);
    EXPECT_LE (run.output.getMagnitude (0, length), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, HostedFullChain,
                          ::testing::Values (ChainCase { 44100.0, 1 }, ChainCase { 44100.0, 17 },
                                             ChainCase { 44100.0, 512 }, ChainCase { 44100.0, 4096 },
                                             ChainCase { 48000.0, 1 }, ChainCase { 48000.0, 17 },
                                             ChainCase { 48000.0, 512 }, ChainCase { 48000.0, 4096 },
                                             ChainCase { 96000.0, 1 }, ChainCase { 96000.0, 17 },
                                             ChainCase { 96000.0, 512 }, ChainCase { 96000.0, 4096 }),
                          [] (const auto& testCase)
                          {
                              return std::to_string (static_cast<int> (testCase.param.sampleRate)) + "Hz_block"
                                   + std::to_string (testCase.param.blockSize);
                          });

//==================================================================================================
// Root-mean-square of a - b over both channels, each read past its own latency, relative to the
// root-mean-square of b: how much one render differs from another once both are in time.
double relativeDifference (const ChainRun& a, const ChainRun& b, int skip)
{
    const auto length = juce::jmin (a.output.getNumSamples() - a.latency, b.output.getNumSamples() - b.latency);
    double difference = 0.0, reference = 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = skip; i < length; ++i)
        {
            const double x = a.output.getSample (c, i + a.latency), y = b.output.getSample (c, i + b.latency);
            difference += (x - y) * (x - y);
            reference += y * y;
        }

    return reference > 0.0 ? std::sqrt (difference / reference) : 0.0;
}

// Each module of the table changes the result by at least this much (-40 dB of the programme);
// one that silently did nothing would leave the two renders equal, as two renders of the same
// table are (they agree bit for bit; the bound leaves room for rounding only).
constexpr double leastShareOfEachModule = 0.01;
constexpr double renderToRenderNoise = 1.0e-4;

TEST (HostedFullChainModules, EachModuleOfTheTableChangesTheOutputMeasurably)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto programme = sibilantProgramme (sampleRate, static_cast<int> (sampleRate * 2.5));
    const auto skip = static_cast<int> (sampleRate * 0.5); // past the switch-off hang-overs and fades

    auto withAll = hosttest::loadSorbel (sampleRate, blockSize);
    ASSERT_NE (withAll, nullptr);
    apply (*withAll, everyModuleAtWork);
    const auto all = play (*withAll, programme, sampleRate, blockSize);

    // The same table again: a fresh instance renders it alike, so the differences below are the
    // modules' work and nothing else.
    {
        auto again = hosttest::loadSorbel (sampleRate, blockSize);
        ASSERT_NE (again, nullptr);
        apply (*again, everyModuleAtWork);
        EXPECT_LT (relativeDifference (all, play (*again, programme, sampleRate, blockSize), skip), renderToRenderNoise);
    }

    for (const auto& module : moduleSwitches)
    {
        auto without = hosttest::loadSorbel (sampleRate, blockSize);
        ASSERT_NE (without, nullptr);
        apply (*without, everyModuleAtWork);
        apply (*without, { module.off });
        const auto rest = play (*without, programme, sampleRate, blockSize);

        EXPECT_GT (relativeDifference (all, rest, skip), leastShareOfEachModule) << module.module;
    }
}
} // namespace
