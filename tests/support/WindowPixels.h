#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::test
{
// What a desktop component's window shows, as the X server holds it (read through a connection
// of the test's own after the server has carried out every request so far): the window's own
// pixels, not a fresh paint. Parts of the window that another window covers or that lie off the
// screen are not defined. Null without a peer or a display. Message thread.
juce::Image readWindowPixels (juce::Component& onDesktop);
} // namespace sorbel::test
