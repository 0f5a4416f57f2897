#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Files a user might be handed in place of a preset or a snap group: each must be refused as
// "unreadable or not XML" without hanging, crashing or changing anything. The root tag is the one
// the real file would have, so only the hostile part decides.
namespace sorbel::test
{
struct HostileFile
{
    const char* what;
    juce::MemoryBlock bytes;
};

inline juce::MemoryBlock textBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The text in UTF-16, with or without its byte-order mark; `units` replaces the code units after
// the text's own when given (for damaged files).
inline juce::MemoryBlock utf16Bytes (const juce::String& text, bool bigEndian, bool mark, std::vector<std::uint16_t> extraUnits = {})
{
    std::vector<std::uint16_t> units;
    if (mark)
        units.push_back (0xfeff);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = static_cast<std::uint32_t> (p.getAndAdvance());
        if (c >= 0x10000)
        {
            units.push_back (static_cast<std::uint16_t> (0xd800 + ((c - 0x10000) >> 10)));
            units.push_back (static_cast<std::uint16_t> (0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        else
        {
            units.push_back (static_cast<std::uint16_t> (c));
        }
    }
    units.insert (units.end(), extraUnits.begin(), extraUnits.end());

    juce::MemoryBlock block;
    for (const auto unit : units)
    {
        const char pair[2] = { static_cast<char> (bigEndian ? unit >> 8 : unit & 0xff), static_cast<char> (bigEndian ? unit & 0xff : unit >> 8) };
        block.append (pair, 2);
    }
    return block;
}

// Writes the bytes as the whole file, an empty file included.
inline bool writeHostileFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.deleteFile() && file.create().wasOk() && (bytes.isEmpty() || file.appendData (bytes.getData(), bytes.getSize()));
}

inline std::vector<HostileFile> hostileFiles (const juce::String& rootTag)
{
    const auto root = "<" + rootTag + " version=\"1\">";
    const auto end = "</" + rootTag + ">";

    const auto deep = juce::String::repeatedString ("<a>", 20000);

    // The copyXmlToBinary layout around a text with a document type declaration.
    const auto declared = "<!DOCTYPE r SYSTEM \"/etc/passwd\">" + root + end;
    juce::MemoryBlock binaryWithDeclaration;
    {
        juce::MemoryOutputStream out (binaryWithDeclaration, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (declared.getNumBytesAsUTF8()));
        out << declared;
        out.writeByte (0);
    }

    std::vector<HostileFile> files;
    files.push_back ({ "entity expansion",
                       textBytes ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                  + root + "&c;" + end) });
    files.push_back ({ "external entity", textBytes ("<!DOCTYPE r SYSTEM \"/dev/zero\">" + root + end) });
    files.push_back ({ "nesting without end", textBytes (root + deep) });
    files.push_back ({ "larger than any real file",
                       textBytes (root + "<!--" + juce::String::repeatedString ("x", 6 * 1024 * 1024) + "-->" + end) });
    files.push_back ({ "binary XML with a declaration", binaryWithDeclaration });
    files.push_back ({ "cut off in a tag", textBytes (root.dropLastCharacters (3)) });
    files.push_back ({ "random bytes", textBytes (juce::String::repeatedString ("\x01\x7f\x1b", 500)) });
    files.push_back ({ "empty", {} });

    // Nesting that a check reading quotes anywhere in a tag missed: JUCE's parser overflowed its
    // stack on it.
    const auto levels = juce::String::repeatedString ("<b>", 200000);
    files.push_back ({ "levels behind a value without quotes (\")", textBytes (root + "<a x=y\">" + levels + "\"/>" + end) });
    files.push_back ({ "levels behind a value without quotes (')", textBytes (root + "<a x=y'>" + levels + "'/>" + end) });
    files.push_back ({ "levels in an entity's name", textBytes (root + "&" + levels + ";" + end) });

    // UTF-16 is read as text too, and must be well-formed and pass the same checks.
    files.push_back ({ "UTF-16 with an unpaired surrogate", utf16Bytes (root + end, false, true, { 0xd800, '>' }) });
    files.push_back ({ "UTF-16 with a lone low surrogate", utf16Bytes (root + end, true, true, { 0xdc00 }) });
    auto odd = utf16Bytes (root + end, false, true);
    odd.append ("<", 1);
    files.push_back ({ "UTF-16 of an odd length", odd });
    files.push_back ({ "UTF-16 nesting without end", utf16Bytes (root + deep, false, true) });
    files.push_back ({ "UTF-16 with a declaration", utf16Bytes ("<!DOCTYPE r SYSTEM \"/dev/zero\">" + root + end, true, false) });
    return files;
}
} // namespace sorbel::test
