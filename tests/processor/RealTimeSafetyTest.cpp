#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorInternals.h"

#include <functional>
#include <set>

// The audio thread takes no heap memory: not in the first block after a prepare, not after a
// state restore, a preset or a slot recall, and not while a host moves parameters. The chain runs
// as a user gets it (every module at its defaults, the limiter on), and parameters move the way
// a host moves them, through setValueNotifyingHost on the audio thread between blocks.

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Parameters a host automates during the counted blocks, with the range each one sweeps in its
// own units. The EQ weights reach the EQ through the parameter listener, the rest through the
// block's sync.
struct MovedParameter { const char* id; float low, high; };
const MovedParameter movedParameters[] = {
    { pid::inGain, -6.0f, 3.0f },         { pid::compThresh, -30.0f, -5.0f },
    { pid::satDrive, 1.0f, 4.0f },        { pid::eqGain[2], -6.0f, 6.0f },
    { pid::eqWgt[1], -50.0f, 50.0f },     { pid::eqWmode[3], 0.0f, 1.0f },
    { pid::deFreq, 4000.0f, 9000.0f },    { pid::wideAmt, 0.2f, 1.5f },
    { pid::limCeil, -3.0f, -0.1f },       { pid::limRelease, 20.0f, 400.0f },
};

juce::AudioBuffer<float> loudNoise (int numSamples, int seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.9f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Runs `count` blocks of loud noise, moving every automated parameter before each block, and
// returns how many allocations the calling thread made in them (setting the values included).
std::size_t allocationsInBlocks (MasteringChainProcessor& processor, int count)
{
    const auto noise = loudNoise (blockSize, 11);
    std::vector<juce::AudioBuffer<float>> blocks (static_cast<size_t> (count), noise);
    juce::MidiBuffer midi;

    // Looked up first: finding a parameter by its ID text is the host's business, not the block's.
    std::vector<juce::RangedAudioParameter*> parameters;
    for (const auto& moved : movedParameters)
        parameters.push_back (processor.getValueTreeState().getParameter (moved.id));

    ScopedAllocationCount allocations;
    int step = 0;
    for (auto& block : blocks)
    {
        for (size_t k = 0; k < parameters.size(); ++k)
        {
            const auto& moved = movedParameters[k];
            auto* parameter = parameters[k];
            const auto t = static_cast<float> ((step * 7 + 3) % 11) / 10.0f;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (moved.low + (moved.high - moved.low) * t));
        }
        ++step;
        processor.processBlock (block, midi);
    }
    return allocations.count();
}

void prepare (MasteringChainProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// A state that differs from the defaults in what moves the modules: levels, limiter engine and
// look-ahead profile, chain order, one module switched off.
juce::MemoryBlock otherState()
{
    MasteringChainProcessor source;
    setParameter (source, pid::limMode, 3.0f);
    setParameter (source, pid::limCeil, -2.0f);
    setParameter (source, pid::compThresh, -35.0f);
    setParameter (source, pid::eqGain[0], 4.0f);
    setParameter (source, pid::satPower, 0.0f);
    EXPECT_TRUE (source.setChainOrder ({ 3, 2, 1, 0 }));

    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

TEST (RealTimeSafety, TheDefaultChainAllocatesNothingFromTheFirstBlockOn)
{
    MasteringChainProcessor processor;
    prepare (processor);
    EXPECT_EQ (allocationsInBlocks (processor, 300), 0u);
}

TEST (RealTimeSafety, NoBlockAllocatesAfterAStateArrives)
{
    struct Case { const char* name; std::function<void (MasteringChainProcessor&)> arrive; };
    const auto state = otherState();

    const Case cases[] = {
        { "host state restore", [&state] (MasteringChainProcessor& p) {
              p.setStateInformation (state.getData(), static_cast<int> (state.getSize())); } },
        { "preset", [] (MasteringChainProcessor& p) {
              const juce::String preset = "<State><PARAM id=\"lim_mode\" value=\"4\"/><PARAM id=\"comp_power\" value=\"0\"/>"
                                          "<PARAM id=\"lim_ceil\" value=\"-1.5\"/></State>";
              ASSERT_TRUE (p.applyPresetKeepingDisplay (preset.toRawUTF8(), static_cast<int> (preset.getNumBytesAsUTF8()))); } },
        { "slot recall", [] (MasteringChainProcessor& p) {
              setParameter (p, pid::limMode, 3.0f);
              setParameter (p, pid::dePower, 0.0f);
              p.captureSnapshotSlot (1);
              setParameter (p, pid::limMode, 1.0f);
              setParameter (p, pid::dePower, 1.0f);
              ASSERT_TRUE (p.applySnapshotSlot (1)); } },
        { "undo step", [] (MasteringChainProcessor& p) {
              p.commitPendingUndoStep(); // the history's first step
              setParameter (p, pid::limMode, 3.0f);
              setParameter (p, pid::widePower, 0.0f);
              p.pushUndoState();
              ASSERT_TRUE (p.stepUndoHistory (-1)); } },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        prepare (processor);
        EXPECT_EQ (allocationsInBlocks (processor, 20), 0u) << c.name << ", before";

        c.arrive (processor);
        EXPECT_EQ (allocationsInBlocks (processor, 200), 0u) << c.name;
    }
}

TEST (RealTimeSafety, APrepareBuildsWhatTheSettingsNeedSoTheFirstBlockDoesNot)
{
    // Inter-sample-peak detection at x32 needs the limiter's largest detection oversampler; the
    // smooth engine's core always needs one of its own.
    struct Case { const char* name; float limOs; float limMode; };
    const Case cases[] = { { "x32 detection", 5.0f, 1.0f }, { "smooth engine", 0.0f, 3.0f } };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        setParameter (processor, pid::limOs, c.limOs);
        setParameter (processor, pid::limMode, c.limMode);
        prepare (processor);

        EXPECT_FALSE (internals (processor).limiterCore().oversamplerDirty) << c.name;
        EXPECT_FALSE (internals (processor).smoothLimiter().core.oversamplerDirty) << c.name;
        EXPECT_EQ (allocationsInBlocks (processor, 20), 0u) << c.name;
    }
}

TEST (RealTimeSafety, AQualityChangeWhileStoppedIsBuiltByTheNextPrepareEvenOnItsFastPath)
{
    MasteringChainProcessor processor;
    prepare (processor);
    EXPECT_EQ (allocationsInBlocks (processor, 4), 0u);

    setParameter (processor, pid::limOs, 4.0f);
    processor.prepareToPlay (sampleRate, blockSize); // same conditions: the fast path
    ASSERT_EQ (processor.getStateCounters().prepareCount.load(), 1);

    EXPECT_FALSE (internals (processor).limiterCore().oversamplerDirty);
    EXPECT_EQ (allocationsInBlocks (processor, 20), 0u);
}

TEST (RealTimeSafety, ALimiterEngineSwitchAllocatesNothing)
{
    MasteringChainProcessor processor;
    prepare (processor);
    allocationsInBlocks (processor, 4);

    for (const auto mode : { 3.0f, 1.0f, 3.0f, 4.0f })
    {
        setParameter (processor, pid::limMode, mode);
        EXPECT_EQ (allocationsInBlocks (processor, 40), 0u) << "to mode " << mode;
    }
}

TEST (RealTimeSafety, ResetAllocatesNothing)
{
    MasteringChainProcessor processor;
    prepare (processor);
    allocationsInBlocks (processor, 4);

    ScopedAllocationCount allocations;
    processor.reset();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (RealTimeSafety, LongHostBlocksAllocateNothing)
{
    MasteringChainProcessor processor;
    prepare (processor);

    auto big = loudNoise (4 * blockSize + 100, 5);
    juce::MidiBuffer midi;

    ScopedAllocationCount allocations;
    processor.processBlock (big, midi);
    processor.processBlock (big, midi);
    EXPECT_EQ (allocations.count(), 0u);
}

// Every parameter of the table, moved to its ends and its middle as automation would, with the
// blocks that follow.
TEST (RealTimeSafety, EveryParameterMovesWithoutAllocating)
{
    MasteringChainProcessor processor;
    prepare (processor);
    allocationsInBlocks (processor, 8);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        const auto original = parameter->getValue();
        for (const auto target : { 1.0f, 0.0f, 0.5f, original })
        {
            ScopedAllocationCount allocations;
            parameter->setValueNotifyingHost (target);
            for (int i = 0; i < 6; ++i)
            {
                block.clear();
                processor.processBlock (block, midi);
            }
            EXPECT_EQ (allocations.count(), 0u) << id << " to " << target;
        }
    }
}

// The choices that switch an oversampler, each walked through all its values and back while
// loud noise plays: the limiter's inter-sample-peak detection ("lim_os", "lim_quality") and the
// saturator's oversampling ("sat_os"). Each switch must reach the module (its factor is the one
// the choice asks for once the blocks ran) and take no memory on the way.
TEST (RealTimeSafety, OversamplingSwitchesWhileProcessingAllocateNothing)
{
    struct Expected { int exponent; bool fir; };
    struct Case
    {
        const char* id;
        int choices;
        std::function<Expected (int)> expected;
        std::function<Expected (const MasteringChainProcessor&)> running;
    };

    const auto limiterRunning = [] (const MasteringChainProcessor& p) {
        return Expected { internals (p).limiterCore().oversamplingExponent, true }; };
    const Case cases[] = {
        // Detection at 2^(2 + level): Off, x2, x4 ask for level 0, x8 for 1, x16 and x32 for 2;
        // the default quality pair (HQ|MAX) asks for level 1 at least.
        { pid::limOs, 6, [] (int c) { return Expected { c <= 3 ? 3 : 4, true }; }, limiterRunning },
        // Playback quality: NORM, HQ, MAX pairs ask for level 0, 1, 2 (with "lim_os" at Off).
        { pid::limQuality, 9, [] (int c) { return Expected { 2 + c / 3, true }; }, limiterRunning },
        // Auto at 48 kHz is FIR x8; Off; FIR x4, x8; IIR x4, x8.
        { pid::satOs, 6,
          [] (int c) {
              const Expected table[] = { { 3, true }, { 0, true }, { 2, true }, { 3, true }, { 2, false }, { 3, false } };
              return table[c]; },
          [] (const MasteringChainProcessor& p) {
              return Expected { internals (p).saturatorStage().oversamplingExponent, internals (p).saturatorStage().oversamplingFir }; } },
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        prepare (processor);
        allocationsInBlocks (processor, 4);

        auto* parameter = processor.getValueTreeState().getParameter (c.id);
        std::vector<int> walk;
        for (int k = 0; k < c.choices; ++k)
            walk.push_back (k);
        for (int k = c.choices - 2; k >= 0; --k)
            walk.push_back (k);

        for (const auto choice : walk)
        {
            std::size_t setting = 0;
            {
                ScopedAllocationCount allocations;
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (choice)));
                setting = allocations.count();
            }
            EXPECT_EQ (setting, 0u) << c.id << " to " << choice;
            EXPECT_EQ (allocationsInBlocks (processor, 3), 0u) << c.id << " to " << choice;

            const auto want = c.expected (choice);
            const auto got = c.running (processor);
            EXPECT_EQ (got.exponent, want.exponent) << c.id << " at " << choice;
            EXPECT_EQ (got.fir, want.fir) << c.id << " at " << choice;
            EXPECT_FALSE (internals (processor).limiterCore().oversamplerDirty) << c.id << " at " << choice;
            EXPECT_FALSE (internals (processor).saturatorStage().oversamplerRebuildPending) << c.id << " at " << choice;
        }
    }
}

// A host that switches to an offline render and back changes the limiter's quality (the render
// half of the pair) between blocks; the blocks after each switch take no memory.
TEST (RealTimeSafety, AnOfflineRealtimeSwitchAllocatesNothing)
{
    MasteringChainProcessor processor;
    setParameter (processor, pid::limQuality, 1.0f); // NORM|HQ: x4 detection live, x8 offline
    prepare (processor);
    allocationsInBlocks (processor, 4);
    ASSERT_EQ (internals (processor).limiterCore().oversamplingExponent, 2);

    for (const bool offline : { true, false, true, false })
    {
        processor.setNonRealtime (offline);
        EXPECT_EQ (allocationsInBlocks (processor, 6), 0u) << (offline ? "offline" : "realtime");
        EXPECT_EQ (internals (processor).limiterCore().oversamplingExponent, offline ? 3 : 2);
    }
}

TEST (RealTimeSafety, TheBandWeightListenerPushesTheWeightWithoutAllocating)
{
    MasteringChainProcessor processor;
    prepare (processor);

    // Band 3 only: the other bands and the band's gain leave the weights alone.
    auto* weight = processor.getValueTreeState().getParameter (pid::eqWgt[3]);
    auto* gain = processor.getValueTreeState().getParameter (pid::eqGain[3]);

    ScopedAllocationCount allocations;
    weight->setValueNotifyingHost (weight->convertTo0to1 (40.0f));
    gain->setValueNotifyingHost (gain->convertTo0to1 (5.0f));
    EXPECT_EQ (allocations.count(), 0u);

    EXPECT_NEAR (internals (processor).eqStage().targetWeights[3].load(), 0.4f, 1.0e-4f);
    for (const auto band : { 0, 1, 2, 4 })
        EXPECT_EQ (internals (processor).eqStage().targetWeights[static_cast<size_t> (band)].load(), 0.0f) << band;
}
} // namespace
