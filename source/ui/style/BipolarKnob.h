#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob for a signed amount: its value arc starts at the top (the centre value) and runs
// toward either end; at the centre only the value dot shows. Drawn in the slider's rotary fill
// colour, passed through the skin's colour mapper. Message thread.
namespace sorbel
{
class BipolarKnob : public juce::Slider
{
public:
    BipolarKnob() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BipolarKnob)
};
} // namespace sorbel
