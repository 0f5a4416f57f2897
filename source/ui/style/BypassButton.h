#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "BYPASS" button of each unit. A plain click toggles it; a shift-click runs shiftAction
// instead (bypass solo) when the owner set one, and only when released over the button. The
// editor's click watcher may claim a press while it is down (swallowRelease), and the release
// then does nothing. Message thread.
namespace sorbel
{
class BypassButton : public juce::Button // a juce::Button is a juce::SettableTooltipClient
{
public:
    BypassButton();
    ~BypassButton() override;

    // Draw lit whatever the toggle state (the chain strip sets it while its unit is off).
    bool forceLit = false;

    // Run by a shift-click instead of a toggle; empty means shift-clicks toggle like others.
    std::function<void()> shiftAction;

    // Draw an outline (the unit chosen by bypass solo).
    bool flagged = false;

    // Set by the owner during a press to make its release do nothing.
    bool swallowRelease = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool shiftPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassButton)
};
} // namespace sorbel
