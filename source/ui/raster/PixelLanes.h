#pragma once

#include <juce_graphics/juce_graphics.h>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>
    #define SORBEL_PIXEL_LANES_WIDE 1
#else
    #define SORBEL_PIXEL_LANES_WIDE 0
#endif

// JUCE's blend of premultiplied pixels (PixelARGB::blend) on 16-bit lanes, four pixels at a time
// (SSE2) and eight (AVX2): the one copy the raster's vector paths (pixel spans, the window
// renderer's picture rows) share. Any thread.
namespace sorbel::raster::lanes
{
#if defined(__SSE2__)
// Two pixels' channels as 16-bit lanes (b g r a b g r a on little-endian x86).
struct Lanes
{
    __m128i lo, hi;
};

inline Lanes widen (__m128i v) noexcept
{
    const auto zero = _mm_setzero_si128();
    return { _mm_unpacklo_epi8 (v, zero), _mm_unpackhi_epi8 (v, zero) };
}

// The 16-bit lane steps of the blend below, four pixels (SSE2) and eight (AVX2) at a time.
struct Ops4
{
    using V = __m128i;
    static V set16 (short v) noexcept { return _mm_set1_epi16 (v); }
    static V sub16 (V a, V b) noexcept { return _mm_sub_epi16 (a, b); }
    static V add16 (V a, V b) noexcept { return _mm_add_epi16 (a, b); }
    static V mulHigh8 (V a, V b) noexcept { return _mm_srli_epi16 (_mm_mullo_epi16 (a, b), 8); }
    static V alphas (V v) noexcept { return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (v, 0xff), 0xff); }
    static V pack (V lo, V hi) noexcept { return _mm_packus_epi16 (lo, hi); }
};

// The renderer's blend of scaled source lanes s (each channel already (c * multiplier) >> 8) over
// destination lanes d: d * (256 - alpha of s) >> 8, plus s, clamped to 255 by the pack. With the
// eight-pixel steps it is inlined only into functions compiled for AVX2 and flattened, and always
// inlined, at every optimisation level: a copy left out of line would be compiled for the baseline
// and pass the eight-pixel lanes in memory where the AVX2 function passes them in registers.
template <class O, class L>
[[gnu::always_inline]] inline typename O::V overIn (L s, L d) noexcept
{
    const auto k256 = O::set16 (256);
    const auto lo = O::add16 (s.lo, O::mulHigh8 (d.lo, O::sub16 (k256, O::alphas (s.lo))));
    const auto hi = O::add16 (s.hi, O::mulHigh8 (d.hi, O::sub16 (k256, O::alphas (s.hi))));
    return O::pack (lo, hi);
}

inline __m128i over (Lanes s, Lanes d) noexcept
{
    return overIn<Ops4> (s, d);
}

inline __m128i scaled (__m128i lanes, __m128i multipliers) noexcept
{
    return _mm_srli_epi16 (_mm_mullo_epi16 (lanes, multipliers), 8);
}

inline __m128i load (const juce::PixelARGB* p) noexcept
{
    return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
}

inline void store (juce::PixelARGB* p, __m128i v) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v);
}
#endif


#if SORBEL_PIXEL_LANES_WIDE
// The same arithmetic eight pixels at a time. Every step works within each 128-bit half, so the
// halves are the four-pixel steps above side by side.
struct WideLanes
{
    __m256i lo, hi;
};

__attribute__ ((target ("avx2"))) inline WideLanes widenWide (__m256i v) noexcept
{
    const auto zero = _mm256_setzero_si256();
    return { _mm256_unpacklo_epi8 (v, zero), _mm256_unpackhi_epi8 (v, zero) };
}

#define SORBEL_AVX2 __attribute__ ((target ("avx2")))
struct Ops8
{
    using V = __m256i;
    SORBEL_AVX2 static V set16 (short v) noexcept { return _mm256_set1_epi16 (v); }
    SORBEL_AVX2 static V sub16 (V a, V b) noexcept { return _mm256_sub_epi16 (a, b); }
    SORBEL_AVX2 static V add16 (V a, V b) noexcept { return _mm256_add_epi16 (a, b); }
    SORBEL_AVX2 static V mulHigh8 (V a, V b) noexcept { return _mm256_srli_epi16 (_mm256_mullo_epi16 (a, b), 8); }
    SORBEL_AVX2 static V alphas (V v) noexcept { return _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (v, 0xff), 0xff); }
    SORBEL_AVX2 static V pack (V lo, V hi) noexcept { return _mm256_packus_epi16 (lo, hi); }
};
#undef SORBEL_AVX2

__attribute__ ((target ("avx2"), flatten)) inline __m256i overWide (WideLanes s, WideLanes d) noexcept
{
    return overIn<Ops8> (s, d);
}

__attribute__ ((target ("avx2"))) inline __m256i scaledWide (__m256i lanes, __m256i multipliers) noexcept
{
    return _mm256_srli_epi16 (_mm256_mullo_epi16 (lanes, multipliers), 8);
}

__attribute__ ((target ("avx2"))) inline __m256i loadWide (const juce::PixelARGB* p) noexcept
{
    return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
}

__attribute__ ((target ("avx2"))) inline void storeWide (juce::PixelARGB* p, __m256i v) noexcept
{
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v);
}

#endif
} // namespace sorbel::raster::lanes
