#pragma once

// The snapshot slots A-D, their preset labels and the undo history of whole states, under the
// one lock that guards them all (the slot lock). This part owns that lock and everything it
// guards: nothing else in the processor reads a slot blob, a label or an undo entry.
//
// What it touches outside itself: the live State tree, which it builds and applies through
// LiveStateTree (always outside the slot lock: building takes the parameter tree's and the chain
// order's locks, applying notifies listeners), and two state counters (stateDirty, which the undo
// debounce takes; stateRestoreCount, which a slot application counts). It never runs on the
// audio thread. The slot blobs' has-data flags and the history's display words are atomics, so
// the editor reads them without the lock.

#include "processor/StateRecords.h"
#include "state/SnapGroupFile.h"
#include "state/SnapshotSlots.h"
#include "state/UndoHistory.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstddef>
#include <vector>

namespace sorbel
{
template <typename Processor>
struct ProcessorInternals;

// What the slots and the history need of the instance they serve: its live State tree, built and
// applied. Never the audio thread.
class LiveStateTree
{
public:
    virtual ~LiveStateTree() = default;

    // The live State tree (parameters without the listen switches, and the module order).
    virtual juce::ValueTree buildStateTree() = 0;

    // Sets the parameters and the module order a State tree names.
    virtual void applyStateTree (const juce::ValueTree& tree) = 0;
};

class SnapshotHistory
{
public:
    SnapshotHistory (LiveStateTree& liveState, StateCounters& counters) noexcept;

    //==============================================================================================
    // Slots. Message thread unless said otherwise.

    // Stores the live state into a slot (0..3).
    void captureSnapshotSlot (int slot);

    // Applies a slot's stored state; false for an empty slot or one that does not read back as a
    // State document.
    bool applySnapshotSlot (int slot);

    // Whether a slot holds a state; read without the lock. Any thread.
    bool slotHasData (int slot) const noexcept;

    // Slot labels (slot 0..3; other indices do nothing or give false/empty).
    bool isSlotPristine (int slot);
    juce::String getSlotPreset (int slot);
    void clearSlotPreset (int slot);
    void restoreSlotPreset (int slot, const juce::String& name, bool pristine);
    void setSlotPreset (int slot, const juce::String& name);
    void setSlotPresetSaved (int slot, const juce::String& name);

    // The slot records the editor keeps around a slot action: a copy of one slot (0..3) as it is
    // now; the records that the change in progress overwrites (replacing any waiting ones);
    // attaching the waiting records to the current step, so that undoing that step brings them
    // back (a slot the step already records keeps its older record); and taking the records an
    // undo queued. Each takes the slot lock for its own access.
    SlotState readSlotRecord (int slot);
    void setPendingSlotRecords (std::vector<SlotState> records);
    void clearPendingSlotRecords();
    void attachPendingSlotRecordsToCurrentStep();
    std::vector<SlotState> takeSlotApplyQueue();

    // Writes a record back into its slot (blob, label, pristine only with a label).
    void restoreSlotRecord (const SlotState& record);

    //==============================================================================================
    // Undo history. Message thread unless said otherwise.

    // The undo debounce: a changed state becomes the candidate and, once three further calls
    // find it unchanged, an undo step. At a steady rate.
    void commitPendingUndoStep();

    // Records the live state at once when it differs from the current step.
    void pushUndoState();

    // Steps back (-1) or forward (+1) through the history; false when nothing moved.
    bool stepUndoHistory (int delta);

    // The next labelled step is a slot switch / the loading of this preset.
    void markPendingSlotSwitch();
    void setPendingPresetName (const juce::String& name);

    // Forget the pending preset label / the pending slot switch, so that the next committed edit
    // is labelled as a plain change (after a load that failed).
    void clearPendingPresetName();
    void clearPendingSlotSwitch();

    // The slot an undo or redo asks the editor to show (-1: none), and clearing it.
    int getSlotToSelect();
    void clearSlotToSelect();

    // The active slot as the history sees it.
    void setHistorySlot (int slot);

    // What the editor's undo buttons show: index, number of steps, whether a change waits.
    // Any thread, without the lock.
    struct UndoDisplay { int index = -1, count = 0; bool candidatePending = false; };
    UndoDisplay getUndoDisplay() const noexcept;

    //==============================================================================================
    // The state document and snap groups. The thread that saves or restores (the host's, or the
    // message thread); each takes the slot lock for its own access.

    // What a host save writes of the slots and the history, copied under the lock: each filled
    // slot's blob as text, the newest steps (at most maxEntries) and the live step's index
    // among them (-1: none).
    struct SavedCopy
    {
        std::array<juce::String, SnapshotSlots::numSlots> slotTexts;
        std::vector<UndoEntry> history;
        int liveIndex = -1;
    };
    SavedCopy copyForSave (std::size_t maxEntries);

    // Writes the slot labels into a State tree.
    void writeSlotLabels (juce::ValueTree& tree);

    // What a restored document brings: the slots whose key it holds, the undo history (decoded
    // outside the lock, swapped in under it) and the slot labels.
    void restoreSlots (const juce::ValueTree& tree);
    void restoreUndoHistory (const juce::ValueTree& tree);
    void restoreSlotLabels (const juce::ValueTree& tree);

    // The filled slots with their labels, into a snap group (whose active slot stays as it is).
    void copySlotsInto (sorbel::SnapGroup& group);

    // Replaces all four slots and their labels (a slot the group lacks is emptied).
    void replaceSlots (const sorbel::SnapGroup& group);

private:
    // Tests inspect the history and the queues directly (tests/support/ProcessorInternals.h).
    template <typename Processor>
    friend struct ProcessorInternals;

    // A step for a tree, labelled from the pending label, taking the pending slot records.
    // Slot lock held.
    UndoEntry makeUndoEntry (const juce::ValueTree& tree);

    // The slot and the current undo step carry a preset name, unchanged since loaded. Slot lock held.
    void labelSlotAsPreset (int slot, const juce::String& name);

    LiveStateTree& liveState;
    StateCounters& counters;

    juce::CriticalSection slotLock;
    SnapshotSlots snapshotSlots;
    UndoHistory undoHistory;
    std::array<juce::String, SnapshotSlots::numSlots> slotPresetNames;
    std::array<bool, SnapshotSlots::numSlots> slotPristine {};
    // slotApplyQueue: slot contents an undo hands back to the editor; slotCaptureQueue: the slot
    // contents the change in progress overwrites, moved into the next labelled undo step.
    std::vector<SlotState> slotApplyQueue, slotCaptureQueue;

    JUCE_DECLARE_NON_COPYABLE (SnapshotHistory)
};
} // namespace sorbel
