#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The width stage's MONO FADE knob (0 to 1). Its arc covers the whole travel at 0 and closes
// toward the top as the fold grows, down to a single dot at 100 %. Message thread.
namespace sorbel
{
class MonoFadeKnob : public juce::Slider
{
public:
    MonoFadeKnob() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonoFadeKnob)
};
} // namespace sorbel
