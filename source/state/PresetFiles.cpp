#include "state/PresetFiles.h"

#include "platform/Folders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace sorbel::state
{
namespace
{
// Twelve random hexadecimal digits from the system's random source.
juce::String randomToken()
{
    std::uint64_t value = 0;
    if (::getrandom (&value, sizeof (value), 0) != static_cast<ssize_t> (sizeof (value)))
        value = static_cast<std::uint64_t> (juce::Random::getSystemRandom().nextInt64()) ^ static_cast<std::uint64_t> (juce::Time::getHighResolutionTicks());

    return juce::String::toHexString (static_cast<juce::int64> (value & 0xffffffffffffull)).paddedLeft ('0', 12);
}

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

// A name that is already a single file-name component, so it can be tried as it stands.
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}
} // namespace

juce::File getUserPresetFolder()
{
    return platform::getUserDataFolder().getChildFile ("Presets");
}

juce::File getSnapGroupFolder()
{
    const auto folder = platform::getUserDataFolder().getChildFile ("Snap Groups");
    folder.createDirectory();
    return folder;
}

juce::String makeSafeFileName (const juce::String& name)
{
    juce::String cleaned;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        cleaned += isForbiddenInFileName (*p) ? juce::juce_wchar ('-') : *p;

    cleaned = cleaned.trim();

    while (cleaned.endsWithChar ('.'))
        cleaned = cleaned.dropLastCharacters (1).trim();

    if (isDeviceName (cleaned))
        cleaned << "_";

    return cleaned;
}

juce::File resolvePresetFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    juce::StringArray bases;

    if (isPlainFileName (name))
        bases.add (name);

    const auto safe = makeSafeFileName (name);
    if (safe.isEmpty())
        return {};

    bases.addIfNotAlreadyThere (safe);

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
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::MemoryOutputStream text;
    element.writeTo (text);

    return replaceFileAtomically (target, text.getData(), text.getDataSize());
}

bool replaceFileAtomically (const juce::File& target, const void* data, std::size_t size)
{
    // A hidden name with its own extension, so that no listing shows a write in progress or one
    // that a crash cut short; a random part, so that nobody can plant a link there in advance.
    // O_EXCL and O_NOFOLLOW refuse whatever is there anyway (a dangling link would otherwise make
    // the write create the link's target, outside the folder).
    const auto folder = target.getParentDirectory();
    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile ("." + target.getFileName() + "." + randomToken() + ".part");
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    std::size_t written = 0;
    bool ok = true;

    while (ok && written < size)
    {
        const auto n = ::write (fd, bytes + written, size - written);

        if (n < 0 && errno == EINTR)
            continue;

        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t> (n);
    }

    ok = ok && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;

    // rename() replaces the target itself, even when the target is a link, and never follows one.
    if (ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return false;
}
} // namespace sorbel::state
