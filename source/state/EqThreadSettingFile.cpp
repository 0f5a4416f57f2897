#include "state/EqThreadSettingFile.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sorbel
{
namespace
{
// A setting of one word; anything larger is not ours.
constexpr std::size_t maxFileBytes = 4096;

bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}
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
    const auto text = platform::readRegularTextFile (file, maxFileBytes);
    return text.has_value() ? parseEqThreadMode (*text) : eqThreadsAuto;
}

bool writeEqThreadModeFile (const juce::File& file, int mode)
{
    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
        return false;

    const juce::String text = juce::String (eqThreadModeWord (mode)) + "\r\n";
    const auto bytes = text.toStdString();

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto temporary = folder.getChildFile ("." + file.getFileName() + "."
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }

        const bool written = writeAll (fd, bytes.data(), bytes.size()) && ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        // rename() replaces the name itself: a link at the target is dropped, not written through.
        if (written && closed && std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
            return true;

        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }
    return false;
}
} // namespace sorbel
