#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// How the tip line finds the text for what lies under the mouse, and when the copy of the TIPS
// button that the image view draws over its picture must be made again. Message thread.
namespace sorbel::tips
{
// Walks from start up to (not including) stop: the first component whose "tipKey" property names
// a key that keyToText answers gives that text, else the first with a tooltip of its own gives the
// tooltip. Empty when start is missing, lies outside stop, or nothing on the way has a tip; the
// stop component never supplies one. An empty keyToText answers no key.
juce::String findTipTextForComponent (juce::Component* start, juce::Component* stop,
                                      const std::function<juce::String (const juce::String&)>& keyToText);

// What the image view's copy of the TIPS button was made from, in one word: its switch, the skin,
// the render scale in hundredths and the button's x position, width and height (a move up or down
// alone keeps the copy).
std::uint64_t tipPillKey (bool tipsOn, int skin, float renderScale, juce::Rectangle<int> buttonBounds) noexcept;
} // namespace sorbel::tips
