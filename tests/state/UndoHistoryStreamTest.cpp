#include "state/UndoHistoryStream.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel::state;

juce::ValueTree stateTree (int marker)
{
    juce::ValueTree tree ("State");
    tree.setProperty ("chainOrder0", marker, nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "comp_thresh", nullptr);
    param.setProperty ("value", -0.5 * marker, nullptr);
    tree.appendChild (param, nullptr);
    return tree;
}

UndoEntry labelledEntry()
{
    UndoEntry entry;
    entry.state = stateTree (2);
    entry.slot = 3;
    entry.pristine = true;
    entry.presetName = juce::String::fromUTF8 ("Bright \xc3\xa9");
    SlotState record;
    record.slot = 1;
    record.presetName = "Old";
    record.pristine = true;
    record.blob = juce::MemoryBlock ("blob!", 5);
    entry.slotRecords.push_back (record);
    return entry;
}

// The stream written field by field from the layout, with JUCE's own tree writer.
juce::MemoryBlock handWrittenStream (const std::vector<UndoEntry>& entries, int index)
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

TEST (UndoHistoryStream, WritesTheLayoutFieldByField)
{
    const std::vector<UndoEntry> entries { { stateTree (1), 0, false, {}, {} }, labelledEntry() };
    EXPECT_EQ (writeUndoHistoryStream (entries, 1), handWrittenStream (entries, 1));
}

TEST (UndoHistoryStream, ReadsEveryFieldBack)
{
    const std::vector<UndoEntry> entries { { stateTree (1), -1, false, {}, {} }, labelledEntry() };
    const auto image = readUndoHistoryText (writeUndoHistoryText (entries, 1), 0);

    ASSERT_FALSE (image.dropped);
    ASSERT_EQ (image.entries.size(), 2u);
    EXPECT_EQ (image.index, 1);
    EXPECT_TRUE (image.entries[0].state.isEquivalentTo (stateTree (1)));
    EXPECT_EQ (image.entries[0].slot, -1);

    const auto& e = image.entries[1];
    EXPECT_TRUE (e.state.isEquivalentTo (stateTree (2)));
    EXPECT_EQ (e.slot, 3);
    EXPECT_TRUE (e.pristine);
    EXPECT_EQ (e.presetName, juce::String::fromUTF8 ("Bright \xc3\xa9"));
    ASSERT_EQ (e.slotRecords.size(), 1u);
    EXPECT_EQ (e.slotRecords[0].slot, 1);
    EXPECT_EQ (e.slotRecords[0].presetName, "Old");
    EXPECT_TRUE (e.slotRecords[0].pristine);
    EXPECT_EQ (e.slotRecords[0].blob, juce::MemoryBlock ("blob!", 5));
}

TEST (UndoHistoryStream, TheOlderLayoutIsLabelledWithTheDefaultSlot)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (3);
    out.writeInt (7); // an index past the end is limited
    for (int i = 0; i < 3; ++i)
        stateTree (i + 1).writeToStream (out);
    out.flush();

    const auto image = readUndoHistoryStream (block.getData(), block.getSize(), 2);
    ASSERT_EQ (image.entries.size(), 3u);
    EXPECT_EQ (image.index, 2);
    for (const auto& e : image.entries)
    {
        EXPECT_EQ (e.slot, 2);
        EXPECT_FALSE (e.pristine);
        EXPECT_TRUE (e.presetName.isEmpty());
        EXPECT_TRUE (e.slotRecords.empty());
    }
    EXPECT_TRUE (image.entries[2].state.isEquivalentTo (stateTree (3)));
}

TEST (UndoHistoryStream, DamagedStreamsKeepWholeEntriesOrDropEverything)
{
    const std::vector<UndoEntry> three { labelledEntry(), labelledEntry(), labelledEntry() };
    const auto full = writeUndoHistoryStream (three, 2);
    const auto one = writeUndoHistoryStream ({ labelledEntry() }, 0);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        size_t entries;
        bool dropped;
    };

    auto withInt = [] (juce::MemoryBlock block, size_t offset, int value) {
        const auto v = static_cast<std::uint32_t> (value);
        for (int i = 0; i < 4; ++i)
            block[offset + static_cast<size_t> (i)] = static_cast<char> ((v >> (8 * i)) & 0xff);
        return block;
    };

    // Entry layout of `one`: head 16 bytes, tree, then slot(4) pristine(1) name, count(4), record
    // ending in its blob size and the five blob bytes.
    const auto recordSizeOffset = one.getSize() - 5 - 4;
    const auto entrySize = one.getSize() - 16;

    const Case cases[] = {
        { "cut inside the third tree", juce::MemoryBlock (full.getData(), 16 + 2 * entrySize + 5), 2, false },
        { "cut inside the third blob", juce::MemoryBlock (full.getData(), full.getSize() - 3), 0, true },
        { "count 0", withInt (full, 8, 0), 0, false },
        { "count 1000", withInt (full, 8, 1000), 0, false },
        { "blob claims 2 GB", withInt (one, recordSizeOffset, 0x7fffffff), 0, true },
        { "blob longer than the stream", withInt (one, recordSizeOffset, 6), 0, true },
        { "blob of negative size", withInt (one, recordSizeOffset, -1), 0, true },
        { "empty", juce::MemoryBlock(), 0, false },
    };

    for (const auto& c : cases)
    {
        const auto image = readUndoHistoryStream (c.bytes.getData(), c.bytes.getSize(), 0);
        EXPECT_EQ (image.entries.size(), c.entries) << c.name;
        EXPECT_EQ (image.dropped, c.dropped) << c.name;
        EXPECT_EQ (image.index, c.entries > 0 ? static_cast<int> (c.entries) - 1 : -1) << c.name;
    }
}

TEST (UndoHistoryStream, TreesWithImpossibleCountsOrDepthDropTheHistory)
{
    auto streamWith = [] (const std::function<void (juce::MemoryOutputStream&)>& tree) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (1);
        out.writeInt (0);
        tree (out);
        out.flush();
        return block;
    };

    const std::function<void (juce::MemoryOutputStream&)> trees[] = {
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (0); out.writeCompressedInt (0x7ffffff0); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (0x7ffffff0); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (-3); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (1); out.write ("p", 2);
                         out.writeCompressedInt (0x7ffffff0); out.writeByte (8); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (1); out.write ("p", 2);
                         out.writeCompressedInt (4); out.writeByte (5); out.write ("ab", 2); }, // string one byte short
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (2); out.write ("p", 2); out.writeCompressedInt (0);
                         out.write ("p", 2); out.writeCompressedInt (0); out.writeCompressedInt (0); }, // a name twice
        [] (auto& out) { out.write ("S\xf0\x9f", 4); out.writeCompressedInt (0); out.writeCompressedInt (0); }, // malformed UTF-8
        [] (auto& out) { for (int i = 0; i < 9; ++i) { out.write ("a", 2); out.writeCompressedInt (0); out.writeCompressedInt (1); }
                         out.write ("a", 2); out.writeCompressedInt (0); out.writeCompressedInt (0); },
    };

    for (size_t i = 0; i < std::size (trees); ++i)
    {
        const auto bytes = streamWith (trees[i]);
        const auto image = readUndoHistoryStream (bytes.getData(), bytes.getSize(), 0);
        EXPECT_TRUE (image.entries.empty()) << i;
        EXPECT_TRUE (image.dropped) << i;
    }
}

TEST (UndoHistoryStream, DecompressionStopsAtTheCap)
{
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream stream (compressed, false);
        juce::GZIPCompressorOutputStream zip (stream, 1);
        const std::vector<char> zeros (1 << 20, 0);
        for (size_t written = 0; written <= maxUndoHistoryBytes; written += zeros.size())
            zip.write (zeros.data(), zeros.size());
    }

    const auto image = readUndoHistoryCompressed (compressed.getData(), compressed.getSize(), 0);
    EXPECT_TRUE (image.dropped);
    EXPECT_TRUE (image.entries.empty());
}

TEST (UndoHistory, TheThousandthEntryDropsTheOldest)
{
    UndoHistory history;
    for (int i = 0; i < 1000; ++i)
        history.append ({ {}, i, false, {}, {} });

    ASSERT_EQ (history.entries.size(), 999u);
    EXPECT_EQ (history.entries.front().slot, 1);
    EXPECT_EQ (history.entries.back().slot, 999);
    EXPECT_EQ (history.currentIndex, 998);
    EXPECT_EQ (history.shownCount.load(), 999);
}
} // namespace

namespace
{
// A stream of the older layout whose entries are trees of `children` PARAM children with
// `properties` properties each.
juce::MemoryBlock historyOfTrees (int entries, int children, int properties)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (entries);
    out.writeInt (0);

    for (int e = 0; e < entries; ++e)
    {
        out.write ("State", 6);
        out.writeCompressedInt (0);
        out.writeCompressedInt (children);

        for (int c = 0; c < children; ++c)
        {
            out.write ("PARAM", 6);
            out.writeCompressedInt (properties);
            for (int p = 0; p < properties; ++p)
            {
                const auto n = "p" + juce::String (p);
                out.write (n.toRawUTF8(), n.getNumBytesAsUTF8() + 1);
                out.writeCompressedInt (1);
                out.writeByte (2); // true
            }
            out.writeCompressedInt (0);
        }
    }
    out.flush();
    return block;
}

// One tree whose types make `names` distinct names.
juce::MemoryBlock historyOfNamedTrees (int names)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (1);
    out.writeInt (0);
    out.write ("State", 6);
    out.writeCompressedInt (0);
    out.writeCompressedInt (names - 1);
    for (int i = 0; i < names - 1; ++i)
    {
        const auto type = "t" + juce::String (i);
        out.write (type.toRawUTF8(), type.getNumBytesAsUTF8() + 1);
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
    }
    out.flush();
    return block;
}

TEST (UndoHistoryStream, TreesAreBoundedInPropertiesNodesAndNamesAsAWhole)
{
    const auto& limits = undoTreeLimits;
    const auto perEntry = static_cast<int> (limits.maxNodes / 4); // nodes of one entry, root included

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool dropped;
        size_t entries;
    };
    const Case cases[] = {
        { "properties of one tree at the bound", historyOfTrees (1, 1, limits.maxPropertiesPerTree), false, 1 },
        { "properties of one tree past the bound", historyOfTrees (1, 1, limits.maxPropertiesPerTree + 1), true, 0 },
        { "nodes of the history at the bound", historyOfTrees (4, perEntry - 1, 0), false, 4 },
        { "nodes of the history past the bound", historyOfTrees (5, perEntry - 1, 0), true, 0 },
        { "one entry claiming more children than the bound", historyOfTrees (1, static_cast<int> (limits.maxNodes), 0), true, 0 },
        { "properties of the history past the bound",
          historyOfTrees (static_cast<int> (limits.maxProperties / (60 * 1000)) + 1, 1000, 60), true, 0 },
        { "names at the bound", historyOfNamedTrees (static_cast<int> (limits.maxDistinctNames)), false, 1 },
        { "names past the bound", historyOfNamedTrees (static_cast<int> (limits.maxDistinctNames) + 1), true, 0 },
    };

    for (const auto& c : cases)
    {
        const auto image = readUndoHistoryStream (c.bytes.getData(), c.bytes.getSize(), 0);
        EXPECT_EQ (image.dropped, c.dropped) << c.what;
        EXPECT_EQ (image.entries.size(), c.entries) << c.what;
    }
}

// 300 entries of 199 parameters each, the most a saved document holds, stay well inside.
TEST (UndoHistoryStream, TheLargestSavedHistoryIsRead)
{
    std::vector<UndoEntry> entries;
    for (int e = 0; e < 300; ++e)
    {
        juce::ValueTree tree ("State");
        for (int k = 0; k < 4; ++k)
            tree.setProperty ("chainOrder" + juce::String (k), k, nullptr);
        for (int p = 0; p < 199; ++p)
        {
            juce::ValueTree param ("PARAM");
            param.setProperty ("id", "param_" + juce::String (p), nullptr);
            param.setProperty ("value", 0.25 * (e + p), nullptr);
            tree.appendChild (param, nullptr);
        }
        entries.push_back ({ tree, e % 4, false, {}, {} });
    }

    const auto image = readUndoHistoryText (writeUndoHistoryText (entries, 299), 0);
    ASSERT_FALSE (image.dropped);
    ASSERT_EQ (image.entries.size(), 300u);
    EXPECT_TRUE (image.entries[299].state.isEquivalentTo (entries[299].state));
}
} // namespace
