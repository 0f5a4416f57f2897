/*
 * Feeds damaged and oversized documents to the processor's restore, preset and snapshot-slot
 * paths, and checks that the processor keeps its state and answers in bounded time. The builders
 * at the top write undo streams field by field, so that a size, count or depth can be false or
 * huge, then compress and encode them as the text of an attribute. Other helpers wrap XML text or
 * plain bytes as binary blocks. Tests that look for unwanted changes first call fill, then compare
 * parameter values, and in the main test the whole saved document, from before and after. The last
 * test instead checks that saving and restoring settle on the same bytes.
 */
#include "StateTestSupport.h"

#include "processor/ParameterIds.h"
#include "state/SafeXml.h"

#include <chrono>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

juce::String encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

// Compresses one complete buffer. The flush finishes the compressed stream and trims the block to
// what was written, so nothing can be added after it and the block must not be read before it.
juce::MemoryBlock zlib (const void* data, size_t size)
{
    juce::MemoryBlock out;
    juce::MemoryOutputStream stream (out, false);
    juce::GZIPCompressorOutputStream zip (stream, 6);
    zip.write (data, size);
    zip.flush();
    return out;
}

// The head of an undo stream of the current layout, for one entry.
void writeHead (juce::MemoryOutputStream& out)
{
    // The third integer is the number of entries: historyWithRecords writes its record count in
    // the same place. The order and width of these fields are the stream's layout, so a change
    // here has to be matched in historyWithRecords, which writes its own head.
    out.writeInt (-1);
    out.writeInt (2);
    out.writeInt (1);
    out.writeInt (0);
}

// Builds a history whose single record claims blobSize bytes while bytesThatFollow are really
// there. With 16000000 and 16, a reader that believes the size would allocate or read far past the
// 16 bytes left. A negative size such as -5 is written as it stands.
juce::String historyWithRecordBlobSize (int blobSize, int bytesThatFollow)
{
    juce::MemoryBlock stream;
    juce::MemoryOutputStream out (stream, false);
    writeHead (out);
    juce::ValueTree ("State").writeToStream (out);
    out.writeInt (0);
    out.writeByte (0);
    out.writeByte (0);   // empty name
    out.writeInt (1);    // one record
    out.writeInt (0);
    out.writeByte (0);
    out.writeByte (0);
    out.writeInt (blobSize);
    for (int i = 0; i < bytesThatFollow; ++i)
        out.writeByte (7);
    // Flushing trims the block to the bytes written. Until then it can hold spare capacity, and
    // getSize would count that too.
    out.flush();
    return encode (zlib (stream.getData(), stream.getSize()));
}

// One entry per record, each record's blob `blobSize` bytes.
juce::String historyWithRecords (int records, int blobSize)
{
    juce::MemoryBlock stream;
    juce::MemoryOutputStream out (stream, false);
    out.writeInt (-1);
    out.writeInt (2);
    out.writeInt (records);
    out.writeInt (0);
    // Unlike historyWithRecordBlobSize, the declared size is true here and the whole blob follows,
    // so a refusal has to come from the size of one record or of their sum, not from a stream that
    // ends early.
    for (int r = 0; r < records; ++r)
    {
        juce::ValueTree ("State").writeToStream (out);
        out.writeInt (0);
        out.writeByte (0);
        out.writeByte (0);
        out.writeInt (1);
        out.writeInt (0);
        out.writeByte (0);
        out.writeByte (0);
        out.writeInt (blobSize);
        for (int i = 0; i < blobSize; ++i)
            out.writeByte (static_cast<std::uint8_t> (i * 7 + r));
    }
    out.flush();
    return encode (zlib (stream.getData(), stream.getSize()));
}

// Writes a chain of nodes with one child each, in the ValueTree stream layout: type, property
// count, child count. For a depth of 2 the first node announces 1 child and the second 0. A reader
// that recurses per level would need one stack frame for each of them.
juce::String historyNestedDeep (int depth)
{
    juce::MemoryBlock stream;
    juce::MemoryOutputStream out (stream, false);
    writeHead (out);
    for (int i = 0; i < depth; ++i)
    {
        out.write ("a", 2);          // type and its zero
        out.writeCompressedInt (0);  // no properties
        out.writeCompressedInt (i + 1 < depth ? 1 : 0);
    }
    out.flush();
    return encode (zlib (stream.getData(), stream.getSize()));
}

// A valid head and entry followed by a gigabyte of zeros: a small text that inflates without end.
const juce::String& historyThatInflatesToAGigabyte()
{
    // Built on first use and kept, as compressing a gigabyte is slow. The zeros go through in 1024
    // writes of 1 MiB, so the full gigabyte is never in memory.
    static const juce::String text = [] {
        juce::MemoryBlock compressed;
        {
            // The inner scope ends both streams before the block is encoded, so nothing still
            // holds it open for writing.
            juce::MemoryOutputStream stream (compressed, false);
            juce::GZIPCompressorOutputStream zip (stream, 9);
            juce::MemoryBlock head;
            juce::MemoryOutputStream out (head, false);
            writeHead (out);
            juce::ValueTree ("State").writeToStream (out);
            out.flush();
            zip.write (head.getData(), head.getSize());

            const std::vector<char> zeros (1 << 20, 0);
            for (int i = 0; i < 1024; ++i)
                zip.write (zeros.data(), zeros.size());
            zip.flush();
        }
        return encode (compressed);
    }();
    return text;
}

// A history of one entry whose root holds `count` distinct properties: each is set by a linear
// scan of those before it.
juce::String historyWithProperties (int count)
{
    juce::MemoryBlock stream;
    juce::MemoryOutputStream out (stream, false);
    writeHead (out);
    out.write ("State", 6);
    out.writeCompressedInt (count);
    for (int i = 0; i < count; ++i)
    {
        // One property is its name with a closing zero, the length of the value, then the value.
        // The length is 5: one marker byte and four bytes of integer. Changing the value type
        // means changing this length too.
        const auto name = "p" + juce::String (i);
        out.write (name.toRawUTF8(), name.getNumBytesAsUTF8() + 1);
        out.writeCompressedInt (5);
        out.writeByte (1); // int
        out.writeInt (i);
    }
    // The child count closes the root node. The entry's later fields are left out, so the stream
    // ends right after the tree.
    out.writeCompressedInt (0);
    out.flush();
    return encode (zlib (stream.getData(), stream.getSize()));
}

// A history of one entry whose root has `count` minimal children (four bytes each).
juce::String historyWithChildren (int count)
{
    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream stream (compressed, false);
        juce::GZIPCompressorOutputStream zip (stream, 9);
        juce::MemoryBlock head;
        juce::MemoryOutputStream out (head, false);
        writeHead (out);
        out.write ("State", 6);
        out.writeCompressedInt (0);
        out.writeCompressedInt (count);
        out.flush();
        zip.write (head.getData(), head.getSize());

        // One reusable batch of 65536 children, zero-filled so that only the type letter of each
        // has to be set. For 15,000,000 children, 228 full batches cover 14,942,208 and the last
        // write is cut to 57,792 children, or 231,168 bytes. The count in the head and the
        // children written therefore agree.
        std::vector<char> children (static_cast<size_t> (4 * 65536));
        for (size_t i = 0; i < children.size(); i += 4)
            children[i] = 'a'; // type "a", its zero, no properties, no children
        for (int written = 0; written < count; written += 65536)
            zip.write (children.data(), 4 * static_cast<size_t> (juce::jmin (65536, count - written)));
        zip.flush();
    }
    return encode (compressed);
}

// Bytes in the copyXmlToBinary layout, whatever they are.
juce::MemoryBlock wrapBytes (const std::string& text)
{
    // Taking std::string lets ill-formed UTF-8 reach the reader byte for byte, without passing
    // through juce::String. The layout is a marker, the length of the text, the text and a closing
    // zero. writeInt is little-endian, so the marker's bytes spell VC2!, as in the raw case
    // further down.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

// The tags are never closed. A depth of 50000 gives only 150,007 characters, so the text is small
// for the nesting it asks of a parser.
juce::String deepXml (int depth)
{
    return "<State>" + juce::String::repeatedString ("<a>", depth);
}

// A processor whose parameters, slots, history, settings and order all differ from the built-in ones.
void fill (MasteringChainProcessor& p)
{
    // The values have to differ from those in the hostile documents, or a wrongly applied one
    // would go unseen: the theme is 3 here, while the refused documents that name one say 1. These
    // steps leave two undo entries, which the main test counts again after a refusal. The ASSERT
    // in here ends only this helper, not the test that called it.
    setParameter (p, pid::compThresh, -33.0f);
    p.commitPendingUndoStep();
    setParameter (p, pid::limCeil, -2.0f);
    for (int i = 0; i < 4; ++i)
        p.commitPendingUndoStep();
    p.captureSnapshotSlot (0);
    p.restoreSlotPreset (0, "Kept", true);
    ASSERT_TRUE (p.setChainOrder ({ 2, 0, 3, 1 }));
    p.getStoredUiSettings().uiThemeId.store (3);
}

struct HostileCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::XmlElement& saved)> bytes;
    // An empty string is the third possibility: the loop then removes nothing from the expected
    // document, so the next save must equal the one before the restore, and the undo count is not
    // checked.
    const char* attributeLost; // the one key read as absent; nullptr: the document is refused whole
};

juce::MemoryBlock withAttribute (const juce::XmlElement& saved, const char* name, const juce::String& value)
{
    // Works on a copy, because the caller still needs the saved document to build the one it
    // expects afterwards.
    juce::XmlElement doc (saved);
    doc.setAttribute (name, value);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (doc, block);
    return block;
}

juce::MemoryBlock withChainOrder (const juce::XmlElement& saved, ChainOrder order)
{
    // Sets the four positions together, since an order is valid only as a whole: 7,0,1,2 has an
    // index out of range, and 0,0,0,0 repeats one.
    juce::XmlElement doc (saved);
    for (int k = 0; k < 4; ++k)
        doc.setAttribute ("chainOrder" + juce::String (k), order[static_cast<size_t> (k)]);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (doc, block);
    return block;
}

juce::MemoryBlock raw (const std::string& bytes)
{
    // Adds no header and no closing zero. The size comes from the string, so bytes such as 0xff or
    // an embedded zero are kept.
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

TEST (HostileState, NoDocumentCrashesHangsOrChangesMoreThanItsOwnKey)
{
    // Several cases sit just past one rule and inside the others. The nested entities expand to
    // only 12 characters, so size is not the reason to refuse them. In x=y" the quote opens no
    // value, yet a depth check that thought so would skip the 200,000 tags behind it. In &#0!; the
    // character ! minus '0' is 33 - 48 = -15. Nine records of exactly 1 MiB each are refused for
    // their sum, while a single record is refused for one byte more than 1 MiB.
    const HostileCase cases[] = {
        { "not XML", [] (auto&) { return wrapAsBinaryXml ("this is not XML at all"); }, nullptr },
        { "no header", [] (auto&) { return raw ("<State uiThemeId=\"1\"/>"); }, nullptr },
        { "length beyond the block", [] (auto&) { return raw (std::string ("VC2!\xff\xff\xff\xff<State/>", 16)); }, nullptr },
        { "nested entities",
          [] (auto&) { return wrapAsBinaryXml (R"(<!DOCTYPE State [<!ENTITY e0 "ha"><!ENTITY e1 "&e0;&e0;&e0;&e0;&e0;&e0;">]><State v="&e1;"/>)"); },
          nullptr },
        { "external DTD", [] (auto&) { return wrapAsBinaryXml (R"(<!DOCTYPE X SYSTEM "/dev/zero"><State/>)"); }, nullptr },
        { "50,000 levels deep", [] (auto&) { return wrapAsBinaryXml (deepXml (50000)); }, nullptr },
        { "200,000 levels behind a value without quotes (\")",
          [] (auto&) { return wrapAsBinaryXml ("<State><a x=y\">" + juce::String::repeatedString ("<b>", 200000) + "\"/></State>"); },
          nullptr },
        { "200,000 levels behind a value without quotes (')",
          [] (auto&) { return wrapAsBinaryXml ("<State><a x=y'>" + juce::String::repeatedString ("<b>", 200000) + "'/></State>"); },
          nullptr },
        { "200,000 levels in an entity's name",
          [] (auto&) { return wrapAsBinaryXml ("<State>&" + juce::String::repeatedString ("<b>", 200000) + ";</State>"); },
          nullptr },
        { "an overlong slash in a label", [] (auto&) { return wrapBytes ("<State slotPreset0=\"a\xc0\xaf" "b\"/>"); }, nullptr },
        { "a surrogate in a label", [] (auto&) { return wrapBytes ("<State slotPreset0=\"\xed\xa0\x80\"/>"); }, nullptr },
        { "a surrogate by reference", [] (auto&) { return wrapBytes ("<State slotPreset0=\"&#55296;\"/>"); }, nullptr },
        { "another root", [] (auto&) { return wrapAsBinaryXml ("<Preset uiThemeId=\"1\"/>"); }, nullptr },
        // JUCE keeps such references as the bytes FF BF BF BF, which the next save writes as a
        // reference no reader takes.
        { "a label of -1 by hexadecimal reference", [] (auto&) { return wrapBytes ("<State slotPreset0=\"&#xFFFFFFFF;\"/>"); }, nullptr },
        { "a label of 2^32 - 1 by reference", [] (auto&) { return wrapBytes ("<State slotPreset0=\"&#4294967295;\"/>"); }, nullptr },
        { "a label with a negative digit", [] (auto&) { return wrapBytes ("<State slotPreset0=\"&#0!;\"/>"); }, nullptr },
        { "a label of 400,000 entities",
          [] (auto&) { return wrapAsBinaryXml ("<State slotPreset0=\"" + juce::String::repeatedString ("&amp;", 400000) + "\"/>"); },
          nullptr },
        { "snapshot -1.ABCD", [] (auto& s) { return withAttribute (s, "snapshot0", "-1.ABCD"); }, "snapshot0" },
        { "snapshot 3000000000.A", [] (auto& s) { return withAttribute (s, "snapshot0", "3000000000.A"); }, "snapshot0" },
        { "snapshot -2147483648.AB", [] (auto& s) { return withAttribute (s, "snapshot0", "-2147483648.AB"); }, "snapshot0" },
        { "undoHist -1.ABCD", [] (auto& s) { return withAttribute (s, "undoHist", "-1.ABCD"); }, "undoHist" },
        { "undoHist 3000000000.A", [] (auto& s) { return withAttribute (s, "undoHist", "3000000000.A"); }, "undoHist" },
        { "undoHist record of 2 GB",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithRecordBlobSize (0x7fffffff, 16)); }, "undoHist" },
        { "undoHist record longer than the stream",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithRecordBlobSize (16000000, 16)); }, "undoHist" },
        { "undoHist record of negative size",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithRecordBlobSize (-5, 16)); }, "undoHist" },
        { "undoHist inflating to a gigabyte",
          [] (auto& s) { return withAttribute (s, "undoHist", historyThatInflatesToAGigabyte()); }, "undoHist" },
        { "undoHist record of 1 MB and a byte",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithRecords (1, 1024 * 1024 + 1)); }, "undoHist" },
        { "undoHist records of 9 MB in all",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithRecords (9, 1024 * 1024)); }, "undoHist" },
        { "undoHist tree of 100,000 properties",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithProperties (100000)); }, "undoHist" },
        { "undoHist tree of 15,000,000 children",
          [] (auto& s) { return withAttribute (s, "undoHist", historyWithChildren (15000000)); }, "undoHist" },
        { "undoHist tree 2,000,000 deep",
          [] (auto& s) { return withAttribute (s, "undoHist", historyNestedDeep (2000000)); }, "undoHist" },
        { "chainOrder 7,0,1,2", [] (auto& s) { return withChainOrder (s, { 7, 0, 1, 2 }); }, "" },
        { "chainOrder 0,0,0,0", [] (auto& s) { return withChainOrder (s, { 0, 0, 0, 0 }); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasteringChainProcessor p;
        fill (p);
        // The reference is the processor's own save, so the comparison below covers whatever a
        // save writes, not just the fields listed here. It also serves as the base that most
        // attribute cases damage.
        const auto before = saveDocument (p);
        ASSERT_NE (before, nullptr);
        const auto values = plainValues (p);
        // Built before the clock starts, so the time spent compressing a large history does not
        // count against the restore.
        const auto bytes = c.bytes (*before);

        const auto start = std::chrono::steady_clock::now();
        restoreBlock (p, bytes);
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (elapsed, 10.0); // a hang, not a slow machine: legitimate restores take milliseconds

        EXPECT_EQ (plainValues (p), values);
        EXPECT_EQ (p.getChainOrder(), (ChainOrder { 2, 0, 3, 1 }));

        // Losing one key must leave the others as they were. For a damaged undoHist, the expected
        // save is the earlier one without that attribute, with parameters, slots and settings
        // unchanged.
        juce::XmlElement expected (*before);
        if (c.attributeLost != nullptr && *c.attributeLost != 0)
            expected.removeAttribute (c.attributeLost);

        const auto after = saveDocument (p);
        ASSERT_NE (after, nullptr);
        // With false the order of attributes counts as well, so a restore followed by a save must
        // also write them in the same sequence.
        EXPECT_TRUE (after->isEquivalentTo (&expected, false));

        if (c.attributeLost == nullptr)
        {
            // Two is the number of steps that fill leaves. A refused document must neither clear
            // the history nor add the restore as a step of its own.
            EXPECT_EQ (p.getUndoDisplay().count, 2);
        }
    }
}

TEST (HostileState, PresetApplicationRefusesWhatIsNoStateDocument)
{
    const juce::String texts[] = {
        "this is not XML at all",
        R"(<!DOCTYPE State [<!ENTITY e0 "ha"><!ENTITY e1 "&e0;&e0;&e0;&e0;&e0;&e0;">]><State v="&e1;"/>)",
        R"(<!DOCTYPE X SYSTEM "/dev/zero"><State/>)",
        deepXml (50000),
        "<Preset/>",
    };

    for (const auto& text : texts)
    {
        MasteringChainProcessor p;
        fill (p);
        const auto values = plainValues (p);

        // Each text is tried in the three forms the call takes: wrapped as binary XML, as text
        // with its byte count, and with size -1, which reads up to the closing zero. A refusal in
        // one form says nothing about the others.
        const auto binary = wrapAsBinaryXml (text);
        EXPECT_FALSE (p.applyPresetKeepingDisplay (binary.getData(), static_cast<int> (binary.getSize()))) << text.substring (0, 40);
        EXPECT_FALSE (p.applyPresetKeepingDisplay (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()))) << text.substring (0, 40);
        EXPECT_FALSE (p.applyPresetKeepingDisplay (text.toRawUTF8(), -1)) << text.substring (0, 40);
        EXPECT_EQ (plainValues (p), values);
    }

    // Missing data with a positive size, and a size of zero, must be turned down before anything
    // is read.
    MasteringChainProcessor p;
    EXPECT_FALSE (p.applyPresetKeepingDisplay (nullptr, 10));
    EXPECT_FALSE (p.applyPresetKeepingDisplay ("", 0));
}
} // namespace

namespace
{
// A slot's blob is parsed only when the slot is recalled: a project can carry hidden nesting
// there that no restore looks at.
TEST (HostileState, SlotBlobsWithHiddenNestingAreNeverApplied)
{
    const auto levels = juce::String::repeatedString ("<b>", 200000);
    // The same three ways of hiding tags as in the restore cases: behind a stray double quote,
    // behind a stray single quote and inside an entity's name.
    const juce::String blobs[] = {
        "<State><a x=y\">" + levels + "\"/></State>",
        "<State><a x=y'>" + levels + "'/></State>",
        "<State>&" + levels + ";</State>",
    };

    for (const auto& text : blobs)
    {
        MasteringChainProcessor p;
        fill (p);
        const auto values = plainValues (p);

        auto doc = saveDocument (p);
        ASSERT_NE (doc, nullptr);
        // The attribute itself is well formed, so the restore accepts the document and stores the
        // blob. fill captures slot 0 only, which means that the data found in slot 1 below can
        // come only from here.
        doc->setAttribute ("snapshot1", encode (wrapAsBinaryXml (text)));
        restoreDocument (p, *doc);

        ASSERT_TRUE (p.slotHasData (1));
        // Recalling the slot is the first point at which the blob is parsed, so this call has to
        // make the refusal and leave the parameters alone.
        EXPECT_FALSE (p.applySnapshotSlot (1)) << text.substring (0, 20);
        EXPECT_EQ (plainValues (p), values) << text.substring (0, 20);
    }
}
} // namespace

namespace
{
// Whatever a restore accepts, the next save writes in a form the readers accept, and saving what
// that restores gives the same bytes again.
TEST (HostileState, WhatARestoreAcceptsSavesAsAStateThatRestoresTheSame)
{
    // A control character is saved as a reference such as &#1;, four characters for one. Kept
    // whole, 4,500,000 of them would grow to 18,000,000 characters in the next save. The two
    // labels of 300 characters lie just above the limit of 256 checked below.
    const auto control = juce::String::repeatedString ("\x01", 4500000);
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300);
    const auto byReference = juce::String::repeatedString ("&#1;", 300);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "a label of 4.5 million control characters", wrapAsBinaryXml ("<State slotPreset0=\"" + control + "\"/>") },
        { "a label of 300 accented letters", wrapAsBinaryXml ("<State slotPreset1=\"" + accented + "\"/>") },
        { "a label of 300 references", wrapAsBinaryXml ("<State slotPreset2=\"" + byReference + "\"/>") },
        { "a label at the reference limits", wrapAsBinaryXml ("<State slotPreset3=\"&#x10FFFF;&#1114111;\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MasteringChainProcessor first;
        restoreBlock (first, c.bytes);

        const auto saved = saveBlock (first);
        // The save is read back under the limits that apply to state documents. A label that grew
        // too much when escaped would make the processor's own save unreadable.
        ASSERT_NE (sorbel::parseUntrustedBinaryXml (saved.getData(), saved.getSize(), sorbel::stateDocumentLimits), nullptr);
        EXPECT_LE (saved.getSize(), 1024u * 1024u); // the labels are kept to a sensible length

        for (int slot = 0; slot < 4; ++slot)
            EXPECT_LE (first.getSlotPreset (slot).length(), 256);

        MasteringChainProcessor second;
        restoreBlock (second, saved);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ (second.getSlotPreset (slot), first.getSlotPreset (slot));
        // Equal bytes show that one round trip is enough to settle: labels shortened by the first
        // restore are not changed again by the second.
        EXPECT_EQ (saveBlock (second), saved);
    }
}
} // namespace
