// The snapshot slots A-D with their preset labels, and the undo history of whole states: capture
// and application of slots, the debounce that turns settled changes into steps, immediate steps
// around preset and slot actions, stepping back and forth, and what a state document saves and
// restores of all of it. Blobs, labels and entries are touched only under slotLock; trees are
// built, converted and applied outside it, because building takes the parameter tree's lock and
// the chain-order lock and applying notifies listeners.

#include "processor/SnapshotHistory.h"

#include "diagnostics/EventLog.h"
#include "state/MemoryBlockText.h"
#include "state/SafeXml.h"
#include "state/StateDocument.h"
#include "state/UndoHistoryStream.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <optional>

namespace sorbel
{
namespace
{
// Debounce calls that must find a candidate unchanged before it becomes a step.
constexpr int stableCallsToCommit = 3;

bool isSameState (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a == b || a.isEquivalentTo (b);
}

// Carries no preset label and leaves the pending label, slot switch and slot records waiting for
// the next step made by makeUndoEntry. Used for the first entry and for a change that
// stepUndoHistory finds not yet recorded.
UndoEntry plainEntry (const juce::ValueTree& tree, int slot)
{
    UndoEntry entry;
    entry.state = tree;
    entry.slot = slot;
    return entry;
}
} // namespace

SnapshotHistory::SnapshotHistory (LiveStateTree& live, StateCounters& stateCounters) noexcept
    : liveState (live), counters (stateCounters)
{
}

//==================================================================================================
void SnapshotHistory::captureSnapshotSlot (int slot)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    juce::MemoryBlock blob;
    // Built before the lock is taken, following the rule that trees are never built under
    // slotLock. If no XML comes back, the blob stays empty and is stored that way.
    if (const auto xml = liveState.buildStateTree().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    const juce::ScopedLock lock (slotLock);
    snapshotSlots.store (slot, blob);
}

bool SnapshotHistory::applySnapshotSlot (int slot)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return false;

    juce::MemoryBlock blob;
    {
        const juce::ScopedLock lock (slotLock);
        if (! snapshotSlots.hasData[static_cast<size_t> (slot)].load())
            return false;
        // A copy, so that the parsing and applying below can run without the lock while another
        // thread replaces the slot.
        blob = snapshotSlots.blobs[static_cast<size_t> (slot)];
    }

    // Counted before the blob is parsed, so an attempt that fails to read back counts as well; an
    // empty or invalid slot has already returned and does not.
    counters.stateRestoreCount.fetch_add (1);

    const auto xml = sorbel::parseUntrustedBinaryXml (blob.getData(), blob.getSize(), sorbel::stateDocumentLimits);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (sorbel::key::state))
        return false;

    liveState.applyStateTree (juce::ValueTree::fromXml (*xml));
    return true;
}

bool SnapshotHistory::slotHasData (int slot) const noexcept
{
    // The index check must come first: it short-circuits the array access for an index outside
    // 0..3. The flag is atomic, so no lock is needed.
    return SnapshotSlots::isValidSlot (slot) && snapshotSlots.hasData[static_cast<size_t> (slot)].load();
}

bool SnapshotHistory::isSlotPristine (int slot)
{
    const juce::ScopedLock lock (slotLock);
    return SnapshotSlots::isValidSlot (slot) && slotPristine[static_cast<size_t> (slot)];
}

juce::String SnapshotHistory::getSlotPreset (int slot)
{
    const juce::ScopedLock lock (slotLock);
    return SnapshotSlots::isValidSlot (slot) ? slotPresetNames[static_cast<size_t> (slot)] : juce::String();
}

void SnapshotHistory::clearSlotPreset (int slot)
{
    restoreSlotPreset (slot, {}, false);
}

void SnapshotHistory::restoreSlotPreset (int slot, const juce::String& name, bool pristine)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    // restoreSlotRecord and replaceSlots call this with slotLock already held. That works because
    // juce::CriticalSection is re-entrant; a non-recursive lock here would deadlock them.
    const juce::ScopedLock lock (slotLock);
    slotPresetNames[static_cast<size_t> (slot)] = sorbel::limitLabel (name);
    // A slot without a preset name cannot be an unchanged preset, so an empty name forces pristine
    // to false whatever the caller passes.
    slotPristine[static_cast<size_t> (slot)] = pristine && name.isNotEmpty();
}

void SnapshotHistory::setSlotPreset (int slot, const juce::String& name)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    // Comes before the lock because it builds a tree. It records the loaded state as a step if it
    // differs from the current one, so that the labels set below land on the step holding the
    // preset rather than on the one before it.
    pushUndoState();

    const juce::ScopedLock lock (slotLock);
    labelSlotAsPreset (slot, name);

    if (auto* current = undoHistory.currentEntry())
        current->slot = slot;

    // pushUndoState uses up a pending label only when it makes a step. If the live state already
    // matched the current step the label is still waiting, and would mark the user's next edit as
    // a preset load.
    undoHistory.pendingPresetFlag = false;
    undoHistory.pendingPresetName.clear();
}

void SnapshotHistory::setSlotPresetSaved (int slot, const juce::String& name)
{
    if (! SnapshotSlots::isValidSlot (slot))
        return;

    // Unlike setSlotPreset this makes no step and leaves the step's slot and the pending label
    // alone: saving gives the existing state a name without changing it.
    const juce::ScopedLock lock (slotLock);
    labelSlotAsPreset (slot, name);
}

// Needs slotLock held and a valid slot, which both callers check. Slot and current step get the
// same label, because stepping back to this step later copies the step's label over the slot's.
void SnapshotHistory::labelSlotAsPreset (int slot, const juce::String& fullName)
{
    const auto name = sorbel::limitLabel (fullName);
    slotPresetNames[static_cast<size_t> (slot)] = name;
    slotPristine[static_cast<size_t> (slot)] = true;

    if (auto* current = undoHistory.currentEntry())
    {
        current->presetName = name;
        current->pristine = true;
    }
}

//==================================================================================================
SlotState SnapshotHistory::readSlotRecord (int slot)
{
    SlotState record;
    record.slot = slot;
    // The record keeps the invalid index with empty contents; restoreSlotRecord checks the index
    // again, so handing such a record back does nothing.
    if (! SnapshotSlots::isValidSlot (slot))
        return record;

    const juce::ScopedLock lock (slotLock);
    const auto i = static_cast<size_t> (slot);
    record.blob = snapshotSlots.blobs[i];
    record.presetName = slotPresetNames[i];
    record.pristine = slotPristine[i];
    return record;
}

void SnapshotHistory::restoreSlotRecord (const SlotState& record)
{
    if (! SnapshotSlots::isValidSlot (record.slot))
        return;

    // Held across both calls so that no other thread sees the new blob with the old label.
    const juce::ScopedLock lock (slotLock);
    snapshotSlots.store (record.slot, record.blob);
    restoreSlotPreset (record.slot, record.presetName, record.pristine);
}

void SnapshotHistory::setPendingSlotRecords (std::vector<SlotState> records)
{
    const juce::ScopedLock lock (slotLock);
    slotCaptureQueue = std::move (records);
}

void SnapshotHistory::clearPendingSlotRecords()
{
    const juce::ScopedLock lock (slotLock);
    slotCaptureQueue.clear();
}

void SnapshotHistory::attachPendingSlotRecordsToCurrentStep()
{
    const juce::ScopedLock lock (slotLock);
    // The queue is emptied even when there is no current step, in which case the records are
    // dropped rather than carried over to an unrelated later step.
    auto waiting = std::move (slotCaptureQueue);
    slotCaptureQueue.clear();

    auto* current = undoHistory.currentEntry();
    if (current == nullptr)
        return;

    // Undoing the step goes back to before it: where the step already holds a slot's content
    // from before, that older content is the one to bring back.
    for (auto& record : waiting)
    {
        // For example, if the step already records slot 1 and records for slots 1 and 2 are
        // waiting, only slot 2 is added. The check also sees records added by this loop, so of two
        // waiting records for one slot the first is kept.
        const bool held = std::any_of (current->slotRecords.begin(), current->slotRecords.end(),
                                       [&] (const SlotState& r) { return r.slot == record.slot; });
        if (! held)
            current->slotRecords.push_back (std::move (record));
    }
}

std::vector<SlotState> SnapshotHistory::takeSlotApplyQueue()
{
    const juce::ScopedLock lock (slotLock);
    // Moving leaves the vector in an unspecified state, so the clear is what guarantees that each
    // queued restore is handed out once.
    auto taken = std::move (slotApplyQueue);
    slotApplyQueue.clear();
    return taken;
}

int SnapshotHistory::getSlotToSelect()
{
    const juce::ScopedLock lock (slotLock);
    return undoHistory.slotToSelect;
}

void SnapshotHistory::clearSlotToSelect()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.slotToSelect = -1;
}

void SnapshotHistory::setHistorySlot (int slot)
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.historySlot = slot;
}

//==================================================================================================
UndoEntry SnapshotHistory::makeUndoEntry (const juce::ValueTree& tree)
{
    auto& history = undoHistory;
    const auto b = static_cast<size_t> (juce::jlimit (0, SnapshotSlots::numSlots - 1, history.historySlot));

    UndoEntry entry;
    entry.state = tree;
    entry.slot = history.historySlot;

    if (history.pendingPresetFlag)
    {
        entry.pristine = true;
        entry.presetName = history.pendingPresetName;
    }
    else
    {
        // Any committed edit that is neither a preset load nor a slot switch changes the slot.
        entry.pristine = history.pendingSlotSwitch && slotPristine[b];
        entry.presetName = slotPresetNames[b];
    }

    // The records of overwritten slots travel with the step that overwrote them. The explicit
    // clear guarantees an empty queue after the move, so a later step cannot pick up the same
    // records.
    entry.slotRecords = std::move (slotCaptureQueue);
    slotCaptureQueue.clear();

    slotPresetNames[b] = entry.presetName;
    slotPristine[b] = entry.pristine;

    history.pendingPresetFlag = false;
    history.pendingSlotSwitch = false;
    history.pendingPresetName.clear();
    return entry;
}

void SnapshotHistory::commitPendingUndoStep()
{
    {
        const juce::ScopedLock lock (slotLock);
        const auto wasDirty = counters.stateDirty.exchange (false);
        if (! wasDirty && ! undoHistory.candidate.isValid() && ! undoHistory.entries.empty())
            return;
    }

    const auto tree = liveState.buildStateTree();

    const juce::ScopedLock lock (slotLock);
    auto& history = undoHistory;

    // The first entry is the baseline that undo can return to. It skips the debounce, since there
    // is no earlier state that a half-finished change could be measured against.
    if (history.entries.empty())
    {
        history.append (plainEntry (tree, history.historySlot));
        return;
    }

    if (const auto* current = history.currentEntry(); current != nullptr && isSameState (tree, current->state))
    {
        // The state is back at the current step, for instance after a control was moved and
        // returned, so the candidate is dropped. This check precedes cutRedoTail, so calls that
        // find no difference leave the redo steps in place.
        history.clearCandidate();
        return;
    }

    // A change seen for the first time already ends the redo path.
    history.cutRedoTail();

    if (history.candidate.isValid() && isSameState (tree, history.candidate))
    {
        if (++history.stableCount >= stableCallsToCommit)
        {
            history.append (makeUndoEntry (history.candidate));
            history.clearCandidate();
        }
        return;
    }

    // A state that differs from both the current step and the candidate starts the count over. A
    // control that keeps moving thus replaces the candidate on each call, and the whole movement
    // ends as one step once it rests.
    history.candidate = tree;
    history.stableCount = 0;
    history.publish();
}

void SnapshotHistory::pushUndoState()
{
    const auto tree = liveState.buildStateTree();

    const juce::ScopedLock lock (slotLock);
    auto& history = undoHistory;

    if (history.entries.empty())
        return;

    if (const auto* current = history.currentEntry(); current != nullptr && isSameState (tree, current->state))
    {
        history.clearCandidate();
        return;
    }

    history.cutRedoTail();
    history.append (makeUndoEntry (tree));
    history.clearCandidate();
}

bool SnapshotHistory::stepUndoHistory (int delta)
{
    const auto live = liveState.buildStateTree();
    juce::ValueTree target;

    {
        const juce::ScopedLock lock (slotLock);
        auto& history = undoHistory;

        // Compared with the live tree built before the lock was taken. An empty history gives no
        // current entry, and there is nothing to step from.
        const auto* current = history.currentEntry();
        if (current == nullptr)
            return false;

        // A change not yet committed becomes a step first, so that redo can return to it.
        if (! isSameState (live, current->state))
        {
            history.cutRedoTail();
            history.append (plainEntry (live, history.historySlot));
        }

        history.clearCandidate();

        const auto next = history.currentIndex + delta;
        // Checked before any label or index is touched, so a refused step leaves the slots as they
        // were. At index 0 a delta of -1 gives -1 and is refused; so is +1 on the newest step.
        if (next < 0 || next >= static_cast<int> (history.entries.size()))
            return false;

        history.currentIndex = next;
        const auto& entry = history.entries[static_cast<size_t> (next)];
        target = entry.state;

        const auto s = entry.slot;
        // A step without a slot leaves all labels and the history's slot alone and only withdraws
        // an earlier request to select one.
        if (s < 0)
        {
            history.slotToSelect = -1;
        }
        else
        {
            if (SnapshotSlots::isValidSlot (s))
            {
                slotPresetNames[static_cast<size_t> (s)] = entry.presetName;
                slotPristine[static_cast<size_t> (s)] = entry.pristine;
            }

            // The editor is asked to switch only when the step belongs to another slot. With
            // historySlot 0 and a step from slot 2, both slotToSelect and historySlot become 2, so
            // edits made afterwards are recorded for slot 2.
            if (s == history.historySlot)
            {
                history.slotToSelect = -1;
            }
            else
            {
                history.slotToSelect = s;
                history.historySlot = s;
            }
        }

        if (delta < 0 && next + 1 < static_cast<int> (history.entries.size()))
        {
            const auto& undone = history.entries[static_cast<size_t> (next + 1)];
            if (! undone.slotRecords.empty())
                slotApplyQueue = undone.slotRecords;
        }

        history.publish();
    }

    liveState.applyStateTree (target);
    // Applying and rebuilding can give a tree that differs in content from the stored one. Without
    // storing the rebuilt tree, the next debounce call would take that difference for a user edit
    // and cut the redo steps.
    const auto rebuilt = liveState.buildStateTree();

    // Later comparisons must see exactly what the live state produces.
    const juce::ScopedLock lock (slotLock);
    if (auto* current = undoHistory.currentEntry(); current != nullptr && current->state == target)
        current->state = rebuilt;

    return true;
}

void SnapshotHistory::markPendingSlotSwitch()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingSlotSwitch = true;
}

void SnapshotHistory::setPendingPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingPresetFlag = true;
    undoHistory.pendingPresetName = sorbel::limitLabel (name);
}

SnapshotHistory::UndoDisplay SnapshotHistory::getUndoDisplay() const noexcept
{
    return { undoHistory.shownIndex.load(), undoHistory.shownCount.load(), undoHistory.shownCandidate.load() };
}

void SnapshotHistory::clearPendingPresetName()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingPresetFlag = false;
    undoHistory.pendingPresetName.clear();
}

void SnapshotHistory::clearPendingSlotSwitch()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingSlotSwitch = false;
}

//==================================================================================================
SnapshotHistory::SavedCopy SnapshotHistory::copyForSave (std::size_t maxEntries)
{
    SavedCopy copy;
    const juce::ScopedLock lock (slotLock);

    // Empty slots keep an empty text. The copy is complete when the lock is released, so the save
    // can go on without holding up the other users of the slots.
    for (size_t i = 0; i < copy.slotTexts.size(); ++i)
        if (snapshotSlots.hasData[i].load() && snapshotSlots.blobs[i].getSize() > 0)
            copy.slotTexts[i] = sorbel::encodeMemoryBlockText (snapshotSlots.blobs[i]);

    const auto& entries = undoHistory.entries;
    // The oldest steps are left out. With 12 entries and a limit of 10, first is 2 and entries 2
    // to 11 are copied; a current index of 11 then becomes 9 within the copy.
    const auto first = entries.size() > maxEntries ? entries.size() - maxEntries : 0;
    copy.history.assign (entries.begin() + static_cast<std::ptrdiff_t> (first), entries.end());

    if (undoHistory.currentIndex >= 0)
        copy.liveIndex = undoHistory.currentIndex - static_cast<int> (first);

    return copy;
}

void SnapshotHistory::writeSlotLabels (juce::ValueTree& tree)
{
    const juce::ScopedLock lock (slotLock);

    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
    {
        // Written for empty slots too, since restoreSlots relies on this key to tell an empty slot
        // from a document that says nothing about it.
        tree.setProperty (sorbel::indexedKey (key::slotPreset, i), slotPresetNames[static_cast<size_t> (i)], nullptr);
        tree.setProperty (sorbel::indexedKey (key::slotPristine, i), slotPristine[static_cast<size_t> (i)], nullptr);
    }
}

// Slots whose key the document holds are replaced. A saved document always holds the labels but
// never the key of an empty slot, so with the labels present a missing key means an empty slot.
void SnapshotHistory::restoreSlots (const juce::ValueTree& tree)
{
    // Three cases per slot: no value leaves the slot as it is, an empty block empties it, and a
    // filled block replaces it. Text that fails to decode counts as an empty block, so the old
    // content does not survive under the restored document.
    std::array<std::optional<juce::MemoryBlock>, SnapshotSlots::numSlots> blobs;

    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
    {
        const auto slotKey = sorbel::indexedKey (key::snapshot, i);
        if (tree.hasProperty (slotKey))
            blobs[static_cast<size_t> (i)] = sorbel::decodeMemoryBlockText (tree[slotKey].toString()).value_or (juce::MemoryBlock());
        else if (tree.hasProperty (sorbel::indexedKey (key::slotPreset, i)))
            blobs[static_cast<size_t> (i)] = juce::MemoryBlock();
    }

    const juce::ScopedLock lock (slotLock);
    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
        if (blobs[static_cast<size_t> (i)].has_value())
            snapshotSlots.store (i, *blobs[static_cast<size_t> (i)]);
}

// The history is decoded outside the slot lock (it may be large) and swapped in under it.
void SnapshotHistory::restoreUndoHistory (const juce::ValueTree& tree)
{
    UndoHistoryImage image;

    if (tree.hasProperty (key::undoHist))
    {
        // The document's own active slot, or 0 if it has none, is handed to the reader as the
        // default slot for the history it decodes.
        const auto defaultSlot = sorbel::readStoredSettings (tree).activeSnapshot.value_or (0);
        image = sorbel::readUndoHistoryText (tree[key::undoHist].toString(), defaultSlot);

        if (image.dropped)
            appendEventLog ("undo history of the restored state dropped: damaged or beyond its limits");
    }

    const juce::ScopedLock lock (slotLock);
    // Runs even when the document has no history or it was dropped, so steps from before the
    // restore do not stay reachable. If no entries arrive, the next commitPendingUndoStep records
    // the restored state as the new baseline.
    undoHistory.clearEntries();
    undoHistory.entries = std::move (image.entries);
    undoHistory.currentIndex = image.index;
    undoHistory.publish();
}

void SnapshotHistory::restoreSlotLabels (const juce::ValueTree& tree)
{
    const juce::ScopedLock lock (slotLock);

    for (int i = 0; i < SnapshotSlots::numSlots; ++i)
    {
        // A missing property reads as a void var, which gives an empty name and false, so a
        // document without labels clears all of them.
        slotPresetNames[static_cast<size_t> (i)] = sorbel::limitLabel (tree[sorbel::indexedKey (key::slotPreset, i)].toString());
        slotPristine[static_cast<size_t> (i)] = static_cast<bool> (tree[sorbel::indexedKey (key::slotPristine, i)]);
    }
}

//==================================================================================================
void SnapshotHistory::copySlotsInto (SnapGroup& group)
{
    const juce::ScopedLock lock (slotLock);

    // An empty slot is skipped, not written as empty: the group's entry keeps what it had, which
    // is no value in a freshly made group.
    for (size_t i = 0; i < group.slots.size(); ++i)
        if (! snapshotSlots.blobs[i].isEmpty())
            group.slots[i] = SnapGroupSlot { snapshotSlots.blobs[i], slotPresetNames[i], slotPristine[i] };
}

void SnapshotHistory::replaceSlots (const SnapGroup& group)
{
    // One lock spans all four slots, so a save running at the same time copies either the old set
    // or the new one, not a mixture.
    const juce::ScopedLock lock (slotLock);

    for (int i = 0; i < SnapGroup::numSlots; ++i)
    {
        const auto& slot = group.slots[static_cast<size_t> (i)];
        snapshotSlots.store (i, slot.has_value() ? slot->blob : juce::MemoryBlock());
        restoreSlotPreset (i, slot.has_value() ? slot->presetName : juce::String(), slot.has_value() && slot->pristine);
    }
}
} // namespace sorbel
