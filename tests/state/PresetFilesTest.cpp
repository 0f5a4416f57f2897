/*
 * Runs the functions that locate, list, resolve, delete and write preset and snap group files
 * against real files below the test home. That home is cleared before and after each test, so a
 * test can state exact listings and entry counts. Expected paths are built by hand from the home,
 * files are planted with a helper that also makes their parent folders, and the outcome is then
 * read back from disk. The last test works with symbolic links and therefore calls the POSIX
 * functions directly.
 */
#include "state/PresetFiles.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace sorbel;
using namespace sorbel;

class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override
    {
        // The environment belongs to the process, so clearing the home does not undo the override
        // one test sets; left in place it would redirect the folders of later tests.
        unsetenv ("XDG_DOCUMENTS_DIR");
        test::clearTestHome();
    }

    static juce::File userData() { return test::testHome().getChildFile ("Documents/VELT Audio/SORBEL"); }

    // The name may hold subfolders, as in "nested/inner.sorbelpreset", because the parent is
    // created first. A failed write is reported with EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    static juce::File touch (const juce::File& folder, const juce::String& fileName, const juce::String& text = "x")
    {
        const auto file = folder.getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    static juce::StringArray fileNames (const std::vector<NamedFile>& list)
    {
        juce::StringArray names;
        for (const auto& entry : list)
            names.add (entry.file.getFileName());
        return names;
    }
};

TEST_F (PresetFiles, FoldersLieUnderTheDocumentsFolder)
{
    EXPECT_EQ (getUserPresetFolder(), userData().getChildFile ("Presets"));
    // Asking for the preset folder must not create it, while asking for the snap group folder
    // below does.
    EXPECT_FALSE (getUserPresetFolder().exists());

    EXPECT_EQ (getSnapGroupFolder(), userData().getChildFile ("Snap Groups"));
    EXPECT_TRUE (userData().getChildFile ("Snap Groups").isDirectory());

    const auto elsewhere = test::testHome().getChildFile ("Elsewhere");
    setenv ("XDG_DOCUMENTS_DIR", elsewhere.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (getUserPresetFolder(), elsewhere.getChildFile ("VELT Audio/SORBEL/Presets"));
}

TEST_F (PresetFiles, ListingsShowEveryFileOnceSortedWithoutRegardToCase)
{
    const auto presets = userData().getChildFile ("Presets");
    touch (presets, "beta.sorbelpreset");
    touch (presets, "Alpha.xml");
    touch (presets, "alpha.sorbelpreset");
    touch (presets, "Twice.xml");
    touch (presets, "Twice.sorbelpreset");
    touch (presets, "notes.txt");
    touch (presets, ".Cut Short.sorbelpreset.part");
    touch (presets, "nested/inner.sorbelpreset");
    presets.getChildFile ("folder.sorbelpreset").createDirectory();

    // A plain case-blind sort of file names would put alpha.sorbelpreset before Alpha.xml, s
    // before x. The expected order compares the names without extension first, then puts the
    // capital form ahead, and lets the extension decide just for identical names such as Twice.
    // Left out are the other extensions, the nested file and the folder whose name ends like a
    // preset.
    const auto list = listUserPresetFiles();
    EXPECT_EQ (fileNames (list), juce::StringArray ({ "Alpha.xml", "alpha.sorbelpreset", "beta.sorbelpreset",
                                                      "Twice.sorbelpreset", "Twice.xml" }));

    for (const auto& entry : list)
        EXPECT_EQ (entry.name, entry.file.getFileNameWithoutExtension());

    // A group name saved with both extensions is listed twice too, each entry naming its own file.
    const auto groups = userData().getChildFile ("Snap Groups");
    touch (groups, "Live.sorbelgroup");
    touch (groups, "Live.xml");
    touch (groups, "Live.sorbelpreset");
    EXPECT_EQ (fileNames (listSnapGroupFiles()), juce::StringArray ({ "Live.sorbelgroup", "Live.xml" }));
}

TEST_F (PresetFiles, NamesResolveInsideTheirFolder)
{
    const auto folder = userData().getChildFile ("Presets");
    const auto own = touch (folder, "Both.sorbelpreset");
    touch (folder, "Both.xml");
    const auto xmlOnly = touch (folder, "Legacy.xml");
    const auto unsafe = touch (folder, "a-b.sorbelpreset");

    // With both extensions present the own one wins; an .xml is taken when it stands alone. A name
    // without a file still yields a path with the own extension, so a result does not prove that
    // the file exists. Slashes become dashes, which keeps "../../escape" a direct child of the
    // folder, and a name that cleans to nothing yields an invalid File.
    struct Case { const char* name; juce::File expected; };
    const Case cases[] = {
        { "Both", own },
        { "Legacy", xmlOnly },
        { "a/b", unsafe },
        { "Missing", folder.getChildFile ("Missing.sorbelpreset") },
        { "../../escape", folder.getChildFile ("..-..-escape.sorbelpreset") },
        { " . ", juce::File() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolvePresetFile (folder, c.name, presetExtension), c.expected) << c.name;

    EXPECT_TRUE (userPresetExists ("Legacy"));
    EXPECT_FALSE (userPresetExists ("Missing"));
    EXPECT_FALSE (snapGroupExists ("Both"));
}

TEST_F (PresetFiles, DeletingOneGroupFileLeavesItsNamesake)
{
    const auto groups = getSnapGroupFolder();
    const auto own = touch (groups, "Same.sorbelgroup");
    const auto legacy = touch (groups, "Same.xml");

    EXPECT_TRUE (deleteSnapGroupFile (legacy));
    EXPECT_TRUE (own.existsAsFile());
    // juce::File::deleteFile reports success for a file that is already gone, so this false has to
    // be decided separately.
    EXPECT_FALSE (deleteSnapGroupFile (legacy));
    EXPECT_EQ (getSnapGroupFile ("Same"), own);
}

TEST_F (PresetFiles, XmlReplacesAFileOnlyAfterACompleteWrite)
{
    const auto folder = userData().getChildFile ("Presets");
    const auto target = touch (folder, "Keep.sorbelpreset", "old content");

    juce::XmlElement element ("State");
    element.setAttribute ("chainOrder0", 1);

    ASSERT_TRUE (replaceFileWithXml (target, element));
    EXPECT_EQ (target.loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<State chainOrder0=\"1\"/>\r\n");

    // A folder in the way, a missing parent folder: refused, nothing written, no stray files.
    const auto blocked = folder.getChildFile ("Blocked.sorbelpreset");
    blocked.createDirectory();
    EXPECT_FALSE (replaceFileWithXml (blocked, element));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_FALSE (replaceFileWithXml (folder.getChildFile ("missing/Inner.sorbelpreset"), element));

    // Keep and Blocked; a temporary file left by any of the three writes would raise the count, as
    // hidden files are counted too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
} // namespace

namespace
{
// Links planted beside the target, at the names a predictable writer would use, or at the target
// itself: no write may follow one out of the folder.
TEST_F (PresetFiles, WritesNeverFollowALinkPlantedBesideTheTarget)
{
    const auto folder = userData().getChildFile ("Presets");
    folder.createDirectory();
    const auto outside = test::testHome().getChildFile ("outside");
    outside.createDirectory();

    const auto plant = [] (const juce::File& link, const juce::File& target) {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    };

    // Dangling links at the temporary names of the earlier writer.
    plant (folder.getChildFile (".Mine.sorbelpreset.part"), outside.getChildFile ("created"));
    plant (folder.getChildFile (".Mine.sorbelpreset_1.part"), outside.getChildFile ("created_1"));
    // The target itself a link to a file outside: the link is replaced, the file stays.
    const auto victim = outside.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("untouched"));
    plant (folder.getChildFile ("Linked.sorbelpreset"), victim);

    juce::XmlElement element ("State");
    element.setAttribute ("chainOrder0", 2);

    for (const auto* name : { "Mine.sorbelpreset", "Linked.sorbelpreset" })
    {
        const auto target = folder.getChildFile (name);
        ASSERT_TRUE (replaceFileWithXml (target, element)) << name;
        EXPECT_TRUE (juce::XmlDocument::parse (target.loadFileAsString())->isEquivalentTo (&element, false)) << name;

        struct stat info {};
        // lstat describes the entry itself, whereas stat would follow a remaining link and report
        // the regular file behind it.
        ASSERT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &info), 0) << name;
        EXPECT_TRUE (S_ISREG (info.st_mode)) << name;
        EXPECT_EQ (info.st_mode & 0777, 0600u) << name;
    }

    // Just victim.txt: writing through a dangling link would have created its target here.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (victim.loadFileAsString(), "untouched");

    // Nothing left behind but the two planted links and the two files.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 4);
}
} // namespace
