#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"

#include "processor/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// In a host the plug-in's own message thread reports the latency changes the audio thread posts,
// while the host's thread restores states (and prepares) at the same time. The framework keeps the
// figure in a plain int: both threads must never touch it at once. Run under ThreadSanitizer
// (build-tsan) this shows any unguarded access; in any build the figure ends as the settings'.
namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::MemoryBlock stateWithCompressorHq (bool hq)
{
    MasteringChainProcessor source;
    switchOffAllModules (source);
    setParameter (source, pid::compPower, 1.0f);
    setParameter (source, pid::compHq, hq ? 1.0f : 0.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

TEST (LatencyReportThreads, HostRestoresAudioAndTheMessageThreadNeverRaceOnTheFigure)
{
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const juce::MemoryBlock states[] = { stateWithCompressorHq (true), stateWithCompressorHq (false) };
    std::atomic<bool> stop { false }, holdAudio { false }, audioHeld { false };

    // A host stops processing while it prepares: the audio thread parks on request.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            if (holdAudio.load())
            {
                audioHeld.store (true);
                while (holdAudio.load() && ! stop.load())
                    std::this_thread::yield();
                audioHeld.store (false);
                continue;
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });
    std::thread message ([&] {
        while (! stop.load())
            processor.handleAsyncUpdate();
    });

    for (int i = 0; i < 200; ++i)
    {
        const auto& state = states[i % 2];
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        if (i % 20 == 0)
        {
            // The message thread keeps reporting meanwhile, as JUCE's own thread does in a host.
            holdAudio.store (true);
            while (! audioHeld.load())
                std::this_thread::yield();
            processor.prepareToPlay (sampleRate, blockSize);
            holdAudio.store (false);
        }
    }

    stop.store (true);
    audio.join();
    message.join();

    // The last restore (HQ off) is what the host is told once the message thread has run.
    processor.handleAsyncUpdate();
    EXPECT_EQ (processor.getLatencySamples(), processor.computeTotalLatency());
    EXPECT_EQ (processor.getLatencySamples(), 0);
}
} // namespace
