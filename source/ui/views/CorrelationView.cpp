#include "ui/views/CorrelationView.h"

#include "ui/style/StandInFrame.h"

CorrelationView::CorrelationView (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&) {}

CorrelationView::~CorrelationView() = default;

void CorrelationView::invalidate()
{
    repaint();
}

void CorrelationView::detachGpu()
{
    if (! gpuAttached)
        return;
    gpuAttached = false;
    repaint();
}

void CorrelationView::setTooltipOverlay (juce::Rectangle<int> tipArea, juce::Rectangle<int> tipsButtonBounds, const juce::Image& image)
{
    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType lock (overlayLock);
        if (tipArea != overlayTipArea || tipsButtonBounds != overlayButtonBounds || image != overlayImage)
        {
            overlayTipArea = tipArea;
            overlayButtonBounds = tipsButtonBounds;
            overlayImage = image;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void CorrelationView::setTooltipText (const juce::String& text)
{
    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType lock (overlayLock);
        if (text != overlayText)
        {
            overlayText = text;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

juce::String CorrelationView::getTooltipText() const
{
    const juce::SpinLock::ScopedLockType lock (const_cast<juce::SpinLock&> (overlayLock));
    return overlayText;
}

void CorrelationView::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "IMAGE VIEW");
}
