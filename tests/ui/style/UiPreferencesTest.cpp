/*
 * Checks settings kept in small text files, in an environment variable and in a component
 * property, mostly by feeding a table of raw contents to the reader and comparing its answer. The
 * two file-backed groups clear the test home before and after a case, so a file left by one cannot
 * decide the next. Other cases fix how a failed write behaves and which processors a thread really
 * ends up with. A few change state of the whole process, such as a resource limit, and undo that
 * once they have their result.
 */
#include "support/TestEnvironment.h"

#include "platform/Folders.h"
#include "support/ThreadAffinity.h"
#include "ui/style/UiPreferences.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

using namespace sorbel;

namespace
{
struct TipsFile : ::testing::Test
{
    void SetUp() override { sorbel::test::clearTestHome(); }
    void TearDown() override { sorbel::test::clearTestHome(); }

    static void write (const juce::String& content)
    {
        // Clearing the test home takes the settings folder with it, so the folder is made again
        // before the file.
        getTipsSettingFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (getTipsSettingFile().replaceWithText (content));
    }
};

TEST_F (TipsFile, OnlyTheExactWordOffTurnsTipsOff)
{
    EXPECT_TRUE (areTipsEnabled()) << "no file";

    // White space around the word is dropped, then the match is exact and case-sensitive: "  off
    // \n\n" turns tips off, while "OFF" and "off off" leave them on.
    const std::pair<const char*, bool> cases[] = {
        { "off", false }, { "off\r\n", false }, { "  off \n\n", false }, { "\toff", false },
        { "on\r\n", true }, { "OFF", true }, { "Off", true }, { "0", true }, { "", true },
        { "off off", true }, { "of", true }, { "no", true },
    };
    for (const auto& [content, enabled] : cases)
    {
        write (content);
        EXPECT_EQ (areTipsEnabled(), enabled) << "content \"" << content << "\"";
    }

    // With a directory in the file's place, reading falls back to on and writing must fail without
    // removing it.
    getTipsSettingFile().deleteFile();
    ASSERT_TRUE (getTipsSettingFile().createDirectory());
    EXPECT_TRUE (areTipsEnabled()) << "a directory of that name";
    EXPECT_FALSE (setTipsEnabled (false)) << "a directory is not replaced";
    EXPECT_TRUE (getTipsSettingFile().isDirectory());
}

TEST_F (TipsFile, SwitchingRewritesTheFileEachTime)
{
    // There is no settings folder yet, so the first switch has to create it.
    EXPECT_FALSE (getTipsSettingFile().getParentDirectory().exists());

    ASSERT_TRUE (setTipsEnabled (false));
    EXPECT_EQ (getTipsSettingFile().loadFileAsString(), "off\r\n");
    EXPECT_FALSE (areTipsEnabled());

    ASSERT_TRUE (setTipsEnabled (true));
    EXPECT_EQ (getTipsSettingFile().loadFileAsString(), "on\r\n");
    EXPECT_TRUE (areTipsEnabled());

    // Nothing but the file itself is left behind.
    EXPECT_EQ (getTipsSettingFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);
}

TEST_F (TipsFile, TheOldFileIsReplacedNotRewrittenInPlace)
{
    write ("on\r\n");
    const auto target = getTipsSettingFile();
    const auto link = target.getSiblingFile ("old-tips");
    // A hard link gives the same file a second name. Writing in place would show "off" through
    // both names; replacing leaves the old bytes under this one.
    ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (setTipsEnabled (false));
    EXPECT_EQ (target.loadFileAsString(), "off\r\n");
    EXPECT_EQ (link.loadFileAsString(), "on\r\n") << "the old file's bytes were never touched";
}

TEST_F (TipsFile, AWriteCutShortLeavesTheOldFile)
{
    write ("off\r\n");

    // A file-size limit of two bytes makes the write stop part-way, as a full disc would.
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit tight = previous;
    // Only the soft limit drops, so it can be raised again without privileges. Of the four bytes
    // of "on\r\n", two fit.
    tight.rlim_cur = 2;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);

    // The result is checked after the limit is lifted, because the limit would also cut short test
    // output that goes to a file.
    const auto written = setTipsEnabled (true);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    EXPECT_EQ (getTipsSettingFile().loadFileAsString(), "off\r\n");
    EXPECT_FALSE (areTipsEnabled());
    EXPECT_EQ (getTipsSettingFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "the partial file is removed";
}

TEST (UiSwitches, IsEnvZeroReadsLeadingDigits)
{
    const char* const name = "SORBEL_TEST_SWITCH";
    unsetenv (name);
    EXPECT_FALSE (isEnvZero (name)) << "unset";

    // Text without leading digits counts as zero, even when empty, though an unset variable does
    // not. "01" reads as 1, and a number too large for 64 bits must still not pass as zero.
    const std::pair<const char*, bool> cases[] = {
        { "0", true }, { "00", true }, { "", true }, { "0abc", true }, { "abc", true }, { "0 1", true },
        { "1", false }, { "10", false }, { "01", false }, { "7x", false }, { "99999999999999999999", false },
        // A decimal integer: white space and a sign before the digits are part of it.
        { "-1", false }, { " 1", false }, { "\t+2", false }, { "-0", true }, { " 0", true }, { "+", true }, { "- 1", true },
    };
    for (const auto& [value, zero] : cases)
    {
        setenv (name, value, 1);
        EXPECT_EQ (isEnvZero (name), zero) << "value \"" << value << "\"";
    }
    unsetenv (name);
}

TEST (UiSwitches, TipKeyIsAComponentProperty)
{
    juce::Component control;
    setTipKey (control, "EQ.MODEL");
    EXPECT_EQ (control.getProperties()["tipKey"].toString(), "EQ.MODEL");
    setTipKey (control, "COMP.THRESH");
    EXPECT_EQ (control.getProperties()["tipKey"].toString(), "COMP.THRESH");
}
} // namespace

namespace
{
struct EfficiencyCoreSwitch : ::testing::Test
{
    void SetUp() override { sorbel::test::clearTestHome(); }
    void TearDown() override { sorbel::test::clearTestHome(); }

    static void write (const juce::String& content)
    {
        getEfficiencyCoreSettingFile().getParentDirectory().createDirectory();
        // The null line ending writes the text unchanged; JUCE's default would turn "\n" into
        // "\r\n".
        ASSERT_TRUE (getEfficiencyCoreSettingFile().replaceWithText (content, false, false, nullptr));
    }
};

TEST_F (EfficiencyCoreSwitch, OnlyANonZeroIntegerTurnsItOn)
{
    EXPECT_EQ (getEfficiencyCoreSettingFile(), sorbel::getSettingsFolder().getChildFile ("ecore.txt"));
    EXPECT_FALSE (readEfficiencyCoreSwitch (getEfficiencyCoreSettingFile())) << "no file";

    // Unlike isEnvZero, the whole trimmed text must be a decimal integer: "007" is 7 and turns it
    // on, but "1x", "1 2" and "0x1" do not.
    const std::pair<const char*, bool> cases[] = {
        { "1", true }, { "1\r\n", true }, { "  2 \n", true }, { "-1", true }, { "+3", true }, { "10", true }, { "007", true },
        { "0", false }, { "00\r\n", false }, { "-0", false }, { "", false }, { "on", false }, { "1x", false }, { "1 2", false },
        { "0x1", false }, { "+", false }, { "1.0", false },
    };
    for (const auto& [content, on] : cases)
    {
        write (content);
        EXPECT_EQ (readEfficiencyCoreSwitch (getEfficiencyCoreSettingFile()), on) << "content \"" << content << "\"";
    }

    getEfficiencyCoreSettingFile().deleteFile();
    ASSERT_TRUE (getEfficiencyCoreSettingFile().createDirectory());
    EXPECT_FALSE (readEfficiencyCoreSwitch (getEfficiencyCoreSettingFile())) << "a directory of that name";
}

// What a worker thread really gets, read back from the system, on a made-up hybrid processor whose
// only efficiency core is the last CPU this process may use.
TEST_F (EfficiencyCoreSwitch, AWorkerKeepsToTheEfficiencyCoresOnlyWhileTheSwitchIsOn)
{
    using Cpus = std::vector<int>;
    const auto allowed = sorbel::test::cpusAfterRunningOnFreshThread ([] {});
    // With a single CPU, the pinned and unpinned sets would be equal and prove nothing.
    if (allowed.size() < 2)
        GTEST_SKIP() << "this process may run on one CPU only";

    const auto sysfs = sorbel::test::testHome().getChildFile ("fake-sys");
    sorbel::test::writeFakeSysfs (sysfs, { { "devices/cpu_atom/cpus", juce::String (allowed.back()) + "\n" },
                                           { "devices/cpu_core/cpus", sorbel::test::cpuListText (Cpus (allowed.begin(), allowed.end() - 1)) + "\n" } });

    const auto workerCpus = [&] {
        // A fresh thread per reading keeps one pinning from carrying over to the next reading or
        // to the test's own thread.
        return sorbel::test::cpusAfterRunningOnFreshThread ([&] { pinWorkerToEfficiencyCores (getEfficiencyCoreSettingFile(), sysfs); });
    };

    EXPECT_EQ (workerCpus(), allowed) << "no switch file";
    write ("0\r\n");
    EXPECT_EQ (workerCpus(), allowed) << "switch off";
    write ("1\r\n");
    EXPECT_EQ (workerCpus(), Cpus { allowed.back() }) << "switch on";
}
} // namespace
