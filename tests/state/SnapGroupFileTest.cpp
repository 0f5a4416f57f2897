/*
 * Writes snapshot groups to XML and reads them back, first in memory and then from files. A slot
 * travels as an encoded binary State document inside an attribute, so there are two layers that
 * can be broken: the group's own XML and the document within a slot. A bad slot costs only itself
 * as long as another slot is usable; a group with none fails with a reason. The small builders
 * below make both layers, and a marker number in each State shows which blob ended up in which
 * slot.
 */
#include "state/MemoryBlockText.h"
#include "state/PresetErrors.h"
#include "state/SnapGroupFile.h"

#include "state/PresetHostileFiles.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;
using namespace sorbel;

juce::MemoryBlock binaryXml (const juce::String& tag, int marker)
{
    juce::XmlElement xml (tag);
    xml.setAttribute ("marker", marker);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Any text in the copyXmlToBinary layout, as slot data.
juce::String rawStateData (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length is in UTF-8 bytes, which differs from the number of characters as soon as the
    // text leaves ASCII.
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    // The block is encoded while the stream is still alive, so it has to be trimmed to the written
    // size here; otherwise spare bytes would be encoded with it.
    out.flush();
    return encodeMemoryBlockText (block);
}

juce::String stateData (int marker) { return encodeMemoryBlockText (binaryXml ("State", marker)); }

// The blob must hold XML in the binary layout, as the result is used without a null check. Call it
// for slots known to have been read.
int markerOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()))->getIntAttribute ("marker");
}

// The values go in as they are, without escaping, so a quote or an ampersand in them would break
// the document.
juce::String slot (const juce::String& index, const juce::String& data, const juce::String& extra = {})
{
    return "<SLOT index=\"" + index + "\" data=\"" + data + "\" " + extra + "/>";
}

juce::String group (const juce::String& rootAttributes, const juce::String& slots)
{
    return "<SORBELSnapGroup version=\"1\" " + rootAttributes + ">" + slots + "</SORBELSnapGroup>";
}

TEST (SnapGroupFile, WritesOneSlotElementPerFilledSlotInSlotOrder)
{
    SnapGroup empty;
    EXPECT_EQ (createSnapGroupXml (empty), nullptr);

    SnapGroup filled;
    filled.active = 2;
    // The slots are filled out of order, 2 before 0, so the order of the elements must come from
    // the slot index.
    filled.slots[2] = SnapGroupSlot { binaryXml ("State", 2), "Warm & \"Loud\"", true };
    filled.slots[0] = SnapGroupSlot { binaryXml ("State", 0), "", false };
    // A slot that is present but has an empty blob counts as unfilled: it is not written, which
    // leaves two elements and no slot 1 after reading back.
    filled.slots[1] = SnapGroupSlot { juce::MemoryBlock(), "empty blob", true };

    const auto xml = createSnapGroupXml (filled);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SORBELSnapGroup");
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "active");
    EXPECT_EQ (xml->getAttributeValue (1), "2");
    ASSERT_EQ (xml->getNumChildElements(), 2);

    // Child 1 is slot 2, because slot 1 was left out.
    const auto* second = xml->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "SLOT");
    const juce::StringArray expected { "index", "preset", "pristine", "data" };
    // Attributes are compared by position, so their order in the file is fixed as well as their
    // names.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (second->getAttributeName (i), expected[i]);
    EXPECT_EQ (second->getStringAttribute ("index"), "2");
    EXPECT_EQ (second->getStringAttribute ("preset"), "Warm & \"Loud\"");
    EXPECT_EQ (second->getStringAttribute ("pristine"), "1");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("pristine"), "0");

    const auto back = readSnapGroupXml (*xml);
    ASSERT_TRUE (back.group.has_value());
    EXPECT_EQ (back.group->active, 2);
    EXPECT_EQ (markerOf (back.group->slots[2]->blob), 2);
    EXPECT_EQ (back.group->slots[2]->presetName, "Warm & \"Loud\"");
    EXPECT_TRUE (back.group->slots[2]->pristine);
    EXPECT_FALSE (back.group->slots[1].has_value());
}

TEST (SnapGroupFile, ReadsOnlyUsableSlotsAndPicksAnActiveOneThatWasRead)
{
    struct Case
    {
        const char* what;
        juce::String text;
        std::array<int, 4> markers; // -1: slot not read
        int active;
    };

    // The expected active slots fit two steps: the number is first brought into 0 to 3, then
    // replaced by the first slot read if its own slot was not. So 9 becomes 3, which was read and
    // stays, although slot 0 was read too, while 0 with only slots 1 and 3 present becomes 1. Text
    // that is no number acts like 0. Among the unusable data, slot 1 appears broken twice before
    // its good element, so a failed element must not block a later one with the same index.
    const Case cases[] = {
        { "slots 1 and 3 only, active 0", group ("active=\"0\"", slot ("1", stateData (11)) + slot ("3", stateData (13))),
          { -1, 11, -1, 13 }, 1 },
        { "active above the range", group ("active=\"9\"", slot ("0", stateData (1)) + slot ("3", stateData (3))),
          { 1, -1, -1, 3 }, 3 },
        { "active below the range", group ("active=\"-2\"", slot ("0", stateData (1)) + slot ("2", stateData (2))),
          { 1, -1, 2, -1 }, 0 },
        { "active not a number", group ("active=\"two\"", slot ("2", stateData (2))), { -1, -1, 2, -1 }, 2 },
        { "no active attribute", group ("", slot ("0", stateData (5)) + slot ("1", stateData (6))), { 5, 6, -1, -1 }, 0 },
        { "a later slot replaces an earlier one", group ("active=\"1\"", slot ("1", stateData (1)) + slot ("1", stateData (2))),
          { -1, 2, -1, -1 }, 1 },
        { "tags in other cases", "<sorbelsnapgroup active=\"3\">" + slot ("3", stateData (7)).replace ("SLOT", "Slot") + "</sorbelsnapgroup>",
          { -1, -1, -1, 7 }, 3 },
        { "unusable indices", group ("", slot ("4", stateData (1)) + slot ("-1", stateData (1)) + slot ("1x", stateData (1))
                                             + "<SLOT data=\"" + stateData (1) + "\"/>" + slot ("2", stateData (2))),
          { -1, -1, 2, -1 }, 2 },
        { "unusable data", group ("", slot ("0", "no dot here") + slot ("1", "99999999999.AAAA") + slot ("2", "-5.AAAA")
                                          + slot ("3", encodeMemoryBlockText (binaryXml ("Other", 1))) + slot ("1", "")
                                          + slot ("2", "8.abc") + slot ("1", stateData (4))),
          { -1, 4, -1, -1 }, 1 },
        { "nesting hidden in slot data",
          group ("", slot ("0", rawStateData ("<State><a x=y\">" + juce::String::repeatedString ("<b>", 200000) + "\"/></State>"))
                         + slot ("2", rawStateData ("<State>&" + juce::String::repeatedString ("<b>", 200000) + ";</State>"))
                         + slot ("1", stateData (4))),
          { -1, 4, -1, -1 }, 1 },
    };

    for (const auto& c : cases)
    {
        // The outer text goes straight to JUCE's parser. The hidden nesting is encoded within an
        // attribute at this point, so it is first met when the slot's blob is read.
        const auto xml = juce::parseXML (c.text);
        ASSERT_NE (xml, nullptr) << c.what;

        const auto result = readSnapGroupXml (*xml);
        ASSERT_TRUE (result.group.has_value()) << c.what << ": " << result.error;
        EXPECT_EQ (result.group->active, c.active) << c.what;

        for (size_t i = 0; i < 4; ++i)
        {
            const auto& read = result.group->slots[i];
            // An unread slot is turned into -1 before markerOf could touch a missing blob.
            EXPECT_EQ (read.has_value() ? markerOf (read->blob) : -1, c.markers[i]) << c.what << ", slot " << i;
        }
    }
}

TEST (SnapGroupFile, FilesThatGiveNoSlotFailWithTheirReason)
{
    test::clearTestHome();
    const auto folder = test::testHome().getChildFile ("groups");
    folder.createDirectory();

    struct Case { const char* what; juce::String text; juce::String error; };
    // The first case is valid XML of another kind, and its error names the root tag that was
    // found. The last has one slot with broken data and one with an index above 3.
    const Case cases[] = {
        { "a preset offered as a group", "<?xml version=\"1.0\"?><State chainOrder0=\"1\"/>", presetErrors::wrongKind ("State") },
        { "no slot at all", group ("active=\"1\"", ""), presetErrors::noUsableSlot },
        { "only broken slots", group ("", slot ("0", "12.") + slot ("7", stateData (1))), presetErrors::noUsableSlot },
    };

    for (const auto& c : cases)
    {
        // Each round overwrites the same file, so the reader sees just the current case.
        const auto file = folder.getChildFile ("case.sorbelgroup");
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto result = readSnapGroupFile (file);
        EXPECT_FALSE (result.group.has_value()) << c.what;
        EXPECT_EQ (result.error, c.error) << c.what;
    }

    for (const auto& hostile : test::hostileFiles ("SORBELSnapGroup"))
    {
        const auto file = folder.getChildFile ("hostile.sorbelgroup");
        ASSERT_TRUE (test::writeHostileFile (file, hostile.bytes));
        EXPECT_EQ (readSnapGroupFile (file).error, presetErrors::notXml) << hostile.what;
    }

    EXPECT_EQ (readSnapGroupFile (folder.getChildFile ("absent.sorbelgroup")).error, presetErrors::notFound);
    // A folder and an empty File are reported like a missing file, not as unreadable XML.
    EXPECT_EQ (readSnapGroupFile (folder).error, presetErrors::notFound);
    EXPECT_EQ (readSnapGroupFile (juce::File()).error, presetErrors::notFound);
    test::clearTestHome();
}
} // namespace
