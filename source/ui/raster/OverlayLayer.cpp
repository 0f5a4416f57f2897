/*
 * Holds drawn pixels between frames so that unchanged drawing can be blended or copied back
 * instead of made again. An overlay is drawn into a transparent image between begin and finish;
 * finish reduces it to blocks of covered pixels laid out for RGB and ARGB, which composite blends
 * over a frame. FrameBase holds a whole frame and hands back all of it or all but one rectangle.
 * KeptStamp holds one area before and after a drawing, and replays the result only over an
 * identical background. The input lists given to the keeping methods are swapped into the keys, so
 * the caller gets the previous key's contents back.
 */
#include "ui/raster/OverlayLayer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace sorbel
{
// Stored as its bit pattern: 0.0f and -0.0f give different words, while a NaN gives the same word
// whenever its bits are the same.
InputList& InputList::add (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    words.push_back (bits);
    return *this;
}

// Goes through the 64-bit overload, so a double takes two words where a float takes one.
InputList& InputList::add (double v)
{
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return add (bits);
}

// Low half first: 0x0000000100000002 is pushed as 2, then 1.
InputList& InputList::add (std::uint64_t v)
{
    words.push_back (static_cast<std::uint32_t> (v));
    words.push_back (static_cast<std::uint32_t> (v >> 32));
    return *this;
}

//==================================================================================================
juce::Image& OverlayLayer::begin (int width, int height)
{
    // From here until finish, composite draws nothing, since the runs and bytes still describe the
    // previous picture.
    valid = false;
    // An image of the right size is reused but must be cleared: finish takes every pixel that
    // isn't zero as drawn, so leftovers would become part of the new picture. A new image is
    // created already cleared.
    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    return image;
}

// Turns the image drawn since begin into blocks and blendable bytes. Both passes must read the
// same pixels, so drawing has to be over by now.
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
            // Indexed by the column where a run starts, this holds the last block started there,
            // or -1. It isn't reset between rows, so the test below must also check that the block
            // reaches the row just above.
            auto& open = openBlock[static_cast<size_t> (x)];
            // A block at y 2 with 1 row takes an equal run at y 3 (2 + 1 == 3) and grows to 2
            // rows. If row 4 is empty there, a run at y 5 fails (2 + 2 != 5) and starts a new
            // block.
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
    // A second pass, because the scan meets rows of neighbouring blocks interleaved, while
    // blending needs each block's pixels together, row after row.
    for (auto& block : runs)
    {
        // An index in pixels, not bytes; blendRuns multiplies it by the format's stride.
        block.first = static_cast<int> (pixels.size());
        for (int y = block.y; y < block.y + block.rows; ++y)
            for (int x = block.x; x < block.x + block.count; ++x)
                pixels.push_back (at (x, y));
    }
    // Each format's bytes in memory order (PixelRGB and PixelARGB as this platform lays them out).
    const auto layOut = [this] (auto sample, std::vector<juce::uint8>& bytes, std::vector<juce::uint8>& alphas) {
        using PixelType = decltype (sample);
        constexpr auto stride = sizeof (PixelType);
        bytes.resize (pixels.size() * stride);
        alphas.resize (pixels.size() * stride);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            PixelType p;
            // For RGB this keeps the premultiplied colour and drops the alpha, which is why the
            // alphas are kept in an array of their own.
            p.set (pixels[i]);
            std::memcpy (bytes.data() + i * stride, &p, stride);
            // The alpha is repeated for each byte of the pixel, so blendBytes can treat all bytes
            // alike without knowing where a pixel starts.
            std::memset (alphas.data() + i * stride, pixels[i].getAlpha(), stride);
        }
    };
    layOut (juce::PixelRGB(), rgbBytes, rgbAlphas);
    layOut (juce::PixelARGB(), argbBytes, argbAlphas);
    key.swapWith (inputs);
    valid = true;
}

namespace
{
// Blends n bytes of a picture (premultiplied, with each byte's picture alpha) over a frame's, in
// the arithmetic of JUCE's Pixel::blend for every channel (alpha too): v = c + (d * (256 - a) >> 8),
// at most 255.
void blendBytes (juce::uint8* d, const juce::uint8* c, const juce::uint8* a, size_t n) noexcept
{
    size_t i = 0;
#if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    // 256 doesn't fit a byte, so the factors are worked out in 16-bit lanes. With alpha 0 the
    // factor is 256 and the frame's byte comes back unchanged.
    const auto full = _mm_set1_epi16 (256);
    for (; i + 16 <= n; i += 16)
    {
        const auto dv = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d + i));
        const auto av = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (a + i));
        // d * (256 - a) fits 16 bits (255 * 256); the sum saturates as the min does.
        const auto lo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (dv, zero), _mm_sub_epi16 (full, _mm_unpacklo_epi8 (av, zero))), 8);
        // After the shift each lane is at most 255, so packing back to bytes loses nothing.
        const auto hi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (dv, zero), _mm_sub_epi16 (full, _mm_unpackhi_epi8 (av, zero))), 8);
        const auto cv = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (c + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i), _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), cv));
    }
#endif
    // The last n % 16 bytes, or all of them without SSE2; both ways must give the same values.
    for (; i < n; ++i)
    {
        // For d = 200, c = 100, a = 128: 200 * 128 >> 8 is 100, plus 100 gives 200.
        const auto v = static_cast<juce::uint32> (c[i]) + ((static_cast<juce::uint32> (d[i]) * (256u - a[i])) >> 8);
        d[i] = static_cast<juce::uint8> (v > 255u ? 255u : v);
    }
}

// The rows of a run too narrow for a step of blendBytes (a line one or two pixels wide down the
// plot): gathered into one line, blended as one, put back. The picture's bytes of a run already
// lie row after row. RowBytes: the row's bytes, fixed where it can be so that moving a row is a
// move or two.
template <int RowBytes>
void blendNarrowRows (juce::uint8* p, int lineStride, int rows, size_t rowBytes, const juce::uint8* c, const juce::uint8* a) noexcept
{
    const auto bytes = RowBytes > 0 ? static_cast<size_t> (RowBytes) : rowBytes;
    constexpr int chunk = 128;
    // Room for 128 rows of up to 16 bytes; the caller sends only rows shorter than that.
    juce::uint8 line[chunk * 16];
    for (int done = 0; done < rows; done += chunk)
    {
        const int n = std::min (chunk, rows - done);
        auto* q = p;
        for (int r = 0; r < n; ++r, q += lineStride)
            std::memcpy (line + static_cast<size_t> (r) * bytes, q, bytes);
        // A one-pixel ARGB line gives 128 * 4 = 512 bytes here, 32 full vector steps, where
        // blending row by row would never fill one.
        blendBytes (line, c, a, static_cast<size_t> (n) * bytes);
        q = p;
        for (int r = 0; r < n; ++r, q += lineStride)
            std::memcpy (q, line + static_cast<size_t> (r) * bytes, bytes);
        // The frame pointer moves by the image's line stride, the picture's pointers by packed
        // bytes, as their rows have no padding.
        p += static_cast<std::ptrdiff_t> (n) * lineStride;
        c += static_cast<size_t> (n) * bytes;
        a += static_cast<size_t> (n) * bytes;
    }
}

// The byte arrays must have been laid out with the destination's pixel stride, as offsets into
// them are computed from it.
void blendRuns (juce::Image::BitmapData& dest, const std::vector<OverlayLayer::Run>& runs, const std::vector<juce::uint8>& bytes,
                const std::vector<juce::uint8>& alphas)
{
    const auto stride = static_cast<size_t> (dest.pixelStride);
    for (const auto& run : runs)
    {
        const auto rowBytes = static_cast<size_t> (run.count) * stride;
        auto offset = static_cast<size_t> (run.first) * stride;
        auto* p = dest.getPixelPointer (run.x, run.y);
        // Five RGB pixels make 15 bytes and are gathered; four ARGB pixels make 16 and are blended
        // in place. A single row has nothing to be gathered with.
        if (rowBytes < 16 && run.rows > 1)
        {
            const auto* c = bytes.data() + offset;
            const auto* a = alphas.data() + offset;
            switch (rowBytes)
            {
                // 3 and 6 are one and two RGB pixels, 4 and 8 the same in ARGB; other widths use
                // the row size known at run time.
                case 3: blendNarrowRows<3> (p, dest.lineStride, run.rows, rowBytes, c, a); break;
                case 4: blendNarrowRows<4> (p, dest.lineStride, run.rows, rowBytes, c, a); break;
                case 6: blendNarrowRows<6> (p, dest.lineStride, run.rows, rowBytes, c, a); break;
                case 8: blendNarrowRows<8> (p, dest.lineStride, run.rows, rowBytes, c, a); break;
                default: blendNarrowRows<0> (p, dest.lineStride, run.rows, rowBytes, c, a); break;
            }
            continue;
        }
        for (int y = 0; y < run.rows; ++y, p += dest.lineStride, offset += rowBytes)
            blendBytes (p, bytes.data() + offset, alphas.data() + offset, rowBytes);
    }
}
} // namespace

// Draws nothing unless finish has completed and the frame has the picture's size. The key isn't
// looked at here, so whether the picture is still current is for the caller to decide.
void OverlayLayer::composite (juce::Image& frame, DrawnRows* drawn) const
{
    if (! valid || runs.empty() || frame.getWidth() != image.getWidth() || frame.getHeight() != image.getHeight())
        return;
    // Reports each block's rectangle in frame pixels; null means the caller doesn't want them.
    if (drawn != nullptr)
        for (const auto& run : runs)
            drawn->add ({ run.x, run.y, run.count, run.rows });
    juce::Image::BitmapData dest (frame, juce::Image::BitmapData::readWrite);
    if (dest.pixelFormat == juce::Image::RGB && dest.pixelStride == 3)
        blendRuns (dest, runs, rgbBytes, rgbAlphas);
    else if (dest.pixelFormat == juce::Image::ARGB && dest.pixelStride == 4)
        blendRuns (dest, runs, argbBytes, argbAlphas);
    else
        jassertfalse;
}
//==================================================================================================
namespace
{
// Copies bytes without converting, so both images need the same format. The area is clipped to the
// source only, so the target must be at least as large there.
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
    // The new image isn't cleared, since the copy below overwrites every pixel.
    if (! image.isValid() || image.getFormat() != frame.getFormat() || image.getBounds() != frame.getBounds())
        image = juce::Image (frame.getFormat(), frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
    copyRows (frame, image, frame.getBounds());
    key.swapWith (inputs);
    partKey.swapWith (partInputs);
    valid = true;
    ++keeps;
}

// Refreshes one area of a frame already kept. Only the part key changes, so the pixels outside the
// area must still be those the main key stands for.
void FrameBase::keepArea (const juce::Image& frame, juce::Rectangle<int> area, InputList& partInputs)
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    copyRows (frame, image, area);
    partKey.swapWith (partInputs);
    lastArea = area;
    ++areaKeeps;
}

void FrameBase::copyInto (juce::Image& frame) const
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    copyRows (image, frame, frame.getBounds());
}

// Leaves the pixels inside `except` as they are in the frame, for the caller to supply.
void FrameBase::copyInto (juce::Image& frame, juce::Rectangle<int> except) const
{
    jassert (valid && frame.getBounds() == image.getBounds() && frame.getFormat() == image.getFormat());
    // Clipped first, so that none of the four strips below gets a negative size.
    except = except.getIntersection (frame.getBounds());
    if (except.isEmpty())
    {
        copyRows (image, frame, frame.getBounds());
        return;
    }
    // The rows above and below it whole, those beside it on either side.
    const int w = frame.getWidth(), h = frame.getHeight();
    // In a 100 x 80 frame with 20, 10, 30 x 40 left out, the strips are rows 0-9, columns 0-19 and
    // 50-99 of rows 10-49, then rows 50-79.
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
    // Rows are packed without line padding, so `bytes` needs width * pixel stride * height bytes.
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

// True means the kept result is now in the frame. False means the area's present pixels were
// recorded instead: the caller then draws and passes the frame to keep.
bool KeptStamp::apply (juce::Image& frame, juce::Rectangle<int> area, const InputList& inputs)
{
    area = area.getIntersection (frame.getBounds());
    juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
    const auto rowBytes = static_cast<size_t> (area.getWidth() * data.pixelStride);
    if (valid && area == place && data.pixelFormat == format && data.width == frameWidth && data.height == frameHeight
        && inputs == key)
    {
        // Equal inputs aren't enough: the kept result includes whatever lay beneath the drawing,
        // so that must match byte for byte too.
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
    // Stays invalid until keep, because `before` now belongs to the new background while `after`
    // is still the old result.
    valid = false;
    place = area;
    format = data.pixelFormat;
    frameWidth = data.width;
    frameHeight = data.height;
    before.resize (rowBytes * static_cast<size_t> (area.getHeight()));
    moveArea<true> (data, area, before.data());
    return false;
}

// Completes an apply that returned false, and relies on the place and size recorded there. Call it
// on that same frame, with nothing but the stamped drawing done in the area since.
void KeptStamp::keep (const juce::Image& frame, InputList& inputs)
{
    jassert (frame.getWidth() == frameWidth && frame.getHeight() == frameHeight);
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
    after.resize (before.size());
    moveArea<true> (data, place, after.data());
    key.swapWith (inputs);
    valid = true;
}
} // namespace sorbel
