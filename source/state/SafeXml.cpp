#include "state/SafeXml.h"

#include <cstring>
#include <limits>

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

std::optional<juce::String> textFromUntrustedUtf8 (const char* bytes, std::size_t numBytes)
{
    if (bytes == nullptr || numBytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    const auto length = strnlen (bytes, numBytes);
    if (! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (length)))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, static_cast<int> (length));
}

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

    // A block shorter than its declared text was cut off somewhere: it is damaged, not a document.
    const auto length = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length == 0 || length > size - headerSize || length > limits.maxBytes)
        return {};

    const auto text = textFromUntrustedUtf8 (reinterpret_cast<const char*> (bytes + headerSize), length);
    return text.has_value() ? parseUntrustedXml (*text, limits) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXmlBytes (const void* data, int sizeInBytes, XmlLimits limits)
{
    if (data == nullptr || sizeInBytes == 0)
        return {};

    const auto* text = static_cast<const char*> (data);
    const auto length = sizeInBytes > 0 ? static_cast<std::size_t> (sizeInBytes)
                                        : strnlen (text, limits.maxBytes + 1);

    if (auto xml = parseUntrustedBinaryXml (data, length, limits))
        return xml;

    if (length > limits.maxBytes)
        return {};

    const auto parsedText = textFromUntrustedUtf8 (text, length);
    return parsedText.has_value() ? parseUntrustedXml (*parsedText, limits) : nullptr;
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

    // A byte-order mark is allowed; the text itself must be UTF-8.
    const auto* data = static_cast<const char*> (block.getData());
    auto length = block.getSize();
    if (length >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        length -= 3;
    }

    const auto text = textFromUntrustedUtf8 (data, length);
    return text.has_value() ? parseUntrustedXml (*text, limits) : nullptr;
}
} // namespace sorbel::state
