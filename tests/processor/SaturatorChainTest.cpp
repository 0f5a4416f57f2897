// The saturator inside the processor: its latency in the first report and after an
// oversampling change, and a steady state without allocation while its settings move.

#include "processor/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"
#include "processor/ProcessorFixture.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class SaturatorChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        switchOffAllModules (processor);
        setParameter (processor, pid::satPower, 1.0f);
        setParameter (processor, pid::satMix, 0.7f);
        setParameter (processor, pid::satDrive, 6.0f);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void processOneBlock()
    {
        auto block = makeSine (2, blockSize, 997.0, sampleRate, 0.5f);
        processor.processBlock (block, midi);
    }

    MasteringChainProcessor processor;
    juce::MidiBuffer midi;
};

TEST_F (SaturatorChain, TheFirstReportCarriesTheOversamplersLatency)
{
    // Auto at 48 kHz: x8 FIR, 41 samples on JUCE 7.0.5.
    EXPECT_EQ (internals (processor).saturatorStage().oversamplingExponent, 3);
    EXPECT_EQ (processor.getLatencySamples(), 41);
}

TEST_F (SaturatorChain, AnOversamplingChangeRebuildsInTheBlockThatAppliesItAndTheHostIsTold)
{
    struct Case { float choice; int exponent; int latency; };
    const Case cases[] { { 2.0f, 2, 38 }, { 1.0f, 0, 0 }, { 4.0f, 2, 6 }, { 0.0f, 3, 41 } };

    for (const auto& c : cases)
    {
        setParameter (processor, pid::satOs, c.choice);

        bool applied = false;
        for (int block = 0; block < 32 && ! applied; ++block)
        {
            processOneBlock();
            if (internals (processor).saturatorStage().oversamplingExponent == c.exponent && ! internals (processor).saturatorStage().oversamplerRebuildPending)
                applied = true;
        }
        ASSERT_TRUE (applied) << "sat_os " << c.choice;
        // The block that took the setting in has rebuilt the oversampler.
        EXPECT_EQ (internals (processor).saturatorStage().getLatencySamples(), c.latency) << "sat_os " << c.choice;

        processOneBlock();
        EXPECT_EQ (internals (processor).postedLatency().load(), c.latency);
        pumpMessages (50);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << "sat_os " << c.choice;
    }
}

TEST_F (SaturatorChain, AnOversamplingChangeCountsInTheTotalAtOnceAndIsPostedByTheBlockThatAppliesIt)
{
    // The total follows "sat_os" before any block runs (what a restore reports when no audio
    // runs); the block whose sync takes the setting in (after the switch dip's fall) posts it to
    // the host, and from the next block on the stage delays by what was posted, bypassed (the delay it
    // keeps while off) or not. Latencies as the stage test measures them on JUCE 7.0.5.
    struct Case { float choice; int exponent; bool fir; int latency; };
    const Case cases[] { { 2.0f, 2, true, 38 }, { 5.0f, 3, false, 6 }, { 1.0f, 0, true, 0 },
                         { 3.0f, 3, true, 41 }, { 4.0f, 2, false, 6 }, { 0.0f, 3, true, 41 } };

    for (const bool bypassed : { false, true })
    {
        setParameter (processor, pid::satBypass, bypassed ? 1.0f : 0.0f);
        for (int i = 0; i < 40; ++i)
            processOneBlock();

        for (const auto& c : cases)
        {
            const auto trace = "sat_os " + std::to_string (c.choice) + (bypassed ? ", bypassed" : "");
            setParameter (processor, pid::satOs, c.choice);
            EXPECT_EQ (processor.computeTotalLatency(), c.latency) << trace;

            auto& stage = internals (processor).saturatorStage();
            bool applied = false;
            for (int block = 0; block < 32 && ! applied; ++block)
            {
                processOneBlock();
                applied = stage.oversamplingExponent == c.exponent && stage.oversamplingFir == c.fir;
            }
            ASSERT_TRUE (applied) << trace;
            EXPECT_EQ (internals (processor).postedLatency().load(), c.latency) << trace;
            processOneBlock(); // the sync ran late in that block, after the stage: it switches now
            EXPECT_EQ (stage.getLatencySamples(), c.latency) << trace;
        }
    }
}

TEST_F (SaturatorChain, SteadyStateBlocksAllocateNothingWhileEverySettingButOversamplingMoves)
{
    setParameter (processor, pid::satBandEn, 1.0f);
    setParameter (processor, pid::satPostEn, 1.0f);
    for (int i = 0; i < 4; ++i)
        processOneBlock();

    struct Moving { const char* id; float low, high; };
    const Moving moving[] {
        { pid::satDrive, 1.0f, 10.0f },     { pid::satMix, 0.0f, 1.0f },       { pid::satSoft, 0.0f, 1.0f },
        { pid::satTilt, -100.0f, 100.0f },  { pid::satPunch, 0.0f, 100.0f },   { pid::satSag, 0.0f, 100.0f },
        { pid::satMode, 0.0f, 14.0f },      { pid::satLocut, 20.0f, 2000.0f }, { pid::satHicut, 3000.0f, 20000.0f },
        { pid::satSlope, 0.0f, 7.0f },      { pid::satPostLo, 20.0f, 500.0f }, { pid::satPostHi, 5000.0f, 20000.0f },
        { pid::satPostSlope, 0.0f, 7.0f },  { pid::satEvenodd, -1.0f, 1.0f },  { pid::satInput, -18.0f, 18.0f },
        { pid::satMakeup, -18.0f, 18.0f },  { pid::satOutgain, -18.0f, 18.0f },
    };

    std::vector<juce::AudioBuffer<float>> blocks (200, makeNoise (2, blockSize, 5u, 0.5f));
    juce::Random random (11);

    // Set as a host's automation would, so that the values reach the raw words the sync reads.
    ScopedAllocationCount allocations;
    for (auto& block : blocks)
    {
        for (const auto& m : moving)
        {
            auto* parameter = processor.getValueTreeState().getParameter (m.id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (m.low + (m.high - m.low) * random.nextFloat()));
        }
        processor.processBlock (block, midi);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (allFinite (blocks.back()));
    EXPECT_NE (internals (processor).saturatorStage().bandLowHz, 5.0f);   // the settings did reach the stage
}
} // namespace
