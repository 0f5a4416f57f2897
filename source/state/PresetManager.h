#pragma once

#include "state/PresetErrors.h"
#include "state/PresetFiles.h"
#include "state/PresetTarget.h"

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

namespace sorbel
{
// Reads and writes the user's preset and snap-group files, applies presets (user and factory)
// without touching the display and monitoring settings, and captures or recalls snapshot slots.
// Owned by the editor; every call belongs to the message thread. Files are untrusted: a load that
// fails says why in getLastError() and changes nothing.
class PresetManager
{
public:
    // Creates the user preset folder (a failure shows later as a failed save).
    PresetManager (PresetTarget& target, juce::Component* owner);

    // Writes the live state, without the image-view settings, as "<safe name>.sorbelpreset" in the
    // preset folder (made when missing). A failure (a name that cleans to nothing, no folder, a
    // failed write) leaves any old file untouched and says which it was. On success the saved
    // name (the file's, as the menu lists it) becomes the current preset name.
    FileSaveOutcome savePreset (const juce::String& name);

    // Applies a preset file (XML text or binary XML with root "State"); the current preset name
    // becomes the file's name without its extension.
    bool loadPresetFile (const juce::File& file);

    // The same for a preset of the folder found by name; the current name becomes that name.
    bool loadUserPreset (const juce::String& name);

    // Deletes one preset file of the listing (or the file a name resolves to). True when the file
    // existed; a deleted current preset makes the current name "Default".
    bool deleteUserPreset (const juce::File& file);
    bool deleteUserPreset (const juce::String& name);

    // Writes the four snapshot slots and the active slot as "<safe name>.sorbelgroup". No file
    // when every slot is empty or the name cleans to nothing; the outcome says which.
    FileSaveOutcome saveSnapGroup (const juce::String& name);

    // Loads a snap-group file into the slots and applies its active slot (given back in
    // activeSlot). Only slots whose data reads back as a State document count; a file without
    // any fails before a slot is touched.
    bool loadSnapGroup (const juce::File& file, int& activeSlot);

    // Applies a compiled-in preset by its display name (case-sensitive); false for an unknown name.
    bool loadFactoryPreset (const juce::String& displayName);

    // Stores the live state into a slot (0..3), or brings a slot back ("Snap A" .. "Snap D").
    void captureSnapshot (int slot);
    bool recallSnapshot (int slot);

    // Whether a slot (0..3) holds a state; false for other indices.
    bool slotHasData (int slot) const;

    const juce::String& getLastError() const noexcept { return lastError; }
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    void setCurrentPresetName (const juce::String& name) { currentPresetName = name; }

    juce::Component* getOwner() const noexcept { return owner; }

private:
    bool fail (const juce::String& error);
    bool readPresetFile (const juce::File& file, juce::MemoryBlock& bytes);
    bool applyPresetBytes (const juce::MemoryBlock& bytes, const juce::String& presetName);

    juce::String lastError;
    PresetTarget& target;
    juce::Component* owner;
    juce::String currentPresetName { "Default" };
};
} // namespace sorbel
