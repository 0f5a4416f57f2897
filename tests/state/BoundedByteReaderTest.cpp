#include "state/BoundedByteReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

// Compressed integers in a value tree stream: a size byte (count of bytes, 0x80 for negative)
// and the magnitude, least significant byte first, as juce::OutputStream::writeCompressedInt
// writes them.
namespace
{
using sorbel::BoundedByteReader;

// A tree "a" with one property "v" whose value-size field is the given bytes, then an int value
// (type byte 1, four bytes) and no children.
std::vector<std::uint8_t> treeWithValueSize (std::vector<std::uint8_t> sizeField)
{
    std::vector<std::uint8_t> bytes { 'a', 0, 1, 1, 'v', 0 };
    for (const auto b : sizeField)
        bytes.push_back (b);
    for (const std::uint8_t b : { 1, 7, 0, 0, 0, 1, 0 })
        bytes.push_back (b);
    return bytes;
}

// A tree "a" whose property-count field is the given bytes.
std::vector<std::uint8_t> treeWithPropertyCount (std::vector<std::uint8_t> countField)
{
    std::vector<std::uint8_t> bytes { 'a', 0 };
    for (const auto b : countField)
        bytes.push_back (b);
    bytes.push_back (0);
    return bytes;
}

bool reads (const std::vector<std::uint8_t>& bytes)
{
    BoundedByteReader reader (bytes.data(), bytes.size());
    const auto tree = reader.readValueTree ({});
    return tree.isValid() && ! reader.hasViolation();
}

TEST (BoundedByteReader, CompressedIntegersOutsideIntAreDamage)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool readable;
    };
    const Case cases[] = {
        { "a value size of 5, as JUCE writes it", treeWithValueSize ({ 0x01, 0x05 }), true },
        { "a value size of 5 in four bytes", treeWithValueSize ({ 0x04, 0x05, 0, 0, 0 }), true },
        { "a value size of 2^31", treeWithValueSize ({ 0x04, 0, 0, 0, 0x80 }), false },
        { "a value size of 2^32 - 1", treeWithValueSize ({ 0x04, 0xff, 0xff, 0xff, 0xff }), false },
        { "a value size of -(2^32 - 1)", treeWithValueSize ({ 0x84, 0xff, 0xff, 0xff, 0xff }), false },
        { "a value size of five bytes", treeWithValueSize ({ 0x05, 0x05, 0, 0, 0, 0 }), false },
        { "a property count of -2^31", treeWithPropertyCount ({ 0x84, 0, 0, 0, 0x80 }), false },
        { "a property count of -1", treeWithPropertyCount ({ 0x81, 0x01 }), false },
        { "no properties", treeWithPropertyCount ({ 0x00 }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (reads (c.bytes), c.readable) << c.what;

    // The readable streams are JUCE's own: its reader gives the same tree.
    const auto juceBytes = treeWithValueSize ({ 0x01, 0x05 });
    const auto juceTree = juce::ValueTree::readFromData (juceBytes.data(), juceBytes.size());
    EXPECT_EQ (static_cast<int> (juceTree["v"]), 7);
}
} // namespace
