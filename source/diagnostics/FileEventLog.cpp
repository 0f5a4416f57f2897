/*
 * Keeps a bounded, process-wide list of lines about file events. logFileEvent passes each event to
 * the one shared log, whose append formats the line and stores it under the lock that getLines
 * also takes.
 */
#include "diagnostics/FileEventLog.h"

namespace sorbel
{
juce::String FileEventLog::formatLine (juce::Time when, const juce::String& label, const juce::File& file,
                                       const juce::String& detail)
{
    // The name after the last separator of either kind: a path written on another system still
    // loses its folders, which may hold the user's name.
    const auto path = file.getFullPathName();
    // Without a separator both searches give -1, so the name starts at 0 and the whole text is
    // kept.
    const auto name = path.substring (std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    const bool present = path.isNotEmpty() && file.existsAsFile();

    auto line = when.formatted ("%H:%M:%S") + "  " + label + "  name=\"" + name + "\"  exists=" + (present ? "y" : "n")
                + "  bytes=" + juce::String (present ? file.getSize() : 0);
    if (detail.isNotEmpty())
        line << "  " << detail;
    return line;
}

void FileEventLog::append (const juce::String& label, const juce::File& file, const juce::String& detail)
{
    // Formatting asks the disk about the file, so it happens before the lock is taken and holds up
    // no other thread.
    const auto line = formatLine (juce::Time::getCurrentTime(), label, file, detail);

    const juce::ScopedLock sl (lock);
    lines.add (line);
    // Drops the oldest lines first.
    if (lines.size() > maxLines)
        lines.removeRange (0, lines.size() - maxLines);
}

juce::StringArray FileEventLog::getLines() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock.
    return lines;
}

FileEventLog& getFileEventLog()
{
    static FileEventLog log;
    return log;
}

void logFileEvent (const juce::String& label, const juce::File& file, const juce::String& detail)
{
    getFileEventLog().append (label, file, detail);
}
} // namespace sorbel
