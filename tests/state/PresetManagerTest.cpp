/*
 * Drives a preset manager attached to a real processor and checks both sides of it: the files it
 * writes, and the parameter values, chain order and current name it leaves behind. The fixture
 * empties the test home, builds the processor and then the manager, and offers helpers that write
 * small preset files by hand. Many load tests first move the processor away from the expected
 * values, so that a load which does nothing would show. Failure tests compare the values, the name
 * or the folder contents with those from before the call.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "state/PresetFiles.h"
#include "state/PresetManager.h"

#include "processor/ProcessorFixture.h"
#include "state/PresetHostileFiles.h"
#include "state/StateTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;
using namespace sorbel;
using test::plainValue;
using test::setParameter;

class PresetManagerFiles : public ::testing::Test
{
protected:
    // There is no matching SetUp: member initialisers run before SetUp would, and by then the
    // manager has already made its folder, so the clearing is done by a member.
    void TearDown() override { test::clearTestHome(); }

    static juce::File presetFolder() { return test::testHome().getChildFile ("Documents/VELT Audio/SORBEL/Presets"); }

    // Writes a minimal preset that holds just the given parameters and no chain order; another
    // root tag turns it into a file of a different kind.
    static juce::File writePreset (const juce::String& fileName, const juce::String& params, const juce::String& rootTag = "State")
    {
        const auto file = presetFolder().getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootTag + ">" + params + "</" + rootTag + ">"));
        return file;
    }

    // The value is the plain one, such as -20 for a threshold, not a normalised 0 to 1 position.
    static juce::String param (const char* id, float value)
    {
        return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value) + "\"/>";
    }

    // The home is emptied before the manager creates its folder.
    const bool homeCleared = (test::clearTestHome(), true);
    // Members are built in the order they are declared and destroyed in reverse, so the processor
    // has to stand before the manager that is constructed from it.
    MasteringChainProcessor processor;
    PresetManager manager { processor, nullptr };
};

TEST_F (PresetManagerFiles, SavingWritesTheStateWithoutInstanceKeysOrDisplaySettings)
{
    EXPECT_TRUE (presetFolder().isDirectory());
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");

    setParameter (processor, pid::compThresh, -24.0f);
    setParameter (processor, pid::gonZoom, 3.0f);
    ASSERT_TRUE (processor.setChainOrder ({ 3, 1, 2, 0 }));
    processor.captureSnapshotSlot (1);

    ASSERT_TRUE (manager.savePreset ("Loud: Master"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Loud- Master") << "the name the menu lists";

    const auto file = presetFolder().getChildFile ("Loud- Master.sorbelpreset");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<State "));
    EXPECT_TRUE (text.endsWith ("</State>\r\n"));
    // With the pairs removed, a leftover carriage return or line feed would be a lone one;
    // containsAnyOf takes its argument as a set of characters.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString(), text);

    // The four chain order entries are the sole attributes, so the snapshot slot captured above
    // leaves no trace on the root element.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), "chainOrder" + juce::String (i));
        EXPECT_EQ (xml->getAttributeValue (i), juce::String ((std::array { 3, 1, 2, 0 })[static_cast<size_t> (i)]));
    }

    const juce::StringArray absent { pid::eqListen, pid::deListen, pid::gonPersist, pid::gonSpeed, pid::gonType, pid::gonZoom };
    juce::StringArray expected, written;
    // The expected ids come from the parameter table, so a parameter added there must either be
    // written to presets or be named in the list above.
    for (const auto& parameter : params::table)
        if (! absent.contains (parameter.id))
            expected.add (parameter.id);

    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        written.add (child->getStringAttribute ("id"));
    }

    // Sorting both leaves the order in the file open, while an id written twice or missing still
    // makes the lists differ.
    written.sort (false);
    expected.sort (false);
    EXPECT_EQ (written, expected);
    EXPECT_FLOAT_EQ (static_cast<float> (xml->getChildByAttribute ("id", pid::compThresh)->getDoubleAttribute ("value")), -24.0f);
}

TEST_F (PresetManagerFiles, NamesThatCleanToNothingOrABlockedFileSaveNothing)
{
    const auto existing = writePreset ("Kept.sorbelpreset", param (pid::compThresh, -5.0f));
    const auto before = existing.loadFileAsString();
    presetFolder().getChildFile ("Blocked.sorbelpreset").createDirectory();

    // The first four clean to an empty name; the last is a usable name whose file path is taken by
    // a folder.
    for (const auto* name : { "", "..", " . ", "   " , "Blocked" })
        EXPECT_FALSE (manager.savePreset (name).saved()) << '"' << name << '"';

    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (existing.loadFileAsString(), before);
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // Saving over an existing preset replaces it whole.
    ASSERT_TRUE (manager.savePreset ("Kept"));
    EXPECT_TRUE (existing.loadFileAsString().contains ("chainOrder0"));
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

// Names that the file system would take as something else are saved under a safe name, and the
// save says what was changed; the file is listed and loads under that name.
TEST_F (PresetManagerFiles, UnluckyNamesSaveUnderASafeNameAndSayWhatChanged)
{
    struct Case
    {
        juce::String name, savedName;
    };
    // A name may take 242 bytes, since the extension adds 13 and a file name holds 255. 243
    // letters lose one; 200 letters of two bytes each are 400 bytes and are cut to 121 letters,
    // exactly 242 bytes.
    const Case cases[] = {
        { "~Tilde", "-Tilde" },
        { "~", "-" },
        { "~root", "-root" },
        { juce::String::repeatedString ("n", 243), juce::String::repeatedString ("n", 242) },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200), juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 121) },
        { "Plain", "Plain" },
    };

    // Falls by 1 with each case, from -10 to -15, so a load that picked up another case's file
    // would miss by far more than the 0.01 tolerance.
    float gain = -10.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.substring (0, 20));
        setParameter (processor, pid::compThresh, gain);
        const auto outcome = manager.savePreset (c.name);
        ASSERT_TRUE (outcome.saved());
        EXPECT_EQ (outcome.savedName, c.savedName);
        EXPECT_EQ (outcome.nameChanges.isEmpty(), c.name == c.savedName);
        EXPECT_EQ (outcome.file, presetFolder().getChildFile (c.savedName + ".sorbelpreset"));
        EXPECT_TRUE (outcome.file.existsAsFile());
        EXPECT_EQ (manager.getCurrentPresetName(), c.savedName);

        const auto listed = listUserPresetFiles();
        const auto found = std::find_if (listed.begin(), listed.end(), [&] (const NamedFile& f) { return f.name == c.savedName; });
        ASSERT_NE (found, listed.end());

        setParameter (processor, pid::compThresh, 0.0f);
        ASSERT_TRUE (manager.loadPresetFile (found->file));
        EXPECT_NEAR (plainValue (processor, pid::compThresh), gain, 0.01f);
        EXPECT_TRUE (userPresetExists (c.name)) << "the typed name finds its file";
        gain -= 1.0f;
    }

    // Nothing was written beside the folder or in the home folder.
    EXPECT_FALSE (test::testHome().getChildFile ("Tilde.sorbelpreset").exists());
    // The six saved names differ, so there is one file per case; two names cleaned to the same one
    // would overwrite each other and lower the count.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), static_cast<int> (std::size (cases)));
}

// Each way a save fails is told apart, and none writes anything.
TEST_F (PresetManagerFiles, EachSaveFailureSaysWhatWentWrong)
{
    using Status = FileSaveOutcome::Status;
    presetFolder().getChildFile ("Blocked.sorbelpreset").createDirectory();

    struct Case
    {
        const char* name;
        Status status;
    };
    for (const auto& c : { Case { "..", Status::unusableName }, Case { " . ", Status::unusableName }, Case { "   ", Status::unusableName },
                           Case { "Blocked", Status::writeFailed } })
    {
        const auto outcome = manager.savePreset (c.name);
        EXPECT_FALSE (outcome.saved()) << c.name;
        EXPECT_EQ (outcome.status, c.status) << c.name;
    }

    // A file where the folder should be.
    ASSERT_TRUE (presetFolder().deleteRecursively());
    // A plain file now holds the folder's path, so no folder can exist there; the outcome still
    // names the file that was meant, and the file in the way keeps its content.
    ASSERT_TRUE (presetFolder().replaceWithText ("in the way"));
    const auto outcome = manager.savePreset ("Anything");
    EXPECT_EQ (outcome.status, Status::folderMissing);
    EXPECT_EQ (outcome.file.getParentDirectory(), presetFolder());
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (presetFolder().loadFileAsString(), "in the way");
}

// Preset files as editors on other systems save them: UTF-8 with a byte-order mark, UTF-16 in
// either byte order, with or without its mark, with a declaration that says so.
TEST_F (PresetManagerFiles, PresetsInEveryUnicodeEncodingLoad)
{
    // The declaration claims UTF-16 even in the UTF-8 case, so the bytes have to decide the
    // encoding and not the declaration.
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<State>" + param (pid::compThresh, -17.0f) + "</State>\r\n";
    juce::MemoryBlock utf8WithMark ("\xef\xbb\xbf", 3);
    utf8WithMark.append (text.toRawUTF8(), text.getNumBytesAsUTF8());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // The two cases without a mark also lose the declaration line, cut after the first line feed.
    // Their text begins with the State tag, so the byte order has to come from the content: the
    // opening bracket is 3C 00 in little-endian and 00 3C in big-endian.
    const Case cases[] = {
        { "UTF-8 with a mark", utf8WithMark },
        { "UTF-16 little-endian with a mark", test::utf16Bytes (text, false, true) },
        { "UTF-16 big-endian with a mark", test::utf16Bytes (text, true, true) },
        { "UTF-16 little-endian without a mark", test::utf16Bytes (text.fromFirstOccurrenceOf ("\n", false, false), false, false) },
        { "UTF-16 big-endian without a mark", test::utf16Bytes (text.fromFirstOccurrenceOf ("\n", false, false), true, false) },
    };

    for (const auto& c : cases)
    {
        // Resets the value so that a failed load cannot pass on the -17 left by the case before.
        setParameter (processor, pid::compThresh, 0.0f);
        const auto file = presetFolder().getChildFile (juce::String (c.what) + ".sorbelpreset");
        ASSERT_TRUE (test::writeHostileFile (file, c.bytes));
        EXPECT_TRUE (manager.loadPresetFile (file)) << c.what << ": " << manager.getLastError();
        EXPECT_NEAR (plainValue (processor, pid::compThresh), -17.0f, 0.01f) << c.what;
    }
}

TEST_F (PresetManagerFiles, ASavedPresetComesBackAndLeavesDisplayAndMonitoringAlone)
{
    setParameter (processor, pid::compRatio, 4.0f);
    setParameter (processor, pid::eqGain[2], 3.5f);
    ASSERT_TRUE (manager.savePreset ("Round Trip"));

    setParameter (processor, pid::compRatio, 9.0f);
    setParameter (processor, pid::eqGain[2], -6.0f);
    // The zoom and the four switches after it are set once the save is done, so it is these
    // current values, not those at the time of the save, that must be found after the load.
    setParameter (processor, pid::gonZoom, 5.0f);
    setParameter (processor, pid::matchEn, 1.0f);
    setParameter (processor, pid::unityRender, 1.0f);
    setParameter (processor, pid::monDim, 1.0f);
    setParameter (processor, pid::monPol, 2.0f);
    manager.setCurrentPresetName ("Other");

    ASSERT_TRUE (manager.loadUserPreset ("Round Trip")) << manager.getLastError();
    EXPECT_EQ (manager.getCurrentPresetName(), "Round Trip");
    EXPECT_TRUE (manager.getLastError().isEmpty());
    EXPECT_NEAR (plainValue (processor, pid::compRatio), 4.0f, 0.05f);
    EXPECT_NEAR (plainValue (processor, pid::eqGain[2]), 3.5f, 0.01f);
    EXPECT_NEAR (plainValue (processor, pid::gonZoom), 5.0f, 0.01f);
    EXPECT_EQ (plainValue (processor, pid::matchEn), 1.0f);
    EXPECT_EQ (plainValue (processor, pid::unityRender), 1.0f);
    EXPECT_EQ (plainValue (processor, pid::monDim), 1.0f);
    EXPECT_EQ (plainValue (processor, pid::monPol), 2.0f);
}

TEST_F (PresetManagerFiles, ParametersAbsentFromAPresetResetExceptTheKeptOnes)
{
    struct Case
    {
        const char* what;
        juce::String params;
        const char* id;
        float before, after;
    };

    const auto defaultRatio = params::find (pid::compRatio)->defaultValue;
    // Three rules show here. A sound parameter missing from the file returns to its default; the
    // zoom keeps its value when missing but follows the file when named; the match switch and the
    // monitor polarity keep theirs even when named, so the file's 0 does not turn off the 1 set
    // before.
    const Case cases[] = {
        { "a missing ratio resets", param (pid::compThresh, -20.0f), pid::compRatio, 7.0f, defaultRatio },
        { "a named ratio applies", param (pid::compRatio, 3.0f), pid::compRatio, 7.0f, 3.0f },
        { "a missing zoom stays", param (pid::compThresh, -20.0f), pid::gonZoom, 4.0f, 4.0f },
        { "a named zoom applies", param (pid::gonZoom, 2.0f), pid::gonZoom, 4.0f, 2.0f },
        { "the match switch stays", param (pid::matchEn, 0.0f), pid::matchEn, 1.0f, 1.0f },
        { "the monitor polarity stays", param (pid::monPol, 3.0f), pid::monPol, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, c.id, c.before);
        ASSERT_TRUE (manager.loadPresetFile (writePreset ("Case.xml", c.params))) << c.what << ": " << manager.getLastError();
        EXPECT_NEAR (plainValue (processor, c.id), c.after, 0.01f) << c.what;
        EXPECT_EQ (manager.getCurrentPresetName(), "Case");
    }
}

TEST_F (PresetManagerFiles, BinaryXmlPresetsAreRead)
{
    juce::XmlElement xml ("State");
    xml.setAttribute ("chainOrder0", 2);
    xml.setAttribute ("chainOrder1", 3);
    xml.setAttribute ("chainOrder2", 0);
    xml.setAttribute ("chainOrder3", 1);
    auto* child = xml.createNewChildElement ("PARAM");
    child->setAttribute ("id", pid::limCeil);
    child->setAttribute ("value", -2.5);

    juce::MemoryBlock block;
    // copyXmlToBinary puts a marker and the text length ahead of the XML, so the file does not
    // begin like an XML text and the reader must recognise the header.
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    const auto file = presetFolder().getChildFile ("Binary.sorbelpreset");
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    ASSERT_TRUE (manager.loadPresetFile (file)) << manager.getLastError();
    EXPECT_NEAR (plainValue (processor, pid::limCeil), -2.5f, 0.01f);
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 2, 3, 0, 1 }));
}

TEST_F (PresetManagerFiles, FailedLoadsSayWhyAndChangeNothing)
{
    // Values are set first so that a load which resets parameters before it finds the error would
    // show in the comparison below.
    setParameter (processor, pid::compThresh, -33.0f);
    ASSERT_TRUE (processor.setChainOrder ({ 3, 2, 1, 0 }));
    manager.setCurrentPresetName ("Before");

    struct Case { const char* what; juce::File file; juce::String error; };
    std::vector<Case> cases {
        { "no path", juce::File(), presetErrors::notFound },
        { "missing file", presetFolder().getChildFile ("Missing.sorbelpreset"), presetErrors::notFound },
        { "a folder", presetFolder(), presetErrors::notFound },
        { "a snap group", writePreset ("Group.xml", "<SLOT index=\"0\"/>", "SORBELSnapGroup"), presetErrors::wrongKind ("SORBELSnapGroup") },
        { "plain text", presetFolder().getChildFile ("Text.sorbelpreset"), presetErrors::notXml },
    };
    // This has to run before the loop below appends more cases, because back() must still be the
    // plain text case.
    cases.back().file.replaceWithText ("just words");

    for (const auto& hostile : test::hostileFiles ("State"))
    {
        // The description serves as file name without cleaning, quotes included, since the file is
        // opened by its path and not looked up by name.
        const auto file = presetFolder().getChildFile (juce::String (hostile.what) + ".sorbelpreset");
        ASSERT_TRUE (test::writeHostileFile (file, hostile.bytes));
        cases.push_back ({ hostile.what, file, presetErrors::notXml });
    }

    const auto valuesBefore = test::plainValues (processor);

    for (const auto& c : cases)
    {
        EXPECT_FALSE (manager.loadPresetFile (c.file)) << c.what;
        EXPECT_EQ (manager.getLastError(), c.error) << c.what;
        EXPECT_EQ (test::plainValues (processor), valuesBefore) << c.what;
        EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 3, 2, 1, 0 })) << c.what;
        EXPECT_EQ (manager.getCurrentPresetName(), "Before") << c.what;
    }

    EXPECT_FALSE (manager.loadUserPreset ("Missing"));
    EXPECT_EQ (manager.getLastError(), presetErrors::notFound);
}

TEST_F (PresetManagerFiles, EachListedFileLoadsAndDeletesOnItsOwn)
{
    writePreset ("Twin.sorbelpreset", param (pid::compThresh, -11.0f));
    writePreset ("Twin.xml", param (pid::compThresh, -22.0f));

    const auto list = listUserPresetFiles();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "Twin");
    EXPECT_EQ (list[1].name, "Twin");

    // Both entries carry the same name, so the file has to tell them apart: list[1] is Twin.xml
    // with -22, list[0] is Twin.sorbelpreset with -11.
    ASSERT_TRUE (manager.loadPresetFile (list[1].file));
    EXPECT_NEAR (plainValue (processor, pid::compThresh), -22.0f, 0.01f);
    ASSERT_TRUE (manager.loadPresetFile (list[0].file));
    EXPECT_NEAR (plainValue (processor, pid::compThresh), -11.0f, 0.01f);

    EXPECT_TRUE (manager.deleteUserPreset (list[1].file));
    EXPECT_TRUE (list[0].file.existsAsFile());
    // The current name was Twin, which the deleted file shares, so it falls back to Default even
    // though the values came from the namesake that remains. Further down, a current name of
    // Elsewhere is left alone.
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
    EXPECT_FALSE (manager.deleteUserPreset (list[1].file));

    manager.setCurrentPresetName ("Elsewhere");
    EXPECT_TRUE (manager.deleteUserPreset ("Twin"));
    EXPECT_FALSE (list[0].file.exists());
    EXPECT_EQ (manager.getCurrentPresetName(), "Elsewhere");
}

TEST_F (PresetManagerFiles, FactoryPresetsApplyLikeUserPresets)
{
    // Set beforehand so that the rules of a load can be seen: after it eqModel is 0, engEq is back
    // at its default, and the match switch keeps the 1 set here.
    setParameter (processor, pid::eqModel, 5.0f);
    setParameter (processor, pid::engEq, 4.0f);
    setParameter (processor, pid::matchEn, 1.0f);

    ASSERT_TRUE (manager.loadFactoryPreset ("09 Clean Master")) << manager.getLastError();
    EXPECT_EQ (manager.getCurrentPresetName(), "09 Clean Master");
    EXPECT_EQ (plainValue (processor, pid::eqModel), 0.0f);
    EXPECT_NEAR (plainValue (processor, pid::compRatio), 1.5f, 0.01f);
    EXPECT_EQ (plainValue (processor, pid::engEq), params::find (pid::engEq)->defaultValue);
    EXPECT_EQ (plainValue (processor, pid::matchEn), 1.0f);
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 1, 2, 0, 3 }));

    ASSERT_TRUE (manager.loadFactoryPreset ("01 Partial Origin"));
    EXPECT_EQ (plainValue (processor, pid::wideSsMode), 1.0f);
    EXPECT_EQ (plainValue (processor, pid::widePartialAdd), 0.0f);

    const auto valuesBefore = test::plainValues (processor);
    // Factory names are matched with regard to case, and a miss leaves the name and values of the
    // preset loaded before.
    EXPECT_FALSE (manager.loadFactoryPreset ("09 clean master"));
    EXPECT_EQ (manager.getCurrentPresetName(), "01 Partial Origin");
    EXPECT_EQ (test::plainValues (processor), valuesBefore);
}
} // namespace
