#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A value label for a pair of values joined by a hyphen ("20-80"): the hyphen stays at the middle
// of the label whatever the widths of the two texts, and a double click edits only the half it
// landed in. When editing ends the label takes the editor's text as a plain label does; the owner
// asks isEditingRightHalf() to know which value the new text is for. Message thread.
namespace sorbel
{
class FixedHyphenValueLabel : public juce::Label
{
public:
    FixedHyphenValueLabel();

    // Whether the last double click lay in the right half (the half being edited).
    bool isEditingRightHalf() const noexcept { return editRightHalf; }

    void paint (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

protected:
    void editorShown (juce::TextEditor* textEditor) override;

private:
    bool editRightHalf = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedHyphenValueLabel)
};
} // namespace sorbel
