/*
 * Keeps a list of undo states, the index of the current one and a waiting candidate in step, and
 * ends each change made here by refreshing the display atomics. Nothing here takes a lock, so the
 * caller must already hold it.
 */
#include "state/UndoHistory.h"

namespace sorbel
{
void UndoHistory::append (UndoEntry entry)
{
    entries.push_back (std::move (entry));

    // One entry came in, so one erase restores the limit: the 1000th pushes out the oldest and the
    // index ends at 998. Entries after the old index are not cut here; that takes a cutRedoTail
    // first.
    if (static_cast<int> (entries.size()) > maxEntries)
        entries.erase (entries.begin());

    currentIndex = static_cast<int> (entries.size()) - 1;
    publish();
}

void UndoHistory::cutRedoTail()
{
    // With index 1 of four entries, entries 2 and 3 go; with index -1 the whole list goes.
    if (currentIndex + 1 < static_cast<int> (entries.size()))
        entries.erase (entries.begin() + juce::jmax (0, currentIndex + 1), entries.end());
    publish();
}

void UndoHistory::clearCandidate()
{
    candidate = {};
    stableCount = 0;
    publish();
}

void UndoHistory::clearEntries()
{
    entries.clear();
    currentIndex = -1;
    clearCandidate();
}

const UndoEntry* UndoHistory::currentEntry() const noexcept
{
    // Index -1 and an empty list both give null. The pointer refers into the vector, so an append
    // or erase can invalidate it.
    return juce::isPositiveAndBelow (currentIndex, static_cast<int> (entries.size())) ? &entries[static_cast<size_t> (currentIndex)]
                                                                                       : nullptr;
}

UndoEntry* UndoHistory::currentEntry() noexcept
{
    return juce::isPositiveAndBelow (currentIndex, static_cast<int> (entries.size())) ? &entries[static_cast<size_t> (currentIndex)]
                                                                                       : nullptr;
}

void UndoHistory::publish() noexcept
{
    shownIndex.store (currentIndex);
    shownCount.store (static_cast<int> (entries.size()));
    shownCandidate.store (candidate.isValid());
}
} // namespace sorbel
