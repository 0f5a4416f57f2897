// The width stage inside the chain: the latency the host is told and the audio it gets.

#include "processor/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"
#include "processor/ProcessorFixture.h"

#include <cstdlib>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Only the width stage, at its defaults, with the DC cut off: the chain is the stage alone.
void widthStageAlone (MasteringChainProcessor& processor)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::widePower, 1.0f);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    return buffer;
}

int expectedLatency()
{
    const char* text = std::getenv ("SORBEL_SYNCCONV");
    return text == nullptr || std::atol (text) != 0 ? 1152 : 1024;
}

void expectExactDelayByTheReportedLatency (MasteringChainProcessor& processor)
{
    EXPECT_EQ (processor.getLatencySamples(), expectedLatency());

    const auto input = makeNoise (2, 12 * blockSize, 17u);
    const auto output = processInBlocks (processor, input, { blockSize });
    EXPECT_LE (maxDifference (output, delayedCopy (input, processor.getLatencySamples())), 1.0e-6f);
}

TEST (WidthChain, DefaultSettingsAreAnExactDelayTheHostIsToldOf)
{
    MasteringChainProcessor processor;
    widthStageAlone (processor);
    expectExactDelayByTheReportedLatency (processor);
}

// "SORBEL_SYNCCONV" is read once per process: the test runs itself again with it set to 0.
TEST (WidthChain, JuceConvolutionMakesItA1024SampleDelay)
{
    if (std::getenv ("SORBEL_SYNCCONV") != nullptr)
    {
        MasteringChainProcessor processor;
        widthStageAlone (processor);
        EXPECT_EQ (processor.getLatencySamples(), 1024);
        expectExactDelayByTheReportedLatency (processor);
        return;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    ::setenv ("SORBEL_SYNCCONV", "0", 1);
    const bool started = child.start (juce::StringArray { self.getFullPathName(),
                                                          "--gtest_filter=WidthChain.JuceConvolutionMakesItA1024SampleDelay" });
    ::unsetenv ("SORBEL_SYNCCONV");
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

TEST (WidthChain, SwitchingThePowerTellsTheHostWithoutAPrepareAndStartsClean)
{
    MasteringChainProcessor processor;
    widthStageAlone (processor);
    ASSERT_EQ (processor.getLatencySamples(), 1152);
    processInBlocks (processor, makeNoise (2, 8 * blockSize, 3u), { blockSize });

    // Off while processing: the host learns the new latency from the message thread, and once
    // the hang-over is done the audio is undelayed.
    setParameter (processor, pid::widePower, 0.0f);
    processInBlocks (processor, makeNoise (2, 24 * blockSize, 4u), { blockSize });
    pumpMessages (50);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getStateCounters().prepareCount.load(), 1);

    const auto impulse = processInBlocks (processor, makeImpulse (2, 2 * blockSize, 100, 0.5f), { blockSize });
    EXPECT_EQ (indexOfPeak (impulse, 0), 100);
    EXPECT_FLOAT_EQ (impulse.getSample (0, 100), 0.5f);

    // On again: told at once the same way, and nothing from before the pause comes back.
    setParameter (processor, pid::widePower, 1.0f);
    const auto after = processInBlocks (processor, silence (8 * blockSize), { blockSize });
    EXPECT_EQ (peak (after), 0.0f);
    pumpMessages (50);
    EXPECT_EQ (processor.getLatencySamples(), 1152);
    EXPECT_EQ (processor.getStateCounters().prepareCount.load(), 1);

    const auto delayed = processInBlocks (processor, makeImpulse (2, 4 * blockSize, 100, 0.5f), { blockSize });
    EXPECT_EQ (indexOfPeak (delayed, 0), 100 + 1152);
}

TEST (WidthChain, TheStageRunsUntilItsOwnFadeIsDoneWhenTheSyncComesLate)
{
    // With 32-sample blocks the driver's 16-block hang-over (512 samples) ends before the switch
    // dip lets the sync through (21 ms); the stage still fades out itself instead of being cut.
    MasteringChainProcessor processor;
    switchOffAllModules (processor);
    setParameter (processor, pid::widePower, 1.0f);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 32);
    processInBlocks (processor, makeNoise (2, 4096, 5u), { 32 });

    setParameter (processor, pid::widePower, 0.0f);
    processInBlocks (processor, makeNoise (2, 4096, 6u), { 32 });
    EXPECT_FALSE (internals (processor).wideStage().powerOn);
    EXPECT_LE (internals (processor).wideStage().powerFade, 0.0001f);
}

TEST (WidthChain, SteadyBlocksAllocateNothingWhileWidthParametersMove)
{
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    setParameter (processor, pid::wideAmt, 1.2f);
    setParameter (processor, pid::wideMono, 0.6f);
    setParameter (processor, pid::widePartialAdd, 0.5f);
    setParameter (processor, pid::wideSafe, 1.0f);
    setParameter (processor, pid::wideBandEn, 1.0f);
    setParameter (processor, pid::wideMonoBandEn, 1.0f);

    auto input = makeNoise (2, blockSize, 8u);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
    {
        auto copy = input;
        processor.processBlock (copy, midi);
    }

    struct Move { const char* id; float low, high; };
    const Move moves[] = {
        { pid::wideAmt, 0.0f, 2.0f },          { pid::wideMono, 0.0f, 1.0f },
        { pid::wideLocut, 20.0f, 400.0f },     { pid::wideHicut, 4000.0f, 20000.0f },
        { pid::wideMonoLocut, 20.0f, 60.0f },  { pid::wideMonoHicut, 100.0f, 400.0f },
        { pid::wideSlope, 0.0f, 7.0f },        { pid::wideMonoSlope, 0.0f, 7.0f },
        { pid::wideMfMode, 0.0f, 3.0f },       { pid::wideSsMode, 0.0f, 5.0f },
        { pid::wideRoute, 0.0f, 1.0f },        { pid::widePartialAdd, 0.0f, 1.0f },
    };

    juce::Random random (99);
    std::size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        // Moved outside the count: the host's parameter calls are not the audio thread's work.
        for (const auto& move : moves)
            setParameter (processor, move.id, move.low + random.nextFloat() * (move.high - move.low));

        auto copy = input;
        const ScopedAllocationCount count;
        processor.processBlock (copy, midi);
        allocations += count.count();
        ASSERT_TRUE (allFinite (copy));
    }

    EXPECT_EQ (allocations, 0u);
}
TEST (WidthChain, ABandListenIsHeardWhileTheImageShowsTheProcessedStereo)
{
    // Amount 0: the added width is silence, so the listen output is silent, while the image after
    // the stage shows the processed signal (the input delayed by the stage).
    MasteringChainProcessor processor;
    widthStageAlone (processor);
    processor.getListenRequests().wideListenFlags[0].store (true);
    processor.getListenRequests().wideListenFlags[1].store (true);
    processor.setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth, true);

    const auto output = processInBlocks (processor, makeNoise (2, 16 * blockSize, 9u), { blockSize });
    EXPECT_EQ (peak (output), 0.0f);

    std::vector<float> left (ImageViewSnapshot::length), right (ImageViewSnapshot::length);
    ASSERT_GE (processor.getImageAfterWidth().read (left.data(), right.data(), -1), 0);
    float imagePeak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        imagePeak = juce::jmax (imagePeak, std::abs (left[i]), std::abs (right[i]));
    EXPECT_GT (imagePeak, 0.3f);
}

} // namespace
