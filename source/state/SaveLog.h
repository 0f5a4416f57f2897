#pragma once

#include <juce_core/juce_core.h>

// The developer's save-timing log: when the marker file "sorbel_save_on" exists in the per-user
// settings folder, every state save appends one line to "sorbel_save.log" beside it. Both live
// in a folder only the user can write; the log is opened without following a link. Any thread
// but the audio thread.
namespace sorbel
{
// Whether the marker is there (sorbel::isMarkerFile: a regular file, not a link, FIFO or
// folder); looked up once per process.
bool isSaveLogEnabled();

// Appends the line and CR LF to the log in the settings folder (when enabled).
void appendSaveLogLine (const juce::String& line);

// Appends the line and CR LF to "sorbel_save.log" in a folder, creating the file with owner-only
// permissions; false when the file cannot be opened (a link or anything but a regular file is
// never written through).
bool appendSaveLogLineIn (const juce::File& folder, const juce::String& line);
} // namespace sorbel
