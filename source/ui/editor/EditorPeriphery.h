#pragma once

// The small classes of the editor's periphery: the input blocker and the unshrink
// timer. Message thread.

#include "ui/editor/MasteringChainEditor.h"

// Laid over the whole editor, hidden; shown while the host renders offline or records, when it
// takes every mouse event so that nothing the user clicks can change the render.
namespace sorbel
{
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
    sorbel::FrameClockHook pollClock { [this] { poll(); } };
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
} // namespace sorbel
