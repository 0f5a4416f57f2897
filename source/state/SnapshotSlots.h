#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The four snapshot slots A-D: each holds a whole state as JUCE binary XML of a State tree (the
// form of copyXmlToBinary), empty when the slot holds nothing. The blobs are guarded by the
// processor's slot lock; the has-data flags are atomic so that the editor can show filled slots
// without taking the lock (a stale read only delays a redraw).
namespace sorbel
{
struct SnapshotSlots
{
    static constexpr int numSlots = 4;

    std::array<juce::MemoryBlock, numSlots> blobs;
    std::array<std::atomic<bool>, numSlots> hasData {};

    static bool isValidSlot (int slot) noexcept { return slot >= 0 && slot < numSlots; }

    // The letter the editor shows for a slot: "A" to "D".
    static juce::String letter (int slot) { return isValidSlot (slot) ? juce::String::charToString ("ABCD"[slot]) : juce::String(); }

    // The current preset name after a slot was recalled: "Snap " and the slot's letter.
    static juce::String recallName (int slot) { return "Snap " + letter (slot); }

    // Replaces a slot's blob; the flag follows whether anything is stored. Slot lock held.
    void store (int slot, const juce::MemoryBlock& blob)
    {
        if (! isValidSlot (slot))
            return;

        auto& stored = blobs[static_cast<size_t> (slot)];
        if (blob.isEmpty())
            stored.reset();
        else
            stored = blob;
        hasData[static_cast<size_t> (slot)].store (blob.getSize() > 0);
    }
};
} // namespace sorbel
