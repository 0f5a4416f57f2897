#pragma once

#include <juce_core/juce_core.h>

// The process-wide record of preset and snap-group files that failed to load: at most the last 40
// lines, shared by every instance, kept so that a saved diagnostic log can show what the program
// saw on disk when a user says a file "could not be read". Lines name a file, never its folder.
namespace sorbel
{
class FileEventLog
{
public:
    static constexpr int maxLines = 40;

    // Appends "HH:MM:SS  <label>  name="<file name>"  exists=y|n  bytes=<size>[  <detail>]" and
    // drops the oldest lines beyond maxLines. Any thread but the audio thread.
    void append (const juce::String& label, const juce::File& file, const juce::String& detail);

    // The lines, oldest first. Any thread.
    juce::StringArray getLines() const;

    // The line append would write for this moment (local time). Any thread.
    static juce::String formatLine (juce::Time when, const juce::String& label, const juce::File& file,
                                    const juce::String& detail);

private:
    mutable juce::CriticalSection lock;
    juce::StringArray lines;
};

// The one file-event log of this process, created on first use.
FileEventLog& getFileEventLog();

// Appends one line to the process-wide file-event log.
void logFileEvent (const juce::String& label, const juce::File& file, const juce::String& detail);
} // namespace sorbel
