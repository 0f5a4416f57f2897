// The preset button's menu, built and walked as data, and every preset action it starts, in a real
// editor window with a fresh home folder; menus and file choosers are caught, never shown.

#include "diagnostics/FileEventLog.h"
#include "platform/Folders.h"
#include "processor/ParameterIds.h"
#include "state/PresetFiles.h"
#include "state/StartupDefaults.h"
#include "ui/editor/PresetFoldHeader.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"

#include "support/TestEnvironment.h"
#include "ui/editor/EditorWindowFixture.h"

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// GTEST_SKIP() returns from the function it stands in, so this has to be a macro at the top of
// each test body. Inside a helper function it would leave the helper and let the test run on to
// open a window.
#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The sixteen factory presets in table order, as the module's resources name them.
const juce::StringArray factoryNames {
    "01 Partial Origin", "02 Partial Instant Clarity", "03 Partial Air Sheen", "04 Partial De-Harsh",
    "05 Partial Warm Body", "06 Partial Tight Bass", "07 Partial Sub Anchor", "08 Partial Master Polish",
    "09 Clean Master", "10 Warm Tape", "11 Bright Pop", "12 Gentle Glue",
    "13 Deep and Wide", "14 Vocal Focus", "15 Loud Club", "16 Voice Podcast"
};

// One line per item: what it is, its id, text and states.
juce::StringArray describe (const juce::PopupMenu& menu)
{
    // Walks one level of the menu and turns it into text, so a whole menu can be compared in one
    // EXPECT_EQ and a mismatch prints readable lines. Colours, and the ids of pads and submenus,
    // are left out; a test that needs those has to look at the item itself.
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The order of the tests decides the wording. Separators, headers and items with a known
        // custom component are picked out before the last branch, which would otherwise print them
        // as ordinary items. An ordinary enabled, unticked item gives "300 01 Partial Origin"; a
        // disabled one ends in " (off)", a ticked one in " (tick)".
        if (item.isSeparator)
            lines.add ("---");
        else if (item.isSectionHeader)
            lines.add ("header " + item.text);
        else if (auto* header = dynamic_cast<PresetFoldHeader*> (item.customComponent.get()))
            lines.add ("fold " + juce::String (item.itemID) + " " + header->caption + (header->open ? " open" : " folded"));
        else if (dynamic_cast<MasteringLookAndFeel::MenuDoubleRule*> (item.customComponent.get()) != nullptr)
            lines.add ("rule " + juce::String (item.itemID));
        else if (dynamic_cast<MasteringLookAndFeel::MenuBottomPad*> (item.customComponent.get()) != nullptr)
            lines.add ("pad");
        else if (item.subMenu != nullptr)
            lines.add ("sub " + item.text);
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (tick)" : ""));
    }
    return lines;
}

// Finds a direct submenu by its exact text, or returns nullptr. The submenu still belongs to the
// menu passed in, so the pointer must not be used after that menu is gone.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

juce::File presetFolder()
{
    // Creates the folder on each call, so a test can write presets straight after clearTestHome(),
    // before a processor or editor exists. Creating a folder that is already there does no harm.
    auto folder = sorbel::getUserDataFolder().getChildFile ("Presets");
    folder.createDirectory();
    return folder;
}

// A preset file that sets the input gain and nothing else.
void writePreset (const juce::File& file, float inputGain)
{
    // A failed ASSERT here ends this helper, not the calling test, which goes on with the failure
    // recorded. The helper has to return void for the macro to compile.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<State><PARAM id=\"in_gain\" value=\"" + juce::String (inputGain)
                                       + "\"/></State>\n"));
}

// Puts the whole top-level menu together from its fixed lines and the two sections that vary. It
// takes "Default" as ticked, so it fits an editor in which no other preset has been made current.
juce::StringArray expectedMenu (const juce::StringArray& factoryLines, const juce::StringArray& userLines, bool deleteEnabled)
{
    juce::StringArray lines { "200 Default (tick)", "---" };
    lines.addArray (factoryLines);
    lines.add ("---");
    lines.addArray (userLines);
    // The user section brings its own separator. Without user presets both are left out, or two
    // separators would stand next to each other.
    if (! userLines.isEmpty())
        lines.add ("---");
    lines.addArray ({ "1 Save as Preset...", "2 Open Preset File...", juce::String ("3 Delete Preset...") + (deleteEnabled ? "" : " (off)"),
                      "---", "sub SNAP GROUPS - A/B/C/D", "rule 9001", "sub START-UP DEFAULTS", "pad" });
    return lines;
}

// The factory section with both folds open. Ids count from 300 by table index, while the names
// count from one, so index 8 gives "308 09 Clean Master", the first line under the second header.
juce::StringArray openFactoryLines()
{
    juce::StringArray lines { "fold 401 FACTORY - PARTIAL EQ open" };
    for (int i = 0; i < 8; ++i)
        lines.add (juce::String (300 + i) + " " + factoryNames[i]);
    lines.add ("fold 402 FACTORY - STANDARD EQ open");
    for (int i = 8; i < 16; ++i)
        lines.add (juce::String (300 + i) + " " + factoryNames[i]);
    return lines;
}
} // namespace

TEST (PresetMenu, ItemsIdsAndStatesWithoutUserFiles)
{
    SKIP_WITHOUT_DISPLAY();
    // Clearing comes before the processor and the window are built, so that presets or start-up
    // defaults left by an earlier test cannot shape either of them.
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    auto& caught = window.openPresetMenu();
    // With an empty preset folder there is no user section at all, not an empty one, and the
    // delete item is there but disabled.
    EXPECT_EQ (describe (caught.menu), expectedMenu (openFactoryLines(), {}, false));
    EXPECT_EQ (caught.options.getTargetComponent(), &window->getPresets().getPresetButton());
    EXPECT_EQ (caught.options.getMaximumNumColumns(), 1);

    const auto* groups = subMenu (caught.menu, "SNAP GROUPS - A/B/C/D");
    ASSERT_NE (groups, nullptr);
    EXPECT_EQ (describe (*groups), juce::StringArray ({ "6 Save as Group...", "10 Open Group File...", "8 Delete Group... (off)",
                                                        "rule 9101", "7 Open SORBEL Folder", "pad" }));
    // describe() does not show colours, so this item's colour is checked on its own. The loop
    // would pass silently if id 7 were missing, but the comparison above has already shown that it
    // is listed.
    for (juce::PopupMenu::MenuItemIterator it (*groups); it.next();)
    {
        if (it.getItem().itemID == 7)
        {
            EXPECT_EQ (it.getItem().colour, sorbel::mapThemeColour (juce::Colour (0xff8fa8c8u)));
        }
    }

    const auto* startup = subMenu (caught.menu, "START-UP DEFAULTS");
    ASSERT_NE (startup, nullptr);
    EXPECT_EQ (describe (*startup), juce::StringArray ({ "4 Save current view as default", "5 Clear saved default (off)", "pad" }));

    // Saving the start-up defaults enables their clearing.
    caught.choose (4);
    pumpMessagesFor (10);
    EXPECT_TRUE (StartupDefaults::getFile().existsAsFile());
    // The menu is opened afresh because its states are set when it is built. Index 1 is the second
    // line of the submenu, which has now lost its " (off)".
    EXPECT_EQ (describe (*subMenu (window.openPresetMenu().menu, "START-UP DEFAULTS"))[1], "5 Clear saved default");
    // Chooses from the menu that the line above opened, the last one caught.
    window.menus.back().choose (5);
    EXPECT_FALSE (StartupDefaults::getFile().exists());
}

TEST (PresetMenu, UserPresetsKeepIdsOfTheirOwnEvenBeyondAHundred)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    // "Default" sorts among them and is listed as any other. With 130 files the list runs past a
    // hundred, where ids 100 + index would meet "Default" (200) and the factory range.
    juce::StringArray names { "Default" };
    // Padding to three digits makes text order the same as number order. "Default" comes before
    // every "User" name, so with ids of 100 + index "User 099" would be at index 100 and get 200,
    // the id of the built-in "Default".
    for (int i = 0; i < 129; ++i)
        names.add ("User " + juce::String (i).paddedLeft ('0', 3));
    for (const auto& name : names)
        writePreset (presetFolder().getChildFile (name + ".sorbelpreset"), 1.0f);

    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& caught = window.openPresetMenu();

    // Collects the text by id. emplace() refuses an id that is already there, and that refusal is
    // what reports a clash.
    std::map<int, juce::String> seen;
    // The second argument makes the iterator go into submenus too, so an id has to be unique in
    // the whole tree and not just on its own level.
    for (juce::PopupMenu::MenuItemIterator it (caught.menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Items without an id cannot clash. The pad closes the main menu and both submenus, so it
        // is a repeated filler and not something a user chooses.
        if (item.itemID == 0 || item.isSeparator || dynamic_cast<MasteringLookAndFeel::MenuBottomPad*> (item.customComponent.get()) != nullptr)
            continue;
        EXPECT_TRUE (seen.emplace (item.itemID, item.text).second) << "id " << item.itemID << " twice: " << item.text;
    }
    // operator[] adds an empty text for an id that is missing, so a lost item fails the comparison
    // here instead of crashing the test.
    EXPECT_EQ (seen[200], "Default");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (seen[300 + i], factoryNames[i]);
    int userItems = 0;
    for (const auto& [id, text] : seen)
        if (text.startsWith ("User "))
            ++userItems;
    // The file called "Default" is not counted, as its text does not start with "User ". A count
    // of 129 means that no user preset was dropped or hidden behind another item's id.
    EXPECT_EQ (userItems, 129);

    // The hundredth and last user presets load as themselves, not as "Default" or a factory preset.
    for (const auto* name : { "User 099", "User 128", "User 000" })
    {
        auto& menu = window.openPresetMenu();
        const auto id = EditorWindow::idOf (menu.menu, name);
        ASSERT_TRUE (id.has_value());
        // Moves the gain away from the 1.0 that every one of these files holds. Without this the
        // second and third rounds would find 1.0 left by the round before and pass even if nothing
        // was loaded.
        setParameter (processor, pid::inGain, -5.0f);
        menu.choose (*id);
        pumpMessagesFor (10);
        EXPECT_EQ (window->getPresets().getPresetManager().getCurrentPresetName(), name);
        EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), name);
        EXPECT_NEAR (parameterValue (processor, pid::inGain), 1.0f, 0.01f);
    }
}

// Every saved preset is listed, one called "Default" included, and Delete reaches it.
TEST (PresetMenu, EveryUserPresetIsListedOneCalledDefaultIncluded)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    writePreset (presetFolder().getChildFile ("Default.sorbelpreset"), 2.0f);
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    auto& caught = window.openPresetMenu();
    // Two items carry the tick: the built-in "Default" with id 200 and the user's file of the same
    // name with id 100. The gain of 2.0 checked below shows that choosing 100 loads the file.
    EXPECT_EQ (describe (caught.menu), expectedMenu (openFactoryLines(), { "fold 403 USER open", "100 Default (tick)" }, true));
    caught.choose (100);
    pumpMessagesFor (10);
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 2.0f, 0.01f);
    EXPECT_EQ (processor.getSlotPreset (0), "Default");

    window.choose ("Delete Preset...");
    auto& deleting = window.menus.back();
    // The delete menu numbers its presets from 1, apart from the ids of the main menu, so the
    // preset that was 100 there is 1 here. Cancel has an id far above the list.
    EXPECT_EQ (describe (deleting.menu),
               juce::StringArray ({ "header SELECT PRESET TO DELETE", "---", "1 Default", "---", "100000 Cancel", "pad" }));
    deleting.choose (1);
    window.answer (true);
    EXPECT_FALSE (presetFolder().getChildFile ("Default.sorbelpreset").exists());
    // The slot was labelled by the load above, so deleting the file has to take the label away as
    // well.
    EXPECT_EQ (processor.getSlotPreset (0), "");
}

TEST (PresetMenu, FoldsFollowTheViewStateAndSurviveClosingAndRestoring)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    writePreset (presetFolder().getChildFile ("Mine.sorbelpreset"), 2.0f);
    MasteringChainProcessor processor;
    // Declared outside the block because the state is saved while the first editor is open and
    // restored into the second one.
    juce::MemoryBlock saved;
    {
        EditorWindow window (processor);
        auto& first = window.openPresetMenu();
        // Counted after the first menu was caught, so growth beyond this number can only be a menu
        // opened by the click on the header.
        const auto before = window.menus.size();
        first.choose (401); // the header's click
        ASSERT_TRUE (pumpUntil ([&] { return window.menus.size() > before; })) << "the menu opens again at once";

        juce::StringArray folded { "fold 401 FACTORY - PARTIAL EQ folded", "fold 402 FACTORY - STANDARD EQ open" };
        for (int i = 8; i < 16; ++i)
            folded.add (juce::String (300 + i) + " " + factoryNames[i]);
        // A folded section keeps its header and loses its eight items. The other sections stay as
        // they were.
        EXPECT_EQ (describe (window.menus.back().menu), expectedMenu (folded, { "fold 403 USER open", "100 Mine" }, true));

        window.menus.back().choose (403);
        ASSERT_TRUE (pumpUntil ([&] { return window.menus.size() > before + 1; }));
        // A set bit means folded. Header 401 set 1 and header 403 set 4, so the stored value is
        // now 5, and that is what the next line saves.
        EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::presetMenuFolds].load(), 1 | 4);
        processor.getStateInformation (saved);
    }

    // A new editor shows the same folds; a state restore brings back the saved ones.
    EditorWindow again (processor);
    EXPECT_TRUE (describe (again.openPresetMenu().menu).contains ("fold 403 USER folded"));
    // A click on a folded header opens it again. This clears bit 1 of the 5 and leaves 4, so the
    // live folds now differ from the saved ones and the restore below has something to change.
    again.menus.back().choose (401);
    ASSERT_TRUE (pumpUntil ([&] { return again.menus.size() > 1; }));
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::presetMenuFolds].load(), 4);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    pumpMessagesFor (20);
    const auto lines = describe (again.openPresetMenu().menu);
    // The restored 5 folds both sections again. Their items must be gone from the list, not just
    // their headers marked as folded.
    EXPECT_TRUE (lines.contains ("fold 401 FACTORY - PARTIAL EQ folded"));
    EXPECT_FALSE (lines.contains ("300 01 Partial Origin"));
    EXPECT_FALSE (lines.contains ("100 Mine"));
}

TEST (PresetActions, SaveAsPresetAsksBeforeReplacingAndCancelLeavesTheFile)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // A value other than the one set before the second save, so the two saves write different
    // files and a replacement can be seen in the bytes.
    setParameter (processor, pid::inGain, 3.5f);
    window.choose ("Save as Preset...");
    auto* prompt = window.waitForPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->title, "Save Preset");
    EXPECT_EQ (prompt->message, "Enter a name for this preset:");
    EXPECT_EQ (prompt->nameField.getText(), "Default") << "the field holds the current preset name";
    EXPECT_EQ (prompt->okButton.getButtonText(), "Save");
    // The slash, the colon and the quotation marks are dropped from the typed name and the space
    // stays, which gives "Louder Master".
    window.typeNameAndAccept ("Loud/er: \"Master\"");

    const auto file = presetFolder().getChildFile ("Louder Master.sorbelpreset");
    ASSERT_TRUE (file.existsAsFile()) << "the filtered name is the file's";
    EXPECT_EQ (window.processor.getSlotPreset (0), "Louder Master");
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "Louder Master");
    EXPECT_EQ (window->getCurrentPrompt(), nullptr) << "no question for a new name";

    // The same name again: the question, and Cancel keeps the file as it was and the slot's label.
    const auto bytes = file.loadFileAsString();
    // The first save labelled slot 0. The label is cleared so that a cancelled save which still
    // set it would show; otherwise the old label would hide the mistake.
    processor.clearSlotPreset (0);
    setParameter (processor, pid::inGain, -7.0f);
    window.choose ("Save as Preset...");
    window.typeNameAndAccept ("Louder Master");
    auto* question = window.waitForPrompt();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->title, "Replace preset?");
    EXPECT_EQ (question->message, "A preset called \"Louder Master\" already exists.\nReplacing it cannot be undone.");
    EXPECT_EQ (question->okButton.getButtonText(), "Replace");
    window.answer (false);
    // The gain is -7.0 by now, so if the file had been written in spite of Cancel its text would
    // differ from the copy taken before.
    EXPECT_EQ (file.loadFileAsString(), bytes);
    EXPECT_EQ (processor.getSlotPreset (0), "");

    // Replace writes it.
    window.choose ("Save as Preset...");
    window.typeNameAndAccept ("Louder Master");
    window.answer (true);
    // The gain has stayed at -7.0 since the cancelled attempt, so a file that was really replaced
    // no longer matches the first save's 3.5.
    EXPECT_NE (file.loadFileAsString(), bytes);
    EXPECT_EQ (processor.getSlotPreset (0), "Louder Master");
}

// A name the file system would misread is saved under a safe one and the user is told which; a
// name with nothing usable fails with a message of its own, not one about the folder.
TEST (PresetActions, SavingSaysWhatNameTheFileGotAndWhyASaveFailed)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    window.choose ("Save as Preset...");
    // A leading tilde can be read as the home folder, which is the reason the message has to give.
    // The file, the slot label, the button and the menu must all use the changed name, not the
    // typed one.
    window.typeNameAndAccept ("~Tilde");
    auto* told = window.waitForPrompt();
    ASSERT_NE (told, nullptr);
    EXPECT_EQ (told->title, "Preset saved as \"-Tilde\"");
    EXPECT_TRUE (told->message.contains ("home folder")) << told->message;
    window.answer (true);
    EXPECT_TRUE (presetFolder().getChildFile ("-Tilde.sorbelpreset").existsAsFile());
    EXPECT_EQ (processor.getSlotPreset (0), "-Tilde");
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "-Tilde");
    EXPECT_TRUE (describe (window.openPresetMenu().menu).contains ("100 -Tilde (tick)"));

    window.choose ("Save as Preset...");
    window.typeNameAndAccept ("..");
    auto* failed = window.waitForPrompt();
    ASSERT_NE (failed, nullptr);
    EXPECT_EQ (failed->title, "Could not save preset");
    EXPECT_FALSE (failed->message.contains ("read-only")) << failed->message;
    EXPECT_TRUE (failed->message.contains ("Choose another name")) << failed->message;
    window.answer (true);
    // The failed save leaves the label of the last one that worked.
    EXPECT_EQ (processor.getSlotPreset (0), "-Tilde");
}

TEST (PresetActions, AFailedLoadLabelsNothingStepsNothingAndSaysSo)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    const auto broken = presetFolder().getChildFile ("Broken.sorbelpreset");
    ASSERT_TRUE (broken.replaceWithText ("this is no preset"));
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    window.commit();
    // Read after commit(), so anything that call records is already part of the starting count. A
    // step found later would then come from the failed load.
    const auto stepsBefore = processor.getUndoDisplay().count;
    // The event log is shared by the whole test program and may hold lines from earlier tests, so
    // the test compares growth and not a total.
    const auto eventsBefore = getFileEventLog().getLines().size();

    window.choose ("Broken");
    auto* message = window.waitForPrompt();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->title, "Could not load preset");
    EXPECT_TRUE (message->message.startsWith ("The file could not be read.\n\nIt may have been moved or renamed"));
    EXPECT_TRUE (message->message.contains ("SAVE LOG"));
    // There is nothing to decide after a failed load, so the message offers a single button.
    EXPECT_FALSE (message->cancelButton.isVisible());
    window.answer (true);

    const auto events = getFileEventLog().getLines();
    ASSERT_EQ (events.size(), eventsBefore + 1);
    // The log gives the file name with its extension, and its size: "this is no preset" is 17
    // characters long, hence bytes=17.
    EXPECT_TRUE (events[events.size() - 1].contains ("  preset load FAILED  name=\"Broken.sorbelpreset\"  exists=y  bytes=17  "));

    EXPECT_EQ (processor.getUndoDisplay().count, stepsBefore) << "no undo step";
    EXPECT_EQ (processor.getSlotPreset (0), "");
    // contains() compares whole lines. The broken file may still be listed as "100 Broken", but it
    // must not have become the current preset.
    EXPECT_FALSE (describe (window.openPresetMenu().menu).contains ("100 Broken (tick)"));

    // The next edit is an edit, not the loading of "Broken".
    setParameter (processor, pid::inGain, 4.0f);
    window.commit();
    pumpMessagesFor (40);
    EXPECT_EQ (processor.getSlotPreset (0), "");
    // Without a preset label the button falls back to the name of the snap slot.
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap A >");
}

TEST (PresetActions, ANameSavedAsTwoFilesListsBothAndDeletesTheOneChosen)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    writePreset (presetFolder().getChildFile ("Twin.sorbelpreset"), 2.0f);
    // Both extensions count as presets and the menu shows names without them. The two gains, 2.0
    // and -4.0, are what tells the files apart below.
    writePreset (presetFolder().getChildFile ("Twin.xml"), -4.0f);
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    auto& menu = window.openPresetMenu();
    const auto lines = describe (menu.menu);
    EXPECT_TRUE (lines.contains ("100 Twin"));
    EXPECT_TRUE (lines.contains ("101 Twin"));

    menu.choose (101);
    pumpMessagesFor (10);
    EXPECT_NEAR (parameterValue (processor, pid::inGain), -4.0f, 0.01f) << "the second item is the .xml file";
    window.openPresetMenu().choose (100);
    pumpMessagesFor (10);
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 2.0f, 0.01f);

    window.choose ("Delete Preset...");
    auto& deleting = window.menus.back();
    EXPECT_EQ (deleting.options.getMinimumWidth(), window->getPresets().getPresetButton().getWidth());
    EXPECT_EQ (deleting.options.getTargetComponent(), &window->getPresets().getPresetButton());
    // The two items look the same here as well, so the choice has to be carried by id and not by
    // name. They keep the order of the main menu: 1 is the .sorbelpreset file and 2 the .xml file.
    EXPECT_EQ (describe (deleting.menu), juce::StringArray ({ "header SELECT PRESET TO DELETE", "---", "1 Twin", "2 Twin", "---",
                                                              "100000 Cancel", "pad" }));
    deleting.choose (2);
    auto* question = window.waitForPrompt();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->message, "\"Twin\" will be deleted from disk.\nThis cannot be undone.");
    window.answer (true);
    // Both files are checked, because a deletion that worked by name could have removed the wrong
    // twin or both.
    EXPECT_FALSE (presetFolder().getChildFile ("Twin.xml").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Twin.sorbelpreset").existsAsFile());
}

TEST (PresetActions, DeletingClearsEveryLabelOfThePresetAndTheCurrentName)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    writePreset (presetFolder().getChildFile ("Keep.sorbelpreset"), 1.0f);
    writePreset (presetFolder().getChildFile ("Drop.sorbelpreset"), 2.0f);
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    window.choose ("Drop");
    // Labels two more slots without loading anything: slot 3 shares "Drop" with slot 0, and slot 1
    // has a different name that must survive the deletion.
    processor.restoreSlotPreset (3, "Drop", true);
    processor.restoreSlotPreset (1, "Keep", true);
    ASSERT_EQ (processor.getSlotPreset (0), "Drop");

    window.choose ("Delete Preset...");
    auto& deleting = window.menus.back();
    const auto id = EditorWindow::idOf (deleting.menu, "Drop");
    ASSERT_TRUE (id.has_value());
    deleting.choose (*id);
    window.answer (true);

    EXPECT_FALSE (presetFolder().getChildFile ("Drop.sorbelpreset").exists());
    EXPECT_EQ (processor.getSlotPreset (0), "");
    EXPECT_EQ (processor.getSlotPreset (3), "");
    EXPECT_EQ (processor.getSlotPreset (1), "Keep");
    // The deleted preset was also the current one, so the current name goes back to "Default"
    // while the button shows the slot, which has no label left.
    EXPECT_EQ (window->getPresets().getPresetManager().getCurrentPresetName(), "Default");
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap A >");
}

namespace
{
// Every ticked item of a menu and its submenus, by text.
juce::StringArray tickedItems (const juce::PopupMenu& menu)
{
    // Goes into submenus as well, so a stray tick there would also be found.
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    return ticked;
}
} // namespace

// Whichever way the user's own preset became the current one, the menu ticks it and nothing else
// ("Default", ticked in a new editor, loses its tick).
TEST (PresetActions, TheUsersOwnCurrentPresetIsTheOnlyTickedItem)
{
    SKIP_WITHOUT_DISPLAY();
    // Each row is one way to make "Mine" current. The steps take the window as an argument because
    // every row runs with a new home folder, processor and editor.
    const struct
    {
        const char* name;
        std::function<void (EditorWindow&)> makeCurrent;
    } rows[] = {
        { "chosen in the menu", [] (EditorWindow& w) { w.choose ("Mine"); } },
        { "saved again under its name",
          [] (EditorWindow& w)
          {
              w.choose ("Save as Preset...");
              w.typeNameAndAccept ("Mine");
              w.answer (true); // replace
          } },
        { "opened as a file",
          [] (EditorWindow& w)
          {
              w.choose ("Open Preset File...");
              // The ASSERT leaves just this lambda, but that is enough to keep back() from being
              // called on an empty list.
              ASSERT_FALSE (w.choosers.empty());
              // Calls the caught chooser's callback with a file, as if the user had picked it in
              // the dialog.
              w.choosers.back().done (presetFolder().getChildFile ("Mine.sorbelpreset"));
          } },
    };
    for (const auto& row : rows)
    {
        // Adds the row's name to any failure in this round, since all rows share the same checks.
        SCOPED_TRACE (row.name);
        clearTestHome();
        // The neighbours on both sides put "Mine" in the middle, at index 1 and so at id 101. A
        // tick that was off by one would land on "Alpha" or "Zest".
        writePreset (presetFolder().getChildFile ("Alpha.sorbelpreset"), -1.0f);
        writePreset (presetFolder().getChildFile ("Mine.sorbelpreset"), 2.0f);
        writePreset (presetFolder().getChildFile ("Zest.sorbelpreset"), 3.0f);
        MasteringChainProcessor processor;
        EditorWindow window (processor);
        // Confirms the starting point: the tick on "Default" is there before the row's steps and
        // has to be lost through them.
        ASSERT_EQ (tickedItems (window.openPresetMenu().menu).joinIntoString (", "), "Default");

        row.makeCurrent (window);
        const auto& menu = window.openPresetMenu().menu;
        EXPECT_EQ (tickedItems (menu).joinIntoString (", "), "Mine");
        EXPECT_TRUE (describe (menu).contains ("101 Mine (tick)"));
    }
}

TEST (PresetActions, FactoryPresetTicksAndResetToDefaultKeepsTheTick)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    window.choose ("09 Clean Master");
    EXPECT_TRUE (describe (window.openPresetMenu().menu).contains ("308 09 Clean Master (tick)"));
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "09 Clean Master");

    // Moves a parameter off the loaded preset, so the reset has at least this one to put back.
    setParameter (processor, pid::inGain, 6.0f);
    // Id 200 is the built-in "Default". It is chosen from the menu that was opened for the tick
    // check above.
    window.menus.back().choose (200);
    auto* question = window.waitForPrompt();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->title, "Reset to Default");
    EXPECT_EQ (question->message, "This will reset ALL parameters.\nAre you sure?");
    EXPECT_EQ (question->okButton.getButtonText(), "YES");
    window.answer (true);

    for (auto* parameter : processor.getParameters())
    {
        // The cast gives access to the parameter's id, which names the culprit when a check fails.
        // Both values compared are normalised, so one comparison fits every range.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
        }
    }
    EXPECT_EQ (processor.getSlotPreset (0), "");
    // The reset clears the slot's label but not the current preset, so the menu still ticks the
    // factory preset that was loaded last.
    EXPECT_TRUE (describe (window.openPresetMenu().menu).contains ("308 09 Clean Master (tick)"));
}

TEST (PresetActions, ChoosersOpenTheirFilesAndAnswerNothingOnceTheEditorIsGone)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    // Lies outside the preset folder, so the file opened from it is not one of the menu's own
    // presets.
    const auto outside = testHome().getChildFile ("elsewhere");
    outside.createDirectory();
    writePreset (outside.getChildFile ("Found.sorbelpreset"), -2.5f);
    MasteringChainProcessor processor;

    {
        EditorWindow window (processor);
        window.choose ("Open Preset File...");
        ASSERT_EQ (window.choosers.size(), 1u);
        EXPECT_EQ (window.choosers[0].title, "Open Preset File");
        EXPECT_EQ (window.choosers[0].patterns, "*.sorbelpreset;*.xml");
        EXPECT_EQ (window.choosers[0].start, presetFolder());
        window.choosers[0].done (outside.getChildFile ("Found.sorbelpreset"));
        EXPECT_NEAR (parameterValue (processor, pid::inGain), -2.5f, 0.01f);
        EXPECT_EQ (window->getPresets().getPresetManager().getCurrentPresetName(), "Found");
        EXPECT_EQ (processor.getSlotPreset (0), "") << "a file from anywhere labels no slot";

        // A folder or a missing file does nothing.
        setParameter (processor, pid::inGain, 0.0f);
        // The callback is called by hand, so it can be given answers a real dialog would hardly
        // return. The gain was set to 0.0 first, and a load of "Found" would show as -2.5.
        window.choosers[0].done (outside);
        window.choosers[0].done (outside.getChildFile ("missing.sorbelpreset"));
        EXPECT_NEAR (parameterValue (processor, pid::inGain), 0.0f, 0.01f);

        window.choose ("Open Preset File...");
        // Copied, not referenced, so that the callback can still be called after the window is
        // closed, like a dialog that is answered late.
        const auto pending = window.choosers.back().done;
        window.close();
        pending (outside.getChildFile ("Found.sorbelpreset"));
    }
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 0.0f, 0.01f) << "the answer after closing changed the sound";
}

TEST (PresetActions, OpenSorbelFolderHandsTheFolderToTheOpenerAsOneArgument)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    // A stand-in opener first on PATH records what it was given.
    const auto bin = testHome().getChildFile ("bin");
    bin.createDirectory();
    const auto record = testHome().getChildFile ("opened.txt");
    const auto script = bin.getChildFile ("xdg-open");
    // Writes the number of arguments and the first argument, separated by a bar. The line ending
    // is given because JUCE would otherwise write "\r\n", and a carriage return after "#!/bin/sh"
    // would stop the script from starting.
    script.replaceWithText ("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n", false, false,
                          "\n");
    script.setExecutePermission (true);
    // Takes a copy of PATH, because the text getenv() points to may change with the setenv()
    // below.
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    MasteringChainProcessor processor;
    EditorWindow window (processor);
    window.choose ("Open SORBEL Folder");
    // The opener runs as a process of its own, so its record appears some time later. The shell
    // creates the file before printf fills it, which is why the size is checked too.
    pumpUntil ([&] { return record.existsAsFile() && record.getSize() > 0; });
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    // "1|" shows that the path came as one argument. Had a space in it split the path, the count
    // would be higher and the text after the bar cut short.
    EXPECT_EQ (record.loadFileAsString().trim(), "1|" + sorbel::getUserDataFolder().getFullPathName());
}

TEST (PresetActions, StartUpDefaultsMarkTheSkinTheyWouldOpenWith)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // Reads the marks from the combo box's menu on each call and joins the ids, so two marks at
    // once would give "3,6" and fail, as would none at all.
    auto marked = [&]
    {
        juce::StringArray ids;
        for (juce::PopupMenu::MenuItemIterator it (*window->getHeader().getSkinCombo().getRootMenu()); it.next();)
            if (it.getItem().shortcutKeyDescription == sorbel::bulletGlyph)
                ids.add (juce::String (it.getItem().itemID));
        return ids.joinIntoString (",");
    };

    EXPECT_EQ (marked(), "6") << "without a file the built-in start-up skin, Patina";
    // Duo. For its first passes the window follows the stored settings and puts the combo box back
    // (quietly) where a pick came before the box's posted change message: pick until it is taken.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // The stored theme id is one less than the combo box id: theme 2
                                // is item 3. JUCE combo boxes use id 0 for no selection, so their
                                // items cannot start there.
                                if (processor.getStoredUiSettings().uiThemeId.load() == 2)
                                    return true;
                                // Picks again only where the box has been put back. While it still
                                // shows 3 the posted change is left to arrive.
                                if (window->getHeader().getSkinCombo().getSelectedId() != 3)
                                    window->getHeader().getSkinCombo().setSelectedId (3);
                                return false;
                            }));
    window.choose ("Save current view as default");
    // The mark has to move, not be added: item 6 loses it when 3 gets it, and clearing the file
    // brings it back.
    EXPECT_EQ (marked(), "3");
    window.choose ("Clear saved default");
    EXPECT_EQ (marked(), "6");
}
