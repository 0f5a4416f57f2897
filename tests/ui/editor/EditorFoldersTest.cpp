// The folders the editor offers: the diagnostic log's default folder, the places and start folders
// of its file chooser, the preset and snap-group folders. All of them come from SORBEL's bounded
// reading of the user's folder settings, so a hostile ~/.config/user-dirs.dirs (a FIFO, a link to
// a device) neither stops the message thread nor grows memory; and the chooser window itself.

#include "state/PresetFiles.h"
#include "ui/editor/DiagnosticLogFile.h"
#include "ui/editor/FileChooserWindow.h"

#include "support/FifoWatchdog.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "ui/style/StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace sorbel;

// Checks which folders are offered, working on real files in a throwaway home folder. Each test
// plants folders and, where it needs one, a user-dirs file there, calls the folder functions or
// drives a FileChooserPanel directly, and compares paths and names. Clearing the home on both
// sides of a test keeps its folders out of the next one. The panel tests act through the name
// field and accept() or cancel(), and the panel replies through its callback.
struct EditorFolders : ::testing::Test
{
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override
    {
        unsetenv ("XDG_DESKTOP_DIR");
        test::clearTestHome();
    }

    static juce::File home() { return test::testHome(); }
    static juce::File userDirs() { return home().getChildFile (".config/user-dirs.dirs"); }
};

// Keeps the order of the places and drops their folders, so one comparison checks both which
// places are offered and in what sequence.
std::vector<juce::String> namesOf (const std::vector<ChooserPlace>& places)
{
    std::vector<juce::String> names;
    for (const auto& p : places)
        names.push_back (p.name);
    return names;
}

// Caps the process's address space a little above what it uses now, for the duration: a reader
// that grows without bound throws std::bad_alloc at once instead of taking the machine's memory.
class MemoryCeiling
{
public:
    // Only the soft limit is lowered. The hard limit is copied unchanged, which is what lets the
    // destructor raise the soft one again without privileges.
    explicit MemoryCeiling (std::size_t headroomBytes)
    {
        ::getrlimit (RLIMIT_AS, &saved);
        std::size_t pages = 0;
        // The first number in statm is the whole address space in pages, the same quantity
        // RLIMIT_AS limits. With 50,000 pages of 4,096 bytes and 1,073,741,824 bytes of headroom,
        // the cap becomes 1,278,541,824 bytes.
        std::ifstream ("/proc/self/statm") >> pages;
        rlimit capped = saved;
        capped.rlim_cur = static_cast<rlim_t> (pages * static_cast<std::size_t> (::sysconf (_SC_PAGESIZE)) + headroomBytes);
        // A limit already tighter than the computed cap stays as it is, so this class never
        // loosens one while it is in force.
        if (saved.rlim_cur == RLIM_INFINITY || capped.rlim_cur < saved.rlim_cur)
            ::setrlimit (RLIMIT_AS, &capped);
    }
    ~MemoryCeiling() { ::setrlimit (RLIMIT_AS, &saved); }

private:
    rlimit saved {};
};

//==================================================================================================
TEST_F (EditorFolders, TheLogIsOfferedOnTheDesktopWhenThereIsOneAndElseInTheHomeFolder)
{
    const auto name = juce::String ("SORBEL_log_20261213-210409.txt");
    // juce::Time counts months from 0, so 11 is December and the expected name carries 20261213.
    const juce::Time when (2026, 11, 13, 21, 4, 9);

    // A null dirsLine means no settings file, and an empty expected name stands for the home
    // folder itself. In the last row ~/Desktop exists but the settings point to a missing folder:
    // the answer is then the home folder, not ~/Desktop.
    const struct { const char* what; const char* dirsLine; const char* createFolder; const char* expected; } cases[] = {
        { "no desktop folder", nullptr, nullptr, "" },
        { "~/Desktop", nullptr, "Desktop", "Desktop" },
        { "the settings name another folder", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch", "Schreibtisch" },
        { "the settings name a missing folder", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", "Desktop", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row starts from an empty home, otherwise the Desktop folder made for one row would
        // still be there in the next.
        test::clearTestHome();
        if (c.dirsLine != nullptr)
        {
            ASSERT_TRUE (userDirs().getParentDirectory().createDirectory());
            ASSERT_TRUE (userDirs().replaceWithText (c.dirsLine));
        }
        if (c.createFolder != nullptr)
        {
            ASSERT_TRUE (home().getChildFile (c.createFolder).createDirectory());
        }

        const auto expectedFolder = juce::String (c.expected).isEmpty() ? home() : home().getChildFile (c.expected);
        const auto file = sorbel::defaultDiagnosticLogFile (when);
        EXPECT_EQ (file.getFileName(), name);
        EXPECT_EQ (file.getParentDirectory(), expectedFolder);
        EXPECT_TRUE (file.getParentDirectory().isDirectory()) << "the chooser opens on a folder that exists";
    }
}

TEST_F (EditorFolders, TheChooserOffersTheRootTheHomeAndTheDesktopAndDocumentsThatExist)
{
    using Names = std::vector<juce::String>;
    EXPECT_EQ (namesOf (sorbel::chooserPlaces()), (Names { "/", "Home folder" }));

    // Documents is made before Desktop, yet Desktop is expected first: the order offered does not
    // follow the order of creation.
    ASSERT_TRUE (home().getChildFile ("Documents").createDirectory());
    ASSERT_TRUE (home().getChildFile ("Desktop").createDirectory());
    const auto places = sorbel::chooserPlaces();
    ASSERT_EQ (namesOf (places), (Names { "/", "Home folder", "Desktop", "Documents" }));
    EXPECT_EQ (places[1].folder, home());
    EXPECT_EQ (places[2].folder, home().getChildFile ("Desktop"));
    EXPECT_EQ (places[3].folder, home().getChildFile ("Documents"));

    // A start folder that does not exist yet opens on the nearest one that does.
    EXPECT_EQ (sorbel::chooserStartFolder (home().getChildFile ("Documents/VELT Audio/SORBEL/Snap Groups")), home().getChildFile ("Documents"));
    EXPECT_EQ (sorbel::chooserStartFolder (juce::File ("/")), juce::File ("/"));
}

TEST_F (EditorFolders, AFifoOrADeviceAsTheUserDirsFileNeitherBlocksNorGrowsAnyFolderOffered)
{
    // The two plants fail a careless reader differently: opening a FIFO for reading waits until
    // someone writes to it, while /dev/zero opens at once and never reaches an end.
    const struct { const char* what; bool fifo; } plants[] = { { "a FIFO", true }, { "a link to /dev/zero", false } };
    for (const auto& plant : plants)
    {
        SCOPED_TRACE (plant.what);
        test::clearTestHome();
        ASSERT_TRUE (home().getChildFile ("Desktop").createDirectory());
        ASSERT_TRUE (home().getChildFile ("Documents").createDirectory());
        if (plant.fifo)
        {
            ASSERT_TRUE (test::makeFifo (userDirs()));
        }
        else
        {
            ASSERT_TRUE (userDirs().getParentDirectory().createDirectory());
            ASSERT_EQ (::symlink ("/dev/zero", userDirs().getFullPathName().toRawUTF8()), 0);
        }

        // The results live outside the try block so that they can be checked once the memory cap
        // is gone.
        juce::File logFolder, presetStart, groupStart;
        std::vector<ChooserPlace> places;
        juce::File panelFolder;
        bool outOfMemory = false;
        // Started before the first folder call, so that its three seconds cover all of them, the
        // panel included.
        test::FifoWatchdog watchdog (userDirs(), std::chrono::seconds (3));
        try
        {
            // Declared first in the block, so it is destroyed last. When an allocation fails,
            // unwinding lifts the cap before the handler runs, and the checks below have normal
            // memory again.
            MemoryCeiling ceiling (std::size_t (1) << 30);
            logFolder = sorbel::defaultDiagnosticLogFile (juce::Time::getCurrentTime()).getParentDirectory();
            places = sorbel::chooserPlaces();
            // This must come before the snap-group call. Until that call creates its folders, the
            // nearest existing one is Documents; the panel built afterwards asks for the same
            // preset folder and opens on SORBEL.
            presetStart = sorbel::chooserStartFolder (sorbel::getUserPresetFolder());
            groupStart = sorbel::chooserStartFolder (sorbel::getSnapGroupFolder());
            // The chooser window's panel, built as the editor builds it.
            FileChooserPanel panel ({ "Open Preset File", sorbel::getUserPresetFolder(), "*.sorbelpreset;*.xml", false }, {});
            panelFolder = panel.getFolder();
        }
        catch (const std::bad_alloc&)
        {
            outOfMemory = true;
        }
        EXPECT_TRUE (watchdog.finish()) << "blocked on the FIFO";
        EXPECT_FALSE (outOfMemory) << "read the device without a bound";

        // Neither plant yields a usable setting, so the result is the same as with no settings
        // file: the existing ~/Desktop.
        EXPECT_EQ (logFolder, home().getChildFile ("Desktop"));
        EXPECT_EQ (namesOf (places), (std::vector<juce::String> { "/", "Home folder", "Desktop", "Documents" }));
        // The presets folder is not there yet; asking for the snap-group folder makes it.
        EXPECT_EQ (presetStart, home().getChildFile ("Documents"));
        EXPECT_EQ (groupStart, home().getChildFile ("Documents/VELT Audio/SORBEL/Snap Groups"));
        EXPECT_EQ (panelFolder, home().getChildFile ("Documents/VELT Audio/SORBEL"));
        ::unlink (userDirs().getFullPathName().toRawUTF8());
    }
}

//==================================================================================================
TEST_F (EditorFolders, TheChooserPanelListsMatchingFilesOpensFoldersAndAsksBeforeReplacing)
{
    // One folder serves all three panels. notes.txt matches neither preset pattern, so the first
    // panel must leave it out, and the save panel later finds it as the file to replace.
    const auto folder = home().getChildFile ("Presets");
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Warm.sorbelpreset").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("Old.xml").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));

    std::vector<juce::File> answers;
    // Stores every answer, so the checks can tell no answer from one and one from two.
    const auto record = [&answers] (const juce::File& f) { answers.push_back (f); };

    {
        FileChooserPanel panel ({ "Open Preset File", folder, "*.sorbelpreset;*.xml", false }, record);
        // The folder is scanned in the background, and counting earlier could see only part of it.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! panel.getList().isStillLoading(); }));
        std::vector<juce::String> listed;
        for (int i = 0; i < panel.getList().getNumFiles(); ++i)
            listed.push_back (panel.getList().getFile (i).getFileName());
        // Sorting makes the comparison independent of the list's own order. Sub is expected
        // although it matches no pattern: the filter applies to files, and folders stay reachable.
        std::sort (listed.begin(), listed.end());
        EXPECT_EQ (listed, (std::vector<juce::String> { "Old.xml", "Sub", "Warm.sorbelpreset" }));
        test::writePng (panel.createComponentSnapshot (panel.getLocalBounds()), "file-chooser-panel.png");

        // A folder's name opens it; a missing file is only named; a file is the answer.
        panel.getNameField().setText ("Sub");
        panel.accept();
        EXPECT_EQ (panel.getFolder(), folder.getChildFile ("Sub"));
        // Back to the parent, because the names typed next are meant for this folder and not for
        // Sub.
        panel.showFolder (folder);
        panel.getNameField().setText ("Missing.sorbelpreset");
        panel.accept();
        // A missing name must not use up the panel's single answer: the same panel still has to
        // deliver Warm.sorbelpreset below.
        EXPECT_TRUE (answers.empty());
        EXPECT_FALSE (panel.getNotice().isEmpty());
        panel.getNameField().setText ("Warm.sorbelpreset");
        panel.accept();
        EXPECT_EQ (answers, (std::vector<juce::File> { folder.getChildFile ("Warm.sorbelpreset") }));
        panel.accept();
        EXPECT_EQ (answers.size(), 1u) << "one answer at most";
    }

    // The callback keeps writing to this same vector, so it is emptied before the next panel's
    // answers are counted.
    answers.clear();
    {
        // Saving offers the default name in its folder; an existing file needs a second Save.
        FileChooserPanel panel ({ "Save SORBEL diagnostic log", folder.getChildFile ("notes.txt"), "*.txt", true }, record);
        // The start path given here is a file, which the panel splits into the folder to show and
        // the name to offer.
        EXPECT_EQ (panel.getFolder(), folder);
        EXPECT_EQ (panel.getNameField().getText(), "notes.txt");
        EXPECT_EQ (panel.getOkButton().getButtonText(), "Save");
        panel.accept();
        EXPECT_TRUE (answers.empty());
        // The notice names the file at stake, so the user can see what a second Save would
        // replace.
        EXPECT_TRUE (panel.getNotice().contains ("notes.txt"));
        panel.accept();
        EXPECT_EQ (answers, (std::vector<juce::File> { folder.getChildFile ("notes.txt") }));
    }

    answers.clear();
    {
        FileChooserPanel panel ({ "Open Group File", folder, "*.sorbelgroup;*.xml", false }, record);
        // Cancelling still calls the callback, once, with an empty juce::File. Whoever receives
        // the answer has to tell that apart from a chosen file.
        panel.cancel();
        EXPECT_EQ (answers, (std::vector<juce::File> { juce::File() })) << "a cancel answers with no file";
    }
}
} // namespace
