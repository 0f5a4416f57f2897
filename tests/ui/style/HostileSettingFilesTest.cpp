#include "support/TestEnvironment.h"

#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "state/EqThreadSettingFile.h"
#include "state/SaveLog.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/UiPreferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Every file SORBEL reads or writes outside its documents, with a FIFO, a link to a device and a
// dangling link planted in its place: readers give the documented default at once, writers put a
// regular file in place without writing through the link or creating its target. A new file of
// the system joins the table.
namespace
{
using namespace sorbel;

struct SettingFile
{
    const char* name;
    std::function<juce::File()> folder;
    std::function<bool (const juce::File&)> readsAsDefault; // nullptr: only written
    std::function<bool (const juce::File&)> write;          // nullptr: only read
};

juce::File settingsFolder() { return sorbel::getSettingsFolder(); }
juce::File markerFolder() { return sorbel::getRendererMarkerFolder(); }

const SettingFile files[] = {
    { "tips.txt", settingsFolder, [] (auto& f) { return sorbel::readTipsSetting (f); },
      [] (auto&) { return sorbel::setTipsEnabled (false); } },
    { "eqthreads.txt", settingsFolder, [] (auto& f) { return readEqThreadModeFile (f) == eqThreadsAuto; },
      [] (auto& f) { return writeEqThreadModeFile (f, eqThreadsOff); } },
    { "blitrects.txt", markerFolder, [] (auto& f) { return sorbel::readRectangleBlitSwitch (f); }, nullptr },
    { "eagerimg.txt", markerFolder, [] (auto& f) { return ! sorbel::isMarkerFile (f); }, nullptr },
    { "sorbel_save_on", settingsFolder, [] (auto& f) { return ! sorbel::isMarkerFile (f); }, nullptr },
    { "sorbel_fps_on", settingsFolder,
      [] (auto& f) {
          FpsProbe probe (f, f.getSiblingFile ("sorbel_fps.log"), [] { return 0.0; });
          probe.log ("vblank");
          return ! probe.isEnabled();
      },
      nullptr },
    { "sorbel_save.log", settingsFolder, nullptr,
      [] (auto& f) { return sorbel::appendSaveLogLineIn (f.getParentDirectory(), "line"); } },
    { "sorbel_fps.log", settingsFolder, nullptr, [] (auto& f) { return FpsProbe::writeReport (f, "report\r\n"); } },
};

enum class Plant
{
    fifo,
    linkToZeroDevice,
    linkToKernelLog,
    danglingLink
};

const std::pair<Plant, const char*> plants[] = {
    { Plant::fifo, "a FIFO" },
    { Plant::linkToZeroDevice, "a link to /dev/zero" },
    { Plant::linkToKernelLog, "a link to /dev/kmsg" },
    { Plant::danglingLink, "a dangling link" },
};

// Runs the call on its own thread; false when it has not returned within the time (the thread is
// then left behind: a FIFO reader is let go by opening the FIFO's other end).
bool returnsWithin (std::function<void()> call, const juce::File& fifoToRelease, double seconds = 5.0)
{
    auto task = std::make_shared<std::packaged_task<void()>> (std::move (call));
    auto done = task->get_future();
    std::thread ([task] { (*task)(); }).detach();

    if (done.wait_for (std::chrono::duration<double> (seconds)) == std::future_status::ready)
        return true;

    const int fd = ::open (fifoToRelease.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
    return false;
}

struct HostileSettingFiles : ::testing::Test
{
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override { test::clearTestHome(); }
};

TEST_F (HostileSettingFiles, ReadersGiveTheDefaultAtOnceAndWritersNeverWriteThroughALink)
{
    for (const auto& file : files)
    {
        for (const auto& [plant, what] : plants)
        {
            SCOPED_TRACE (juce::String (file.name) + " replaced by " + what);
            const auto folder = file.folder();
            ASSERT_TRUE (folder.createDirectory());
            const auto target = folder.getChildFile (file.name);
            const auto outside = test::testHome().getChildFile ("outside-" + juce::String (file.name));
            outside.deleteFile();

            const auto plantAt = [&] (const juce::File& at) {
                const auto path = at.getFullPathName();
                switch (plant)
                {
                    case Plant::fifo:             return ::mkfifo (path.toRawUTF8(), 0600) == 0;
                    case Plant::linkToZeroDevice: return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
                    case Plant::linkToKernelLog:  return ::symlink ("/dev/kmsg", path.toRawUTF8()) == 0;
                    case Plant::danglingLink:     return ::symlink (outside.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
                }
                return false;
            };

            ASSERT_TRUE (plantAt (target));
            // The fixed temporary name an earlier writer used, planted as well.
            const auto oldTemporary = folder.getChildFile ("." + juce::String (file.name) + ".part");
            if (plant == Plant::danglingLink)
            {
                ASSERT_TRUE (plantAt (oldTemporary));
            }

            if (file.readsAsDefault)
            {
                bool isDefault = false;
                EXPECT_TRUE (returnsWithin ([&] { isDefault = file.readsAsDefault (target); }, target)) << "the reader hangs";
                EXPECT_TRUE (isDefault);
            }

            if (file.write)
            {
                bool written = false;
                EXPECT_TRUE (returnsWithin ([&] { written = file.write (target); }, target)) << "the writer hangs";
                EXPECT_FALSE (outside.exists()) << "written through a link";

                struct stat info {};
                if (written)
                {
                    ASSERT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &info), 0);
                    EXPECT_TRUE (S_ISREG (info.st_mode)) << "the planted file is replaced by a regular file";
                }
            }

            oldTemporary.deleteFile();
            ::unlink (target.getFullPathName().toRawUTF8());
            outside.deleteFile();
        }
    }
}
} // namespace
