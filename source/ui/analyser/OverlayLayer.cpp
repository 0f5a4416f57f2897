/*
 * Keeps pixels already drawn, with the list of inputs they were drawn from, so that they can be
 * put into a later frame instead of being drawn again. An overlay is drawn between begin() and
 * finish(), which packs its covered pixels into blocks that composite() blends over a frame.
 * FrameBase holds a copy of a whole frame and gives back all of it or all but one rectangle.
 * KeptStamp holds one area as it was before and after drawing: when apply() returns false, the
 * caller draws the area and then calls keep().
 */
#include "ui/analyser/OverlayLayer.h"

#include <cstring>

namespace sorbel::analyser
{
InputList& InputList::add (float v)
{
    // The bits are stored, not the value: 0.0f and -0.0f give different words, and a NaN gives the
    // same word as another with the same bits.
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    words.push_back (bits);
    return *this;
}

InputList& InputList::add (double v)
{
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return add (bits);
}

InputList& InputList::add (std::uint64_t v)
{
    // Low half first: 0x100000002 goes in as 2, then 1. Nothing marks a word's type or where a
    // value starts, so lists to be compared must be built by the same sequence of adds.
    words.push_back (static_cast<std::uint32_t> (v));
    words.push_back (static_cast<std::uint32_t> (v >> 32));
    return *this;
}

//==================================================================================================
juce::Image& OverlayLayer::begin (int width, int height)
{
    // From here until finish(), composite() draws nothing, as runs and pixels no longer belong to
    // what the image holds.
    valid = false;
    // Both ways give a fully transparent image. finish() takes every non-zero pixel as drawn, so
    // anything left from the last drawing would be composited again.
    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    return image;
}

void OverlayLayer::finish (InputList& inputs)
{
    runs.clear();
    pixels.clear();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto at = [&data] (int x, int y) { return reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y))[x]; };
    // A transparent pixel (all zero, premultiplied) leaves the frame as it is.
    const auto covered = [&at] (int x, int y) { return at (x, y).getNativeARGB() != 0; };

    // The covered runs along each row; a run that starts and ends where one in the row above did
    // (a line down the plot, a node's halo) extends that one's block by a row, so that a narrow
    // line down the plot is one block, not one run per row.
    openBlock.assign (static_cast<size_t> (data.width), -1);
    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width;)
        {
            if (! covered (x, y))
            {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < data.width && covered (end, y))
                ++end;
            // The last block that started in this column, or -1. A block at x 10, y 5, 3 wide with
            // 2 rows covers rows 5 and 6, so a run of 3 from x 10 in row 7 extends it (5 + 2 ==
            // 7). A run of 4 there, or one in row 8 after a gap, opens a new block.
            auto& open = openBlock[static_cast<size_t> (x)];
            if (open >= 0 && runs[static_cast<size_t> (open)].count == end - x && runs[static_cast<size_t> (open)].y + runs[static_cast<size_t> (open)].rows == y)
                ++runs[static_cast<size_t> (open)].rows;
            else
            {
                open = static_cast<int> (runs.size());
                runs.push_back ({ x, y, end - x, 1, 0 });
            }
            x = end;
        }
    }
    // Packed in a second pass, because blocks side by side grow in turn during the scan, while
    // each needs its pixels in one piece, row after row, from its first index.
    for (auto& block : runs)
    {
        block.first = static_cast<int> (pixels.size());
        for (int y = block.y; y < block.y + block.rows; ++y)
            for (int x = block.x; x < block.x + block.count; ++x)
                pixels.push_back (at (x, y));
    }
    // The key is swapped in, so the caller's list does not keep its words after this call.
    key.swapWith (inputs);
    valid = true;
    ++rebuilds;
}

namespace
{
template <class PixelType>
void blendRuns (juce::Image::BitmapData& dest, const std::vector<OverlayLayer::Run>& runs, const std::vector<juce::PixelARGB>& pixels)
{
    for (const auto& run : runs)
    {
        const auto* src = pixels.data() + run.first;
        // Alike neighbours (a flat plate under a flat band, a line down a flat plate) come out
        // alike: blend once, copy on.
        juce::uint32 lastIn = 0, lastSrc = 0;
        bool any = false;
        PixelType lastOut {};
        const auto blendOne = [&] (PixelType* p, const juce::PixelARGB& over) {
            const auto in = p->getNativeARGB();
            const auto s = over.getNativeARGB();
            // A blend depends on nothing but these two values, so the same pair as last time gives
            // the same result.
            if (any && in == lastIn && s == lastSrc)
            {
                *p = lastOut;
                return;
            }
            any = true;
            lastIn = in;
            lastSrc = s;
            p->blend (over);
            lastOut = *p;
        };
        auto* p = reinterpret_cast<PixelType*> (dest.getPixelPointer (run.x, run.y));
        if (run.count == 1) // a line one pixel wide: straight down the column
        {
            for (int i = 0; i < run.rows; ++i, p = juce::addBytesToPointer (p, dest.lineStride))
                blendOne (p, src[i]);
            continue;
        }
        // src runs on from one row to the next without a skip, as the block was packed without
        // gaps.
        for (int y = 0; y < run.rows; ++y, p = juce::addBytesToPointer (p, dest.lineStride))
        {
            auto* q = p;
            for (int i = 0; i < run.count; ++i, ++src, q = juce::addBytesToPointer (q, dest.pixelStride))
                blendOne (q, *src);
        }
    }
}
} // namespace

void OverlayLayer::composite (juce::Image& frame) const
{
    // The blocks are blended without clipping, so the equal size is what keeps them inside the
    // frame.
    if (! valid || runs.empty() || frame.getWidth() != image.getWidth() || frame.getHeight() != image.getHeight())
        return;
    juce::Image::BitmapData dest (frame, juce::Image::BitmapData::readWrite);
    if (dest.pixelFormat == juce::Image::RGB)
        blendRuns<juce::PixelRGB> (dest, runs, pixels);
    else if (dest.pixelFormat == juce::Image::ARGB)
        blendRuns<juce::PixelARGB> (dest, runs, pixels);
    else
        jassertfalse;
}
//==================================================================================================
namespace
{
// Copies raw bytes and clips to the source alone: both images need the same pixel format, and the
// destination must reach as far as the clipped area.
void copyRows (const juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    area = area.getIntersection ({ 0, 0, src.width, src.height });
    const auto bytes = static_cast<size_t> (area.getWidth() * src.pixelStride);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (dst.getPixelPointer (area.getX(), y), src.getPixelPointer (area.getX(), y), bytes);
}
} // namespace

void FrameBase::keep (const juce::Image& frame, InputList& inputs, InputList& partInputs)
{
    // A new image is left uncleared, since the copy below writes all of it.
    if (! image.isValid() || image.getFormat() != frame.getFormat() || image.getBounds() != frame.getBounds())
        image = juce::Image (frame.getFormat(), frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
    copyRows (frame, image, frame.getBounds());
    key.swapWith (inputs);
    partKey.swapWith (partInputs);
    valid = true;
    ++keeps;
}

void FrameBase::keepArea (const juce::Image& frame, juce::Rectangle<int> area, InputList& partInputs)
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    // The rest of the image, its key and the count of whole keeps stay as they were.
    copyRows (frame, image, area);
    partKey.swapWith (partInputs);
    ++areaKeeps;
}

void FrameBase::copyInto (juce::Image& frame) const
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    copyRows (image, frame, frame.getBounds());
}

void FrameBase::copyInto (juce::Image& frame, juce::Rectangle<int> except) const
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    // Clipped first, so that none of the four strips below gets a negative size or reaches outside
    // the frame.
    except = except.getIntersection (frame.getBounds());
    if (except.isEmpty())
    {
        copyRows (image, frame, frame.getBounds());
        return;
    }
    // The rows above and below it whole, those beside it on either side.
    const int w = frame.getWidth(), h = frame.getHeight();
    // For a 100 x 50 frame and an exception at (20, 10) of 30 x 15: rows 0 to 9, then columns 0 to
    // 19 and 50 to 99 of rows 10 to 24, then rows 25 to 49. The pixels inside the exception keep
    // what the frame held.
    copyRows (image, frame, { 0, 0, w, except.getY() });
    copyRows (image, frame, { 0, except.getY(), except.getX(), except.getHeight() });
    copyRows (image, frame, juce::Rectangle<int>::leftTopRightBottom (except.getRight(), except.getY(), w, except.getBottom()));
    copyRows (image, frame, juce::Rectangle<int>::leftTopRightBottom (0, except.getBottom(), w, h));
}
//==================================================================================================
namespace
{
// The area's rows, packed one after another, to or from `bytes`.
template <bool toBytes>
void moveArea (const juce::Image::BitmapData& data, juce::Rectangle<int> area, juce::uint8* bytes)
{
    const auto rowBytes = static_cast<size_t> (area.getWidth() * data.pixelStride);
    for (int y = area.getY(); y < area.getBottom(); ++y, bytes += rowBytes)
    {
        if constexpr (toBytes)
            std::memcpy (bytes, data.getPixelPointer (area.getX(), y), rowBytes);
        else
            std::memcpy (data.getPixelPointer (area.getX(), y), bytes, rowBytes);
    }
}
} // namespace

bool KeptStamp::apply (juce::Image& frame, juce::Rectangle<int> area, const InputList& inputs)
{
    area = area.getIntersection (frame.getBounds());
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    const auto rowBytes = static_cast<size_t> (area.getWidth() * data.pixelStride);
    // Equal place, format and frame size also mean that the stored bytes have the length of this
    // area, which the row comparison relies on.
    if (valid && area == place && data.pixelFormat == format && data.width == frameWidth && data.height == frameHeight
        && inputs == key)
    {
        // Equal inputs are not enough: the kept result includes what lay under the drawing, so it
        // fits only over the same pixels.
        bool same = true;
        const auto* kept = before.data();
        for (int y = area.getY(); y < area.getBottom() && same; ++y, kept += rowBytes)
            same = std::memcmp (data.getPixelPointer (area.getX(), y), kept, rowBytes) == 0;
        if (same)
        {
            moveArea<false> (data, area, after.data());
            ++reuses;
            return true;
        }
    }
    // Stays false until keep(), so the result of an earlier drawing is never paired with the new
    // pixels stored below.
    valid = false;
    place = area;
    format = data.pixelFormat;
    frameWidth = data.width;
    frameHeight = data.height;
    before.resize (rowBytes * static_cast<size_t> (area.getHeight()));
    moveArea<true> (data, area, before.data());
    return false;
}

void KeptStamp::keep (const juce::Image& frame, InputList& inputs)
{
    jassert (frame.getWidth() == frameWidth && frame.getHeight() == frameHeight);
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
    after.resize (before.size());
    // Reads the place the last apply() stored, so the frame must be the one given to it, with the
    // drawing done and nothing else drawn over that area.
    moveArea<true> (data, place, after.data());
    key.swapWith (inputs);
    valid = true;
}
} // namespace sorbel::analyser
