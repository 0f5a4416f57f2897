#include "platform/FileManager.h"

#include <memory>
#include <vector>

namespace sorbel::platform
{
juce::StringArray folderOpenerArguments (const juce::File& folder)
{
    return { "xdg-open", folder.getFullPathName() };
}

bool openFolderInFileManager (const juce::File& folder)
{
    // JUCE's own revealToUser builds a /bin/sh command line around the path; an argument vector
    // goes straight to execvp.
    static std::vector<std::unique_ptr<juce::ChildProcess>> openers;

    // isRunning waits for a finished child without blocking, which reaps it.
    openers.erase (std::remove_if (openers.begin(), openers.end(), [] (const auto& p) { return ! p->isRunning(); }),
                   openers.end());

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (folderOpenerArguments (folder), 0))
        return false;

    openers.push_back (std::move (process));
    return true;
}
} // namespace sorbel::platform
