#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The flat text button of the editor's cards (prompts, settings): style 0 filled light, 1 filled
// red, 2 outlined, 3 and above bare text. Message thread.
class DlgButton : public juce::Button
{
public:
    DlgButton (const juce::String& text, int style);

    int getStyle() const noexcept { return style; }
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    const int style;
};
