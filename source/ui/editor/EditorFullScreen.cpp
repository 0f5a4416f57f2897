// Full screen: the editor content moves into a borderless, always-on-top window over the user
// area of the editor's display, scaled to fit and centred on black, while the host's window shows
// a small stub; leaving puts everything back. Also the About card, whose parent follows the mode.
// Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/AboutOverlay.h"
#include "ui/style/ThemeColours.h"

using namespace sorbel;

namespace
{
constexpr int stubWidth = 460, stubHeight = 96;
constexpr int refrontPeriodMs = 250, refrontTicks = 3;
constexpr auto fullScreenSizeElement = state::ViewElement::fullScreenSize;

juce::String fullScreenCaption (int percent)
{
    return percent >= 100 ? juce::String ("FULL") : "FULL " + juce::String (juce::jmax (50, percent));
}
} // namespace

//==================================================================================================
MasteringChainEditor::FullScreenWindow::FullScreenWindow (juce::Component& contentToShow, juce::Component& exitButtonToShow,
                                                          std::function<void()> onExit)
    : content (&contentToShow), exitButton (&exitButtonToShow), exitCallback (std::move (onExit))
{
}

MasteringChainEditor::FullScreenWindow::~FullScreenWindow()
{
    exitCallback = nullptr;
}

double MasteringChainEditor::FullScreenWindow::contentScaleFor (int width, int height, double factor)
{
    const double f = juce::jlimit (0.3, 1.0, factor);
    return juce::jmin ((width - sideReserve) / static_cast<double> (MasteringChainEditor::designWidth),
                       height / static_cast<double> (MasteringChainEditor::designHeight))
           * f;
}

void MasteringChainEditor::FullScreenWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    const double s = contentScaleFor (w, h, sizeFactor);
    if (content != nullptr)
    {
        content->setBounds (0, 0, designWidth, designHeight);
        content->setTransform (juce::AffineTransform::scale (static_cast<float> (s))
                                   .translated (static_cast<float> ((w - designWidth * s) / 2.0),
                                                static_cast<float> ((h - designHeight * s) / 2.0)));
    }
    if (exitButton != nullptr)
        exitButton->setBounds (w - exitRightInset, exitTop, exitWidth, exitHeight);
}

void MasteringChainEditor::FullScreenWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MasteringChainEditor::FullScreenWindow::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the black margin is the window itself; a double-click on the content stays there.
    if (e.eventComponent == this && exitCallback)
        exitCallback();
}

bool MasteringChainEditor::FullScreenWindow::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && exitCallback)
    {
        exitCallback();
        return true;
    }
    return false;
}

void MasteringChainEditor::FsRefrontTimer::timerCallback()
{
    if (owner.fullScreen && owner.fullScreenWindow != nullptr)
    {
        owner.fullScreenWindow->toFront (false);
        owner.returnFocusToHost();
    }
    if (--owner.fsRefrontBudget <= 0)
        stopTimer();
}

//==================================================================================================
void MasteringChainEditor::enterFullScreen()
{
    if (fullScreen)
        return;
    fullScreen = true;
    aboutOverlay.reset();

    fullScreenWindow.reset();
    fullScreenWindow = std::make_unique<FullScreenWindow> (content, exitButton, [this] { exitFullScreen(); });
    auto& window = *fullScreenWindow;
    window.setOpaque (true);
    window.setWantsKeyboardFocus (false);
    window.setLookAndFeel (&lookAndFeel);

    content.setVisible (true);
    window.addAndMakeVisible (content);
    exitButton.setVisible (true);
    window.addAndMakeVisible (exitButton);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = getPeer() != nullptr ? displays.getDisplayForRect (getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1920, 1080);

    const int percent = juce::jlimit (50, 100, processor.getStoredUiSettings().uiViewState[fullScreenSizeElement].load());
    window.setSizeFactor (percent / 100.0);

    // Borderless and placed exactly where asked: a window that the window manager does not frame
    // (many Linux window managers ignore the no-decoration hints of a managed window).
    window.setAlwaysOnTop (true);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setBounds (area);
    window.setVisible (true);
    window.toFront (true);

    fsFocusReturner = std::make_unique<FsFocusReturner> (*this);
    window.addMouseListener (fsFocusReturner.get(), true);
    returnFocusToHost();

    savedWidth = getWidth();
    savedHeight = getHeight();
    if (auto* sizeRules = getConstrainer())
        sizeRules->setFixedAspectRatio (0.0);
    setResizeLimits (200, 80, 16384, 16384);
    {
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setBounds (getX(), getY(), stubWidth, stubHeight);
    }

    zoomButton.setButtonText (fullScreenCaption (processor.getStoredUiSettings().uiViewState[fullScreenSizeElement].load()));
    repaint();
    fsRefrontBudget = refrontTicks;
    if (fsRefrontTimer == nullptr)
        fsRefrontTimer = std::make_unique<FsRefrontTimer> (*this);
    fsRefrontTimer->startTimer (refrontPeriodMs);
}

void MasteringChainEditor::exitFullScreen()
{
    if (fsRefrontTimer != nullptr)
        fsRefrontTimer->stopTimer();
    aboutOverlay.reset();

    if (! fullScreen)
        return;
    fullScreen = false;
    lastExitMs = juce::Time::getMillisecondCounterHiRes();
    paintsSinceExit = 0;

    if (auto* window = fullScreenWindow.get())
    {
        if (fsFocusReturner != nullptr)
            window->removeMouseListener (fsFocusReturner.get());
        window->removeChildComponent (&content);
        window->setLookAndFeel (nullptr);
        window->removeChildComponent (&exitButton);
        window->removeFromDesktop();
        window->forgetExit();
    }
    // Leaving may come from inside the window's own key or mouse handling (Escape, a double-click,
    // EXIT): the window is deleted once that handling has unwound.
    if (auto* retired = fullScreenWindow.release())
        juce::MessageManager::callAsync ([retired] { delete retired; });
    fsFocusReturner.reset();

    exitButton.setVisible (false);
    content.setVisible (true);
    addChildComponent (exitButton);
    addAndMakeVisible (content, 0);

    setResizeLimits (1056, 665, 2640, 1664);
    if (auto* sizeRules = getConstrainer())
        sizeRules->setFixedAspectRatio (editor::aspectRatio);
    if (savedWidth > 0 && savedHeight > 0)
    {
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setBounds (getX(), getY(), savedWidth, savedHeight);
    }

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
    const int p = juce::jlimit (50, 100, percent);
    processor.getStoredUiSettings().uiViewState[fullScreenSizeElement].store (p);
    if (fullScreenWindow != nullptr)
    {
        fullScreenWindow->setSizeFactor (p / 100.0);
        fullScreenWindow->resized();
        fullScreenWindow->repaint();
    }
    zoomButton.setButtonText (fullScreenCaption (p));
}

void MasteringChainEditor::returnFocusToHost()
{
    if (! fullScreen || juce::Component::getCurrentlyModalComponent() != nullptr
        || dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return;
    if (fullScreenWindow != nullptr)
        if (auto* windowPeer = fullScreenWindow->getPeer(); windowPeer != nullptr && windowPeer->isFocused())
            if (auto* own = getPeer())
                own->grabFocus();
}

void MasteringChainEditor::runUnshrink()
{
    if (fullScreen)
        return;
    const double fit = getScreenFitScale();
    if (getWidth() >= 1048 && getWidth() <= juce::roundToInt (fit * designWidth) + 8)
        return;
    const double s = juce::jmin (fit, juce::jlimit (editor::minScale, editor::maxScale, processor.getStoredUiSettings().uiZoomScale.load()));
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
    juce::Component* parent = fullScreen && fullScreenWindow != nullptr ? static_cast<juce::Component*> (fullScreenWindow.get())
                                                                          : static_cast<juce::Component*> (this);
    overlay->setVisible (true);
    parent->addChildComponent (*overlay);
    overlay->setBounds (parent->getLocalBounds());
    overlay->toFront (false);
    aboutOverlay = std::move (overlay);
}
