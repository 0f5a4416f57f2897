// The preset bar's preset button, its menu and every preset action it starts: load, save, open,
// delete, reset to default, the start-up defaults, and the way into the snap-group actions; and
// how the bar's controls are set up and placed. Message thread.

#include "ui/editor/PresetBar.h"

#include "diagnostics/FileEventLog.h"
#include "platform/FileManager.h"
#include "processor/MasteringChainProcessor.h"
#include "state/FactoryPresets.h"
#include "state/SafeXml.h"
#include "state/StartupDefaults.h"
#include "ui/editor/FileSaveMessages.h"
#include "ui/editor/PresetFoldHeader.h"
#include "ui/editor/UserPrompts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

namespace sorbel
{
namespace ids = sorbel::presetMenu;

namespace
{
// The view-state element that holds the fold bits: bit 0 partial EQ, bit 1 standard EQ, bit 2 user.
constexpr auto foldElement = ViewElement::presetMenuFolds;

// Compared with the preset manager's current name in buildPresetMenu, which ticks the top row when
// the two are equal.
const juce::String defaultName = "Default";

// With the last two arguments left out, the row can be chosen and has no tick. Rows such as Delete
// pass a condition for `enabled`, so they stay in view but cannot be chosen while there is nothing
// to act on.
void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    juce::PopupMenu::Item item;
    sorbel::makeMenuItem (item, id, text, enabled, ticked, false);
    menu.addItem (std::move (item));
}

// The item holds its custom component by reference count, so the plain `new` needs no matching
// delete. The header carries a real item id because clicking it must reach handlePresetMenuResult,
// which flips the fold.
void addFoldHeader (juce::PopupMenu& menu, int id, const juce::String& caption, bool open)
{
    juce::PopupMenu::Item item;
    item.itemID = id;
    item.text = caption;
    item.customComponent = new PresetFoldHeader (caption, open);
    menu.addItem (std::move (item));
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

// One text serves factory presets, user presets and snap groups, so it lists possible causes
// without saying which one applied. For user presets and snap groups the exact error goes to the
// file event log instead.
juce::String PresetBar::fileLoadFailureMessage()
{
    return "The file could not be read.\n\nIt may have been moved or renamed, it may have been saved by a newer version\n"
           "of SORBEL, or it may not be available on this computer right now - files kept\n"
           "in a syncing folder are sometimes not downloaded.\n\n"
           "SAVE LOG in the settings keeps a record of\nwhat SORBEL saw: send it with your report.";
}

// The processor, editor, content and prompts are held by reference and must stay valid for as long
// as the bar is used. The buttons are neither wired nor visible until attach() runs.
PresetBar::PresetBar (MasteringChainProcessor& p, juce::Component& owner, juce::Component& contentToFill, UserPrompts& userPrompts)
    : processor (p),
      editor (owner),
      content (contentToFill),
      prompts (userPrompts),
      presetManager (p, &owner)
{
}

// Call this before the bar is shown: it wires the callbacks and settles activeSlot, which every
// later load, save and slot change writes to. Positions come separately from layout().
void PresetBar::attach()
{
    sorbel::setTipKey (presetButton, "HEADER.PRESET");
    presetButton.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetButton);

    // Slot A takes the live state on the first opening, but only while A is the slot in use:
    // capturing into A while B is active would overwrite what the user keeps in A with B's sound.
    activeSlot = juce::jlimit (0, 3, processor.getStoredUiSettings().activeSnapshot.load());
    if (activeSlot == 0 && ! presetManager.slotHasData (0))
        presetManager.captureSnapshot (0);
    // The history has to name the same slot as activeSlot. selectSnapshotSlot and
    // loadSnapGroupFile repeat this call whenever they change the slot.
    processor.setHistorySlot (activeSlot);

    for (int i = 0; i < 4; ++i)
    {
        auto& slot = slotButtons[static_cast<size_t> (i)];
        // The toggle state marks the active slot, so a click must not flip it. selectSnapshotSlot
        // decides what the click means, and showSlotButtonsActive then lights the right button.
        slot.setClickingTogglesState (false);
        slot.getProperties().set ("noUline", true);
        slot.setToggleState (i == activeSlot, juce::dontSendNotification);
        slot.onClick = [this, i] { selectSnapshotSlot (i); };
        sorbel::setTipKey (slot, "HEADER.SNAP");
        content.addAndMakeVisible (slot);
    }
    // COPY does flip itself on a click, and copyArmed follows it. The next slot click reads
    // copyArmed, copies the active slot there and disarms the button, while a second click on COPY
    // disarms it without copying.
    copyButton.setClickingTogglesState (true);
    copyButton.onClick = [this]
    {
        copyArmed = copyButton.getToggleState();
        editor.repaint();
    };
    sorbel::setTipKey (copyButton, "HEADER.COPY");
    content.addAndMakeVisible (copyButton);
}

// The rectangles in `slots` are in the order A to D, matching slotButtons.
void PresetBar::layout (juce::Rectangle<int> preset, const std::array<juce::Rectangle<int>, 4>& slots, juce::Rectangle<int> copy)
{
    presetButton.setBounds (preset);
    for (size_t i = 0; i < 4; ++i)
        slotButtons[i].setBounds (slots[i]);
    copyButton.setBounds (copy);
}

//==================================================================================================
PresetBar::PresetMenu PresetBar::buildPresetMenu()
{
    // Item ids are made from positions in these lists, so the lists must travel with the menu.
    // Listing the files again when the answer arrives could make the same id mean another file.
    PresetMenu built;
    auto& lists = built.lists;
    lists.user = sorbel::listUserPresetFiles();
    lists.factory = sorbel::listFactoryPresetNames();
    lists.groups = sorbel::listSnapGroupFiles();

    const auto current = presetManager.getCurrentPresetName();
    // A set bit means closed, so a stored 0 shows every section open. A value of 5 (bits 0 and 2)
    // closes partial EQ and user and leaves standard EQ open.
    const int folds = processor.getStoredUiSettings().uiViewState[foldElement].load();
    auto& menu = built.menu;

    addItem (menu, ids::defaultItem, defaultName, true, current == defaultName);
    menu.addSeparator();

    struct Section { int headerId; const char* caption; bool partial; };
    for (const auto& section : { Section { ids::foldPartial, "FACTORY - PARTIAL EQ", true },
                                 Section { ids::foldStandard, "FACTORY - STANDARD EQ", false } })
    {
        // The case-sensitive word "Partial" in a name decides its section. The two sections test
        // for opposite answers, so each factory preset appears in exactly one of them.
        auto belongs = [&] (const juce::String& name) { return name.contains ("Partial") == section.partial; };
        if (! std::any_of (lists.factory.begin(), lists.factory.end(), belongs))
            continue;

        // The bit number is the header id's distance from foldPartial, the same sum
        // handlePresetMenuResult uses to flip it. The fold ids must therefore stay consecutive, in
        // the order partial, standard, user.
        const bool open = (folds & (1 << (section.headerId - ids::foldPartial))) == 0;
        addFoldHeader (menu, section.headerId, section.caption, open);
        // The id uses the index in the whole factory list, not the place within the section. If
        // entries 0 and 2 are partial presets, they get firstFactory and firstFactory + 2, and the
        // handler can index lists.factory directly.
        if (open)
            for (int i = 0; i < lists.factory.size(); ++i)
                if (belongs (lists.factory[i]))
                    addItem (menu, ids::firstFactory + i, lists.factory[i], true, lists.factory[i] == current);
    }
    if (! lists.factory.isEmpty())
        menu.addSeparator();

    if (! lists.user.empty())
    {
        // 4 is bit 2, the user section. It matches 1 << (foldUser - foldPartial) in the handler,
        // so a change to the fold ids has to be made here too.
        const bool open = (folds & 4) == 0;
        addFoldHeader (menu, ids::foldUser, "USER", open);
        if (open)
            for (size_t i = 0; i < lists.user.size(); ++i)
                addItem (menu, ids::userItemId (static_cast<int> (i)), lists.user[i].name, true, lists.user[i].name == current);
    }
    menu.addSeparator();

    addItem (menu, ids::saveAsPreset, "Save as Preset...");
    addItem (menu, ids::openPresetFile, "Open Preset File...");
    addItem (menu, ids::deletePreset, "Delete Preset...", ! lists.user.empty());
    menu.addSeparator();

    juce::PopupMenu groups;
    for (size_t i = 0; i < lists.groups.size(); ++i)
        addItem (groups, ids::groupItemId (static_cast<int> (i)), lists.groups[i].name);
    // The rule is added only under existing groups, so an empty list does not leave the submenu
    // starting with a separator.
    if (! lists.groups.empty())
        groups.addSeparator();
    addItem (groups, ids::saveGroup, "Save as Group...");
    addItem (groups, ids::openGroupFile, "Open Group File...");
    addItem (groups, ids::deleteGroup, "Delete Group...", ! lists.groups.empty());
    sorbel::addMenuDoubleRule (groups, ids::groupRule);
    {
        // Built by hand because addItem has no way to pass a text colour.
        juce::PopupMenu::Item folder;
        sorbel::makeMenuItem (folder, ids::openFolder, "Open SORBEL Folder", true, false, false);
        folder.colour = sorbel::mapThemeColour (juce::Colour (0xff8fa8c8u));
        groups.addItem (std::move (folder));
    }
    sorbel::addMenuBottomPad (groups);
    menu.addSubMenu ("SNAP GROUPS - A/B/C/D", groups, true);

    sorbel::addMenuDoubleRule (menu, ids::menuRule);

    juce::PopupMenu startup;
    addItem (startup, ids::saveStartup, "Save current view as default");
    // Checked each time the menu is built, so the row can be chosen only while a saved defaults
    // file exists.
    addItem (startup, ids::clearStartup, "Clear saved default", StartupDefaults::getFile().existsAsFile());
    sorbel::addMenuBottomPad (startup);
    menu.addSubMenu ("START-UP DEFAULTS", startup, true);

    sorbel::addMenuBottomPad (menu);
    return built;
}

// The answer comes through a callback, so the lists move into it and live until the user chooses.
// The SafePointer turns null when the editor is deleted, and it is tested before `this` is used.
void PresetBar::showPresetMenu()
{
    auto built = buildPresetMenu();
    prompts.showMenu (std::move (built.menu), juce::PopupMenu::Options().withTargetComponent (&presetButton).withMaximumNumColumns (1),
                      [this, safe = juce::Component::SafePointer<juce::Component> (&editor), lists = std::move (built.lists)] (int id)
                      {
                          if (safe != nullptr)
                              handlePresetMenuResult (id, lists);
                      });
}

// Start-up and fold ids are matched first, then the group, user and factory ranges, where a
// negative index means the id is not of that kind. What remains goes to the switch, and an id it
// does not know does nothing.
void PresetBar::handlePresetMenuResult (int id, const PresetMenuLists& lists)
{
    if (id == ids::saveStartup || id == ids::clearStartup)
    {
        if (id == ids::saveStartup)
            processor.getStartupDefaults().save (processor);
        else
            processor.getStartupDefaults().clear();
        // The owner must have assigned this callback before the menu is used, since calling an
        // empty std::function throws.
        onStartupDefaultsChanged();
        return;
    }
    if (id >= ids::foldPartial && id <= ids::foldUser)
    {
        // Flips only the chosen section's bit: with 0 stored, USER gives 1 << 2 = 4 and closes,
        // and choosing it again returns to 0. The menu is then built and shown again, so that it
        // appears with the new fold.
        processor.getStoredUiSettings().uiViewState[foldElement].fetch_xor (1 << (id - ids::foldPartial));
        showPresetMenu();
        return;
    }
    if (const int group = ids::groupIndexForId (id); group >= 0)
    {
        // The index counts into the list captured with the menu. One past its end is ignored, and
        // the return keeps the id from being tried as another kind.
        if (static_cast<size_t> (group) < lists.groups.size())
            loadSnapGroupFile (lists.groups[static_cast<size_t> (group)].file);
        return;
    }
    if (const int user = ids::userIndexForId (id); user >= 0)
    {
        if (static_cast<size_t> (user) < lists.user.size())
            loadUserPresetFile (lists.user[static_cast<size_t> (user)]);
        return;
    }
    if (const int factory = ids::factoryIndexForId (id); factory >= 0)
    {
        if (factory < lists.factory.size())
        {
            const auto name = lists.factory[factory];
            // The name is set as pending before the load starts and has to be withdrawn if the
            // load fails, as in loadUserPresetFile.
            processor.setPendingPresetName (name);
            if (! presetManager.loadFactoryPreset (name))
            {
                processor.clearPendingPresetName();
                prompts.showMessageBox ("Could not load preset", fileLoadFailureMessage());
                return;
            }
            // Storing the loaded sound in the active slot and labelling that slot go together.
            // With the label alone, coming back to the slot would recall its earlier sound under
            // the new preset's name.
            presetManager.captureSnapshot (activeSlot);
            processor.setSlotPreset (activeSlot, name);
            refreshSlotButtons();
            refreshSnapCaption();
        }
        return;
    }

    switch (id)
    {
        case ids::saveGroup: saveSnapGroup(); break;
        // Opens the folder above the snap groups, not the group folder itself.
        case ids::openFolder: sorbel::openFolderInFileManager (sorbel::getSnapGroupFolder().getParentDirectory()); break;
        case ids::openGroupFile:
            prompts.chooseFile ("Open Group File", sorbel::getSnapGroupFolder(), "*" + juce::String (sorbel::snapGroupExtension) + ";*.xml",
                                [this] (const juce::File& file)
                                {
                                    // Lets an empty path, or a file that has gone since it was
                                    // chosen, pass without a message.
                                    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
                                        loadSnapGroupFile (file);
                                });
            break;
        case ids::deleteGroup: showDeleteGroupMenu(); break;
        case ids::defaultItem: resetToDefault(); break;
        case ids::saveAsPreset:
            prompts.showPromptOverlay ("Save Preset", "Enter a name for this preset:", true, presetManager.getCurrentPresetName(), "Save",
                                       "Cancel", [this] (int accepted, juce::String name)
                                       {
                                           // Nothing is saved unless the prompt was accepted with
                                           // a non-empty name. The name then still passes the
                                           // replace check.
                                           if (accepted == 1 && name.isNotEmpty())
                                               savePresetWithReplaceCheck (name);
                                       });
            break;
        case ids::openPresetFile:
            // Makes sure the chooser has a folder to start in, even before the first preset was
            // saved. An existing folder is left as it is.
            sorbel::getUserPresetFolder().createDirectory();
            prompts.chooseFile ("Open Preset File", sorbel::getUserPresetFolder(),
                                "*" + juce::String (sorbel::presetExtension) + ";*.xml", [this] (const juce::File& file) { openPresetFile (file); });
            break;
        case ids::deletePreset: showDeletePresetMenu(); break;
        default: break;
    }
}

//==================================================================================================
void PresetBar::loadUserPresetFile (const NamedFile& preset)
{
    processor.setPendingPresetName (preset.name);

    // The file the user chose, not whichever file the name resolves to first: a name saved as
    // both ".sorbelpreset" and ".xml" is listed twice.
    if (presetManager.loadPresetFile (preset.file))
    {
        // The load was by file, so the name is given here as the menu lists it. The menu's tick
        // compares against that same name.
        presetManager.setCurrentPresetName (preset.name);
        presetManager.captureSnapshot (activeSlot);
        processor.setSlotPreset (activeSlot, preset.name);
        refreshSlotButtons();
        refreshSnapCaption();
        return;
    }

    // Left pending, the label would name the slot after a preset it never received at the next
    // committed edit.
    processor.clearPendingPresetName();
    // The log gets the file and the manager's own error, while the user sees only the general
    // message.
    logFileEvent ("preset load FAILED", preset.file, presetManager.getLastError());
    prompts.showMessageBox ("Could not load preset", fileLoadFailureMessage());
}

void PresetBar::openPresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // Looks at the root tag first, so a snap group picked through the preset chooser still loads
    // as a group. A file that yields no XML falls through to the preset loader.
    if (const auto xml = sorbel::readUntrustedXmlFile (file, sorbel::stateDocumentLimits);
        xml != nullptr && xml->hasTagName ("SORBELSnapGroup"))
    {
        loadSnapGroupFile (file);
        return;
    }

    // No message, no slot label: the file is outside the preset folder and may be anything.
    presetManager.loadPresetFile (file);
    refreshSnapCaption();
}

void PresetBar::savePresetWithReplaceCheck (const juce::String& name)
{
    if (sorbel::userPresetExists (name))
    {
        // The question is answered after this method has returned, so the callback keeps its own
        // copy of the name. The return below it leaves the existing file untouched until the user
        // agrees.
        prompts.showConfirmBox ("Replace preset?", "A preset called " + quoted (name) + " already exists.\nReplacing it cannot be undone.",
                                [this, name] { writePresetFile (name); }, "Replace");
        return;
    }
    writePresetFile (name);
}

void PresetBar::writePresetFile (const juce::String& name)
{
    const auto outcome = presetManager.savePreset (name);
    const auto message = sorbel::fileSaveMessage (outcome, { "preset", "Presets" });

    // Only a successful save relabels the slot, so after a failed one the slot keeps the label it
    // had.
    if (outcome.saved())
    {
        // Labelled as the menu lists the file, so the tick and Delete find the label.
        processor.setSlotPresetSaved (activeSlot, outcome.savedName);
        refreshSlotButtons();
        refreshSnapCaption();
    }

    // Tested apart from saved(), so whatever message fileSaveMessage gives for the outcome is
    // shown, whether or not the slot was relabelled.
    if (message.has_value())
        prompts.showMessageBox (message->title, message->text);
}

// Everything happens in the confirm callback, so Cancel changes nothing. The active slot loses its
// preset label along with the reset, because its sound no longer comes from that preset.
void PresetBar::resetToDefault()
{
    prompts.sorbelDialog ("Reset to Default", "This will reset ALL parameters.\nAre you sure?", "YES", "Cancel", [this]
    {
        processor.resetParametersToDefaults();
        processor.clearSlotPreset (activeSlot);
        refreshSlotButtons();
        refreshSnapCaption();
    });
}

// Shared by presets and groups: the caller supplies the files and the deletion, and this method
// supplies the menu and the confirmation. Ids start at 1 because JUCE menus use 0 for "nothing
// chosen", so id 3 means files[2].
void PresetBar::showDeleteMenu (const juce::String& header, std::vector<sorbel::NamedFile> files, const juce::String& confirmTitle,
                                std::function<void (const sorbel::NamedFile&)> deleteChosen)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (header);
    menu.addSeparator();
    for (size_t i = 0; i < files.size(); ++i)
        addItem (menu, static_cast<int> (i) + 1, files[i].name);
    menu.addSeparator();
    addItem (menu, ids::cancelDelete, "Cancel");
    sorbel::addMenuBottomPad (menu);

    prompts.showMenu (std::move (menu),
                      juce::PopupMenu::Options().withTargetComponent (&presetButton).withMinimumWidth (presetButton.getWidth()).withMaximumNumColumns (1),
                      [this, safe = juce::Component::SafePointer<juce::Component> (&editor), files, confirmTitle,
                       deleteChosen = std::move (deleteChosen)] (int id)
                      {
                          // The editor is tested first, before anything reaches `this`. Cancel
                          // needs an id outside 1 to files.size(), so that it ends here like a
                          // dismissed menu.
                          if (safe == nullptr || id < 1 || id > static_cast<int> (files.size()))
                              return;
                          // Copied because the confirm box is answered later, when this callback
                          // and its file list may already be gone.
                          const auto chosen = files[static_cast<size_t> (id - 1)];
                          prompts.showConfirmBox (confirmTitle, quoted (chosen.name) + " will be deleted from disk.\nThis cannot be undone.",
                                                  [deleteChosen, chosen] { deleteChosen (chosen); }, "Delete");
                      });
}

void PresetBar::showDeletePresetMenu()
{
    // Lists the files afresh instead of reusing the preset menu's lists, so the choice reflects
    // the folder as it is now.
    showDeleteMenu ("SELECT PRESET TO DELETE", sorbel::listUserPresetFiles(), "Delete preset?",
                    [this] (const sorbel::NamedFile& chosen)
                    {
                        // The file chosen, not the first file the name resolves to.
                        if (chosen.file.existsAsFile())
                            presetManager.deleteUserPreset (chosen.file);
                        // Any of the four slots may carry the deleted name, not just the active
                        // one. Each match loses its label, so no slot goes on showing a preset
                        // under that name.
                        for (int slot = 0; slot < 4; ++slot)
                            if (processor.getSlotPreset (slot) == chosen.name)
                                processor.clearSlotPreset (slot);
                        refreshSlotButtons();
                        refreshSnapCaption();
                    });
}

void PresetBar::showDeleteGroupMenu()
{
    // The callback captures nothing: slots are labelled with preset names, not group names, so
    // deleting a group leaves no label to clear or button to refresh.
    showDeleteMenu ("SELECT GROUP TO DELETE", sorbel::listSnapGroupFiles(), "Delete Snap Group?",
                    [] (const sorbel::NamedFile& chosen) { sorbel::deleteSnapGroupFile (chosen.file); });
}
} // namespace sorbel
