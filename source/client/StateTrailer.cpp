/*
 * Takes a state apart from its end backwards: the tag, the size field, the tree, then the eight
 * zero bytes before it. Each check proves that the bytes the next step reads exist, so their order
 * matters. Without the tag the whole state counts as the processor's; once the tag is found, any
 * mismatch makes the trailer malformed.
 */
#include "client/StateTrailer.h"

#include "state/BoundedByteReader.h"

#include <cstring>

namespace sorbel
{
namespace
{
constexpr std::size_t tagBytes = 15;  // "JUCEPrivateData", no terminating zero
constexpr std::size_t sizeFieldBytes = 8;
constexpr std::size_t markerBytes = 8; // the zero the client writes before the tree

StateTrailer malformed()
{
    StateTrailer trailer;
    trailer.kind = StateTrailer::Kind::malformed;
    return trailer;
}
} // namespace

StateTrailer StateTrailer::read (const void* data, std::size_t size)
{
    static_assert (std::char_traits<char>::length (tag) == tagBytes);

    StateTrailer trailer;
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (bytes == nullptr || size < tagBytes + sizeFieldBytes
        || std::memcmp (bytes + size - tagBytes, tag, tagBytes) != 0)
    {
        trailer.processorStateSize = bytes != nullptr ? size : 0;
        return trailer;
    }

    // A tagged state of 23 to 30 bytes has no room for the marker. Stopping here also keeps the
    // size - framingBytes below from wrapping.
    const auto framingBytes = tagBytes + sizeFieldBytes + markerBytes;
    if (size < framingBytes)
        return malformed();

    const auto treeBytes = static_cast<std::uint64_t> (
        juce::ByteOrder::littleEndianInt64 (bytes + size - tagBytes - sizeFieldBytes));

    if (treeBytes > maximumTreeBytes || treeBytes > size - framingBytes)
        return malformed();

    // With 100 bytes in all and a size field of 40, the tree starts at 100 - 15 - 8 - 40 = 37, and
    // the processor's part is the first 29 bytes.
    const auto treeStart = size - tagBytes - sizeFieldBytes - static_cast<std::size_t> (treeBytes);

    // The client writes a zero of eight bytes before the tree; anything else there is not its own.
    const std::uint8_t zeros[markerBytes] {};
    if (std::memcmp (bytes + treeStart - markerBytes, zeros, markerBytes) != 0)
        return malformed();

    // A size of zero is still well formed; privateData then stays invalid.
    if (treeBytes > 0)
    {
        BoundedByteReader reader (bytes + treeStart, static_cast<std::size_t> (treeBytes));
        BoundedByteReader::TreeLimits limits;
        limits.maxDepth = maximumTreeDepth;
        auto tree = reader.readValueTree (limits);

        if (! tree.isValid() || reader.hasViolation() || reader.hasEnded() || reader.remaining() != 0)
            return malformed();

        trailer.privateData = tree;
    }

    trailer.kind = Kind::wellFormed;
    trailer.processorStateSize = treeStart - markerBytes;
    return trailer;
}
} // namespace sorbel
