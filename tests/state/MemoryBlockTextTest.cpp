/*
 * Holds the text form of a memory block, a byte count, a dot and then six bits per character, to
 * what JUCE writes. Random blocks are encoded by JUCE and decoded here, and the encoder must give
 * the identical text. The remaining tests cover stray characters, bad counts and the size cap.
 */
#include "state/MemoryBlockText.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

juce::MemoryBlock randomBlock (size_t size, int seed)
{
    // The seed is fixed by the caller, so a failure repeats with the same bytes.
    juce::Random random (seed);
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<std::uint8_t*> (block.getData())[i] = static_cast<std::uint8_t> (random.nextInt (256));
    return block;
}

TEST (MemoryBlockText, DecodesWhatJuceEncodes)
{
    for (size_t size : { 1u, 2u, 3u, 4u, 5u, 63u, 64u, 1000u, 65537u })
    {
        const auto block = randomBlock (size, static_cast<int> (size));
        const auto decoded = decodeMemoryBlockText (block.toBase64Encoding());
        ASSERT_TRUE (decoded.has_value()) << size;
        EXPECT_EQ (*decoded, block) << size;
        EXPECT_EQ (encodeMemoryBlockText (block), block.toBase64Encoding());
    }
}

TEST (MemoryBlockText, CharactersOutsideTheTableAreSkipped)
{
    const auto block = randomBlock (300, 7);
    auto text = block.toBase64Encoding();
    const auto dot = text.indexOfChar ('.');
    juce::String spaced = text.substring (0, dot + 1);
    // Noise goes in only after the dot, because the count before it must be plain digits.
    for (int i = dot + 1; i < text.length(); ++i)
        spaced << text[i] << ((i % 5) == 0 ? "\r\n " : (i % 7) == 0 ? "-" : "");

    const auto decoded = decodeMemoryBlockText (spaced);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (*decoded, block);
}

TEST (MemoryBlockText, AnythingButADigitCountThatTheTextCanCarryIsAbsent)
{
    const char* texts[] = {
        "-1.ABCD", "3000000000.A", "-2147483648.AB", "", ".", "ABCD", "12", "0.", "0.AAAA",
        "4.ABC",           // 4 bytes need six characters
        " 4.ABCDEF",       // a blank before the count
        "+4.ABCDEF", "0x4.ABCDEF", "4 .ABCDEF", "99999999999999999999.A",
        "16777217.A",      // above the default cap
    };
    for (const auto* text : texts)
        EXPECT_FALSE (decodeMemoryBlockText (text).has_value()) << text;

    // Six bytes are 48 bits, which the eight characters can carry, so only the cap of 5 refuses
    // this text. Four bytes are 32 bits and need six characters, so the next one is accepted.
    EXPECT_FALSE (decodeMemoryBlockText ("6.ABCDEFGH", 5).has_value());
    EXPECT_TRUE (decodeMemoryBlockText ("4.ABCDEF").has_value());
}
} // namespace
