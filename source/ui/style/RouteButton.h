#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The width stage's ROUTE switch ("route"): a plate with an arrow that points right while the
// stage widens and then folds (off) and left while it folds first (on). No text; the panel
// draws the caption. Message thread.
namespace sorbel
{
class RouteButton : public juce::Button
{
public:
    RouteButton() : juce::Button ("route") {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RouteButton)
};
} // namespace sorbel
