// Opening a folder in the file manager: the opener gets the path as one argument, untouched by any
// shell, whatever characters the path holds.

#include "platform/FileManager.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorbel;

namespace sorbel::test
{
// Puts a stand-in "xdg-open" first on PATH that writes each argument it gets on a line of its own
// into a file, and takes it away again.
struct FakeOpener
{
    FakeOpener()
    {
        folder = testHome().getChildFile ("fake-opener");
        folder.createDirectory();
        record = folder.getChildFile ("arguments.txt");
        record.deleteFile();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName()
                                + "'; done\nprintf 'end\\n' >> '" + record.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        const char* path = std::getenv ("PATH");
        oldPath = path != nullptr ? path : "";
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~FakeOpener() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    // The arguments of the first run, once it has ended (empty after 5 s without one).
    juce::StringArray waitForArguments() const
    {
        for (int i = 0; i < 500; ++i)
        {
            auto lines = juce::StringArray::fromLines (record.loadFileAsString());
            lines.removeEmptyStrings (false);
            if (const auto end = lines.indexOf ("end"); end >= 0)
            {
                lines.removeRange (end, lines.size());
                return lines;
            }
            juce::Thread::sleep (10);
        }
        return {};
    }

    juce::File folder, record;
    juce::String oldPath;
};
} // namespace sorbel::test

TEST (FileManager, TheOpenerGetsTheFolderAsOneLiteralArgument)
{
    sorbel::test::FakeOpener opener;

    // Each name would be split, expanded or run by a shell that read it.
    for (const char* name : { "VELT Audio", "quote \" and 'single'", "$HOME `id` $(id)", "semi; colon & amp" })
    {
        opener.record.deleteFile();
        const auto folder = sorbel::test::testHome().getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());

        EXPECT_EQ (sorbel::folderOpenerArguments (folder), juce::StringArray (juce::String ("xdg-open"), folder.getFullPathName()));
        ASSERT_TRUE (sorbel::openFolderInFileManager (folder));
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray (folder.getFullPathName())) << name;
    }
}

// A host keeps its display connection, project files and pipes open without close-on-exec. A helper
// the editor starts may outlive the editor and the host: it must hold none of them.
TEST (FileManager, AStartedHelperHoldsOnlyItsStandardStreamsAndNoneOfTheHostsFiles)
{
    sorbel::test::FakeOpener opener;
    // The stand-in lists what its shell has open instead of its arguments.
    const auto script = opener.folder.getChildFile ("xdg-open");
    const auto record = opener.record.getFullPathName();
    script.replaceWithText ("#!/bin/sh\nfor f in /proc/$$/fd/*; do printf '%s=%s\\n' \"${f##*/}\" \"$(readlink \"$f\")\"; done > '"
                                + record + ".part'\nmv '" + record + ".part' '" + record + "'\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    const auto hostFile = sorbel::test::testHome().getChildFile ("host-project.bin");
    ASSERT_TRUE (hostFile.replaceWithText ("project"));
    const int fileDescriptor = ::open (hostFile.getFullPathName().toRawUTF8(), O_RDONLY); // no close-on-exec
    int pipeDescriptors[2] = { -1, -1 };
    ASSERT_GE (fileDescriptor, 0);
    ASSERT_EQ (::pipe (pipeDescriptors), 0);

    struct stat pipeInfo {};
    ASSERT_EQ (::fstat (pipeDescriptors[0], &pipeInfo), 0);
    const auto pipeName = "pipe:[" + juce::String (static_cast<juce::int64> (pipeInfo.st_ino)) + "]";

    const std::function<bool()> starts[] = {
        [] { return sorbel::openFolderInFileManager (sorbel::test::testHome()); },
        [] { return sorbel::launchDetached ({ "xdg-open", "document.html" }); },
    };

    for (size_t i = 0; i < std::size (starts); ++i)
    {
        opener.record.deleteFile();
        ASSERT_TRUE (starts[i]());

        juce::StringArray open;
        for (int wait = 0; wait < 500 && open.isEmpty(); ++wait)
        {
            juce::Thread::sleep (10);
            open = juce::StringArray::fromLines (opener.record.loadFileAsString());
            open.removeEmptyStrings();
        }
        ASSERT_FALSE (open.isEmpty()) << "start " << i;

        EXPECT_TRUE (open.contains ("0=/dev/null")) << open.joinIntoString (" ");
        for (const auto& entry : open)
        {
            EXPECT_FALSE (entry.endsWith (hostFile.getFullPathName())) << "start " << i << ": " << entry;
            EXPECT_FALSE (entry.endsWith (pipeName)) << "start " << i << ": " << entry;
        }
    }

    ::close (fileDescriptor);
    ::close (pipeDescriptors[0]);
    ::close (pipeDescriptors[1]);
}
