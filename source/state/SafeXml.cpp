#include "state/SafeXml.h"

namespace sorbel::state
{
namespace
{
// Skips from `p` past the next occurrence of `terminator`; false when there is none.
bool skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    const auto length = static_cast<int> (std::strlen (terminator));

    for (; ! p.isEmpty(); ++p)
    {
        if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
        {
            p += length;
            return true;
        }
    }

    return false;
}

bool startsWith (juce::String::CharPointerType p, const char* text)
{
    return p.compareUpTo (juce::CharPointer_ASCII (text), static_cast<int> (std::strlen (text))) == 0;
}
} // namespace

bool isSafeXmlText (const juce::String& text, int maxDepth)
{
    auto p = text.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            if (! skipPast (p, "-->"))
                return false;
        }
        else if (startsWith (p, "<![CDATA["))
        {
            if (! skipPast (p, "]]>"))
                return false;
        }
        else if (startsWith (p, "<?"))
        {
            if (! skipPast (p, "?>"))
                return false;
        }
        else if (startsWith (p, "<!"))
        {
            return false; // DOCTYPE, ENTITY and friends: nothing legitimate of ours uses them
        }
        else if (startsWith (p, "</"))
        {
            if (! skipPast (p, ">"))
                return false;
            --depth;
        }
        else
        {
            // An opening tag: walk to its end, stepping over quoted attribute values.
            ++p;
            juce::juce_wchar quote = 0, previous = 0;

            for (;; ++p)
            {
                if (p.isEmpty())
                    return false;

                const auto c = *p;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }

                previous = c;
            }

            ++p;

            if (previous != '/' && ++depth > maxDepth)
                return false;
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, XmlLimits limits)
{
    if (text.getNumBytesAsUTF8() > limits.maxBytes || ! isSafeXmlText (text, limits.maxDepth))
        return {};

    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, std::size_t size, XmlLimits limits)
{
    // copyXmlToBinary writes: the magic 0x21324356, a 32-bit little-endian length, the UTF-8
    // text and a terminating zero.
    constexpr std::size_t headerSize = 8;

    if (data == nullptr || size < headerSize + 1)
        return {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return {};

    const auto declared = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto available = size - headerSize;
    const auto length = std::min (declared, available);

    if (length == 0 || length > limits.maxBytes)
        return {};

    const auto* text = reinterpret_cast<const char*> (bytes + headerSize);
    return parseUntrustedXml (juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, length))), limits);
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, XmlLimits limits)
{
    if (! file.existsAsFile())
        return {};

    const auto size = file.getSize();
    if (size <= 0 || static_cast<std::uint64_t> (size) > limits.maxBytes)
        return {};

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return {};

    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, static_cast<size_t> (limits.maxBytes));

    return parseUntrustedXml (juce::String::createStringFromData (block.getData(), static_cast<int> (block.getSize())),
                              limits);
}
} // namespace sorbel::state
