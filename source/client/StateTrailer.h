#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// JUCE's VST3 client appends a trailer to the processor's state when the host saves it: the
// zero marker, its private data (a value tree holding the host's "Bypass"), the tree's size as
// 64 bits little-endian, and the tag "JUCEPrivateData". On a restore the client takes the trailer
// off before our state reader sees the rest. Every byte of it comes from the host, so it is read
// here, not by JUCE: the size must fit in the bytes there are, the tree is read by the bounded
// reader (shallow, every count backed by bytes, all bytes used), and anything else makes the
// trailer malformed, which refuses the whole state. The VST3 client (compiled from a patched copy
// of JUCE's) calls this; message thread, or wherever the host restores state.
namespace sorbel
{
struct StateTrailer
{
    enum class Kind
    {
        absent,     // no trailer: the whole state is the processor's
        wellFormed, // a trailer whose size and tree check out
        malformed   // a trailer that cannot be right: refuse the state
    };

    // Finds and reads the trailer at the end of a state of `size` bytes.
    static StateTrailer read (const void* data, std::size_t size);

    Kind kind = Kind::absent;

    // The leading bytes that are the processor's own state (0 when malformed).
    std::size_t processorStateSize = 0;

    // The trailer's tree; invalid when there is none (an empty trailer, or no trailer).
    juce::ValueTree privateData;

    // The tag at the very end of a state that carries a trailer.
    static constexpr const char* tag = "JUCEPrivateData";

    // The client writes one property, about 30 bytes; anything far larger is not its own.
    static constexpr std::size_t maximumTreeBytes = 4096;
    static constexpr int maximumTreeDepth = 4;
};
} // namespace sorbel
