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

namespace sorbel::test
{
// Sends mouse events through a window's peer, as the windowing system would, so that JUCE's mouse
// sources track position, buttons and click counts for the component under the mouse; the
// display's pointer follows.
struct MouseDriver
{
    explicit MouseDriver (juce::Component& c) : peer (*c.getPeer()) {}

    void move (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }
    void down (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withFlags (juce::ModifierKeys::leftButtonModifier)); }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = {}) { down (p, mods); }
    void up (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }

    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        move (p, mods);
        down (p, mods);
        up (p, mods);
    }

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        // JUCE asks the display where the pointer is (hover tests of buttons): put it there too.
        juce::Desktop::setMousePosition (peer.localToGlobal (p).roundToInt());
        juce::ModifierKeys::currentModifiers = mods; // as the peer does from each display event
        timeMs += 20;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, timeMs);
    }

    juce::ComponentPeer& peer;
    juce::int64 timeMs = juce::Time::currentTimeMillis();
};
} // namespace sorbel::test
