/*
 * Checks that an undo history survives the trip from entries to saved text and back, and that
 * damaged or oversized input gives a defined result. Helpers build State trees, labelled entries
 * and raw streams in an older and a current layout; some streams are written by hand so that their
 * counts can contradict their contents. The reader is entered at three depths, as text, as
 * compressed bytes and as a plain stream, and takes the default slot as its last argument. Its
 * result carries the entries, the live index and a dropped flag. The SavedUndoHistory tests cover
 * the other direction, which entries a save keeps and where the live index lands.
 */
#include "state/UndoHistoryStream.h"

#include "support/UndoHistoryWriting.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;
using test::undoHistoryStream;
using test::undoHistoryText;

// The marker goes into both a root property and a child's value, so two trees with different
// markers differ at both levels. Marker 2 gives chainOrder0 = 2 and a value of -1.0; multiples of
// one half are exact in binary, so equivalence checks need no tolerance.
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

// Fills every field with something other than an empty value, so a field that is skipped or read
// out of order shows up. The preset name holds a two-byte UTF-8 character, which makes its byte
// count differ from its character count.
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
    // The blob is five bytes long and is the last thing in the entry; the damage test counts back
    // over exactly five bytes to find the blob's size field, so the two must change together.
    record.blob = juce::MemoryBlock ("blob!", 5);
    entry.slotRecords.push_back (record);
    return entry;
}

// What a save writes, inflated, is the stream written field by field from the layout.
TEST (UndoHistoryStream, WritesTheLayoutFieldByField)
{
    // One entry has an empty label and no records, the other has everything set, so both forms of
    // an entry are compared.
    const std::vector<UndoEntry> entries { { stateTree (1), 0, false, {}, {} }, labelledEntry() };
    const auto text = SavedUndoHistory (entries, 1).text (entries.size());
    const auto compressed = decodeMemoryBlockText (text);
    ASSERT_TRUE (compressed.has_value());
    juce::MemoryInputStream source (*compressed, false);
    juce::GZIPDecompressorInputStream zip (source);
    juce::MemoryBlock stream;
    // The stream is a temporary: its destructor at the end of this statement trims the block to
    // the bytes written. Without that, spare capacity would count in the size and the comparison
    // below would fail. The -1 reads until the source ends.
    juce::MemoryOutputStream (stream, false).writeFromInputStream (zip, -1);
    EXPECT_EQ (stream, undoHistoryStream (entries, 1));
}

TEST (UndoHistoryStream, ReadsEveryFieldBack)
{
    // Slot -1 on the first entry must come back as -1, not as the default slot 0 handed to the
    // reader, because the current layout stores a slot for each entry.
    const std::vector<UndoEntry> entries { { stateTree (1), -1, false, {}, {} }, labelledEntry() };
    const auto image = readUndoHistoryText (undoHistoryText (entries, 1), 0);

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
    // The older layout is just a count, an index and the trees, with no labels, so slot 2 in the
    // results can come only from the reader's last argument.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (3);
    out.writeInt (7); // an index past the end is limited
    for (int i = 0; i < 3; ++i)
        stateTree (i + 1).writeToStream (out);
    // Flushing trims the block to what was written. The stream is still alive when the block is
    // read, so without this getSize() could include spare capacity after the last tree.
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
    // The three entries are identical, so each takes the same number of bytes and the size
    // measured on a single-entry stream locates the boundaries in this one.
    const std::vector<UndoEntry> three { labelledEntry(), labelledEntry(), labelledEntry() };
    const auto full = undoHistoryStream (three, 2);
    const auto one = undoHistoryStream ({ labelledEntry() }, 0);

    // The dropped flag is separate from an empty result: a count of 0 yields no entries and is not
    // a drop, while a damaged blob yields no entries and is one.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        size_t entries;
        bool dropped;
    };

    // Overwrites four bytes in little-endian order, the order writeInt uses. The block is taken by
    // value, so the shared streams stay intact for the other cases.
    auto withInt = [] (juce::MemoryBlock block, size_t offset, int value) {
        const auto v = static_cast<std::uint32_t> (value);
        for (int i = 0; i < 4; ++i)
            block[offset + static_cast<size_t> (i)] = static_cast<char> ((v >> (8 * i)) & 0xff);
        return block;
    };

    // Entry layout of `one`: head 16 bytes, tree, then slot(4) pristine(1) name, count(4), record
    // ending in its blob size and the five blob bytes.
    const auto recordSizeOffset = one.getSize() - 5 - 4;
    // Everything after the 16-byte head belongs to the single entry, label and records included,
    // so two of these sizes past the head is where a third entry starts.
    const auto entrySize = one.getSize() - 16;

    // The first cut leaves two whole entries and five bytes of the third tree, so two survive. The
    // second removes three of the last blob's five bytes, and that loses all three entries. A blob
    // size of 6 is the smallest lie: it asks for one byte more than the five that remain.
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
        // The live index is limited to the last surviving entry: the stream was saved with index
        // 2, and the cut that leaves two entries must give 1. With no entries it is -1.
        EXPECT_EQ (image.index, c.entries > 0 ? static_cast<int> (c.entries) - 1 : -1) << c.name;
    }
}

TEST (UndoHistoryStream, TreesWithImpossibleCountsOrDepthDropTheHistory)
{
    // Wraps a hand-written tree as the only entry of an older-layout stream, so the count and
    // index in front are valid and any refusal comes from the tree itself.
    auto streamWith = [] (const std::function<void (juce::MemoryOutputStream&)>& tree) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (1);
        out.writeInt (0);
        tree (out);
        out.flush();
        return block;
    };

    // A tree is its type name with a closing zero, a property count, the properties, a child count
    // and the children. Writing "S" with length 2 therefore includes the zero. The first three
    // cases put a huge or negative number where one of the two counts belongs, with nothing behind
    // it.
    const std::function<void (juce::MemoryOutputStream&)> trees[] = {
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (0); out.writeCompressedInt (0x7ffffff0); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (0x7ffffff0); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (-3); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (1); out.write ("p", 2);
                         // The value claims almost 2 GiB, yet a single byte follows.
                         out.writeCompressedInt (0x7ffffff0); out.writeByte (8); },
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (1); out.write ("p", 2);
                         // A value's size counts its type byte too: 4 means that byte, two letters
                         // and a closing zero, but the zero is not written.
                         out.writeCompressedInt (4); out.writeByte (5); out.write ("ab", 2); }, // string one byte short
        [] (auto& out) { out.write ("S", 2); out.writeCompressedInt (2); out.write ("p", 2); out.writeCompressedInt (0);
                         out.write ("p", 2); out.writeCompressedInt (0); out.writeCompressedInt (0); }, // a name twice
        [] (auto& out) { out.write ("S\xf0\x9f", 4); out.writeCompressedInt (0); out.writeCompressedInt (0); }, // malformed UTF-8
        [] (auto& out) { for (int i = 0; i < 9; ++i) { out.write ("a", 2); out.writeCompressedInt (0); out.writeCompressedInt (1); }
                         // Nine trees with one child each, around a leaf, make ten levels. Nothing
                         // has to be written after a child, since a tree's data ends with its last
                         // child.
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

// The input is small when compressed but inflates past the cap, so the size of the compressed
// bytes alone cannot reveal the excess.
TEST (UndoHistoryStream, DecompressionStopsAtTheCap)
{
    juce::MemoryBlock compressed;
    {
        // The inner scope matters: on leaving it the compressor is destroyed first and writes its
        // remaining output, then the memory stream trims the block. Read any earlier, the data
        // would be incomplete.
        juce::MemoryOutputStream stream (compressed, false);
        juce::GZIPCompressorOutputStream zip (stream, 1);
        const std::vector<char> zeros (1 << 20, 0);
        // The comparison includes equality, so the total always ends above the cap. With a cap of
        // exactly 4 MiB, for instance, five blocks of 1 MiB would be written.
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
    // The slot field serves as a serial number from 0 to 999, which makes it visible which entry
    // was discarded.
    for (int i = 0; i < 1000; ++i)
        history.append ({ {}, i, false, {}, {} });

    // Appending number 999 pushes out number 0, leaving 1 to 999. The live index stays on the
    // newest entry, so it is 998 rather than 999, and the shown count agrees with the vector.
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
        // Lengths include the closing zero, so "State" takes six bytes.
        out.write ("State", 6);
        out.writeCompressedInt (0);
        out.writeCompressedInt (children);

        for (int c = 0; c < children; ++c)
        {
            out.write ("PARAM", 6);
            out.writeCompressedInt (properties);
            for (int p = 0; p < properties; ++p)
            {
                // Names are distinct within a child, as a tree may not repeat one, but the same
                // across children, so a large property total adds few distinct names.
                const auto n = "p" + juce::String (p);
                out.write (n.toRawUTF8(), n.getNumBytesAsUTF8() + 1);
                // The size is 1 because a boolean is its type byte alone, with no payload.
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
    // The root's own type is one of the names, so the children supply the remaining names - 1. No
    // properties are written, as theirs would count as names too.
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
    // Nodes of one entry, root included, spread over entries that each stay within the bytes of
    // one entry's tree (a child of no properties takes eight bytes).
    const auto perEntry = static_cast<int> (limits.maxNodes / 20);
    // Integer division keeps entries times perEntry at or below the node bound, and one more entry
    // always exceeds it. With a bound of 2,000, perEntry would be 100 and this 20: 2,000 nodes
    // pass and 2,100 do not.
    const auto entriesAtTheNodeBound = static_cast<int> (limits.maxNodes) / perEntry;
    // If this failed, the node cases could be refused for the bytes of one tree and would say
    // nothing about the node bound.
    ASSERT_LE (static_cast<size_t> (perEntry) * 8, limits.maxTreeBytes);
    // 100 children of 50 properties (about 6 bytes each) make 5,000 properties in 31 KB.
    constexpr int propertiesPerEntry = 100 * 50;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool dropped;
        size_t entries;
    };
    // Going past a bound of the whole history discards the entries read before it as well, hence
    // the expected 0. Callers pass perEntry - 1 children because the root is a node too; for the
    // same reason maxNodes children under one root is one node too many.
    const Case cases[] = {
        { "properties of one tree at the bound", historyOfTrees (1, 1, limits.maxPropertiesPerTree), false, 1 },
        { "properties of one tree past the bound", historyOfTrees (1, 1, limits.maxPropertiesPerTree + 1), true, 0 },
        { "nodes of the history at the bound", historyOfTrees (entriesAtTheNodeBound, perEntry - 1, 0), false,
          static_cast<size_t> (entriesAtTheNodeBound) },
        { "nodes of the history past the bound", historyOfTrees (entriesAtTheNodeBound + 1, perEntry - 1, 0), true, 0 },
        { "one entry claiming more children than the bound", historyOfTrees (1, static_cast<int> (limits.maxNodes), 0), true, 0 },
        { "properties of the history past the bound",
          historyOfTrees (static_cast<int> (limits.maxProperties) / propertiesPerEntry + 1, 100, 50), true, 0 },
        { "properties of the history at the bound",
          historyOfTrees (static_cast<int> (limits.maxProperties) / propertiesPerEntry, 100, 50), false,
          limits.maxProperties / propertiesPerEntry },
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
    // Each entry has 200 nodes and 402 properties, so the whole has 60,000 nodes and 120,600
    // properties. Distinct names stay at eight, because the parameter ids are stored as values of
    // "id" and not as property names.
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

    const auto image = readUndoHistoryText (undoHistoryText (entries, 299), 0);
    ASSERT_FALSE (image.dropped);
    ASSERT_EQ (image.entries.size(), 300u);
    EXPECT_TRUE (image.entries[299].state.isEquivalentTo (entries[299].state));
}
} // namespace

namespace
{
// A stream of the current layout with one entry: a State tree holding one property of the given
// name and value, no label and no records.
juce::MemoryBlock historyWithValue (const juce::String& name, const juce::var& value)
{
    juce::ValueTree tree ("State");
    tree.setProperty (name, value, nullptr);
    return undoHistoryStream ({ { tree, 0, false, {}, {} } }, 0);
}

// A State tree with `count` string properties of `bytes` characters each.
juce::ValueTree treeOfStrings (int count, int bytes, char fill = 'x')
{
    juce::ValueTree tree ("State");
    // Each string needs its own name, since setting an existing property would replace its value
    // and leave the tree smaller than asked.
    for (int i = 0; i < count; ++i)
        tree.setProperty ("s" + juce::String (i), juce::String::repeatedString (juce::String::charToString (fill), bytes), nullptr);
    return tree;
}

juce::MemoryBlock zerosBlock (size_t bytes)
{
    juce::MemoryBlock block (bytes, true);
    return block;
}

TEST (UndoHistoryStream, EveryValueNameAndEntryIsBoundedOnItsOwn)
{
    const auto& limits = undoTreeLimits;
    const auto valueBytes = static_cast<int> (limits.maxValueBytes);
    const auto nameBytes = static_cast<int> (limits.maxNameBytes);

    // A string value's payload is its bytes and a zero; a binary one's its bytes.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool dropped;
    };
    // A string is limited with its closing zero, so valueBytes - 1 characters is the longest
    // accepted; a name is limited without it, so nameBytes characters still pass. In the tree
    // cases each 4,000-character string is acceptable alone, and only the sum, about 60,000
    // against 68,000 bytes, decides.
    const Case cases[] = {
        { "a string at the bound", historyWithValue ("s", juce::String::repeatedString ("a", valueBytes - 1)), false },
        { "a string past the bound", historyWithValue ("s", juce::String::repeatedString ("a", valueBytes)), true },
        { "a binary value at the bound", historyWithValue ("b", zerosBlock (static_cast<size_t> (valueBytes))), false },
        { "a binary value past the bound", historyWithValue ("b", zerosBlock (static_cast<size_t> (valueBytes) + 1)), true },
        { "a string of 60 MiB", historyWithValue ("s", juce::String::repeatedString ("a", 60 * 1024 * 1024)), true },
        { "a name at the bound", historyWithValue (juce::String::repeatedString ("n", nameBytes), 1), false },
        { "a name past the bound", historyWithValue (juce::String::repeatedString ("n", nameBytes + 1), 1), true },
        { "an entry's tree at its bound", undoHistoryStream ({ { treeOfStrings (15, 4000), 0, false, {}, {} } }, 0), false },
        { "an entry's tree past its bound", undoHistoryStream ({ { treeOfStrings (17, 4000), 0, false, {}, {} } }, 0), true },
    };

    for (const auto& c : cases)
    {
        const auto image = readUndoHistoryStream (c.bytes.getData(), c.bytes.getSize(), 0);
        EXPECT_EQ (image.dropped, c.dropped) << c.what;
        EXPECT_EQ (image.entries.size(), c.dropped ? 0u : 1u) << c.what;
    }
}

// Inflating stops at the bound of the whole history: a 60 MiB value is refused without holding
// 60 MiB.
TEST (UndoHistoryStream, ASixtyMebibyteValueIsRefusedBeforeItIsInflatedWhole)
{
    for (const auto& value : { juce::var (juce::String::repeatedString ("a", 60 * 1024 * 1024)), juce::var (zerosBlock (60u * 1024 * 1024)) })
    {
        const auto text = undoHistoryText ({ { juce::ValueTree ("State").setProperty ("v", value, nullptr), 0, false, {}, {} } }, 0);
        // The text stays short because repeated bytes compress well, so its length gives no
        // warning of the 60 MiB inside.
        EXPECT_LT (text.length(), 200 * 1024);
        const auto image = readUndoHistoryText (text, 0);
        EXPECT_TRUE (image.dropped);
        EXPECT_TRUE (image.entries.empty());
        // Ties the test to the cap: if the cap were raised to 60 MiB or more, inflating would no
        // longer have to stop early and the test would lose its meaning.
        EXPECT_LT (maxUndoHistoryBytes, 60u * 1024 * 1024);
    }
}

// What a save writes is what a restore takes back: from the newest entry back, the first entry a
// restore would refuse ends the saved history, whatever the reason, and so does the bound of the
// history as a whole.
TEST (SavedUndoHistory, KeepsTheNewestEntriesThatARestoreTakesBack)
{
    const auto ordinary = [] (int marker) { return UndoEntry { stateTree (marker), 1, false, "P", {} }; };
    const auto withTree = [] (juce::ValueTree tree) { return UndoEntry { tree, 0, false, {}, {} }; };
    // The record's fields are given in order as slot, blob, preset name and pristine flag. Only
    // the blob size varies, so it alone decides whether the entry is refused.
    const auto withRecord = [&] (int marker, size_t blobBytes)
    {
        auto entry = ordinary (marker);
        entry.slotRecords.push_back ({ 2, zerosBlock (blobBytes), "R", true });
        return entry;
    };

    struct Case
    {
        const char* what;
        std::vector<UndoEntry> entries;
        size_t kept;
    };
    // In the second case the walk accepts entries 4 and 3, stops at the oversized value and leaves
    // out entry 1 too, although that one is ordinary; a gap in the history is never bridged. In
    // the nine-record case each record is at its own limit, and the total has room for eight.
    const Case cases[] = {
        { "all ordinary", { ordinary (1), ordinary (2), ordinary (3) }, 3 },
        { "a value past its bound", { ordinary (1), withTree (treeOfStrings (1, 5000)), ordinary (3), ordinary (4) }, 2 },
        { "a tree past its bound", { withTree (treeOfStrings (17, 4000)), ordinary (2) }, 1 },
        { "too many properties in one tree", { ordinary (1), withTree (treeOfStrings (65, 1)), ordinary (3) }, 1 },
        { "a record past its bound", { ordinary (1), withRecord (2, maxSlotRecordBytes + 1), ordinary (3) }, 1 },
        { "records past their bound in all",
          { withRecord (1, maxSlotRecordBytes), withRecord (2, maxSlotRecordBytes), withRecord (3, maxSlotRecordBytes),
            withRecord (4, maxSlotRecordBytes), withRecord (5, maxSlotRecordBytes), withRecord (6, maxSlotRecordBytes),
            withRecord (7, maxSlotRecordBytes), withRecord (8, maxSlotRecordBytes), withRecord (9, maxSlotRecordBytes) }, 8 },
        { "the newest refused", { ordinary (1), withTree (treeOfStrings (1, 5000)) }, 0 },
    };

    for (const auto& c : cases)
    {
        // The newest entry is the live one, so whatever number is kept, the restored index must be
        // that number minus one.
        const SavedUndoHistory saved (c.entries, static_cast<int> (c.entries.size()) - 1);
        EXPECT_EQ (saved.size(), c.kept) << c.what;
        EXPECT_EQ (saved.leftOut(), c.entries.size() - c.kept) << c.what;

        // When even the newest entry is refused nothing is kept, and the text is empty instead of
        // describing a history of zero entries.
        if (c.kept == 0)
        {
            EXPECT_TRUE (saved.text (c.kept).isEmpty()) << c.what;
            continue;
        }

        const auto image = readUndoHistoryText (saved.text (c.kept), 0);
        EXPECT_FALSE (image.dropped) << c.what;
        ASSERT_EQ (image.entries.size(), c.kept) << c.what;
        EXPECT_EQ (image.index, static_cast<int> (c.kept) - 1) << c.what;
        EXPECT_TRUE (image.entries.back().state.isEquivalentTo (c.entries.back().state)) << c.what;
    }
}

TEST (SavedUndoHistory, FewerOfTheNewestKeepTheLiveEntry)
{
    std::vector<UndoEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back ({ stateTree (i + 1), 0, false, {}, {} });

    // Entry 6 is live, so there are three newer entries that could be redone.
    const SavedUndoHistory saved (entries, 6);
    ASSERT_EQ (saved.size(), 10u);

    struct Case
    {
        size_t count;
        int index;
    };
    // Dropping the oldest shifts the live index down by as many: keeping 5 of 10 turns 6 into 1,
    // and keeping 4 turns it into 0. Keeping 3 removes the live entry itself, and the index stops
    // at 0 instead of becoming -1.
    for (const auto c : { Case { 10, 6 }, Case { 4, 0 }, Case { 3, 0 }, Case { 5, 1 } })
    {
        const auto image = readUndoHistoryText (saved.text (c.count), 0);
        ASSERT_EQ (image.entries.size(), c.count);
        EXPECT_EQ (image.index, c.index) << c.count;
        // The oldest kept entry has marker 10 - count + 1, as markers start at 1; keeping 4 starts
        // at marker 7.
        EXPECT_TRUE (image.entries.front().state.isEquivalentTo (stateTree (static_cast<int> (10 - c.count) + 1))) << c.count;
    }

    // A live index of -1 is raised to 0 even when no entry is left out.
    EXPECT_EQ (SavedUndoHistory (entries, -1).indexAmongNewest (10), 0);
}
} // namespace
