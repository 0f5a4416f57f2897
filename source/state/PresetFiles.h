#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Where the user's presets and snap groups live, how names become file names, and how files are
// listed, found and written. Presets and groups are found by their own path once listed, so a
// name saved with both extensions keeps both files reachable. Message thread.
namespace sorbel
{
inline constexpr const char* presetExtension = ".sorbelpreset";
inline constexpr const char* snapGroupExtension = ".sorbelgroup";
inline constexpr const char* alternativeExtension = ".xml";

// The user preset folder "Presets" under the user data folder; not created here.
juce::File getUserPresetFolder();

// The snap-group folder "Snap Groups" under the user data folder, created on every call.
juce::File getSnapGroupFolder();

// The longest name (in UTF-8 bytes) that leaves room for the longer of our extensions within the
// 255 bytes a file name may have.
inline constexpr int maxFileNameStemBytes = 255 - 13;

// A name usable as a file name on every system SORBEL runs on: path and wildcard characters and
// control characters become "-", blanks and trailing dots go, a name longer than
// maxFileNameStemBytes is cut at a character, a leading "~" (which file paths read as a home
// folder) becomes "-", device names (CON, LPT9 ...) get a trailing "_". May be empty: callers
// must test the result.
juce::String makeSafeFileName (const juce::String& name);

// The same, with what was changed in words for the user (nothing when only blanks at the ends
// went, which a name field drops anyway).
struct SafeFileName
{
    juce::String name;
    juce::StringArray changes;
};
SafeFileName makeSafeFileNameExplained (const juce::String& name);

// The file for a name in a folder: name + extension when it exists, else name + ".xml" when that
// exists, else name + extension. The name is made safe first, so it never leaves the folder.
juce::File resolvePresetFile (const juce::File& folder, const juce::String& name, const juce::String& extension);

bool userPresetExists (const juce::String& name);
bool snapGroupExists (const juce::String& name);

// One listed file: the name shown (the file name without its extension) and the file itself.
struct NamedFile
{
    juce::String name;
    juce::File file;
};

// Files directly in a folder ending with the extension or ".xml", sorted by name without regard
// to case (for equal names the kind's own extension first). Every file is listed once.
std::vector<NamedFile> listNamedFiles (const juce::File& folder, const juce::String& extension);

std::vector<NamedFile> listUserPresetFiles();
std::vector<NamedFile> listSnapGroupFiles();

// The snap-group file for a name (see resolvePresetFile).
juce::File getSnapGroupFile (const juce::String& name);

// Deletes one snap-group file; true when it existed as a file and is gone.
bool deleteSnapGroupFile (const juce::File& file);

// Writes the element as XML text (header, CR LF, lines wrapped at 60 columns) into a temporary
// file beside the target and then moves it over the target, so a failed write leaves any old file
// as it was. False when the target is a folder or any step fails.
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& element);

// What a save of a preset or snap group under a name did.
struct FileSaveOutcome
{
    enum class Status
    {
        saved,
        unusableName,   // nothing of the name is left as a file name ("..", "   ")
        folderMissing,  // the folder is not there and could not be made
        folderReadOnly, // the folder refuses new files
        writeFailed,    // the file itself could not be written (a folder in its place, a full disc)
        nothingToSave   // a snap group with every slot empty
    };

    Status status = Status::unusableName;
    juce::String savedName;        // the file's name without extension, as the menus list it
    juce::StringArray nameChanges; // what was changed to make that name from the one given
    juce::File file;               // the file written or tried

    bool saved() const noexcept { return status == Status::saved; }
    explicit operator bool() const noexcept { return saved(); }
};

// Writes the element as "<safe name><extension>" in the folder (made when missing) with
// replaceFileWithXml and says how that went.
FileSaveOutcome saveXmlUnderName (const juce::File& folder, const juce::String& name, const juce::String& extension,
                                  const juce::XmlElement& element);
} // namespace sorbel
