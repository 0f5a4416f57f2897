/*
 * Writes parameters on a processor, carries them over with syncParametersToModules and reads the
 * resulting fields of the modules through internals(). No test here renders audio, so what is
 * checked is the mapping from parameter to field, not the sound. Each test owns a fresh processor
 * and prepares it first, because the rate feeds some of the mappings. After that the order is
 * write, sync, read; only the automatic oversampling cases read straight after prepare, which
 * therefore has to sync by itself.
 */
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

class ParameterSyncTest : public ::testing::Test
{
protected:
    // Gives the base class the rate and block size before prepareToPlay, as a host does, so code
    // that asks the processor for its rate gets the same figure as the argument.
    void prepare (double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
    }

    MasteringChainProcessor processor;
};

TEST_F (ParameterSyncTest, SaturatorAutoOversamplingFollowsTheRate)
{
    struct Case { double rate; int exponent; };
    // No parameter is written, so the default choice decides, and it follows the rate. Read as
    // powers of two, the exponents lead to 44100 x 8 = 352800, 96000 x 4 = 384000 and 192000 x 2 =
    // 384000 Hz: the higher the host's rate, the less is added.
    for (const auto& c : { Case { 44100.0, 3 }, Case { 96000.0, 2 }, Case { 192000.0, 1 } })
    {
        prepare (c.rate);
        EXPECT_EQ (internals (processor).saturatorStage().oversamplingExponent, c.exponent) << c.rate;
        EXPECT_TRUE (internals (processor).saturatorStage().oversamplingFir);
    }

    struct Choice { float choice; bool fir; int exponent; };
    // The processor is still at 192 kHz from the loop above, where the automatic choice gave 1. No
    // explicit choice expects 1, so a sync that kept the automatic value would fail on each row.
    // Choices 2 and 4, like 3 and 5, share an exponent and differ only in the filter type.
    for (const auto& c : { Choice { 1, true, 0 }, Choice { 2, true, 2 }, Choice { 3, true, 3 },
                           Choice { 4, false, 2 }, Choice { 5, false, 3 } })
    {
        setParameter (processor, pid::satOs, c.choice);
        processor.syncParametersToModules();
        EXPECT_EQ (internals (processor).saturatorStage().oversamplingFir, c.fir) << c.choice;
        EXPECT_EQ (internals (processor).saturatorStage().oversamplingExponent, c.exponent) << c.choice;
    }
}

TEST_F (ParameterSyncTest, CompressorBandOffSpansTheWholeRange)
{
    prepare (48000.0);
    setParameter (processor, pid::compLc, 200.0f);
    setParameter (processor, pid::compHc, 5000.0f);
    processor.syncParametersToModules();
    EXPECT_NEAR (internals (processor).compressorStage().bandLowHz, 200.0f, 0.5f);
    EXPECT_NEAR (internals (processor).compressorStage().bandHighHz, 5000.0f, 1.0f);

    // The two cutoffs stay at 200 and 5000 Hz and only the switch moves, so the sync has to
    // replace them with the wide limits instead of passing them on.
    setParameter (processor, pid::compBandEn, 0.0f);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).compressorStage().bandLowHz, 5.0f);
    EXPECT_EQ (internals (processor).compressorStage().bandHighHz, 48000.0f);

    // The seven-entry slope list has no 18.
    setParameter (processor, pid::compBandSlope, 2.0f);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).compressorStage().bandSlope, 24);
}

TEST_F (ParameterSyncTest, DeEsserReductionSetsTheFloor)
{
    prepare (48000.0);
    struct Case { float reduction; float floorDb; };
    // The mapping is linear neither in decibels nor in gain. Halfway between -96 and 0 dB would be
    // -48 dB, and a plain gain of 0.5 is -6.02 dB, which misses -6 by more than the tolerance of
    // 0.001.
    for (const auto& c : { Case { 0.0f, -96.0f }, Case { 0.5f, -6.0f }, Case { 1.0f, 0.0f } })
    {
        setParameter (processor, pid::deReduction, c.reduction);
        processor.syncParametersToModules();
        // The module holds a linear gain, converted back here. With the lower bound at -200 dB a
        // gain of zero would read as -200 and fail, so the first case needs a small but real gain.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (internals (processor).deEsserUnit1().maxReductionGain, -200.0f), c.floorDb, 1.0e-3f);
    }
}

TEST_F (ParameterSyncTest, LimiterQualityDependsOnRenderingAndIspDetection)
{
    prepare (48000.0);
    setParameter (processor, pid::limQuality, 2.0f); // NORM|MAX

    processor.setNonRealtime (false);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).limiterCore().oversamplingExponent, 2);

    setParameter (processor, pid::limOs, 5.0f); // x32: ISP level 2
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).limiterCore().oversamplingExponent, 4);

    // Detection goes back to its first choice, so that offline rendering is the only thing left
    // that can raise the exponent from 2 to 4.
    setParameter (processor, pid::limOs, 0.0f);
    processor.setNonRealtime (true);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).limiterCore().oversamplingExponent, 4);
    EXPECT_TRUE (internals (processor).limiterCore().oversamplerDirty);
}

TEST_F (ParameterSyncTest, CleanModeLinksTheLimiterFully)
{
    prepare (48000.0);
    setParameter (processor, pid::limLink, 0.3f);
    setParameter (processor, pid::limStRel, 0.2f);
    processor.syncParametersToModules();
    EXPECT_NEAR (internals (processor).limiterCore().stereoLink, 0.3f, 1.0e-6f);
    EXPECT_NEAR (internals (processor).limiterCore().stereoRelease, 0.2f, 1.0e-6f);

    // The link parameters still hold 0.3 and 0.2. The mode overrides what reaches the limiter, not
    // the parameters themselves.
    setParameter (processor, pid::limMode, 4.0f);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).limiterCore().mode, 4);
    EXPECT_EQ (internals (processor).limiterCore().stereoLink, 1.0f);
    EXPECT_EQ (internals (processor).limiterCore().stereoRelease, 1.0f);
}

TEST_F (ParameterSyncTest, ModuleSwitchesCombinePowerAndBypass)
{
    prepare (48000.0);
    // The check is a function rather than a stored flag because the fields are read again after
    // each sync. Where a module consists of two units, both have to be on for it to count as
    // enabled.
    struct Case { const char* bypass; const char* power; std::function<bool()> enabled; };
    const Case cases[] = {
        { pid::eqBypass, pid::eqPower, [this] { return internals (processor).eqStage().power; } },
        { pid::compBypass, pid::compPower, [this] { return internals (processor).compressorStage().enabled; } },
        { pid::satBypass, pid::satPower, [this] { return internals (processor).saturatorStage().enabled; } },
        { pid::deBypass, pid::dePower, [this] { return internals (processor).deEsserUnit1().enabled && internals (processor).deEsserUnit2().enabled; } },
        { pid::wideBypass, pid::widePower, [this] { return internals (processor).wideStage().powerOn; } },
        { pid::limBypass, pid::limPower, [this] { return internals (processor).limiterCore().enabled && internals (processor).smoothLimiter().limiterOn; } },
    };

    for (const auto& c : cases)
    {
        // Relies on the defaults: power on and bypass off for each module in the table.
        processor.syncParametersToModules();
        EXPECT_TRUE (c.enabled()) << c.power;
        setParameter (processor, c.bypass, 1.0f);
        processor.syncParametersToModules();
        EXPECT_FALSE (c.enabled()) << c.bypass;
        // Bypass is released before the power goes off, so the second false can come from the
        // power switch alone.
        setParameter (processor, c.bypass, 0.0f);
        setParameter (processor, c.power, 0.0f);
        processor.syncParametersToModules();
        EXPECT_FALSE (c.enabled()) << c.power;
        setParameter (processor, c.power, 1.0f);
    }
}

TEST_F (ParameterSyncTest, EqGainScaleAndBandSwitchReachTheBands)
{
    prepare (48000.0);
    // The scale is applied during the sync: 8 dB x 1/4 = 2 dB in the band.
    setParameter (processor, pid::eqGain[1], 8.0f);
    setParameter (processor, pid::eqScale, 2.0f); // 1/4
    processor.syncParametersToModules();
    EXPECT_NEAR (internals (processor).eqStage().targetBands[1].gainDb, 2.0f, 1.0e-4f);

    setParameter (processor, pid::eqEn[3], 0.0f);
    processor.syncParametersToModules();
    EXPECT_FALSE (internals (processor).eqStage().targetBands[3].enabled);
    setParameter (processor, pid::eqEn[3], 1.0f);
    processor.syncParametersToModules();
    EXPECT_TRUE (internals (processor).eqStage().targetBands[3].enabled);
}

TEST_F (ParameterSyncTest, WidthBandsAndPartialModeReachTheStage)
{
    prepare (48000.0);
    setParameter (processor, pid::wideLocut, 120.0f);
    setParameter (processor, pid::wideSsMode, 3.0f);
    setParameter (processor, pid::widePartialAdd, 0.4f);
    // Cleared by hand because preparation may have left it set. The sync then has to raise it for
    // the moved low cut.
    internals (processor).wideStage().bandsDirty = false;
    processor.syncParametersToModules();

    EXPECT_NEAR (internals (processor).wideStage().bandLowHz, 120.0f, 0.5f);
    EXPECT_NEAR (internals (processor).wideStage().partialWidener.bandLowHz, 120.0f, 0.5f);
    EXPECT_TRUE (internals (processor).wideStage().bandsDirty);
    EXPECT_EQ (internals (processor).wideStage().partialWidener.mode, 3);
    // The analyser index is not the mode itself: mode 3 goes with index 2.
    EXPECT_EQ (internals (processor).wideStage().partialWidener.analyserIndex, 2);
    EXPECT_NEAR (internals (processor).wideStage().partialWidener.amount, 0.4f, 1.0e-3f);

    // The partial amount parameter still stands at 0.4, so this switch has to silence both
    // amounts.
    setParameter (processor, pid::wideAmtEn, 0.0f);
    processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).wideStage().amount, 0.0f);
    EXPECT_EQ (internals (processor).wideStage().partialWidener.amount, 0.0f);
}

TEST_F (ParameterSyncTest, AnUnchangedParameterSetPostsNoLatency)
{
    prepare (48000.0);
    const auto posted = internals (processor).postedLatency().load();
    // Drops an update that preparation may have triggered; otherwise the pending check at the end
    // could not tell it from one caused by the syncs.
    processor.cancelPendingUpdate();
    for (int i = 0; i < 10; ++i)
        processor.syncParametersToModules();
    EXPECT_EQ (internals (processor).postedLatency().load(), posted);
    EXPECT_FALSE (processor.isUpdatePending());
}
} // namespace
