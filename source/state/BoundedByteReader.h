#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <string>
#include <unordered_set>

// Reads our binary records (the undo history stream, JUCE's ValueTree stream form) from a block of
// memory without trusting any count or size in it: nothing is allocated for a claim that the
// remaining bytes cannot hold, and trees nest no deeper than a cap. Running out of bytes marks the
// reader ended; an impossible claim marks a violation. Any thread.
namespace sorbel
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

    // UTF-8 bytes up to a zero byte (consumed). More than maxBytes before the zero is a violation,
    // found without reading further.
    bool readString (juce::String& value, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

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

        // One value (the bytes of a string, a binary block or any other payload), one name, and
        // one whole tree as the stream holds them: a single value of a few megabytes is no
        // setting, and every save would carry it again.
        std::size_t maxValueBytes = std::numeric_limits<std::size_t>::max();
        std::size_t maxNameBytes = std::numeric_limits<std::size_t>::max();
        std::size_t maxTreeBytes = std::numeric_limits<std::size_t>::max();
    };

    // What the trees of a reader have used of the bounds that hold for all of them together. A
    // writer that checks its records one at a time shares one tally between its readers.
    struct TreeTally
    {
        std::size_t nodes = 0, properties = 0;
        std::unordered_set<std::string> names;
    };

    // A tree in the layout of juce::ValueTree::writeToStream within the limits, counted against
    // what earlier calls of this reader (or the shared tally) read. An invalid tree when the bytes
    // end or break a rule.
    juce::ValueTree readValueTree (const TreeLimits& limits);

    // The same rules without building the tree; true when it would be read.
    bool checkValueTree (const TreeLimits& limits);

    // Counts the bounds of all trees in `tally` from now on instead of this reader's own.
    void shareTally (TreeTally& tally) noexcept { treeTally = &tally; }

private:
    bool readCompressedInt (int& value) noexcept;
    bool readVar (juce::var& value, const TreeLimits& limits);
    bool skip (std::size_t numBytes) noexcept;
    bool readName (juce::String& name, const TreeLimits& limits);
    bool readTree (int depth, const TreeLimits& limits, juce::ValueTree* built);
    bool readTopTree (const TreeLimits& limits, juce::ValueTree* built);
    bool fail (bool isViolation) noexcept;

    const std::uint8_t* bytes;
    std::size_t size, position = 0;
    bool ended = false, violation = false;
    std::size_t treeStart = 0;
    TreeTally ownTally;
    TreeTally* treeTally = &ownTally;
};
} // namespace sorbel
