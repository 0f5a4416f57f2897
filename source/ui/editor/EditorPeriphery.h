#pragma once

// The small classes of the editor's periphery: the input blocker, the click spy and the pieces of
// full screen. Message thread.

#include "ui/editor/MasteringChainEditor.h"

// Laid over the whole editor, hidden; shown while the host renders offline or records, when it
// takes every mouse event so that nothing the user clicks can change the render.
class MasteringChainEditor::InputBlocker : public juce::Component
{
public:
    static constexpr int pollIntervalMs = 100;

    InputBlocker();
    ~InputBlocker() override;

    // Set when the editor adds the blocker; starts the poll.
    void attach (MasteringChainProcessor& owner);
    // One poll: shows or hides the blocker for the processor's flags.
    void poll();

private:
    MasteringChainProcessor* processor = nullptr;
    // The poll rides on the editor's shared frame timer (it runs while the blocker is hidden).
    sorbel::ui::FrameClockHook pollClock { [this] { poll(); } };
};

// Listens to every press in the editor: ends a bypass solo when the user reaches into another
// unit, and keeps the last ten click targets for the diagnostic data.
class MasteringChainEditor::ClickSpy : public juce::MouseListener
{
public:
    explicit ClickSpy (MasteringChainEditor& e) : owner (e) {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseEnter (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseExit (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseDrag (const juce::MouseEvent& e) override { notePointer (e); }

private:
    // Where the main mouse is, as its last event inside the editor told: the tips need it every
    // tick, and asking the display server for it is a round trip.
    void notePointer (const juce::MouseEvent&);

    MasteringChainEditor& owner;
};

// The borderless, always-on-top window that holds the editor content in full screen: the content
// scaled to fit and centred on black, the EXIT button in the right margin. It owns neither.
class MasteringChainEditor::FullScreenWindow : public juce::Component, public juce::DragAndDropContainer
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
    int designWidth = MasteringChainEditor::designWidth, designHeight = MasteringChainEditor::designHeight;
    double sizeFactor = 1.0;
    std::function<void()> exitCallback;
};

// Brings the full-screen window back to the front a few times after entry (hosts raise their
// own windows late) and hands the keyboard back to the host each time.
class MasteringChainEditor::FsRefrontTimer : public juce::Timer
{
public:
    explicit FsRefrontTimer (MasteringChainEditor& e) : owner (e) {}
    void timerCallback() override;

private:
    MasteringChainEditor& owner;
};

// Any mouse-up in the full-screen window hands the keyboard back to the host's window.
class MasteringChainEditor::FsFocusReturner : public juce::MouseListener
{
public:
    explicit FsFocusReturner (MasteringChainEditor& e) : owner (e) {}
    void mouseUp (const juce::MouseEvent&) override { owner.returnFocusToHost(); }

private:
    MasteringChainEditor& owner;
};

// Once, shortly after opening: a host that shrank the window below its limits gets it back at
// the stored zoom.
class MasteringChainEditor::UnshrinkTimer : public juce::Timer
{
public:
    explicit UnshrinkTimer (MasteringChainEditor& e) : owner (e) {}
    void timerCallback() override
    {
        stopTimer();
        owner.runUnshrink();
    }

private:
    MasteringChainEditor& owner;
};
