#include "ui/analyser/SolidRectFill.h"

#include "platform/CpuFeatures.h"
#include "ui/analyser/ByteBlend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sorbel::analyser
{
namespace
{
std::atomic<bool> vectorPath { true };

// Pixels blended per step of a run.
constexpr int block = 16;

// A rectangle's edges as the renderer rasterises them, in 1/256 px: the whole pixels inside
// (left..right, top..bottom), all the pixels it touches (total*) and the level of each side
// that covers its pixels in part.
struct Edges
{
    explicit Edges (juce::Rectangle<float> r)
        : left (juce::roundToInt (256.0f * r.getX())), top (juce::roundToInt (256.0f * r.getY())),
          right (juce::roundToInt (256.0f * r.getRight())), bottom (juce::roundToInt (256.0f * r.getBottom()))
    {
        if ((top >> 8) == (bottom >> 8))
        {
            // Within one row: the row takes the height as its level.
            topLevel = bottom - top;
            bottomLevel = 0;
            totalTop = top >> 8;
            totalBottom = bottom = top = totalTop + 1;
        }
        else
        {
            topLevel = (top & 255) == 0 ? 0 : 255 - (top & 255);
            totalTop = top >> 8;
            top = topLevel == 0 ? totalTop : totalTop + 1;
            bottomLevel = bottom & 255;
            bottom >>= 8;
            totalBottom = bottom + (bottomLevel != 0 ? 1 : 0);
        }

        if ((left >> 8) == (right >> 8))
        {
            leftLevel = right - left;
            rightLevel = 0;
            totalLeft = left >> 8;
            totalRight = right = left = totalLeft + 1;
        }
        else
        {
            leftLevel = (left & 255) == 0 ? 0 : 255 - (left & 255);
            totalLeft = left >> 8;
            left = leftLevel == 0 ? totalLeft : totalLeft + 1;
            rightLevel = right & 255;
            right >>= 8;
            totalRight = right + (rightLevel != 0 ? 1 : 0);
        }
    }

    bool onePixelWide() const noexcept { return right - left == 1 && leftLevel + rightLevel == 0; }

    int left, top, right, bottom;
    int totalLeft = 0, totalTop = 0, totalRight = 0, totalBottom = 0;
    int leftLevel = 0, topLevel = 0, rightLevel = 0, bottomLevel = 0;
};

// The renderer's solid-colour steps into pixels of one type: a single pixel blended with its
// level as the extra opacity; a run of pixels with the colour's alpha first multiplied by one
// more than its level (a whole level leaves it as it is), then set (opaque) or blended whole.
template <typename Pixel>
class Painter
{
public:
    Painter (const juce::Image::BitmapData& d, juce::PixelARGB c) noexcept
        : data (d), colour (c), vector (vectorPath.load (std::memory_order_relaxed)),
          wide (vector && platform::processorHasAvx2AndFma())
    {
    }

    void pixel (int x, int y, int level) const noexcept { at (x, y)->blend (colour, static_cast<juce::uint32> (level)); }

    void rows (int x, int y, int width, int height, int level) const noexcept
    {
        auto p = colour;
        p.multiplyAlpha (level);
        Run run (p, width, vector);
        for (int k = 0; k < height; ++k)
            run.blend (at (x, y + k), width, wide);
    }

    // A row at the colour as it is (a level of 255 gives the same).
    void row (int x, int y, int width) const noexcept { rows (x, y, width, 1, 255); }

private:
    static constexpr int bytes = block * static_cast<int> (sizeof (Pixel));

    // One colour along runs: whole blocks of pixels through the byte blend, the few left over
    // through a block of scratch, or each pixel in turn on the one-pixel way.
    struct Run
    {
        Run (juce::PixelARGB c, int width, bool vectorOn) noexcept
            : p (c), keep (static_cast<juce::uint32> (0x100 - c.getAlpha())), opaque (c.getAlpha() >= 0xff),
              blocks (vectorOn && ! opaque && width >= 4)
        {
            if (blocks)
                for (int k = 0; k < 2 * block; ++k)
                    reinterpret_cast<Pixel*> (pattern)[k].set (p);
        }

        void blend (Pixel* line, int count, bool wide) noexcept
        {
            if (opaque)
            {
                for (int i = 0; i < count; ++i)
                    line[i].set (p);
                return;
            }
            if (! blocks)
            {
                for (int i = 0; i < count; ++i)
                    line[i].blend (p);
                return;
            }
            const int whole = count / block;
            auto* bytesAt = reinterpret_cast<std::uint8_t*> (line);
            if (whole > 0)
                byteblend::blendRun<bytes> (bytesAt, whole, pattern, keep, wide);
            if (const auto rest = static_cast<size_t> (count - whole * block) * sizeof (Pixel); rest > 0)
            {
                alignas (16) std::uint8_t scratch[bytes];
                std::memcpy (scratch, bytesAt + whole * bytes, rest);
                byteblend::blendSpan<bytes> (scratch, 1, pattern, keep);
                std::memcpy (bytesAt + whole * bytes, scratch, rest);
            }
        }

        juce::PixelARGB p;
        juce::uint32 keep;
        bool opaque, blocks;
        alignas (32) std::uint8_t pattern[2 * bytes];
    };

    Pixel* at (int x, int y) const noexcept { return reinterpret_cast<Pixel*> (data.getLinePointer (y) + x * data.pixelStride); }

    const juce::Image::BitmapData& data;
    juce::PixelARGB colour;
    bool vector, wide;
};

// The renderer's walk over a rectangle's edges within one clip rectangle.
template <typename Pixel>
void fillEdges (const Edges& f, juce::Rectangle<int> clip, const Painter<Pixel>& paint) noexcept
{
    const int clipLeft = clip.getX(), clipRight = clip.getRight(), clipTop = clip.getY(), clipBottom = clip.getBottom();
    if (! (f.totalBottom > clipTop && f.totalTop < clipBottom && f.totalRight > clipLeft && f.totalLeft < clipRight))
        return;
    const int y1 = std::max (clipTop, f.top), y2 = std::min (f.bottom, clipBottom);
    const int h = y2 - y1;

    if (f.onePixelWide())
    {
        if (f.topLevel != 0 && f.totalTop >= clipTop)
            paint.pixel (f.left, f.totalTop, f.topLevel);
        if (h > 0)
            paint.rows (f.left, y1, 1, h, 255);
        if (f.bottomLevel != 0 && f.bottom < clipBottom)
            paint.pixel (f.left, f.bottom, f.bottomLevel);
        return;
    }

    const int clippedLeft = std::max (f.left, clipLeft);
    const int clippedWidth = std::min (f.right, clipRight) - clippedLeft;
    const bool leftSide = f.leftLevel != 0 && f.totalLeft >= clipLeft;
    const bool rightSide = f.rightLevel != 0 && f.right < clipRight;

    // A part-covered top or bottom row: its corners take the product of their two levels.
    const auto edgeRow = [&] (int y, int level) {
        if (leftSide)
            paint.pixel (f.totalLeft, y, (level * f.leftLevel) >> 8);
        if (clippedWidth > 0)
            paint.rows (clippedLeft, y, clippedWidth, 1, level);
        if (rightSide)
            paint.pixel (f.right, y, (level * f.rightLevel) >> 8);
    };

    if (f.topLevel != 0 && f.totalTop >= clipTop)
        edgeRow (f.totalTop, f.topLevel);

    if (h == 1)
    {
        if (leftSide)
            paint.pixel (f.totalLeft, y1, f.leftLevel);
        if (clippedWidth > 0)
            paint.row (clippedLeft, y1, clippedWidth);
        if (rightSide)
            paint.pixel (f.right, y1, f.rightLevel);
    }
    else if (h > 1)
    {
        if (leftSide)
            paint.rows (f.totalLeft, y1, 1, h, f.leftLevel);
        if (clippedWidth > 0)
            paint.rows (clippedLeft, y1, clippedWidth, h, 255);
        if (rightSide)
            paint.rows (f.right, y1, 1, h, f.rightLevel);
    }

    if (f.bottomLevel != 0 && f.bottom < clipBottom)
        edgeRow (f.bottom, f.bottomLevel);
}
} // namespace

void SolidRectFill::setVectorPath (bool enabled) noexcept
{
    vectorPath.store (enabled, std::memory_order_relaxed);
}

SolidRectFill::SolidRectFill (juce::Image::BitmapData& d, juce::Rectangle<int> c, const juce::AffineTransform& t)
    : dest (d), clip (c.getIntersection ({ 0, 0, d.width, d.height }))
{
    // As a fresh context takes the transform: a move by whole pixels (to within 1/32 px) as an
    // offset, anything else as the transform itself.
    if (t.isOnlyTranslation())
    {
        const auto tx = static_cast<int> (t.getTranslationX() * 256.0f), ty = static_cast<int> (t.getTranslationY() * 256.0f);
        if (((tx | ty) & 0xf8) == 0)
        {
            offset = { tx >> 8, ty >> 8 };
            return;
        }
    }
    onlyTranslated = false;
    transform = t.translated (0.0f, 0.0f);
    usable = transform.mat01 == 0.0f && transform.mat10 == 0.0f && transform.mat00 >= 0.0f && transform.mat11 >= 0.0f;
}

bool SolidRectFill::fill (juce::Rectangle<float> area, juce::Colour colour) const
{
    if (! usable || area.getWidth() < 0.0f || area.getHeight() < 0.0f)
        return false;
    const auto r = onlyTranslated ? area + offset.toFloat() : area.transformedBy (transform);
    // The edges in 1/256 px must fit an int.
    constexpr float reach = 1 << 22;
    if (! (std::abs (r.getX()) < reach && std::abs (r.getY()) < reach && std::abs (r.getRight()) < reach && std::abs (r.getBottom()) < reach))
        return false;

    const Edges edges (r);
    if (dest.pixelFormat == juce::Image::RGB)
        fillEdges (edges, clip, Painter<juce::PixelRGB> (dest, colour.getPixelARGB()));
    else if (dest.pixelFormat == juce::Image::ARGB)
        fillEdges (edges, clip, Painter<juce::PixelARGB> (dest, colour.getPixelARGB()));
    else
        return false;
    return true;
}
} // namespace sorbel::analyser
