#include "state/SafeXml.h"

#include "platform/RegularFile.h"

#include <cstring>
#include <limits>

namespace sorbel::state
{
std::optional<juce::String> textFromUntrustedUtf8 (const char* bytes, std::size_t numBytes)
{
    if (bytes == nullptr || numBytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    const auto length = strnlen (bytes, numBytes);
    if (! platform::isWellFormedUtf8 (bytes, length))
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
    const auto text = platform::readRegularTextFile (file, limits.maxBytes);
    return text.has_value() && text->isNotEmpty() ? parseUntrustedXml (*text, limits) : nullptr;
}
} // namespace sorbel::state
