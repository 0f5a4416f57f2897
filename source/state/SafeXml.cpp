#include "state/SafeXml.h"

#include "platform/RegularFile.h"

#include <cstring>
#include <limits>
#include <vector>

namespace sorbel
{
namespace
{
enum class TextEncoding { utf8, utf16LittleEndian, utf16BigEndian };

struct TextStart
{
    TextEncoding encoding = TextEncoding::utf8;
    std::size_t skip = 0; // bytes of a byte-order mark
};

TextStart detectEncoding (const std::uint8_t* b, std::size_t n)
{
    if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return { TextEncoding::utf8, 3 };
    if (n >= 2 && b[0] == 0xff && b[1] == 0xfe)
        return { TextEncoding::utf16LittleEndian, 2 };
    if (n >= 2 && b[0] == 0xfe && b[1] == 0xff)
        return { TextEncoding::utf16BigEndian, 2 };

    // Without a mark, a document's first character "<" shows the byte order; UTF-8 text never
    // holds a zero byte before its end.
    if (n >= 2 && b[0] == '<' && b[1] == 0)
        return { TextEncoding::utf16LittleEndian, 0 };
    if (n >= 2 && b[0] == 0 && b[1] == '<')
        return { TextEncoding::utf16BigEndian, 0 };

    return {};
}

// UTF-16 code units up to the first zero unit or the end; nothing for an odd byte count or a
// surrogate without its partner.
std::optional<juce::String> textFromUtf16 (const std::uint8_t* b, std::size_t n, bool bigEndian)
{
    if (n % 2 != 0 || n / 2 > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    const auto unitAt = [b, bigEndian] (std::size_t i) -> std::uint32_t
    {
        return bigEndian ? (static_cast<std::uint32_t> (b[2 * i]) << 8) | b[2 * i + 1]
                         : (static_cast<std::uint32_t> (b[2 * i + 1]) << 8) | b[2 * i];
    };

    const auto numUnits = n / 2;
    std::vector<juce::juce_wchar> characters;
    characters.reserve (numUnits + 1);

    for (std::size_t i = 0; i < numUnits; ++i)
    {
        auto unit = unitAt (i);
        if (unit == 0)
            break;

        if (unit >= 0xdc00 && unit <= 0xdfff)
            return std::nullopt;

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            if (i + 1 >= numUnits)
                return std::nullopt;

            const auto low = unitAt (++i);
            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;

            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }

        characters.push_back (static_cast<juce::juce_wchar> (unit));
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
// UTF-16 takes two bytes for every character an XML document's markup is made of, and a
// byte-order mark: the bound on the text's UTF-8 bytes allows that many encoded bytes.
std::size_t maxEncodedTextBytes (const XmlLimits& limits)
{
    return limits.maxBytes * 2 + 4;
}
} // namespace

std::optional<juce::String> textFromUntrustedXmlBytes (const void* data, std::size_t numBytes)
{
    if (data == nullptr)
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto start = detectEncoding (bytes, numBytes);
    bytes += start.skip;
    numBytes -= start.skip;

    if (start.encoding == TextEncoding::utf8)
        return textFromUntrustedUtf8 (reinterpret_cast<const char*> (bytes), numBytes);

    auto text = textFromUtf16 (bytes, numBytes, start.encoding == TextEncoding::utf16BigEndian);

    // A mark written again after the first (or a mark-less text that begins with one) is no
    // character of the document.
    if (text.has_value() && text->startsWithChar (static_cast<juce::juce_wchar> (0xfeff)))
        text = text->substring (1);

    return text;
}

std::optional<juce::String> textFromUntrustedUtf8 (const char* bytes, std::size_t numBytes)
{
    if (bytes == nullptr || numBytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    const auto length = strnlen (bytes, numBytes);
    if (! sorbel::isWellFormedUtf8 (bytes, length))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, static_cast<int> (length));
}

bool isSafeXmlText (const juce::String& text, const XmlLimits& limits)
{
    return inspectXmlShape (text, limits).acceptable;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, XmlLimits limits)
{
    if (text.getNumBytesAsUTF8() > limits.maxBytes || ! isSafeXmlText (text, limits))
        return {};

    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    return document.getDocumentElement();
}

std::size_t stateDocumentExcess (const juce::MemoryBlock& binaryXml)
{
    // The header (magic and length) and the closing zero around the text.
    constexpr std::size_t framingBytes = 9;
    const auto textBytes = binaryXml.getSize() > framingBytes ? binaryXml.getSize() - framingBytes : 0;
    return textBytes > stateDocumentLimits.maxBytes ? textBytes - stateDocumentLimits.maxBytes : 0;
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

    if (length > maxEncodedTextBytes (limits))
        return {};

    const auto parsedText = textFromUntrustedXmlBytes (text, length);
    return parsedText.has_value() ? parseUntrustedXml (*parsedText, limits) : nullptr;
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, XmlLimits limits)
{
    const auto result = sorbel::readRegularFile (file, maxEncodedTextBytes (limits));
    if (! result.ok())
        return {};

    // A zero byte inside UTF-8 text is damage here; in UTF-16 it belongs to nearly every character.
    const auto* bytes = static_cast<const char*> (result.bytes.getData());
    const auto size = result.bytes.getSize();
    const auto start = detectEncoding (static_cast<const std::uint8_t*> (result.bytes.getData()), size);
    if (start.encoding == TextEncoding::utf8 && size > 0 && std::memchr (bytes, 0, size) != nullptr)
        return {};

    const auto text = textFromUntrustedXmlBytes (bytes, size);
    return text.has_value() && text->isNotEmpty() ? parseUntrustedXml (*text, limits) : nullptr;
}
} // namespace sorbel
