// The compressor inside the processor: the latency its quality mode adds, what the host is told
// and what it gets, and real-time behaviour while its parameters move.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The quality mode's oversampler, built here on its own: 2x, half-band equiripple FIR, maximum
// quality, integer latency.
int oversamplerLatency()
{
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing (blockSize);
    return static_cast<int> (reference.getLatencyInSamples());
}

class CompressorInChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        switchOffAllModules (processor);
        setParameter (processor, pid::compPower, 1.0f);
        setParameter (processor, pid::compHq, 1.0f);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Lets switches pass their dips and power tails, and the message thread report the latency.
    void settle()
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < 40; ++i)
        {
            silence.clear();
            processor.processBlock (silence, midi);
        }
        pumpMessages (50);
    }

    int deliveredDelay()
    {
        const auto output = processInBlocks (processor, makeImpulse (2, 8 * blockSize, 1000, 0.5f), { blockSize });
        return indexOfPeak (output, 0) - 1000;
    }

    MasteringChainProcessor processor;
};

TEST_F (CompressorInChain, QualityModeLatencyIsReportedAndDeliveredWhenOnBypassedAndOff)
{
    const auto latency = oversamplerLatency();
    ASSERT_GT (latency, 0);

    // On.
    EXPECT_EQ (processor.getLatencySamples(), latency);
    EXPECT_EQ (deliveredDelay(), latency);

    // Bypassed: the power switch still counts, so does the latency, and the bypassed audio
    // must arrive just as late.
    setParameter (processor, pid::compBypass, 1.0f);
    settle();
    EXPECT_EQ (processor.getLatencySamples(), latency);
    EXPECT_EQ (deliveredDelay(), latency);

    // Off.
    setParameter (processor, pid::compPower, 0.0f);
    settle();
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (deliveredDelay(), 0);
}

TEST_F (CompressorInChain, SteadyStateWithMovingParametersAllocatesNothing)
{
    setParameter (processor, pid::compBandEn, 1.0f);
    setParameter (processor, pid::compKeyEn, 1.0f);
    const auto input = makeNoise (2, blockSize, 5u, 0.5f);
    juce::MidiBuffer midi;

    for (int i = 0; i < 8; ++i)
    {
        auto copy = input;
        processor.processBlock (copy, midi);
    }

    // Every compressor parameter whose change redesigns something on the audio thread.
    const std::array<const char*, 12> moving { pid::compThresh, pid::compRatio, pid::compAttack, pid::compRelease,
                                               pid::compMode,   pid::compLc,    pid::compHc,     pid::compBandSlope,
                                               pid::compKey,    pid::compKeyHc, pid::compChara,  pid::compDevel };
    std::vector<juce::AudioBuffer<float>> blocks (200, input);
    juce::Random random (3);
    auto* quality = processor.getValueTreeState().getParameter (pid::compHq);

    ScopedAllocationCount allocations;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        for (auto* id : moving)
            processor.getValueTreeState().getParameter (id)->setValue (random.nextFloat());
        if (b % 50 == 25)
            quality->setValue (quality->getValue() > 0.5f ? 0.0f : 1.0f);
        processor.processBlock (blocks[b], midi);
    }

    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (allFinite (blocks.back()));
}

TEST_F (CompressorInChain, CompressesALoudToneInTheChain)
{
    setParameter (processor, pid::compThresh, -30.0f);
    setParameter (processor, pid::compRatio, 4.0f);
    settle();
    const auto input = makeSine (2, static_cast<int> (sampleRate), 1000.0, sampleRate, 0.5f);
    const auto output = processInBlocks (processor, input, { blockSize });

    EXPECT_LT (rms (output, 0), 0.5 * rms (input, 0));
    EXPECT_LT (internals (processor).compressorStage().gainReductionDb, -6.0f);
}
} // namespace
