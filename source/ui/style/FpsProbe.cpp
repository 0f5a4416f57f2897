/*
 * Counts events under their tags, from whichever threads report them, and turns the totals into
 * one text report. The first call looks for the marker and settles the state; later calls add to a
 * fixed slot table under one mutex. No timer runs: the report comes from the first call arriving
 * more than 15 s after counting began, so a process that goes quiet earlier leaves none.
 */
#include "ui/style/FpsProbe.h"

#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel
{
FpsProbe::FpsProbe (juce::File markerIn, juce::File reportIn, std::function<double()> clockIn)
    : marker (std::move (markerIn)), report (std::move (reportIn)), clock (std::move (clockIn))
{
}

double FpsProbe::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void FpsProbe::log (const char* tag, double durationMs)
{
    if (state.load() == disabledState || tag == nullptr)
        return;

    juce::String text;
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (state.load() == undecidedState)
        {
            const bool on = sorbel::isMarkerFile (marker);
            state.store (on ? enabledState : disabledState);
            if (! on)
                return;
            startMs = now();
        }

        // The slot keeps the caller's pointer, not a copy, so the text must outlive the probe.
        // Comparing addresses first is cheap; strcmp then joins equal texts stored at different
        // addresses.
        for (auto& slot : slots)
        {
            if (slot.tag == nullptr)
                slot.tag = tag;
            else if (slot.tag != tag && std::strcmp (slot.tag, tag) != 0)
                continue;

            ++slot.count;
            slot.totalMs += durationMs;
            break;
        }

        const auto elapsed = now() - startMs;
        if (written || elapsed <= reportAfterMs)
            return;

        // Set under the lock before the file is written, so a failed write is not retried.
        written = true;
        text = buildReport (elapsed);
    }

    writeReport (report, text);
}

juce::String FpsProbe::buildReport (double elapsedMs) const
{
    const auto seconds = elapsedMs / 1000.0;
    juce::String text;
    text << "SORBEL fps probe, " << juce::String (seconds, 1) << " s\r\n";
    for (const auto& slot : slots)
    {
        if (slot.tag == nullptr)
            break;
        // 900 events over 15 s print as 60.0 /s.
        text << "  " << juce::String (slot.tag).paddedRight (' ', 20) << juce::String (slot.count / seconds, 1) << " /s";
        if (slot.totalMs > 0.0)
            text << "   avg " << juce::String (slot.totalMs / juce::jmax (1, slot.count), 2) << " ms";
        text << "\r\n";
    }
    return text;
}

bool FpsProbe::writeReport (const juce::File& file, const juce::String& text)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    // lstat looks at a link itself, so a link to a folder is unlinked, not taken for a folder.
    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        // A folder of that name is someone's folder: it is never deleted, and no report is written.
        if (S_ISDIR (info.st_mode))
            return false;

        ::unlink (path.toRawUTF8());
    }

    // If the unlink failed or something new took the path meanwhile, O_EXCL makes the open fail.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;

    const auto size = static_cast<ssize_t> (text.getNumBytesAsUTF8());
    const bool ok = ::write (fd, text.toRawUTF8(), static_cast<size_t> (size)) == size;
    ::close (fd);
    return ok;
}

void logFpsProbe (const char* tag, double durationMs)
{
    static FpsProbe probe (sorbel::getSettingsFolder().getChildFile ("sorbel_fps_on"),
                           sorbel::getSettingsFolder().getChildFile ("sorbel_fps.log"));
    probe.log (tag, durationMs);
}
} // namespace sorbel
