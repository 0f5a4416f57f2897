#pragma once

#include <juce_core/juce_core.h>

// Starting desktop helpers (the file manager, the document opener) from the editor. Message thread.
namespace sorbel
{
// The argument vector that opens a folder: the opener ("xdg-open") and the folder's full path as
// one argument, so no shell ever reads the path (quotes, "$" and blanks in it stay literal).
juce::StringArray folderOpenerArguments (const juce::File& folder);

// Starts a program (searched on PATH) with these arguments and does not wait for it. No shell
// reads them. The program inherits none of the host's open files, sockets or pipes: its standard
// input, output and error are /dev/null and nothing else is open. False when it could not be
// started. Programs that have finished are reaped at the next call, so none lingers as a zombie.
bool launchDetached (const juce::StringArray& arguments);

// launchDetached with folderOpenerArguments.
bool openFolderInFileManager (const juce::File& folder);
} // namespace sorbel
