#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel
{
/*  What juce::Component::isShowing answers, for a view a worker draws for: the component and its
    parents visible, on a window that is not minimised. The window's minimised state is a round
    trip to the display server, so it is asked again only on a new window and then every
    `period`-th call: hidden components are seen at once, a minimised window within `period`
    calls. Message thread.
*/
class ShowingCheck
{
public:
    explicit ShowingCheck (int periodCalls) noexcept : period (periodCalls) {}

    bool isShowing (const juce::Component& component)
    {
        for (const juce::Component* c = &component; c != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return false;
        if (peer != minimisedPeer || ++callsSinceAsked >= period)
        {
            minimisedPeer = peer;
            callsSinceAsked = 0;
            windowMinimised = peer->isMinimised();
        }
        return ! windowMinimised;
    }

private:
    const int period;
    juce::ComponentPeer* minimisedPeer = nullptr; // the window whose minimised state is held here
    int callsSinceAsked = 0;
    bool windowMinimised = false;
};
} // namespace sorbel
