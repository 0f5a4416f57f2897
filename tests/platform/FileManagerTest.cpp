// Opening a folder in the file manager: the opener gets the path as one argument, untouched by any
// shell, whatever characters the path holds.

#include "platform/FileManager.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

        EXPECT_EQ (sorbel::platform::folderOpenerArguments (folder), juce::StringArray (juce::String ("xdg-open"), folder.getFullPathName()));
        ASSERT_TRUE (sorbel::platform::openFolderInFileManager (folder));
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray (folder.getFullPathName())) << name;
    }
}
