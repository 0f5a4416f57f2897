#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel
{
// An image type whose pixels come from sorbel::allocateLargeBuffer: large pictures
// get memory whose first touch is cheap (see platform/LargeBuffer.h), small ones the heap as
// before. The pixels are laid out and drawn exactly as JUCE's software images are, and the type
// reports itself as one (conversions to a software image keep it as it is).
class LargeImageType : public juce::ImageType
{
public:
    juce::ImagePixelData::Ptr create (juce::Image::PixelFormat format, int width, int height, bool clearImage) const override;
    int getTypeID() const override;
};

// A new image of the editor's, cleared: juce::Image (format, w, h, true) with the type above.
juce::Image makeLargeImage (juce::Image::PixelFormat format, int width, int height);
} // namespace sorbel
