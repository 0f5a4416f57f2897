/*
 * Checks how settings handed to an EqStage travel from its setters into the state the audio uses.
 * A setter writes a target value and raises a flag, and the tests read those public fields
 * directly, next to the applied values that process() takes over. Order matters throughout:
 * prepare() comes first, the first sync of a band is applied at once, and later syncs only change
 * the target. The remaining cases cover the band-pass used for listening, the pending model and
 * the layout of the cut filters.
 */
#include "dsp/eq/EqStage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

using namespace sorbel;

namespace
{
const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };
const EqBandSettings baseBand { 1000.0f, 3.0f, 0.7f, true, 0 };

void syncBand (EqStage& eq, int band, const EqBandSettings& s)
{
    eq.setBand (band, s.frequencyHz, s.gainDb, s.q, s.enabled, s.type);
}

// Compares exactly on purpose: an accepted edit must arrive unrounded, and an ignored one must
// leave the old values untouched, even when the two differ by only 0.0005.
bool sameBand (const EqBandSettings& a, const EqBandSettings& b)
{
    return a.frequencyHz == b.frequencyHz && a.gainDb == b.gainDb && a.q == b.q
        && a.enabled == b.enabled && a.type == b.type;
}

struct BandEdit
{
    std::string name;
    EqBandSettings edited;
    // Whether the edit exceeds the setter's tolerance and so must replace the target.
    bool stored;
};

// Lets a failing case name itself instead of dumping its bytes.
void PrintTo (const BandEdit& bandEdit, std::ostream* os)
{
    *os << bandEdit.name;
}

// Takes offsets from baseBand, so edit (0.6f, 0, 0) is a band at 1000.6 Hz with the gain and Q
// unchanged.
EqBandSettings edit (float df, float dg, float dq, bool enabled = true, int type = 0)
{
    return { baseBand.frequencyHz + df, baseBand.gainDb + dg, baseBand.q + dq, enabled, type };
}

class EqStageBandSync : public ::testing::TestWithParam<BandEdit>
{
protected:
    // Uses up the first sync of band 0, which is applied at once and raises no flag. The edit in
    // the test is then a second sync, the kind that is measured against the tolerances.
    void SetUp() override
    {
        eq.prepare (testSetup);
        syncBand (eq, 0, baseBand);
    }

    EqStage eq;
};

TEST_P (EqStageBandSync, ChangeBeyondToleranceIsStoredAndRaisesBandsChanged)
{
    const auto& param = GetParam();
    ASSERT_FALSE (eq.bandsChanged.load());

    syncBand (eq, 0, param.edited);

    // Together with the next check this rules out a partial update: the target equals either the
    // whole edit or the whole old band.
    EXPECT_EQ (sameBand (eq.targetBands[0], param.edited), param.stored);
    EXPECT_EQ (sameBand (eq.targetBands[0], baseBand), ! param.stored);
    EXPECT_EQ (eq.bandsChanged.load(), param.stored);
    EXPECT_TRUE (sameBand (eq.appliedBands[0], baseBand)) << "a synced band glides; it is not applied at once";
}

// Each numeric setting has one step below its tolerance and one above, for example 0.4 and 0.6 Hz,
// so the limit is held between them. Switching a band off or changing its type has no tolerance.
INSTANTIATE_TEST_SUITE_P (Tolerances, EqStageBandSync,
    ::testing::Values (BandEdit { "FrequencyUp0p4HzIgnored", edit (0.4f, 0.0f, 0.0f), false },
                       BandEdit { "FrequencyDown0p4HzIgnored", edit (-0.4f, 0.0f, 0.0f), false },
                       BandEdit { "FrequencyUp0p6HzStored", edit (0.6f, 0.0f, 0.0f), true },
                       BandEdit { "FrequencyDown0p6HzStored", edit (-0.6f, 0.0f, 0.0f), true },
                       BandEdit { "Gain0p0005dBIgnored", edit (0.0f, 0.0005f, 0.0f), false },
                       BandEdit { "Gain0p002dBStored", edit (0.0f, 0.002f, 0.0f), true },
                       BandEdit { "Q0p0005Ignored", edit (0.0f, 0.0f, 0.0005f), false },
                       BandEdit { "Q0p002Stored", edit (0.0f, 0.0f, 0.002f), true },
                       BandEdit { "SwitchedOffStored", edit (0.0f, 0.0f, 0.0f, false), true },
                       BandEdit { "TypeChangeStored", edit (0.0f, 0.0f, 0.0f, true, 4), true }),
    [] (const ::testing::TestParamInfo<BandEdit>& paramInfo) { return paramInfo.param.name; });

TEST (EqStageSetters, FirstSyncOfABandIsAppliedAtOnce)
{
    EqStage eq;
    eq.prepare (testSetup);
    ASSERT_FALSE (eq.bandSynced[2]);

    syncBand (eq, 2, baseBand);

    EXPECT_TRUE (eq.bandSynced[2]);
    EXPECT_TRUE (sameBand (eq.appliedBands[2], baseBand));
    EXPECT_FALSE (eq.bandsChanged.load()) << "the first sync designs the band itself";
}

TEST (EqStageSetters, BandOutsideZeroToFourIsIgnored)
{
    EqStage eq;
    eq.prepare (testSetup);
    // A copy, taken before the calls, so that a write to any valid band would show up in the
    // comparison.
    const auto before = eq.targetBands;

    eq.setBand (5, 500.0f, 6.0f, 1.0f, true, 0);
    eq.setBand (-1, 500.0f, 6.0f, 1.0f, true, 0);
    // Asks for mid/side as well, so an accepted call would show in the mask checked below.
    eq.setBandWeight (7, 0.5f, true);

    for (size_t band = 0; band < before.size(); ++band)
        EXPECT_TRUE (sameBand (eq.targetBands[band], before[band]));
    EXPECT_EQ (eq.targetMidSideMask.load(), 0u);
}

TEST (EqStageSetters, ListenFollowsAnEnabledBandThatMovesButNotADisabledOne)
{
    EqStage eq;
    eq.prepare (testSetup);
    // These first syncs only establish the two bands; the moves that the listen band may follow
    // come afterwards.
    syncBand (eq, 1, { 250.0f, 0.0f, 0.7f, true, 0 });
    syncBand (eq, 3, { 4000.0f, 0.0f, 0.7f, false, 0 });

    syncBand (eq, 1, { 300.0f, 0.0f, 0.7f, true, 0 });
    EXPECT_FLOAT_EQ (eq.listenFrequencyTarget, 300.0f);
    EXPECT_FLOAT_EQ (eq.listenFrequency, 300.0f) << "while not listening the band-pass jumps";
    EXPECT_FALSE (eq.wideListen);
    EXPECT_FALSE (eq.cutListen);

    syncBand (eq, 3, { 5000.0f, 0.0f, 0.7f, false, 0 });
    EXPECT_FLOAT_EQ (eq.listenFrequencyTarget, 300.0f);

    // The frequency stays at 300 Hz, so the type change alone has to switch the listening to wide.
    syncBand (eq, 1, { 300.0f, 0.0f, 0.7f, true, tiltBandType });
    EXPECT_TRUE (eq.wideListen) << "a tilt band is heard through one wide section";
}

TEST (EqStageSetters, BandWeightIsClampedMarksMidSideAndIsTakenOverByTheNextBlock)
{
    EqStage eq;
    eq.prepare (testSetup);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    eq.setBandWeight (2, 1.5f, true);
    EXPECT_FLOAT_EQ (eq.targetWeights[2].load(), 1.0f);
    EXPECT_EQ (eq.targetMidSideMask.load(), 1u << 2);
    EXPECT_TRUE (eq.forceBandUpdate.load());
    EXPECT_TRUE (eq.bandsChanged.load());
    EXPECT_TRUE (eq.hasMidSideWeightedBand());

    // One block is enough here to take over both the weight and the mid/side mode, and it also
    // clears forceBandUpdate, which the next check relies on.
    eq.process (block);
    EXPECT_FLOAT_EQ (eq.appliedWeights[2], 1.0f);
    EXPECT_TRUE (eq.appliedMidSide[2].load());

    eq.setBandWeight (2, 1.0f, true);
    EXPECT_FALSE (eq.forceBandUpdate.load()) << "an unchanged weight raises nothing";

    // The weight is the same as before; the change of mode alone must clear bit 2 of the mask and
    // raise the flag again.
    eq.setBandWeight (2, 1.0f, false);
    EXPECT_EQ (eq.targetMidSideMask.load(), 0u);
    EXPECT_TRUE (eq.forceBandUpdate.load());
    EXPECT_FALSE (eq.hasMidSideWeightedBand());
}

TEST (EqStageSetters, WeightStoredFromAnotherThreadWhileProcessingEndsUpApplied)
{
    EqStage eq;
    eq.prepare (testSetup);
    juce::AudioBuffer<float> block (2, 32);
    block.clear();

    // Weights sweep from -1.0 to 0.99 while the mode alternates on every store. The final pass, i
    // = 2000, leaves weight -1.0 in mid/side mode, since 2000 % 200 is 0 and 2000 is even.
    std::thread listener ([&eq]
    {
        for (int i = 0; i <= 2000; ++i)
            eq.setBandWeight (1, static_cast<float> (i % 200) * 0.01f - 1.0f, (i % 2) == 0);
    });
    for (int i = 0; i < 2000; ++i)
        eq.process (block);
    // After the join no more stores can arrive, so the targets stay fixed while the 750 blocks
    // below (24000 / 32) let the applied values settle.
    listener.join();

    // The last stored weight glides in (35 ms) and a mid/side change waits for its fade: half a
    // second of blocks lets both settle, however late the listener's last store came.
    for (int i = 0; i < static_cast<int> (testSetup.sampleRate / 2) / block.getNumSamples(); ++i)
        eq.process (block);

    EXPECT_FLOAT_EQ (eq.appliedWeights[1], eq.targetWeights[1].load());
    EXPECT_EQ (eq.appliedMidSide[1].load(), (eq.targetMidSideMask.load() & (1u << 1)) != 0);
}

TEST (EqStageSetters, ModelRequestBecomesPendingOnlyWhenItDiffers)
{
    EqStage eq;
    eq.prepare (testSetup);

    eq.requestModel (0);
    EXPECT_FALSE (eq.modelChangePending);

    eq.requestModel (4);
    EXPECT_TRUE (eq.modelChangePending);
    EXPECT_EQ (eq.pendingModel, 4);
    EXPECT_EQ (eq.model, 0);

    // The request only marks the model as pending; process() makes the switch, here within a
    // single silent block of 16 samples.
    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    eq.process (block);
    EXPECT_EQ (eq.model, 4);
    EXPECT_FALSE (eq.modelChangePending);
}

TEST (EqStageSetters, CutFilterIsIgnoredBeforePrepare)
{
    EqStage eq;
    eq.setCutFilter (true, 80.0f, 24, true);
    EXPECT_FALSE (eq.lowCut.enabled);
    EXPECT_FLOAT_EQ (eq.lowCut.frequencyHz, 20.0f);
}

TEST (EqStageSetters, CutSlopeMapsToItsSectionCount)
{
    // A section counts for 12 dB/oct and the first-order stage for 6, so 18 is 1 x 12 + 6. The
    // slopes 64 and 128 are nominal: they map to 5 x 12 + 6 = 66 and 11 x 12 = 132.
    struct Row { int slope; int sections; bool firstOrder; };
    const Row rows[] = { { 6, 0, true }, { 12, 1, false }, { 18, 1, true }, { 24, 2, false },
                         { 36, 3, false }, { 48, 4, false }, { 64, 5, true }, { 72, 6, false },
                         { 96, 8, false }, { 128, 11, false } };

    for (const auto& row : rows)
    {
        // A new stage for each row keeps the sections of one slope from carrying over into the
        // next.
        EqStage eq;
        eq.prepare (testSetup);
        eq.setCutFilter (false, 10000.0f, row.slope, true);
        EXPECT_EQ (eq.highCutSections, row.sections) << row.slope << " dB/oct";
        EXPECT_EQ (eq.highCutFirstOrder, row.firstOrder) << row.slope << " dB/oct";
    }
}

TEST (EqStageSetters, MovingACutRemembersItAndMovesTheListenBandWhenNoBandIsSelected)
{
    EqStage eq;
    eq.prepare (testSetup);

    eq.setCutFilter (true, 120.0f, 24, true);
    EXPECT_FLOAT_EQ (eq.lastCutFrequency, 120.0f);
    EXPECT_FLOAT_EQ (eq.listenFrequencyTarget, 120.0f);
    EXPECT_TRUE (eq.cutListen);

    // With a band selected, the cut's frequency is still remembered but no longer moves the listen
    // target.
    eq.listenBand = 2;
    eq.setCutFilter (true, 150.0f, 24, true);
    EXPECT_FLOAT_EQ (eq.lastCutFrequency, 150.0f);
    EXPECT_FLOAT_EQ (eq.listenFrequencyTarget, 120.0f) << "a selected band keeps the listen band";

    // Only the enabled argument changes, so the two sections of the 24 dB/oct cut must go to zero
    // because it is switched off.
    eq.setCutFilter (true, 150.0f, 24, false);
    EXPECT_EQ (eq.lowCutSections, 0);
    EXPECT_FALSE (eq.lowCutFirstOrder);
}
} // namespace
