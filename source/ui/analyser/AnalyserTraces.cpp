#include "ui/analyser/AnalyserTraces.h"

#include "platform/CpuFeatures.h"
#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
#endif

namespace sorbel
{
namespace
{
// 10^(dB / 10) as 2^(dB log2(10) / 10): the power of a bin, without the cost of a general pow.
constexpr float log2Of10 = 3.32192809488736234787f;

// 2^x for a float x with |x| < 128, in double: x = k/32 + r (|r| <= 1/64), 2^(k/32) from a table
// built into the exponent, 2^r by a cubic, one rounding to float at the end. The C library's
// exp2f on this platform computes just this, and for every float of that range the bits agree
// (all 2^31 of them compared, with and without fused multiply-adds), so a column's power sum is
// the one the library's function gives, at a fraction of the cost of a call per bin.
constexpr double exp2Shift = 0x1.8p+47; // rounds a double to a multiple of 1/32 when added
constexpr double exp2C0 = 0x1.c6af84b912394p-5, exp2C1 = 0x1.ebfce50fac4f3p-3, exp2C2 = 0x1.62e42ff0c52d6p-1;

struct Exp2Table
{
    // bits of 2^(i/32), less i/32 in the exponent's place (added back from k itself)
    std::uint64_t entry[32];

    Exp2Table() noexcept
    {
        for (int i = 0; i < 32; ++i)
        {
            const auto v = static_cast<double> (std::exp2 (static_cast<long double> (i) / 32.0L));
            std::uint64_t bits;
            std::memcpy (&bits, &v, sizeof bits);
            entry[i] = bits - (static_cast<std::uint64_t> (i) << 47);
        }
    }
};

const Exp2Table& exp2Table() noexcept
{
    static const Exp2Table table;
    return table;
}

inline float exp2Small (float x, const Exp2Table& table) noexcept
{
    const auto xd = static_cast<double> (x);
    auto kd = xd + exp2Shift;
    std::uint64_t ki;
    std::memcpy (&ki, &kd, sizeof ki);
    kd -= exp2Shift;
    const auto r = xd - kd;
    const auto t = table.entry[ki % 32] + (ki << 47);
    double s;
    std::memcpy (&s, &t, sizeof s);
    const auto z = exp2C0 * r + exp2C1;
    const auto r2 = r * r;
    auto y = exp2C2 * r + 1.0;
    y = z * r2 + y;
    return static_cast<float> (y * s);
}

inline float powerOfLevel (float db, const Exp2Table& table) noexcept
{
    const auto x = db * log2Of10 / 10.0f;
    return std::abs (x) < 128.0f ? exp2Small (x, table) : std::exp2 (x);
}

#if defined(__SSE2__) || defined(_M_X64)
// exp2Small of two doubles (floats widened), the same operations lane by lane.
inline __m128d exp2Pair (__m128d xd, const Exp2Table& table) noexcept
{
    const auto shift = _mm_set1_pd (exp2Shift);
    const auto shifted = _mm_add_pd (xd, shift);
    const auto ki = _mm_castpd_si128 (shifted);
    const auto r = _mm_sub_pd (xd, _mm_sub_pd (shifted, shift));
    const auto i0 = static_cast<size_t> (_mm_cvtsi128_si32 (ki) & 31);
    const auto i1 = static_cast<size_t> (_mm_cvtsi128_si32 (_mm_unpackhi_epi64 (ki, ki)) & 31);
    const auto t = _mm_add_epi64 (_mm_set_epi64x (static_cast<long long> (table.entry[i1]), static_cast<long long> (table.entry[i0])),
                                  _mm_slli_epi64 (ki, 47));
    const auto z = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (exp2C0), r), _mm_set1_pd (exp2C1));
    const auto r2 = _mm_mul_pd (r, r);
    auto y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (exp2C2), r), _mm_set1_pd (1.0));
    y = _mm_add_pd (_mm_mul_pd (z, r2), y);
    return _mm_mul_pd (y, _mm_castsi128_pd (t));
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SORBEL_TRACE_POWERS_WIDE 1
// exp2Pair for four doubles at a time, the same operations lane by lane (no fused multiply-add:
// the target has none).
__attribute__ ((target ("avx2"))) inline __m256d exp2Quad (__m256d xd, const Exp2Table& table) noexcept
{
    const auto shift = _mm256_set1_pd (exp2Shift);
    const auto shifted = _mm256_add_pd (xd, shift);
    const auto ki = _mm256_castpd_si256 (shifted);
    const auto r = _mm256_sub_pd (xd, _mm256_sub_pd (shifted, shift));
    const auto entries = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (table.entry),
                                                 _mm256_and_si256 (ki, _mm256_set1_epi64x (31)), 8);
    const auto t = _mm256_add_epi64 (entries, _mm256_slli_epi64 (ki, 47));
    const auto z = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (exp2C0), r), _mm256_set1_pd (exp2C1));
    const auto r2 = _mm256_mul_pd (r, r);
    auto y = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (exp2C2), r), _mm256_set1_pd (1.0));
    y = _mm256_add_pd (_mm256_mul_pd (z, r2), y);
    return _mm256_mul_pd (y, _mm256_castsi256_pd (t));
}

// The powers of levels eight at a time where all eight are in the table's range (the others
// bin by bin); returns how many were done.
__attribute__ ((target ("avx2"))) int powersOfLevelsWide (const float* db, float* power, int count, const Exp2Table& table) noexcept
{
    const auto scale = _mm256_set1_ps (log2Of10), ten = _mm256_set1_ps (10.0f), limit = _mm256_set1_ps (128.0f);
    const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const auto x = _mm256_div_ps (_mm256_mul_ps (_mm256_loadu_ps (db + j), scale), ten);
        if (_mm256_movemask_ps (_mm256_cmp_ps (_mm256_and_ps (x, magnitude), limit, _CMP_LT_OQ)) != 255)
        {
            for (int i = j; i < j + 8; ++i)
                power[i] = powerOfLevel (db[i], table);
            continue;
        }
        const auto low = _mm256_cvtpd_ps (exp2Quad (_mm256_cvtps_pd (_mm256_castps256_ps128 (x)), table));
        const auto high = _mm256_cvtpd_ps (exp2Quad (_mm256_cvtps_pd (_mm256_extractf128_ps (x, 1)), table));
        _mm256_storeu_ps (power + j, _mm256_set_m128 (high, low));
    }
    return j;
}
#endif

// `kept` made a copy of `levels`, 16 bytes a step (a copy the size of a spectrum, with no call
// to the library's memcpy, whose string moves cost an instruction count a byte each).
void keepLevels (const std::vector<float>& levels, std::vector<float>& kept)
{
    kept.resize (levels.size());
    const auto n = levels.size();
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (kept.data() + i, _mm_loadu_ps (levels.data() + i));
#endif
    for (; i < n; ++i)
        kept[i] = levels[i];
}

juce::Colour mapped (juce::uint32 argb, float alpha)
{
    return sorbel::mapThemeColour (juce::Colour (argb)).withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}
} // namespace

void AnalyserTraces::powersOfLevels (const float* db, float* power, int count) noexcept
{
    const auto& table = exp2Table();
    int j = 0;
#if SORBEL_TRACE_POWERS_WIDE
    if (sorbel::processorHasAvx2())
        j = powersOfLevelsWide (db, power, count, table);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const auto scale = _mm_set1_ps (log2Of10), ten = _mm_set1_ps (10.0f), limit = _mm_set1_ps (128.0f);
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; j + 4 <= count; j += 4)
    {
        const auto x = _mm_div_ps (_mm_mul_ps (_mm_loadu_ps (db + j), scale), ten);
        // Out of the table's range (or NaN): the library's function, bin by bin.
        if (_mm_movemask_ps (_mm_cmplt_ps (_mm_and_ps (x, magnitude), limit)) != 15)
        {
            for (int i = j; i < j + 4; ++i)
                power[i] = powerOfLevel (db[i], table);
            continue;
        }
        const auto low = _mm_cvtpd_ps (exp2Pair (_mm_cvtps_pd (x), table));
        const auto high = _mm_cvtpd_ps (exp2Pair (_mm_cvtps_pd (_mm_movehl_ps (x, x)), table));
        _mm_storeu_ps (power + j, _mm_movelh_ps (low, high));
    }
#endif
    for (; j < count; ++j)
        power[j] = powerOfLevel (db[j], table);
}

void AnalyserTraces::smoothColumns (const float* c, float* out, int first, int last) noexcept
{
    const auto at = [c, first, last] (int k) {
        return 0.25f * c[std::max (k - 1, first)] + 0.5f * c[k] + 0.25f * c[std::min (k + 1, last)];
    };
    out[first] = at (first);
    int k = first + 1;
#if defined(__SSE2__) || defined(_M_X64)
    // Inside, four columns at a time with the same operations in the same order.
    const auto quarter = _mm_set1_ps (0.25f), half = _mm_set1_ps (0.5f);
    for (; k + 4 <= last; k += 4)
        _mm_storeu_ps (out + k, _mm_add_ps (_mm_add_ps (_mm_mul_ps (quarter, _mm_loadu_ps (c + k - 1)), _mm_mul_ps (half, _mm_loadu_ps (c + k))),
                                            _mm_mul_ps (quarter, _mm_loadu_ps (c + k + 1))));
#endif
    for (; k <= last; ++k)
        out[k] = at (k);
}

const AnalyserTraces::ColumnMap& AnalyserTraces::columnMap (const Inputs& in, float pw, int n, int bins, double binHz)
{
    if (map.fMin == in.view.fMin && map.fMax == in.view.fMax && map.plotWidth == pw && map.colW == colW && map.binHz == binHz
        && map.columns == n && map.bins == bins)
        return map;

    map.fMin = in.view.fMin;
    map.fMax = in.view.fMax;
    map.plotWidth = pw;
    map.colW = colW;
    map.binHz = binHz;
    map.columns = n;
    map.bins = bins;

    const auto lo = std::max (in.view.fMin, 4.5f), hi = std::min (in.view.fMax, 48000.0f);
    map.binColumn.assign (static_cast<size_t> (std::max (bins, 1)), -1);
    for (int j = 1; j < bins; ++j)
    {
        const auto f = static_cast<float> (j * binHz);
        if (f < lo || f > hi)
            continue;
        map.binColumn[static_cast<size_t> (j)] = std::clamp (static_cast<int> (frequencyToX (in.view, f, pw) / colW), 0, n - 1);
    }

    // Columns rise with the bins, so each column's bins are one run (checked: the runs are used
    // only when every column has one).
    map.runs.clear();
    for (int j = 1; j < bins; ++j)
    {
        const auto k = map.binColumn[static_cast<size_t> (j)];
        if (k < 0)
            continue;
        if (! map.runs.empty() && map.runs[map.runs.size() - 3] == k && map.runs.back() == j)
        {
            ++map.runs.back();
            continue;
        }
        if (! map.runs.empty() && map.runs[map.runs.size() - 3] >= k)
        {
            map.runs.clear();
            break;
        }
        map.runs.insert (map.runs.end(), { k, j, j + 1 });
    }

    // Each column's count of bins as the reduction counts them, and what a maximum over that
    // many noise bins adds (unused for a column of fewer than two).
    std::vector<float> counts (static_cast<size_t> (n), 0.0f);
    for (int j = 1; j < bins; ++j)
        if (const auto k = map.binColumn[static_cast<size_t> (j)]; k >= 0)
            counts[static_cast<size_t> (k)] += 1.0f;
    map.noiseExcess.resize (static_cast<size_t> (n));
    map.noiseExcessDb.resize (static_cast<size_t> (n));
    for (size_t k = 0; k < counts.size(); ++k)
    {
        const auto b = counts[k] >= 2.0f ? std::log (counts[k]) + 1.0f : 1.0f;
        map.noiseExcess[k] = b;
        map.noiseExcessDb[k] = std::log10 (b);
    }

    map.centreHz.resize (static_cast<size_t> (n));
    map.centreOctaves.resize (static_cast<size_t> (n));
    map.centreLn.resize (static_cast<size_t> (n));
    for (size_t k = 0; k < map.centreHz.size(); ++k)
    {
        const auto hz = xToFrequency (in.view, static_cast<float> (k) * colW + colW / 2.0f, pw, true);
        map.centreHz[k] = hz;
        map.centreOctaves[k] = std::log2 (hz / 1000.0f);
        map.centreLn[k] = std::log (std::max (hz, 1.0f));
    }
    return map;
}

bool AnalyserTraces::reduceToColumns (const std::vector<float>& v, const Inputs& in)
{
    first = 0;
    last = -1;
    const auto pw = in.plot.getWidth();
    if (pw <= 2.0f)
        return false;

    const auto rate = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    const auto binHz = rate / in.fftSize;
    colW = in.tier >= 2 ? 8.0f : (in.tier == 1 ? 4.0f : 1.0f);
    auto n = static_cast<int> (pw / colW);
    if (n < 5)
        n = 4;

    colMax.assign (static_cast<size_t> (n), -1.0e9f);
    colSum.assign (static_cast<size_t> (n), 0.0f);
    colCount.assign (static_cast<size_t> (n), 0.0f);

    const int bins = std::min (in.fftSize / 2, static_cast<int> (v.size()));
    const auto& columnsOfBins = columnMap (in, pw, n, bins, binHz);
    first = n;
    if (! columnsOfBins.runs.empty())
    {
        // Column by column over its run of bins: the same sums in the same order as bin by bin.
        // The powers of all bins of runs of more than one bin first, four at a time (a column of
        // one bin keeps its level, its power is not asked for).
        const auto& runs = columnsOfBins.runs;
        size_t firstSum = 0;
        while (firstSum < runs.size() && runs[firstSum + 2] - runs[firstSum + 1] < 2)
            firstSum += 3;
        if (firstSum < runs.size())
        {
            const auto from = runs[firstSum + 1], to = runs[runs.size() - 1];
            binPower.resize (static_cast<size_t> (bins));
            powersOfLevels (v.data() + from, binPower.data() + from, to - from);
        }
        for (size_t r = 0; r < runs.size(); r += 3)
        {
            const auto k = static_cast<size_t> (runs[r]);
            auto top = colMax[k], sum = colSum[k], count = colCount[k];
            // The count as whole bins added one by one: exact in float, so the run's length.
            count += static_cast<float> (runs[r + 2] - runs[r + 1]);
            if (r < firstSum)
            {
                for (int j = runs[r + 1]; j < runs[r + 2]; ++j)
                    top = std::max (top, v[static_cast<size_t> (j)]);
            }
            else
            {
                for (int j = runs[r + 1]; j < runs[r + 2]; ++j)
                {
                    top = std::max (top, v[static_cast<size_t> (j)]);
                    sum += binPower[static_cast<size_t> (j)];
                }
            }
            colMax[k] = top;
            colSum[k] = sum;
            colCount[k] = count;
        }
        first = runs.front();
        last = runs[runs.size() - 3];
    }
    else
    {
        const auto& binColumn = columnsOfBins.binColumn;
        const auto& table = exp2Table();
        for (int j = 1; j < bins; ++j)
        {
            const auto k = binColumn[static_cast<size_t> (j)];
            if (k < 0)
                continue;
            const auto value = v[static_cast<size_t> (j)];
            colMax[static_cast<size_t> (k)] = std::max (colMax[static_cast<size_t> (k)], value);
            colSum[static_cast<size_t> (k)] += powerOfLevel (value, table);
            colCount[static_cast<size_t> (k)] += 1.0f;
            first = std::min (first, k);
            last = std::max (last, k);
        }
    }
    if (last < 0)
        return false;

    // A tone keeps its peak; a column of noise loses what its maximum over many bins adds.
    const auto& table = exp2Table();
    for (int k = first; k <= last; ++k)
    {
        const auto i = static_cast<size_t> (k);
        const auto count = colCount[i];
        if (count < 2.0f || colMax[i] < -1.0e8f || colMax[i] <= -119.0f)
            continue;
        // b = ln (count) + 1 and log10 (b) depend on the count alone, which the map knows.
        const auto b = map.noiseExcess[i];
        const auto r = (powerOfLevel (colMax[i], table) / std::max (colSum[i] / count, 1.0e-30f) - b) / (2.0f * b);
        const auto t = std::clamp (r, 0.0f, 1.0f);
        colMax[i] = std::max (colMax[i] - 10.0f * (1.0f - t) * map.noiseExcessDb[i], -120.0f);
    }

    if (first >= last)
        return false;

    // Columns between bins (the low end, where a bin spans several columns): a curve through the bins.
    for (int k = first; k <= last; ++k)
    {
        const auto i = static_cast<size_t> (k);
        if (colMax[i] >= -1.0e8f)
            continue;
        const auto f = map.centreHz[i];
        const auto a = static_cast<float> (f / binHz);
        auto b = static_cast<int> (a);
        b = b <= 0 ? 1 : std::clamp (b, 1, bins - 3);
        const auto t = std::clamp (a - static_cast<float> (b), 0.0f, 1.0f);
        const auto at = [&v] (int j) { return v[static_cast<size_t> (j)]; };
        const auto p0 = at (std::max (b - 1, 1)), p1 = at (b), p2 = at (b + 1), p3 = at (b + 2);
        colMax[i] = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t
                            + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
    }

    smoothed.resize (colMax.size());
    smoothColumns (colMax.data(), smoothed.data(), first, last);
    const auto* out = smoothed.data();
    std::copy (out + first, out + last + 1, colMax.begin() + first);
    return true;
}

AnalyserTraces::DeEsserCurve AnalyserTraces::deEsserCurve (const Inputs& in, bool applyDeEsser) noexcept
{
    const auto& de = in.deEsser;
    DeEsserCurve curve;
    curve.on = applyDeEsser && de.on && de.reductionDb < -0.2f;
    if (curve.on)
    {
        curve.reductionDb = de.reductionDb;
        curve.mode = de.mode;
        curve.lnCentre = std::log (std::max (de.frequencyHz, 1.0f));
        curve.width = std::max (de.widthOctaves * 0.5f * 0.6931f, 0.05f);
    }
    return curve;
}

float AnalyserTraces::modify (const Inputs& in, const DeEsserCurve& de, size_t column, float db) const noexcept
{
    if (std::abs (in.tilt) > 0.01f)
        db += in.tilt * map.centreOctaves[column];
    if (de.on)
    {
        const auto lnF = de.lnCentre, width = de.width;
        const auto lnf = map.centreLn[column];
        float h;
        if (de.mode == 4)
            h = std::clamp ((lnf - lnF) / width + 0.5f, 0.0f, 1.0f);
        else if (de.mode == 8)
            h = std::clamp ((lnF - lnf) / width + 0.5f, 0.0f, 1.0f);
        else
            h = std::exp (-0.5f * ((lnf - lnF) / width) * ((lnf - lnF) / width));
        db += de.reductionDb * h;
    }
    return db;
}

int AnalyserTraces::buildTracePoints (const std::vector<float>& values, const Inputs& in, bool applyDeEsser,
                                      std::vector<float>& x, std::vector<float>& y)
{
    if (! reduceToColumns (values, in))
    {
        x.clear();
        y.clear();
        return 0;
    }

    const auto plot = in.plot;
    const auto ph = plot.getHeight();
    const auto top = viewTopDb (in.view);
    const auto span = std::max ((rangeTopDb (in.view.rangeIndex) - rangeBottomDb (in.view.rangeIndex)) * in.view.dbSpan, 1.0e-6f);
    const auto yOf = [&] (float db) { return plot.getY() + std::clamp ((top - db) / span * ph, -2.0f * ph, 3.0f * ph); };

    // The plot's left edge at the first column's level, a point per column, the end of the
    // spectrum at the last column's level. The buffers keep their size between calls (a frame
    // after the first writes into them without growing them).
    const auto count = static_cast<size_t> (last - first + 3);
    x.resize (count);
    y.resize (count);
    auto* px = x.data();
    auto* py = y.data();
    size_t i = 1;
    // The de-esser's centre and width, once for every column.
    const auto deEsser = deEsserCurve (in, applyDeEsser);
    for (int k = first; k <= last; ++k, ++i)
    {
        px[i] = plot.getX() + static_cast<float> (k) * colW;
        py[i] = yOf (modify (in, deEsser, static_cast<size_t> (k), colMax[static_cast<size_t> (k)]));
    }
    px[0] = plot.getX();
    py[0] = py[1];
    const auto rate = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    px[i] = plot.getX() + frequencyToX (in.view, std::min (static_cast<float> (rate / 2.0), 48000.0f), plot.getWidth());
    py[i] = py[i - 1];
    return static_cast<int> (count);
}

bool AnalyserTraces::buildCurve (const std::vector<float>& values, const Inputs& in, bool applyDeEsser, float scale)
{
    if (buildTracePoints (values, in, applyDeEsser, xs, ys) < 2)
        return false;
    raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, scale);
    return true;
}

TraceRaster::Target AnalyserTraces::targetFor (juce::Image::BitmapData& data, const Inputs& in, float scale)
{
    return { &data, in.plot.getSmallestIntegerContainer().transformedBy (juce::AffineTransform::scale (scale)) };
}

void AnalyserTraces::addCurveRows (DrawnRows* drawn, const float* x, const float* y, int count, float unitScale,
                                   const TraceRaster::Target& target, float scale, bool filled, float fillBottom, std::uint64_t fillKey)
{
    if (drawn == nullptr)
        return;
    // The curve keeps to its points' hull (its corners are rounded inward); the lines reach 1.2
    // design pixels from it at most (the glow's 0.7 offset and half the width), their
    // anti-aliased edges a pixel more: two design pixels and two physical ones.
    drawn->addCurve (x, y, count, unitScale, 2.0f * scale + 2.0f, target.clip, filled, static_cast<int> (std::ceil (fillBottom)) + 1,
                     fillKey);
}

std::uint64_t AnalyserTraces::fillKeyOf (juce::Colour top, juce::Colour bottom, float y0, float y1, float scale) noexcept
{
    auto h = hashStep (0x66696c6cull, top.getARGB());
    h = hashStep (h, bottom.getARGB());
    return mixFloat (mixFloat (mixFloat (h, y0), y1), scale);
}

void AnalyserTraces::draw (juce::Image& image, float scale, const Inputs& in, const std::vector<float>& wet,
                           const std::vector<float>& dry, const std::vector<float>* peak)
{
    drawSpectra (image, scale, in, wet, dry, peak);
    drawHoverPeak (image, scale, in, peak);
}

void AnalyserTraces::drawSpectra (juce::Image& image, float scale, const Inputs& in, const std::vector<float>& wet,
                                  const std::vector<float>& dry, const std::vector<float>* peak, DrawnRows* drawn,
                                  FrameStartDamage* held)
{
    if (! image.isValid())
    {
        if (held != nullptr)
            held->dropHeld();
        return;
    }
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto target = targetFor (data, in, scale);
    const auto plot = in.plot;
    const auto y0 = plot.getY() + dbToY (in.view, 0.0f, plot.getHeight());
    const auto m = in.sourceMode;
    const auto fillBottom = plot.getBottom() * scale;

    if (m == 4)
    {
        if (held != nullptr)
            held->releaseHeld (image);
        if (peak != nullptr && buildCurve (*peak, in, false, scale))
        {
            const auto top = mapped (0xff1aa8c8, 0.26f), bottom = mapped (0xff0a3340, 0.1f);
            addCurveRows (drawn, xs.data(), ys.data(), static_cast<int> (xs.size()), scale, target, scale, true, fillBottom,
                          fillKeyOf (top, bottom, y0, plot.getBottom(), scale));
            peakGradient.set (top, bottom, y0, plot.getBottom(), scale);
            raster.fillUnder (target, plot.getBottom(), peakGradient);
            raster.stroke (target, 1.0f, 0.0f, mapped (0xff5cebff, 0.95f), true);
        }
        return;
    }

    // Both curves' points and rows first: the rows a frame drawn over a kept start left under
    // its fills alone are settled from both before either fill is drawn.
    const bool hold = m == 3;
    const auto dryColour = sorbel::mapThemeColour (juce::Colour (0xff4565e8));
    const auto dryTop = dryColour.withAlpha (0.46f), dryBottom = dryColour.withAlpha (0.05f);
    const auto c1 = sorbel::mapThemeColour (juce::Colour (hold ? 0xff18c2e0 : 0xffbe2a78));
    const auto c2 = sorbel::mapThemeColour (juce::Colour (hold ? 0xff5cebff : 0xffec3a6a));
    const auto wetTop = c1.withAlpha (0.16f), wetBottom = c1.withAlpha (0.0f);
    const bool dryDrawn = (m == 0 || m == 1) && buildTracePoints (dry, in, false, dryXs, dryYs) >= 2;
    if (dryDrawn)
        addCurveRows (drawn, dryXs.data(), dryYs.data(), static_cast<int> (dryXs.size()), scale, target, scale, true, fillBottom,
                      fillKeyOf (dryTop, dryBottom, y0, plot.getBottom(), scale));
    const bool wetDrawn = (m == 0 || m == 2 || m == 3) && buildTracePoints (wet, in, m == 0 || m == 2, xs, ys) >= 2;
    if (wetDrawn)
        addCurveRows (drawn, xs.data(), ys.data(), static_cast<int> (xs.size()), scale, target, scale, ! hold, fillBottom,
                      fillKeyOf (wetTop, wetBottom, y0, plot.getBottom(), scale));
    const int* left = nullptr;
    if (held != nullptr)
    {
        // The row from which the fills cover rows in part (or not at all), as the raster finds it.
        const auto clip = target.clip.getIntersection (image.getBounds());
        left = held->holdFills (image, drawn, std::min (clip.getBottom(), static_cast<int> (std::floor (fillBottom))));
    }

    if (dryDrawn)
    {
        raster.setCurve (dryXs.data(), dryYs.data(), static_cast<int> (dryXs.size()), 2.0f, scale);
        dryGradient.set (dryTop, dryBottom, y0, plot.getBottom(), scale);
        raster.fillUnder (target, plot.getBottom(), dryGradient, left);
    }

    if (wetDrawn)
    {
        raster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, scale);
        if (! hold)
        {
            wetGradient.set (wetTop, wetBottom, y0, plot.getBottom(), scale);
            raster.fillUnder (target, plot.getBottom(), wetGradient, left);
            // The glow (the line 0.7 px above and 0.7 px below, square-ended), then the line.
            const auto glow = c1.withAlpha (0.12f);
            const TraceRaster::Line lines[] = { { 1.0f, -0.7f, glow, false }, { 1.0f, 0.7f, glow, false },
                                                { 1.0f, 0.0f, c2.withAlpha (0.94f), true } };
            if (in.tier == 0)
                raster.strokeLines (target, lines, 3);
            else
                raster.strokeLines (target, lines + 2, 1);
            return;
        }
        raster.stroke (target, 0.8f, 0.0f, c2.withAlpha (in.holdValid ? 0.95f : 0.7f), true);
    }
}

bool AnalyserTraces::keepPeakCurve (const std::vector<float>& peak, const Inputs& in, float scale)
{
    // What the line's points depend on: the levels (bit for bit), the plot and its mapping, the
    // column width, the rate and FFT size, the tilt (not the de-esser: the line leaves it out)
    // and the scale.
    const auto& v = in.view;
    const auto& k = keptPeakInputs;
    const bool same = peakKept && scale == keptPeakScale && in.plot == k.plot && v.fMin == k.view.fMin && v.fMax == k.view.fMax
                      && v.dbOffset == k.view.dbOffset && v.dbSpan == k.view.dbSpan && v.rangeIndex == k.view.rangeIndex
                      && in.sampleRate == k.sampleRate && in.fftSize == k.fftSize && in.tilt == k.tilt && in.tier == k.tier
                      && peak.size() == keptPeak.size()
                      && (peak.empty() || std::memcmp (peak.data(), keptPeak.data(), peak.size() * sizeof (float)) == 0);
    if (same)
        return keptPeakDrawn;
    peakKept = true;
    keepLevels (peak, keptPeak);
    keptPeakInputs = in;
    keptPeakScale = scale;
    keptPeakDrawn = buildTracePoints (peak, in, false, xs, ys) >= 2;
    if (keptPeakDrawn)
        peakRaster.setCurve (xs.data(), ys.data(), static_cast<int> (xs.size()), 2.0f, scale);
    return keptPeakDrawn;
}

void AnalyserTraces::drawHoverPeak (juce::Image& image, float scale, const Inputs& in, const std::vector<float>* peak,
                                    DrawnRows* drawn)
{
    // The hover peak line: the live modes' peak since the pointer entered, tilt only.
    if (in.sourceMode > 2 || peak == nullptr || ! image.isValid())
        return;
    if (! keepPeakCurve (*peak, in, scale))
        return;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto target = targetFor (data, in, scale);
    // Its points may be gone (the spectra's curves were built since): the curve as flattened.
    const auto& px = peakRaster.curveX();
    addCurveRows (drawn, px.data(), peakRaster.curveY().data(), static_cast<int> (px.size()), 1.0f, target, scale, false, 0.0f, 0);
    peakRaster.stroke (target, 0.8f, 0.0f, mapped (0xff88ccff, 115.0f / 255.0f), false);
}

template <typename Draw>
void AnalyserTraces::throughScratch (juce::Graphics& g, const Inputs& in, Draw&& drawInto)
{
    const auto s = std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto area = in.plot.getSmallestIntegerContainer().transformedBy (juce::AffineTransform::scale (s));
    if (area.isEmpty() || g.getClipBounds().isEmpty())
        return;
    const int w = area.getRight() + 1, h = area.getBottom() + 1;
    if (scratch.isValid() && scratch.getWidth() == w && scratch.getHeight() == h)
        scratch.clear (area);
    else
        scratch = juce::Image (juce::Image::ARGB, w, h, true);
    drawInto (scratch, s);
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / s));
    g.reduceClipRegion (area);
    g.drawImageAt (scratch, 0, 0);
}

void AnalyserTraces::draw (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
                           const std::vector<float>* peak)
{
    throughScratch (g, in, [&] (juce::Image& image, float s) { draw (image, s, in, wet, dry, peak); });
}

void AnalyserTraces::drawSpectra (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
                                  const std::vector<float>* peak)
{
    throughScratch (g, in, [&] (juce::Image& image, float s) { drawSpectra (image, s, in, wet, dry, peak); });
}

void AnalyserTraces::drawHoverPeak (juce::Graphics& g, const Inputs& in, const std::vector<float>* peak)
{
    if (in.sourceMode > 2 || peak == nullptr)
        return;
    throughScratch (g, in, [&] (juce::Image& image, float s) { drawHoverPeak (image, s, in, peak); });
}
} // namespace sorbel
