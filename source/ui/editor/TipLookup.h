#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// When the copy of the TIPS button that the image view draws over its picture must be made
// again. Message thread.
namespace sorbel::tips
{
// What the image view's copy of the TIPS button was made from, in one word: its switch, the skin,
// the render scale in hundredths and the button's x position, width and height (a move up or down
// alone keeps the copy).
std::uint64_t tipPillKey (bool tipsOn, int skin, float renderScale, juce::Rectangle<int> buttonBounds) noexcept;
} // namespace sorbel::tips
