#pragma once

#include "state/PresetFiles.h"

#include <optional>

// What the editor tells the user after saving a preset or a snap group under a name: each way a
// save can fail has its own message, and a save under a name other than the one typed says what
// was changed. Pure functions of the save's outcome; message thread.
namespace sorbel
{
struct EditorMessage
{
    juce::String title, text;
};

// The two words a message uses for what was saved: "preset"/"Presets", "Snap Group"/"Snap Groups".
struct SavedKind
{
    juce::String item, folder;
};

// Nothing when the file was written under the name as given.
std::optional<EditorMessage> fileSaveMessage (const FileSaveOutcome& outcome, const SavedKind& kind);
} // namespace sorbel
