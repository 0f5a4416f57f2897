#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Memory-block text: the form in which binary blobs (snapshot slots, the undo history, slot data
// of snap groups) sit inside our XML documents. It is the text JUCE's MemoryBlock::toBase64Encoding
// writes: the byte count in decimal, a ".", then six bits per character, least significant bits
// first, from the table ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+".
// JUCE's own decoder trusts the byte count (a negative or huge one ends the process), so stored
// text is decoded only here. Any thread.
namespace sorbel
{
// Largest blob a stored text may describe, in bytes.
inline constexpr std::size_t maxMemoryBlockTextBytes = 16 * 1024 * 1024;

// The text form of a blob.
juce::String encodeMemoryBlockText (const juce::MemoryBlock& block);

// The blob described by a text, or nothing when the text is not memory-block text: the part
// before the "." must be decimal digits only and give a size of 1 to maxBytes that the characters
// after it can carry. Characters outside the table are skipped, as the format allows.
std::optional<juce::MemoryBlock> decodeMemoryBlockText (const juce::String& text,
                                                        std::size_t maxBytes = maxMemoryBlockTextBytes);
} // namespace sorbel
