#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

// The saved content of one snapshot slot, as undo hands it back: which slot, its state blob
// (binary XML of a State tree), its preset label and whether it still equals that preset.
namespace sorbel
{
struct SlotState
{
    int slot = -1;
    juce::MemoryBlock blob;
    juce::String presetName;
    bool pristine = false;
};

// One undo step: a whole State tree, the slot that was active and its label, and the slot
// contents that this step overwrote (at most one record per slot).
struct UndoEntry
{
    juce::ValueTree state;
    int slot = 0;
    bool pristine = false;
    juce::String presetName;
    std::vector<SlotState> slotRecords;
};

// The processor's linear undo history of whole states. Every field is guarded by the processor's
// slot lock; the three display words are also published as atomics so that the editor can draw
// its buttons without the lock. The debounce and the undo steps themselves are processor
// operations, because they build and apply trees outside the lock.
struct UndoHistory
{
    static constexpr int maxEntries = 999;

    std::vector<UndoEntry> entries;
    int currentIndex = -1;          // the entry that equals the live state
    juce::ValueTree candidate;      // a changed state waiting to be committed
    int stableCount = 0;            // debounce calls in a row that found the candidate unchanged
    int historySlot = 0;            // the active slot as the history sees it
    int slotToSelect = -1;          // the slot the editor must show after an undo or redo

    bool pendingPresetFlag = false; // the next labelled entry is a preset load ...
    juce::String pendingPresetName; // ... of this preset
    bool pendingSlotSwitch = false; // the next labelled entry is a slot switch

    // Display copies of the index, the entry count and whether a candidate waits; any thread.
    std::atomic<int> shownIndex { -1 }, shownCount { 0 };
    std::atomic<bool> shownCandidate { false };

    // Appends an entry, dropping the oldest beyond maxEntries; the index moves to the new entry.
    void append (UndoEntry entry);

    // Erases the entries after the current one.
    void cutRedoTail();

    // No candidate, count restarted.
    void clearCandidate();

    // Empty history, index -1, no candidate (labels and queues are left alone).
    void clearEntries();

    const UndoEntry* currentEntry() const noexcept;
    UndoEntry* currentEntry() noexcept;

    // Copies index, count and candidate into the display atomics; call after every change.
    void publish() noexcept;
};
} // namespace sorbel
