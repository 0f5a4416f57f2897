#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <unordered_set>

// Reads our binary records (the undo history stream, JUCE's ValueTree stream form) from a block of
// memory without trusting any count or size in it: nothing is allocated for a claim that the
// remaining bytes cannot hold, and trees nest no deeper than a cap. Running out of bytes marks the
// reader ended; an impossible claim marks a violation. Any thread.
namespace sorbel::state
{
class BoundedByteReader
{
public:
    BoundedByteReader (const void* data, std::size_t size) noexcept;

    std::size_t remaining() const noexcept { return size - position; }

    // True once a read wanted more bytes than were left.
    bool hasEnded() const noexcept { return ended; }

    // True once the data claimed a size, count or depth that cannot be right.
    bool hasViolation() const noexcept { return violation; }

    // Records a rule broken at a higher level of the format; returns false.
    bool markViolation() noexcept { return fail (true); }

    // 32-bit little-endian two's complement.
    bool readInt32 (int& value) noexcept;
    bool readByte (std::uint8_t& value) noexcept;

    // UTF-8 bytes up to a zero byte (consumed).
    bool readString (juce::String& value);

    // Exactly numBytes bytes; a size beyond what remains is a violation.
    bool readBlock (juce::MemoryBlock& block, std::size_t numBytes);

    // Bounds of the trees one reader reads, all of them together where so stated. JUCE's trees
    // find and set a property by a linear scan and keep every name in a global string pool, so
    // the properties of one tree and the distinct names are bounded as well as the nodes.
    struct TreeLimits
    {
        int maxDepth = 8;                  // the root is level 1
        int maxPropertiesPerTree = 64;
        std::size_t maxNodes = 100000;     // all trees together
        std::size_t maxProperties = 250000; // all trees together
        std::size_t maxDistinctNames = 256; // types and property names, all trees together
    };

    // A tree in the layout of juce::ValueTree::writeToStream within the limits, counted against
    // what earlier calls of this reader read. An invalid tree when the bytes end or break a rule.
    juce::ValueTree readValueTree (const TreeLimits& limits);

private:
    bool readCompressedInt (int& value) noexcept;
    bool readVar (juce::var& value);
    bool skip (std::size_t numBytes) noexcept;
    bool readName (juce::String& name, const TreeLimits& limits);
    juce::ValueTree readTree (int depth, const TreeLimits& limits);
    bool fail (bool isViolation) noexcept;

    const std::uint8_t* bytes;
    std::size_t size, position = 0;
    bool ended = false, violation = false;
    std::size_t nodesRead = 0, propertiesRead = 0;
    std::unordered_set<std::string> namesSeen;
};
} // namespace sorbel::state
