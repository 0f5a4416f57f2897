#pragma once

#include "state/BoundedByteReader.h"
#include "state/UndoHistory.h"

// The undo history as it travels in the state document ("undoHist"): a binary stream (marker -1,
// version 2, count, index, then per entry the tree in ValueTree stream form, slot, pristine byte,
// preset name, and the slot records), compressed with deflate in the zlib format at level 6 and
// written as memory-block text. The older layout (count, index, trees only) is still read.
// Reading trusts nothing: the decompressed size is capped and any size, count or depth that
// cannot be right drops the whole history. Any thread.
namespace sorbel::state
{
// Largest decompressed history accepted, in bytes (300 saved entries with four slot records each
// stay far below it).
inline constexpr std::size_t maxUndoHistoryBytes = 64 * 1024 * 1024;

// Entry trees nest two levels (State, PARAM) and hold a handful of properties each; 300 saved
// entries of the 199 parameters make about 60,000 nodes and 120,000 properties, with some eight
// distinct names. The bounds leave room for newer builds and cap what a hostile history can cost
// in memory and time as a whole, not only in inflated bytes.
inline constexpr BoundedByteReader::TreeLimits undoTreeLimits { 8, 64, 100000, 250000, 256 };

// Slot records hold slot states, ordinary states of some kilobytes. Every host save writes the
// whole history again, so its size is what each save costs: a record beyond the first bound, or
// records beyond the second in all, drop a restored history, and a save leaves out the oldest
// entries beyond them.
inline constexpr std::size_t maxSlotRecordBytes = 1024 * 1024;
inline constexpr std::size_t maxSlotRecordBytesInHistory = 8 * 1024 * 1024;

// The index of the oldest of the last entries (at most maxEntries) that a save keeps: from the
// newest back, as long as every record stays within maxSlotRecordBytes and all of them together
// within maxSlotRecordBytesInHistory. entries.size() when not even the newest fits.
std::size_t firstEntryToSave (const std::vector<UndoEntry>& entries, std::size_t maxEntries);

// The uncompressed stream of some entries with the index of the live one among them.
juce::MemoryBlock writeUndoHistoryStream (const std::vector<UndoEntry>& entries, int index);

// The stream compressed and written as memory-block text.
juce::String writeUndoHistoryText (const std::vector<UndoEntry>& entries, int index);

struct UndoHistoryImage
{
    std::vector<UndoEntry> entries;
    int index = -1;     // -1 with no entries
    bool dropped = false; // the data broke a bound and was discarded as a whole
};

// Reads an uncompressed stream. Entries of the older layout are labelled with defaultSlot. A
// stream that ends early keeps the entries read in full before the end.
UndoHistoryImage readUndoHistoryStream (const void* data, std::size_t size, int defaultSlot);

// Decompresses (bounded) and reads.
UndoHistoryImage readUndoHistoryCompressed (const void* data, std::size_t size, int defaultSlot);

// Decodes the memory-block text, decompresses and reads. A text that is not memory-block text
// gives an empty history.
UndoHistoryImage readUndoHistoryText (const juce::String& text, int defaultSlot);
} // namespace sorbel::state
