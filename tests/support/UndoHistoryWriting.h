#pragma once

#include "state/MemoryBlockText.h"
#include "state/UndoHistory.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The undo history's stream written field by field from its layout, with JUCE's own tree writer
// and no bound checked: the reference a save is compared with, and the histories (hostile ones
// too) that tests hand to a restore.
namespace sorbel::test
{
// Marker -1, version 2, count, index; per entry the tree, slot, pristine byte, preset name (UTF-8
// and a zero), the number of slot records and each record (slot, name, pristine byte, blob size,
// blob).
inline juce::MemoryBlock undoHistoryStream (const std::vector<UndoEntry>& entries, int index)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    const std::uint8_t head[] = { 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0 };
    out.write (head, sizeof (head));
    out.writeInt (static_cast<int> (entries.size()));
    out.writeInt (index);

    for (const auto& e : entries)
    {
        e.state.writeToStream (out);
        out.writeInt (e.slot);
        out.writeByte (e.pristine ? 1 : 0);
        out.write (e.presetName.toRawUTF8(), e.presetName.getNumBytesAsUTF8() + 1);
        out.writeInt (static_cast<int> (e.slotRecords.size()));
        for (const auto& r : e.slotRecords)
        {
            out.writeInt (r.slot);
            out.write (r.presetName.toRawUTF8(), r.presetName.getNumBytesAsUTF8() + 1);
            out.writeByte (r.pristine ? 1 : 0);
            out.writeInt (static_cast<int> (r.blob.getSize()));
            out.write (r.blob.getData(), r.blob.getSize());
        }
    }
    out.flush();
    return block;
}

// A stream compressed in the zlib format at the given level and written as memory-block text, as
// the state document's "undoHist" holds it.
inline juce::String undoHistoryText (const juce::MemoryBlock& stream, int level = 6)
{
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zip (out, level);
        zip.write (stream.getData(), stream.getSize());
        zip.flush();
    }
    return encodeMemoryBlockText (compressed);
}

inline juce::String undoHistoryText (const std::vector<UndoEntry>& entries, int index)
{
    return undoHistoryText (undoHistoryStream (entries, index));
}
} // namespace sorbel::test
