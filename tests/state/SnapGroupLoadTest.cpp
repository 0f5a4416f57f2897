/*
 * Saves the processor's snapshot slots as a group file and loads them back through the preset
 * manager, checking slots, labels, the active index and the live parameters. Each slot is given
 * its own compressor threshold, so the live value tells which slot was applied. A load replaces
 * all four slots, emptying those the group lacks, and then applies the active one; a load that
 * fails must leave everything as it was. The files are real ones under a test home folder that is
 * cleared before and after each test.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/PresetFiles.h"
#include "state/PresetManager.h"

#include "processor/ProcessorFixture.h"
#include "state/PresetHostileFiles.h"
#include "state/StateTestSupport.h"
#include "support/ProcessorInternals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;
using namespace sorbel;
using test::plainValue;
using test::setParameter;

class SnapGroupLoad : public ::testing::Test
{
protected:
    void TearDown() override { test::clearTestHome(); }

    // Creates the folder as well, so a test can write a file into it before anything has been
    // saved.
    static juce::File groupFolder()
    {
        const auto folder = test::testHome().getChildFile ("Documents/VELT Audio/SORBEL/Snap Groups");
        folder.createDirectory();
        return folder;
    }

    // Fills a slot with a state whose threshold tells it apart, and labels it.
    void fillSlot (int slot, float threshold, const juce::String& label, bool pristine)
    {
        // The parameter has to be set before the capture, which stores the live state. The
        // processor keeps this threshold afterwards, so after several calls the live value is that
        // of the last one.
        setParameter (processor, pid::compThresh, threshold);
        processor.captureSnapshotSlot (slot);
        processor.restoreSlotPreset (slot, label, pristine);
    }

    juce::MemoryBlock blobOf (int slot)
    {
        // The blob is copied while the lock is held, and the caller gets its own copy to compare
        // later.
        const juce::ScopedLock lock (internals (processor).slotLock());
        return internals (processor).snapshotSlots().blobs[static_cast<size_t> (slot)];
    }

    // Members are initialised in the order they are declared, so this clears the home folder
    // before the processor and the manager are built and could read from it. The comma expression
    // is there to give the call a value to store.
    const bool homeCleared = (test::clearTestHome(), true);
    MasteringChainProcessor processor;
    // Has to stay below the processor, which it is built from.
    PresetManager manager { processor, nullptr };
};

TEST_F (SnapGroupLoad, AGroupComesBackIntoTheSlotsItWasSavedFrom)
{
    fillSlot (1, -21.0f, "Vocal Focus", true);
    fillSlot (3, -23.0f, "", false);
    processor.getStoredUiSettings().activeSnapshot = 3;

    // The slash cannot be part of a file name and becomes a hyphen; snapGroupExists must map the
    // name in the same way to find the file.
    ASSERT_TRUE (manager.saveSnapGroup ("Live/Set"));
    const auto file = groupFolder().getChildFile ("Live-Set.sorbelgroup");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<SORBELSnapGroup version=\"1\" active=\"3\">"));
    EXPECT_EQ (listSnapGroupFiles().size(), 1u);
    EXPECT_TRUE (snapGroupExists ("Live/Set"));

    const auto savedBlob = blobOf (1);

    // Other contents everywhere, then the group again.
    fillSlot (0, -5.0f, "Zero", true);
    fillSlot (1, -6.0f, "One", false);
    fillSlot (2, -7.0f, "Two", true);
    processor.getStoredUiSettings().activeSnapshot = 0;

    int active = -1;
    ASSERT_TRUE (manager.loadSnapGroup (file, active)) << manager.getLastError();
    EXPECT_TRUE (manager.getLastError().isEmpty());
    EXPECT_EQ (active, 3);
    EXPECT_EQ (processor.getStoredUiSettings().activeSnapshot, 3);
    EXPECT_NEAR (plainValue (processor, pid::compThresh), -23.0f, 0.01f);
    // Slot 3 was saved without a label, so there is no preset name to show after the load.
    EXPECT_EQ (manager.getCurrentPresetName(), "");

    EXPECT_EQ ((std::array { manager.slotHasData (0), manager.slotHasData (1), manager.slotHasData (2), manager.slotHasData (3) }),
               (std::array { false, true, false, true }));
    EXPECT_EQ (blobOf (1), savedBlob);
    EXPECT_EQ (processor.getSlotPreset (0), "");
    EXPECT_EQ (processor.getSlotPreset (1), "Vocal Focus");
    EXPECT_TRUE (processor.isSlotPristine (1));
    EXPECT_EQ (processor.getSlotPreset (2), "");
    EXPECT_FALSE (processor.isSlotPristine (2));

    EXPECT_TRUE (manager.recallSnapshot (1));
    // Recalling a slot shows the slot's own name, although its label is Vocal Focus. Loading a
    // group shows the label instead, as the next test checks.
    EXPECT_EQ (manager.getCurrentPresetName(), "Snap B");
    EXPECT_NEAR (plainValue (processor, pid::compThresh), -21.0f, 0.01f);
}

TEST_F (SnapGroupLoad, AnActiveSlotThatWasNotSavedFallsToTheFirstOneRead)
{
    fillSlot (1, -31.0f, "First", true);
    fillSlot (3, -33.0f, "Second", true);
    // Slot 0 is empty, so the saved group names an active slot it does not hold. The live
    // threshold is -33 from the last fill, and -31 proves that slot 1 was applied.
    processor.getStoredUiSettings().activeSnapshot = 0;
    ASSERT_TRUE (manager.saveSnapGroup ("Gap"));

    int active = -1;
    ASSERT_TRUE (manager.loadSnapGroup (getSnapGroupFile ("Gap"), active));
    EXPECT_EQ (active, 1);
    EXPECT_NEAR (plainValue (processor, pid::compThresh), -31.0f, 0.01f);
    EXPECT_EQ (manager.getCurrentPresetName(), "First");
}

TEST_F (SnapGroupLoad, NothingIsSavedWithoutASlotOrAName)
{
    EXPECT_FALSE (manager.saveSnapGroup ("Empty"));
    EXPECT_FALSE (getSnapGroupFile ("Empty").exists());

    // With a filled slot, the name is the one thing left that can stop the save.
    fillSlot (0, -10.0f, "", false);
    EXPECT_FALSE (manager.saveSnapGroup (" .. "));
    EXPECT_EQ (groupFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A group named as the file system would misread is saved under a safe name; a group file that an
// editor saved again in UTF-16 or with a byte-order mark loads as the XML it is.
TEST_F (SnapGroupLoad, UnluckyNamesAndOtherEncodingsStillMakeAGroup)
{
    fillSlot (2, -27.0f, "Two", true);
    processor.getStoredUiSettings().activeSnapshot = 2;

    const auto outcome = manager.saveSnapGroup ("~Live");
    // The outcome reports the name actually used and what was changed in it, since the file is not
    // called what the user typed.
    ASSERT_TRUE (outcome.saved());
    EXPECT_EQ (outcome.savedName, "-Live");
    EXPECT_FALSE (outcome.nameChanges.isEmpty());
    const auto file = groupFolder().getChildFile ("-Live.sorbelgroup");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (manager.saveSnapGroup ("..").status, FileSaveOutcome::Status::unusableName);

    const auto text = file.loadFileAsString();
    juce::MemoryBlock utf8WithMark ("\xef\xbb\xbf", 3);
    utf8WithMark.append (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The text still declares UTF-8 in its first line, even in the UTF-16 copies, so the load can
    // succeed only if the bytes decide the encoding.
    for (const auto& bytes : { utf8WithMark, test::utf16Bytes (text, false, true), test::utf16Bytes (text, true, true) })
    {
        const auto copy = groupFolder().getChildFile ("Copy.sorbelgroup");
        ASSERT_TRUE (test::writeHostileFile (copy, bytes));
        // Moves the live value away from -27, so each round has to restore it again and cannot
        // pass on the result of the one before.
        setParameter (processor, pid::compThresh, 0.0f);
        int active = -1;
        EXPECT_TRUE (manager.loadSnapGroup (copy, active)) << manager.getLastError();
        EXPECT_EQ (active, 2);
        EXPECT_NEAR (plainValue (processor, pid::compThresh), -27.0f, 0.01f);
    }
}

TEST_F (SnapGroupLoad, AFailedLoadTouchesNoSlot)
{
    fillSlot (0, -12.0f, "Zero", true);
    fillSlot (2, -14.0f, "Two", false);
    processor.getStoredUiSettings().activeSnapshot = 2;

    // A preset offered as a group, and a group none of whose slots holds a State document.
    setParameter (processor, pid::compThresh, -40.0f);
    ASSERT_TRUE (manager.savePreset ("Just A Preset"));
    const auto preset = getUserPresetFolder().getChildFile ("Just A Preset.sorbelpreset");

    // Slot 0 decodes to a readable document with the wrong root tag, so this file fails on the
    // content of its slots and not on its own XML.
    juce::XmlElement notState ("Other");
    juce::MemoryBlock otherBlob;
    juce::AudioProcessor::copyXmlToBinary (notState, otherBlob);
    const auto noState = groupFolder().getChildFile ("No State.sorbelgroup");
    ASSERT_TRUE (noState.replaceWithText ("<SORBELSnapGroup version=\"1\" active=\"0\"><SLOT index=\"0\" data=\""
                                          + otherBlob.toBase64Encoding() + "\"/><SLOT index=\"1\" data=\"4.ABC\"/></SORBELSnapGroup>"));

    struct Case { const char* what; juce::File file; juce::String error; };
    const Case cases[] = {
        { "a preset", preset, presetErrors::wrongKind ("State") },
        { "no State in any slot", noState, presetErrors::noUsableSlot },
        { "a missing file", groupFolder().getChildFile ("Missing.sorbelgroup"), presetErrors::notFound },
    };

    // Taken after the preset has been saved, so any effect of that save is not blamed on the
    // loads.
    const auto blob0 = blobOf (0), blob2 = blobOf (2);
    const auto valuesBefore = test::plainValues (processor);

    for (const auto& c : cases)
    {
        // 7 is no slot index, so any write to the output argument would be noticed.
        int active = 7;
        EXPECT_FALSE (manager.loadSnapGroup (c.file, active)) << c.what;
        EXPECT_EQ (manager.getLastError(), c.error) << c.what;
        EXPECT_EQ (active, 7) << c.what;
        EXPECT_EQ (processor.getStoredUiSettings().activeSnapshot, 2) << c.what;
        EXPECT_EQ (blobOf (0), blob0) << c.what;
        EXPECT_EQ (blobOf (2), blob2) << c.what;
        EXPECT_FALSE (manager.slotHasData (1)) << c.what;
        EXPECT_EQ (processor.getSlotPreset (0), "Zero") << c.what;
        EXPECT_EQ (test::plainValues (processor), valuesBefore) << c.what;
    }
}
} // namespace
