#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

    // A tree in the layout of juce::ValueTree::writeToStream, nested at most maxDepth levels
    // (the root is level 1). An invalid tree when the bytes end or break a rule.
    juce::ValueTree readValueTree (int maxDepth);

private:
    bool readCompressedInt (int& value) noexcept;
    bool readVar (juce::var& value);
    bool skip (std::size_t numBytes) noexcept;
    juce::ValueTree readTree (int depth, int maxDepth);
    bool fail (bool isViolation) noexcept;

    const std::uint8_t* bytes;
    std::size_t size, position = 0;
    bool ended = false, violation = false;
};
} // namespace sorbel::state
