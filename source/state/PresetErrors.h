#pragma once

#include <juce_core/juce_core.h>

// The failure texts of preset and snap-group loads, as the editor shows them.
namespace sorbel::presetErrors
{
inline constexpr const char* notFound = "not found";
inline constexpr const char* unreadableBytes = "unreadable (present but the bytes could not be fetched)";
inline constexpr const char* notXml = "unreadable or not XML";
inline constexpr const char* noUsableSlot = "no usable slot in the file";

// "wrong kind of file (root <" + tag + ">)"; a tag longer than 64 characters is cut.
inline juce::String wrongKind (const juce::String& rootTag)
{
    return "wrong kind of file (root <" + rootTag.substring (0, 64) + ">)";
}
} // namespace sorbel::presetErrors
