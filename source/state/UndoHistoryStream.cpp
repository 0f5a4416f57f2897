/*
 * Turns an undo history into one compressed text and back. Saving serialises the entries from the
 * newest backwards, reads each one back under the limits a restore applies, and stops at the first
 * that fails, so the kept entries form an unbroken run ending at the newest. text() then puts a
 * header before as many of the newest as asked for, compresses the bytes and encodes them. Reading
 * runs the other way: decode, inflate under a size cap, then parse entry by entry. A violation of
 * the limits discards everything; otherwise the entries completed before a stop are kept.
 */
#include "state/UndoHistoryStream.h"

#include "state/BoundedByteReader.h"
#include "state/MemoryBlockText.h"
#include "state/StateDocument.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// A valid count is at least 1, so -1 in the first int cannot be a count and marks the extended
// layout.
constexpr int streamMarker = -1;
constexpr int streamVersion = 2;
constexpr int maxSlotRecords = 4;
constexpr int maxBlobBytes = static_cast<int> (maxSlotRecordBytes);

// Zero-terminated UTF-8. getNumBytesAsUTF8 leaves the terminator out, so it is written separately.
void writeCString (juce::OutputStream& out, const juce::String& text)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
}

// Lets -1 through, the SlotState default, besides the slots 0 to 3.
int limitSlot (int slot) noexcept
{
    return juce::jlimit (-1, 3, slot);
}

// The four ints of writeStreamHead at 4 bytes each, counted towards the size cap before any entry.
constexpr std::size_t streamHeaderBytes = 16;

// Reads the fields that follow an entry's tree in the extended layout; false when the bytes end
// or break a rule.
bool readExtendedFields (BoundedByteReader& reader, UndoEntry& entry, std::size_t& recordBytes)
{
    std::uint8_t pristine = 0;
    int recordCount = 0;

    if (! reader.readInt32 (entry.slot) || ! reader.readByte (pristine) || ! reader.readString (entry.presetName)
        || ! reader.readInt32 (recordCount))
        return false;

    entry.slot = limitSlot (entry.slot);
    entry.presetName = limitLabel (entry.presetName);
    entry.pristine = pristine != 0;

    // A negative count reads no records, and a huge one cannot run past four.
    for (int r = 0; r < juce::jmin (recordCount, maxSlotRecords); ++r)
    {
        SlotState record;
        std::uint8_t recordPristine = 0;
        int blobSize = 0;

        if (! reader.readInt32 (record.slot) || ! reader.readString (record.presetName)
            || ! reader.readByte (recordPristine) || ! reader.readInt32 (blobSize))
            return false;

        record.slot = limitSlot (record.slot);
        record.presetName = limitLabel (record.presetName);
        record.pristine = recordPristine != 0;

        // A blob is read only when the stream holds it; any other size means a damaged stream.
        if (blobSize < 0 || blobSize > maxBlobBytes)
            return reader.markViolation();

        // The caller passes the same counter for each entry, so this sums the blobs of the whole
        // history: blobs that are each small enough can still exceed the total. The size is known
        // not to be negative by now, so the cast is exact.
        recordBytes += static_cast<std::size_t> (blobSize);
        if (recordBytes > maxSlotRecordBytesInHistory)
            return reader.markViolation();

        if (! reader.readBlock (record.blob, static_cast<std::size_t> (blobSize)))
            return false;

        entry.slotRecords.push_back (std::move (record));
    }

    return true;
}

// The order of writes is the format and must match readExtendedFields. Note that an entry's
// pristine byte comes before its name, but a record's comes after it.
void writeEntry (juce::OutputStream& out, const UndoEntry& entry)
{
    entry.state.writeToStream (out);
    out.writeInt (entry.slot);
    out.writeByte (entry.pristine ? 1 : 0);
    writeCString (out, entry.presetName);

    const auto numRecords = juce::jmin (static_cast<int> (entry.slotRecords.size()), maxSlotRecords);
    out.writeInt (numRecords);

    for (int r = 0; r < numRecords; ++r)
    {
        const auto& record = entry.slotRecords[static_cast<size_t> (r)];
        out.writeInt (record.slot);
        writeCString (out, record.presetName);
        out.writeByte (record.pristine ? 1 : 0);

        // An oversized blob is written as size 0 with no bytes, which keeps the stream readable.
        // SavedUndoHistory stops before such an entry, so none arrives from there.
        const auto blobSize = record.blob.getSize() <= static_cast<size_t> (maxBlobBytes) ? record.blob.getSize() : 0;
        out.writeInt (static_cast<int> (blobSize));
        out.write (record.blob.getData(), blobSize);
    }
}

void writeStreamHead (juce::OutputStream& out, int count, int index)
{
    out.writeInt (streamMarker);
    out.writeInt (streamVersion);
    out.writeInt (count);
    out.writeInt (index);
}

juce::String compressedText (const void* data, std::size_t size)
{
    // The inner scope ends both streams before the block is encoded, so that the block has been
    // trimmed to the bytes really written.
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zip (out, 6);
        zip.write (data, size);
        zip.flush();
    }

    return encodeMemoryBlockText (compressed);
}
} // namespace

//==================================================================================================
SavedUndoHistory::SavedUndoHistory (const std::vector<UndoEntry>& entries, int index)
    : numGiven (entries.size()), liveIndex (index)
{
    // These three totals run across all entries, so each entry is judged together with the newer
    // ones already kept.
    BoundedByteReader::TreeTally tally;
    std::size_t recordBytes = 0, streamBytes = streamHeaderBytes;

    // Stops at a failing entry instead of skipping it, because indexAmongNewest relies on a run
    // without gaps. If entry 1 of 0 to 4 fails, entries 2, 3 and 4 are kept.
    for (auto e = entries.rbegin(); e != entries.rend() && entryStreams.size() < static_cast<size_t> (UndoHistory::maxEntries); ++e)
    {
        // A record too large to write would come back empty, and its undo would empty a slot.
        if (std::any_of (e->slotRecords.begin(), e->slotRecords.end(),
                         [] (const SlotState& r) { return r.blob.getSize() > maxSlotRecordBytes; }))
            break;

        juce::MemoryBlock bytes;
        {
            juce::MemoryOutputStream out (bytes, false);
            writeEntry (out, *e);
        }

        // Read back as a restore reads it, counted with the entries after it.
        BoundedByteReader reader (bytes.getData(), bytes.getSize());
        reader.shareTally (tally);
        UndoEntry fields;

        // The entry must use up its bytes exactly: once entries are joined, a leftover byte would
        // be taken for the start of the next one. The size is added last, after the content has
        // passed.
        if (! reader.checkValueTree (undoTreeLimits) || ! readExtendedFields (reader, fields, recordBytes)
            || reader.remaining() != 0 || (streamBytes += bytes.getSize()) > maxUndoHistoryBytes)
            break;

        entryStreams.push_back (std::move (bytes));
    }

    // Collected newest first, but the stream runs from oldest to newest.
    std::reverse (entryStreams.begin(), entryStreams.end());
}

int SavedUndoHistory::indexAmongNewest (std::size_t count) const noexcept
{
    count = juce::jmin (count, entryStreams.size());
    if (count == 0 || liveIndex < 0)
        return 0;

    // Position of the oldest written entry in the list given. With 10 given and 4 written it is 6,
    // so live index 8 becomes 2, while live index 3, which is not written, is held to 0.
    const auto first = static_cast<int> (numGiven - count);
    return juce::jlimit (0, static_cast<int> (count) - 1, liveIndex - first);
}

juce::String SavedUndoHistory::text (std::size_t count) const
{
    count = juce::jmin (count, entryStreams.size());
    if (count == 0)
        return {};

    juce::MemoryBlock stream;
    {
        juce::MemoryOutputStream out (stream, false);
        writeStreamHead (out, static_cast<int> (count), indexAmongNewest (count));
        // Joins bytes serialised by the constructor, so asking for a different count does not
        // write the trees again.
        for (auto s = entryStreams.end() - static_cast<std::ptrdiff_t> (count); s != entryStreams.end(); ++s)
            out.write (s->getData(), s->getSize());
    }

    return compressedText (stream.getData(), stream.getSize());
}

UndoHistoryImage readUndoHistoryStream (const void* data, std::size_t size, int defaultSlot)
{
    UndoHistoryImage image;
    BoundedByteReader reader (data, size);

    int first = 0, count = 0, index = 0;
    std::size_t recordBytes = 0;
    bool extended = false;

    if (! reader.readInt32 (first))
        return image;

    // After the marker come version, count and index. Without it, the first int is itself the
    // count and the index follows directly.
    if (first == streamMarker)
    {
        int version = 0;
        extended = true;
        if (! reader.readInt32 (version) || ! reader.readInt32 (count))
            return image;
    }
    else
    {
        count = first;
    }

    if (! reader.readInt32 (index) || count < 1 || count > UndoHistory::maxEntries)
        return image;

    for (int i = 0; i < count; ++i)
    {
        UndoEntry entry;
        entry.state = reader.readValueTree (undoTreeLimits);

        // Ends the loop but keeps the entries completed so far; the incomplete one is dropped.
        if (! entry.state.isValid())
            break;

        if (extended)
        {
            if (! readExtendedFields (reader, entry, recordBytes))
                break;
        }
        else
        {
            // The plain layout has no slot, label or records, so the entry takes the caller's
            // slot, held to 0 to 3.
            entry.slot = juce::jlimit (0, 3, defaultSlot);
        }

        image.entries.push_back (std::move (entry));
    }

    if (reader.hasViolation())
        return { {}, -1, true };

    // Limited by the entries really read, not by the stored count: index 8 with only 5 entries
    // read becomes 4.
    if (! image.entries.empty())
        image.index = juce::jlimit (0, static_cast<int> (image.entries.size()) - 1, index);

    return image;
}

UndoHistoryImage readUndoHistoryCompressed (const void* data, std::size_t size, int defaultSlot)
{
    juce::MemoryInputStream source (data, size, false);
    juce::GZIPDecompressorInputStream unzip (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

    // Inflated straight into a block that doubles when full: the bytes are copied a bounded
    // number of times, whatever the size (growing by each chunk copies quadratically, which a
    // zlib bomb turns into minutes under a checking allocator). One byte past the cap shows a
    // stream beyond it.
    juce::MemoryBlock stream (64 * 1024);
    std::size_t used = 0;

    for (;;)
    {
        if (used == stream.getSize())
        {
            if (used > maxUndoHistoryBytes)
                return { {}, -1, true };

            // Grows from 64 KiB to 128, 256 and so on, ending at one byte above the cap.
            stream.setSize (juce::jmin (maxUndoHistoryBytes + 1, used * 2));
        }

        // At most 1 MiB per read, which also keeps the length within the int that read takes.
        const auto wanted = juce::jmin (stream.getSize() - used, static_cast<std::size_t> (1 << 20));
        const auto got = unzip.read (static_cast<char*> (stream.getData()) + used, static_cast<int> (wanted));
        // The end of the data and a read error both stop here; what was inflated until then is
        // still parsed.
        if (got <= 0)
            break;

        used += static_cast<std::size_t> (got);
    }

    if (used > maxUndoHistoryBytes)
        return { {}, -1, true };

    // Passes the number of bytes inflated, not the block's size, since the rest of the block holds
    // no stream data.
    return readUndoHistoryStream (stream.getData(), used, defaultSlot);
}

UndoHistoryImage readUndoHistoryText (const juce::String& text, int defaultSlot)
{
    const auto compressed = decodeMemoryBlockText (text);
    // Text that cannot be decoded gives a default image, as if no history were stored, not the
    // violation result.
    if (! compressed.has_value())
        return {};

    return readUndoHistoryCompressed (compressed->getData(), compressed->getSize(), defaultSlot);
}
} // namespace sorbel
