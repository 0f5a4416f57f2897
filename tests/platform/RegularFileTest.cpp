/*
 * Tests that reading accepts regular files within a size bound and refuses the rest without
 * blocking, and that writing leaves the target but no temporary file unless the writer is killed.
 * The fixture starts a test with an empty folder under the test home and clears that home
 * afterwards. Tables of cases drive the reading and UTF-8 tests, and a watchdog surrounds calls
 * that could hang on a FIFO. The writing tests use the same fixture under a second name and
 * compare the folder's whole listing, where a leftover file would show.
 */
#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "support/FifoWatchdog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace sorbel;

class RegularFileReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing here as well as in TearDown also removes what a run that crashed part-way left
        // behind.
        test::clearTestHome();
        folder().createDirectory();
    }

    void TearDown() override { test::clearTestHome(); }

    static juce::File folder() { return test::testHome().getChildFile ("files"); }

    // symlink does not look at its target, so this can make the dangling link as well. The check
    // is an EXPECT because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    static juce::File link (const juce::String& name, const juce::File& target)
    {
        const auto file = folder().getChildFile (name);
        EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        return file;
    }
};

TEST_F (RegularFileReading, OnlyRegularFilesWithinTheBoundAreRead)
{
    const auto text = folder().getChildFile ("text.txt");
    ASSERT_TRUE (text.replaceWithText ("0123456789"));
    const auto empty = folder().getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create().wasOk());
    const auto fifo = folder().getChildFile ("fifo");
    ASSERT_TRUE (test::makeFifo (fifo));

    struct Case
    {
        const char* what;
        juce::File file;
        std::size_t bound;
        FileReadStatus status;
        std::size_t bytes;
    };
    // The links are created while the table is built, and their outcome is that of their target. A
    // path below a file fails in the system with ENOTDIR, not ENOENT, yet it must count as missing
    // too.
    const Case cases[] = {
        { "a file", text, 10, FileReadStatus::ok, 10 },
        { "an empty file", empty, 10, FileReadStatus::ok, 0 },
        { "a file one byte over the bound", text, 9, FileReadStatus::tooLarge, 0 },
        { "a link to a file", link ("to-text", text), 10, FileReadStatus::ok, 10 },
        { "nothing", folder().getChildFile ("missing"), 10, FileReadStatus::missing, 0 },
        { "below a file", text.getChildFile ("below"), 10, FileReadStatus::missing, 0 },
        { "a dangling link", link ("dangling", folder().getChildFile ("gone")), 10, FileReadStatus::missing, 0 },
        { "a folder", folder(), 10, FileReadStatus::notRegular, 0 },
        { "a FIFO", fifo, 10, FileReadStatus::notRegular, 0 },
        { "a link to a FIFO", link ("to-fifo", fifo), 10, FileReadStatus::notRegular, 0 },
        { "a device", juce::File ("/dev/zero"), 10, FileReadStatus::notRegular, 0 },
        { "no path", juce::File(), 10, FileReadStatus::missing, 0 },
    };

    for (const auto& c : cases)
    {
        // Opening a FIFO for reading normally waits for a writer, which would hang the test. With
        // a new watchdog for each case, the failure message names the case that blocked.
        test::FifoWatchdog watchdog (fifo, std::chrono::seconds (5));
        const auto result = sorbel::readRegularFile (c.file, c.bound);
        EXPECT_TRUE (watchdog.finish()) << c.what << ": blocked";
        EXPECT_EQ (result.status, c.status) << c.what;
        EXPECT_EQ (result.bytes.getSize(), c.bytes) << c.what;
    }

    EXPECT_EQ (sorbel::readRegularFile (text, 10).bytes.toString(), "0123456789");
}

TEST_F (RegularFileReading, TextFilesAreWellFormedUtf8WithoutZeros)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool readable;
        const char* text;
    };
    // The byte-order mark is accepted but dropped: five bytes in the file, two characters of text.
    // The zero byte needs the std::string constructor with a length, as a plain literal would end
    // at it.
    const Case cases[] = {
        { "ASCII", "on", true, "on" },
        { "a byte-order mark", "\xef\xbb\xbfon", true, "on" },
        { "an overlong slash", "a\xc0\xaf", false, "" },
        { "a surrogate", "\xed\xa0\x80", false, "" },
        { "a zero byte", std::string ("o\0n", 3), false, "" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder().getChildFile ("text.txt");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto text = sorbel::readRegularTextFile (file, 100);
        ASSERT_EQ (text.has_value(), c.readable) << c.what;
        if (text.has_value())
        {
            EXPECT_EQ (*text, c.text) << c.what;
        }
    }
}

// The table of well-formed byte sequences of the Unicode standard (chapter 3, table 3-7), one
// row at each edge of each range and one just beyond it.
TEST (Utf8, OnlyTheStandardsWellFormedSequencesAreAccepted)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
    };
    // Decoding shows where the edges lie. E0 A0 80 gives U+0800, the first value that needs three
    // bytes, while E0 9F BF would give 7FF, which fits in two and is therefore overlong. ED A0 80
    // gives D800, the first surrogate, and F4 90 80 80 gives 110000, one past the last code point.
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII and DEL", "a\x7f", true },
        { "U+0080", "\xc2\x80", true },
        { "U+07FF", "\xdf\xbf", true },
        { "U+0800", "\xe0\xa0\x80", true },
        { "U+0FFF", "\xe0\xbf\xbf", true },
        { "U+1000", "\xe1\x80\x80", true },
        { "U+CFFF", "\xec\xbf\xbf", true },
        { "U+D000", "\xed\x80\x80", true },
        { "U+D7FF", "\xed\x9f\xbf", true },
        { "U+E000", "\xee\x80\x80", true },
        { "U+FFFF", "\xef\xbf\xbf", true },
        { "U+10000", "\xf0\x90\x80\x80", true },
        { "U+3FFFF", "\xf0\xbf\xbf\xbf", true },
        { "U+40000", "\xf1\x80\x80\x80", true },
        { "U+FFFFF", "\xf3\xbf\xbf\xbf", true },
        { "U+100000", "\xf4\x80\x80\x80", true },
        { "U+10FFFF", "\xf4\x8f\xbf\xbf", true },
        { "overlong slash C0 AF", "\xc0\xaf", false },
        { "overlong C1 BF", "\xc1\xbf", false },
        { "overlong three-byte slash", "\xe0\x80\xaf", false },
        { "overlong E0 9F BF", "\xe0\x9f\xbf", false },
        { "overlong four-byte slash", "\xf0\x80\x80\xaf", false },
        { "overlong F0 8F BF BF", "\xf0\x8f\xbf\xbf", false },
        { "surrogate U+D800", "\xed\xa0\x80", false },
        { "surrogate U+DFFF", "\xed\xbf\xbf", false },
        { "surrogate pair", "\xed\xa0\xbd\xed\xb8\x80", false },
        { "U+110000", "\xf4\x90\x80\x80", false },
        { "lead F5", "\xf5\x80\x80\x80", false },
        { "lead FF", "\xff", false },
        { "lone continuation", "\x80", false },
        { "two-byte cut short", "\xc2", false },
        { "three-byte cut short", "\xe2\x82", false },
        { "four-byte cut short", "\xf0\x9f\x98", false },
        { "continuation missing mid-text", "\xe2\x41\xac", false },
        { "extra continuation", "\xc2\xa9\xa9", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sorbel::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
}

TEST_F (RegularFileReading, AFifoInPlaceOfTheUserDirsFileBlocksNothing)
{
    const auto dirs = test::testHome().getChildFile (".config/user-dirs.dirs");
    ASSERT_TRUE (test::makeFifo (dirs));

    test::FifoWatchdog watchdog (dirs, std::chrono::seconds (5));
    const auto documents = sorbel::getDocumentsFolder();
    EXPECT_TRUE (watchdog.finish()) << "blocked on the FIFO";
    EXPECT_EQ (documents, test::testHome().getChildFile ("Documents"));
}
} // namespace

namespace
{
using RegularFileWriting = RegularFileReading;

// Sorted, because the system lists a folder in no fixed order and the tests compare whole lists.
// Hidden entries are included, which matters because the temporary names begin with a dot.
std::vector<juce::String> namesIn (const juce::File& folder)
{
    std::vector<juce::String> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.push_back (f.getFileName());
    std::sort (names.begin(), names.end());
    return names;
}

// The longest names the system takes (255 bytes) are written under their own name; only the
// temporary name is shortened.
TEST_F (RegularFileWriting, NamesUpToTheSystemsLimitAreWritten)
{
    const juce::String accented = juce::String::fromUTF8 ("\xc3\xa9");
    // The suffix is 13 bytes, so the names take 238, 255, 255 and 253 bytes. The temporary pattern
    // adds 19 (two dots, twelve digits and .part), so even 238 would become 257, past the limit.
    // The accented name has 133 characters but 253 bytes: the limit counts bytes.
    const juce::String names[] = {
        juce::String::repeatedString ("n", 225) + ".sorbelpreset",
        juce::String::repeatedString ("n", 242) + ".sorbelpreset",
        juce::String::repeatedString ("n", 255),
        juce::String::repeatedString (accented, 120) + ".sorbelpreset", // 253 bytes
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.getNumBytesAsUTF8());
        const auto target = folder().getChildFile (name);
        ASSERT_TRUE (sorbel::replaceFileAtomically (target, "data", 4));
        EXPECT_EQ (target.loadFileAsString(), "data");
        // Exactly one name means the target kept its full name and no temporary file stayed
        // behind.
        EXPECT_EQ (namesIn (folder()), std::vector<juce::String> { name });
        target.deleteFile();
    }
}

// A writer killed part-way (SIGXFSZ, a crash) leaves its temporary file; the next write in the
// folder removes such files once they are old enough that no other writer can own them.
TEST_F (RegularFileWriting, StaleTemporaryFilesOfOurPatternAreRemovedOnTheNextWrite)
{
    const auto age = [] (const juce::File& f, int seconds) {
        const auto when = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (seconds);
        ASSERT_TRUE (f.setLastModificationTime (when));
    };
    // The content is written before the file is aged, since writing sets the modification time to
    // now.
    const auto make = [&] (const juce::String& name, int ageSeconds) {
        const auto f = folder().getChildFile (name);
        ASSERT_TRUE (f.replaceWithText ("x"));
        age (f, ageSeconds);
    };

    make (".tips.txt.0123456789ab.part", 3600);             // stale: removed
    make (".tips.txt.0123456789ac.part", 0);                // another writer's, in progress: kept
    make (".notes.0123456789ab.tmp", 3600);                 // not ours: kept
    make ("tips.txt.0123456789ab.part", 3600);              // not hidden: kept
    make (".tips.txt.0123456789AB.part", 3600);             // not our digits: kept
    const auto folderOfThePattern = folder().getChildFile (".x.0123456789ad.part");
    ASSERT_TRUE (folderOfThePattern.createDirectory());
    age (folderOfThePattern, 3600);                         // a folder: kept

    ASSERT_TRUE (sorbel::replaceFileAtomically (folder().getChildFile ("tips.txt"), "on\r\n", 4));

    // In the order of namesIn: the dot sorts before letters, and capitals before small letters.
    const std::vector<juce::String> expected { ".notes.0123456789ab.tmp", ".tips.txt.0123456789AB.part",
                                               ".tips.txt.0123456789ac.part", ".x.0123456789ad.part",
                                               "tips.txt", "tips.txt.0123456789ab.part" };
    EXPECT_EQ (namesIn (folder()), expected);
}

// A writer killed by the file-size limit leaves its temporary file behind, as the issue found.
TEST_F (RegularFileWriting, AWriterKilledPartWayLeavesOnlyAStaleFileTheNextWriteRemoves)
{
    const auto target = folder().getChildFile ("eqthreads.txt");
    // The limit is set in a child process because the signal ends whichever process meets it, and
    // the parent must go on to inspect the folder.
    const auto pid = ::fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        // Two bytes cannot hold the 64 written below. Going past the limit raises SIGXFSZ, whose
        // default action ends the child before the target gets its name.
        rlimit tight { 2, 2 };
        ::setrlimit (RLIMIT_FSIZE, &tight);
        const std::string bytes (64, 'x');
        // If this returns, _exit keeps the child from running the rest of the test, and the
        // parent's check for the signal fails.
        sorbel::replaceFileAtomically (target, bytes.data(), bytes.size());
        ::_exit (0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ);

    const auto left = namesIn (folder());
    ASSERT_EQ (left.size(), 1u);
    ASSERT_TRUE (sorbel::isTemporaryFileName (left[0]));
    // Fresh from the killed writer, the file would pass for one still being written and be kept.
    ASSERT_TRUE (folder().getChildFile (left[0]).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5)));

    ASSERT_TRUE (sorbel::replaceFileAtomically (target, "on\r\n", 4));
    EXPECT_EQ (namesIn (folder()), std::vector<juce::String> { "eqthreads.txt" });
}
} // namespace
