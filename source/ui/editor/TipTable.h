#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

// The one table of tip texts that the tip line shows, and the walk that finds the text for the
// control under the mouse. Controls name a key ("COMP.THRESH"); only this table holds the words,
// so every text is written once and in one style. Message thread.
namespace sorbel::tips
{
struct TipRow
{
    const char* key;
    const char* text; // UTF-8
};

struct TipRows
{
    const TipRow* first;
    size_t count;
    const TipRow* begin() const noexcept { return first; }
    const TipRow* end() const noexcept { return first + count; }
};

// Every row, in table order.
TipRows getTipTable();

// The text of a key (exact, case-sensitive; the first equal key wins), or an empty string.
juce::String lookUpTip (const juce::String& key);

using KeyToText = std::function<juce::String (const juce::String&)>;

// The pointer's position on screen, as the main mouse source gives it.
using PointerPosition = std::function<juce::Point<float>()>;

// The tip of the component under the mouse: walks from `under` up to (not including) `stop`,
// asking each component in turn for a painted area's key, its "tipKey" property and its own
// tooltip. Empty when `under` does not lie inside `stop`. An empty keyToText reads the table.
// The pointer's position is asked for only when a part on the way gives its tips by position;
// an empty `pointer` asks the main mouse source (a round trip to the display server).
juce::String findTipTextForComponent (juce::Component* under, juce::Component* stop, const KeyToText& keyToText,
                                     const PointerPosition& pointer = {});

// The same walk for a given screen position (the mouse's, in the form the walk reads it).
juce::String findTipTextAt (juce::Component* under, juce::Component* stop, const KeyToText& keyToText,
                            juce::Point<float> screenPosition);
} // namespace sorbel::tips
