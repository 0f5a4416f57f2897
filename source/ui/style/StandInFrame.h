#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::ui
{
// The picture of a view or panel that is wired into the editor before its own drawing exists:
// the skin's panel surface, a thin frame and the component's name in the middle, so the editor's
// layout can be seen and checked. Message thread.
// The name is drawn in nameColour, or in the skin's dim text colour when that is transparent.
void drawStandInFrame (juce::Graphics&, juce::Rectangle<int> area, const juce::String& name,
                       juce::Colour nameColour = {});
} // namespace sorbel::ui
