// The editor's side of full screen (FullScreenMode does the moving): the zoom button's caption,
// the About card, whose parent follows the mode, and the host window's fill on the way back.
// Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/AboutOverlay.h"
#include "ui/style/ThemeColours.h"


//==================================================================================================
namespace sorbel
{
void MasteringChainEditor::enterFullScreen()
{
    if (fullScreenMode.isOn())
        return;
    aboutOverlay.reset();
    fullScreenMode.enter();
    header.setZoomCaption (FullScreenMode::caption (fullScreenMode.getSizePercent()));
    repaint();
    fullScreenMode.startRefronting();
}

void MasteringChainEditor::exitFullScreen()
{
    aboutOverlay.reset();
    if (! fullScreenMode.leave())
        return;

    fillHostWindowWithSkin();
    resized();
    analyser.updateGpuLayerBounds();
    repaint();
}

void MasteringChainEditor::fillHostWindowWithSkin()
{
    // The host window showed the black stub: paint it now rather than on the next frame, so the
    // returning content never shows behind a black flash. This platform's windows draw through
    // JUCE's own renderer, so the fill is the editor's next paint, done at once.
    if (auto* peer = getPeer())
    {
        repaint();
        peer->performAnyPendingRepaintsNow();
    }
}

void MasteringChainEditor::setFullScreenSize (int percent)
{
    fullScreenMode.setSizePercent (percent);
    header.setZoomCaption (FullScreenMode::caption (fullScreenMode.getSizePercent()));
}

void MasteringChainEditor::runUnshrink()
{
    if (fullScreenMode.isOn())
        return;
    const double fit = getScreenFitScale();
    if (getWidth() >= 1048 && getWidth() <= juce::roundToInt (fit * designWidth) + 8)
        return;
    const double s = juce::jmin (fit, juce::jlimit (sorbel::minScale, sorbel::maxScale, processor.getStoredUiSettings().uiZoomScale.load()));
    setBounds (getX(), getY(), juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));
}

//==================================================================================================
void MasteringChainEditor::toggleAboutOverlay()
{
    if (aboutOverlay != nullptr)
    {
        aboutOverlay.reset();
        return;
    }

    auto overlay = std::make_unique<AboutOverlay> ([safe = juce::Component::SafePointer<MasteringChainEditor> (this)]
                                                   {
                                                       if (safe != nullptr)
                                                           safe->aboutOverlay.reset();
                                                   });
    auto* window = fullScreenMode.getWindow();
    juce::Component* parent = fullScreenMode.isOn() && window != nullptr ? static_cast<juce::Component*> (window)
                                                                          : static_cast<juce::Component*> (this);
    overlay->setVisible (true);
    parent->addChildComponent (*overlay);
    overlay->setBounds (parent->getLocalBounds());
    overlay->toFront (false);
    aboutOverlay = std::move (overlay);
}
} // namespace sorbel
