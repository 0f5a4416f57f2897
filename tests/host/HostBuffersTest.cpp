#include "HostedSorbel.h"

#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "support/AllocationCounter.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The buffers a host hands the built module's process call, laid out every way a host may lay
// them out: separate, in place, an output channel given twice, an input that is another
// channel's output, overlapping outputs, mono against stereo, a bus the host switched off. The
// VST3 client runs the processor in the host's output channels where that is safe and on its
// own scratch buffers elsewhere; either way the host must read exactly what JUCE's client gives
// it. The reference is a second instance with SORBEL_VST3_SCRATCH_BUFFERS=1 (JUCE's scratch path
// in every block) fed the same buffers; where the layout aliases, a model built from a plain run
// says what the scratch path leaves in the host's memory.
namespace
{
using namespace sorbel;
namespace vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
// Block lengths a host may use, taken in turn.
constexpr int blockLengths[] { 512, 37, 1, 511, 256, 512 };
constexpr int blocks = 24;

// The compressor (linked detection), the width stage and the saturator at work: each output
// channel depends on both inputs, so a channel fed the wrong input shows.
const std::vector<const char*> modulesAtWork {
    "Comp Threshold=-40", "Comp Ratio=4", "Comp Makeup=6", "Wide Amount=1.6", "Sat Drive=8", "Sat Mix=0.7n",
};

// How the host's channel pointers point into its memory, a pool of whole blocks.
enum class Arrangement
{
    separate,            // every input and output channel its own block
    inPlace,             // output channel c is input channel c
    oneOutputTwice,      // both output channels are one block
    inputOneIsOutputZero,
    crossedInPlace,      // output 0 is input 1 and output 1 is input 0
    outputsOverlapByHalf,
};

struct Case
{
    const char* name;
    int inputs;   // channels of the main input bus
    int outputs;  // channels of the main output bus
    Arrangement arrangement;
    bool inputBusActive = true;
    bool outputBusActive = true;
};

const Case cases[] {
    { "StereoSeparate", 2, 2, Arrangement::separate },
    { "StereoInPlace", 2, 2, Arrangement::inPlace },
    { "StereoOneOutputTwice", 2, 2, Arrangement::oneOutputTwice },
    { "StereoInputOneIsOutputZero", 2, 2, Arrangement::inputOneIsOutputZero },
    { "StereoCrossedInPlace", 2, 2, Arrangement::crossedInPlace },
    { "StereoOutputsOverlapByHalf", 2, 2, Arrangement::outputsOverlapByHalf },
    { "MonoToStereoSeparate", 1, 2, Arrangement::separate },
    { "MonoToStereoInPlace", 1, 2, Arrangement::inPlace },
    { "StereoToMonoSeparate", 2, 1, Arrangement::separate },
    { "StereoToMonoInPlace", 2, 1, Arrangement::inPlace },
    { "MonoSeparate", 1, 1, Arrangement::separate },
    { "InputBusOffSeparate", 2, 2, Arrangement::separate, false, true },
    { "InputBusOffInPlace", 2, 2, Arrangement::inPlace, false, true },
    { "OutputBusOff", 2, 2, Arrangement::separate, true, false },
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The host's memory for one layout: each channel pointer points into `pool`.
struct HostBuffers
{
    std::vector<float> pool;
    std::vector<float*> in, out;

    float* block (int index) { return pool.data() + index * maxBlock; }
};

HostBuffers arrange (const Case& c)
{
    HostBuffers buffers;
    buffers.pool.assign (static_cast<std::size_t> (maxBlock * 5), 0.0f);
    buffers.in.resize (static_cast<std::size_t> (c.inputs));
    buffers.out.resize (static_cast<std::size_t> (c.outputs));

    for (int i = 0; i < c.inputs; ++i)
        buffers.in[static_cast<std::size_t> (i)] = buffers.block (i);

    for (int o = 0; o < c.outputs; ++o)
    {
        auto*& out = buffers.out[static_cast<std::size_t> (o)];

        switch (c.arrangement)
        {
            case Arrangement::separate:             out = buffers.block (2 + o); break;
            case Arrangement::inPlace:              out = o < c.inputs ? buffers.in[static_cast<std::size_t> (o)] : buffers.block (2 + o); break;
            case Arrangement::oneOutputTwice:       out = buffers.block (2); break;
            case Arrangement::inputOneIsOutputZero: out = o == 0 ? buffers.in[1] : buffers.block (3); break;
            case Arrangement::crossedInPlace:       out = buffers.in[static_cast<std::size_t> (1 - o)]; break;
            case Arrangement::outputsOverlapByHalf: out = buffers.block (2) + o * maxBlock / 2; break;
        }
    }

    return buffers;
}

// SORBEL_VST3_SCRATCH_BUFFERS is read where the host sets up processing: set around those calls.
struct ScratchSetting
{
    explicit ScratchSetting (bool scratchOnly)
    {
        if (scratchOnly)
            ::setenv ("SORBEL_VST3_SCRATCH_BUFFERS", "1", 1);
        else
            ::unsetenv ("SORBEL_VST3_SCRATCH_BUFFERS");
    }

    ~ScratchSetting() { ::unsetenv ("SORBEL_VST3_SCRATCH_BUFFERS"); }
};

// One loaded instance, prepared for a case's layout and driven through IAudioProcessor::process
// with the host's own buffers.
struct RawHost
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    vst::IComponent* component = nullptr;
    vst::IAudioProcessor* processor = nullptr;

    RawHost (const Case& c, bool scratchOnly)
    {
        const ScratchSetting setting (scratchOnly);
        plugin = hosttest::loadSorbel (sampleRate, maxBlock);
        if (plugin == nullptr)
            return;

        for (const auto* assignment : modulesAtWork)
        {
            juce::String applied;
            const auto result = host::applyAssignment (*plugin, assignment, applied);
            EXPECT_TRUE (result.wasOk()) << assignment << ": " << result.getErrorMessage();
        }

        const auto set = [] (int channels) { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (c.inputs));
        layout.outputBuses.add (set (c.outputs));
        plugin->releaseResources();
        EXPECT_TRUE (plugin->setBusesLayout (layout)) << c.name;
        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, maxBlock);
        host::pumpMessages (20);

        // One block through JUCE's hosting hands the parameters over, then the host's own calls.
        juce::AudioBuffer<float> silence (juce::jmax (c.inputs, c.outputs), maxBlock);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);

        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                found = static_cast<vst::IComponent*> (client.getIComponentPtr());
            }

            vst::IComponent* found = nullptr;
        } visitor;
        plugin->getExtensions (visitor);
        component = visitor.found;
        void* queried = nullptr;
        if (component == nullptr || component->queryInterface (vst::IAudioProcessor::iid, &queried) != Steinberg::kResultOk)
        {
            ADD_FAILURE() << "no IAudioProcessor";
            return;
        }
        processor = static_cast<vst::IAudioProcessor*> (queried);

        if (! c.inputBusActive || ! c.outputBusActive)
        {
            // A host switches buses while the component is inactive.
            processor->setProcessing (false);
            component->setActive (false);
            EXPECT_EQ (component->activateBus (vst::kAudio, vst::kInput, 0, c.inputBusActive), Steinberg::kResultTrue);
            EXPECT_EQ (component->activateBus (vst::kAudio, vst::kOutput, 0, c.outputBusActive), Steinberg::kResultTrue);
            component->setActive (true);
            processor->setProcessing (true);
        }
    }

    ~RawHost()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
    }

    // One process call with the host's channel pointers, as the host sets them for this block.
    void process (const Case& c, HostBuffers& buffers, int length, Steinberg::uint64 inputSilence, Steinberg::uint64& outputSilence)
    {
        vst::AudioBusBuffers input {}, output {};
        input.numChannels = c.inputs;
        input.channelBuffers32 = buffers.in.data();
        input.silenceFlags = inputSilence;
        output.numChannels = c.outputs;
        output.channelBuffers32 = buffers.out.data();
        output.silenceFlags = outputSilence;

        vst::ProcessData data {};
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = length;
        // A host leaves a bus it switched off out, or passes it without buffers.
        data.numInputs = c.inputBusActive ? 1 : 0;
        data.inputs = c.inputBusActive ? &input : nullptr;
        data.numOutputs = 1;
        data.outputs = &output;

        EXPECT_EQ (processor->process (data), Steinberg::kResultTrue);
        outputSilence = output.silenceFlags;
    }
};

// What the host's memory holds after each block, and the output buses' silence flags.
struct Run
{
    std::vector<std::vector<float>> pools;
    std::vector<Steinberg::uint64> outputSilence;
    std::size_t allocations = 0;
};

float noise (std::mt19937& generator)
{
    return static_cast<float> (generator()) / 4294967296.0f - 0.5f;
}

// Fills the host's memory as it stands before block `block`: noise, with the `length` samples
// of each output channel that shares no memory with an input holding `outputSeed`'s own noise.
void fillWithNoise (HostBuffers& buffers, int block, int length, unsigned outputSeed)
{
    std::mt19937 common (1000u + static_cast<unsigned> (block)), own (outputSeed * 1000u + static_cast<unsigned> (block));

    for (auto& sample : buffers.pool)
        sample = noise (common);

    for (auto* out : buffers.out)
    {
        const auto sharesInput = std::any_of (buffers.in.begin(), buffers.in.end(), [out] (const float* in)
                                              { return in < out + maxBlock && out < in + maxBlock; });
        if (! sharesInput)
            for (int i = 0; i < length; ++i)
                out[i] = noise (own);
    }
}

// Plays `blocks` blocks of the programme through `host`. Before each block the host writes its
// input channels (in channel order) over its memory filled by fillWithNoise.
Run play (RawHost& host, const Case& c, unsigned outputSeed)
{
    const auto programme = hosttest::testSignal (sampleRate, maxBlock * blocks);
    auto buffers = arrange (c);
    Run run;

    for (int b = 0, position = 0; b < blocks; ++b)
    {
        const auto length = blockLengths[b % std::size (blockLengths)];

        fillWithNoise (buffers, b, length, outputSeed);

        for (int i = 0; i < c.inputs; ++i)
            std::memcpy (buffers.in[static_cast<std::size_t> (i)], programme.getReadPointer (i, position),
                         static_cast<std::size_t> (length) * sizeof (float));

        // A host's silence flags, which the client neither trusts nor touches.
        Steinberg::uint64 outputSilence = 0xa5a5u + static_cast<Steinberg::uint64> (b);
        {
            test::ScopedAllocationCount counter;
            host.process (c, buffers, length, b % 3 == 0 ? 3u : 0u, outputSilence);
            run.allocations += b > 0 ? counter.count() : 0;
        }

        run.pools.push_back (buffers.pool);
        run.outputSilence.push_back (outputSilence);
        position += length;
    }

    return run;
}

// The first difference between two runs' memory, or "" when they are bit for bit the same.
std::string firstDifference (const Run& a, const Run& b)
{
    for (std::size_t block = 0; block < a.pools.size(); ++block)
    {
        if (a.outputSilence[block] != b.outputSilence[block])
            return "block " + std::to_string (block) + ": silence flags differ";

        for (std::size_t i = 0; i < a.pools[block].size(); ++i)
            if (std::memcmp (&a.pools[block][i], &b.pools[block][i], sizeof (float)) != 0)
                return "block " + std::to_string (block) + ", host memory block " + std::to_string (i / maxBlock)
                     + " sample " + std::to_string (i % maxBlock) + ": " + juce::String (a.pools[block][i], 9).toStdString()
                     + " against " + juce::String (b.pools[block][i], 9).toStdString();
    }

    return {};
}

class HostedBuffers : public ::testing::TestWithParam<Case> {};

// The host reads bit for bit what JUCE's scratch path gives it, whatever its output channels held
// before the call (each instance's hold different noise), and no block after the first allocates.
TEST_P (HostedBuffers, HostReadsWhatTheScratchPathGivesIt)
{
    const auto& c = GetParam();
    RawHost direct (c, false), scratch (c, true);
    ASSERT_NE (direct.processor, nullptr);
    ASSERT_NE (scratch.processor, nullptr);

    // With the output bus off the client leaves the host's output memory as it was.
    const auto seeds = c.outputBusActive ? std::pair { 1u, 2u } : std::pair { 1u, 1u };
    const auto got = play (direct, c, seeds.first);
    const auto expected = play (scratch, c, seeds.second);

    EXPECT_EQ (firstDifference (got, expected), "");
    EXPECT_EQ (got.allocations, 0u);

    for (std::size_t block = 0; block < got.outputSilence.size(); ++block)
        ASSERT_EQ (got.outputSilence[block], 0xa5a5u + block) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedBuffers, ::testing::ValuesIn (cases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// Where the host's channels alias, what JUCE's scratch path leaves in its memory follows from a
// run with separate buffers: every input is read before any output is written, and the outputs
// are written in channel order. The model checks the aliased layouts without the reference
// instance.
struct AliasCase
{
    const char* name;
    Arrangement arrangement;
};

const AliasCase aliasCases[] {
    { "InPlace", Arrangement::inPlace },
    { "OneOutputTwice", Arrangement::oneOutputTwice },
    { "InputOneIsOutputZero", Arrangement::inputOneIsOutputZero },
    { "CrossedInPlace", Arrangement::crossedInPlace },
    { "OutputsOverlapByHalf", Arrangement::outputsOverlapByHalf },
};

void PrintTo (const AliasCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostedAliasedBuffers : public ::testing::TestWithParam<AliasCase> {};

TEST_P (HostedAliasedBuffers, HostMemoryIsWhatTheOutputsWrittenInChannelOrderLeave)
{
    const Case separateCase { "separate", 2, 2, Arrangement::separate };
    const Case aliasedCase { GetParam().name, 2, 2, GetParam().arrangement };
    RawHost plain (separateCase, false), aliased (aliasedCase, false);
    ASSERT_NE (plain.processor, nullptr);
    ASSERT_NE (aliased.processor, nullptr);

    const auto separate = play (plain, separateCase, 7u);
    const auto got = play (aliased, aliasedCase, 7u);
    auto model = arrange (aliasedCase);
    const auto separateLayout = arrange (separateCase);
    const auto programme = hosttest::testSignal (sampleRate, maxBlock * blocks);

    for (int b = 0; b < blocks; ++b)
    {
        const auto block = static_cast<std::size_t> (b);
        const auto length = static_cast<std::size_t> (blockLengths[block % std::size (blockLengths)]);

        // The host's memory before the call (its noise and its inputs), then each output over it.
        fillWithNoise (model, b, static_cast<int> (length), 7u);

        std::size_t position = 0;
        for (std::size_t earlier = 0; earlier < block; ++earlier)
            position += static_cast<std::size_t> (blockLengths[earlier % std::size (blockLengths)]);
        for (std::size_t i = 0; i < 2; ++i)
            std::memcpy (model.in[i], programme.getReadPointer (static_cast<int> (i), static_cast<int> (position)), length * sizeof (float));

        for (std::size_t o = 0; o < 2; ++o)
        {
            const auto offset = static_cast<std::size_t> (separateLayout.out[o] - separateLayout.pool.data());
            std::memcpy (model.out[o], separate.pools[block].data() + offset, length * sizeof (float));
        }

        for (std::size_t i = 0; i < model.pool.size(); ++i)
            ASSERT_EQ (std::memcmp (&got.pools[block][i], &model.pool[i], sizeof (float)), 0)
                << "block " << b << ", host memory block " << i / maxBlock << " sample " << i % maxBlock << ": "
                << got.pools[block][i] << " against " << model.pool[i];
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedAliasedBuffers, ::testing::ValuesIn (aliasCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// The client's path for 64-bit samples is the same code as for 32-bit ones; this plug-in
// refuses them, so a host never reaches it. Should it ever accept them, the cases above need
// their 64-bit twins.
TEST (HostedBuffersPrecision, SixtyFourBitSamplesAreRefused)
{
    const Case stereo { "stereo", 2, 2, Arrangement::separate };
    RawHost host (stereo, false);
    ASSERT_NE (host.processor, nullptr);
    EXPECT_EQ (host.processor->canProcessSampleSize (vst::kSample64), Steinberg::kResultFalse);
    EXPECT_EQ (host.processor->canProcessSampleSize (vst::kSample32), Steinberg::kResultTrue);
}
} // namespace
