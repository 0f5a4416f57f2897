// The block's parameter sync runs whole only when something it reads may have moved, and the
// loudness measurement takes over the output meter's K-weighting where both filtered the same
// samples from the same state. Each case drives two processors through the same steps and the
// same programme: one as built, the other (the reference) running the whole sync at every block
// and filtering the loudness itself, as the chain always did. Their output and readouts must agree
// to the bit, block after block.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

#include <functional>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 120 x 512 = 61440 samples, or 1.28 s at 48 kHz. The latest step below comes at block 60, which
// leaves half the run for fades and meters to show a late difference.
constexpr int numBlocks = 120;

using Step = std::function<void (MasteringChainProcessor&)>;

struct TimedStep
{
    // The step runs just before the block with this index is rendered. An index of numBlocks or
    // more would never be reached.
    int block;
    Step step;
};

struct Case
{
    // Printed with a failure through SCOPED_TRACE, so it should tell the cases apart.
    const char* name;
    std::vector<TimedStep> steps;
};

// Wraps one parameter write as a step. Only the pointer is captured, not the text, so the id has
// to outlive the step, and the steps in the static table below live until the program ends.
Step set (const char* id, float value)
{
    return [id, value] (MasteringChainProcessor& p) { setParameter (p, id, value); };
}

// A sine on the left, seeded noise on the right, loud enough to move every module.
juce::AudioBuffer<float> programme (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    // The fixed seed gives the same noise in each run, so a mismatch can be reproduced. The two
    // channels differ on purpose, which gives the mid/side and width processing something to work
    // on.
    juce::Random random (11);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = static_cast<float> (i) / static_cast<float> (sampleRate);
        buffer.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t));
        // Moves the range 0 to 1 to -1 to 1 before scaling, so the noise is centred on zero.
        buffer.setSample (1, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
    }
    return buffer;
}

// Each case aims at a way in which skipping a sync could go wrong: settings held back until a fade
// ends, a second change arriving while the first still fades, edits to a module that is off, and
// requests stored in atomics that no parameter change announces. A new input to the sync needs a
// case here that moves it alone.
const std::vector<Case>& cases()
{
    // Built on the first call, so the ids are read while a test runs and not during static
    // initialisation.
    static const std::vector<Case> table {
        { "EQ band moves, a mid/side weight switch held for its fade",
          { { 4, set (pid::eqGain[2], 6.0f) }, { 10, set (pid::eqWmode[1], 1.0f) }, { 10, set (pid::eqWgt[1], 60.0f) },
            { 12, set (pid::eqFreq[2], 2500.0f) }, { 30, set (pid::eqWmode[1], 0.0f) }, { 31, set (pid::eqEn[3], 0.0f) },
            { 50, set (pid::eqEn[3], 1.0f) } } },
        { "EQ model change into a partial model and back",
          { { 4, set (pid::eqModel, 11.0f) }, { 5, set (pid::eqPamt[1], -50.0f) }, { 6, set (pid::eqPamt[3], 40.0f) },
            { 40, set (pid::eqModel, 0.0f) }, { 41, set (pid::eqHq, 1.0f) } } },
        { "EQ cuts switched on and moved",
          { { 3, set (pid::locutEn, 1.0f) }, { 8, set (pid::locutFreq, 90.0f) }, { 9, set (pid::hicutEn, 1.0f) },
            { 20, set (pid::hicutSlope, 4.0f) } } },
        { "Saturator model changed during its own fade",
          { { 2, set (pid::satPower, 1.0f) }, { 6, set (pid::satMode, 3.0f) }, { 7, set (pid::satMode, 0.0f) },
            { 20, set (pid::satMode, 5.0f) }, { 25, set (pid::satTilt, 40.0f) }, { 30, set (pid::satOs, 4.0f) } } },
        { "Limiter engine and quality switched",
          { { 5, set (pid::limMode, 3.0f) }, { 30, set (pid::limMode, 1.0f) }, { 40, set (pid::limQuality, 4.0f) },
            { 50, set (pid::limCeil, -3.0f) }, { 60, set (pid::limRelease, 200.0f) } } },
        { "Editor listen requests without a parameter change",
          { { 5, [] (MasteringChainProcessor& p) { p.getListenRequests().eqListenBand.store (2); } },
            { 15, [] (MasteringChainProcessor& p) { p.getListenRequests().eqListenBand.store (-1); } },
            { 20, [] (MasteringChainProcessor& p) { p.getListenRequests().compSoloMode.store (1); } },
            { 21, [] (MasteringChainProcessor& p) { p.getListenRequests().compSoloActive.store (true); } },
            { 35, [] (MasteringChainProcessor& p) { p.getListenRequests().compSoloActive.store (false); } },
            { 40, [] (MasteringChainProcessor& p) { p.getListenRequests().wideListenFlags[0].store (true); } },
            { 50, [] (MasteringChainProcessor& p) { p.getListenRequests().wideListenFlags[0].store (false); } } } },
        { "Modules switched off and back on start clean",
          { { 5, set (pid::compPower, 0.0f) }, { 8, set (pid::compThresh, -30.0f) }, { 40, set (pid::compPower, 1.0f) },
            { 45, set (pid::dePower, 1.0f) }, { 50, set (pid::deFreq, 5000.0f) }, { 55, set (pid::deMode, 3.0f) } } },
        { "Width amount and bands",
          { { 3, set (pid::widePower, 1.0f) }, { 6, set (pid::wideAmt, 1.5f) }, { 20, set (pid::wideBandEn, 1.0f) },
            { 30, set (pid::wideLocut, 300.0f) } } },
        { "Every module off, the input gain moved",
          { { 0, [] (MasteringChainProcessor& p) { switchOffAllModules (p); } }, { 20, set (pid::inGain, -6.0f) },
            { 40, set (pid::dcCut, 0.0f) } } },
        { "Offline rendering switched, and a host reset",
          { { 5, set (pid::limQuality, 2.0f) },
            { 10, [] (MasteringChainProcessor& p) { p.setNonRealtime (true); } },
            { 30, [] (MasteringChainProcessor& p) { p.setNonRealtime (false); } },
            { 45, [] (MasteringChainProcessor& p) { p.reset(); } },
            { 60, set (pid::eqGain[0], -4.0f) } } },
    };
    return table;
}

void prepare (MasteringChainProcessor& processor)
{
    // The EQ's helper thread stays off: both processors must run the same arithmetic in the same order.
    processor.getDiagnostics().eqThreadMode.store (2);
    // The thread mode above is stored first, so it is already in place when preparation runs.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

TEST (ParameterSyncTracking, OutputAndReadoutsMatchASyncAtEveryBlock)
{
    // Rendered once and shared by all cases, so both processors get identical samples.
    const auto input = programme (blockSize * numBlocks);

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // A new pair for each case, so no filter state, fade or loudness history carries over from
        // the case before.
        MasteringChainProcessor tracked, reference;
        // Both switches are set before preparation, so the reference never runs a block in the
        // tracked way.
        reference.syncEveryBlock = true;
        reference.shareLoudnessFiltering = false;
        prepare (tracked);
        prepare (reference);

        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Both processors take the step between the same two blocks. Steps with the same index
            // run in table order, as in the first case, where block 10 sets the weight mode and
            // then the weight.
            for (const auto& s : c.steps)
            {
                if (s.block == b)
                {
                    s.step (tracked);
                    s.step (reference);
                }
            }

            // processBlock works in place, so each processor needs its own copy of the input.
            juce::AudioBuffer<float> blockA (2, blockSize), blockB (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                blockA.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
                blockB.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
            }
            tracked.processBlock (blockA, midi);
            reference.processBlock (blockB, midi);

            // The comparison is exact, with no tolerance, since both sides should do the same
            // arithmetic. The first mismatch ends the whole test, including the cases still to
            // come: once the states part, later blocks would only repeat the failure.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (blockA.getSample (ch, i), blockB.getSample (ch, i))
                        << "block " << b << " channel " << ch << " sample " << i;

            // The readouts are compared at each block, not just at the end, because a sync that
            // comes one block late could have evened out by then. They also cover the shared
            // loudness filtering, which need not show in the audio.
            const auto& ma = tracked.getMeters();
            const auto& mb = reference.getMeters();
            ASSERT_EQ (ma.loudness.getMomentaryLiveLufs(), mb.loudness.getMomentaryLiveLufs()) << "block " << b;
            ASSERT_EQ (ma.loudness.getMomentaryLufs(), mb.loudness.getMomentaryLufs()) << "block " << b;
            ASSERT_EQ (ma.loudness.getShortTermLufs(), mb.loudness.getShortTermLufs()) << "block " << b;
            ASSERT_EQ (ma.loudness.getIntegratedLufs(), mb.loudness.getIntegratedLufs()) << "block " << b;
            ASSERT_EQ (ma.loudness.getLoudnessRange(), mb.loudness.getLoudnessRange()) << "block " << b;
            ASSERT_EQ (ma.loudness.meanBlockPower (30), mb.loudness.meanBlockPower (30)) << "block " << b;
            ASSERT_EQ (ma.output.matchGainDb.load(), mb.output.matchGainDb.load()) << "block " << b;
            ASSERT_EQ (ma.output.postGainPeakDb.load(), mb.output.postGainPeakDb.load()) << "block " << b;
            // A skipped sync must not delay or lose a latency report either, so the posted value
            // has to match at the same block.
            ASSERT_EQ (internals (tracked).postedLatency().load(), internals (reference).postedLatency().load()) << "block " << b;
        }
    }
}

TEST (ParameterSyncTracking, AParameterChangeReachesTheModuleAtTheNextBlock)
{
    // Independent of the reference: the compressor's threshold field follows its parameter.
    MasteringChainProcessor processor;
    prepare (processor);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);

    // Each value differs from the one before, so a skipped sync would leave the previous threshold
    // in the field and fail. One block has to be enough.
    for (const auto threshold : { -12.0f, -30.0f, -5.5f })
    {
        setParameter (processor, pid::compThresh, threshold);
        // Silence will do, as the field under test comes from the parameter and not from the
        // signal. The buffer is cleared again because processBlock has written to it.
        block.clear();
        processor.processBlock (block, midi);
        EXPECT_FLOAT_EQ (internals (processor).compressorStage().thresholdDb, threshold);
    }

    // A listen request alone, with no parameter moving, reaches the EQ as well.
    processor.getListenRequests().eqListenBand.store (3);
    block.clear();
    processor.processBlock (block, midi);
    EXPECT_EQ (internals (processor).eqStage().listenBand, 3);
}
} // namespace
