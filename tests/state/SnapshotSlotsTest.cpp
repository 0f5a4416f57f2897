/*
 * Captures, recalls and labels snapshot slots directly on the processor and looks at the stored
 * blobs, the restore counter and the undo history. A slot holds a complete State document,
 * parameters and chain order together, while its label and pristine mark are kept outside that
 * blob. Labels also reach the undo history, but only some of the calls that set one do so.
 */
#include "StateTestSupport.h"

#include "processor/ParameterIds.h"
#include "support/ProcessorInternals.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

TEST (SnapshotSlots, ARecalledSlotGivesBackItsParametersAndOrder)
{
    MasteringChainProcessor p;
    setParameter (p, pid::compThresh, -27.0f);
    setParameter (p, pid::limMode, 2.0f);
    ASSERT_TRUE (p.setChainOrder ({ 1, 3, 0, 2 }));
    const auto captured = plainValues (p);
    p.captureSnapshotSlot (1);
    EXPECT_TRUE (p.slotHasData (1));

    setParameter (p, pid::compThresh, -3.0f);
    setParameter (p, pid::limMode, 4.0f);
    ASSERT_TRUE (p.setChainOrder ({ 0, 1, 2, 3 }));

    // Compared as a difference, so that restores made before this point do not matter.
    const auto restores = p.getStateCounters().stateRestoreCount.load();
    EXPECT_TRUE (p.applySnapshotSlot (1));
    EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), restores + 1);
    EXPECT_EQ (plainValues (p), captured);
    EXPECT_EQ (p.getChainOrder(), (ChainOrder { 1, 3, 0, 2 }));
    EXPECT_EQ (SnapshotSlots::recallName (1), "Snap B");
    EXPECT_EQ (SnapshotSlots::recallName (3), "Snap D");
}

TEST (SnapshotSlots, ACaptureDuringAPendingReorderStoresThePendingOrder)
{
    MasteringChainProcessor p;
    ASSERT_TRUE (p.setChainOrder ({ 3, 1, 2, 0 }));
    // The case is worth testing only while the new order is still waiting to be taken over, hence
    // the check that stops the test otherwise.
    ASSERT_TRUE (internals (p).pendingChainOrderFlag().load());
    p.captureSnapshotSlot (2);

    const auto& blob = internals (p).snapshotSlots().blobs[2];
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "State");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (xml->getIntAttribute ("chainOrder" + juce::String (k)), (ChainOrder { 3, 1, 2, 0 })[static_cast<size_t> (k)]);
    // The label is not part of the blob, so recalling a slot cannot bring back an old one.
    EXPECT_FALSE (xml->hasAttribute ("slotPreset0"));
}

TEST (SnapshotSlots, EmptyOrForeignSlotsAreNotApplied)
{
    MasteringChainProcessor p;
    setParameter (p, pid::compThresh, -9.0f);

    EXPECT_FALSE (p.applySnapshotSlot (0));
    // An empty slot is turned away before a restore is even begun. The foreign document below does
    // count as one restore, yet it still returns false and leaves the threshold alone.
    EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), 0);

    juce::XmlElement other ("Preset");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (other, blob);
    {
        // Storing into the slots directly requires their lock, and the braces release it before
        // the processor is called again.
        const juce::ScopedLock lock (internals (p).slotLock());
        internals (p).snapshotSlots().store (0, blob);
    }
    EXPECT_FALSE (p.applySnapshotSlot (0));
    EXPECT_EQ (p.getStateCounters().stateRestoreCount.load(), 1);
    EXPECT_FLOAT_EQ (plainValue (p, pid::compThresh), -9.0f);

    // The nearest indices outside 0 to 3. Every slot call must take them without effect, the
    // getters answering false or an empty string.
    for (int slot : { -1, 4 })
    {
        p.captureSnapshotSlot (slot);
        EXPECT_FALSE (p.applySnapshotSlot (slot));
        EXPECT_FALSE (p.slotHasData (slot));
        EXPECT_FALSE (p.isSlotPristine (slot));
        p.restoreSlotPreset (slot, "x", true);
        EXPECT_EQ (p.getSlotPreset (slot), "");
    }
}

TEST (SnapshotSlots, LabelsFollowTheirOperations)
{
    MasteringChainProcessor p;
    p.captureSnapshotSlot (0);

    p.restoreSlotPreset (0, "Warm", true);
    EXPECT_TRUE (p.isSlotPristine (0));
    p.clearSlotPreset (0);
    EXPECT_EQ (p.getSlotPreset (0), "");
    EXPECT_FALSE (p.isSlotPristine (0));
    EXPECT_TRUE (p.slotHasData (0));

    // Without a name there is nothing to be pristine about, so the mark is dropped even though
    // true was passed.
    p.restoreSlotPreset (0, "", true);
    EXPECT_FALSE (p.isSlotPristine (0));

    p.setSlotPresetSaved (0, "Saved");
    EXPECT_EQ (p.getSlotPreset (0), "Saved");
    EXPECT_TRUE (p.isSlotPristine (0));
    // None of the label calls above has added an undo step.
    EXPECT_EQ (internals (p).undoHistory().entries.size(), 0u);
}

TEST (SnapshotSlots, ALabelOnAnUnchangedStateLabelsTheCurrentStep)
{
    MasteringChainProcessor p;
    // Puts the current state into the history first, so the label below finds a step that matches
    // it.
    p.commitPendingUndoStep();
    p.setPendingPresetName ("ignored");

    p.setSlotPreset (2, "Air");
    // The state has not changed since the commit, so the label goes onto the existing step and the
    // count stays at one. The pending name set before it is discarded.
    ASSERT_EQ (internals (p).undoHistory().entries.size(), 1u);
    EXPECT_EQ (internals (p).undoHistory().entries[0].presetName, "Air");
    EXPECT_TRUE (internals (p).undoHistory().entries[0].pristine);
    EXPECT_EQ (internals (p).undoHistory().entries[0].slot, 2);
    EXPECT_EQ (p.getSlotPreset (2), "Air");
    EXPECT_FALSE (internals (p).undoHistory().pendingPresetFlag);

    // Now the state differs from the last step, so labelling adds a second one that carries the
    // new name.
    setParameter (p, pid::compThresh, -2.0f);
    p.setSlotPreset (2, "Air 2");
    EXPECT_EQ (internals (p).undoHistory().entries.size(), 2u);
    EXPECT_EQ (internals (p).undoHistory().entries.back().presetName, "Air 2");
}
} // namespace
