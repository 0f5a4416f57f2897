#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A section header of the preset menu that folds its section: a triangle (down while open, right
// while folded) and the caption. Clicking it chooses its item, and the editor reopens the menu
// with the section flipped, so folding feels like a toggle inside the menu. Message thread.
namespace sorbel
{
class PresetFoldHeader : public juce::PopupMenu::CustomComponent
{
public:
    PresetFoldHeader (const juce::String& caption, bool open);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    const juce::String caption;
    const bool open;
};

// The item ids of the preset menu. User presets keep 100..199 for their first hundred; later ones
// take a range of their own above everything else, so no user preset can ever answer to the
// "Default" item (200) or to a factory preset (300 upward).
namespace presetMenu
{
inline constexpr int saveAsPreset = 1, openPresetFile = 2, deletePreset = 3, saveStartup = 4, clearStartup = 5,
                     saveGroup = 6, openFolder = 7, deleteGroup = 8, openGroupFile = 10, defaultItem = 200,
                     firstFactory = 300, foldPartial = 401, foldStandard = 402, foldUser = 403, firstGroup = 500,
                     menuRule = 9001, groupRule = 9101, cancelDelete = 100000;

inline constexpr int firstUser = 100, userBelowDefault = 100, firstLateUser = 1000000, firstLateGroup = 2000000;
inline constexpr int groupsBelowRule = 8000;

inline int userItemId (int index) { return index < userBelowDefault ? firstUser + index : firstLateUser + index; }

// The user list index an id stands for; -1 when it is no user preset's id.
inline int userIndexForId (int id)
{
    if (id >= firstUser && id < firstUser + userBelowDefault)
        return id - firstUser;
    if (id >= firstLateUser + userBelowDefault && id < firstLateGroup)
        return id - firstLateUser;
    return -1;
}

inline int groupItemId (int index) { return index < groupsBelowRule ? firstGroup + index : firstLateGroup + index; }

inline int groupIndexForId (int id)
{
    if (id >= firstGroup && id < firstGroup + groupsBelowRule)
        return id - firstGroup;
    if (id >= firstLateGroup + groupsBelowRule)
        return id - firstLateGroup;
    return -1;
}

inline int factoryIndexForId (int id)
{
    return id >= firstFactory && id < 500 && (id < foldPartial || id > foldUser) ? id - firstFactory : -1;
}
} // namespace presetMenu
} // namespace sorbel
