#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace sorbel::test
{
// True when an X display is set; tests that need a window skip without one (scripts/test.sh
// provides a virtual display).
inline bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// A plain desktop window holding a component, so it has a peer and takes mouse events.
struct DesktopHost
{
    explicit DesktopHost (juce::Component& c) : component (c)
    {
        component.setOpaque (true);
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
    }

    ~DesktopHost() { component.removeFromDesktop(); }

    juce::Component& component;
};
} // namespace sorbel::test
