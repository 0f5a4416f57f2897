#include "ui/raster/WidthMapPixels.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>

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
constexpr int numRows = widthMapRows;
constexpr int numColumns = widthMapColumns;
constexpr int ditherMatrix[16] = { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };

// out[j] = sqrt (clamp (scale * in[j], 0, 1)) * level
void rootedRow (const float* in, float scale, float level, float* out) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    const auto s = _mm_set1_ps (scale), l = _mm_set1_ps (level), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    for (; j + 4 <= numColumns; j += 4)
    {
        const auto v = _mm_min_ps (_mm_max_ps (_mm_mul_ps (s, _mm_loadu_ps (in + j)), zero), one);
        _mm_storeu_ps (out + j, _mm_mul_ps (_mm_sqrt_ps (v), l));
    }
#endif
    for (; j < numColumns; ++j)
        out[j] = std::sqrt (std::clamp (scale * in[j], 0.0f, 1.0f)) * level;
}

// What one row's cells need besides their four shares: the mode colours' (times 256) and the
// background's channels, the row's dither (four values, repeated along the row) and the
// background lifted by the tone curve.
struct RowColours
{
    const float (*mode256)[3]; // the mode colours' channels times 256
    const float* background; // 3 channels
    juce::uint32 backgroundPixel;
    const float* dither;     // 4 values
    // Per channel the background plus 255 times the tone curve, 257 values, for colourRowAvx2.
    const float* lifted[3];
    // 255 times the tone curve, and per channel whether its mix is red's: the same mode colour
    // channels for every share the row shows make the same sums, so the same tone index, and the
    // channel's lifted value is its background plus the same 255 x tone (the sum its table holds).
    const float* toned;
    std::array<bool, 3> asRed; // [0] unused
};

// A row's shares of each cell, from the row's map values (CURRENT's, or ORIGINAL's on its own tab):
// the rooted value times the tab's weights. A share the tab does not show is zero.
struct RowShares
{
    const float* in;
    float scale, level;
    float kept, wingWeight, monoWeight; // tab 0's kept part of CURRENT; the row's Y and X
};

#if defined(__x86_64__) || defined(__i386__)
// A whole row eight cells at a time, from the map values to the pixels: the row-wise passes below
// (the rooted values, the tab's shares, then the four-cell colouring), lane for lane, with each
// cell's values kept in registers between them, and the background plus the tone curve read by one
// gather per channel (one for red and any channel whose mix is the same sums as red's). One
// instance per way of making the shown share (`shareKind`: 0 ALL's kept part, 1 CURRENT, 2 ORIGINAL,
// 3 the dimmed CURRENT of WING-SHARE and MONO FADE) and per side share shown, so that a row's loop
// holds no choice but that one.
// A share the tab does not show is left out of the sums: it is +0, and the products and sums it
// would be added to are +0 or more (never -0), which adding +0 leaves as they are.
// The mode colours come times 256 (`mode256`): 256 times a product or a sum of products is that
// of the colours times 256 to the bit wherever the result is at least the smallest normal float,
// and below that (far under 1) both truncate to the tone index 0.
template <int shareKind, bool wingShown, bool monoShown>
__attribute__ ((target ("avx2"))) void colourRowAvx2 (const RowShares& rs, const RowColours& rc, juce::PixelARGB* line) noexcept
{
    const auto zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f), ten = _mm256_set1_ps (10.0f);
    const auto threshold = _mm256_set1_ps (0.004f), c256 = _mm256_set1_ps (256.0f), c255 = _mm256_set1_ps (255.0f);
    const auto ditherRow = _mm256_setr_ps (rc.dither[0], rc.dither[1], rc.dither[2], rc.dither[3], rc.dither[0], rc.dither[1], rc.dither[2],
                                           rc.dither[3]);
    const auto bgPixel = _mm256_set1_epi32 (static_cast<int> (rc.backgroundPixel));
    const auto scale = _mm256_set1_ps (rs.scale), level = _mm256_set1_ps (rs.level);
    const auto kept = _mm256_set1_ps (rs.kept), y = _mm256_set1_ps (rs.wingWeight), x = _mm256_set1_ps (rs.monoWeight);
    const auto dim = _mm256_set1_ps (0.14f), currentWeight = _mm256_set1_ps (1.75f), originalWeight = _mm256_set1_ps (1.5f),
               sideWeight = _mm256_set1_ps (2.9f);
    constexpr int first = shareKind == 2 ? 1 : 0; // the mode colour of the one share every tab shows
    __m256 shownV[3], wingV[3], monoV[3], bgV[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        shownV[ch] = _mm256_set1_ps (rc.mode256[first][ch]);
        wingV[ch] = _mm256_set1_ps (rc.mode256[2][ch]);
        monoV[ch] = _mm256_set1_ps (rc.mode256[3][ch]);
        bgV[ch] = _mm256_set1_ps (rc.background[ch]);
    }

    for (int j = 0; j < numColumns; j += 8)
    {
        const auto clamped = _mm256_min_ps (_mm256_max_ps (_mm256_mul_ps (scale, _mm256_loadu_ps (rs.in + j)), zero), one);
        const auto rooted = _mm256_mul_ps (_mm256_sqrt_ps (clamped), level);
        // CURRENT's share, or ORIGINAL's on its own tab.
        __m256 s;
        if constexpr (shareKind == 0)
            s = _mm256_mul_ps (_mm256_mul_ps (kept, rooted), currentWeight);
        else if constexpr (shareKind == 1)
            s = _mm256_mul_ps (rooted, currentWeight);
        else if constexpr (shareKind == 2)
            s = _mm256_mul_ps (rooted, originalWeight);
        else
            s = _mm256_mul_ps (_mm256_mul_ps (dim, rooted), currentWeight);
        auto K = s;
        __m256 w = zero, m = zero;
        if constexpr (wingShown)
        {
            w = _mm256_mul_ps (_mm256_mul_ps (rooted, y), sideWeight);
            K = _mm256_add_ps (K, w);
        }
        if constexpr (monoShown)
        {
            m = _mm256_mul_ps (_mm256_mul_ps (rooted, x), sideWeight);
            K = _mm256_add_ps (K, m);
        }
        const auto quiet = _mm256_cmp_ps (K, threshold, _CMP_LT_OS);
        if (_mm256_movemask_ps (quiet) == 0xff)
        {
            // Eight background cells (most of a map lies outside the sound): no colour to mix.
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (line + j), bgPixel);
            continue;
        }
        const auto background = _mm256_castps_si256 (quiet);
        const auto d = _mm256_mul_ps (_mm256_min_ps (one, _mm256_mul_ps (ten, K)), ditherRow);
        __m256i channel[3];
        __m256 redTone = zero;
        for (int ch = 0; ch < 3; ++ch)
        {
            __m256 lifted;
            if (ch > 0 && rc.asRed[static_cast<size_t> (ch)])
            {
                lifted = _mm256_add_ps (bgV[ch], redTone);
            }
            else
            {
                auto mix = _mm256_mul_ps (s, shownV[ch]);
                if constexpr (wingShown)
                    mix = _mm256_add_ps (mix, _mm256_mul_ps (w, wingV[ch]));
                if constexpr (monoShown)
                    mix = _mm256_add_ps (mix, _mm256_mul_ps (m, monoV[ch]));
                const auto index = _mm256_cvttps_epi32 (_mm256_min_ps (_mm256_max_ps (mix, zero), c256));
                if (ch == 0 && (rc.asRed[1] || rc.asRed[2]))
                {
                    redTone = _mm256_i32gather_ps (rc.toned, index, 4);
                    lifted = _mm256_add_ps (bgV[0], redTone);
                }
                else
                {
                    lifted = _mm256_i32gather_ps (rc.lifted[ch], index, 4);
                }
            }
            const auto v = _mm256_add_ps (lifted, d);
            // Below the background it stays the background; a NaN becomes 255, as min (v, 255) makes it.
            channel[ch] = _mm256_cvttps_epi32 (_mm256_max_ps (bgV[ch], _mm256_min_ps (v, c255)));
        }
        const auto argb = _mm256_or_si256 (_mm256_or_si256 (_mm256_set1_epi32 (static_cast<int> (0xff000000u)), _mm256_slli_epi32 (channel[0], 16)),
                                           _mm256_or_si256 (_mm256_slli_epi32 (channel[1], 8), channel[2]));
        const auto pixel = _mm256_or_si256 (_mm256_and_si256 (background, bgPixel), _mm256_andnot_si256 (background, argb));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (line + j), pixel);
    }
}

using ColourRow = void (*) (const RowShares&, const RowColours&, juce::PixelARGB*) noexcept;

// The instance for a tab and the side shares it shows (ORIGINAL's tab shows none).
ColourRow colourRowFor (int tab, bool wingShown, bool monoShown) noexcept
{
    if (tab == 2)
        return colourRowAvx2<2, false, false>;
    const auto sides = [wingShown, monoShown] (auto none, auto wing, auto mono, auto both) -> ColourRow {
        return wingShown ? (monoShown ? both : wing) : (monoShown ? mono : none);
    };
    switch (tab)
    {
        case 0: return sides (colourRowAvx2<0, false, false>, colourRowAvx2<0, true, false>, colourRowAvx2<0, false, true>, colourRowAvx2<0, true, true>);
        case 1: return sides (colourRowAvx2<1, false, false>, colourRowAvx2<1, true, false>, colourRowAvx2<1, false, true>, colourRowAvx2<1, true, true>);
        default: return sides (colourRowAvx2<3, false, false>, colourRowAvx2<3, true, false>, colourRowAvx2<3, false, true>, colourRowAvx2<3, true, true>);
    }
}
static_assert (numColumns % 8 == 0, "colourRowAvx2 covers a row in whole groups of eight");
#endif
} // namespace

const std::array<float, 257>& widthMapToneCurve()
{
    static const auto table = [] {
        std::array<float, 257> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = static_cast<float> (std::pow (static_cast<double> (j) / 256.0, 0.7));
        return t;
    }();
    return table;
}

void fillWidthMap (juce::Image& image, const WidthMapSource& source, const WidthMapStyle& style)
{
    const float currentLevel = source.currentLevel;
    const float originalLevel = source.originalLevel;
    const float pc = 0.05f * std::max (1e-9f, *std::max_element (source.currentRowPeak, source.currentRowPeak + numRows));
    const float po = 0.05f * std::max (1e-9f, *std::max_element (source.originalRowPeak, source.originalRowPeak + numRows));
    const auto bg = style.background;
    const float bgc[3] = { static_cast<float> (bg.getRed()), static_cast<float> (bg.getGreen()), static_cast<float> (bg.getBlue()) };
    float mode[4][3];
    for (size_t i = 0; i < 4; ++i)
    {
        mode[i][0] = style.modeColours[i].getFloatRed();
        mode[i][1] = style.modeColours[i].getFloatGreen();
        mode[i][2] = style.modeColours[i].getFloatBlue();
    }
    const auto& tone = widthMapToneCurve();
    const int tab = style.tab;
    const bool wingShown = tab == 3 || (tab == 0 && style.wideAmountActive);
    const bool monoShown = tab == 4 || (tab == 0 && style.monoFadeActive);

    // The four weighted shares of a row (zero where the tab gives none: adding a zero changes no sum).
    std::array<float, numColumns> rooted {}, current {}, original {}, wing {}, mono {};

    const auto bgWord = 0xff000000u | (static_cast<juce::uint32> (bg.getRed()) << 16) | (static_cast<juce::uint32> (bg.getGreen()) << 8)
                        | bg.getBlue();
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = sorbel::processorHasAvx2();
#endif

#if defined(__x86_64__) || defined(__i386__)
    // The sum each channel starts from, background + 255 x tone, as one table per channel.
    std::array<std::array<float, 257>, 3> lifted {};
    std::array<float, 257> tone255 {};
    float mode256[4][3];
    for (size_t i = 0; i < 4; ++i)
        for (size_t ch = 0; ch < 3; ++ch)
            mode256[i][ch] = mode[i][ch] * 256.0f;
    if (avx2)
        for (size_t i = 0; i < tone.size(); ++i)
        {
            tone255[i] = 255.0f * tone[i];
            for (size_t ch = 0; ch < 3; ++ch)
                lifted[ch][i] = bgc[ch] + tone255[i];
        }
    const auto colourRow = colourRowFor (tab, wingShown, monoShown);
    // A channel whose mode colour channels equal red's for every share shown mixes red's sums.
    std::array<bool, 3> asRed {};
    for (size_t ch = 1; ch < 3; ++ch)
    {
        const auto same = [&mode256, ch] (size_t i) { return mode256[i][ch] == mode256[i][0]; };
        asRed[ch] = same (tab == 2 ? 1 : 0) && (! wingShown || same (2)) && (! monoShown || same (3));
    }
#endif

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // From the bottom row up: each row's pixels depend on that row alone, and a stretch that
    // follows reads the picture from the top, which was written last and still lies in the cache.
    for (int y = numRows; --y >= 0;)
    {
        const int r = numRows - 1 - y;
        const auto ri = static_cast<size_t> (r);
        const float b = std::clamp (std::pow (std::max (static_cast<float> (source.rowFrequency (r)) / 600.0f, 1.0f), 0.7f), 1.0f, 6.0f);
        const float nC = 1.0f / std::max (pc / b, source.currentRowPeak[ri]);
        const float nO = 1.0f / std::max (po / b, source.originalRowPeak[ri]);
        const float Y = std::clamp (4.0f * source.widthDelta[ri], 0.0f, 1.0f);
        const float X = std::clamp (-4.0f * source.widthDelta[ri], 0.0f, 1.0f);
        const auto* cRow = source.currentMap + ri * numColumns;
        const auto* oRow = source.originalMap + ri * numColumns;
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        const float keptShare = tab == 0 ? 1.0f - std::min (X + Y, 1.0f) : 0.0f;

        float dither[4];
        for (int k = 0; k < 4; ++k)
            dither[k] = static_cast<float> (ditherMatrix[(y % 4) * 4 + k]) * 0.125f - 1.0f;

#if defined(__x86_64__) || defined(__i386__)
        if (avx2)
        {
            const RowShares rs { tab == 2 ? oRow : cRow, tab == 2 ? nO : nC, tab == 2 ? originalLevel : currentLevel, keptShare, Y, X };
            colourRow (rs, { mode256, bgc, bgWord, dither, { lifted[0].data(), lifted[1].data(), lifted[2].data() }, tone255.data(), asRed },
                       line);
            continue;
        }
#endif

        if (tab == 2)
        {
            rootedRow (oRow, nO, originalLevel, rooted.data());
            for (int j = 0; j < numColumns; ++j)
                original[static_cast<size_t> (j)] = rooted[static_cast<size_t> (j)] * 1.5f;
        }
        else
        {
            rootedRow (cRow, nC, currentLevel, rooted.data());
            // One plain loop per tab, so that each runs in vectors.
            const auto columns = static_cast<size_t> (numColumns);
            switch (tab)
            {
                case 0:
                    for (size_t j = 0; j < columns; ++j)
                        current[j] = (keptShare * rooted[j]) * 1.75f;
                    break;
                case 1:
                    for (size_t j = 0; j < columns; ++j)
                        current[j] = rooted[j] * 1.75f;
                    break;
                default:
                    for (size_t j = 0; j < columns; ++j)
                        current[j] = (0.14f * rooted[j]) * 1.75f;
                    break;
            }
            if (wingShown)
                for (size_t j = 0; j < static_cast<size_t> (numColumns); ++j)
                    wing[j] = (rooted[j] * Y) * 2.9f;
            if (monoShown)
                for (size_t j = 0; j < static_cast<size_t> (numColumns); ++j)
                    mono[j] = (rooted[j] * X) * 2.9f;
        }

        int j = 0;
#if defined(__SSE2__)
        // Four cells at a time, by the cell-by-cell operations in the same order. The tone index
        // is clamped on the float before truncating, which gives the same index for every value
        // a mix can take (NaN goes to 0 either way); the minimums keep std::min's operand order,
        // so a NaN comes out as it would.
        {
            const auto zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), ten = _mm_set1_ps (10.0f);
            const auto threshold = _mm_set1_ps (0.004f), c256 = _mm_set1_ps (256.0f), c255 = _mm_set1_ps (255.0f);
            const auto ditherRow = _mm_loadu_ps (dither);
            const auto bgPixel = _mm_set1_epi32 (static_cast<int> (0xff000000u | (static_cast<juce::uint32> (bg.getRed()) << 16)
                                                                   | (static_cast<juce::uint32> (bg.getGreen()) << 8) | bg.getBlue()));
            __m128 modeV[4][3], bgV[3];
            for (int k = 0; k < 4; ++k)
                for (int ch = 0; ch < 3; ++ch)
                    modeV[k][ch] = _mm_set1_ps (mode[k][ch]);
            for (int ch = 0; ch < 3; ++ch)
                bgV[ch] = _mm_set1_ps (bgc[ch]);

            alignas (16) int index[4];
            for (; j + 4 <= numColumns; j += 4)
            {
                const auto ji = static_cast<size_t> (j);
                const auto c = _mm_loadu_ps (current.data() + ji), o = _mm_loadu_ps (original.data() + ji);
                const auto w = _mm_loadu_ps (wing.data() + ji), m = _mm_loadu_ps (mono.data() + ji);
                const auto K = _mm_add_ps (_mm_add_ps (_mm_add_ps (c, o), w), m);
                const auto background = _mm_castps_si128 (_mm_cmplt_ps (K, threshold));
                const auto d = _mm_mul_ps (_mm_min_ps (one, _mm_mul_ps (ten, K)), ditherRow);
                __m128i channel[3];
                for (int ch = 0; ch < 3; ++ch)
                {
                    const auto mix = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (c, modeV[0][ch]), _mm_mul_ps (o, modeV[1][ch])),
                                                             _mm_mul_ps (w, modeV[2][ch])),
                                                 _mm_mul_ps (m, modeV[3][ch]));
                    const auto scaled = _mm_min_ps (_mm_max_ps (_mm_mul_ps (c256, mix), zero), c256);
                    _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_cvttps_epi32 (scaled));
                    const auto toned = _mm_setr_ps (tone[static_cast<size_t> (index[0])], tone[static_cast<size_t> (index[1])],
                                                    tone[static_cast<size_t> (index[2])], tone[static_cast<size_t> (index[3])]);
                    const auto v = _mm_add_ps (_mm_add_ps (bgV[ch], _mm_mul_ps (c255, toned)), d);
                    const auto below = _mm_cmplt_ps (v, bgV[ch]);
                    const auto kept = _mm_or_ps (_mm_and_ps (below, bgV[ch]), _mm_andnot_ps (below, _mm_min_ps (v, c255)));
                    channel[ch] = _mm_cvttps_epi32 (kept);
                }
                const auto argb = _mm_or_si128 (_mm_or_si128 (_mm_set1_epi32 (static_cast<int> (0xff000000u)), _mm_slli_epi32 (channel[0], 16)),
                                                _mm_or_si128 (_mm_slli_epi32 (channel[1], 8), channel[2]));
                const auto pixel = _mm_or_si128 (_mm_and_si128 (background, bgPixel), _mm_andnot_si128 (background, argb));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (line + j), pixel);
            }
        }
#endif
        for (; j < numColumns; ++j)
        {
            const auto ji = static_cast<size_t> (j);
            const float c = current[ji], o = original[ji], w = wing[ji], m = mono[ji];
            const float K = c + o + w + m;
            if (K < 0.004f)
            {
                line[j].setARGB (255, bg.getRed(), bg.getGreen(), bg.getBlue());
                continue;
            }
            const float d = std::min (10.0f * K, 1.0f) * dither[j % 4];
            juce::uint8 out[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                const float mix = c * mode[0][ch] + o * mode[1][ch] + w * mode[2][ch] + m * mode[3][ch];
                const int i = std::clamp (static_cast<int> (256.0f * mix), 0, 256);
                const float v = bgc[ch] + 255.0f * tone[static_cast<size_t> (i)] + d;
                out[ch] = static_cast<juce::uint8> (v < bgc[ch] ? bgc[ch] : std::min (255.0f, v));
            }
            line[j].setARGB (255, out[0], out[1], out[2]);
        }
    }
}
} // namespace sorbel
