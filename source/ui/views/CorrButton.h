#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The switch between the spectrum analyser and the image view ("image"): a plate that reads
// "FFT VIEW" while the image view is shown (its toggle state on) and "IMAGE VIEW" otherwise.
// The header and the width panel each own one. Message thread.
namespace sorbel
{
class CorrButton : public juce::Button
{
public:
    CorrButton();
    // The caption for the image view's state: the button offers the way to the other view.
    static juce::String captionFor (bool imageViewShown);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrButton)
};
} // namespace sorbel
