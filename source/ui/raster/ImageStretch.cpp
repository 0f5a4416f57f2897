#include "ui/raster/ImageStretch.h"

#include "ui/raster/OffThreadGraphics.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sorbel
{
namespace
{
// A pixel's four bytes as one word, in memory order.
inline std::uint32_t readWord (const void* p) noexcept
{
    std::uint32_t w;
    std::memcpy (&w, p, sizeof (w));
    return w;
}

#if defined(__x86_64__) || defined(__i386__)
// ScaledRowFill's horizontal blend of a source row straight from its bytes, two pixels per
// operation, for pixels whose right column follows their left one: each channel's two bytes side by
// side with the pixel's two weights, multiplied and summed in 32-bit lanes. Returns the first pixel
// not blended.
__attribute__ ((target ("avx2"))) size_t blendColumnsAvx2 (const juce::uint8* bytes, const int* left, const std::int16_t* weights,
                                                           size_t n, float* out) noexcept
{
    // A pixel's eight bytes, left then right, as each channel's pair.
    const auto pairs = _mm_setr_epi8 (0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    size_t k = 0;
    for (; k + 2 <= n; k += 2)
    {
        const auto two = _mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (bytes + left[k])),
                                             _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (bytes + left[k + 1])));
        const auto channels = _mm256_cvtepu8_epi16 (_mm_shuffle_epi8 (two, pairs));
        const auto sums = _mm256_madd_epi16 (channels, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (weights + 8 * k)));
        _mm256_storeu_ps (out + 4 * k, _mm256_cvtepi32_ps (sums));
    }
    return k;
}

// Pixels k and k + 1 of composeSpanAvx2's two source rows as eight 32-bit channel values.
__attribute__ ((target ("avx2"))) inline __m256i spanBytesAvx2 (const float* above, const float* below, __m256 va, __m256 vb, int k) noexcept
{
    const auto r = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (above + 4 * k), va), _mm256_mul_ps (_mm256_loadu_ps (below + 4 * k), vb));
    return _mm256_cvttps_epi32 (_mm256_add_ps (r, _mm256_set1_ps (0.5f)));
}

// Four source pixels (16-bit channels) over four target pixels, as PixelARGB::blend does.
__attribute__ ((target ("avx2"))) inline __m256i blendFourAvx2 (__m256i src, __m256i dst, int level) noexcept
{
    if (level < 256)
        src = _mm256_srli_epi16 (_mm256_mullo_epi16 (src, _mm256_set1_epi16 (static_cast<short> (level))), 8);
    const auto alpha = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (src, 0xff), 0xff);
    dst = _mm256_srli_epi16 (_mm256_mullo_epi16 (dst, _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha)), 8);
    return _mm256_min_epi16 (_mm256_add_epi16 (src, dst), _mm256_set1_epi16 (255));
}

// ScaledRowFill's composition of a span, eight pixels at a time: the four-pixel pass's float sums,
// conversions and 16-bit blend, lane for lane, with the pixels put back in order around the
// in-lane packs. Returns the first pixel not written.
__attribute__ ((target ("avx2"))) int composeSpanAvx2 (juce::PixelARGB* target, const float* above, const float* below, float wa, float wb,
                                                       int width, int level) noexcept
{
    const auto va = _mm256_set1_ps (wa), vb = _mm256_set1_ps (wb);
    int k = 0;
    for (; k + 8 <= width; k += 8)
    {
        // In-lane packs leave pixels 0, 2 | 1, 3: the 64-bit permute puts them back to 0, 1 | 2, 3.
        const auto s03 = _mm256_permute4x64_epi64 (
            _mm256_packs_epi32 (spanBytesAvx2 (above, below, va, vb, k), spanBytesAvx2 (above, below, va, vb, k + 2)), 0xd8);
        const auto s47 = _mm256_permute4x64_epi64 (
            _mm256_packs_epi32 (spanBytesAvx2 (above, below, va, vb, k + 4), spanBytesAvx2 (above, below, va, vb, k + 6)), 0xd8);
        const auto d03 = _mm256_cvtepu8_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (target + k)));
        const auto d47 = _mm256_cvtepu8_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (target + k + 4)));
        const auto out = _mm256_permute4x64_epi64 (_mm256_packus_epi16 (blendFourAvx2 (s03, d03, level), blendFourAvx2 (s47, d47, level)), 0xd8);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (target + k), out);
    }
    return k;
}
#endif

// The library's smoothed image fill reduced to what a scale and a translation need. Its sample for
// a target pixel is the 2 x 2 bilinear blend, with 8-bit weights, at the source point the inverse
// transform gives for the pixel's centre less half a source pixel, stepped along each span of the
// clip's edge table by an integer line walk between the span's two ends; at the image's borders it
// falls back to the border row or column. Here the two rows of a target row are blended once into
// 16-bit sums, and each pixel then takes two of those: the same integer sums, so the same pixels.
class ScaledRowFill
{
public:
    ScaledRowFill (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source, const juce::AffineTransform& transform,
                   int alpha)
        : dest (target), src (source), inverse (transform.inverted()), extraAlpha (alpha + 1), maxX (source.width - 1),
          maxY (source.height - 1)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        currentY = y;
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
    }

    // A fully transparent sample is skipped: blending it leaves the target as it is.
    void handleEdgeTablePixel (int x, int level) noexcept
    {
        if (const auto bytes = sampleRun (x, 1))
            line[x].blend (toPixel (bytes), static_cast<juce::uint32> (level * extraAlpha) >> 8);
    }

    void handleEdgeTablePixelFull (int x) noexcept
    {
        if (const auto bytes = sampleRun (x, 1))
            line[x].blend (toPixel (bytes), static_cast<juce::uint32> (extraAlpha));
    }

    void handleEdgeTableLine (int x, int width, int level) noexcept
    {
        level = (level * extraAlpha) >> 8;
        auto* target = line + x;
#if defined(__SSE2__)
        startRun (x, width, false);
        // A span: its columns' source places are the same on every row (the transform only scales
        // and moves), so each source row is blended horizontally once for all the rows that use it,
        // and a row is then two of those blended vertically. The same integer sums in another order.
        const int hiResY = static_cast<int> (spanY * 256.0f) - 128;
        prepareSpan (x, width);
        const int low = hiResY >> 8, fraction = hiResY & 255;
        const bool between = low >= 0 && low < maxY;
        const auto& above = spanRow (between ? low : std::clamp (low, 0, maxY), low + 1);
        const auto& below = between ? spanRow (low + 1, low) : above;
        // The vertical weights come already divided by 65536 (see composeSpan).
        const float wa = between ? static_cast<float> (256 - fraction) * (1.0f / 65536.0f) : 1.0f / 256.0f,
                    wb = between ? static_cast<float> (fraction) * (1.0f / 65536.0f) : 0.0f;
        // Outside both rows' non-zero pixels every sample is fully transparent, and blending it
        // leaves the target as it is.
        const int first = std::min (above.first, below.first), last = std::max (above.last, below.last);
        if (first <= last)
            composeSpan (target + first, above.sums.data() + 4 * first, below.sums.data() + 4 * first, wa, wb, last - first + 1,
                         level < 0xfe ? level : 256);
#else
        startRun (x, width);
        if (level < 0xfe)
        {
            for (int i = 0; i < width; ++i, advance())
                if (const auto bytes = sample (walkX))
                    target[i].blend (toPixel (bytes), static_cast<juce::uint32> (level));
        }
        else
        {
            for (int i = 0; i < width; ++i, advance())
                if (const auto bytes = sample (walkX))
                    target[i].blend (toPixel (bytes));
        }
#endif
    }

    void handleEdgeTableLineFull (int x, int width) noexcept { handleEdgeTableLine (x, width, 255); }

    void handleEdgeTableRectangle (int x, int y, int width, int height, int level) noexcept
    {
        for (int row = y; row < y + height; ++row)
        {
            setEdgeTableYPos (row);
            handleEdgeTableLine (x, width, level);
        }
    }

    void handleEdgeTableRectangleFull (int x, int y, int width, int height) noexcept { handleEdgeTableRectangle (x, y, width, height, 255); }

private:
    // Where the span's ends fall in the source, in 1/256 of a source pixel, and the walk between them.
    void startRun (int x, int count, bool rowSums = true) noexcept
    {
        float x1 = static_cast<float> (x) + 0.5f, y1 = static_cast<float> (currentY) + 0.5f;
        float x2 = x1 + static_cast<float> (count), y2 = y1;
        inverse.transformPoints (x1, y1, x2, y2);
        const int from = static_cast<int> (x1 * 256.0f), to = static_cast<int> (x2 * 256.0f);
        spanY = y1;
        if (rowSums)
            prepareRow (static_cast<int> (y1 * 256.0f) - 128);

        // An integer line walk of `count` steps from `from` to `to`: each step moves by the whole
        // quotient, plus one whenever the accumulated remainder passes a whole step.
        const int distance = to - from;
        steps = count;
        stride = distance / count;
        remainder = distance % count;
        if (remainder <= 0)
        {
            remainder += count;
            --stride;
        }
        error = remainder - count;
        walkX = from - 128;
    }

    void advance() noexcept
    {
        error += remainder;
        walkX += stride;
        if (error > 0)
        {
            error -= steps;
            ++walkX;
        }
    }

    std::uint32_t sampleRun (int x, int count) noexcept
    {
        startRun (x, count);
        return sample (walkX);
    }

    // The two source rows around the sample height and their weights (a border row alone, weighted
    // in full, above or below the image). A sample blends them into integer sums for the two
    // columns it takes, kept as floats: every sum and every product a pixel's horizontal blend makes
    // stays below 2^24, so float arithmetic on them is exact and four channels go through one
    // vector operation. Only those columns: the single pixels at a span's ends take one sample per
    // row, and a new row comes with nearly every target row when the image is enlarged.
    void prepareRow (int hiResY) noexcept
    {
        if (hiResY == preparedY)
            return;
        preparedY = hiResY;
        const int low = hiResY >> 8, fraction = hiResY & 255;
        const bool between = low >= 0 && low < maxY;
        rowAbove = src.getLinePointer (between ? low : std::clamp (low, 0, maxY));
        rowBelow = between ? src.getLinePointer (low + 1) : rowAbove;
        weightAbove = between ? 256 - fraction : 256;
        weightBelow = between ? fraction : 0;
    }

    // The pixel's four bytes in memory order; 0 when it is fully transparent.
    std::uint32_t sample (int hiResX) const noexcept
    {
        const int low = hiResX >> 8;
        const bool between = low >= 0 && low < maxX;
        const int first = (between ? low : std::clamp (low, 0, maxX)) * 4;
        float at[8] {};
        for (int k = 0; k < (between ? 8 : 4); ++k)
            at[k] = static_cast<float> (rowAbove[first + k] * weightAbove + rowBelow[first + k] * weightBelow);
        const float wb = between ? static_cast<float> (hiResX & 255) : 0.0f, wa = 256.0f - wb;
#if defined(__SSE2__)
        auto r = _mm_mul_ps (_mm_loadu_ps (at), _mm_set1_ps (wa));
        if (between)
            r = _mm_add_ps (r, _mm_mul_ps (_mm_loadu_ps (at + 4), _mm_set1_ps (wb)));
        const auto whole = _mm_cvttps_epi32 (_mm_mul_ps (_mm_add_ps (r, _mm_set1_ps (32768.0f)), _mm_set1_ps (1.0f / 65536.0f)));
        const auto words = _mm_packs_epi32 (whole, whole);
        return static_cast<std::uint32_t> (_mm_cvtsi128_si32 (_mm_packus_epi16 (words, words)));
#else
        std::uint32_t bytes = 0;
        for (int k = 0; k < 4; ++k)
        {
            const float r = at[k] * wa + (between ? at[k + 4] * wb : 0.0f);
            bytes |= static_cast<std::uint32_t> ((r + 32768.0f) * (1.0f / 65536.0f)) << (8 * k);
        }
        return bytes;
#endif
    }

#if defined(__SSE2__)
    // The span's columns: for each pixel the source column (times 4) on its left and on its right
    // (both the border column outside the image), and per channel the pair of weights (256 - w, w)
    // the right one's weight w makes (w is 0 outside the image), and the run of pixels whose right
    // column follows their left one. Each span's source rows blended horizontally are kept for the
    // rows below that use them again.
    void prepareSpan (int x, int width) noexcept
    {
        if (x == spanX && width == spanWidth)
            return;
        spanX = x;
        spanWidth = width;
        spanRows[0].row = spanRows[1].row = -1;
        const auto n = static_cast<size_t> (width);
        leftColumn.resize (n);
        rightColumn.resize (n);
        columnWeights.resize (8 * n);
        interiorFirst = n;
        interiorEnd = 0;
        for (size_t i = 0; i < n; ++i, advance())
        {
            const int low = walkX >> 8;
            const bool inside = low >= 0 && low < maxX;
            const int column = inside ? low : std::clamp (low, 0, maxX);
            leftColumn[i] = column * 4;
            rightColumn[i] = (inside ? column + 1 : column) * 4;
            if (inside)
            {
                interiorFirst = std::min (interiorFirst, i);
                interiorEnd = i + 1;
            }
            const auto right = static_cast<std::int16_t> (inside ? walkX & 255 : 0);
            for (size_t c = 0; c < 4; ++c)
            {
                columnWeights[8 * i + 2 * c] = static_cast<std::int16_t> (256 - right);
                columnWeights[8 * i + 2 * c + 1] = right;
            }
        }
        for (auto& r : spanRows)
        {
            r.sums.assign (n * 4, 0.0f);
            r.first = 0;
            r.last = -1;
        }
    }

    // Source row `y` blended horizontally over the span: four integer sums per pixel, as floats,
    // and the span's pixels whose sums may not be zero. The kept row `keep` (the other one a target
    // row needs) is not replaced.
    struct SpanRow;
    const SpanRow& spanRow (int y, int keep) noexcept
    {
        for (auto& r : spanRows)
            if (r.row == y)
                return r;
        auto& slot = spanRows[spanRows[0].row == keep ? 1 : 0];
        slot.row = y;

        // The row's first and last groups of four pixels that are not all zero: in groups of 16
        // bytes, then single bytes past the last whole group; sought from each end, so a row
        // without zeros (an opaque image) is not read through.
        const auto* bytes = src.getLinePointer (y);
        const int rowBytes = src.width * 4, groupsEnd = rowBytes / 16 * 16;
        const auto zero = _mm_setzero_si128();
        const auto groupHolds = [bytes, zero] (int at) {
            return _mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + at)), zero)) != 0xffff;
        };
        int firstByte = rowBytes, lastByte = -1;
        for (int k = rowBytes - 1; k >= groupsEnd && lastByte < 0; --k)
            if (bytes[k] != 0)
                lastByte = k;
        for (int at = groupsEnd - 16; at >= 0 && lastByte < 0; at -= 16)
            if (groupHolds (at))
                lastByte = at + 15;
        if (lastByte >= 0)
        {
            for (int at = 0; at < groupsEnd && firstByte == rowBytes; at += 16)
                if (groupHolds (at))
                    firstByte = at;
            for (int k = groupsEnd; k < rowBytes && firstByte == rowBytes; ++k)
                if (bytes[k] != 0)
                    firstByte = k;
        }

        // A pixel's sums are zero unless one of its two columns holds a non-zero byte: the span's
        // columns only grow from left to right, so those pixels are one run. Outside its run a
        // kept row's sums are zero.
        auto* out = slot.sums.data();
        const auto n = leftColumn.size();
        size_t from = n, to = n;
        if (lastByte >= 0)
        {
            const int firstColumn = (firstByte / 4) * 4, lastColumn = (lastByte / 4) * 4;
            from = static_cast<size_t> (std::lower_bound (rightColumn.begin(), rightColumn.end(), firstColumn) - rightColumn.begin());
            to = static_cast<size_t> (std::upper_bound (leftColumn.begin(), leftColumn.end(), lastColumn) - leftColumn.begin());
            to = std::max (to, from);
        }
        // What the row this slot kept had outside the new run goes back to zero.
        if (slot.first <= slot.last)
        {
            const auto keptFirst = static_cast<size_t> (slot.first), keptEnd = static_cast<size_t> (slot.last + 1);
            std::fill (out + 4 * keptFirst, out + 4 * std::max (keptFirst, std::min (keptEnd, from)), 0.0f);
            std::fill (out + 4 * std::min (keptEnd, std::max (keptFirst, to)), out + 4 * keptEnd, 0.0f);
        }
        slot.first = static_cast<int> (from);
        slot.last = static_cast<int> (to) - 1;
        if (from == to)
            return slot;

        // Each pixel's left and right source bytes, channel by channel, times their weights: the
        // integer sums, which floats hold exactly.
        const auto blendOne = [&] (size_t k) {
            const auto channels = _mm_unpacklo_epi8 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (static_cast<int> (readWord (bytes + leftColumn[k]))),
                                                                        _mm_cvtsi32_si128 (static_cast<int> (readWord (bytes + rightColumn[k])))),
                                                     zero);
            const auto sums = _mm_madd_epi16 (channels, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (columnWeights.data() + 8 * k)));
            _mm_storeu_ps (out + 4 * k, _mm_cvtepi32_ps (sums));
        };
        size_t k = from;
#if defined(__x86_64__) || defined(__i386__)
        // Between the border columns a pixel's right column follows its left one.
        if (hasAvx2())
        {
            const auto end = std::max (k, std::min (to, interiorEnd));
            for (; k < std::min (end, interiorFirst); ++k)
                blendOne (k);
            k += blendColumnsAvx2 (bytes, leftColumn.data() + k, columnWeights.data() + 8 * k, end - k, out + 4 * k);
        }
#endif
        for (; k < to; ++k)
            blendOne (k);
        return slot;
    }

    // The span's pixels from two blended source rows, blended onto the target as the library's
    // PixelARGB::blend does (level 256: no extra alpha), four pixels at a time in 16-bit lanes.
    // The library's channel is (above * wa + below * wb + 32768) >> 16 in integers; here wa and wb
    // come divided by 65536. The sums are integers up to 65280 and the weights integers up to 256
    // with wa + wb <= 256, so every product and sum, and the same divided by a power of two, is
    // exact in a float: the truncated result is the same integer.
    static void composeSpan (juce::PixelARGB* target, const float* above, const float* below, float wa, float wb, int width,
                             int level) noexcept
    {
        const auto va = _mm_set1_ps (wa), vb = _mm_set1_ps (wb), half = _mm_set1_ps (0.5f);
        const auto zero = _mm_setzero_si128();
        const auto extra = _mm_set1_epi16 (static_cast<short> (level));
        const auto whole = _mm_set1_epi16 (256), top = _mm_set1_epi16 (255);
        const auto bytesOf = [&] (int k) {
            const auto r = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (above + 4 * k), va), _mm_mul_ps (_mm_loadu_ps (below + 4 * k), vb));
            return _mm_cvttps_epi32 (_mm_add_ps (r, half));
        };
        // Two pixels of source (as 16-bit channels) over two of target.
        const auto blendTwo = [&] (__m128i s, __m128i d) {
            if (level < 256)
                s = _mm_srli_epi16 (_mm_mullo_epi16 (s, extra), 8);
            // Each pixel's alpha (channel 3 in memory order) in all four of its lanes.
            const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, 0xff), 0xff);
            d = _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (whole, alpha)), 8);
            return _mm_min_epi16 (_mm_add_epi16 (s, d), top);
        };
        int k = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (hasAvx2())
            k = composeSpanAvx2 (target, above, below, wa, wb, width, level);
#endif
        for (; k + 4 <= width; k += 4)
        {
            const auto s01 = _mm_packs_epi32 (bytesOf (k), bytesOf (k + 1));
            const auto s23 = _mm_packs_epi32 (bytesOf (k + 2), bytesOf (k + 3));
            const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (target + k));
            const auto out = _mm_packus_epi16 (blendTwo (s01, _mm_unpacklo_epi8 (d, zero)), blendTwo (s23, _mm_unpackhi_epi8 (d, zero)));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (target + k), out);
        }
        for (; k < width; ++k)
        {
            const auto s = _mm_packs_epi32 (bytesOf (k), zero);
            const auto d = _mm_unpacklo_epi8 (_mm_cvtsi32_si128 (static_cast<int> (readWord (target + k))), zero);
            const auto out = _mm_packus_epi16 (blendTwo (s, d), zero);
            writeWord (target + k, static_cast<std::uint32_t> (_mm_cvtsi128_si32 (out)));
        }
    }

#if defined(__x86_64__) || defined(__i386__)
    static bool hasAvx2() noexcept
    {
        static const bool avx2 = sorbel::processorHasAvx2();
        return avx2;
    }
#endif

    static void writeWord (juce::PixelARGB* p, std::uint32_t w) noexcept { std::memcpy (static_cast<void*> (p), &w, sizeof (w)); }
#endif

    // The pixel whose bytes in memory are those of `bytes` (the pixel's own word).
    static juce::PixelARGB toPixel (std::uint32_t bytes) noexcept
    {
        juce::PixelARGB p;
        std::memcpy (static_cast<void*> (&p), &bytes, sizeof (bytes));
        return p;
    }

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const juce::AffineTransform inverse;
    const int extraAlpha, maxX, maxY;
    const juce::uint8* rowAbove = nullptr;
    const juce::uint8* rowBelow = nullptr;
    int weightAbove = 0, weightBelow = 0;
    juce::PixelARGB* line = nullptr;
    int currentY = 0, preparedY = std::numeric_limits<int>::min();
    int walkX = 0, steps = 1, stride = 0, remainder = 0, error = 0;
    float spanY = 0.0f;
#if defined(__SSE2__)
    struct SpanRow
    {
        int row = -1;
        int first = 0, last = -1; // the span's pixels whose sums may not be zero
        std::vector<float> sums;
    };
    int spanX = -1, spanWidth = -1;
    std::vector<int> leftColumn, rightColumn;
    // Per pixel its right column's weight w as eight 16-bit words, 256 - w and w for each channel.
    std::vector<std::int16_t> columnWeights;
    size_t interiorFirst = 0, interiorEnd = 0; // the span's pixels whose right column follows the left one
    std::array<SpanRow, 2> spanRows;
#endif
};

// The last few clips cut to an image's outline (each with the clip's rectangles, the placement and
// the image's bounds it was made for), per thread: no thread's cut is used by another.
struct KeptOutline
{
    bool valid = false;
    juce::RectangleList<int> clip;
    juce::AffineTransform transform;
    juce::Rectangle<int> bounds;
    std::optional<juce::EdgeTable> table; // none: nothing of the image lies in the clip
};

struct KeptOutlines
{
    static constexpr size_t count = 4;

    static KeptOutline* find (const juce::RectangleList<int>& clip, const juce::AffineTransform& transform, juce::Rectangle<int> bounds)
    {
        for (auto& k : slots())
            if (k.valid && k.bounds == bounds && k.transform == transform && sameRectangles (k.clip, clip))
                return &k;
        return nullptr;
    }

    static KeptOutline& replaceOldest()
    {
        thread_local size_t next = 0;
        auto& k = slots()[next];
        next = (next + 1) % count;
        return k;
    }

private:
    static std::array<KeptOutline, count>& slots()
    {
        thread_local std::array<KeptOutline, count> kept;
        return kept;
    }
};
} // namespace

bool OffThreadRenderer::drawImageScaled (const juce::Image& source, const juce::AffineTransform& placement)
{
    auto& state = *stack;
    if (state.clip == nullptr || state.fillType.colour.isTransparent())
        return true; // the library draws nothing either

    const auto t = state.transform.getTransformWith (placement);
    const bool nearlyUnscaled = std::abs (t.mat00 - 1.0f) < 0.002f && std::abs (t.mat11 - 1.0f) < 0.002f;
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || ! (t.mat00 > 0.0f) || ! (t.mat11 > 0.0f) || nearlyUnscaled
        || state.interpolationQuality == juce::Graphics::lowResamplingQuality || source.getFormat() != juce::Image::ARGB
        || state.image.getFormat() != juce::Image::ARGB || ! source.isValid())
        return false;

    // The clip cut to the placed image's outline. In a clip of rectangles it is the same for every
    // picture that places an image of the same size at the same place in the same clip (a view's
    // plot, frame after frame): kept per thread and used again instead of rasterising the outline.
    using EdgeRegion = juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType;
    using RectangleRegion = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto cutToOutline = [&] (std::optional<juce::EdgeTable>& into) {
        juce::Path outline;
        outline.addRectangle (source.getBounds());
        const auto region = state.clip->clone()->clipToPath (outline, t);
        if (region == nullptr)
        {
            into.reset();
            return true;
        }
        const auto* edges = dynamic_cast<const EdgeRegion*> (region.get());
        if (edges == nullptr)
            return false;
        into.emplace (edges->edgeTable);
        return true;
    };

    const juce::EdgeTable* edges = nullptr;
    std::optional<juce::EdgeTable> unkept;
    if (const auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get()))
    {
        auto* kept = KeptOutlines::find (rectangles->clip, t, source.getBounds());
        if (kept == nullptr)
        {
            kept = &KeptOutlines::replaceOldest();
            kept->valid = false;
            if (! cutToOutline (kept->table))
                return false;
            kept->clip = rectangles->clip;
            kept->transform = t;
            kept->bounds = source.getBounds();
            kept->valid = true;
        }
        if (! kept->table.has_value())
            return true;
        edges = &*kept->table;
    }
    else
    {
        if (! cutToOutline (unkept))
            return false;
        if (! unkept.has_value())
            return true;
        edges = &*unkept;
    }

    const juce::Image::BitmapData target (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData pixels (source, juce::Image::BitmapData::readOnly);
    ScaledRowFill fill (target, pixels, t, state.fillType.colour.getAlpha());
    edges->iterate (fill);
    return true;
}

void drawImageWithTransform (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform)
{
    if (! image.isValid() || g.getInternalContext().isClipEmpty())
        return;
    if (auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext()))
        if (renderer->drawImageScaled (image, transform))
            return;
    g.drawImageTransformed (image, transform);
}

void drawImageStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target)
{
    if (image.isValid())
        drawImageWithTransform (g, image,
                                juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                    .getTransformToFit (image.getBounds().toFloat(), target));
}

} // namespace sorbel
