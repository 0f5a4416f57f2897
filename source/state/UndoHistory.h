#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The processor's undo history: a list of whole-state entries and the index of the live one.
// Guarded by the processor's slot lock. Empty (index -1) until the first undo step is taken.
struct UndoHistory
{
    struct Entry
    {
        juce::MemoryBlock state;
        int slot = 0;
        bool pristine = false;
        juce::String presetName;
    };

    std::vector<Entry> entries;
    int currentIndex = -1;
};
