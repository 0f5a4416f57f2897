#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A flat text button of the editor's cards (settings, prompts, message boxes). Style 0 is a light
// filled button, 1 the red one, 2 an outlined one and 3 a bare text button. Message thread.
namespace sorbel
{
class DlgButton : public juce::Button
{
public:
    DlgButton (const juce::String& text, int style);

    int getStyle() const noexcept { return style; }

    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    const int style;
};
} // namespace sorbel
