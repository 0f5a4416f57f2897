#include "state/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace sorbel::state;

juce::String nested (int depth)
{
    juce::String text;
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    return text;
}

TEST (SafeXml, DeclarationsAndDeepNestingAreRefusedBeforeParsing)
{
    const juce::String texts[] = {
        R"(<!DOCTYPE State [<!ENTITY e0 "ha"><!ENTITY e1 "&e0;&e0;&e0;&e0;&e0;&e0;">]><State v="&e1;"/>)",
        R"(<!DOCTYPE X SYSTEM "/dev/zero"><X/>)",
        R"(<?xml version="1.0"?><!ENTITY x "y"><State/>)",
        nested (9),
        nested (50000),
        "<State a=\"1\">",            // never closed
        "not XML",
    };
    for (const auto& text : texts)
        EXPECT_EQ (parseUntrustedXml (text, stateDocumentLimits), nullptr) << text.substring (0, 60);

    EXPECT_NE (parseUntrustedXml (nested (8), stateDocumentLimits), nullptr);
    EXPECT_NE (parseUntrustedXml ("<!-- <!DOCTYPE in a comment --><State/>", stateDocumentLimits), nullptr);
    EXPECT_NE (parseUntrustedXml ("<State v=\"&lt;!DOCTYPE&gt;\"/>", stateDocumentLimits), nullptr);
}

TEST (SafeXml, BytesAreReadAsBinaryXmlOrAsText)
{
    juce::XmlElement element ("State");
    element.setAttribute ("a", 7);
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (element, binary);

    const juce::String text ("<State a=\"7\"/>");
    const std::string zeroEnded = std::string (text.toRawUTF8()) + std::string ("\0<Other/>", 9);
    const std::string malformed = "<State a=\"7\" b=\"\xe2\x82\"/>"; // a sequence cut short
    const auto malformedBinary = [&] {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (malformed.size()));
        out.write (malformed.data(), malformed.size());
        out.writeByte (0);
        out.flush();
        return block;
    }();

    struct Case
    {
        const void* data;
        int size;
        bool readable;
    };
    const Case cases[] = {
        { binary.getData(), static_cast<int> (binary.getSize()), true },
        { text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()), true },
        { zeroEnded.data(), -1, true },
        { binary.getData(), static_cast<int> (binary.getSize()) - 3, false }, // cut off
        { text.toRawUTF8(), 0, false },
        { malformed.data(), static_cast<int> (malformed.size()), false },
        { malformedBinary.getData(), static_cast<int> (malformedBinary.getSize()), false },
        { nullptr, 20, false },
    };
    for (const auto& c : cases)
    {
        const auto xml = parseUntrustedXmlBytes (c.data, c.size, stateDocumentLimits);
        EXPECT_EQ (xml != nullptr, c.readable) << c.size;
        if (xml != nullptr)
        {
            EXPECT_EQ (xml->getIntAttribute ("a"), 7);
        }
    }
}
} // namespace
