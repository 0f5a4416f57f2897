#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The width amount knob (0 to 2, shown as 0 to 200 %). Up to 100 % its arcs spread from the top
// toward both ends; above 100 % two arcs shrink back from the top toward the ends and turn from
// magenta to red, and the value text turns red. Message thread.
namespace sorbel
{
class WideAmountKnob : public juce::Slider
{
public:
    WideAmountKnob() = default;

    void paint (juce::Graphics&) override;

    // Colours the text box red above 100 % (fixed colours, the same in every skin).
    void valueChanged() override;

    static constexpr juce::uint32 overTextColour = 0xffff2a2a;
    static constexpr juce::uint32 normalTextColour = 0xffe5e7ea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WideAmountKnob)
};
} // namespace sorbel
