/*
 * Backs JUCE images with one block of memory from allocateLargeBuffer. makeLargeImage passes a
 * LargeImageType to juce::Image, and its create makes the pixel object, which owns the block until
 * its destructor frees it. Software drawing contexts and BitmapData views both work directly on
 * that block.
 */
#include "ui/raster/LargeImage.h"

#include "platform/LargeBuffer.h"

#include <cstring>

namespace sorbel
{
namespace
{
class LargePixelData : public juce::ImagePixelData
{
public:
    LargePixelData (juce::Image::PixelFormat formatToUse, int w, int h)
        : juce::ImagePixelData (formatToUse, w, h),
          pixelStride (formatToUse == juce::Image::RGB ? 3 : (formatToUse == juce::Image::ARGB ? 4 : 1)),
          lineStride ((pixelStride * juce::jmax (1, w) + 3) & ~3),
          buffer (sorbel::allocateLargeBuffer (static_cast<size_t> (lineStride) * static_cast<size_t> (juce::jmax (1, h))))
    {
        if (buffer.data == nullptr)
            throw std::bad_alloc();
    }

    ~LargePixelData() override { sorbel::freeLargeBuffer (buffer); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // Listeners are told here, since the caller is about to draw through the context.
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = static_cast<size_t> (x) * static_cast<size_t> (pixelStride) + static_cast<size_t> (y) * static_cast<size_t> (lineStride);
        bitmap.data = static_cast<juce::uint8*> (buffer.data) + offset;
        // What remains from the first requested pixel to the end of the last row, not the size of
        // the requested area.
        bitmap.size = static_cast<size_t> (height) * static_cast<size_t> (lineStride) - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        auto* copy = new LargePixelData (pixelFormat, width, height);
        // Same format and size mean the same strides, so one copy takes all rows, padding
        // included.
        std::memcpy (copy->buffer.data, buffer.data, static_cast<size_t> (lineStride) * static_cast<size_t> (height));
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<LargeImageType>(); }

private:
    // Declared in the order they depend on each other: lineStride is computed from pixelStride,
    // and the buffer's size from lineStride.
    const int pixelStride, lineStride;
    const LargeBuffer buffer;

    JUCE_LEAK_DETECTOR (LargePixelData)
};
} // namespace

juce::ImagePixelData::Ptr LargeImageType::create (juce::Image::PixelFormat format, int width, int height, bool) const
{
    // The memory comes zeroed whether or not a clear was asked for.
    return *new LargePixelData (format, width, height);
}

int LargeImageType::getTypeID() const
{
    return juce::SoftwareImageType().getTypeID();
}

juce::Image makeLargeImage (juce::Image::PixelFormat format, int width, int height)
{
    return juce::Image (format, width, height, true, LargeImageType());
}
} // namespace sorbel
