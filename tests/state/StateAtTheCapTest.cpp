// A state that a restore takes must save as a state that a restore takes: a document at the
// reader's bound saves within it, leaving out the oldest undo steps first and then the largest
// snapshot, and says so; a history that holds a value no state of ours holds is refused whole.

#include "StateTestSupport.h"

#include "diagnostics/EventLog.h"
#include "processor/ParameterIds.h"
#include "state/MemoryBlockText.h"
#include "state/SafeXml.h"
#include "support/UndoHistoryWriting.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// The bound of the document text that the restore reads, in bytes.
constexpr std::size_t readerBound = 16 * 1024 * 1024;

// The text bytes of a copyXmlToBinary block (its header and closing zero not counted).
std::size_t textBytes (const juce::MemoryBlock& block)
{
    return block.getSize() - 9;
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock randomBytes (std::size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

// A document as a smaller, older build could have written it: the input gain, the labels and
// whatever the caller adds. Saved, it names every parameter, so it grows by some kilobytes.
std::unique_ptr<juce::XmlElement> smallDocument()
{
    auto xml = std::make_unique<juce::XmlElement> ("State");
    for (int i = 0; i < 4; ++i)
    {
        xml->setAttribute ("slotPreset" + juce::String (i), "Kept " + juce::String (i));
        xml->setAttribute ("slotPristine" + juce::String (i), 0);
    }
    auto* param = xml->createNewChildElement ("PARAM");
    param->setAttribute ("id", pid::inGain);
    param->setAttribute ("value", 3.0);
    return xml;
}

int linesContaining (const juce::String& text)
{
    int count = 0;
    for (const auto& line : getEventLog().getLines())
        if (line.contains (text))
            ++count;
    return count;
}

TEST (StateAtTheCap, ALoneSnapshotAtTheBoundIsLeftOutSoThatTheStateReloads)
{
    // The snapshot's text fills the document to 1,000 bytes below the bound.
    auto xml = smallDocument();
    const auto baseBytes = textBytes (binaryOf (*xml)) + juce::String (" snapshot1=\"\"").length();
    const auto textLength = readerBound - 1000 - baseBytes;
    auto blobBytes = (textLength - 9) * 6 / 8;
    while (sorbel::encodeMemoryBlockText (juce::MemoryBlock (blobBytes)).length() > static_cast<int> (textLength))
        --blobBytes;
    xml->setAttribute ("snapshot1", sorbel::encodeMemoryBlockText (randomBytes (blobBytes, 62)));
    const auto document = binaryOf (*xml);
    ASSERT_LE (textBytes (document), readerBound);
    ASSERT_GT (textBytes (document), readerBound - 2000);

    MasteringChainProcessor loaded;
    restoreBlock (loaded, document);
    ASSERT_TRUE (loaded.slotHasData (1)) << "the document is taken";
    ASSERT_FLOAT_EQ (plainValue (loaded, pid::inGain), 3.0f);

    const auto toldBefore = linesContaining ("left out snapshot B");
    const auto saved = saveBlock (loaded);
    EXPECT_LE (textBytes (saved), readerBound);
    EXPECT_EQ (linesContaining ("left out snapshot B"), toldBefore + 1);

    MasteringChainProcessor reloaded;
    restoreBlock (reloaded, saved);
    EXPECT_FLOAT_EQ (plainValue (reloaded, pid::inGain), 3.0f) << "the saved state is taken";
    EXPECT_FALSE (reloaded.slotHasData (1));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (reloaded.getSlotPreset (slot), "Kept " + juce::String (slot));
}

// A history compressed harder than a save compresses (level 9), filled to the bound with values
// that do not compress: the save leaves out the oldest steps, and the rest come back.
TEST (StateAtTheCap, AHistoryAtTheBoundLosesItsOldestStepsSoThatTheStateReloads)
{
    constexpr int numEntries = 300, valuesPerEntry = 11, valueBytes = 3798;
    std::vector<UndoEntry> entries;
    for (int e = 0; e < numEntries; ++e)
    {
        juce::ValueTree tree ("State");
        for (int v = 0; v < valuesPerEntry; ++v)
            tree.setProperty ("b" + juce::String (v), randomBytes (valueBytes, e * valuesPerEntry + v), nullptr);
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", pid::inGain, nullptr);
        param.setProperty ("value", 3.0, nullptr);
        tree.appendChild (param, nullptr);
        entries.push_back ({ tree, 0, false, "Step " + juce::String (e), {} });
    }

    const auto historyText = [&entries] (std::size_t padBytes)
    {
        entries.back().state.setProperty ("pad", randomBytes (padBytes, 9), nullptr);
        return test::undoHistoryText (test::undoHistoryStream (entries, numEntries - 1), 9);
    };

    // Random bytes do not compress: the text grows by four characters for every three bytes.
    auto xml = smallDocument();
    const auto target = readerBound - 1000;
    std::size_t pad = 2500;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        xml->setAttribute ("undoHist", historyText (pad));
        const auto bytes = textBytes (binaryOf (*xml));
        if (bytes <= readerBound && bytes > readerBound - 2000)
            break;
        const auto change = (static_cast<double> (target) - static_cast<double> (bytes)) * 3.0 / 4.0;
        pad = static_cast<std::size_t> (juce::jlimit (0.0, 4000.0, static_cast<double> (pad) + change));
    }
    const auto document = binaryOf (*xml);
    ASSERT_LE (textBytes (document), readerBound);
    ASSERT_GT (textBytes (document), readerBound - 2000);

    MasteringChainProcessor loaded;
    restoreBlock (loaded, document);
    ASSERT_EQ (loaded.getUndoDisplay().count, numEntries) << "the document and its history are taken";
    ASSERT_FLOAT_EQ (plainValue (loaded, pid::inGain), 3.0f);

    const auto toldBefore = linesContaining ("oldest undo steps to keep the state within what a restore reads");
    const auto saved = saveBlock (loaded);
    EXPECT_LE (textBytes (saved), readerBound);
    EXPECT_EQ (linesContaining ("oldest undo steps to keep the state within what a restore reads"), toldBefore + 1);

    MasteringChainProcessor reloaded;
    restoreBlock (reloaded, saved);
    EXPECT_FLOAT_EQ (plainValue (reloaded, pid::inGain), 3.0f) << "the saved state is taken";
    const auto kept = reloaded.getUndoDisplay().count;
    EXPECT_GT (kept, numEntries - 10) << "only the few oldest steps went";
    EXPECT_LT (kept, numEntries);
    EXPECT_EQ (reloaded.getUndoDisplay().index, kept - 1);
}

// A small project whose history holds one value of 60 MiB: the history is refused as a whole, and
// the saves that follow carry nothing of it.
TEST (StateAtTheCap, AHistoryHoldingOneHugeValueIsRefused)
{
    const juce::var values[] = { juce::String::repeatedString ("a", 60 * 1024 * 1024), juce::var (juce::MemoryBlock (60u * 1024 * 1024, true)) };

    for (const auto& value : values)
    {
        juce::ValueTree tree ("State");
        tree.setProperty ("v", value, nullptr);
        auto xml = smallDocument();
        xml->setAttribute ("undoHist", test::undoHistoryText ({ { tree, 0, false, {}, {} } }, 0));
        const auto document = binaryOf (*xml);
        ASSERT_LT (document.getSize(), 200u * 1024);

        MasteringChainProcessor p;
        const auto toldBefore = linesContaining ("undo history of the restored state dropped");
        restoreBlock (p, document);
        EXPECT_FLOAT_EQ (plainValue (p, pid::inGain), 3.0f);
        EXPECT_EQ (p.getUndoDisplay().count, 0);
        EXPECT_EQ (linesContaining ("undo history of the restored state dropped"), toldBefore + 1);

        const auto saved = saveDocument (p);
        ASSERT_NE (saved, nullptr);
        EXPECT_FALSE (saved->hasAttribute ("undoHist"));
    }
}
} // namespace
