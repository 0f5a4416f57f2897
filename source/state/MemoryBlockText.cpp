#include "state/MemoryBlockText.h"

namespace sorbel
{
namespace
{
// The six-bit value of a character of the table, or -1 for any other character.
int sixBitValue (unsigned char c) noexcept
{
    if (c == '.') return 0;
    if (c >= 'A' && c <= 'Z') return 1 + static_cast<int> (c - 'A');
    if (c >= 'a' && c <= 'z') return 27 + static_cast<int> (c - 'a');
    if (c >= '0' && c <= '9') return 53 + static_cast<int> (c - '0');
    if (c == '+') return 63;
    return -1;
}
} // namespace

juce::String encodeMemoryBlockText (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

std::optional<juce::MemoryBlock> decodeMemoryBlockText (const juce::String& text, std::size_t maxBytes)
{
    // Walked as bytes: the format is ASCII, and any other byte is simply outside the table.
    const auto* p = text.toRawUTF8();
    const auto* const end = p + text.getNumBytesAsUTF8();

    // The size: digits only, read with an overflow guard.
    std::uint64_t size = 0;
    int digits = 0;

    for (; p != end && *p != '.'; ++p)
    {
        if (*p < '0' || *p > '9')
            return std::nullopt;

        size = size * 10 + static_cast<std::uint64_t> (*p - '0');
        if (++digits > 12 || size > maxBytes)
            return std::nullopt;
    }

    if (p == end || digits == 0 || size == 0)
        return std::nullopt;

    ++p; // the "."

    std::uint64_t carriedBits = 0;
    for (auto q = p; q != end; ++q)
        if (sixBitValue (static_cast<unsigned char> (*q)) >= 0)
            carriedBits += 6;

    if (carriedBits < size * 8)
        return std::nullopt;

    juce::MemoryBlock block (static_cast<std::size_t> (size), true);
    auto* bytes = static_cast<std::uint8_t*> (block.getData());
    std::uint64_t bit = 0;
    const auto totalBits = size * 8;

    for (; p != end && bit < totalBits; ++p)
    {
        const auto value = sixBitValue (static_cast<unsigned char> (*p));
        if (value < 0)
            continue;

        for (int b = 0; b < 6 && bit < totalBits; ++b, ++bit)
            if ((value >> b) & 1)
                bytes[bit >> 3] = static_cast<std::uint8_t> (bytes[bit >> 3] | (1u << (bit & 7)));
    }

    return block;
}
} // namespace sorbel
