#include "ui/views/PictureSwap.h"

#include <algorithm>
#include <cstring>

namespace sorbel
{
juce::Image& PictureSwap::target (int width, int height, bool& whole, int keptFrom)
{
    auto& picture = pictures[next];
    if (! picture.isValid() || picture.getWidth() != width || picture.getHeight() != height || picture.getReferenceCount() > 1)
    {
        if (lastDrawn == static_cast<int> (next))
            lastDrawn = -1;
        picture = juce::Image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    }

    if (! whole && lastDrawn != static_cast<int> (next))
    {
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
    lastDrawn = static_cast<int> (next);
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
    next = static_cast<size_t> (lastDrawn) ^ 1;
    return pictures[static_cast<size_t> (lastDrawn)];
}
} // namespace sorbel
