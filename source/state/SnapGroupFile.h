#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

// The snap-group file: the four snapshot slots with their labels and the active slot, root
// "SORBELSnapGroup" with one "SLOT" child per slot that holds a state. Reading trusts nothing in
// the file: a slot counts only when its data decodes and reads back as a State document. Any
// thread (no shared state).
namespace sorbel
{
struct SnapGroupSlot
{
    juce::MemoryBlock blob;  // binary XML of a State tree
    juce::String presetName;
    bool pristine = false;
};

struct SnapGroup
{
    static constexpr int numSlots = 4;

    int active = 0;
    std::array<std::optional<SnapGroupSlot>, numSlots> slots;
};

// The file's element; nullptr when no slot holds data (nothing worth a file).
std::unique_ptr<juce::XmlElement> createSnapGroupXml (const SnapGroup& group);

struct SnapGroupReadResult
{
    std::optional<SnapGroup> group; // set on success
    juce::String error;             // the load's failure text otherwise
};

// Reads a group file. On success `active` names a slot that was read: the file's "active"
// (held to 0..3, 0 when absent) or, when that slot is missing, the first slot read.
SnapGroupReadResult readSnapGroupFile (const juce::File& file);

// The same for an element already parsed.
SnapGroupReadResult readSnapGroupXml (const juce::XmlElement& root);
} // namespace sorbel
