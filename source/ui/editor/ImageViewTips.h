#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace sorbel
{
class CorrelationView;
class FFTMeterControlRow;

// The image view's copy of the analyser's TIPS button and its tip line, drawn over the view's
// picture while it covers the analyser, so that TIPS can be switched and tips read there too.
// Reads the TIPS button and the tip line's area from the analyser's control row and writes only
// the image view's tooltip overlay and text; the copy is made again only when it would look
// different. Message thread.
class ImageViewTips
{
public:
    ImageViewTips (FFTMeterControlRow& analyserControls, CorrelationView& imageView);

    // Shows `text` and the TIPS copy on the image view, for the skin the editor paints in.
    void show (const juce::String& text, int skin);

    // How many copies of the TIPS button have been made.
    int getCopiesMade() const noexcept { return copiesMade; }

private:
    FFTMeterControlRow& controls;
    CorrelationView& imageView;
    std::uint64_t pillKey = 0;
    juce::Image pillImage;
    int copiesMade = 0;

    JUCE_DECLARE_NON_COPYABLE (ImageViewTips)
};
} // namespace sorbel
