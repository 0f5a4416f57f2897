#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::tips
{
// Implemented by components that paint sub-areas of their own (a knob's caption, a graph, a
// header strip) which are not child components: it names the tip key of the area under a point.
// Message thread.
class TipProvider
{
public:
    virtual ~TipProvider() = default;

    // The tip key under a point in the component's own coordinates, or an empty string.
    virtual juce::String getTipKeyAt (juce::Point<float> localPoint) const = 0;
};
} // namespace sorbel::tips
