#pragma once

#include "state/SnapGroupFile.h"

#include <juce_data_structures/juce_data_structures.h>

// What the preset manager needs of the plug-in instance it serves: the live State tree, preset
// application, and the snapshot slots with their labels. The state layer owns this interface so
// that it stays below the processor, which implements it. Message thread, like the manager.
namespace sorbel
{
class PresetTarget
{
public:
    virtual ~PresetTarget() = default;

    // The live State tree: parameters (without the listen switches) and the module order.
    virtual juce::ValueTree buildStateTree() = 0;

    // IDs of the parameters that set the display, not the sound: a saved preset leaves them out.
    virtual juce::StringArray getDisplayParameterIds() const = 0;

    // Applies a preset (binary XML or XML text with root "State"), leaving the display and
    // monitoring switches alone. False, with nothing applied, for any other bytes.
    virtual bool applyPresetKeepingDisplay (const void* data, int sizeInBytes) = 0;

    // Stores the live state into a slot (0..3).
    virtual void captureSnapshotSlot (int slot) = 0;

    // Applies a slot's stored state; false for an empty slot or one that does not read back.
    virtual bool applySnapshotSlot (int slot) = 0;

    // Whether a slot holds a state; false for other indices.
    virtual bool slotHasData (int slot) const noexcept = 0;

    // A slot's preset label; empty for other indices.
    virtual juce::String getSlotPreset (int slot) = 0;

    // The active slot and the slots that hold a state, each with its label, read as one under the
    // instance's slot lock.
    virtual SnapGroup copySnapGroup() = 0;

    // Replaces all four slots and their labels under the slot lock (a slot the group lacks is
    // emptied). The active slot and the parameters stay as they are.
    virtual void replaceSnapshotSlots (const SnapGroup& group) = 0;

    // Makes a slot (0..3) the active one, without applying it.
    virtual void setActiveSnapshot (int slot) = 0;
};
} // namespace sorbel
