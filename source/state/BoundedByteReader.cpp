#include "state/BoundedByteReader.h"

#include "state/SafeXml.h"

#include <limits>

namespace sorbel
{
namespace
{
// The type bytes of juce::var::writeToStream.
enum VarMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// The fewest bytes a property (name, zero, a var) or a child tree (type, zero, two counts) takes.
constexpr std::size_t minimumPropertyBytes = 3;
constexpr std::size_t minimumChildBytes = 4;
} // namespace

BoundedByteReader::BoundedByteReader (const void* data, std::size_t sizeInBytes) noexcept
    : bytes (static_cast<const std::uint8_t*> (data)), size (data != nullptr ? sizeInBytes : 0)
{
}

bool BoundedByteReader::fail (bool isViolation) noexcept
{
    (isViolation ? violation : ended) = true;
    return false;
}

bool BoundedByteReader::readByte (std::uint8_t& value) noexcept
{
    if (remaining() < 1)
        return fail (false);

    value = bytes[position++];
    return true;
}

bool BoundedByteReader::readInt32 (int& value) noexcept
{
    if (remaining() < 4)
        return fail (false);

    value = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + position));
    position += 4;
    return true;
}

bool BoundedByteReader::skip (std::size_t numBytes) noexcept
{
    if (numBytes > remaining())
        return fail (true);

    position += numBytes;
    return true;
}

bool BoundedByteReader::readString (juce::String& value, std::size_t maxBytes)
{
    const auto* start = bytes + position;
    const auto searched = maxBytes < remaining() ? maxBytes + 1 : remaining();
    const auto* zero = static_cast<const std::uint8_t*> (std::memchr (start, 0, searched));

    if (zero == nullptr)
    {
        if (searched < remaining())
            return fail (true);

        position = size;
        return fail (false);
    }

    const auto length = static_cast<std::size_t> (zero - start);
    const auto text = textFromUntrustedUtf8 (reinterpret_cast<const char*> (start), length);
    if (! text.has_value())
        return fail (true);

    value = *text;
    position += length + 1;
    return true;
}

bool BoundedByteReader::readBlock (juce::MemoryBlock& block, std::size_t numBytes)
{
    if (numBytes > remaining())
        return fail (true);

    block.replaceAll (bytes + position, numBytes);
    position += numBytes;
    return true;
}

bool BoundedByteReader::readCompressedInt (int& value) noexcept
{
    std::uint8_t sizeByte = 0;
    if (! readByte (sizeByte))
        return false;

    const auto numBytes = static_cast<std::size_t> (sizeByte & 0x7f);
    if (numBytes > 4)
        return fail (true);

    if (remaining() < numBytes)
        return fail (false);

    std::uint32_t magnitude = 0;
    for (std::size_t i = 0; i < numBytes; ++i)
        magnitude |= static_cast<std::uint32_t> (bytes[position + i]) << (8 * i);

    position += numBytes;

    // JUCE's writer stores the magnitude of an int: anything that is no int (2^31 and up, or
    // below -2^31) is damage. Negating in 64 bits keeps INT_MIN's magnitude defined.
    const auto signedValue = (sizeByte & 0x80) != 0 ? -static_cast<std::int64_t> (magnitude)
                                                    : static_cast<std::int64_t> (magnitude);
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return fail (true);

    value = static_cast<int> (signedValue);
    return true;
}

bool BoundedByteReader::readVar (juce::var& value, const TreeLimits& limits)
{
    int numBytes = 0;
    if (! readCompressedInt (numBytes))
        return false;

    if (numBytes <= 0)
    {
        value = juce::var();
        return true;
    }

    // numBytes counts the type byte and what follows it.
    std::uint8_t marker = 0;
    if (! readByte (marker))
        return false;

    const auto payload = static_cast<std::size_t> (numBytes) - 1;
    if (payload > remaining() || payload > limits.maxValueBytes)
        return fail (true);

    switch (marker)
    {
        case markerInt:
        {
            int v = 0;
            if (! readInt32 (v))
                return false;
            value = v;
            return true;
        }
        case markerBoolTrue:  value = true; return true;
        case markerBoolFalse: value = false; return true;
        case markerDouble:
        case markerInt64:
        {
            if (remaining() < 8)
                return fail (false);

            const auto word = juce::ByteOrder::littleEndianInt64 (bytes + position);
            position += 8;

            if (marker == markerInt64)
            {
                value = static_cast<juce::int64> (word);
            }
            else
            {
                double d = 0.0;
                std::memcpy (&d, &word, sizeof (d));
                value = d;
            }
            return true;
        }
        case markerString:
        {
            const auto text = textFromUntrustedUtf8 (reinterpret_cast<const char*> (bytes + position), payload);
            if (! text.has_value())
                return fail (true);

            value = *text;
            return skip (payload);
        }
        case markerBinary:
        {
            juce::MemoryBlock block;
            if (! readBlock (block, payload))
                return false;
            value = juce::var (block);
            return true;
        }
        case markerUndefined:
            value = juce::var::undefined();
            return true;
        case markerArray: // our trees hold no arrays: read as nothing, as an unknown type would be
        default:
            value = juce::var();
            return skip (payload);
    }
}

bool BoundedByteReader::readName (juce::String& name, const TreeLimits& limits)
{
    if (! readString (name, limits.maxNameBytes))
        return false;

    if (name.isEmpty())
        return fail (true);

    auto& names = treeTally->names;
    names.emplace (name.toRawUTF8(), name.getNumBytesAsUTF8());
    return names.size() <= limits.maxDistinctNames || fail (true);
}

bool BoundedByteReader::readTree (int depth, const TreeLimits& limits, juce::ValueTree* built)
{
    auto& tally = *treeTally;

    if (depth > limits.maxDepth || ++tally.nodes > limits.maxNodes)
        return fail (true);

    juce::String type;
    if (! readName (type, limits))
        return ended ? false : fail (true);

    juce::ValueTree tree;
    if (built != nullptr)
        tree = juce::ValueTree { juce::Identifier (type) };

    int numProperties = 0;
    if (! readCompressedInt (numProperties))
        return false;

    if (numProperties < 0 || numProperties > limits.maxPropertiesPerTree
        || static_cast<std::size_t> (numProperties) > remaining() / minimumPropertyBytes
        || (tally.properties += static_cast<std::size_t> (numProperties)) > limits.maxProperties)
        return fail (true);

    juce::StringArray namesOfTree; // only when no tree is built to find a repeated name in

    for (int i = 0; i < numProperties; ++i)
    {
        juce::String name;
        juce::var value;

        if (! readName (name, limits))
            return false;

        // JUCE's writer never repeats a name within one tree. The scan is short: the
        // properties of one tree are bounded.
        if (built != nullptr ? tree.hasProperty (juce::Identifier (name)) : namesOfTree.contains (name))
            return fail (true);

        if (! readVar (value, limits))
            return false;

        if (position - treeStart > limits.maxTreeBytes)
            return fail (true);

        if (built != nullptr)
            tree.setProperty (juce::Identifier (name), value, nullptr);
        else
            namesOfTree.add (name);
    }

    int numChildren = 0;
    if (! readCompressedInt (numChildren))
        return false;

    // A claim beyond the bytes left or the nodes left is refused before anything is read.
    if (numChildren < 0 || static_cast<std::size_t> (numChildren) > remaining() / minimumChildBytes
        || static_cast<std::size_t> (numChildren) > limits.maxNodes - tally.nodes)
        return fail (true);

    for (int i = 0; i < numChildren; ++i)
    {
        juce::ValueTree child;
        if (! readTree (depth + 1, limits, built != nullptr ? &child : nullptr))
            return false;

        if (position - treeStart > limits.maxTreeBytes)
            return fail (true);

        if (built != nullptr)
            tree.appendChild (child, nullptr);
    }

    if (built != nullptr)
        *built = tree;

    return true;
}

bool BoundedByteReader::readTopTree (const TreeLimits& limits, juce::ValueTree* built)
{
    treeStart = position;
    if (! readTree (1, limits, built))
        return false;

    return position - treeStart <= limits.maxTreeBytes || fail (true);
}

juce::ValueTree BoundedByteReader::readValueTree (const TreeLimits& limits)
{
    juce::ValueTree tree;
    return readTopTree (limits, &tree) ? tree : juce::ValueTree();
}

bool BoundedByteReader::checkValueTree (const TreeLimits& limits)
{
    return readTopTree (limits, nullptr);
}
} // namespace sorbel
