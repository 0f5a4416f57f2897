/*
 * Rotates a render thread through three reference-counted pictures, using each picture's reference
 * count to tell whether a view still holds it. A frame calls target(), draws into the result, then
 * calls handOver() if the picture is to be shown. lastDrawn and lastHandedOver carry the state
 * between frames and decide which picture comes next.
 */
#include "ui/views/PictureSwap.h"

#include <algorithm>
#include <cstring>

namespace sorbel
{
juce::Image& PictureSwap::target (int width, int height, bool& whole, int keptFrom)
{
    // The last picture drawn again while no one else has it; else one that no one holds, of this
    // size when there is one; else a new one in place of any but the last.
    const auto fits = [width, height] (const juce::Image& p) { return p.isValid() && p.getWidth() == width && p.getHeight() == height; };
    const auto free = [] (const juce::Image& p) { return ! p.isValid() || p.getReferenceCount() <= 1; };
    int chosen = lastDrawn >= 0 && ! lastHandedOver ? lastDrawn : -1;
    // Pass 0 wants a free picture of this size, pass 1 any free one, pass 2 takes even a held one,
    // so a slot is always found.
    for (int pass = 0; pass < 3 && chosen < 0; ++pass)
        for (int i = 0; i < static_cast<int> (pictures.size()) && chosen < 0; ++i)
        {
            const auto& p = pictures[static_cast<size_t> (i)];
            if (i != lastDrawn && (pass == 2 || (free (p) && (pass == 1 || fits (p)))))
                chosen = i;
        }
    const auto next = static_cast<size_t> (chosen);
    auto& picture = pictures[next];
    if (! fits (picture) || ! free (picture))
    {
        // The last picture's pixels go with it, so a partial frame must become whole below.
        if (lastDrawn == chosen)
            lastDrawn = -1;
        // Replacing the slot drops only this reference; other holders keep the old pixels.
        picture = juce::Image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    }

    if (! whole && lastDrawn != static_cast<int> (next))
    {
        // With width 800 and keptFrom 600, columns 600 to 799 are copied; keptFrom at or past the
        // width copies nothing.
        const auto from = std::clamp (keptFrom, 0, width);
        if (lastDrawn < 0 || pictures[static_cast<size_t> (lastDrawn)].getBounds() != picture.getBounds())
        {
            whole = true;
        }
        else if (from < width)
        {
            const juce::Image::BitmapData source (pictures[static_cast<size_t> (lastDrawn)], from, 0, width - from, height,
                                                  juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData into (picture, from, 0, width - from, height, juce::Image::BitmapData::writeOnly);
            const auto rowBytes = static_cast<size_t> (width - from) * static_cast<size_t> (into.pixelStride);
            for (int y = 0; y < height; ++y)
                std::memcpy (into.getLinePointer (y), source.getLinePointer (y), rowBytes);
        }
    }
    lastDrawn = chosen;
    lastHandedOver = false;
    return picture;
}

const juce::Image& PictureSwap::last() const noexcept
{
    static const juce::Image none;
    return lastDrawn < 0 ? none : pictures[static_cast<size_t> (lastDrawn)];
}

juce::Image PictureSwap::handOver()
{
    if (lastDrawn < 0)
        return {};
    // Bars this picture from the next target() even if the caller has already released its copy.
    lastHandedOver = true;
    return pictures[static_cast<size_t> (lastDrawn)];
}
} // namespace sorbel
