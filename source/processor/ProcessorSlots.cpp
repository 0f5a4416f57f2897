// The processor's snapshot slots A-D: capture and application of whole states, and the preset
// labels the editor shows on the slot buttons. Blobs and labels are touched only under slotLock;
// trees are built, converted and applied outside it.

#include "processor/MasteringChainProcessor.h"

#include "state/SafeXml.h"
#include "state/StateDocument.h"

#include <algorithm>

// Keeps whole processor states as binary XML, one blob per slot, and ties slot changes to the undo
// history. A capture serialises the state tree and stores it; applying runs the other way, from
// blob through the limiting XML parser to applyStateTree. Beside each blob sit a preset name and a
// pristine flag, and a SlotState record carries all three together. Records wait in a capture
// queue until they are attached to the current undo step, and restoreSlotRecord writes one back.
// The undo history's fields used here are touched under the same lock as the slots.
void MasteringChainProcessor::captureSnapshotSlot (int slot)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    juce::MemoryBlock blob;
    if (const auto xml = buildStateTree().createXml())
        copyXmlToBinary (*xml, blob);

    const juce::ScopedLock lock (slotLock);
    snapshotSlots.store (slot, blob);
}

// Returns false, with no parameter touched, when the slot number is invalid, the slot is empty, or
// its blob does not parse to a state document.
bool MasteringChainProcessor::applySnapshotSlot (int slot)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return false;

    juce::MemoryBlock blob;
    {
        const juce::ScopedLock lock (slotLock);
        if (! snapshotSlots.hasData[static_cast<size_t> (slot)].load())
            return false;
        // A copy, so that another thread may overwrite the slot while this one parses and applies.
        blob = snapshotSlots.blobs[static_cast<size_t> (slot)];
    }

    // Counted before parsing, so a blob that is then rejected counts too.
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sorbel::state::parseUntrustedBinaryXml (blob.getData(), blob.getSize(), sorbel::state::stateDocumentLimits);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (sorbel::state::key::state))
        return false;

    applyStateTree (juce::ValueTree::fromXml (*xml));
    return true;
}

// Reads one atomic and takes no lock, so it never waits for a capture or restore in progress.
bool MasteringChainProcessor::slotHasData (int slot) const noexcept
{
    return SnapshotSlots::isValidSlot (slot) && snapshotSlots.hasData[static_cast<size_t> (slot)].load();
}

bool MasteringChainProcessor::isSlotPristine (int slot)
{
    const juce::ScopedLock lock (slotLock);
    return SnapshotSlots::isValidSlot (slot) && slotPristine[static_cast<size_t> (slot)];
}

juce::String MasteringChainProcessor::getSlotPreset (int slot)
{
    const juce::ScopedLock lock (slotLock);
    return SnapshotSlots::isValidSlot (slot) ? slotPresetNames[static_cast<size_t> (slot)] : juce::String();
}

void MasteringChainProcessor::clearSlotPreset (int slot)
{
    restoreSlotPreset (slot, {}, false);
}

void MasteringChainProcessor::restoreSlotPreset (int slot, const juce::String& name, bool pristine)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    const juce::ScopedLock lock (slotLock);
    slotPresetNames[static_cast<size_t> (slot)] = sorbel::state::limitLabel (name);
    // A slot without a name is never pristine, whatever the caller passes; clearSlotPreset relies
    // on the same rule.
    slotPristine[static_cast<size_t> (slot)] = pristine && name.isNotEmpty();
}

void MasteringChainProcessor::setSlotPreset (int slot, const juce::String& name)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    // Pushed before labelling, because labelSlotAsPreset writes the name into whichever history
    // entry is current by then.
    pushUndoState();

    const juce::ScopedLock lock (slotLock);
    labelSlotAsPreset (slot, name);

    if (auto* current = undoHistory.currentEntry())
        current->slot = slot;

    undoHistory.pendingPresetFlag = false;
    undoHistory.pendingPresetName.clear();
}

// Unlike setSlotPreset, this pushes no undo step and leaves the entry's slot and the pending
// preset name alone; only the labels change.
void MasteringChainProcessor::setSlotPresetSaved (int slot, const juce::String& name)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    const juce::ScopedLock lock (slotLock);
    labelSlotAsPreset (slot, name);
}

// The caller must hold slotLock and have checked the slot: neither is done here.
void MasteringChainProcessor::labelSlotAsPreset (int slot, const juce::String& fullName)
{
    const auto name = sorbel::state::limitLabel (fullName);
    slotPresetNames[static_cast<size_t> (slot)] = name;
    slotPristine[static_cast<size_t> (slot)] = true;

    if (auto* current = undoHistory.currentEntry())
    {
        current->presetName = name;
        current->pristine = true;
    }
}

//==================================================================================================
SlotState MasteringChainProcessor::readSlotRecord (int slot)
{
    // For an invalid slot the record carries just that number, and restoreSlotRecord ignores such
    // a record.
    SlotState record;
    record.slot = slot;
    if (! SnapshotSlots::isValidSlot (slot))
        return record;

    const juce::ScopedLock lock (slotLock);
    const auto i = static_cast<size_t> (slot);
    record.blob = snapshotSlots.blobs[i];
    record.presetName = slotPresetNames[i];
    record.pristine = slotPristine[i];
    return record;
}

void MasteringChainProcessor::restoreSlotRecord (const SlotState& record)
{
    if (! SnapshotSlots::isValidSlot (record.slot))
        return;

    const juce::ScopedLock lock (slotLock);
    snapshotSlots.store (record.slot, record.blob);
    // Takes slotLock a second time, which works because JUCE's CriticalSection is re-entrant; the
    // outer lock keeps content and label changing as one.
    restoreSlotPreset (record.slot, record.presetName, record.pristine);
}

void MasteringChainProcessor::setPendingSlotRecords (std::vector<SlotState> records)
{
    const juce::ScopedLock lock (slotLock);
    // Replaces whatever was still waiting rather than adding to it.
    slotCaptureQueue = std::move (records);
}

void MasteringChainProcessor::clearPendingSlotRecords()
{
    const juce::ScopedLock lock (slotLock);
    slotCaptureQueue.clear();
}

void MasteringChainProcessor::attachPendingSlotRecordsToCurrentStep()
{
    const juce::ScopedLock lock (slotLock);
    auto waiting = std::move (slotCaptureQueue);
    // A moved-from vector has unspecified content, so it is emptied explicitly. The queue is
    // therefore spent even when there is no current entry, and its records are dropped.
    slotCaptureQueue.clear();

    auto* current = undoHistory.currentEntry();
    if (current == nullptr)
        return;

    // Undoing the step goes back to before it: where the step already holds a slot's content
    // from before, that older content is the one to bring back.
    for (auto& record : waiting)
    {
        // With a record for slot 1 in the step and records for slots 1 and 2 waiting, only slot
        // 2's is added. Of two waiting records for one slot, the first wins.
        const bool held = std::any_of (current->slotRecords.begin(), current->slotRecords.end(),
                                       [&] (const SlotState& r) { return r.slot == record.slot; });
        if (! held)
            current->slotRecords.push_back (std::move (record));
    }
}

// Hands the queued records to the caller, who then owns them; a second call gets an empty list
// until more are queued.
std::vector<SlotState> MasteringChainProcessor::takeSlotApplyQueue()
{
    const juce::ScopedLock lock (slotLock);
    auto taken = std::move (slotApplyQueue);
    slotApplyQueue.clear();
    return taken;
}

int MasteringChainProcessor::getSlotToSelect()
{
    const juce::ScopedLock lock (slotLock);
    return undoHistory.slotToSelect;
}

void MasteringChainProcessor::clearSlotToSelect()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.slotToSelect = -1;
}

void MasteringChainProcessor::setHistorySlot (int slot)
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.historySlot = slot;
}
