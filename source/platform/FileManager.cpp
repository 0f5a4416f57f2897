#include "platform/FileManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace sorbel
{
juce::StringArray folderOpenerArguments (const juce::File& folder)
{
    return { "xdg-open", folder.getFullPathName() };
}

bool launchDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // Children started earlier that have ended, waited for without blocking.
    static std::vector<pid_t> started;
    started.erase (std::remove_if (started.begin(), started.end(),
                                   [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) != 0; }),
                   started.end());

    std::vector<std::string> words;
    for (const auto& a : arguments)
        words.emplace_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    // A host holds its display connection, project files and pipes open without close-on-exec; a
    // helper that outlives the editor must not keep them (nor read the host's terminal).
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init (&files) != 0)
        return false;
    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&files);
        return false;
    }

    bool ready = posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0) == 0
                 && posix_spawn_file_actions_addopen (&files, 1, "/dev/null", O_WRONLY, 0) == 0
                 && posix_spawn_file_actions_adddup2 (&files, 1, 2) == 0
                 && posix_spawn_file_actions_addclosefrom_np (&files, 3) == 0;

    // The host's blocked signals and ignored SIGPIPE are its own business, not the helper's.
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    ready = ready && posix_spawnattr_setsigmask (&attributes, &none) == 0
            && posix_spawnattr_setsigdefault (&attributes, &defaults) == 0
            && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

    pid_t pid = 0;
    const bool launched = ready && ::posix_spawnp (&pid, argv[0], &files, &attributes, argv.data(), environ) == 0;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&files);

    if (launched)
        started.push_back (pid);
    return launched;
}

bool openFolderInFileManager (const juce::File& folder)
{
    return launchDetached (folderOpenerArguments (folder));
}
} // namespace sorbel
