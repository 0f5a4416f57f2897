#include "platform/Folders.h"

#include "platform/RegularFile.h"

#include <cstdlib>

namespace sorbel
{
namespace
{
constexpr const char* companyFolder = "VELT Audio";
constexpr const char* productFolder = "SORBEL";

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// A path from user-dirs.dirs: "$HOME/Documents" or an absolute path; anything else is ignored.
juce::File resolveUserDirsPath (juce::String path)
{
    path = path.trim().unquoted();

    if (path.startsWith ("$HOME/"))
        return getHomeFolder().getChildFile (path.fromFirstOccurrenceOf ("/", false, false));

    if (path == "$HOME")
        return getHomeFolder();

    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return {};
}

juce::File configFolder()
{
    const auto xdg = environment ("XDG_CONFIG_HOME");
    if (xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);

    return getHomeFolder().getChildFile (".config");
}

// One of the user's named folders: the variable from the environment, else its line in
// user-dirs.dirs (read through the bounded reader: the file may be a FIFO or a link to a device),
// else the usual name under the home folder. An entry naming the home folder itself (what the
// desktop writes for a folder it switched off) counts as none.
juce::File userFolder (const char* variable, const char* usualName)
{
    const auto fromEnvironment = resolveUserDirsPath (environment (variable));
    if (fromEnvironment != juce::File())
        return fromEnvironment;

    // user-dirs.dirs is a small shell-style file of NAME="path" lines.
    if (const auto dirsFile = readRegularTextFile (configFolder().getChildFile ("user-dirs.dirs"), 64 * 1024))
    {
        juce::StringArray lines;
        lines.addLines (*dirsFile);

        const auto prefix = juce::String (variable) + "=";
        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();
            if (trimmed.startsWith (prefix))
            {
                const auto folder = resolveUserDirsPath (trimmed.fromFirstOccurrenceOf ("=", false, false));
                if (folder != juce::File() && folder != getHomeFolder())
                    return folder;
            }
        }
    }

    return getHomeFolder().getChildFile (usualName);
}
} // namespace

juce::File getHomeFolder()
{
    const auto home = environment ("HOME");
    if (home.isNotEmpty() && juce::File::isAbsolutePath (home))
        return juce::File (home);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File getDocumentsFolder()
{
    return userFolder ("XDG_DOCUMENTS_DIR", "Documents");
}

juce::File getDesktopFolder()
{
    return userFolder ("XDG_DESKTOP_DIR", "Desktop");
}

juce::File getSettingsFolder()
{
    return configFolder().getChildFile (companyFolder).getChildFile (productFolder);
}

juce::File getUserDataFolder()
{
    return getDocumentsFolder().getChildFile (companyFolder).getChildFile (productFolder);
}
} // namespace sorbel
