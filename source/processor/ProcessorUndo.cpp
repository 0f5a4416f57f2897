// The processor's undo history: the debounce that turns settled changes into steps, immediate
// steps around preset and slot actions, and stepping back and forth. Trees are built and applied
// outside slotLock, because building takes the parameter tree's lock and the chain-order lock and
// applying notifies listeners.

#include "processor/MasteringChainProcessor.h"

#include "state/StateDocument.h"

namespace
{
// Debounce calls that must find a candidate unchanged before it becomes a step.
constexpr int stableCallsToCommit = 3;

bool isSameState (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // ValueTree's == only asks whether both handles refer to the same tree object. That cheap test
    // settles the common case first; two trees built separately are never equal that way, so
    // isEquivalentTo then compares their contents.
    return a == b || a.isEquivalentTo (b);
}

UndoEntry plainEntry (const juce::ValueTree& tree, int slot)
{
    UndoEntry entry;
    entry.state = tree;
    entry.slot = slot;
    return entry;
}
} // namespace

// Needs slotLock held by the caller, because it reads and clears the pending label and the capture
// queue. It also writes the resulting label back to the slot, so slot and step agree.
UndoEntry MasteringChainProcessor::makeUndoEntry (const juce::ValueTree& tree)
{
    auto& history = undoHistory;
    // Only the array index is limited; entry.slot keeps the raw value. With four slots, a
    // historySlot of -1 reads and writes the label at index 0 while the step itself still records
    // -1, which stepUndoHistory takes as no slot to select.
    const auto b = static_cast<size_t> (juce::jlimit (0, SnapshotSlots::numSlots - 1, history.historySlot));

    UndoEntry entry;
    entry.state = tree;
    entry.slot = history.historySlot;

    // A pending preset load wins over a pending slot switch when both are set. Both marks are
    // cleared further down whichever branch ran, so they label one step and do not leak into the
    // next.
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

    entry.slotRecords = std::move (slotCaptureQueue);
    slotCaptureQueue.clear();

    slotPresetNames[b] = entry.presetName;
    slotPristine[b] = entry.pristine;

    history.pendingPresetFlag = false;
    history.pendingSlotSwitch = false;
    history.pendingPresetName.clear();
    return entry;
}

void MasteringChainProcessor::commitPendingUndoStep()
{
    {
        const juce::ScopedLock lock (slotLock);
        // The flag is taken before the tree is built, so a change arriving during the build raises
        // it again and the next call looks at it. A waiting candidate keeps the calls going even
        // when nothing new is dirty, as its stable calls still have to be counted.
        const auto wasDirty = counters.stateDirty.exchange (false);
        if (! wasDirty && ! undoHistory.candidate.isValid() && ! undoHistory.entries.empty())
            return;
    }

    const auto tree = buildStateTree();

    const juce::ScopedLock lock (slotLock);
    auto& history = undoHistory;

    if (history.entries.empty())
    {
        history.append (plainEntry (tree, history.historySlot));
        return;
    }

    if (const auto* current = history.currentEntry(); current != nullptr && isSameState (tree, current->state))
    {
        history.clearCandidate();
        return;
    }

    // A change seen for the first time already ends the redo path.
    history.cutRedoTail();

    if (history.candidate.isValid() && isSameState (tree, history.candidate))
    {
        // The call that stores a candidate sets the count to 0. The next three identical calls
        // raise it to 1, 2 and 3, and the third commits, so a change becomes a step on the fourth
        // call that sees it.
        if (++history.stableCount >= stableCallsToCommit)
        {
            history.append (makeUndoEntry (history.candidate));
            history.clearCandidate();
        }
        return;
    }

    history.candidate = tree;
    history.stableCount = 0;
    history.publish();
}

void MasteringChainProcessor::pushUndoState()
{
    const auto tree = buildStateTree();

    const juce::ScopedLock lock (slotLock);
    auto& history = undoHistory;

    // Without a first entry there is nothing to step back to, so nothing is recorded here.
    // commitPendingUndoStep adds that baseline, and does so even when the state is not dirty.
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

bool MasteringChainProcessor::stepUndoHistory (int delta)
{
    const auto live = buildStateTree();
    juce::ValueTree target;

    {
        const juce::ScopedLock lock (slotLock);
        auto& history = undoHistory;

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
        if (next < 0 || next >= static_cast<int> (history.entries.size()))
            return false;

        history.currentIndex = next;
        const auto& entry = history.entries[static_cast<size_t> (next)];
        target = entry.state;

        const auto s = entry.slot;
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

        // A step's slotRecords hold what its slots contained before it. Going from index 3 to 2
        // undoes step 3, so the records come from entry 3, not from the entry being applied. They
        // are copied, so the step still has them after a redo and another undo.
        if (delta < 0 && next + 1 < static_cast<int> (history.entries.size()))
        {
            const auto& undone = history.entries[static_cast<size_t> (next + 1)];
            if (! undone.slotRecords.empty())
                slotApplyQueue = undone.slotRecords;
        }

        history.publish();
    }

    applyStateTree (target);
    const auto rebuilt = buildStateTree();

    // Later comparisons must see exactly what the live state produces.
    const juce::ScopedLock lock (slotLock);
    // The lock was released while the tree was applied, so the current step may have been replaced
    // meanwhile. Comparing handles rather than contents makes sure the rebuilt tree only goes into
    // the very step that was applied.
    if (auto* current = undoHistory.currentEntry(); current != nullptr && current->state == target)
        current->state = rebuilt;

    return true;
}

void MasteringChainProcessor::markPendingSlotSwitch()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingSlotSwitch = true;
}

void MasteringChainProcessor::setPendingPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (slotLock);
    // The flag is kept apart from the name because makeUndoEntry tests the flag alone: a preset
    // load with an empty name still counts as a preset load.
    undoHistory.pendingPresetFlag = true;
    undoHistory.pendingPresetName = sorbel::state::limitLabel (name);
}

MasteringChainProcessor::UndoDisplay MasteringChainProcessor::getUndoDisplay() const noexcept
{
    return { undoHistory.shownIndex.load(), undoHistory.shownCount.load(), undoHistory.shownCandidate.load() };
}

void MasteringChainProcessor::clearPendingPresetName()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingPresetFlag = false;
    undoHistory.pendingPresetName.clear();
}

void MasteringChainProcessor::clearPendingSlotSwitch()
{
    const juce::ScopedLock lock (slotLock);
    undoHistory.pendingSlotSwitch = false;
}
