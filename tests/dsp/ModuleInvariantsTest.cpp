// Invariants that every DSP module keeps, run in one loop over all of them. A new module joins
// by getting a ModuleUnderTest entry; a module whose DSP lands changes only its own entry.

#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "dsp/saturator/SaturatorStage.h"
#include "dsp/width/WideStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };
constexpr int numChannels = 2;
constexpr float silenceFloor = 1.0e-6f;  // -120 dB
constexpr float exact = 0.0f;

// Per module: how to prepare it in its transparent setting, what latency it reports, how
// closely its transparent output must match the delayed input, and how long it may take to
// settle after prepare before that holds.
template <typename Module>
struct ModuleUnderTest;

template <>
struct ModuleUnderTest<EqStage>
{
    static constexpr const char* name = "EqStage";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    static void prepareTransparent (EqStage& m) { m.prepare (testSetup); }  // bands at 0 dB, cuts off
    static int latency (const EqStage& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<CompressorStage>
{
    static constexpr const char* name = "CompressorStage";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    // Fully wet, so the core runs: NEUTRAL at amount 0 has no colouring, and ratio 1 keeps the
    // gain at exactly 1 whatever the detector reads.
    static void prepareTransparent (CompressorStage& m)
    {
        m.character = compressor::neutral;
        m.characterAmount = 0.0f;
        m.ratio = 1.0f;
        m.mix = 1.0f;
        m.prepare (testSetup);
    }
    static int latency (const CompressorStage& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<SaturatorStage>
{
    static constexpr const char* name = "SaturatorStage";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    static void prepareTransparent (SaturatorStage& m) { m.mix = 0.0f; m.prepare (testSetup); }
    static int latency (const SaturatorStage& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<DeEsserStage>
{
    static constexpr const char* name = "DeEsserStage";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    // Running in LIN PEAK below its threshold: the input minus nothing, delayed to the band.
    static void prepareTransparent (DeEsserStage& m)
    {
        m.phase = 2;
        m.thresholdDb = 0.0f;
        m.prepare (testSetup);
    }
    static int latency (const DeEsserStage& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<WideStage>
{
    static constexpr const char* name = "WideStage";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    static void prepareTransparent (WideStage& m)
    {
        m.amount = 0.0f;
        m.monoAmount = 0.0f;
        m.partialWidener.amount = 0.0f;
        m.bandLowHz = m.monoBandLowHz = 5.0f;
        m.bandHighHz = m.monoBandHighHz = 48000.0f;
        m.prepare (testSetup);
    }
    static int latency (const WideStage& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<LimiterCore>
{
    static constexpr const char* name = "LimiterCore";
    static constexpr float tolerance = exact;
    static constexpr int settleSamples = 0;
    // Switched off, the core is a pure delay by its full latency; its transparency while on
    // (below the threshold, through the 2x post stage) is tested with the limiter's own tests.
    static void prepareTransparent (LimiterCore& m) { m.enabled = false; m.prepare (testSetup); }
    static int latency (const LimiterCore& m) { return m.getLatencySamples(); }
};

template <>
struct ModuleUnderTest<SmoothLimiterEngine>
{
    static constexpr const char* name = "SmoothLimiterEngine";
    static constexpr float tolerance = exact;
    // The partial stage is silent for its 1536 samples after prepare and then fades in over
    // 384; through the core's delay that ends below 4096 samples at 48 kHz.
    static constexpr int settleSamples = 4096;
    static void prepareTransparent (SmoothLimiterEngine& m)
    {
        m.prepare (testSetup);
        // The engine's prepare switches its core on; preparing the core again while off
        // starts it without the enable crossfade.
        m.limiterOn = false;
        m.core.enabled = false;
        m.core.prepare (testSetup);
    }
    static int latency (const SmoothLimiterEngine& m) { return m.getLatencySamples(); }
};

// Feeds input through the module in blocks whose sizes cycle through blockSizes (which must
// contain a positive size) and returns the concatenated output.
template <typename Module>
juce::AudioBuffer<float> runInBlocks (Module& module, const juce::AudioBuffer<float>& input,
                                      const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    output.clear();

    int position = 0;
    for (size_t step = 0; position < input.getNumSamples(); ++step)
    {
        const int size = juce::jmin (blockSizes[step % blockSizes.size()], input.getNumSamples() - position);
        juce::AudioBuffer<float> block (input.getNumChannels(), size);
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, input, channel, position, size);

        module.process (block);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            output.copyFrom (channel, position, block, channel, 0, size);
        position += size;
    }
    return output;
}

template <typename Module>
class ModuleInvariants : public ::testing::Test
{
protected:
    Module module;
};

struct ModuleNames
{
    template <typename Module>
    static std::string GetName (int)
    {
        return ModuleUnderTest<Module>::name;
    }
};

using AllModules = ::testing::Types<EqStage, CompressorStage, SaturatorStage, DeEsserStage, WideStage,
                                    LimiterCore, SmoothLimiterEngine>;
TYPED_TEST_SUITE (ModuleInvariants, AllModules, ModuleNames);

TYPED_TEST (ModuleInvariants, SilenceInGivesSilenceOut)
{
    this->module.prepare (testSetup);
    juce::AudioBuffer<float> silence (numChannels, 16 * 512);
    silence.clear();

    const auto output = runInBlocks (this->module, silence, { 512 });

    EXPECT_LE (peak (output), silenceFloor);
}

TYPED_TEST (ModuleInvariants, TransparentSettingPassesNoiseDelayedByReportedLatency)
{
    using Entry = ModuleUnderTest<TypeParam>;
    Entry::prepareTransparent (this->module);
    const auto input = makeNoise (numChannels, 16 * 512, 1234u);

    const auto output = runInBlocks (this->module, input, { 512 });

    const int latency = Entry::latency (this->module);
    ASSERT_GE (latency, 0);
    EXPECT_LE (maxDifference (output, delayedCopy (input, latency), Entry::settleSamples), Entry::tolerance);
}

TYPED_TEST (ModuleInvariants, BlockSizesFromZeroToPreparedMaximumGiveTheSameStream)
{
    using Entry = ModuleUnderTest<TypeParam>;
    Entry::prepareTransparent (this->module);
    const auto input = makeNoise (numChannels, 12 * 512, 99u);

    const auto output = runInBlocks (this->module, input, { 0, 1, 7, 512, 7, 0, 1, 512, 64 });

    EXPECT_TRUE (allFinite (output));
    const int latency = Entry::latency (this->module);
    EXPECT_LE (maxDifference (output, delayedCopy (input, latency), Entry::settleSamples), Entry::tolerance);
}

TYPED_TEST (ModuleInvariants, ReportedLatencyMatchesImpulseDelay)
{
    using Entry = ModuleUnderTest<TypeParam>;
    Entry::prepareTransparent (this->module);
    const int latency = Entry::latency (this->module);
    const int impulseAt = Entry::settleSamples + 100;
    const auto input = makeImpulse (numChannels, impulseAt + latency + 4096, impulseAt, 0.5f);

    const auto output = runInBlocks (this->module, input, { 512 });

    for (int channel = 0; channel < numChannels; ++channel)
        EXPECT_EQ (indexOfPeak (output, channel) - impulseAt, latency) << "channel " << channel;
}

TYPED_TEST (ModuleInvariants, FullScaleNoiseInEveryBlockSizeNeverGivesNaN)
{
    this->module.prepare (testSetup);
    const auto input = makeNoise (numChannels, 8 * 512, 7u, 1.0f);

    const auto output = runInBlocks (this->module, input, { 512, 1, 7, 0, 333 });

    EXPECT_TRUE (allFinite (output));
}
} // namespace
