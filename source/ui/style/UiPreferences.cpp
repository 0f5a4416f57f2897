#include "ui/style/UiPreferences.h"

#include "platform/Folders.h"

#include <cstdlib>

namespace sorbel::ui
{
juce::File getTipsSettingFile()
{
    // Beside "eqthreads.txt", in the per-user settings folder.
    return platform::getSettingsFolder().getChildFile ("tips.txt");
}

bool areTipsEnabled()
{
    const auto file = getTipsSettingFile();
    if (! file.existsAsFile() || file.getSize() > 4096)
        return true;

    return file.loadFileAsString().trim() != "off";
}

bool setTipsEnabled (bool enabled)
{
    const auto target = getTipsSettingFile();
    if (! target.getParentDirectory().createDirectory() || target.isDirectory())
        return false;

    // A hidden sibling, so that a write cut short never stands in the target's place.
    const juce::String content (enabled ? "on\r\n" : "off\r\n");
    juce::TemporaryFile temporary (target, target.getSiblingFile ("." + target.getFileName() + ".part").getNonexistentSibling (false));
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;

        stream.writeText (content, false, false, nullptr);
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }

    // A short write (a full disc, a file-size limit) is not reported as an error by the stream.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (content.getNumBytesAsUTF8()))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

void setTipKey (juce::Component& component, const juce::String& key)
{
    component.getProperties().set ("tipKey", key);
}

void pinWorkerToEfficiencyCores()
{
}

bool isEnvZero (const char* variableName)
{
    const char* text = std::getenv (variableName);
    if (text == nullptr)
        return false;

    // A decimal integer as strtol reads it (leading white space, one sign, then digits; no digits
    // read as 0), without its overflow to LONG_MAX: zero exactly when every digit is '0'.
    auto* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            return false;

    return true;
}

juce::File getRendererMarkerFolder()
{
    return platform::getHomeFolder().getChildFile ("SORBEL_win");
}

bool isEagerImageCopyRequested()
{
    static const bool requested = getRendererMarkerFolder().getChildFile ("eagerimg.txt").existsAsFile();
    return requested;
}

bool isRectangleBlitEnabled()
{
    static const bool enabled = [] {
        const auto file = getRendererMarkerFolder().getChildFile ("blitrects.txt");
        return ! (file.existsAsFile() && file.getSize() <= 4096 && file.loadFileAsString().trim() == "0");
    }();
    return enabled;
}
} // namespace sorbel::ui
