/*
 * Lays a colour or a row of picture pixels over premultiplied ARGB pixels, with vector steps that
 * match the one-pixel blend bit for bit. Most of the blends run the same index through up to three
 * passes: eight pixels a step where the processor check allows AVX2, four a step under SSE2, then
 * PixelARGB::blend for what is left. Each pass starts at the index the one before it reached, so
 * no pixel is blended twice. The sources are widened to 16-bit lanes, scaled by a multiplier, and
 * handed to the shared lane blend. Apart from the kept answer of the processor check there is no
 * shared state.
 */
#include "ui/raster/PixelSpans.h"

#include "platform/CpuFeatures.h"
#include "ui/raster/PixelLanes.h"

#include <cstddef>
#include <cstring>

namespace sorbel::raster::spans
{
namespace
{
using namespace lanes;

#if SORBEL_PIXEL_LANES_WIDE
// Returns the pixels done (a multiple of eight).
__attribute__ ((target ("avx2"))) int blendLevelsWide (juce::PixelARGB* dest, const juce::uint8* levels, int count, juce::PixelARGB colour) noexcept
{
    // Widening gives the colour's four channels as 16-bit lanes in the low 64 bits; repeating
    // those 64 bits puts the same colour in all four pixels of a half-widened vector, so one
    // vector serves as both low and high lanes.
    const auto source = _mm256_set1_epi64x (_mm_cvtsi128_si64 (widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo));
    const auto one = _mm_set1_epi16 (1);
    const WideLanes whole { source, source };
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // Eight coverage bytes read as one integer: -1 means every byte is 255, so every
        // multiplier is 256, and (c * 256) >> 8 is c. The scaling can then be skipped without
        // changing a pixel.
        long long eight;
        std::memcpy (&eight, levels + i, sizeof eight);
        if (eight == -1)
        {
            storeWide (dest + i, overWide (whole, widenWide (loadWide (dest + i))));
            continue;
        }
        // Each multiplier spread over its pixel's four lanes: the low lanes of each half hold
        // pixels 0-1 and 4-5, the high lanes 2-3 and 6-7.
        const auto m = _mm_add_epi16 (_mm_cvtepu8_epi16 (_mm_cvtsi64_si128 (eight)), one);
        // Doubling twice turns m0 m1 m2 m3 into m0 m0 m1 m1 and so on, then into four copies of m0
        // followed by four of m1, one copy for each channel.
        const auto first = _mm_unpacklo_epi16 (m, m), second = _mm_unpackhi_epi16 (m, m);
        const auto m01 = _mm_unpacklo_epi32 (first, first), m23 = _mm_unpackhi_epi32 (first, first);
        const auto m45 = _mm_unpacklo_epi32 (second, second), m67 = _mm_unpackhi_epi32 (second, second);
        // The halves must pair up as widenWide splits the destination, or pixels would take their
        // neighbours' coverage. With colour alpha and channel 200 and level 127, the multiplier is
        // 128 and the scaled value 100; a destination channel of 80 becomes (80 * 156 >> 8) + 100
        // = 148.
        const WideLanes s { scaledWide (source, _mm256_set_m128i (m45, m01)), scaledWide (source, _mm256_set_m128i (m67, m23)) };
        storeWide (dest + i, overWide (s, widenWide (loadWide (dest + i))));
    }
    return i;
}

// Eight scattered pixels a step: gathered through their offsets, blended as blendLevelsWide
// blends eight neighbours, and put back one by one (no two are the same pixel).
__attribute__ ((target ("avx2"))) int blendLevelsAtWide (void* image, const std::int32_t* offsets, const juce::uint8* levels, int count,
                                                        juce::PixelARGB colour) noexcept
{
    const auto* pixels = static_cast<const int*> (image);
    auto* bytes = static_cast<char*> (image);
    const auto source = _mm256_set1_epi64x (_mm_cvtsi128_si64 (widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo));
    const auto one = _mm_set1_epi16 (1);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const auto where = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (offsets + i));
        // The scale of 4 turns offsets counted in pixels into bytes. All eight pixels are read
        // before any is written, so a repeated offset would lose one of its blends.
        const auto d = _mm256_i32gather_epi32 (pixels, where, 4);
        long long eight;
        std::memcpy (&eight, levels + i, sizeof eight);
        const auto m = _mm_add_epi16 (_mm_cvtepu8_epi16 (_mm_cvtsi64_si128 (eight)), one);
        const auto first = _mm_unpacklo_epi16 (m, m), second = _mm_unpackhi_epi16 (m, m);
        const auto m01 = _mm_unpacklo_epi32 (first, first), m23 = _mm_unpackhi_epi32 (first, first);
        const auto m45 = _mm_unpacklo_epi32 (second, second), m67 = _mm_unpackhi_epi32 (second, second);
        const WideLanes s { scaledWide (source, _mm256_set_m128i (m45, m01)), scaledWide (source, _mm256_set_m128i (m67, m23)) };
        alignas (32) juce::uint32 out[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (out), overWide (s, widenWide (d)));
        // AVX2 can gather but not scatter, so the results go through an array and are stored
        // singly.
        for (int k = 0; k < 8; ++k)
            std::memcpy (bytes + 4 * static_cast<std::ptrdiff_t> (offsets[i + k]), out + k, sizeof out[k]);
    }
    return i;
}

__attribute__ ((target ("avx2"))) int blendImageWide (juce::PixelARGB* dest, const juce::PixelARGB* source, int count, juce::uint32 multiplier) noexcept
{
    // A multiplier of 256 needs 16-bit lanes; the largest product, 255 * 256 = 65280, still fits
    // one when taken as unsigned, as the logical shift after it does.
    const auto m = _mm256_set1_epi16 (static_cast<short> (multiplier));
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const auto v = loadWide (source + i);
        // Clear source pixels add nothing and keep the destination at d * 256 >> 8 = d, so a
        // wholly clear group can be passed over. In a mixed group the clear pixels go through the
        // arithmetic and come out unchanged.
        if (_mm256_testz_si256 (v, v))
            continue;
        const auto w = widenWide (v);
        storeWide (dest + i, overWide ({ scaledWide (w.lo, m), scaledWide (w.hi, m) }, widenWide (loadWide (dest + i))));
    }
    return i;
}

__attribute__ ((target ("avx2"))) int blendColourWide (juce::PixelARGB* dest, int count, juce::PixelARGB colour, juce::uint32 multiplier) noexcept
{
    const auto source = _mm256_set1_epi64x (_mm_cvtsi128_si64 (widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo));
    // The multiplier is the same along the whole stretch, so the colour is scaled once, outside
    // the loop.
    const auto scaledSource = scaledWide (source, _mm256_set1_epi16 (static_cast<short> (multiplier)));
    const WideLanes s { scaledSource, scaledSource };
    int i = 0;
    for (; i + 8 <= count; i += 8)
        storeWide (dest + i, overWide (s, widenWide (loadWide (dest + i))));
    return i;
}

// Rows of `count` pixels, eight pixels a step and the last few through a masked load and store
// (the lanes past the row neither read nor written): each pixel as blendColourWide blends it.
__attribute__ ((target ("avx2"))) void blendColourRowsWide (juce::PixelARGB* dest, int lineStride, int rows, int count,
                                                            juce::PixelARGB colour) noexcept
{
    // A multiplier of 256 leaves the colour's lanes as they are.
    const auto source = _mm256_set1_epi64x (_mm_cvtsi128_si64 (widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo));
    const WideLanes s { source, source };
    const int whole = count & ~7, rest = count - whole;
    // A lane is on where its index is below the rest: a count of 13 gives whole 8 and rest 5,
    // which turns on lanes 0 to 4.
    const auto tail = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (rest), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    for (int row = 0; row < rows; ++row, dest = juce::addBytesToPointer (dest, lineStride))
    {
        for (int i = 0; i < whole; i += 8)
            storeWide (dest + i, overWide (s, widenWide (loadWide (dest + i))));
        if (rest > 0)
        {
            // The masked load reads the lanes that are off as zero, and the masked store leaves
            // their memory alone, so a row ending at the edge of the image is not overrun.
            auto* last = reinterpret_cast<int*> (dest + whole);
            _mm256_maskstore_epi32 (last, tail, overWide (s, widenWide (_mm256_maskload_epi32 (last, tail))));
        }
    }
}

// Guards each call into the functions compiled for AVX2, whose instructions would fault on a
// processor without them. The answer is found on the first call and kept.
bool wideBlends() noexcept
{
    static const bool available = sorbel::processorHasAvx2AndFma();
    return available;
}
#endif
} // namespace

void blendLevels (juce::PixelARGB* dest, const juce::uint8* levels, int count, juce::PixelARGB colour) noexcept
{
    // For 23 pixels with AVX2, the wide pass does 16, the four-pixel pass 4 and the last loop 3.
    int i = 0;
#if defined(__SSE2__)
    // Under one four-pixel step (a shape's edge pixels in a row, most of a stroke's runs) the
    // vector set-up costs more than the pixels.
    if (count >= 4)
    {
    #if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wideBlends())
            i = blendLevelsWide (dest, levels, count, colour);
    #endif
        const auto zero = _mm_setzero_si128();
        const auto source = widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo;
        const auto one = _mm_set1_epi16 (1);
        // Whole coverage (most of a filled shape) blends the colour whole.
        const Lanes whole { source, source };
        for (; i + 4 <= count; i += 4)
        {
            int four;
            std::memcpy (&four, levels + i, sizeof four);
            if (four == -1)
            {
                store (dest + i, over (whole, widen (load (dest + i))));
                continue;
            }
            // The four multipliers, each spread over its pixel's four lanes.
            auto m = _mm_add_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (four), zero), one);
            m = _mm_unpacklo_epi16 (m, m);
            const Lanes s { scaled (source, _mm_unpacklo_epi32 (m, m)), scaled (source, _mm_unpackhi_epi32 (m, m)) };
            store (dest + i, over (s, widen (load (dest + i))));
        }
    }
#endif
    // The level is widened before 1 is added, so 255 gives 256 and does not wrap to 0. Level 0
    // gives a multiplier of 1, which scales every channel to 0 and leaves the pixel as it was.
    for (; i < count; ++i)
        dest[i].blend (colour, static_cast<juce::uint32> (levels[i]) + 1u);
}

void blendLevelsAt (juce::PixelARGB* base, const std::int32_t* offsets, const juce::uint8* levels, int count, juce::PixelARGB colour) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    #if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (wideBlends())
        i = blendLevelsAtWide (base, offsets, levels, count, colour);
    #endif
    const auto zero = _mm_setzero_si128();
    const auto source = widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo;
    const auto one = _mm_set1_epi16 (1);
    const auto pixelAt = [base] (std::int32_t offset) { return static_cast<int> (base[offset].getNativeARGB()); };
    for (; i + 4 <= count; i += 4)
    {
        const auto* at = offsets + i;
        // The four pixels are picked up singly, as SSE2 has no gather, and all are read before the
        // loop below writes them back.
        const auto d = _mm_setr_epi32 (pixelAt (at[0]), pixelAt (at[1]), pixelAt (at[2]), pixelAt (at[3]));
        int four;
        std::memcpy (&four, levels + i, sizeof four);
        auto m = _mm_add_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (four), zero), one);
        m = _mm_unpacklo_epi16 (m, m);
        const Lanes s { scaled (source, _mm_unpacklo_epi32 (m, m)), scaled (source, _mm_unpackhi_epi32 (m, m)) };
        alignas (16) juce::uint32 out[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (out), over (s, widen (d)));
        for (int k = 0; k < 4; ++k)
            std::memcpy (static_cast<void*> (base + at[k]), out + k, sizeof out[k]);
    }
#endif
    for (; i < count; ++i)
        base[offsets[i]].blend (colour, static_cast<juce::uint32> (levels[i]) + 1u);
}

void blendColour (juce::PixelARGB* dest, int count, juce::PixelARGB colour, juce::uint32 multiplier) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    #if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (wideBlends())
        i = blendColourWide (dest, count, colour, multiplier);
    #endif
    const auto source = widen (_mm_set1_epi32 (static_cast<int> (colour.getNativeARGB()))).lo;
    // Both halves of a step use these same scaled lanes, as the colour does not vary from pixel to
    // pixel.
    const auto m = scaled (source, _mm_set1_epi16 (static_cast<short> (multiplier)));
    const Lanes s { m, m };
    for (; i + 4 <= count; i += 4)
        store (dest + i, over (s, widen (load (dest + i))));
#endif
    for (; i < count; ++i)
        dest[i].blend (colour, multiplier);
}

void blendColourRows (juce::PixelARGB* dest, int lineStride, int rows, int count, juce::PixelARGB colour) noexcept
{
    // An empty stretch has nothing to blend in any row, so the walk over the rows is spared.
    if (count <= 0)
        return;
#if SORBEL_PIXEL_LANES_WIDE
    // A stretch of a pixel or three (a speck's middle) costs less pixel by pixel than the lanes' set-up.
    if (wideBlends() && count >= 4)
    {
        // From 4 to 7 pixels there is no whole step, and each row is done by the masked one alone.
        blendColourRowsWide (dest, lineStride, rows, count, colour);
        return;
    }
#endif
    // The stride is in bytes, since rows may be padded, so the pointer is moved by bytes and not
    // by pixels.
    for (int row = 0; row < rows; ++row, dest = juce::addBytesToPointer (dest, lineStride))
    {
        if (count < 4)
            for (int i = 0; i < count; ++i)
                dest[i].blend (colour);
        else
            blendColour (dest, count, colour, 256u);
    }
}

void blendImage (juce::PixelARGB* dest, const juce::PixelARGB* source, int count, juce::uint32 multiplier) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    #if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (wideBlends())
        i = blendImageWide (dest, source, count, multiplier);
    #endif
    const auto zero = _mm_setzero_si128();
    const auto m = _mm_set1_epi16 (static_cast<short> (multiplier));
    for (; i + 4 <= count; i += 4)
    {
        const auto v = load (source + i);
        // The comparison sets all four bytes of a clear pixel, so a mask of 0xffff means that all
        // four pixels are clear.
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (v, zero)) == 0xffff)
            continue;
        const auto w = widen (v);
        store (dest + i, over ({ scaled (w.lo, m), scaled (w.hi, m) }, widen (load (dest + i))));
    }
#endif
    for (; i < count; ++i)
        if (source[i].getNativeARGB() != 0)
            dest[i].blend (source[i], multiplier);
}

// Overwrites the pixels, alpha included, with no blending: what lay there before does not matter.
void fill (juce::PixelARGB* dest, int count, juce::PixelARGB value) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const auto v = _mm_set1_epi32 (static_cast<int> (value.getNativeARGB()));
    for (; i + 4 <= count; i += 4)
        store (dest + i, v);
#endif
    for (; i < count; ++i)
        dest[i] = value;
}
} // namespace sorbel::raster::spans
