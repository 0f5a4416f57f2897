#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob for a stereo link amount: two arcs, one per channel colour, grow from the two ends
// of the scale toward the top, and their dots meet at the top when the link is full. Message thread.
namespace sorbel
{
class StereoLinkKnob : public juce::Slider
{
public:
    StereoLinkKnob() = default;

    // Design colours (Vivid ARGB) of the left and right halves; the owner may change them before
    // the next paint. Passed through the skin's colour mapper when painted.
    juce::uint32 leftColour = 0xff22d0e0;
    juce::uint32 rightColour = 0xffe0559b;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoLinkKnob)
};
} // namespace sorbel
