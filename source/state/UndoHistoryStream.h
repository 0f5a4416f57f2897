#pragma once

#include "state/BoundedByteReader.h"
#include "state/UndoHistory.h"

// The undo history as it travels in the state document ("undoHist"): a binary stream (marker -1,
// version 2, count, index, then per entry the tree in ValueTree stream form, slot, pristine byte,
// preset name, and the slot records), compressed with deflate in the zlib format at level 6 and
// written as memory-block text. The older layout (count, index, trees only) is still read.
// Reading trusts nothing: the decompressed size is capped and any size, count or depth that
// cannot be right drops the whole history. Any thread.
namespace sorbel
{
// Largest decompressed history accepted, in bytes: 300 saved entries at the bound of one entry
// below, with slot records at their bound in all, stay below it.
inline constexpr std::size_t maxUndoHistoryBytes = 32 * 1024 * 1024;

// Entry trees nest two levels (State, PARAM) and hold a handful of properties each; 300 saved
// entries of the 199 parameters make about 60,000 nodes and 120,000 properties, with some eight
// distinct names. The bounds leave room for newer builds and cap what a hostile history can cost
// in memory and time as a whole, not only in inflated bytes. Single values are IDs and numbers of
// a few bytes and a tree of 199 parameters takes about 8 KB in the stream; a value, a name or an
// entry's tree beyond its bound is no state of ours (and every later save would carry it again),
// so it drops the history as any other broken bound does.
inline constexpr BoundedByteReader::TreeLimits undoTreeLimits { 8, 64, 100000, 250000, 256, 4096, 256, 64 * 1024 };

// Slot records hold slot states, ordinary states of some kilobytes. Every host save writes the
// whole history again, so its size is what each save costs: a record beyond the first bound, or
// records beyond the second in all, drop a restored history, and a save leaves out the oldest
// entries beyond them.
inline constexpr std::size_t maxSlotRecordBytes = 1024 * 1024;
inline constexpr std::size_t maxSlotRecordBytesInHistory = 8 * 1024 * 1024;

// The history as a save writes it. Only what a restore reads back in full is written: from the
// newest entry back, each entry is written and its bytes are checked by the reader's own rules
// (every bound of one entry, and the bounds of the history as a whole counted over the entries
// kept), and the first entry that fails ends the history there, so the oldest go. The entries
// are written once; a save that must shrink its document asks for fewer of the newest. Any
// thread.
class SavedUndoHistory
{
public:
    // entries: the newest entries a save may keep; liveIndex: the live one among them (-1 none).
    SavedUndoHistory (const std::vector<UndoEntry>& entries, int liveIndex);

    // The newest entries that can be written.
    std::size_t size() const noexcept { return entryStreams.size(); }

    // Older entries left out because a restore would not take them back.
    std::size_t leftOut() const noexcept { return numGiven - entryStreams.size(); }

    // Memory-block text of the compressed stream of the newest `count` (at most size()) entries;
    // empty for none.
    juce::String text (std::size_t count) const;

    // The live index among the newest `count` entries, limited to them (0 when there was none).
    int indexAmongNewest (std::size_t count) const noexcept;

private:
    std::vector<juce::MemoryBlock> entryStreams; // oldest first
    std::size_t numGiven = 0;
    int liveIndex = -1;
};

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
} // namespace sorbel
