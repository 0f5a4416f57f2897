/*
 * Moves the editor content between the host's window and a borderless window on the desktop.
 * enter() builds the window, lends it the content and the EXIT button, records the host window's
 * size and shrinks that window to a stub; leave() undoes this and has the full-screen window
 * deleted later. Escape, a double-click on the margin and EXIT all end in onExitRequested, so the
 * owner decides when leave() runs. setHostWindowBounds is called without a check and must be
 * assigned before enter().
 */
#include "ui/editor/FullScreenMode.h"

#include "ui/editor/EditorGeometry.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cmath>

namespace sorbel
{
namespace
{
constexpr int stubWidth = 460, stubHeight = 96;
// Three ticks 250 ms apart, so the window is raised for about three quarters of a second after
// startRefronting().
constexpr int refrontPeriodMs = 250, refrontTicks = 3;
constexpr auto fullScreenSizeElement = ViewElement::fullScreenSize;
} // namespace

//==================================================================================================
FullScreenWindow::FullScreenWindow (juce::Component& contentToShow, juce::Component& exitButtonToShow, std::function<void()> onExit)
    : content (&contentToShow), exitButton (&exitButtonToShow), exitCallback (std::move (onExit))
{
}

FullScreenWindow::~FullScreenWindow()
{
    exitCallback = nullptr;
}

double FullScreenWindow::contentScaleFor (int width, int height, double factor)
{
    // The reserve comes off the width before the fit: a 1920-wide window leaves 1672 for the
    // content. Centred, that keeps at least 124 on each side, and the EXIT button, which starts
    // 116 from the right edge, stays clear of the content.
    const double f = juce::jlimit (0.3, 1.0, factor);
    return juce::jmin ((width - sideReserve) / static_cast<double> (designWidth), height / static_cast<double> (designHeight)) * f;
}

void FullScreenWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    const double s = contentScaleFor (w, h, sizeFactor);
    if (content != nullptr)
    {
        // The content keeps its design size and only the transform changes with the window. The
        // shift comes after the scaling and is in window pixels: a scaled width of 1600 in a 1920
        // window moves 160 to the right.
        content->setBounds (0, 0, designWidth, designHeight);
        content->setTransform (juce::AffineTransform::scale (static_cast<float> (s))
                                   .translated (static_cast<float> ((w - designWidth * s) / 2.0),
                                                static_cast<float> ((h - designHeight * s) / 2.0)));
    }
    if (exitButton != nullptr)
        exitButton->setBounds (w - exitRightInset, exitTop, exitWidth, exitHeight);
}

void FullScreenWindow::paint (juce::Graphics& g)
{
    // JUCE does not leave a scaled child out of its parent's paint, and the content repaints
    // every frame: the black goes only where the content's scaled area leaves whole pixels
    // uncovered (the pixels its edges cut through still get it first).
    const juce::Graphics::ScopedSaveState save (g);
    // Left out only if the content is sure to cover its area; a hidden, moved or see-through
    // content would leave unpainted pixels in a window declared opaque.
    if (content != nullptr && content->getParentComponent() == this && content->isVisible() && content->isOpaque())
    {
        const auto area = content->getBounds().toFloat().transformedBy (content->getTransform());
        // Rounded inwards: edges at 160.4 and 1759.6 exclude 161 to 1759.
        const auto x1 = static_cast<int> (std::ceil (area.getX())), y1 = static_cast<int> (std::ceil (area.getY()));
        const auto x2 = static_cast<int> (std::floor (area.getRight())), y2 = static_cast<int> (std::floor (area.getBottom()));
        if (x2 > x1 && y2 > y1)
            g.excludeClipRegion ({ x1, y1, x2 - x1, y2 - y1 });
    }
    if (! g.isClipEmpty())
        g.fillAll (juce::Colours::black);
}

void FullScreenWindow::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the black margin is the window itself; a double-click on the content stays there.
    if (e.eventComponent == this && exitCallback)
        exitCallback();
}

bool FullScreenWindow::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt is not taken; returning false lets the key travel on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && exitCallback)
    {
        exitCallback();
        return true;
    }
    return false;
}

//==================================================================================================
// Brings the full-screen window back to the front a few times after entry (hosts raise their
// own windows late) and hands the keyboard back to the host each time.
class FullScreenMode::RefrontTimer : public juce::Timer
{
public:
    explicit RefrontTimer (FullScreenMode& m) : mode (m) {}
    void timerCallback() override
    {
        if (mode.on && mode.window != nullptr)
        {
            mode.window->toFront (false);
            mode.returnFocusToHost();
        }
        // Counted down even when nothing was raised, so the timer ends in either case.
        if (--mode.refrontBudget <= 0)
            stopTimer();
    }

private:
    FullScreenMode& mode;
};

// Any mouse-up in the full-screen window hands the keyboard back to the host's window.
class FullScreenMode::FocusReturner : public juce::MouseListener
{
public:
    explicit FocusReturner (FullScreenMode& m) : mode (m) {}
    void mouseUp (const juce::MouseEvent&) override { mode.returnFocusToHost(); }

private:
    FullScreenMode& mode;
};

//==================================================================================================
FullScreenMode::FullScreenMode (juce::AudioProcessorEditor& hostWindow, juce::Component& contentToMove, juce::LookAndFeel& laf,
                                StoredUiSettings& stored)
    : host (hostWindow), content (contentToMove), lookAndFeel (laf), settings (stored)
{
}

// Defined here because the unique_ptr members need the complete nested classes. Members go in
// reverse order: the window is deleted before the listener registered on it and the EXIT button it
// shows.
FullScreenMode::~FullScreenMode() = default;

juce::String FullScreenMode::caption (int percent)
{
    return percent >= 100 ? juce::String ("FULL") : "FULL " + juce::String (juce::jmax (50, percent));
}

int FullScreenMode::getSizePercent() const
{
    return settings.uiViewState[fullScreenSizeElement].load();
}

void FullScreenMode::attachExitButton()
{
    exitButton.setColour (juce::TextButton::textColourOffId, sorbel::themeTextColour());
    exitButton.getProperties().set ("bigCaption", true);
    sorbel::setTipKey (exitButton, "FULLSCREEN.EXIT");
    exitButton.onClick = [this]
    {
        if (onExitRequested)
            onExitRequested();
    };
    host.addChildComponent (exitButton);
}

bool FullScreenMode::enter()
{
    if (on)
        return false;
    // Set before the window is shown, since returnFocusToHost() below does nothing while this is
    // false.
    on = true;

    window.reset();
    window = std::make_unique<FullScreenWindow> (content, exitButton, [this]
    {
        if (onExitRequested)
            onExitRequested();
    });
    auto& w = *window;
    w.setOpaque (true);
    w.setWantsKeyboardFocus (false);
    // A desktop window has no parent to inherit a look-and-feel from.
    w.setLookAndFeel (&lookAndFeel);

    content.setVisible (true);
    w.addAndMakeVisible (content);
    exitButton.setVisible (true);
    w.addAndMakeVisible (exitButton);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = host.getPeer() != nullptr ? displays.getDisplayForRect (host.getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1920, 1080);

    const int percent = juce::jlimit (50, 100, getSizePercent());
    // Has to come before setBounds(), whose resized() reads the factor.
    w.setSizeFactor (percent / 100.0);

    // Borderless and placed exactly where asked: a window that the window manager does not frame
    // (many Linux window managers ignore the no-decoration hints of a managed window).
    w.setAlwaysOnTop (true);
    w.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    w.setBounds (area);
    w.setVisible (true);
    w.toFront (true);

    focusReturner = std::make_unique<FocusReturner> (*this);
    w.addMouseListener (focusReturner.get(), true);
    returnFocusToHost();

    // Read before the stub replaces it; leave() restores this size.
    savedWidth = host.getWidth();
    savedHeight = host.getHeight();
    // The fixed ratio and the usual minimum size do not admit a 460 by 96 stub, so both are lifted
    // before the bounds are set.
    if (auto* sizeRules = host.getConstrainer())
        sizeRules->setFixedAspectRatio (0.0);
    host.setResizeLimits (200, 80, 16384, 16384);
    setHostWindowBounds ({ host.getX(), host.getY(), stubWidth, stubHeight });
    return true;
}

bool FullScreenMode::leave()
{
    if (refrontTimer != nullptr)
        refrontTimer->stopTimer();
    if (! on)
        return false;
    on = false;

    if (auto* w = window.get())
    {
        if (focusReturner != nullptr)
            w->removeMouseListener (focusReturner.get());
        // The window lives on until the message loop runs its deletion, so what it borrowed is
        // taken back here: the listener, the look-and-feel, both children and the way back into
        // this object.
        w->removeChildComponent (&content);
        w->setLookAndFeel (nullptr);
        w->removeChildComponent (&exitButton);
        w->removeFromDesktop();
        w->forgetExit();
    }
    // Leaving may come from inside the window's own key or mouse handling (Escape, a double-click,
    // EXIT): the window is deleted once that handling has unwound.
    if (auto* retired = window.release())
        juce::MessageManager::callAsync ([retired] { delete retired; });
    focusReturner.reset();

    exitButton.setVisible (false);
    content.setVisible (true);
    host.addChildComponent (exitButton);
    // Index 0 puts the content behind the host's other children.
    host.addAndMakeVisible (content, 0);

    // Limits and ratio return before the saved size is asked for. The widest is 2.5 times the
    // narrowest, the same span as 80 to 200 % in the zoom menu.
    host.setResizeLimits (1056, 665, 2640, 1664);
    if (auto* sizeRules = host.getConstrainer())
        sizeRules->setFixedAspectRatio (aspectRatio);
    if (savedWidth > 0 && savedHeight > 0)
        setHostWindowBounds ({ host.getX(), host.getY(), savedWidth, savedHeight });
    return true;
}

void FullScreenMode::startRefronting()
{
    refrontBudget = refrontTicks;
    if (refrontTimer == nullptr)
        refrontTimer = std::make_unique<RefrontTimer> (*this);
    refrontTimer->startTimer (refrontPeriodMs);
}

void FullScreenMode::setSizePercent (int percent)
{
    const int p = juce::jlimit (50, 100, percent);
    settings.uiViewState[fullScreenSizeElement].store (p);
    // Without a window the value is just kept for the next enter(). The window's bounds do not
    // change here, so resized() is called by hand.
    if (window != nullptr)
    {
        window->setSizeFactor (p / 100.0);
        window->resized();
        window->repaint();
    }
}

void FullScreenMode::returnFocusToHost()
{
    // A modal component or a focused text field keeps the keyboard.
    if (! on || juce::Component::getCurrentlyModalComponent() != nullptr
        || dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return;
    // Acts only when the full-screen window itself has the focus, so the keyboard is not pulled
    // away from some other window.
    if (window != nullptr)
        if (auto* windowPeer = window->getPeer(); windowPeer != nullptr && windowPeer->isFocused())
            if (auto* own = host.getPeer())
                own->grabFocus();
}
} // namespace sorbel
