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

// What one row's cells need besides their four shares: the mode colours' and the background's
// channels, the tone curve and the row's dither (four values, repeated along the row).
struct RowColours
{
    const float (*mode)[3];
    const float* background; // 3 channels
    juce::uint32 backgroundPixel;
    const float* tone;       // 257 values
    const float* dither;     // 4 values
};

#if defined(__x86_64__) || defined(__i386__)
// Cells first .. first + 8n - 1 of a row, eight at a time: the four-cell pass below, lane for lane,
// with the tone curve read by one gather per channel. Returns the first cell not written.
__attribute__ ((target ("avx2"))) int colourCellsAvx2 (const float* current, const float* original, const float* wing, const float* mono,
                                                       const RowColours& rc, juce::PixelARGB* line) noexcept
{
    const auto zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f), ten = _mm256_set1_ps (10.0f);
    const auto threshold = _mm256_set1_ps (0.004f), c256 = _mm256_set1_ps (256.0f), c255 = _mm256_set1_ps (255.0f);
    const auto ditherRow = _mm256_setr_ps (rc.dither[0], rc.dither[1], rc.dither[2], rc.dither[3], rc.dither[0], rc.dither[1], rc.dither[2],
                                           rc.dither[3]);
    const auto bgPixel = _mm256_set1_epi32 (static_cast<int> (rc.backgroundPixel));
    __m256 modeV[4][3], bgV[3];
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 3; ++ch)
            modeV[k][ch] = _mm256_set1_ps (rc.mode[k][ch]);
    for (int ch = 0; ch < 3; ++ch)
        bgV[ch] = _mm256_set1_ps (rc.background[ch]);

    int j = 0;
    for (; j + 8 <= numColumns; j += 8)
    {
        const auto c = _mm256_loadu_ps (current + j), o = _mm256_loadu_ps (original + j);
        const auto w = _mm256_loadu_ps (wing + j), m = _mm256_loadu_ps (mono + j);
        const auto K = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (c, o), w), m);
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
        for (int ch = 0; ch < 3; ++ch)
        {
            const auto mix = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (c, modeV[0][ch]), _mm256_mul_ps (o, modeV[1][ch])),
                                                           _mm256_mul_ps (w, modeV[2][ch])),
                                            _mm256_mul_ps (m, modeV[3][ch]));
            const auto scaled = _mm256_min_ps (_mm256_max_ps (_mm256_mul_ps (c256, mix), zero), c256);
            const auto toned = _mm256_i32gather_ps (rc.tone, _mm256_cvttps_epi32 (scaled), 4);
            const auto v = _mm256_add_ps (_mm256_add_ps (bgV[ch], _mm256_mul_ps (c255, toned)), d);
            const auto below = _mm256_cmp_ps (v, bgV[ch], _CMP_LT_OS);
            const auto kept = _mm256_or_ps (_mm256_and_ps (below, bgV[ch]), _mm256_andnot_ps (below, _mm256_min_ps (v, c255)));
            channel[ch] = _mm256_cvttps_epi32 (kept);
        }
        const auto argb = _mm256_or_si256 (_mm256_or_si256 (_mm256_set1_epi32 (static_cast<int> (0xff000000u)), _mm256_slli_epi32 (channel[0], 16)),
                                           _mm256_or_si256 (_mm256_slli_epi32 (channel[1], 8), channel[2]));
        const auto pixel = _mm256_or_si256 (_mm256_and_si256 (background, bgPixel), _mm256_andnot_si256 (background, argb));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (line + j), pixel);
    }
    return j;
}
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

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < numRows; ++y)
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

        if (tab == 2)
        {
            rootedRow (oRow, nO, originalLevel, rooted.data());
            for (int j = 0; j < numColumns; ++j)
                original[static_cast<size_t> (j)] = rooted[static_cast<size_t> (j)] * 1.5f;
        }
        else
        {
            rootedRow (cRow, nC, currentLevel, rooted.data());
            const float kept = tab == 0 ? 1.0f - std::min (X + Y, 1.0f) : 0.0f;
            // One plain loop per tab, so that each runs in vectors.
            const auto columns = static_cast<size_t> (numColumns);
            switch (tab)
            {
                case 0:
                    for (size_t j = 0; j < columns; ++j)
                        current[j] = (kept * rooted[j]) * 1.75f;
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

        float dither[4];
        for (int k = 0; k < 4; ++k)
            dither[k] = static_cast<float> (ditherMatrix[(y % 4) * 4 + k]) * 0.125f - 1.0f;

        int j = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (avx2)
        {
            const RowColours rc { mode, bgc, bgWord, tone.data(), dither };
            j = colourCellsAvx2 (current.data(), original.data(), wing.data(), mono.data(), rc, line);
        }
#endif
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
