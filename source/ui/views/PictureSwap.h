#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/*  The pictures a view's render thread draws into in turn. A finished picture is handed to paint()
    as it is, without a copy: the next frame draws into one that no one else holds (the one in
    front is held by its view, and paint() may still hold the one before it while it draws), a new
    one only when all are held. A frame that was not handed over (it drew the picture already in
    front) leaves its picture to be drawn into again.

    A partial frame draws only the columns left of a place and keeps the rest as the last frame
    left it: when its target is not the last picture drawn, those columns are copied over from
    that picture first, so the target holds what drawing into the last picture would have held.

    One thread: the render thread. The pictures it hands over are never written again while anyone
    else holds them.
*/
namespace sorbel
{
class PictureSwap
{
public:
    // The picture the next frame draws into, `width` x `height` ARGB. `whole` says whether the
    // frame draws every pixel; a partial frame keeps the columns from `keptFrom` (physical pixels)
    // on, and is made whole (`whole` set) when there is no last picture of this size to keep them
    // from.
    juce::Image& target (int width, int height, bool& whole, int keptFrom);

    // The last picture drawn; not valid before the first target().
    const juce::Image& last() const noexcept;

    // Hands over the last picture drawn: the caller shares it out, and the next frame draws into
    // another one.
    juce::Image handOver();

private:
    // Three: the one in front, the one before it that paint() may still be drawing, and one to draw
    // into.
    std::array<juce::Image, 3> pictures;
    int lastDrawn = -1;      // the one holding the last picture drawn; -1 none
    bool lastHandedOver = false;
};
} // namespace sorbel
