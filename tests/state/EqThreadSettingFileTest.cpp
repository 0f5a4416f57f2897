// The EQ thread setting file: one word and CR LF, read back trimmed and case-blind; anything
// unreadable or unknown means auto, and writing never follows a link planted at the target.

#include "state/EqThreadSettingFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace sorbel;

class EqThreadSettingFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearTestHome();
        folder = test::testHome().getChildFile ("settings-test");
        file = folder.getChildFile ("eqthreads.txt");
    }
    void TearDown() override { test::clearTestHome(); }

    static juce::String bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block.toString();
    }

    juce::File folder, file;
};

TEST_F (EqThreadSettingFile, WritesOneWordAndCrLfCreatingTheFolderAndReadsItBack)
{
    const struct
    {
        int mode;
        const char* text;
        int stored;
    } cases[] { { 0, "auto\r\n", 0 }, { 1, "on\r\n", 1 }, { 2, "off\r\n", 2 }, { 7, "off\r\n", 2 }, { -1, "auto\r\n", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        ASSERT_TRUE (writeEqThreadModeFile (file, c.mode));
        EXPECT_EQ (bytesOf (file), juce::String (c.text));
        EXPECT_EQ (readEqThreadModeFile (file), c.stored);
        // Nothing but the file is left in the folder (no temporary).
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST_F (EqThreadSettingFile, ReadsTrimmedCaseBlindTextAndAnythingElseAsAuto)
{
    const struct
    {
        const char* text;
        int mode;
    } cases[] {
        { "on", 1 }, { "OFF", 2 }, { "  Off \r\n", 2 }, { "\ton\n", 1 }, { "\xEF\xBB\xBFoff\r\n", 2 },
        { "auto", 0 }, { "", 0 }, { "sometimes", 0 }, { "on off", 0 }, { "o n", 0 }, { "onn", 0 },
    };
    folder.createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        ASSERT_TRUE (file.replaceWithData (c.text, std::strlen (c.text)));
        EXPECT_EQ (readEqThreadModeFile (file), c.mode);
    }
}

TEST_F (EqThreadSettingFile, UnusableFilesMeanAuto)
{
    folder.createDirectory();
    EXPECT_EQ (readEqThreadModeFile (file), 0) << "missing";

    // Not UTF-8 text, with the word inside.
    const char invalid[] = { 'o', 'f', 'f', '\xC0', '\x80' };
    ASSERT_TRUE (file.replaceWithData (invalid, sizeof (invalid)));
    EXPECT_EQ (readEqThreadModeFile (file), 0) << "invalid UTF-8";

    // Far larger than a setting of one word.
    ASSERT_TRUE (file.replaceWithText ("off" + juce::String::repeatedString (" ", 100000)));
    EXPECT_EQ (readEqThreadModeFile (file), 0) << "too large";

    // A folder in its place.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (readEqThreadModeFile (file), 0) << "folder";
    ASSERT_TRUE (file.deleteRecursively());

    // A FIFO without a writer: a blocking open would hang here for ever.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readEqThreadModeFile (file), 0) << "FIFO";
}

TEST_F (EqThreadSettingFile, WritingReplacesAPlantedLinkInsteadOfFollowingIt)
{
    folder.createDirectory();
    const auto victim = test::testHome().getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (writeEqThreadModeFile (file, 2));

    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (file.isSymbolicLink());
    EXPECT_EQ (bytesOf (file), "off\r\n");
    EXPECT_EQ (readEqThreadModeFile (file), 2);
}

TEST_F (EqThreadSettingFile, AFailedWriteSaysSoAndLeavesNoTemporaryBehind)
{
    // A folder holding a file where the setting should be: the rename cannot replace it.
    ASSERT_TRUE (file.getChildFile ("inside").create());
    EXPECT_FALSE (writeEqThreadModeFile (file, 2));
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (readEqThreadModeFile (file), 0);
}
} // namespace
