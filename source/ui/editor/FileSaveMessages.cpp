/*
 * Turns the outcome of a save into the title and text the user reads, or into nothing when the
 * file was written under the name as given. The status picks the wording, the kind supplies the
 * words for what was saved, and file names pass through a shortening helper, while folder paths
 * are shown in full.
 */
#include "ui/editor/FileSaveMessages.h"

namespace sorbel
{
namespace
{
// A message card is some forty characters wide; a name of hundreds is shown by its start.
juce::String shown (const juce::String& name)
{
    // The limit counts the three dots but not the quotes: a 50-character name becomes its first 37
    // characters and the dots, 40 in all, or fewer where the cut leaves a blank at the end.
    constexpr int maxShown = 40;
    return "\"" + (name.length() > maxShown ? name.substring (0, maxShown - 3).trimEnd() + "..." : name) + "\"";
}
} // namespace

std::optional<EditorMessage> fileSaveMessage (const FileSaveOutcome& outcome, const SavedKind& kind)
{
    using Status = FileSaveOutcome::Status;

    const auto failed = "Could not save " + kind.item;
    const auto folderPath = outcome.file.getParentDirectory().getFullPathName();

    switch (outcome.status)
    {
        case Status::saved:
            if (outcome.nameChanges.isEmpty())
                return std::nullopt;
            // Only the first letter is raised, so "preset" gives "Preset saved as" and the other
            // letters stay as they are.
            return EditorMessage { kind.item.substring (0, 1).toUpperCase() + kind.item.substring (1) + " saved as " + shown (outcome.savedName),
                                   "The name was changed to make a file name:\n- " + outcome.nameChanges.joinIntoString ("\n- ") + "." };
        case Status::unusableName:
            return EditorMessage { failed, "Nothing of this name is left as a file name once the\n"
                                           "characters a file name cannot hold and the dots and\n"
                                           "blanks at its ends are taken out. Choose another name." };
        case Status::folderMissing:
            return EditorMessage { failed, "The " + kind.folder + " folder could not be created:\n" + folderPath };
        case Status::folderReadOnly:
            return EditorMessage { failed, "The " + kind.folder + " folder is read-only:\n" + folderPath
                                               + "\nCheck its permissions." };
        case Status::writeFailed:
            return EditorMessage { failed, "The file " + shown (outcome.file.getFileName()) + " could not be written\n"
                                           "in the " + kind.folder + " folder. The disc may be full, or a folder\n"
                                           "of that name may be in its place." };
        case Status::nothingToSave:
            return EditorMessage { failed, "Every snapshot slot is empty: there is nothing to save." };
    }

    // Reached only by a status that no case handles; without a default label, compilers can warn
    // when a new status is added.
    return std::nullopt;
}
} // namespace sorbel
