#pragma once

#include "state/PresetFiles.h"
#include "state/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace sorbel
{
class MasteringChainProcessor;
class UserPrompts;

// The preset button with its menu, the snapshot slots A-D and COPY, and the snap groups: every
// preset action (load, save, open, delete, reset to default, the start-up defaults) and every slot
// change, each done around the processor's slots and history so that it can be undone. Owns these
// controls, the preset manager and which slot is active. It reaches the processor only through its
// slot, history, preset-name and stored-settings accessors, and shows its menus, choosers and
// prompts through the editor's UserPrompts. Message thread.
class PresetBar
{
public:
    // `editor` owns the preset manager's files and guards the menus' answers (an answer that
    // arrives after it closed is dropped); the controls go into `content`.
    PresetBar (MasteringChainProcessor& processor, juce::Component& editor, juce::Component& content, UserPrompts& prompts);

    // A snapshot slot button; a short bar under the letter while the slot holds an unchanged preset.
    class SlotButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        bool pristine = false;
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };

    // The start-up defaults were saved or cleared (the skin box marks the saved skin).
    std::function<void()> onStartupDefaultsChanged;

    // Styles the controls and adds them to the content; takes the active slot from the processor
    // (capturing slot A on the first opening).
    void attach();
    // Places the preset button, the slot buttons and COPY.
    void layout (juce::Rectangle<int> preset, const std::array<juce::Rectangle<int>, 4>& slots, juce::Rectangle<int> copy);
    // Once a pass: the slot buttons' pristine bars and the preset button's caption.
    void sync()
    {
        refreshSlotButtons();
        refreshSnapCaption();
    }

    // What the preset menu listed when it was built: a chosen id always means what the user saw.
    struct PresetMenuLists
    {
        std::vector<NamedFile> user, groups;
        juce::StringArray factory;
    };
    struct PresetMenu
    {
        juce::PopupMenu menu;
        PresetMenuLists lists;
    };

    PresetMenu buildPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int itemId, const PresetMenuLists& lists);
    void savePresetWithReplaceCheck (const juce::String& name);
    void writePresetFile (const juce::String& name);

    // The message of a preset or snap-group file that could not be loaded.
    static juce::String fileLoadFailureMessage();

    void selectSnapshotSlot (int slot);
    void refreshSlotButtons();
    void refreshSnapCaption();
    void loadSnapGroupFile (const juce::File& file);
    void saveSnapGroupWithReplaceCheck (const juce::String& name);
    void writeSnapGroupFile (const juce::String& name);
    // After an undo or redo step: restores the slots the step brought back and selects its slot.
    void applyPendingSlotChanges();

    juce::TextButton& getPresetButton() noexcept { return presetButton; }
    SlotButton& getSlotButton (int slot) noexcept { return slotButtons[static_cast<size_t> (slot & 3)]; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    PresetManager& getPresetManager() noexcept { return presetManager; }
    bool isCopyArmed() const noexcept { return copyArmed; }
    int getActiveSlot() const noexcept { return activeSlot; }

private:
    void loadUserPresetFile (const NamedFile& preset);
    void openPresetFile (const juce::File& file);
    void resetToDefault();
    void showDeletePresetMenu();
    void showDeleteGroupMenu();
    // A menu of the files with Cancel under them; a chosen file is deleted by deleteChosen once the
    // user confirms.
    void showDeleteMenu (const juce::String& header, std::vector<sorbel::NamedFile> files, const juce::String& confirmTitle,
                         std::function<void (const sorbel::NamedFile&)> deleteChosen);
    void saveSnapGroup();
    void showSlotButtonsActive();

    MasteringChainProcessor& processor;
    juce::Component& editor;
    juce::Component& content;
    UserPrompts& prompts;

    PresetManager presetManager;
    juce::TextButton presetButton { "Default" };
    std::array<SlotButton, 4> slotButtons { SlotButton ("A"), SlotButton ("B"), SlotButton ("C"), SlotButton ("D") };
    juce::TextButton copyButton { "COPY" };
    int activeSlot = 0;
    // The preset button's caption and what it was made from (refreshSnapCaption).
    struct SnapCaption
    {
        int slot = -1;
        juce::String name;
        bool pristine = false;
        juce::String caption;
    } snapCaption;
    bool copyArmed = false;

    JUCE_DECLARE_NON_COPYABLE (PresetBar)
};
} // namespace sorbel
