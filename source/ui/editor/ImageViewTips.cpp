#include "ui/editor/ImageViewTips.h"

#include "ui/analyser/FFTMeterControlRow.h"
#include "ui/editor/TipLookup.h"
#include "ui/views/CorrelationView.h"

namespace sorbel
{
ImageViewTips::ImageViewTips (FFTMeterControlRow& analyserControls, CorrelationView& view)
    : controls (analyserControls), imageView (view)
{
}

void ImageViewTips::show (const juce::String& text, int skin)
{
    // The image view draws a copy of the TIPS button where the analyser shows it, so TIPS can be
    // switched while the view covers the analyser; the copy is made again only when it would look
    // different.
    auto& button = controls.tipsButton;
    const float scale = imageView.getRenderScale();
    const auto key = tips::tipPillKey (button.getToggleState(), skin, scale, button.getBounds());
    if (! pillImage.isValid() || key != pillKey)
    {
        pillImage = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
        pillKey = key;
        ++copiesMade;
    }
    imageView.setTooltipOverlay (controls.tipLineArea, button.getBounds(), pillImage);
    imageView.setTooltipText (text);
}
} // namespace sorbel
