// Snapshot slots, COPY, snap groups and the undo arrows in a real editor window: what each click
// does to the processor's slots, labels and history, and what undo brings back.

#include "diagnostics/FileEventLog.h"
#include "processor/ParameterIds.h"
#include "state/PresetFiles.h"
#include "state/SnapGroupFile.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"
#include "ui/editor/EditorWindowFixture.h"

#include <map>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// Values are in normalised form (0 to 1), keyed by parameter ID so that two readings can be
// matched up whatever order the processor lists its parameters in. Parameters that are not ranged
// are left out.
std::map<juce::String, float> allValues (MasteringChainProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

// The parameters away from their defaults, with their values.
juce::StringArray offDefaults (MasteringChainProcessor& p)
{
    juce::StringArray off;
    // The limit is in normalised units, a millionth of a parameter's whole range, which leaves
    // room for float rounding. The result is text so that a failed comparison with "" prints which
    // parameters strayed and how far.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (std::abs (ranged->getValue() - ranged->getDefaultValue()) > 1.0e-6f)
                off.add (ranged->getParameterID() + "=" + juce::String (ranged->getValue()) + " (default " + juce::String (ranged->getDefaultValue()) + ")");
    return off;
}

// Returned by value, so a test can keep a slot's state and compare it after later clicks have
// rewritten the slot.
juce::MemoryBlock slotBlob (MasteringChainProcessor& p, int slot)
{
    return p.readSlotRecord (slot).blob;
}

// Slots count from 0 (A) to 3 (D). Going through the button rather than the processor runs the
// editor's own click handling, including the COPY case.
void clickSlot (EditorWindow& window, int slot)
{
    click (window->getPresets().getSlotButton (slot));
}

// The input gain a slot's stored state holds (NaN when none).
float storedInputGain (MasteringChainProcessor& p, int slot)
{
    // An empty slot gives no XML, since getXmlFromBinary returns null for data without JUCE's
    // header, and the function falls through to NaN. The value read is the plain one, such as -3
    // or 5, not the normalised form that allValues collects.
    const auto blob = slotBlob (p, slot);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize())))
        for (const auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == pid::inGain)
                return static_cast<float> (child->getDoubleAttribute ("value"));
    // NaN fails any EXPECT_NEAR, so a slot without a stored gain can't pass for one that holds the
    // expected value.
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace

// Two edits in A, a click on A itself, a trip to the untouched slot D and back. Along the way the
// test checks the history count, the live parameters, the lit slot button and the preset caption.
TEST (EditorSlots, TheActiveSlotIgnoresClicksAndAnEmptySlotStartsFromDefaults)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    setParameter (processor, pid::inGain, 5.0f);
    setParameter (processor, pid::compThresh, -20.0f);
    // Settles both edits into the history first. Left waiting, they could raise the count later
    // and look like a step made by the click on A.
    window.commit();
    const auto steps = processor.getUndoDisplay().count;
    const auto a = allValues (processor);

    clickSlot (window, 0);
    EXPECT_EQ (processor.getUndoDisplay().count, steps) << "no step for the active slot";
    EXPECT_EQ (window->getPresets().getActiveSlot(), 0);

    // D has never been visited, so there is nothing stored to bring back. The switch must reset
    // the parameters instead of carrying A's gain of 5 and threshold of -20 along.
    clickSlot (window, 3);
    EXPECT_EQ (window->getPresets().getActiveSlot(), 3);
    EXPECT_EQ (processor.getStoredUiSettings().activeSnapshot.load(), 3);
    EXPECT_EQ (offDefaults (processor).joinIntoString (", "), "");
    EXPECT_TRUE (processor.slotHasData (3)) << "D holds the defaults it started from";
    EXPECT_TRUE (window->getPresets().getSlotButton (3).getToggleState());
    EXPECT_FALSE (window->getPresets().getSlotButton (0).getToggleState());
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap D >");
    // The button keeps its dimming as a component property, true while the caption only names the
    // slot and false once it shows a preset's name.
    EXPECT_TRUE (static_cast<bool> (window->getPresets().getPresetButton().getProperties()["dimCaption"]));

    clickSlot (window, 0);
    // Exactly as left, up to the round trip of a skewed value through its normalised form.
    const auto back = allValues (processor);
    // The loop walks only the old values, so it would not notice a parameter that exists only in
    // the new reading. Equal sizes rule that out first.
    ASSERT_EQ (back.size(), a.size());
    for (const auto& [id, value] : a)
        EXPECT_NEAR (back.at (id), value, 1.0e-6f) << id << ": back to A is A as left";
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap A >");
}

// The meter pass asks for the preset button's caption every time: the slot's letter while its
// preset has no name, else the name, with " *" once the sound has left the preset. The caption is
// made again only when one of those changed: a pass that changes nothing allocates nothing.
TEST (EditorSlots, TheSnapCaptionFollowsTheSlotAndItsPresetAndAPassThatChangesNothingAllocatesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // The label state to put on a slot and the caption it must give. The rows run in order on one
    // editor, each starting from the caption the row before left, so the order is part of the
    // test.
    struct Step
    {
        int slot;
        const char* name; // "" for none
        bool pristine;
        const char* caption;
    };
    // Most neighbours differ in one thing: the fourth row changes only pristine, the fifth only
    // the name, the seventh only the slot, where the caption stays "Air". Without a name, pristine
    // being false adds no " *".
    const Step steps[] = {
        { 0, "", false, "< Snap A >" },
        { 2, "", false, "< Snap C >" },
        { 2, "Bass Cut", true, "Bass Cut" },
        { 2, "Bass Cut", false, "Bass Cut *" },
        { 2, "Air", false, "Air *" },
        { 2, "Air", true, "Air" },
        { 1, "Air", true, "Air" },
        { 1, "", false, "< Snap B >" },
    };
    for (const auto& step : steps)
    {
        if (window->getPresets().getActiveSlot() != step.slot)
            clickSlot (window, step.slot);
        // Set after the switch, so that whatever label the click leaves on the slot gives way to
        // the row's own.
        processor.restoreSlotPreset (step.slot, step.name, step.pristine);
        // This first pass takes up the change and is free to allocate. Only the repeats below,
        // which find nothing new, are counted.
        window->getPresets().refreshSnapCaption();
        EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), juce::String (step.caption));

        // The count is copied out and checked after the scope has closed, so that strings made by
        // the expectations don't add to it.
        std::size_t allocations = 0;
        {
            ScopedAllocationCount count;
            for (int pass = 0; pass < 5; ++pass)
                window->getPresets().refreshSnapCaption();
            allocations = count.count();
        }
        EXPECT_EQ (allocations, 0u) << step.caption;
        EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), juce::String (step.caption));
    }
}

// Fills B and A with different sounds, copies A over B and undoes that. It then copies again and
// undoes a later edit, which must not reach back to the copy.
TEST (EditorSlots, CopyOverwritesTheClickedSlotAndUndoBringsItBackOnce)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // B holds its own sound and label; A another sound.
    clickSlot (window, 1);
    setParameter (processor, pid::inGain, -3.0f);
    window.commit();
    // The label goes straight onto the processor, so no preset of that name has to exist. It gives
    // the copy something to drop and the undo something to restore.
    processor.restoreSlotPreset (1, "Bass Cut", true);
    clickSlot (window, 0);
    setParameter (processor, pid::inGain, 5.0f);
    // With A's edit settled before the copy, the copy is the newest thing in the history and a
    // single undo is enough to take it back.
    window.commit();
    // Makes sure B really holds -3 before it is overwritten. Otherwise the check after the undo
    // would prove nothing.
    ASSERT_NEAR (storedInputGain (processor, 1), -3.0f, 0.01f);

    click (window->getPresets().getCopyButton());
    EXPECT_TRUE (window->getPresets().isCopyArmed());
    // While COPY is armed, a slot click writes the active slot's sound into the clicked slot and
    // moves there. It also disarms COPY, so each copy needs its own press of the button.
    clickSlot (window, 1);
    EXPECT_FALSE (window->getPresets().isCopyArmed());
    EXPECT_FALSE (window->getPresets().getCopyButton().getToggleState());
    EXPECT_EQ (window->getPresets().getActiveSlot(), 1);
    EXPECT_NEAR (storedInputGain (processor, 1), 5.0f, 0.01f);
    EXPECT_EQ (processor.getSlotPreset (1), "") << "the copy drops B's label";
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap B >");
    const auto copied = slotBlob (processor, 1);

    // The very next undo restores what the copy overwrote, label included.
    click (window->getHeader().getUndoButton());
    EXPECT_NEAR (storedInputGain (processor, 1), -3.0f, 0.01f);
    EXPECT_EQ (processor.getSlotPreset (1), "Bass Cut");

    // Copy again, then an edit of its own: undoing that edit leaves the copy alone.
    clickSlot (window, 0);
    window.commit();
    click (window->getPresets().getCopyButton());
    clickSlot (window, 1);
    const auto copiedAgain = slotBlob (processor, 1);
    ASSERT_FALSE (window->getPresets().isCopyArmed());
    clickSlot (window, 0);
    setParameter (processor, pid::inGain, 9.0f);
    window.commit();
    // Takes back only the gain of 9 set in A. B must keep the copied bytes and its empty label,
    // although the older history still knows the -3 and "Bass Cut" from before the copy.
    click (window->getHeader().getUndoButton());
    EXPECT_EQ (processor.getSlotPreset (1), "") << "an undo of a later edit wrote the old label back";
    EXPECT_EQ (slotBlob (processor, 1), copiedAgain) << "an undo of a later edit wrote the old slot back";
    EXPECT_FALSE (copied.isEmpty());
}

// A slot click in the middle of an edit (the change made, not yet settled into a step) first
// makes that change a step of its own: undo then returns to the edit as it stood in its slot, and
// after a COPY the very next undo brings back what the copy overwrote.
TEST (EditorSlots, AClickMidEditMakesTheEditItsOwnStepFirst)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        bool copy;          // COPY armed before the click
        int target;         // the slot clicked; B holds a sound and label of its own, D nothing
        int debounceCalls;  // how often the debounce saw the edit before the click (fewer than it needs)
    };
    // Every row stops short of a settled step: with 0 calls the debounce has not noticed the edit,
    // with 1 it has noticed but not recorded it. The click has to settle the edit in both cases.
    const Row rows[] = {
        { "switch to an empty slot, edit not yet seen", false, 3, 0 },
        { "switch to a filled slot, edit seen once", false, 1, 1 },
        { "copy onto a filled slot, edit not yet seen", true, 1, 0 },
        { "copy onto a filled slot, edit seen once", true, 1, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        clearTestHome();
        MasteringChainProcessor processor;
        EditorWindow window (processor);

        clickSlot (window, 1);
        setParameter (processor, pid::inGain, -3.0f);
        window.commit();
        processor.restoreSlotPreset (1, "Bass Cut", true);
        clickSlot (window, 0);
        // The threshold is set along with the gain but is no part of the later edit. It must read
        // -20 after each undo while the gain goes from 5 to 1.5, which shows that undo restores
        // whole states.
        setParameter (processor, pid::compThresh, -20.0f);
        setParameter (processor, pid::inGain, 1.5f);
        window.commit();
        const int stepsBefore = processor.getUndoDisplay().count;

        // The edit in progress.
        setParameter (processor, pid::inGain, 5.0f);
        for (int i = 0; i < row.debounceCalls; ++i)
            processor.commitPendingUndoStep();
        // Guards the premise: if the debounce ever came to need fewer calls, the edit would
        // already be a step and the rows would no longer test a click in mid-edit.
        ASSERT_EQ (processor.getUndoDisplay().count, stepsBefore) << "the edit became a step before the click";

        if (row.copy)
            click (window->getPresets().getCopyButton());
        clickSlot (window, row.target);
        ASSERT_EQ (window->getPresets().getActiveSlot(), row.target);

        if (row.copy)
        {
            // Both copy rows aim at B, so slot 1 can be written out here. Its 5 shows that the
            // copy took the unsettled edit and not the last settled gain of 1.5.
            ASSERT_NEAR (storedInputGain (processor, 1), 5.0f, 0.01f) << "the copy holds the edit";
            click (window->getHeader().getUndoButton());
            EXPECT_NEAR (storedInputGain (processor, 1), -3.0f, 0.01f) << "the first undo brings back what the copy overwrote";
            EXPECT_EQ (processor.getSlotPreset (1), "Bass Cut");
            // Moves forward over the copy again. B received A's sound, so the live gain is 5 on
            // that side of the step as well.
            click (window->getHeader().getRedoButton());
            EXPECT_NEAR (parameterValue (processor, pid::inGain), 5.0f, 0.01f) << "redo returns to the edit";
        }
        else
        {
            // The history now reads gain 1.5, gain 5, switch. The first undo takes back the switch
            // and lands on 5 in A, the second takes back the edit and lands on 1.5. Had the click
            // not settled the edit, the first undo would skip the 5.
            click (window->getHeader().getUndoButton());
            EXPECT_EQ (window->getPresets().getActiveSlot(), 0) << "undo returns to the slot the edit was made in";
            EXPECT_NEAR (parameterValue (processor, pid::inGain), 5.0f, 0.01f) << "the first undo returns to the edit, not before it";
            EXPECT_NEAR (parameterValue (processor, pid::compThresh), -20.0f, 0.01f);
            click (window->getHeader().getUndoButton());
            EXPECT_NEAR (parameterValue (processor, pid::inGain), 1.5f, 0.01f) << "the next undo goes to before the edit";
            EXPECT_NEAR (parameterValue (processor, pid::compThresh), -20.0f, 0.01f);
        }
    }
}

// Follows slot C from a bare letter to a preset's name and then to the name with " *", together
// with the slot button's own pristine mark.
TEST (EditorSlots, CaptionsNameTheSlotOrItsPresetAndMarkAChange)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    clickSlot (window, 2);
    window.commit();
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "< Snap C >");
    EXPECT_TRUE (static_cast<bool> (window->getPresets().getPresetButton().getProperties()["dimCaption"]));

    window.choose ("09 Clean Master");
    EXPECT_EQ (window->getPresets().getPresetButton().getButtonText(), "09 Clean Master");
    EXPECT_FALSE (static_cast<bool> (window->getPresets().getPresetButton().getProperties()["dimCaption"]));
    // The caption is right as soon as the preset is chosen, but the slot button's mark may come
    // with a later pass of the editor, so this check waits for it.
    EXPECT_TRUE (pumpUntil ([&] { return window->getPresets().getSlotButton (2).pristine; })) << "the bar under C";

    setParameter (processor, pid::inGain, 2.0f);
    window.commit();
    EXPECT_TRUE (pumpUntil ([&] { return window->getPresets().getPresetButton().getButtonText() == "09 Clean Master *"; }));
    // Needs no wait of its own, as it is read once the caption has already shown the change.
    EXPECT_FALSE (window->getPresets().getSlotButton (2).pristine);
}

// Takes one group through its whole life: saved, asked about when the name is used again, loaded
// over changed slots, undone and deleted. The slot records read from the processor at each stage
// are the yardstick for the next.
TEST (SnapGroups, SaveLoadUndoAndDeleteThroughTheMenu)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // A group of three filled slots, C active.
    clickSlot (window, 1);
    setParameter (processor, pid::inGain, -1.0f);
    window.choose ("10 Warm Tape");
    clickSlot (window, 2);
    setParameter (processor, pid::inGain, 4.0f);
    window.commit();

    window.choose ("Save as Group...");
    // The prompt may not come, in which case the pointer is null. The assertion ends the test
    // there rather than let the lines below use it.
    auto* prompt = window.waitForPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->title, "Save Snap Group");
    EXPECT_EQ (prompt->message, "Name for this A/B/C/D group:");
    EXPECT_EQ (prompt->nameField.getText(), "");
    window.typeNameAndAccept ("Live Set");
    const auto file = sorbel::getSnapGroupFolder().getChildFile ("Live Set.sorbelgroup");
    ASSERT_TRUE (file.existsAsFile());
    // Read after the save and before anything changes, to be compared with the slots once the
    // group has been loaded.
    std::vector<SlotState> saved;
    for (int slot = 0; slot < 4; ++slot)
        saved.push_back (processor.readSlotRecord (slot));

    // The name is taken now, so accepting it must raise a question before the file is touched.
    // Answering no leaves the first save in place for the load below.
    window.choose ("Save as Group...");
    window.typeNameAndAccept ("Live Set");
    auto* question = window.waitForPrompt();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->title, "Replace Snap Group?");
    EXPECT_EQ (question->message, "A group called \"Live Set\" already exists.\nReplacing it cannot be undone.");
    window.answer (false);

    // Change everything, then load the group from its menu item.
    clickSlot (window, 3);
    // D was empty when the group was saved and gets a sound here, while A gets a label it did not
    // have. The load therefore has something to clear as well as something to fill.
    setParameter (processor, pid::inGain, 8.0f);
    processor.restoreSlotPreset (0, "Other", true);
    window.commit();
    std::vector<SlotState> before;
    for (int slot = 0; slot < 4; ++slot)
        before.push_back (processor.readSlotRecord (slot));

    // The item carries the group file's name without its extension. Loading replaces all four
    // slots and also moves to the slot that was active at the save, C.
    window.choose ("Live Set");
    EXPECT_EQ (window->getPresets().getActiveSlot(), 2);
    EXPECT_TRUE (window->getPresets().getSlotButton (2).getToggleState());
    for (int slot = 0; slot < 4; ++slot)
    {
        // For D both checks ask for emptiness: a load must clear a slot that the group holds
        // nothing for, not leave the newer sound there.
        EXPECT_EQ (processor.getSlotPreset (slot), saved[static_cast<size_t> (slot)].presetName) << slot;
        EXPECT_EQ (processor.slotHasData (slot), ! saved[static_cast<size_t> (slot)].blob.isEmpty()) << slot;
    }
    // Checks the live parameters too. Correct records alone would not show that the active slot's
    // sound was actually applied.
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 4.0f, 0.01f);

    // Undo restores the four slots, their labels and the slot that was active.
    click (window->getHeader().getUndoButton());
    EXPECT_EQ (window->getPresets().getActiveSlot(), 3);
    EXPECT_TRUE (window->getPresets().getSlotButton (3).getToggleState());
    // Stops before D, which is the active slot again. A to C are compared byte for byte, and A
    // must have its label "Other" back.
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (processor.getSlotPreset (slot), before[static_cast<size_t> (slot)].presetName) << slot;
        EXPECT_EQ (slotBlob (processor, slot), before[static_cast<size_t> (slot)].blob) << slot;
    }

    // Deleting the group leaves the slots alone.
    window.choose ("Delete Group...");
    // Choosing "Delete Group..." opened a second menu that lists the groups, so the newest menu is
    // the one to pick from. Its ids start at 1, apart from those of the load items.
    auto& deleting = window.menus.back();
    const auto id = EditorWindow::idOf (deleting.menu, "Live Set");
    ASSERT_TRUE (id.has_value());
    EXPECT_EQ (*id, 1);
    // This only raises the confirmation. The file goes once the prompt is answered with yes.
    deleting.choose (*id);
    auto* confirm = window.waitForPrompt();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->title, "Delete Snap Group?");
    EXPECT_EQ (confirm->message, "\"Live Set\" will be deleted from disk.\nThis cannot be undone.");
    const auto slotsBefore = processor.readSlotRecord (0);
    window.answer (true);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (processor.readSlotRecord (0).blob, slotsBefore.blob);
    EXPECT_EQ (window->getPresets().getActiveSlot(), 3);
}

// Keeps a preset menu open while the list of groups changes beneath it, then picks an item from
// the old menu.
TEST (SnapGroups, AMenuItemLoadsTheGroupTheUserSaw)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    for (auto [name, gain] : { std::pair ("Alpha", -6.0f), std::pair ("Beta", 6.0f) })
    {
        setParameter (processor, pid::inGain, gain);
        processor.captureSnapshotSlot (0);
        ASSERT_TRUE (window->getPresets().getPresetManager().saveSnapGroup (name));
    }
    // Moves the live gain away from both groups' values, so that the 6 expected at the end can
    // only come from a load.
    setParameter (processor, pid::inGain, 0.0f);

    auto& menu = window.openPresetMenu();
    const auto betaId = EditorWindow::idOf (menu.menu, "Beta");
    ASSERT_TRUE (betaId.has_value());
    // Groups are listed by name, so Beta comes second, after Alpha at 500.
    EXPECT_EQ (*betaId, 501);

    // A group saved while the menu was open sorts before the others.
    setParameter (processor, pid::inGain, 1.0f);
    processor.captureSnapshotSlot (0);
    ASSERT_TRUE (window->getPresets().getPresetManager().saveSnapGroup ("Aardvark"));
    setParameter (processor, pid::inGain, 0.0f);

    // With Aardvark saved, the order on disk is Aardvark, Alpha, Beta. Looking up the second place
    // afresh would load Alpha and give -6, so the menu has to remember which file each item stood
    // for.
    menu.choose (*betaId);
    pumpMessagesFor (10);
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 6.0f, 0.01f) << "the group named on the item, not the one now at its place";
}

// Makes two group files that differ only in extension and gain, and loads each through its own
// menu item.
TEST (SnapGroups, ANameKeptAsBothAGroupAndAnXmlFileLoadsTheFileOfTheChosenItem)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);

    // The same name twice in the list: the item loads its own file, never the first file the
    // name resolves to.
    setParameter (processor, pid::inGain, -6.0f);
    processor.captureSnapshotSlot (0);
    ASSERT_TRUE (window->getPresets().getPresetManager().saveSnapGroup ("Twin"));
    const auto group = sorbel::getSnapGroupFolder().getChildFile ("Twin.sorbelgroup");
    // Renaming the first file, with gain -6, frees the name "Twin.sorbelgroup" for the second
    // save, with gain 6. Both then show up as "Twin".
    ASSERT_TRUE (group.moveFileTo (group.withFileExtension ("xml")));
    setParameter (processor, pid::inGain, 6.0f);
    processor.captureSnapshotSlot (0);
    ASSERT_TRUE (window->getPresets().getPresetManager().saveSnapGroup ("Twin"));
    setParameter (processor, pid::inGain, 0.0f);

    auto& menu = window.openPresetMenu();
    std::vector<int> twins;
    // Collected by hand because a search by text would yield one id where two are needed. The true
    // makes the iterator go into submenus as well.
    for (juce::PopupMenu::MenuItemIterator it (menu.menu, true); it.next();)
        if (it.getItem().text == "Twin")
            twins.push_back (it.getItem().itemID);
    ASSERT_EQ (twins.size(), 2u);

    std::vector<float> loaded;
    for (const int id : twins)
    {
        menu.choose (id);
        pumpMessagesFor (10);
        loaded.push_back (parameterValue (processor, pid::inGain));
    }
    // Sorted because the test doesn't care which twin is listed first. If both items loaded the
    // same file, the pair would be -6, -6 or 6, 6 and one of the checks would fail.
    std::sort (loaded.begin(), loaded.end());
    EXPECT_NEAR (loaded[0], -6.0f, 0.01f);
    EXPECT_NEAR (loaded[1], 6.0f, 0.01f);
}

// Offers a group file that can't be used and checks that the user is told, one line is logged, and
// slots, labels and the active slot stay as they were.
TEST (SnapGroups, AFailedLoadChangesNoSlotSaysSoAndLeavesNoSwitchBehind)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    const auto bad = sorbel::getSnapGroupFolder().getChildFile ("Bad.sorbelgroup");
    // Well-formed XML with the right kind of root but no slots in it, so the load has to fail on
    // the content and not on the parsing.
    ASSERT_TRUE (bad.replaceWithText ("<SORBELSnapGroup version=\"1\" active=\"0\"/>"));
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    // Gives A a label and a sound of its own, so that a load which cleared or relabelled slots
    // before failing would be noticed.
    window.choose ("09 Clean Master");
    window.commit();
    std::vector<SlotState> before;
    for (int slot = 0; slot < 4; ++slot)
        before.push_back (processor.readSlotRecord (slot));
    const auto events = getFileEventLog().getLines().size();

    window.choose ("Bad");
    auto* message = window.waitForPrompt();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->title, "Could not load Snap Group");
    EXPECT_TRUE (message->message.startsWith ("The file could not be read.\n\n"));
    window.answer (true);
    // Exactly one new line is allowed. It is an assertion because the next check uses the old
    // count as the index of that line.
    ASSERT_EQ (getFileEventLog().getLines().size(), events + 1);
    EXPECT_TRUE (getFileEventLog().getLines()[events].contains ("  snap group load FAILED  name=\"Bad.sorbelgroup\"  exists=y  "));
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ (slotBlob (processor, slot), before[static_cast<size_t> (slot)].blob) << slot;
        EXPECT_EQ (processor.getSlotPreset (slot), before[static_cast<size_t> (slot)].presetName) << slot;
    }
    EXPECT_EQ (window->getPresets().getActiveSlot(), 0);

    // The next edit changes the preset's sound, and the caption says so.
    setParameter (processor, pid::inGain, 3.0f);
    // The " *" appears only if the edit counts as the user's own. A load still marked as under way
    // could take the change for part of itself and leave the caption plain.
    window.commit();
    EXPECT_TRUE (pumpUntil ([&] { return window->getPresets().getPresetButton().getButtonText() == "09 Clean Master *"; }))
        << window->getPresets().getPresetButton().getButtonText();
}

// Active numbers outside 0 to 3 are pulled to the nearest end: 7 becomes 3 (D) and -1 becomes 0
// (A).
TEST (SnapGroups, TheGroupsActiveSlotIsKeptWithinAToD)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    processor.captureSnapshotSlot (0);
    // A real stored state, used for all four slots below, so that the active number is the only
    // odd thing in the files.
    const auto blob = processor.readSlotRecord (0).blob;

    for (auto [active, expected] : { std::pair (7, 3), std::pair (-1, 0) })
    {
        SnapGroup group;
        group.active = active;
        for (auto& slot : group.slots)
            slot = SnapGroupSlot { blob, {}, false };
        const auto file = sorbel::getSnapGroupFolder().getChildFile ("Active " + juce::String (active) + ".sorbelgroup");
        // Built directly, since the editor has only slots 0 to 3 and saving from it gives no such
        // number.
        ASSERT_TRUE (sorbel::replaceFileWithXml (file, *sorbel::createSnapGroupXml (group)));
        window.choose (file.getFileNameWithoutExtension());
        EXPECT_EQ (window->getPresets().getActiveSlot(), expected) << active;
        EXPECT_EQ (processor.getStoredUiSettings().activeSnapshot.load(), expected) << active;
    }
}

// Compares the two arrows and the counter with the history as it grows, holds a waiting change,
// and is walked to both ends.
TEST (UndoArrows, EnabledStatesAndCounterFollowTheHistory)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    window.commit();
    window->updateMetersAndStatus();

    struct Shown { bool undo, redo; int position, count; };
    // The arrows and the counter are brought up to date by the editor's meter pass, so each
    // reading runs that pass first instead of relying on a timer.
    auto shown = [&]
    {
        window->updateMetersAndStatus();
        return Shown { window->getHeader().getUndoButton().isEnabled(), window->getHeader().getRedoButton().isEnabled(),
                       window->getHeader().getHistoryCount().getPosition(), window->getHeader().getHistoryCount().getCount() };
    };
    auto expect = [&] (Shown s, bool undo, bool redo, int position, int count, const char* when)
    {
        EXPECT_EQ (s.undo, undo) << when;
        EXPECT_EQ (s.redo, redo) << when;
        EXPECT_EQ (s.position, position) << when;
        EXPECT_EQ (s.count, count) << when;
    };

    ASSERT_EQ (processor.getUndoDisplay().count, 1);
    expect (shown(), false, false, 1, 1, "one step, nothing pending");

    for (float gain : { 1.0f, 2.0f })
    {
        setParameter (processor, pid::inGain, gain);
        window.commit();
    }
    setParameter (processor, pid::inGain, 3.0f);
    processor.commitPendingUndoStep(); // seen, not yet a step
    // The settled steps are the starting state and the gains 1 and 2. The waiting 3 already counts
    // as a fourth, so the display reads 4 of 4 and undo is on offer.
    expect (shown(), true, false, 4, 4, "a change waiting after three steps");

    // Turns the waiting change into a real step. The four steps now hold gains 0, 1, 2 and 3, and
    // three undos lead from position 4 to position 1, where nothing is left to undo.
    window.commit();
    click (window->getHeader().getUndoButton());
    click (window->getHeader().getUndoButton());
    click (window->getHeader().getUndoButton());
    expect (shown(), false, true, 1, 4, "undone to the first step");
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 0.0f, 0.01f);

    for (int i = 0; i < 3; ++i)
        click (window->getHeader().getRedoButton());
    expect (shown(), true, false, 4, 4, "redone to the last step");
    EXPECT_NEAR (parameterValue (processor, pid::inGain), 3.0f, 0.01f);
}

// First opens a group file that lies outside the groups folder, then blocks a group save and a
// preset save to see what the user is told.
TEST (SnapGroups, GroupFilesOpenFromEitherChooserAndFailedSavesSaySo)
{
    SKIP_WITHOUT_DISPLAY();
    clearTestHome();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    const auto outside = testHome().getChildFile ("elsewhere");
    outside.createDirectory();

    setParameter (processor, pid::inGain, 7.0f);
    processor.captureSnapshotSlot (0);
    ASSERT_TRUE (window->getPresets().getPresetManager().saveSnapGroup ("Travel"));
    const auto group = outside.getChildFile ("Travel.sorbelgroup");
    // Moved out of the groups folder, so the file can be reached only by browsing to it and not
    // from the list in the menu.
    ASSERT_TRUE (sorbel::getSnapGroupFile ("Travel").moveFileTo (group));

    // "Open Group File..." and "Open Preset File..." both load a group file as a group.
    for (const char* item : { "Open Group File...", "Open Preset File..." })
    {
        // Put back to 0 for each item. Otherwise the second would pass on the 7 left by the first.
        setParameter (processor, pid::inGain, 0.0f);
        window.choose (item);
        ASSERT_FALSE (window.choosers.empty());
        const auto& chooser = window.choosers.back();
        if (juce::String (item).contains ("Group"))
        {
            EXPECT_EQ (chooser.title, "Open Group File");
            EXPECT_EQ (chooser.patterns, "*.sorbelgroup;*.xml");
            EXPECT_EQ (chooser.start, sorbel::getSnapGroupFolder());
        }
        // Stands for the user picking the file: the fixture records the chooser's request, and the
        // test answers it.
        chooser.done (group);
        EXPECT_NEAR (parameterValue (processor, pid::inGain), 7.0f, 0.01f) << item;
    }

    // A folder where the group would be written: the save fails and says that, not something else.
    ASSERT_TRUE (sorbel::getSnapGroupFolder().getChildFile ("Blocked.sorbelgroup").createDirectory());
    window.choose ("Save as Group...");
    window.typeNameAndAccept ("Blocked"); // no replace question: a folder is no group
    auto* message = window.waitForPrompt();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->title, "Could not save Snap Group");
    EXPECT_EQ (message->message, "The file \"Blocked.sorbelgroup\" could not be written\nin the Snap Groups folder. The disc may be full, or a folder\n"
                                 "of that name may be in its place.");
    window.answer (true);

    // The same obstacle for presets: a folder already has the file's name, so writing fails
    // without needing a full disc or changed access rights.
    ASSERT_TRUE (testHome().getChildFile ("Documents/VELT Audio/SORBEL/Presets/Blocked.sorbelpreset").createDirectory());
    window.choose ("Save as Preset...");
    window.typeNameAndAccept ("Blocked");
    message = window.waitForPrompt();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->title, "Could not save preset");
    EXPECT_EQ (message->message, "The file \"Blocked.sorbelpreset\" could not be written\nin the Presets folder. The disc may be full, or a folder\n"
                                 "of that name may be in its place.");
    window.answer (true);
    EXPECT_EQ (processor.getSlotPreset (0), "") << "a failed save labels nothing";
}
