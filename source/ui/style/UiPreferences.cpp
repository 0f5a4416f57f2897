#include "ui/style/UiPreferences.h"

#include "platform/EfficiencyCores.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <cstdlib>

namespace sorbel
{
namespace
{
constexpr std::size_t switchFileBytes = 4096;
} // namespace

juce::File getTipsSettingFile()
{
    // Beside "eqthreads.txt", in the per-user settings folder.
    return sorbel::getSettingsFolder().getChildFile ("tips.txt");
}

bool readTipsSetting (const juce::File& file)
{
    // A one-word file: anything that is no regular file of a few bytes counts as absent.
    const auto text = sorbel::readRegularTextFile (file, switchFileBytes);
    return ! (text.has_value() && text->trim() == "off");
}

bool areTipsEnabled()
{
    return readTipsSetting (getTipsSettingFile());
}

bool setTipsEnabled (bool enabled)
{
    const auto target = getTipsSettingFile();
    if (! target.getParentDirectory().createDirectory())
        return false;

    const juce::String content (enabled ? "on\r\n" : "off\r\n");
    return sorbel::replaceFileAtomically (target, content.toRawUTF8(), content.getNumBytesAsUTF8());
}

void setTipKey (juce::Component& component, const juce::String& key)
{
    component.getProperties().set ("tipKey", key);
}

juce::File getEfficiencyCoreSettingFile()
{
    return sorbel::getSettingsFolder().getChildFile ("ecore.txt");
}

bool readEfficiencyCoreSwitch (const juce::File& file)
{
    const auto text = sorbel::readRegularTextFile (file, switchFileBytes);
    if (! text.has_value())
        return false;

    // A decimal integer and nothing else: an optional sign, then digits, at least one not 0.
    const auto trimmed = text->trim(); // the pointer below walks this string: it must outlive it
    auto p = trimmed.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    if (p.isEmpty())
        return false;

    bool nonZero = false;
    for (; ! p.isEmpty(); ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        nonZero = nonZero || *p != '0';
    }
    return nonZero;
}

bool pinWorkerToEfficiencyCores (const juce::File& switchFile, const juce::File& sysfsRoot)
{
    return readEfficiencyCoreSwitch (switchFile) && sorbel::pinCurrentThreadToEfficiencyCores (sysfsRoot);
}

void pinWorkerToEfficiencyCores()
{
    pinWorkerToEfficiencyCores (getEfficiencyCoreSettingFile(), sorbel::getSysfsRoot());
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
    return sorbel::getHomeFolder().getChildFile ("SORBEL_win");
}

bool readRectangleBlitSwitch (const juce::File& file)
{
    const auto text = sorbel::readRegularTextFile (file, switchFileBytes);
    return ! (text.has_value() && text->trim() == "0");
}

bool isStringsCacheEnabled()
{
    static const bool enabled = readRectangleBlitSwitch (getRendererMarkerFolder().getChildFile ("strings.txt"));
    return enabled;
}
} // namespace sorbel
