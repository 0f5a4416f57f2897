#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SORBEL_BYTE_BLEND_WIDE 1
#endif

// Blends runs of pixels that all take one premultiplied colour, byte by byte in the arithmetic
// of JUCE's Pixel::blend (RGB and ARGB alike: every channel, alpha too, is c + (d * keep >> 8),
// at most 255), a block of pixels per step. Any thread.
namespace sorbel::byteblend
{
// Blends `count` blocks of `Bytes` bytes, each with the same premultiplied colour `pattern` at
// the opacity 256 - keep, byte by byte as Pixel::blend does: v = c + (d * keep >> 8), at most 255.
template <int Bytes>
inline void blendSpan (std::uint8_t* at, int count, const std::uint8_t* pattern, juce::uint32 keep) noexcept
{
    static_assert (Bytes % 16 == 0);
#if defined(__SSE2__)
    __m128i colour[Bytes / 16];
    for (int k = 0; k < Bytes / 16; ++k)
        colour[k] = _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16 * k));
    const auto factor = _mm_set1_epi16 (static_cast<short> (keep));
    const auto zero = _mm_setzero_si128();
    for (int b = 0; b < count; ++b, at += Bytes)
        for (int k = 0; k < Bytes / 16; ++k)
        {
            auto* p = reinterpret_cast<__m128i*> (at + 16 * k);
            const auto d = _mm_loadu_si128 (p);
            // d * keep >> 8 as the high half of (d << 8) * keep (d unpacked into each lane's high
            // byte); the sum saturates as the min does.
            const auto lo = _mm_mulhi_epu16 (_mm_unpacklo_epi8 (zero, d), factor);
            const auto hi = _mm_mulhi_epu16 (_mm_unpackhi_epi8 (zero, d), factor);
            _mm_storeu_si128 (p, _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), colour[k]));
        }
#else
    for (int b = 0; b < count; ++b, at += Bytes)
        for (int k = 0; k < Bytes; ++k)
        {
            const auto v = static_cast<juce::uint32> (pattern[k]) + ((static_cast<juce::uint32> (at[k]) * keep) >> 8);
            at[k] = static_cast<std::uint8_t> (v > 255u ? 255u : v);
        }
#endif
}

#if SORBEL_BYTE_BLEND_WIDE
// As blendSpan, 32 bytes at a time: `pattern` holds the colour for two blocks (three 32-byte
// stores of RGB pixels, four of ARGB). Returns the blocks done, a whole number of pairs.
template <int Bytes>
__attribute__ ((target ("avx2"))) inline int blendSpanWide (std::uint8_t* at, int count, const std::uint8_t* pattern, juce::uint32 keep) noexcept
{
    static_assert ((2 * Bytes) % 32 == 0);
    constexpr int stores = 2 * Bytes / 32;
    __m256i colour[stores];
    for (int k = 0; k < stores; ++k)
        colour[k] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (pattern + 32 * k));
    const auto factor = _mm256_set1_epi16 (static_cast<short> (keep));
    const auto zero = _mm256_setzero_si256();
    int b = 0;
    for (; b + 2 <= count; b += 2, at += 2 * Bytes)
        for (int k = 0; k < stores; ++k)
        {
            auto* p = reinterpret_cast<__m256i*> (at + 32 * k);
            const auto d = _mm256_loadu_si256 (p);
            // Unpacking and packing keep to each 16-byte half, so the bytes come back in order;
            // d * keep >> 8 as blendSpan takes it.
            const auto lo = _mm256_mulhi_epu16 (_mm256_unpacklo_epi8 (zero, d), factor);
            const auto hi = _mm256_mulhi_epu16 (_mm256_unpackhi_epi8 (zero, d), factor);
            _mm256_storeu_si256 (p, _mm256_adds_epu8 (_mm256_packus_epi16 (lo, hi), colour[k]));
        }
    return b;
}
#endif

#if SORBEL_BYTE_BLEND_WIDE
// Blends the pixels of one block of 16 (PixelBytes bytes each) whose from[k] is at most `row`, as
// blendSpan blends a whole block (`pattern`: the colour for the block); the others keep their bytes.
template <int PixelBytes>
__attribute__ ((target ("avx2"))) inline void blendBlockFrom (std::uint8_t* at, const int* from, int row, const std::uint8_t* pattern,
                                                             juce::uint32 keep) noexcept
{
    static_assert (PixelBytes == 3 || PixelBytes == 4);
    // One byte per pixel, all ones where the pixel is left as it is.
    const auto limit = _mm_set1_epi32 (row);
    const auto rest = [&] (int k) { return _mm_cmpgt_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + k)), limit); };
    const auto skip = _mm_packs_epi16 (_mm_packs_epi32 (rest (0), rest (4)), _mm_packs_epi32 (rest (8), rest (12)));
    const auto factor = _mm_set1_epi16 (static_cast<short> (keep));
    const auto zero = _mm_setzero_si128();
    for (int k = 0; k < PixelBytes; ++k)
    {
        // Each byte of the 16 takes its pixel's mask byte.
        alignas (16) std::int8_t index[16];
        for (int b = 0; b < 16; ++b)
            index[b] = static_cast<std::int8_t> ((16 * k + b) / PixelBytes);
        const auto mask = _mm_shuffle_epi8 (skip, _mm_load_si128 (reinterpret_cast<const __m128i*> (index)));
        auto* p = reinterpret_cast<__m128i*> (at + 16 * k);
        const auto d = _mm_loadu_si128 (p);
        const auto lo = _mm_mulhi_epu16 (_mm_unpacklo_epi8 (zero, d), factor);
        const auto hi = _mm_mulhi_epu16 (_mm_unpackhi_epi8 (zero, d), factor);
        const auto blended = _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16 * k)));
        _mm_storeu_si128 (p, _mm_blendv_epi8 (blended, d, mask));
    }
}
#endif

// blendSpan, the wide way for what it can take.
template <int Bytes>
inline void blendRun (std::uint8_t* at, int count, const std::uint8_t* pattern, juce::uint32 keep, bool wide) noexcept
{
    int done = 0;
#if SORBEL_BYTE_BLEND_WIDE
    if (wide)
        done = blendSpanWide<Bytes> (at, count, pattern, keep);
#else
    juce::ignoreUnused (wide);
#endif
    if (done < count)
        blendSpan<Bytes> (at + done * Bytes, count - done, pattern, keep);
}
} // namespace sorbel::byteblend
