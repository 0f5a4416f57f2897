#include "ui/style/WindowRenderer.h"

#include <cmath>
#include <cstring>

namespace sorbel::ui
{
namespace
{
// JUCE's test for an image draw that is a plain blit (the renderer's isOnlyTranslationAllowingError).
bool isOnlyTranslated (const juce::AffineTransform& t) noexcept
{
    constexpr float tolerance = 0.002f;
    return std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance
           && std::abs (t.mat11 - 1.0f) < tolerance;
}

// One row of an opaque RGB picture onto ARGB pixels: each becomes the source colour, fully opaque
// (what PixelARGB::blend gives for a PixelRGB source).
void copyRgbRow (juce::PixelARGB* dest, const juce::PixelRGB* src, int width) noexcept
{
    int i = 0;
   #if JUCE_LITTLE_ENDIAN
    // Where both layouts keep blue, green, red in that order from the lowest byte (and ARGB puts
    // alpha last), four RGB pixels are three words: read them whole and spread them out.
    if constexpr (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2
                  && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2
                  && juce::PixelARGB::indexA == 3)
    {
        const auto* in = reinterpret_cast<const juce::uint8*> (src);
        auto* out = reinterpret_cast<juce::uint8*> (dest);
        constexpr juce::uint32 opaque = 0xff000000u;
        for (; i + 4 <= width; i += 4, in += 12, out += 16)
        {
            juce::uint32 w[3];
            std::memcpy (w, in, sizeof (w));
            const juce::uint32 p[4] = { w[0] | opaque, (w[0] >> 24) | (w[1] << 8) | opaque, (w[1] >> 16) | (w[2] << 16) | opaque,
                                        (w[2] >> 8) | opaque };
            std::memcpy (out, p, sizeof (p));
        }
    }
   #endif
    for (; i < width; ++i)
        dest[i].setARGB (0xff, src[i].getRed(), src[i].getGreen(), src[i].getBlue());
}
} // namespace

WindowRenderer::WindowRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : juce::LowLevelGraphicsSoftwareRenderer (target, origin, initialClip)
{
}

void WindowRenderer::drawImage (const juce::Image& source, const juce::AffineTransform& transform)
{
    if (! copyUntransformed (source, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (source, transform);
}

bool WindowRenderer::copyUntransformed (const juce::Image& source, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    using Region = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto* region = dynamic_cast<const Region*> (state.clip.get());
    // Below full opacity JUCE weighs the edge table's coverage and the opacity slightly
    // differently from a rectangle's: leave those to it.
    if (region == nullptr || ! source.isValid() || state.fillType.colour.getAlpha() != 255)
        return false;

    // The offset exactly as JUCE's renderer rounds it for a blit.
    const auto full = state.transform.getTransformWith (transform);
    if (! isOnlyTranslated (full))
        return false;
    auto tx = static_cast<int> (full.getTranslationX() * 256.0f);
    auto ty = static_cast<int> (full.getTranslationY() * 256.0f);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    ++directCopies;
    const auto area = juce::Rectangle<int> (tx, ty, source.getWidth(), source.getHeight()).getIntersection (state.getMaximumBounds());
    if (area.isEmpty())
        return true;

    const juce::Image::BitmapData dest (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    if (src.pixelFormat != juce::Image::RGB || dest.pixelFormat != juce::Image::ARGB
        || src.pixelStride != static_cast<int> (sizeof (juce::PixelRGB)) || dest.pixelStride != static_cast<int> (sizeof (juce::PixelARGB)))
    {
        // JUCE's own pixel loops, through the clip's rectangles instead of an edge table.
        if (auto clipped = state.clip->clone()->clipToRectangle (area))
            clipped->renderImageUntransformed (state, source, 255, tx, ty, false);
        return true;
    }
    for (const auto& rect : region->clip)
    {
        const auto part = rect.getIntersection (area);
        for (int y = part.getY(); y < part.getBottom(); ++y)
            copyRgbRow (reinterpret_cast<juce::PixelARGB*> (dest.getPixelPointer (part.getX(), y)),
                        reinterpret_cast<const juce::PixelRGB*> (src.getPixelPointer (part.getX() - tx, y - ty)), part.getWidth());
    }
    return true;
}
} // namespace sorbel::ui
