#pragma once

#include "processor/StateRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace sorbel
{
// The borderless, always-on-top window that holds the editor content in full screen: the content
// scaled to fit and centred on black, the EXIT button in the right margin. It owns neither.
// Message thread.
class FullScreenWindow : public juce::Component, public juce::DragAndDropContainer
{
public:
    static constexpr int sideReserve = 248; // both side margins together, at the least
    static constexpr int exitWidth = 106, exitHeight = 36, exitRightInset = 116, exitTop = 10;

    FullScreenWindow (juce::Component& contentToShow, juce::Component& exitButtonToShow, std::function<void()> onExit);
    ~FullScreenWindow() override;

    void setSizeFactor (double factor) { sizeFactor = factor; }
    void forgetExit() { exitCallback = nullptr; }
    double getSizeFactor() const noexcept { return sizeFactor; }
    // The content's scale for a window of this size at this size factor.
    static double contentScaleFor (int width, int height, double factor);

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    juce::Component* content;
    juce::Component* exitButton;
    double sizeFactor = 1.0;
    std::function<void()> exitCallback;
};

// Full screen: the editor content moves into a FullScreenWindow over the user area of the
// editor's display, while the host's window (the editor) shows a small stub; leaving puts the
// content, the window's size and its limits back. Owns the full-screen window, its EXIT button
// and the timers that keep the window in front and the keyboard with the host. It touches the
// editor's window (size, limits, children), the content it is lent and the stored full-screen
// size, nothing else. Message thread.
class FullScreenMode
{
public:
    FullScreenMode (juce::AudioProcessorEditor& hostWindow, juce::Component& content, juce::LookAndFeel& lookAndFeel,
                    StoredUiSettings& settings);
    ~FullScreenMode();

    // EXIT, Escape or a double-click on the black margin asked to leave.
    std::function<void()> onExitRequested;
    // Sets the host window's bounds for a change that is not the user's zoom.
    std::function<void (juce::Rectangle<int>)> setHostWindowBounds;

    // Styles the EXIT button and adds it, hidden, to the host window.
    void attachExitButton();

    // False (and nothing done) when already in full screen.
    bool enter();
    // False when not in full screen (the refront timer stops all the same).
    bool leave();
    bool isOn() const noexcept { return on; }
    // After entry: brings the window back to the front a few times (hosts raise their own
    // windows late), handing the keyboard back to the host each time.
    void startRefronting();

    // The content's size inside the full-screen window, 50..100 percent, stored for the instance.
    void setSizePercent (int percent);
    int getSizePercent() const;
    // The zoom button's caption in full screen.
    static juce::String caption (int percent);

    // While the full-screen window has the keyboard, gives it back to the host's window.
    void returnFocusToHost();

    FullScreenWindow* getWindow() const noexcept { return window.get(); }
    juce::TextButton& getExitButton() noexcept { return exitButton; }
    const juce::TextButton& getExitButton() const noexcept { return exitButton; }

private:
    class RefrontTimer;
    class FocusReturner;

    juce::AudioProcessorEditor& host;
    juce::Component& content;
    juce::LookAndFeel& lookAndFeel;
    StoredUiSettings& settings;

    bool on = false;
    juce::TextButton exitButton { "EXIT" };
    int refrontBudget = 0;
    int savedWidth = 0, savedHeight = 0;
    std::unique_ptr<FocusReturner> focusReturner;
    std::unique_ptr<RefrontTimer> refrontTimer;
    std::unique_ptr<FullScreenWindow> window;

    JUCE_DECLARE_NON_COPYABLE (FullScreenMode)
};
} // namespace sorbel
