#pragma once

// The small classes of the editor's periphery: the input blocker, the click spy and the unshrink
// timer. Message thread.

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
