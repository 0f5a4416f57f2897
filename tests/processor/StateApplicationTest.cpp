#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "processor/StateArrivals.h"
#include "support/ProcessorInternals.h"

#include <atomic>
#include <functional>
#include <thread>

// A state that arrives on the message thread (host restore, preset, slot recall, undo step)
// changes parameter values only. The modules take the whole new state at the audio thread's next
// block, never half of it, and the host learns the latency the new state gives at once, whether
// or not audio runs.

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// What the modules hold of a state, as the sync writes it.
struct ModuleView
{
    float ceilingDb, thresholdDb, drive, bandGainDb, weight;

    static ModuleView of (const MasteringChainProcessor& p)
    {
        return { internals (p).limiterCore().ceilingDb, internals (p).compressorStage().thresholdDb, internals (p).saturatorStage().drive,
                 internals (p).eqStage().targetBands[0].gainDb, internals (p).eqStage().targetWeights[1].load() };
    }

    bool operator== (const ModuleView& o) const
    {
        return ceilingDb == o.ceilingDb && thresholdDb == o.thresholdDb && drive == o.drive
            && bandGainDb == o.bandGainDb && weight == o.weight;
    }
};

std::ostream& operator<< (std::ostream& s, const ModuleView& v)
{
    return s << "{ceil " << v.ceilingDb << ", thresh " << v.thresholdDb << ", drive " << v.drive << ", gain "
             << v.bandGainDb << ", weight " << v.weight << "}";
}

const std::vector<Setting> stateA {
    { pid::limCeil, -0.5f }, { pid::compThresh, -12.0f }, { pid::satDrive, 2.0f }, { pid::eqGain[0], 3.0f }, { pid::eqWgt[1], 30.0f },
};
const std::vector<Setting> stateB {
    { pid::limCeil, -2.5f }, { pid::compThresh, -30.0f }, { pid::satDrive, 6.0f }, { pid::eqGain[0], -4.0f }, { pid::eqWgt[1], -60.0f },
};

// State B with the limiter switched off: a change of latency that needs no module rebuild. A
// switched module is dipped, and its sync waits for the bottom of the dip.
std::vector<Setting> withLimiterOff (std::vector<Setting> settings)
{
    settings.push_back ({ pid::limPower, 0.0f });
    return settings;
}

juce::MemoryBlock stateWith (const std::vector<Setting>& settings, const ChainOrder& order)
{
    MasteringChainProcessor source;
    for (const auto& s : settings)
        setParameter (source, s.id, s.value);
    EXPECT_TRUE (source.setChainOrder (order));

    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

// The module view a state gives once synced, from an instance that was prepared with it.
ModuleView viewOf (const juce::MemoryBlock& state)
{
    MasteringChainProcessor reference;
    reference.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    reference.prepareToPlay (sampleRate, blockSize);
    return ModuleView::of (reference);
}

void runBlock (MasteringChainProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

TEST (StateApplication, TheModulesTakeANewStateAtTheNextBlockNotOnTheMessageThread)
{
    const auto start = startingDocument (stateA, stateB, { 0, 1, 2, 3 });
    const auto b = stateWith (stateB, { 0, 1, 2, 3 });
    const auto viewA = viewOf (start), viewB = viewOf (b);
    ASSERT_FALSE (viewA == viewB);

    for (const auto& arrival : arrivals)
    {
        MasteringChainProcessor processor;
        processor.setStateInformation (start.getData(), static_cast<int> (start.getSize()));
        processor.prepareToPlay (sampleRate, blockSize);
        runBlock (processor);
        ASSERT_EQ (ModuleView::of (processor), viewA) << arrival.name;

        arrival.apply (processor, b);
        EXPECT_EQ (ModuleView::of (processor), viewA) << arrival.name << ": the message thread touched the modules";

        runBlock (processor);
        EXPECT_EQ (ModuleView::of (processor), viewB) << arrival.name;
    }
}

// The latency an instance prepared with a state reports: what the host must hear after that
// state arrives.
int preparedLatencyOf (const juce::MemoryBlock& state)
{
    MasteringChainProcessor reference;
    reference.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    reference.prepareToPlay (sampleRate, blockSize);
    return reference.getLatencySamples();
}

TEST (StateApplication, TheHostLearnsTheNewLatencyAtOnceWithoutAudio)
{
    const auto start = startingDocument (stateA, withLimiterOff (stateB), defaultChainOrder);
    const auto b = stateWith (withLimiterOff (stateB), defaultChainOrder);
    const auto latencyA = preparedLatencyOf (start), latencyB = preparedLatencyOf (b);
    ASSERT_NE (latencyA, latencyB);

    for (const auto& arrival : arrivals)
    {
        MasteringChainProcessor processor;
        processor.setStateInformation (start.getData(), static_cast<int> (start.getSize()));
        processor.prepareToPlay (sampleRate, blockSize);
        ASSERT_EQ (processor.getLatencySamples(), latencyA) << arrival.name;

        arrival.apply (processor, b);
        EXPECT_EQ (processor.getLatencySamples(), latencyB) << arrival.name;
        EXPECT_EQ (internals (processor).postedLatency().load(), latencyB) << arrival.name;
    }
}

// Listens for one parameter and runs a callback the first time it changes.
struct OnChange : juce::AudioProcessorParameter::Listener
{
    OnChange (juce::AudioProcessorParameter& p, std::function<void()> f) : parameter (p), callback (std::move (f))
    {
        parameter.addListener (this);
    }
    ~OnChange() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (! fired.exchange (true))
            callback();
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::function<void()> callback;
    std::atomic<bool> fired { false };
};

TEST (StateApplication, ABlockThatRunsWhileAStateIsAppliedSkipsItsSyncWithoutWaiting)
{
    const auto start = startingDocument (stateA, stateB, defaultChainOrder);
    const auto b = stateWith (stateB, defaultChainOrder);
    const auto viewA = viewOf (start);

    for (const auto& arrival : arrivals)
    {
        MasteringChainProcessor processor;
        processor.setStateInformation (start.getData(), static_cast<int> (start.getSize()));
        processor.prepareToPlay (sampleRate, blockSize);
        runBlock (processor);

        // Half-way through the application (the ceiling is new, the rest may not be yet), an
        // audio block runs on its own thread: it must finish, and must leave the modules whole.
        ModuleView seen {};
        OnChange probe (*processor.getValueTreeState().getParameter (pid::limCeil), [&]
        {
            std::thread audio ([&] { runBlock (processor); seen = ModuleView::of (processor); });
            audio.join();
        });

        arrival.apply (processor, b);
        ASSERT_TRUE (probe.fired.load()) << arrival.name;
        EXPECT_EQ (seen, viewA) << arrival.name;
    }
}

// Restores and presets on this thread while another thread runs blocks: every block's output is
// finite and the modules hold one state or the other after every block. Run it under
// ThreadSanitizer too (SORBEL_SANITIZE=thread).
TEST (StateApplication, RestoresRacingTheAudioThreadAlwaysLeaveOneWholeState)
{
    const auto a = stateWith (stateA, defaultChainOrder);
    const auto b = stateWith (withLimiterOff (stateB), { 3, 2, 1, 0 });
    const auto viewA = viewOf (a), viewB = viewOf (b);

    MasteringChainProcessor processor;
    processor.setStateInformation (a.getData(), static_cast<int> (a.getSize()));
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, mixed { 0 }, nonFinite { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! done.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite.fetch_add (1);

            const auto view = ModuleView::of (processor);
            if (! (view == viewA) && ! (view == viewB))
                mixed.fetch_add (1);

            blocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        const auto& next = round % 2 == 0 ? b : a;
        if (round % 3 == 0)
            processor.applyPresetKeepingDisplay (next.getData(), static_cast<int> (next.getSize()));
        else
            processor.setStateInformation (next.getData(), static_cast<int> (next.getSize()));
    }

    // Let the audio thread run past the last state's switch dip, where a deferred sync runs.
    const auto target = blocks.load() + 16;
    while (blocks.load() < target)
        std::this_thread::yield();
    done.store (true);
    audio.join();

    EXPECT_GT (blocks.load(), 4);
    EXPECT_EQ (mixed.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (ModuleView::of (processor), viewA);
}
} // namespace
