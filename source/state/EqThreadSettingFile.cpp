/*
 * Turns the helper-thread setting into one word of text and back, with every number clamped and
 * every unknown word read as auto, so a bad file or value still yields a usable mode.
 */
#include "state/EqThreadSettingFile.h"

#include "platform/RegularFile.h"

namespace sorbel
{
namespace
{
// A setting of one word; anything larger is not ours.
constexpr std::size_t maxFileBytes = 4096;
} // namespace

int clampEqThreadMode (int mode) noexcept
{
    return mode < eqThreadsAuto ? eqThreadsAuto : mode > eqThreadsOff ? eqThreadsOff : mode;
}

const char* eqThreadModeWord (int mode) noexcept
{
    switch (clampEqThreadMode (mode))
    {
        case eqThreadsOn:  return "on";
        case eqThreadsOff: return "off";
        default:           return "auto";
    }
}

int parseEqThreadMode (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();
    return word == "on" ? eqThreadsOn : word == "off" ? eqThreadsOff : eqThreadsAuto;
}

int readEqThreadModeFile (const juce::File& file)
{
    const auto text = sorbel::readRegularTextFile (file, maxFileBytes);
    // A failed read arrives as an empty optional and gives the same answer as an unknown word, so
    // callers cannot tell the two apart.
    return text.has_value() ? parseEqThreadMode (*text) : eqThreadsAuto;
}

bool writeEqThreadModeFile (const juce::File& file, int mode)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto text = juce::String (eqThreadModeWord (mode)) + "\r\n";
    return sorbel::replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace sorbel
