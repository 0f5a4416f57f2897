#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorInternals.h"

#include <vector>

// The EQ's sequencing inside the chain, driven the way a host drives it (parameters through
// setValueNotifyingHost between blocks): model, HQ, band structure, bypass and power changes,
// with the helper thread on or off, take no heap memory on the audio thread; bypassing keeps the
// latency; and after a loud passage, bypass (or power off), silence and back on, the chain gives
// silence: the EQ replays nothing it held.

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void prepare (MasteringChainProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> loudNoise (int numSamples, int seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

struct Step
{
    const char* id;
    float value;
    int blocks;  // blocks run after the change
};

// Every change that takes the EQ through a fade, a mute, a glide, a crossfade or a restart.
const std::vector<Step> eqProgramme {
    { pid::eqGain[2], 9.0f, 3 },   { pid::eqFreq[2], 4000.0f, 6 },  { pid::eqType[2], 4.0f, 4 },
    { pid::eqEn[3], 0.0f, 4 },     { pid::eqWmode[2], 1.0f, 3 },    { pid::eqWgt[2], 60.0f, 3 },
    { pid::eqHq, 1.0f, 4 },        { pid::eqModel, 5.0f, 16 },      { pid::eqPamt[1], -60.0f, 4 },
    { pid::eqModel, 11.0f, 16 },   { pid::eqModel, 12.0f, 12 },     { pid::eqBypass, 1.0f, 6 },
    { pid::eqModel, 6.0f, 4 },     { pid::eqBypass, 0.0f, 16 },     { pid::eqModel, 4.0f, 12 },
    { pid::eqType[2], 0.0f, 4 },   { pid::eqPower, 0.0f, 24 },      { pid::eqPower, 1.0f, 12 },
    { pid::eqModel, 1.0f, 8 },     { pid::eqHq, 0.0f, 4 },          { pid::eqModel, 0.0f, 8 },
};

std::size_t allocationsThroughProgramme (MasteringChainProcessor& processor)
{
    const auto noise = loudNoise (blockSize, 5);
    std::vector<juce::RangedAudioParameter*> parameters;
    int total = 0;
    for (const auto& step : eqProgramme)
    {
        parameters.push_back (processor.getValueTreeState().getParameter (step.id));
        total += step.blocks;
    }
    std::vector<juce::AudioBuffer<float>> blocks (static_cast<size_t> (total), noise);
    juce::MidiBuffer midi;

    ScopedAllocationCount allocations;
    size_t next = 0;
    for (size_t s = 0; s < eqProgramme.size(); ++s)
    {
        parameters[s]->setValueNotifyingHost (parameters[s]->convertTo0to1 (eqProgramme[s].value));
        for (int b = 0; b < eqProgramme[s].blocks; ++b)
            processor.processBlock (blocks[next++], midi);
    }
    return allocations.count();
}

TEST (EqSequencingInChain, ModelHqStructureBypassAndPowerChangesAllocateNothingWithTheHelperOnOrOff)
{
    for (const int mode : { 0, 2 })
    {
        SCOPED_TRACE (mode);
        MasteringChainProcessor processor;
        processor.setEqThreadMode (mode);
        setParameter (processor, pid::limMode, 3.0f);  // SMOOTH: the limiter's engine shares the helper
        prepare (processor);
        EXPECT_EQ (internals (processor).eqStage().getHelper().isThreadRunning(), mode == 0);

        EXPECT_EQ (allocationsThroughProgramme (processor), 0u);
        EXPECT_EQ (internals (processor).eqStage().model, 0);
        EXPECT_EQ (internals (processor).eqStage().mix, 1.0f);
        if (mode == 0)
        {
            EXPECT_GT (internals (processor).eqStage().getParSplit().splitBlocks, 0) << "the partial models used the helper";
        }
    }
}

TEST (EqSequencingInChain, BypassKeepsTheLatencyAndPassesTheInputDelayedByIt)
{
    MasteringChainProcessor processor;
    switchOffAllModules (processor);
    setParameter (processor, pid::eqPower, 1.0f);
    setParameter (processor, pid::dcCut, 0.0f);
    setParameter (processor, pid::eqModel, 4.0f);  // LINEAR: 1024 samples
    setParameter (processor, pid::eqGain[2], 12.0f);
    prepare (processor);

    const auto input = loudNoise (40 * blockSize, 9);
    processInBlocks (processor, juce::AudioBuffer<float> (input), { blockSize });
    ASSERT_EQ (processor.computeTotalLatency(), 1024);
    setParameter (processor, pid::eqBypass, 1.0f);
    const auto output = processInBlocks (processor, input, { blockSize });
    EXPECT_EQ (processor.computeTotalLatency(), 1024) << "bypassed, the EQ keeps its latency";
    EXPECT_EQ (internals (processor).eqStage().getLatencySamples(), 1024);

    // After the EQ's 10 ms crossfade and the block driver's dip around the switch (a 3 ms fall,
    // an 18 ms hold and the rise, timed to the switch's arrival at the output): the input 1024
    // samples late, exactly.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 10 * blockSize; i < input.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (output.getSample (c, i) - input.getSample (c, i - 1024)));
    EXPECT_LT (worst, 1.0e-6f);
}

struct StaleCase
{
    const char* name;
    const char* switchId;
    float offValue, onValue;
    float model;
};

void PrintTo (const StaleCase& c, std::ostream* os) { *os << c.name; }

class EqStaleAudio : public ::testing::TestWithParam<StaleCase>
{
};

TEST_P (EqStaleAudio, LoudPassageThenOffSilenceAndOnAgainGivesSilence)
{
    const auto& c = GetParam();
    MasteringChainProcessor processor;
    switchOffAllModules (processor);
    setParameter (processor, pid::eqPower, 1.0f);
    setParameter (processor, pid::eqModel, c.model);
    setParameter (processor, pid::eqGain[1], 6.0f);
    prepare (processor);

    const int second = static_cast<int> (sampleRate);
    processInBlocks (processor, loudNoise (second, 3), { blockSize });
    setParameter (processor, c.switchId, c.offValue);

    juce::AudioBuffer<float> silence (2, second);
    silence.clear();
    const auto afterOff = processInBlocks (processor, silence, { blockSize });
    EXPECT_LT (afterOff.getMagnitude (second / 2, second / 2), 1.0e-5f) << "off: the loud tail has passed";

    setParameter (processor, c.switchId, c.onValue);
    const auto afterOn = processInBlocks (processor, silence, { blockSize });
    EXPECT_LT (afterOn.getMagnitude (0, second), 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Switches, EqStaleAudio,
    ::testing::Values (StaleCase { "BypassNatural", pid::eqBypass, 1.0f, 0.0f, 0.0f },
                       StaleCase { "BypassPartialS1", pid::eqBypass, 1.0f, 0.0f, 5.0f },
                       StaleCase { "BypassPartialF", pid::eqBypass, 1.0f, 0.0f, 11.0f },
                       StaleCase { "BypassLinear", pid::eqBypass, 1.0f, 0.0f, 4.0f },
                       StaleCase { "PowerPartialS1", pid::eqPower, 0.0f, 1.0f, 5.0f },
                       StaleCase { "PowerLinear", pid::eqPower, 0.0f, 1.0f, 4.0f }),
    [] (const ::testing::TestParamInfo<StaleCase>& c) { return std::string (c.param.name); });
} // namespace
