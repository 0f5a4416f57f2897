#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>

// What the host tests ask of a picture of the editor, whatever the editor shows: that the
// plug-in drew into its window. A window it never drew into reads back as one colour (the host's
// fill, or the server's background).
namespace sorbel::hosttest
{
// Distinct colours on a grid of every 4th pixel in each direction.
inline int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return static_cast<int> (colours.size());
}

// A drawn editor has text, edges and controls: many colours, not a fill.
inline constexpr int drawnEditorColours = 16;

// The design size of the editor: what it opens at with a stored zoom of 1.0 on a display that
// holds it.
inline constexpr int designWidth = 1320;
inline constexpr int designHeight = 832;

// The largest scale at which the editor's design size fits the main display's user area, less
// the room the editor leaves for a host's window frame and a task bar.
inline double screenFitScale (const juce::Rectangle<int>& userArea)
{
    return juce::jmin ((userArea.getHeight() - 112) / static_cast<double> (designHeight),
                       (userArea.getWidth() - 40) / static_cast<double> (designWidth));
}
} // namespace sorbel::hosttest
