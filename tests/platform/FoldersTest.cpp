/*
 * Checks where the documents, user data and settings folders are placed, and that the clocks
 * advance plausibly. The folder tests work inside a test home that is cleared before and after
 * each one, and steer the lookup through a user-dirs file and an environment variable.
 */
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace sorbel;

class PlatformFolders : public ::testing::Test
{
protected:
    void SetUp() override { test::clearTestHome(); }

    void TearDown() override
    {
        // The environment belongs to the whole process and wins over the file, so a leftover value
        // would decide the result of later tests.
        unsetenv ("XDG_DOCUMENTS_DIR");
        test::clearTestHome();
    }

    static juce::File home() { return test::testHome(); }
};

TEST_F (PlatformFolders, DocumentsFollowTheUsersChoice)
{
    // Nothing configured: ~/Documents.
    EXPECT_EQ (sorbel::getDocumentsFolder(), home().getChildFile ("Documents"));

    // The desktop's user-dirs file, with $HOME expanded.
    const auto dirs = home().getChildFile (".config/user-dirs.dirs");
    dirs.getParentDirectory().createDirectory();
    // The comment and the desktop entry come first, so the documents entry has to be found by its
    // key and not by its position.
    dirs.replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ (sorbel::getDocumentsFolder(), home().getChildFile ("Dokumente"));

    // The environment wins over the file.
    setenv ("XDG_DOCUMENTS_DIR", home().getChildFile ("Papers").getFullPathName().toRawUTF8(), 1);
    // The file still names Dokumente here, so this result shows which source takes precedence.
    EXPECT_EQ (sorbel::getDocumentsFolder(), home().getChildFile ("Papers"));
    EXPECT_EQ (sorbel::getUserDataFolder(), home().getChildFile ("Papers/VELT Audio/SORBEL"));
}

TEST_F (PlatformFolders, UnusableEntriesFallBackToDocuments)
{
    const auto dirs = home().getChildFile (".config/user-dirs.dirs");
    dirs.getParentDirectory().createDirectory();

    // A relative path, and the home folder itself (what the desktop writes when the folder is off).
    for (const auto* line : { "XDG_DOCUMENTS_DIR=\"relative/path\"\n", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "XDG_DOCUMENTS_DIR=\"$HOME\"\n" })
    {
        // Replaces the whole file, so each unusable entry is tried alone.
        dirs.replaceWithText (line);
        EXPECT_EQ (sorbel::getDocumentsFolder(), home().getChildFile ("Documents")) << line;
    }
}

TEST_F (PlatformFolders, SettingsLiveInTheConfigurationFolder)
{
    EXPECT_EQ (sorbel::getSettingsFolder(), home().getChildFile (".config/VELT Audio/SORBEL"));
}

TEST (PlatformClock, ClocksMoveForward)
{
    const auto a = sorbel::highResolutionMs();
    juce::Thread::sleep (5);
    const auto b = sorbel::highResolutionMs();
    // One millisecond less than the sleep, as slack for timer granularity.
    EXPECT_GE (b - a, 4.0);
    // The two clocks are read one after the other, so they may differ slightly; a second is
    // allowed.
    EXPECT_NEAR (static_cast<double> (sorbel::wallClockMs()), static_cast<double> (juce::Time::currentTimeMillis()), 1000.0);
}
} // namespace
