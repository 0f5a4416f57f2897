// The preset bar's snapshot slots A-D, COPY and snap groups, and what an undo or redo step brings
// back to them: what the bar does around the processor's slots and history so that every slot
// change can be undone. Message thread.

#include "ui/editor/PresetBar.h"

#include "diagnostics/FileEventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "state/SnapshotSlots.h"
#include "ui/editor/FileSaveMessages.h"
#include "ui/editor/PresetFoldHeader.h"
#include "ui/editor/UserPrompts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
namespace ids = sorbel::presetMenu;

void PresetBar::showSlotButtonsActive()
{
    for (int i = 0; i < 4; ++i)
        slotButtons[static_cast<size_t> (i)].setToggleState (i == activeSlot, juce::dontSendNotification);
}

void PresetBar::selectSnapshotSlot (int s)
{
    if (! SnapshotSlots::isValidSlot (s))
        return;

    if (copyArmed)
    {
        processor.pushUndoState();
        presetManager.captureSnapshot (activeSlot);

        // What the copy overwrites goes with the step that is current now, so that the very next
        // undo brings it back; left waiting, it would ride on some later edit and an undo of that
        // edit would write the old slot over the copy.
        processor.setPendingSlotRecords ({ processor.readSlotRecord (s) });
        processor.attachPendingSlotRecordsToCurrentStep();

        processor.clearSlotPreset (s);
        presetManager.captureSnapshot (s);
        copyArmed = false;
        copyButton.setToggleState (false, juce::dontSendNotification);
        activeSlot = s;
        processor.getStoredUiSettings().activeSnapshot.store (s);
        processor.setHistorySlot (s);
        presetManager.recallSnapshot (s);
        showSlotButtonsActive();
        slotButtons[static_cast<size_t> (s)].pristine = false;
        refreshSlotButtons();
        refreshSnapCaption();
        editor.repaint();
        return;
    }

    if (s == activeSlot)
        return;

    processor.pushUndoState();
    presetManager.captureSnapshot (activeSlot);
    activeSlot = s;
    processor.getStoredUiSettings().activeSnapshot.store (s);
    processor.setHistorySlot (s);

    if (presetManager.slotHasData (s))
    {
        processor.markPendingSlotSwitch();
        presetManager.recallSnapshot (s);
    }
    else
    {
        processor.resetParametersToDefaults();
        presetManager.captureSnapshot (s);
    }

    showSlotButtonsActive();
    refreshSnapCaption();
}

void PresetBar::refreshSlotButtons()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& button = slotButtons[static_cast<size_t> (i)];
        const bool pristine = processor.isSlotPristine (i);
        if (button.pristine != pristine)
        {
            button.pristine = pristine;
            button.repaint();
        }
    }
}

void PresetBar::refreshSnapCaption()
{
    const auto name = processor.getSlotPreset (activeSlot);
    const bool named = name.isNotEmpty();
    const bool pristine = named && processor.isSlotPristine (activeSlot);

    // Asked in every meter pass: the caption is made again only from a new slot, name or
    // pristine state (it was three strings made and let go of in each pass).
    auto& made = snapCaption;
    if (made.slot != activeSlot || made.pristine != pristine || made.name != name)
        made = { activeSlot, name, pristine,
                 named ? name + (pristine ? "" : " *") : "< Snap " + SnapshotSlots::letter (activeSlot) + " >" };

    if (presetButton.getButtonText() != made.caption)
        presetButton.setButtonText (made.caption);
    // Asked in every meter pass: the name is pooled once, not looked up in the pool each time.
    static const juce::Identifier dimCaption ("dimCaption");
    if (static_cast<bool> (presetButton.getProperties()[dimCaption]) != ! named)
    {
        presetButton.getProperties().set (dimCaption, ! named);
        presetButton.repaint();
    }
}

//==================================================================================================
void PresetBar::saveSnapGroup()
{
    processor.pushUndoState();
    presetManager.captureSnapshot (activeSlot);
    prompts.showPromptOverlay ("Save Snap Group", "Name for this A/B/C/D group:", true, {}, "Save", "Cancel", [this] (int accepted, juce::String name)
    {
        if (accepted == 1 && name.isNotEmpty())
            saveSnapGroupWithReplaceCheck (name);
    });
}

void PresetBar::saveSnapGroupWithReplaceCheck (const juce::String& name)
{
    if (sorbel::snapGroupExists (name))
    {
        prompts.showConfirmBox ("Replace Snap Group?",
                                "A group called \"" + name + "\" already exists.\nReplacing it cannot be undone.",
                                [this, name] { writeSnapGroupFile (name); }, "Replace");
        return;
    }
    writeSnapGroupFile (name);
}

void PresetBar::writeSnapGroupFile (const juce::String& name)
{
    if (const auto message = sorbel::fileSaveMessage (presetManager.saveSnapGroup (name), { "Snap Group", "Snap Groups" }))
        prompts.showMessageBox (message->title, message->text);
}

void PresetBar::loadSnapGroupFile (const juce::File& file)
{
    processor.pushUndoState();
    presetManager.captureSnapshot (activeSlot);

    std::vector<SlotState> before;
    for (int slot = 0; slot < 4; ++slot)
        before.push_back (processor.readSlotRecord (slot));
    processor.setPendingSlotRecords (std::move (before));
    processor.markPendingSlotSwitch();

    int groupActive = 0;
    if (presetManager.loadSnapGroup (file, groupActive))
    {
        activeSlot = juce::jlimit (0, 3, groupActive);
        processor.getStoredUiSettings().activeSnapshot.store (activeSlot);
        processor.setHistorySlot (activeSlot);
        processor.pushUndoState();
        processor.attachPendingSlotRecordsToCurrentStep();
        // When the group's state equals the step already current, no step took the flag.
        processor.clearPendingSlotSwitch();

        showSlotButtonsActive();
        for (auto& button : slotButtons)
            button.pristine = false;
        refreshSlotButtons();
        refreshSnapCaption();
        editor.repaint();
        return;
    }

    // Nothing was switched: a switch flag left standing would mark the next edit as one, and the
    // slot would keep showing its preset as unchanged.
    processor.clearPendingSlotRecords();
    processor.clearPendingSlotSwitch();
    logFileEvent ("snap group load FAILED", file, presetManager.getLastError());
    prompts.showMessageBox ("Could not load Snap Group", fileLoadFailureMessage());
}

//==================================================================================================
void PresetBar::applyPendingSlotChanges()
{
    for (const auto& record : processor.takeSlotApplyQueue())
        if (SnapshotSlots::isValidSlot (record.slot))
            processor.restoreSlotRecord (record);

    const int select = processor.getSlotToSelect();
    if (select >= 0 && select <= 3 && select != activeSlot)
    {
        activeSlot = select;
        processor.getStoredUiSettings().activeSnapshot.store (select);
        showSlotButtonsActive();
    }

    presetManager.captureSnapshot (activeSlot);
    processor.clearSlotToSelect();
    refreshSlotButtons();
    refreshSnapCaption();
}

void PresetBar::SlotButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), over, down);
    lf.drawButtonText (g, *this, over, down);
    if (pristine)
    {
        g.setColour (sorbel::themeTextColour().withAlpha (static_cast<juce::uint8> (235)));
        g.fillRect (juce::Rectangle<float> (4.0f, static_cast<float> (getHeight()) - 2.6f, static_cast<float> (getWidth()) - 8.0f, 1.4f));
    }
}
} // namespace sorbel
