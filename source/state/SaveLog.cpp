/*
 * Appends text lines to a log file once a marker file has switched logging on. appendSaveLogLine
 * asks the switch and passes the settings folder to appendSaveLogLineIn, which opens, checks,
 * writes and closes within one call.
 */
#include "state/SaveLog.h"

#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel
{
bool isSaveLogEnabled()
{
    // Initialised by the first call, so a marker added or removed later counts from the next
    // process start.
    static const bool enabled = sorbel::isMarkerFile (sorbel::getSettingsFolder().getChildFile ("sorbel_save_on"));
    return enabled;
}

void appendSaveLogLine (const juce::String& line)
{
    if (isSaveLogEnabled())
        appendSaveLogLineIn (sorbel::getSettingsFolder(), line);
}

bool appendSaveLogLineIn (const juce::File& folder, const juce::String& line)
{
    const auto path = folder.getChildFile ("sorbel_save.log").getFullPathName();
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;

    // Checks the opened descriptor, not the path, so the file checked is the file written.
    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    if (ok)
    {
        const auto text = line + "\r\n";
        const auto* bytes = text.toRawUTF8();
        const auto size = static_cast<ssize_t> (text.getNumBytesAsUTF8());
        // Text and line end go out in one write; a short count is a failure.
        ok = ::write (fd, bytes, static_cast<size_t> (size)) == size;
    }

    ::close (fd);
    return ok;
}
} // namespace sorbel
