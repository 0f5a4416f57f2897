#include "ui/raster/WindowRenderer.h"

#include "platform/CpuFeatures.h"
#include "ui/raster/PixelLanes.h"
#include "ui/raster/PixelRows.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    #define SORBEL_WINDOW_RENDERER_X86 1
    #include <immintrin.h>
#else
    #define SORBEL_WINDOW_RENDERER_X86 0
#endif

namespace sorbel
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

// Both layouts keep blue, green, red in that order from the lowest byte, and ARGB puts alpha
// last: the vector rows and the word copy rely on it.
constexpr bool bgraLayout = JUCE_LITTLE_ENDIAN && juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1
                            && juce::PixelRGB::indexR == 2 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1
                            && juce::PixelARGB::indexR == 2 && juce::PixelARGB::indexA == 3;


// One row of an opaque RGB picture onto ARGB pixels: each becomes the source colour, fully opaque
// (what PixelARGB::blend gives for a PixelRGB source).
void copyRgbRowPlain (juce::PixelARGB* dest, const juce::PixelRGB* src, int width) noexcept
{
    int i = 0;
    // Four RGB pixels are three words: read them whole and spread them out.
    if constexpr (bgraLayout)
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
    for (; i < width; ++i)
        dest[i].setARGB (0xff, src[i].getRed(), src[i].getGreen(), src[i].getBlue());
}

#if SORBEL_WINDOW_RENDERER_X86
// Four RGB pixels from a 16-byte load holding them at its start: one byte shuffle spreads them
// into four words, an or sets alpha.
__attribute__ ((target ("ssse3"))) inline void spreadFour (juce::uint8* out, const juce::uint8* in, __m128i spread, __m128i opaque) noexcept
{
    const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), _mm_or_si128 (_mm_shuffle_epi8 (v, spread), opaque));
}

// Sixteen RGB pixels (48 bytes) at a time. A load reads four bytes past its four pixels, so the
// groups stop six pixels short of the row's end; the row's last four pixels then come from its
// last 16 bytes (overlapping the pixels already copied, which get the same values again).
__attribute__ ((target ("ssse3"))) void copyRgbRowSsse3 (juce::PixelARGB* dest, const juce::PixelRGB* src, int width) noexcept
{
    const auto* in = reinterpret_cast<const juce::uint8*> (src);
    auto* out = reinterpret_cast<juce::uint8*> (dest);
    const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto opaque = _mm_set1_epi32 (static_cast<int> (0xff000000u));
    int i = 0;
    for (; i + 18 <= width; i += 16)
    {
        spreadFour (out + 4 * i, in + 3 * i, spread, opaque);
        spreadFour (out + 4 * i + 16, in + 3 * i + 12, spread, opaque);
        spreadFour (out + 4 * i + 32, in + 3 * i + 24, spread, opaque);
        spreadFour (out + 4 * i + 48, in + 3 * i + 36, spread, opaque);
    }
    for (; i + 6 <= width; i += 4)
        spreadFour (out + 4 * i, in + 3 * i, spread, opaque);
    if (i == width)
        return;
    if (width < 6)
    {
        copyRgbRowPlain (dest, src, width);
        return;
    }
    if (width - i == 5)
        copyRgbRowPlain (dest + i, src + i, 1);
    const auto lastFour = _mm_setr_epi8 (4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    spreadFour (out + 4 * (width - 4), in + 3 * width - 16, lastFour, opaque);
}

// Eight RGB pixels (24 bytes) from two 16-byte loads eight bytes apart, which fill the two halves
// of a 32-byte register: the low half holds pixels 0-3 at its start, the high half pixels 4-7 at
// its end. Neither load reaches past the eight pixels, so a group may end at the row's end.
__attribute__ ((target ("avx2"))) inline void spreadEight (juce::uint8* out, const juce::uint8* in, __m256i spread, __m256i opaque) noexcept
{
    const auto lo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in));
    const auto hi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + 8));
    const auto v = _mm256_inserti128_si256 (_mm256_castsi128_si256 (lo), hi, 1);
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out), _mm256_or_si256 (_mm256_shuffle_epi8 (v, spread), opaque));
}

// Sixteen RGB pixels at a time, then eight; a row's last one to seven pixels come from the eight
// that end it (overlapping pixels already copied, which get the same values again), so a row of
// eight pixels or more is one call whatever its width: the narrow rows of a repaint (a meter's
// columns, the slivers JUCE's region cuts between overlapping rectangles) paid for two more.
__attribute__ ((target ("avx2"))) void copyRgbRowAvx2 (juce::PixelARGB* dest, const juce::PixelRGB* src, int width) noexcept
{
    if (width < 8)
    {
        copyRgbRowSsse3 (dest, src, width);
        return;
    }
    const auto* in = reinterpret_cast<const juce::uint8*> (src);
    auto* out = reinterpret_cast<juce::uint8*> (dest);
    const auto spread = _mm256_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1,
                                          13, 14, 15, -1);
    const auto opaque = _mm256_set1_epi32 (static_cast<int> (0xff000000u));
    int i = 0;
    for (; i + 16 <= width; i += 16)
    {
        spreadEight (out + 4 * i, in + 3 * i, spread, opaque);
        spreadEight (out + 4 * i + 32, in + 3 * i + 24, spread, opaque);
    }
    for (; i + 8 <= width; i += 8)
        spreadEight (out + 4 * i, in + 3 * i, spread, opaque);
    if (i < width)
        spreadEight (out + 4 * (width - 8), in + 3 * (width - 8), spread, opaque);
}

bool processorHasSsse3() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("ssse3") != 0;
    }();
    return has;
}
#endif

// One row of a premultiplied ARGB picture over ARGB pixels, as PixelARGB::blend does it: each
// channel becomes min (255, source + ((window * (256 - source alpha)) >> 8)). An opaque source
// pixel thus replaces the window's, and an all-zero one leaves it.
void blendArgbRowPlain (juce::PixelARGB* dest, const juce::PixelARGB* src, int width) noexcept
{
    for (int i = 0; i < width; ++i)
        dest[i].blend (src[i]);
}

#if SORBEL_WINDOW_RENDERER_X86
// Up to four premultiplied ARGB pixels over the window's, in 16-bit lanes.
inline __m128i blendFour (__m128i s, __m128i d) noexcept
{
    return raster::lanes::over (raster::lanes::widen (s), raster::lanes::widen (d));
}

// Four pixels at a time (SSE2, the x86-64 baseline): a group whose pixels are all opaque is
// stored as it is, an all-zero group is skipped, the rest are blended; the last one to three
// pixels of a row are loaded and stored in two- and one-pixel pieces.
void blendArgbRowSse2 (juce::PixelARGB* dest, const juce::PixelARGB* src, int width) noexcept
{
    const auto* in = reinterpret_cast<const juce::uint8*> (src);
    auto* out = reinterpret_cast<juce::uint8*> (dest);
    const auto zero = _mm_setzero_si128();
    const auto colourBits = _mm_set1_epi32 (0x00ffffff);
    const auto ones = _mm_set1_epi32 (-1);
    int i = 0;
    for (; i + 4 <= width; i += 4, in += 16, out += 16)
    {
        const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_or_si128 (s, colourBits), ones)) == 0xffff)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), s);
        }
        else if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (s, zero)) != 0xffff)
        {
            const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (out));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), blendFour (s, d));
        }
    }
    if (width - i >= 2)
    {
        const auto s = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (in));
        const auto d = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (out));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), blendFour (s, d));
        i += 2;
        in += 8;
        out += 8;
    }
    if (i < width)
    {
        juce::uint32 sw, dw;
        std::memcpy (&sw, in, 4);
        std::memcpy (&dw, out, 4);
        dw = static_cast<juce::uint32> (_mm_cvtsi128_si32 (blendFour (_mm_cvtsi32_si128 (static_cast<int> (sw)),
                                                                      _mm_cvtsi32_si128 (static_cast<int> (dw)))));
        std::memcpy (out, &dw, 4);
    }
}

// Up to eight premultiplied ARGB pixels over the window's: blendFour's steps lane by lane.
__attribute__ ((target ("avx2"))) inline __m256i blendEight (__m256i s, __m256i d) noexcept
{
    return raster::lanes::overWide (raster::lanes::widenWide (s), raster::lanes::widenWide (d));
}

// Eight pixels at a time in a 32-byte register; the last one to seven pixels in one masked step.
__attribute__ ((target ("avx2"))) void blendArgbRowAvx2 (juce::PixelARGB* dest, const juce::PixelARGB* src, int width) noexcept
{
    const auto* in = reinterpret_cast<const juce::uint8*> (src);
    auto* out = reinterpret_cast<juce::uint8*> (dest);
    const auto zero = _mm256_setzero_si256();
    const auto colourBits = _mm256_set1_epi32 (0x00ffffff);
    const auto ones = _mm256_set1_epi32 (-1);
    int i = 0;
    for (; i + 8 <= width; i += 8, in += 32, out += 32)
    {
        const auto s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (in));
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_or_si256 (s, colourBits), ones)) == -1)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out), s);
        }
        else if (_mm256_movemask_epi8 (_mm256_cmpeq_epi8 (s, zero)) != -1)
        {
            const auto d = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (out));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out), blendEight (s, d));
        }
    }
    if (i == width)
        return;
    // The last one to seven pixels through masked loads and stores: the lanes past the row's end
    // read as zero and are never written, so the row is one call whatever its width.
    const auto lanes = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (width - i), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    const auto s = _mm256_maskload_epi32 (reinterpret_cast<const int*> (in), lanes);
    if (_mm256_movemask_epi8 (_mm256_cmpeq_epi8 (s, zero)) == -1)
        return;
    const auto d = _mm256_maskload_epi32 (reinterpret_cast<const int*> (out), lanes);
    _mm256_maskstore_epi32 (reinterpret_cast<int*> (out), lanes, blendEight (s, d));
}
#endif

// A copy of a block of rows between packed pixels of the two formats: destination and its line
// stride, source and its line stride (bytes), width in pixels, rows. The loop over the rows sits
// inside each kind's function, where the row's body is inlined: a repaint's blocks are mostly
// narrow (a meter's column is 19 pixels wide), and a call per row cost as much as its pixels.
using CopyRows = void (*) (juce::uint8*, int, const juce::uint8*, int, int, int) noexcept;

template <typename Dest, typename Src, void (*row) (Dest*, const Src*, int) noexcept>
void copyRowsWith (juce::uint8* d, int destStride, const juce::uint8* s, int srcStride, int width, int height) noexcept
{
    for (; --height >= 0; d += destStride, s += srcStride)
        row (reinterpret_cast<Dest*> (d), reinterpret_cast<const Src*> (s), width);
}

#if SORBEL_WINDOW_RENDERER_X86
__attribute__ ((target ("avx2"))) void copyRgbRowsAvx2 (juce::uint8* d, int destStride, const juce::uint8* s, int srcStride, int width,
                                                        int height) noexcept
{
    // Rows of six or seven pixels (a meter's side column repainted on its own): each the first
    // four and the last four, both loads inside the row, in line; a call per row cost more than
    // its two shuffles. The same pixels as the row copies below.
    if (width >= 6 && width < 8)
    {
        const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const auto lastFour = _mm_setr_epi8 (4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        const auto opaque = _mm_set1_epi32 (static_cast<int> (0xff000000u));
        for (; --height >= 0; d += destStride, s += srcStride)
        {
            spreadFour (d, s, spread, opaque);
            spreadFour (d + 4 * (width - 4), s + 3 * width - 16, lastFour, opaque);
        }
        return;
    }
    for (; --height >= 0; d += destStride, s += srcStride)
        copyRgbRowAvx2 (reinterpret_cast<juce::PixelARGB*> (d), reinterpret_cast<const juce::PixelRGB*> (s), width);
}

__attribute__ ((target ("ssse3"))) void copyRgbRowsSsse3 (juce::uint8* d, int destStride, const juce::uint8* s, int srcStride, int width,
                                                          int height) noexcept
{
    for (; --height >= 0; d += destStride, s += srcStride)
        copyRgbRowSsse3 (reinterpret_cast<juce::PixelARGB*> (d), reinterpret_cast<const juce::PixelRGB*> (s), width);
}

__attribute__ ((target ("avx2"))) void blendArgbRowsAvx2 (juce::uint8* d, int destStride, const juce::uint8* s, int srcStride, int width,
                                                          int height) noexcept
{
    for (; --height >= 0; d += destStride, s += srcStride)
        blendArgbRowAvx2 (reinterpret_cast<juce::PixelARGB*> (d), reinterpret_cast<const juce::PixelARGB*> (s), width);
}
#endif

// The copy of an RGB picture onto ARGB pixels, chosen once for a whole draw.
CopyRows rgbOntoArgb (int widestVectorBytes) noexcept
{
    const auto useVectors = [widestVectorBytes] (int bytes) { return widestVectorBytes >= bytes; };
   #if SORBEL_WINDOW_RENDERER_X86
    if (bgraLayout && useVectors (32) && sorbel::processorHasAvx2())
        return copyRgbRowsAvx2;
    if (bgraLayout && useVectors (16) && processorHasSsse3())
        return copyRgbRowsSsse3;
   #endif
    return copyRowsWith<juce::PixelARGB, juce::PixelRGB, copyRgbRowPlain>;
}

// The blend of an ARGB picture over ARGB pixels, chosen once for a whole draw.
CopyRows argbOverArgb (int widestVectorBytes) noexcept
{
    const auto useVectors = [widestVectorBytes] (int bytes) { return widestVectorBytes >= bytes; };
   #if SORBEL_WINDOW_RENDERER_X86
    if (bgraLayout && useVectors (32) && sorbel::processorHasAvx2())
        return blendArgbRowsAvx2;
    if (bgraLayout && useVectors (16))
        return copyRowsWith<juce::PixelARGB, juce::PixelARGB, blendArgbRowSse2>;
   #endif
    return copyRowsWith<juce::PixelARGB, juce::PixelARGB, blendArgbRowPlain>;
}

void copyRgbOntoRgbRow (juce::uint8* d, const juce::uint8* s, int width) noexcept
{
    std::memcpy (d, s, static_cast<size_t> (width) * sizeof (juce::PixelRGB));
}
} // namespace

bool copyImageRows (const juce::Image::BitmapData& dest, const juce::Image::BitmapData& src, const juce::RectangleList<int>& clip,
                    juce::Rectangle<int> area, juce::Point<int> origin, int widestVectorBytes)
{
    const auto isPacked = [] (const juce::Image::BitmapData& data)
    {
        return data.pixelStride == (data.pixelFormat == juce::Image::RGB ? static_cast<int> (sizeof (juce::PixelRGB))
                                                                         : static_cast<int> (sizeof (juce::PixelARGB)));
    };
    if (! isPacked (src) || ! isPacked (dest))
        return false;
    const auto from = src.pixelFormat, to = dest.pixelFormat;
    CopyRows copyRows = nullptr;
    if (from == juce::Image::RGB && to == juce::Image::RGB)
    {
        // JUCE copies RGB rows onto RGB as they are.
        copyRows = copyRowsWith<juce::uint8, juce::uint8, copyRgbOntoRgbRow>;
    }
    else if (from == juce::Image::RGB && to == juce::Image::ARGB)
    {
        copyRows = rgbOntoArgb (widestVectorBytes);
    }
    else if (from == juce::Image::ARGB && to == juce::Image::ARGB)
    {
        copyRows = argbOverArgb (widestVectorBytes);
    }
    else
    {
        return false;
    }

    area = area.getIntersection ({ dest.width, dest.height }).getIntersection ({ origin.x, origin.y, src.width, src.height });
    for (const auto& rect : clip)
    {
        const auto part = rect.getIntersection (area);
        if (part.isEmpty())
            continue;
        auto* destRow = dest.getPixelPointer (part.getX(), part.getY());
        const auto* srcRow = src.getPixelPointer (part.getX() - origin.x, part.getY() - origin.y);
        copyRows (destRow, dest.lineStride, srcRow, src.lineStride, part.getWidth(), part.getHeight());
    }
    return true;
}

namespace
{
// The block of the last renderer deleted, for the next one made (any thread may make one). A
// renderer of a class made from this one (a skin's, say) has a block of another size: a kept
// block holds its size in its first bytes (the object is gone), and only a renderer of that
// size takes it.
std::atomic<void*> spareRendererBlock { nullptr };

// Frees the kept block when the library unloads.
struct SpareRendererBlockRelease
{
    ~SpareRendererBlockRelease() { ::operator delete (spareRendererBlock.exchange (nullptr)); }
} spareRendererBlockRelease;

std::size_t keptSizeOf (void* block) noexcept
{
    std::size_t bytes = 0;
    std::memcpy (&bytes, block, sizeof (bytes));
    return bytes;
}
} // namespace

void* WindowRenderer::operator new (std::size_t bytes)
{
    if (auto* block = spareRendererBlock.exchange (nullptr, std::memory_order_acquire))
    {
        if (keptSizeOf (block) == bytes)
            return block;
        // Another size: kept for a renderer of that size, or freed when another block took the place.
        void* none = nullptr;
        if (! spareRendererBlock.compare_exchange_strong (none, block, std::memory_order_release))
            ::operator delete (block);
    }
    return ::operator new (bytes);
}

void WindowRenderer::operator delete (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    static_assert (sizeof (WindowRenderer) >= sizeof (std::size_t));
    std::memcpy (block, &bytes, sizeof (bytes));
    // The last one deleted is kept (a block kept before it may be of another size).
    ::operator delete (spareRendererBlock.exchange (block, std::memory_order_acq_rel));
}

WindowRenderer::WindowRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : juce::LowLevelGraphicsSoftwareRenderer (target, origin, initialClip)
{
}

WindowRenderer::~WindowRenderer()
{
    // Saves left unrestored (a paint that threw) still release what they hold.
    while (savedStates > 0)
        savedAt (--savedStates).~SavedState();
}

void* WindowRenderer::slotAt (int depth)
{
    if (depth < slotsInside)
        return inside[depth].bytes;
    const auto index = static_cast<size_t> (depth - slotsInside);
    if (index == outside.size())
        outside.push_back (std::make_unique<SavedStateSlot>());
    return outside[index]->bytes;
}

WindowRenderer::SavedState& WindowRenderer::savedAt (int depth) noexcept
{
    auto* bytes = depth < slotsInside ? inside[depth].bytes : outside[static_cast<size_t> (depth - slotsInside)]->bytes;
    return *std::launder (reinterpret_cast<SavedState*> (bytes));
}

void WindowRenderer::saveState()
{
    new (slotAt (savedStates)) SavedState (*stack);
    ++savedStates;
}

// The saved state's members move into the state JUCE's stack holds as current (its assignment
// is deleted; these are all its members, which the layout check below holds to).
void WindowRenderer::restoreState()
{
    if (savedStates == 0)
    {
        // A transparency layer's save, or a restore without a save: JUCE's stack answers.
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
        return;
    }
    struct SameMembers
    {
        SavedState::BaseRegionType::Ptr clip;
        juce::RenderingHelpers::TranslationOrTransform transform;
        juce::FillType fillType;
        juce::Graphics::ResamplingQuality interpolationQuality;
        float transparencyLayerAlpha;
        juce::Image image;
        juce::Font font;
    };
    static_assert (sizeof (SameMembers) == sizeof (SavedState) && alignof (SameMembers) == alignof (SavedState),
                   "the saved state's members are not the ones restoreState moves");
    auto& saved = savedAt (--savedStates);
    auto& current = *stack;
    keepRegionOf (current);
    current.clip = std::move (saved.clip);
    current.transform = saved.transform;
    current.fillType = std::move (saved.fillType);
    current.interpolationQuality = saved.interpolationQuality;
    current.transparencyLayerAlpha = saved.transparencyLayerAlpha;
    current.image = std::move (saved.image);
    current.font = std::move (saved.font);
    saved.~SavedState();
}

// Whether a rectangle overlaps the clip: for a list of rectangles, any of them; for an edge
// table, its bounds (the caller has looked at those).
bool WindowRenderer::clipIntersects (const SavedState& state, juce::Rectangle<int> device) noexcept
{
    if (const auto* region = dynamic_cast<const Region*> (state.clip.get()))
        return region->clip.intersectsRectangle (device);
    return true;
}

void WindowRenderer::keepRegionOf (SavedState& state) noexcept
{
    if (state.clip == nullptr || state.clip->getReferenceCount() != 1 || spareRegionCount == maxSpareRegions)
        return;
    if (auto* region = dynamic_cast<Region*> (state.clip.get()))
        spareRegions[spareRegionCount++] = region;
}

// What JUCE's cut of a clip that a saved state shares would do first (a copy of it), into a kept
// region: the same rectangles in the same order.
void WindowRenderer::unshareClip (SavedState& state)
{
    if (spareRegionCount == 0 || state.clip == nullptr || state.clip->getReferenceCount() == 1)
        return;
    const auto* shared = dynamic_cast<const Region*> (state.clip.get());
    if (shared == nullptr)
        return;
    const auto copy = std::move (spareRegions[--spareRegionCount]);
    copy->clip.clear();
    copy->clip.ensureStorageAllocated (shared->clip.getNumRectangles());
    for (const auto& r : shared->clip)
        copy->clip.addWithoutMerging (r);
    state.clip = copy.get();
}

bool WindowRenderer::clipToRectangle (const juce::Rectangle<int>& r)
{
    auto& state = *stack;
    if (state.clip != nullptr && (state.transform.isOnlyTranslated || ! state.transform.isRotated))
    {
        // The rectangle in device pixels as JUCE's clip takes it.
        const auto device = state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r);
        const auto bounds = state.clip->getClipBounds();
        // Every rectangle (or edge-table row) of the clip lies within its bounds: cut to a
        // rectangle that misses them (or every rectangle of a list), nothing is left; to one
        // that holds them, nothing changes.
        if (! device.intersects (bounds) || ! clipIntersects (state, device))
        {
            keepRegionOf (state);
            state.clip = nullptr;
            return false;
        }
        if (device.contains (bounds))
            return true;
        unshareClip (state);
        if (auto* region = dynamic_cast<Region*> (state.clip.get()); region != nullptr && region->getReferenceCount() == 1)
            return cutListTo (state, *region, device);
    }
    return juce::LowLevelGraphicsSoftwareRenderer::clipToRectangle (r);
}

// JUCE's list keeps each rectangle's part inside the cut, in order, and drops the rest; removing
// a rectangle shrinks its storage once it is less than half full, so a cut of a repaint's list
// down to one child's few rectangles let go of the storage, and the next copy of a saved clip
// allocated it again (dozens of times a frame). The parts are gathered in a list the renderer
// keeps and the two lists trade storage: neither is ever given back.
bool WindowRenderer::cutListTo (SavedState& state, Region& region, juce::Rectangle<int> device)
{
    cutScratch.clear();
    cutScratch.ensureStorageAllocated (region.clip.getNumRectangles());
    for (const auto& rect : region.clip)
        cutScratch.addWithoutMerging (rect.getIntersection (device));
    region.clip.swapWith (cutScratch);
    if (! region.clip.isEmpty())
        return true;
    keepRegionOf (state);
    state.clip = nullptr;
    return false;
}

void WindowRenderer::excludeClipRectangle (const juce::Rectangle<int>& r)
{
    auto& state = *stack;
    if (state.clip != nullptr && (state.transform.isOnlyTranslated || ! state.transform.isRotated))
    {
        const auto device = SavedState::getLargestIntegerWithin (state.transform.isOnlyTranslated ? state.transform.translated (r.toFloat())
                                                                                                   : state.transform.transformed (r.toFloat()));
        if (! device.isEmpty() && (! device.intersects (state.clip->getClipBounds()) || ! clipIntersects (state, device)))
            return;
        unshareClip (state);
        if (auto* region = dynamic_cast<Region*> (state.clip.get());
            region != nullptr && region->getReferenceCount() == 1 && ! device.isEmpty())
        {
            cutOutOfList (state, *region, device);
            return;
        }
    }
    juce::LowLevelGraphicsSoftwareRenderer::excludeClipRectangle (r);
}

// JUCE's list splits each rectangle the cut crosses in place, inserting and removing as it goes,
// and its storage shrinks and grows again with that (a dozen allocations a frame, for the opaque
// children a repaint leaves out). Here what is left of each rectangle goes to the kept list as at
// most four rectangles (the rows above the cut and below it, across the rectangle's width, and
// the parts to either side of it in the rows between), and the lists trade storage. The area is
// JUCE's to the pixel; only its split into rectangles may differ, which no drawing sees (every
// pixel of the area is drawn once whichever rectangle holds it).
void WindowRenderer::cutOutOfList (SavedState& state, Region& region, juce::Rectangle<int> cut)
{
    cutScratch.clear();
    cutScratch.ensureStorageAllocated (region.clip.getNumRectangles() + 3);
    for (const auto& rect : region.clip)
    {
        if (! rect.intersects (cut))
        {
            cutScratch.addWithoutMerging (rect);
            continue;
        }
        const auto top = std::max (rect.getY(), cut.getY()), bottom = std::min (rect.getBottom(), cut.getBottom());
        cutScratch.addWithoutMerging (rect.withBottom (top));
        cutScratch.addWithoutMerging ({ rect.getX(), top, cut.getX() - rect.getX(), bottom - top });
        cutScratch.addWithoutMerging ({ cut.getRight(), top, rect.getRight() - cut.getRight(), bottom - top });
        cutScratch.addWithoutMerging (rect.withTop (bottom));
    }
    region.clip.swapWith (cutScratch);
    if (region.clip.isEmpty())
    {
        keepRegionOf (state);
        state.clip = nullptr;
    }
}

bool WindowRenderer::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    // JUCE's list asks through a list made of the rectangle (an allocation); the answer is the same.
    auto& state = *stack;
    if (state.transform.isOnlyTranslated)
        if (const auto* region = dynamic_cast<const Region*> (state.clip.get()))
            return region->clip.intersectsRectangle (state.transform.translated (r));
    return juce::LowLevelGraphicsSoftwareRenderer::clipRegionIntersects (r);
}

juce::Image WindowRenderer::pixelsHolding (juce::Rectangle<int> device) const
{
    const auto& state = *stack;
    const auto* region = dynamic_cast<const Region*> (state.clip.get());
    if (region == nullptr || device.isEmpty() || state.image.getFormat() != juce::Image::ARGB
        || ! state.image.getBounds().contains (device) || ! region->clip.containsRectangle (device))
        return {};
    return state.image;
}

void WindowRenderer::drawImage (const juce::Image& source, const juce::AffineTransform& transform)
{
    if (! copyUntransformed (source, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (source, transform);
}

bool WindowRenderer::copyUntransformed (const juce::Image& source, const juce::AffineTransform& transform)
{
    auto& state = *stack;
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
    if (! copyImageRows (dest, src, region->clip, area, { tx, ty }, widestVectorBytes))
    {
        // JUCE's own pixel loops, through the clip's rectangles instead of an edge table.
        if (auto clipped = state.clip->clone()->clipToRectangle (area))
            clipped->renderImageUntransformed (state, source, 255, tx, ty, false);
    }
    return true;
}
} // namespace sorbel
