#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The four snapshot slots A-D: each holds a whole saved state as a binary blob. Guarded by the
// processor's slot lock; the has-data bytes are atomic so the editor can show filled slots
// without taking the lock.
struct SnapshotSlots
{
    static constexpr int numSlots = 4;

    std::array<juce::MemoryBlock, numSlots> blobs;
    std::array<std::atomic<bool>, numSlots> hasData {};
};
