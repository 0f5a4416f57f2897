#include "ui/analyser/AnalyserLevels.h"

#include "platform/CpuFeatures.h"
#include "ui/style/FpsProbe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define SORBEL_LEVELS_AVX2 1
#else
 #define SORBEL_LEVELS_AVX2 0
#endif

namespace sorbel
{
namespace
{
void fillFloor (std::vector<float>& v) noexcept { std::fill (v.begin(), v.end(), AnalyserLevels::floorDb); }

// A bin's level: 20·log10(|X| / reference) taken as (10·log10 2)·log2(|X|²) − 20·log10(reference),
// with log2 of the power as its exponent plus, for its mantissa m taken into [sqrt(1/2), sqrt(2))
// by integer steps, 2/ln2 · atanh((m − 1)/(m + 1)) by the series to the ninth power (|t| ≤ 0.172:
// the next term is below 4e-10). Powers under 1e-30 (far below the floor for any window) and NaN
// read the floor, as does any level below it. The vector and the scalar form do the same
// operations in the same order, so every bin gets the same value whichever form computes it.
constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u;
constexpr float dbPerOctaveOfPower = 3.0102999566398120f; // 10·log10(2)
constexpr float octavesPerAtanh = 2.8853900817779268f;    // 2/ln(2)
constexpr float tinyPower = 1.0e-30f;

inline float binLevel (float re, float im, float offsetDb) noexcept
{
    float power = re * re + im * im;
    power = power > tinyPower ? power : tinyPower; // as the vector max: NaN takes the second
    std::uint32_t bits;
    std::memcpy (&bits, &power, sizeof bits);
    const auto shifted = bits - sqrtHalfBits;
    const auto exponent = static_cast<std::int32_t> (shifted) >> 23;
    const std::uint32_t mantissaBits = (shifted & 0x007fffffu) + sqrtHalfBits;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    const float db = dbPerOctaveOfPower * (static_cast<float> (exponent) + octavesPerAtanh * series) - offsetDb;
    return db > AnalyserLevels::floorDb ? db : AnalyserLevels::floorDb;
}

#if defined(__SSE2__) || defined(_M_X64)
// Four bins k..k+3 from their interleaved (re, im) pairs.
inline __m128 binLevels4 (const float* pairs, __m128 offsetDb) noexcept
{
    const auto a = _mm_loadu_ps (pairs), b = _mm_loadu_ps (pairs + 4);
    const auto a2 = _mm_mul_ps (a, a), b2 = _mm_mul_ps (b, b);
    auto power = _mm_add_ps (_mm_shuffle_ps (a2, b2, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (a2, b2, _MM_SHUFFLE (3, 1, 3, 1)));
    power = _mm_max_ps (power, _mm_set1_ps (tinyPower));
    const auto half = _mm_set1_epi32 (static_cast<int> (sqrtHalfBits));
    const auto shifted = _mm_sub_epi32 (_mm_castps_si128 (power), half);
    const auto exponent = _mm_cvtepi32_ps (_mm_srai_epi32 (shifted, 23));
    const auto m = _mm_castsi128_ps (_mm_add_epi32 (_mm_and_si128 (shifted, _mm_set1_epi32 (0x007fffff)), half));
    const auto one = _mm_set1_ps (1.0f);
    const auto t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const auto t2 = _mm_mul_ps (t, t);
    auto series = _mm_add_ps (_mm_set1_ps (1.0f / 7.0f), _mm_mul_ps (t2, _mm_set1_ps (1.0f / 9.0f)));
    series = _mm_add_ps (_mm_set1_ps (1.0f / 5.0f), _mm_mul_ps (t2, series));
    series = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (t2, series));
    series = _mm_mul_ps (t, _mm_add_ps (one, _mm_mul_ps (t2, series)));
    const auto octaves = _mm_add_ps (exponent, _mm_mul_ps (_mm_set1_ps (octavesPerAtanh), series));
    const auto db = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (dbPerOctaveOfPower), octaves), offsetDb);
    return _mm_max_ps (db, _mm_set1_ps (AnalyserLevels::floorDb));
}
#endif

#if SORBEL_LEVELS_AVX2
// The same steps eight lanes wide, where the processor has AVX2 (no FMA: every product and sum is
// rounded on its own, as in the forms above, so each bin and sample gets the same bits).
bool useWide (sorbel::Encoding widest) noexcept
{
    return sorbel::widestEncodingUpTo (widest, false) != sorbel::Encoding::sse2 && sorbel::processorHasAvx2();
}

// Bins k..k+7 from their interleaved (re, im) pairs, the levels in bin order.
__attribute__ ((target ("avx2"))) inline __m256 binLevels8 (const float* pairs, __m256 offsetDb) noexcept
{
    const auto a = _mm256_loadu_ps (pairs), b = _mm256_loadu_ps (pairs + 8);
    const auto a2 = _mm256_mul_ps (a, a), b2 = _mm256_mul_ps (b, b);
    // Per 128-bit half: bins 0 1 4 5 | 2 3 6 7; the 64-bit quarters are put back in order after.
    auto power = _mm256_add_ps (_mm256_shuffle_ps (a2, b2, _MM_SHUFFLE (2, 0, 2, 0)), _mm256_shuffle_ps (a2, b2, _MM_SHUFFLE (3, 1, 3, 1)));
    power = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (power), _MM_SHUFFLE (3, 1, 2, 0)));
    power = _mm256_max_ps (power, _mm256_set1_ps (tinyPower));
    const auto half = _mm256_set1_epi32 (static_cast<int> (sqrtHalfBits));
    const auto shifted = _mm256_sub_epi32 (_mm256_castps_si256 (power), half);
    const auto exponent = _mm256_cvtepi32_ps (_mm256_srai_epi32 (shifted, 23));
    const auto m = _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_and_si256 (shifted, _mm256_set1_epi32 (0x007fffff)), half));
    const auto one = _mm256_set1_ps (1.0f);
    const auto t = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const auto t2 = _mm256_mul_ps (t, t);
    auto series = _mm256_add_ps (_mm256_set1_ps (1.0f / 7.0f), _mm256_mul_ps (t2, _mm256_set1_ps (1.0f / 9.0f)));
    series = _mm256_add_ps (_mm256_set1_ps (1.0f / 5.0f), _mm256_mul_ps (t2, series));
    series = _mm256_add_ps (_mm256_set1_ps (1.0f / 3.0f), _mm256_mul_ps (t2, series));
    series = _mm256_mul_ps (t, _mm256_add_ps (one, _mm256_mul_ps (t2, series)));
    const auto octaves = _mm256_add_ps (exponent, _mm256_mul_ps (_mm256_set1_ps (octavesPerAtanh), series));
    const auto db = _mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (dbPerOctaveOfPower), octaves), offsetDb);
    return _mm256_max_ps (db, _mm256_set1_ps (AnalyserLevels::floorDb));
}

// binLevels over [from, to) eight bins at a time; returns where it stopped.
__attribute__ ((target ("avx2"))) int binLevelsWide (const float* bins, float* out, int from, int to, float offsetDb, bool first) noexcept
{
    int k = from;
    const auto offset = _mm256_set1_ps (offsetDb);
    for (; k + 8 <= to; k += 8)
    {
        auto level = binLevels8 (bins + 2 * k, offset);
        if (! first)
            level = _mm256_max_ps (level, _mm256_loadu_ps (out + k));
        _mm256_storeu_ps (out + k, level);
    }
    return k;
}

// The window-weighted sum in double, in the order of i: the products (exact in double) formed
// four at a time, each four widened straight from memory, then added one by one.
__attribute__ ((target ("avx2"))) double windowedSumWide (const float* x, const float* w, int n) noexcept
{
    double sum = 0.0;
    int i = 0;
#pragma GCC unroll 2
    for (; i + 4 <= n; i += 4)
    {
        const auto p = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i)), _mm256_cvtps_pd (_mm_loadu_ps (w + i)));
        const auto low = _mm256_castpd256_pd128 (p), high = _mm256_extractf128_pd (p, 1);
        sum += _mm_cvtsd_f64 (low);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (low, low));
        sum += _mm_cvtsd_f64 (high);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
    }
    for (; i < n; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (w[i]);
    return sum;
}

// out[i] = (x[i] - mean) w[i] for i in [0, n).
__attribute__ ((target ("avx2"))) void windowFrameWide (const float* x, const float* w, float mean, float* out, int n) noexcept
{
    int i = 0;
    const auto m = _mm256_set1_ps (mean);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (x + i), m), _mm256_loadu_ps (w + i)));
    for (; i < n; ++i)
        out[i] = (x[i] - mean) * w[i];
}
#endif

// One ballistics step of the smoothed levels toward the raw ones, bins [from, to): the attack
// when the raw level is above, else the linear fall (r = 0) or the release with its floor, never
// below the raw level. std::max (x, y) is written as the vector max of (y, x): both give y only
// when x < y, so the two forms agree to the bit. Returns whether any level's bits changed.
bool applyBallistics (float* sm, const float* rw, size_t from, size_t to, float a, float r, float fallStep, float releaseFloor) noexcept
{
    size_t k = from;
    bool changed = false;
#if defined(__SSE2__) || defined(_M_X64)
    const auto va = _mm_set1_ps (a), vr = _mm_set1_ps (r), vFall = _mm_set1_ps (fallStep), vFloor = _mm_set1_ps (releaseFloor);
    auto kept = _mm_set1_epi32 (-1);
    for (; k + 4 <= to; k += 4)
    {
        const auto before = _mm_loadu_ps (sm + k), x = _mm_loadu_ps (rw + k);
        const auto up = _mm_add_ps (before, _mm_mul_ps (_mm_sub_ps (x, before), va));
        const auto step = r == 0.0f ? vFall : _mm_max_ps (_mm_mul_ps (_mm_sub_ps (before, x), vr), vFloor);
        const auto down = _mm_max_ps (_mm_sub_ps (before, step), x);
        const auto rising = _mm_cmpgt_ps (x, before);
        const auto after = _mm_or_ps (_mm_and_ps (rising, up), _mm_andnot_ps (rising, down));
        kept = _mm_and_si128 (kept, _mm_cmpeq_epi32 (_mm_castps_si128 (after), _mm_castps_si128 (before)));
        _mm_storeu_ps (sm + k, after);
    }
    changed = _mm_movemask_epi8 (kept) != 0xffff;
#endif
    for (; k < to; ++k)
    {
        const auto before = sm[k];
        if (rw[k] > before)
            sm[k] = before + (rw[k] - before) * a;
        else if (r == 0.0f)
            sm[k] = std::max (rw[k], before - fallStep);
        else
            sm[k] = std::max (rw[k], before - std::max (releaseFloor, (before - rw[k]) * r));
        changed = changed || std::memcmp (&before, sm + k, sizeof before) != 0;
    }
    return changed;
}

// The sum of x[i] w[i] over i in [0, n), in double, added in order. A product of two floats is
// exact in double, so the products may be formed two at a time: only the order of the additions
// decides the sum's bits, and that stays the order of i.
double windowedSum (const float* x, const float* w, int n) noexcept
{
    double sum = 0.0;
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= n; i += 4)
    {
        const auto a = _mm_loadu_ps (x + i), b = _mm_loadu_ps (w + i);
        const auto low = _mm_mul_pd (_mm_cvtps_pd (a), _mm_cvtps_pd (b));
        const auto high = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (a, a)), _mm_cvtps_pd (_mm_movehl_ps (b, b)));
        sum += _mm_cvtsd_f64 (low);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (low, low));
        sum += _mm_cvtsd_f64 (high);
        sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
    }
#endif
    for (; i < n; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (w[i]);
    return sum;
}

// Whether every one of the n samples (n a multiple of 64) is at most 2^-26 (about -156 dBFS) in
// size; NaN is not. Such a frame's bins all read the floor: its window-weighted mean is no larger
// than its largest sample, so a windowed sample is at most twice that times its window value, and
// a bin at most twice that times the window's sum; against half the sum that is 4 x 2^-26, -144.5
// dB, and its power (both parts at most that) 3 dB more, far enough below the floor for the
// transform's rounding and the level's series not to reach it. Silence the chain has passed
// through its filters is such a frame, most often a few steps above zero.
bool readsTheFloor (const float* x, int n) noexcept
{
    constexpr std::int32_t limit = 0x32800000; // 2^-26
#if defined(__SSE2__) || defined(_M_X64)
    const auto magnitude = _mm_set1_epi32 (0x7fffffff), most = _mm_set1_epi32 (limit);
    for (int i = 0; i < n; i += 64)
    {
        auto over = _mm_setzero_si128();
        for (int j = i; j < i + 64; j += 4)
        {
            const auto size = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + j)), magnitude);
            over = _mm_or_si128 (over, _mm_cmpgt_epi32 (size, most));
        }
        if (_mm_movemask_epi8 (over) != 0)
            return false;
    }
    return true;
#else
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        if (static_cast<std::int32_t> (bits & 0x7fffffffu) > limit)
            return false;
    }
    return true;
#endif
}

// out[k] = the level of bin k for k in [from, to), or the larger of it and out[k].
void binLevels (const float* bins, float* out, int from, int to, float offsetDb, bool first, sorbel::Encoding widest) noexcept
{
    int k = from;
#if SORBEL_LEVELS_AVX2
    if (useWide (widest))
        k = binLevelsWide (bins, out, k, to, offsetDb, first);
#else
    juce::ignoreUnused (widest);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const auto offset = _mm_set1_ps (offsetDb);
    for (; k + 4 <= to; k += 4)
    {
        auto level = binLevels4 (bins + 2 * k, offset);
        if (! first)
            level = _mm_max_ps (level, _mm_loadu_ps (out + k));
        _mm_storeu_ps (out + k, level);
    }
#endif
    for (; k < to; ++k)
    {
        const auto level = binLevel (bins[2 * k], bins[2 * k + 1], offsetDb);
        out[k] = first || level > out[k] ? level : out[k];
    }
}
} // namespace

double AnalyserLevels::windowWeightedSum (const float* x, const float* w, int n, Encoding widest) noexcept
{
#if SORBEL_LEVELS_AVX2
    if (useWide (widest))
        return windowedSumWide (x, w, n);
#else
    juce::ignoreUnused (widest);
#endif
    return windowedSum (x, w, n);
}

AnalyserLevels::Snapshot::Snapshot()
    : primary (maxBins, floorDb), secondary (maxBins, floorDb), peak (maxBins, floorDb)
{
}

AnalyserLevels::AnalyserLevels (const AnalyserFeedReader& feedToRead)
    : feed (feedToRead),
      frameBuffer (AnalyserFeedReader::frameLength, 0.0f),
      peak (maxBins, floorDb),
      hold (maxBins, floorDb)
{
    for (size_t s = 0; s < 2; ++s)
    {
        smoothed[s].assign (maxBins, floorDb);
        raw[s].assign (maxBins, floorDb);
        previousRaw[s].assign (maxBins, floorDb);
    }
}

AnalyserLevels::Ballistics AnalyserLevels::ballisticsFor (int speedIndex) noexcept
{
    switch (speedIndex)
    {
        case slowSpeed: return { 30.0, 0.0, 20.0, false };
        case fastSpeed: return { 14.0, 120.0, 0.0, true };
        case maxSpeed:  return { 12.0, 55.0, 0.0, true };
        default:        return { 18.0, 0.0, 45.0, false };
    }
}

void AnalyserLevels::clearAll() noexcept
{
    for (size_t s = 0; s < 2; ++s)
    {
        fillFloor (smoothed[s]);
        fillFloor (raw[s]);
        fillFloor (previousRaw[s]);
    }
    fillFloor (hold);
    fillFloor (peak);
    peakValid = false;
}

void AnalyserLevels::applyTraceRequests (int bits, int requestedResolution)
{
    if (bits != 0)
        ++spectraChanges;
    if ((bits & holdClearRequest) != 0)
        holdValid = false;

    if ((bits & resolutionRequest) != 0)
    {
        const auto r = std::clamp (requestedResolution, 0, 1);
        if (r != getResolution())
        {
            resolution.store (r, std::memory_order_relaxed);
            bits |= clearAllRequest;
        }
    }

    if ((bits & clearAllRequest) != 0)
        clearAll();

    if ((bits & holdCopyRequest) != 0)
    {
        hold = smoothed[0];
        holdValid = true;
    }

    if ((bits & peakSeedRequest) != 0)
    {
        peak = smoothed[0];
        peakValid = true;
    }

    if ((bits & peakClearRequest) != 0)
    {
        fillFloor (peak);
        peakValid = false;
    }
}

void AnalyserLevels::analyseFrame (const float* frame, std::vector<float>& target, bool first)
{
    const int n = getFftSize();
    const auto r = static_cast<size_t> (getResolution());
    auto& fft = r == 1 ? fftHighRes : fftStandard;

    // The newest n samples of the frame (at STANDARD its second half), windowed into the
    // transform's input; its bins 0..n/2 are levelled where it leaves them.
    const auto* newest = frame + (AnalyserFeedReader::frameLength - n);

    auto& window = windowCopy[r];
    if (window.empty())
    {
        window.assign (static_cast<size_t> (n), 1.0f);
        juce::dsp::WindowingFunction<float> (static_cast<size_t> (n), juce::dsp::WindowingFunction<float>::blackmanHarris, false)
            .multiplyWithWindowingTable (window.data(), static_cast<size_t> (n));
        double sum = 0.0;
        for (auto w : window)
            sum += static_cast<double> (w);
        windowSum[r] = sum;
    }

    if (readsTheFloor (newest, n))
    {
        // Every bin takes the floor, or keeps what an earlier frame of the tick gave it.
        constexpr auto level = floorDb;
        auto* out = target.data();
        for (int k = 1; k < n / 2; ++k)
            out[k] = first || level > out[k] ? level : out[k];
        return;
    }
    const auto mean = static_cast<float> (windowWeightedSum (newest, window.data(), n, encoding) / windowSum[r]);
    auto* windowed = fft.input();
#if SORBEL_LEVELS_AVX2
    if (useWide (encoding))
        windowFrameWide (newest, window.data(), mean, windowed, n);
    else
#endif
        for (int i = 0; i < n; ++i)
            windowed[i] = (newest[i] - mean) * window[static_cast<size_t> (i)];

    fft.perform();

    binLevels (fft.bins(), target.data(), 1, n / 2, static_cast<float> (20.0 * std::log10 (windowSum[r] / 2.0)), first, encoding);
}

bool AnalyserLevels::readNewFrames (int stream, std::vector<float>& target)
{
    const auto end = feed.frameCounter (stream);
    auto seen = lastSeen[static_cast<size_t> (stream)];
    if (end == seen)
        return false;

    if (end - seen > static_cast<std::uint32_t> (maxFramesPerTick))
        seen = end - static_cast<std::uint32_t> (maxFramesPerTick);

    bool analysed = false;
    for (auto i = seen; i != end; ++i)
    {
        // A frame overwritten or torn while it was copied is dropped. Only the newest samples
        // that the transform takes are copied.
        if (! feed.copyFrame (stream, i, frameBuffer.data(), AnalyserFeedReader::frameLength - getFftSize()))
            continue;

        analyseFrame (frameBuffer.data(), target, ! analysed);
        analysed = true;
    }

    lastSeen[static_cast<size_t> (stream)] = end;
    return analysed;
}

AnalyserLevels::TickResult AnalyserLevels::tick (double nowMs, const TickSettings& settings)
{
    logFpsProbe ("analyser tick", 0.0);

    ++rateCount;
    if (rateWindowStartMs <= 0.0)
        rateWindowStartMs = nowMs;
    else if (nowMs - rateWindowStartMs >= 1000.0)
    {
        tickRate.store (static_cast<float> (rateCount * 1000.0 / (nowMs - rateWindowStartMs)), std::memory_order_relaxed);
        rateCount = 0;
        rateWindowStartMs = nowMs;
    }

    // Bins from N/2 up stay at the floor at every step (raw, smoothed, peak, all at the floor
    // since the last change of resolution cleared them): the steps leave them out.
    const auto active = static_cast<size_t> (getFftSize() / 2);
    const auto ballistics = ballisticsFor (settings.speedIndex);
    if (ballistics.maxOfTwoTicks)
        for (size_t s = 0; s < 2; ++s)
            if (previousBehind[s])
            {
                previousRaw[s] = raw[s];
                previousBehind[s] = false;
            }

    TickResult result;
    result.newOutputFrame = readNewFrames (0, raw[0]);
    result.newInputFrame = readNewFrames (1, raw[1]);
    if (result.newOutputFrame)
        outputFramesAnalysed.fetch_add (1, std::memory_order_relaxed);

    const bool gotFrame[2] = { result.newOutputFrame, result.newInputFrame };
    for (size_t s = 0; s < 2; ++s)
    {
        if (! gotFrame[s])
            continue;

        if (ballistics.maxOfTwoTicks)
        {
            for (size_t k = 0; k < active; ++k)
            {
                const auto current = raw[s][k];
                raw[s][k] = std::max (current, previousRaw[s][k]);
                previousRaw[s][k] = current;
            }
        }
        else
        {
            // Only the speeds that take the maximum of two ticks read the previous levels: the
            // copy waits until one of them is chosen (raw keeps these levels until then).
            previousBehind[s] = true;
        }
    }

    const double dt = std::clamp (nowMs - lastTickMs, 1.0, 100.0);
    lastTickMs = nowMs;

    const auto a = static_cast<float> (1.0 - std::exp (-dt / ballistics.attackMs));
    const auto r = ballistics.releaseMs > 0.0 ? static_cast<float> (1.0 - std::exp (-dt / ballistics.releaseMs)) : 0.0f;
    const auto fallStep = static_cast<float> (ballistics.fallDbPerSecond * dt / 1000.0);
    const auto releaseFloor = static_cast<float> (30.0 * dt / 1000.0);

    double movement = 0.0;
    bool moved = false;
    for (size_t s = 0; s < 2; ++s)
    {
        // The bins that measure movement keep their values from before the step; the step
        // itself then runs without a branch, four bins at a time.
        std::array<float, maxBins / 32> before {};
        auto* sm = smoothed[s].data();
        for (size_t k = 1, j = 0; k < active; k += 32, ++j)
            before[j] = sm[k];
        moved = applyBallistics (sm, raw[s].data(), 1, active, a, r, fallStep, releaseFloor) || moved;
        for (size_t k = 1, j = 0; k < active; k += 32, ++j)
            movement += std::abs (static_cast<double> (sm[k]) - static_cast<double> (before[j]));
    }
    result.movement = movement;
    if (moved)
        ++spectraChanges;

    if (settings.pointerInside || settings.sourceMode == maxHoldSource)
    {
        ++spectraChanges;
        if (! peakValid)
        {
            peak = smoothed[0];
            peakValid = true;
        }
        for (size_t k = 1; k < active; ++k)
            peak[k] = std::max (peak[k], smoothed[0][k]);
    }

    return result;
}

void AnalyserLevels::copySnapshot (Snapshot& out, int sourceMode, bool pointerInside) const noexcept
{
    const auto& primary = (sourceMode == holdSource && holdValid.load()) ? hold : smoothed[0];
    // Bins from N/2 up are at the floor here, and in a snapshot last copied at this resolution.
    const auto fftSize = getFftSize();
    const auto bins = static_cast<std::ptrdiff_t> (out.fftSize == fftSize ? fftSize / 2 : maxBins);
    std::copy (primary.begin(), primary.begin() + bins, out.primary.begin());
    std::copy (smoothed[1].begin(), smoothed[1].begin() + bins, out.secondary.begin());
    std::copy (peak.begin(), peak.begin() + bins, out.peak.begin());
    out.peakValid = peakValid.load();
    out.pointerInside = pointerInside;
    out.fftSize = fftSize;
}
} // namespace sorbel
