/*
 * Maps the names users type to files on disk and back, and writes XML documents there. Saving
 * cleans the name and writes only under the cleaned form, while finding also tries the name as it
 * stands, so files whose names cleaning would alter can still be opened. Writing goes through one
 * function that replaces a whole file; the save on top of it makes the folder and sorts failures
 * into a status.
 */
#include "state/PresetFiles.h"

#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>

namespace sorbel
{
namespace
{
bool isForbiddenInFileName (juce::juce_wchar c)
{
    return c < 32 || juce::String ("\\/:*?\"<>|").containsChar (c);
}

bool isDeviceName (const juce::String& name)
{
    static const std::array<const char*, 22> deviceNames {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"
    };

    return std::any_of (deviceNames.begin(), deviceNames.end(),
                        [&] (const char* device) { return name.equalsIgnoreCase (device); });
}

// A name that is already a single file-name component, so it can be tried as it stands (a
// leading "~" would make JUCE read it as a path from a home folder).
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/') && ! name.startsWithChar ('~');
}
} // namespace

juce::File getUserPresetFolder()
{
    return sorbel::getUserDataFolder().getChildFile ("Presets");
}

juce::File getSnapGroupFolder()
{
    const auto folder = sorbel::getUserDataFolder().getChildFile ("Snap Groups");
    folder.createDirectory();
    return folder;
}

// The steps run in a fixed order: replace characters, trim, cut, trim again, then the leading "~"
// and device names. The last two test the finished name: "CON." is a device name only once its dot
// is gone, and becomes "CON_". A name such as ".." ends up empty.
SafeFileName makeSafeFileNameExplained (const juce::String& name)
{
    SafeFileName result;
    auto& cleaned = result.name;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());

    bool replaced = false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const bool forbidden = isForbiddenInFileName (*p);
        replaced = replaced || forbidden;
        cleaned += forbidden ? juce::juce_wchar ('-') : *p;
    }

    if (replaced)
        result.changes.add ("characters a file name cannot hold became \"-\"");

    // Blanks and dots can alternate, so each dropped dot is followed by another trim: "a. ."
    // becomes "a.", then "a". The result tells only whether a dot went, as lost blanks are not
    // reported.
    const auto dropTrailingDots = [&cleaned]
    {
        bool dropped = false;
        cleaned = cleaned.trim();
        while (cleaned.endsWithChar ('.'))
        {
            cleaned = cleaned.dropLastCharacters (1).trim();
            dropped = true;
        }
        return dropped;
    };

    bool droppedDots = dropTrailingDots();

    if (static_cast<int> (cleaned.getNumBytesAsUTF8()) > maxFileNameStemBytes)
    {
        // Cut at a character, never inside one.
        auto end = cleaned.getCharPointer();
        // Steps over whole characters and compares the byte offset after each one: with three-byte
        // characters, 80 fit in 240 bytes and the 81st would reach 243, past the limit of 242.
        for (auto p = end; ! p.isEmpty(); ++p)
        {
            auto next = p;
            ++next;
            if (static_cast<int> (next.getAddress() - cleaned.getCharPointer().getAddress()) > maxFileNameStemBytes)
                break;
            end = next;
        }
        cleaned = juce::String (cleaned.getCharPointer(), end);
        result.changes.add ("it was cut to " + juce::String (maxFileNameStemBytes) + " bytes, the most a file name holds");
        // The cut can expose a new blank or dot at the end, so the cleaning runs again. It stands
        // left of the || because it must run even when dots were dropped before.
        droppedDots = dropTrailingDots() || droppedDots;
    }

    if (droppedDots)
        result.changes.add ("dots at the end were dropped");

    if (cleaned.startsWithChar ('~'))
    {
        cleaned = "-" + cleaned.substring (1);
        result.changes.add ("a leading \"~\" (a home folder in a path) became \"-\"");
    }

    if (isDeviceName (cleaned))
    {
        cleaned << "_";
        result.changes.add ("\"" + cleaned.dropLastCharacters (1) + "\" names a device on Windows: \"_\" was added");
    }

    return result;
}

juce::String makeSafeFileName (const juce::String& name)
{
    return makeSafeFileNameExplained (name).name;
}

juce::File resolvePresetFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    juce::StringArray bases;

    if (isPlainFileName (name))
        bases.add (name);

    const auto safe = makeSafeFileName (name);
    // An unusable name gives an empty File, for which existsAsFile is false, so lookups simply
    // miss.
    if (safe.isEmpty())
        return {};

    bases.addIfNotAlreadyThere (safe);

    // The extension is the outer loop, so both spellings are tried with the kind's own extension
    // before ".xml". For "a:b" that means "a:b" and "a-b" with the first extension, then both with
    // ".xml".
    for (const auto& suffix : { extension, juce::String (alternativeExtension) })
        for (const auto& base : bases)
            if (const auto file = folder.getChildFile (base + suffix); file.existsAsFile())
                return file;

    return folder.getChildFile (safe + extension);
}

bool userPresetExists (const juce::String& name)
{
    return resolvePresetFile (getUserPresetFolder(), name, presetExtension).existsAsFile();
}

bool snapGroupExists (const juce::String& name)
{
    return resolvePresetFile (getSnapGroupFolder(), name, snapGroupExtension).existsAsFile();
}

std::vector<NamedFile> listNamedFiles (const juce::File& folder, const juce::String& extension)
{
    std::vector<NamedFile> result;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension + ";*" + alternativeExtension))
        result.push_back ({ file.getFileNameWithoutExtension(), file });

    std::sort (result.begin(), result.end(), [&extension] (const NamedFile& a, const NamedFile& b)
    {
        if (const auto order = a.name.compareIgnoreCase (b.name); order != 0)
            return order < 0;

        // Names that differ only in case still need a fixed order, and the extension test below is
        // then left for exactly equal names.
        if (const auto order = a.name.compare (b.name); order != 0)
            return order < 0;

        return a.file.hasFileExtension (extension) && ! b.file.hasFileExtension (extension);
    });

    return result;
}

std::vector<NamedFile> listUserPresetFiles()
{
    return listNamedFiles (getUserPresetFolder(), presetExtension);
}

std::vector<NamedFile> listSnapGroupFiles()
{
    return listNamedFiles (getSnapGroupFolder(), snapGroupExtension);
}

juce::File getSnapGroupFile (const juce::String& name)
{
    return resolvePresetFile (getSnapGroupFolder(), name, snapGroupExtension);
}

bool deleteSnapGroupFile (const juce::File& file)
{
    return file.existsAsFile() && file.deleteFile();
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& element)
{
    // The parent folder must already be there; saveXmlUnderName makes it before calling.
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::MemoryOutputStream text;
    element.writeTo (text);

    return replaceFileAtomically (target, text.getData(), text.getDataSize());
}

FileSaveOutcome saveXmlUnderName (const juce::File& folder, const juce::String& name, const juce::String& extension,
                                  const juce::XmlElement& element)
{
    using Status = FileSaveOutcome::Status;

    FileSaveOutcome outcome;
    auto safe = makeSafeFileNameExplained (name);
    outcome.savedName = safe.name;
    outcome.nameChanges = std::move (safe.changes);

    // The outcome starts as unusableName, so this early return already carries the right status.
    if (outcome.savedName.isEmpty())
        return outcome;

    outcome.file = folder.getChildFile (outcome.savedName + extension);

    // Write access is asked about only after a failed write, and merely picks which reason to
    // report.
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        outcome.status = Status::folderMissing;
    else if (replaceFileWithXml (outcome.file, element))
        outcome.status = Status::saved;
    else
        outcome.status = folder.hasWriteAccess() ? Status::writeFailed : Status::folderReadOnly;

    return outcome;
}
} // namespace sorbel
