#pragma once

#include <juce_core/juce_core.h>

// Showing a folder in the desktop's file manager. Message thread.
namespace sorbel::platform
{
// The argument vector that opens a folder: the opener ("xdg-open") and the folder's full path as
// one argument, so no shell ever reads the path (quotes, "$" and blanks in it stay literal).
juce::StringArray folderOpenerArguments (const juce::File& folder);

// Starts the opener for the folder without waiting for it. False when it could not be started.
// Openers that have finished are reaped at the next call, so none lingers as a zombie for long.
bool openFolderInFileManager (const juce::File& folder);
} // namespace sorbel::platform
