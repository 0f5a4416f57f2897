#include "dsp/eq/EqBandCascade.h"
#include "platform/BlockPath.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace sorbel
{
namespace
{
// One band's coefficients in the lanes of a register: the first channel's in lane 0.
struct PairRegisters
{
    __m128d b0, b1, b2, a1, a2, trim;
    bool midSide;
};

PairRegisters pairRegisters (const EqPairBand& band) noexcept
{
    const auto& first = band.section[0];
    const auto& second = band.section[1];
    return { _mm_set_pd (second.b0, first.b0), _mm_set_pd (second.b1, first.b1), _mm_set_pd (second.b2, first.b2),
             _mm_set_pd (second.a1, first.a1), _mm_set_pd (second.a2, first.a2), _mm_set_pd (band.trim[1], band.trim[0]),
             band.midSide };
}

// (x0 + x1, x0 - x1), as l + r and l - r are computed one channel at a time.
inline __m128d sumAndDifference (__m128d x) noexcept
{
    const auto swapped = _mm_shuffle_pd (x, x, 1);
    return _mm_unpacklo_pd (_mm_add_pd (x, swapped), _mm_sub_pd (x, swapped));
}

// Runs Count bands in order over a pair of channels, sample by sample, with the states in
// registers. Without a mid/side band the sum and difference are not tested for; without a trim
// (every trim exactly 1, which a product would return unchanged) none is applied.
template <int Count, bool AnyMidSide, bool AnyTrim>
[[gnu::always_inline]] inline void runPair (const EqPairBand* bands, const float* inL, const float* inR, float* outL, float* outR,
                                            int n) noexcept
{
    PairRegisters k[Count];
    __m128d s1[Count], s2[Count];
    for (int j = 0; j < Count; ++j)
    {
        k[j] = pairRegisters (bands[j]);
        s1[j] = _mm_set_pd (bands[j].state[1]->s1, bands[j].state[0]->s1);
        s2[j] = _mm_set_pd (bands[j].state[1]->s2, bands[j].state[0]->s2);
    }

    const auto half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));
        for (int j = 0; j < Count; ++j)
        {
            const auto& b = k[j];
            auto u = x;
            if constexpr (AnyMidSide)
                if (b.midSide)
                    u = _mm_mul_pd (sumAndDifference (x), half);
            const auto y = _mm_add_pd (_mm_mul_pd (b.b0, u), s1[j]);
            s1[j] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b.b1, u), _mm_mul_pd (b.a1, y)), s2[j]);
            s2[j] = _mm_sub_pd (_mm_mul_pd (b.b2, u), _mm_mul_pd (b.a2, y));
            x = y;
            if constexpr (AnyTrim)
                x = _mm_mul_pd (x, b.trim);
            if constexpr (AnyMidSide)
                if (b.midSide)
                    x = sumAndDifference (x);
        }
        const auto out = _mm_cvtpd_ps (x);
        _mm_store_ss (outL + i, out);
        if (outR != nullptr)
            _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
    }

    for (int j = 0; j < Count; ++j)
    {
        alignas (16) double a[2], c[2];
        _mm_store_pd (a, s1[j]);
        _mm_store_pd (c, s2[j]);
        for (int lane = 0; lane < 2; ++lane)
        {
            bands[j].state[lane]->s1 = a[lane];
            bands[j].state[lane]->s2 = c[lane];
        }
    }
}

template <bool AnyMidSide, bool AnyTrim>
[[gnu::always_inline]] inline void runPairOf (int count, const EqPairBand* bands, const float* inL, const float* inR, float* outL,
                                              float* outR, int n) noexcept
{
    static_assert (eqMaxPairBands == 5, "runPairOf instantiates every band count");
    switch (count)
    {
        case 1: runPair<1, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 2: runPair<2, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 3: runPair<3, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 4: runPair<4, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 5: runPair<5, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        default: break;
    }
}

void runPairBaseline (bool anyMidSide, bool anyTrim, int count, const EqPairBand* bands, const float* inL, const float* inR,
                      float* outL, float* outR, int n) noexcept
{
    if (anyMidSide)
        anyTrim ? runPairOf<true, true> (count, bands, inL, inR, outL, outR, n)
                : runPairOf<true, false> (count, bands, inL, inR, outL, outR, n);
    else
        anyTrim ? runPairOf<false, true> (count, bands, inL, inR, outL, outR, n)
                : runPairOf<false, false> (count, bands, inL, inR, outL, outR, n);
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_EQ_BANDS_AVX 1
 #define SORBEL_AVX_INLINE __attribute__ ((always_inline, target ("avx"))) inline

// The wavefront's registers, each two bands of both channels (lanes: a band's first channel, its
// second, the other band's first, its second): bands 0 and 2 in register 0, 1 and 3 in register
// 1, band 4 in the lower half of register 2. Band 1 then reads band 0 and band 3 band 2 where
// they lie, from the other register's same lanes; only band 2 (band 1's output moved up) and
// band 4 (band 3's moved down) need a lane move. The halves without a band have coefficients of
// zero, and nothing reads them. The coefficients stay in memory (the loop reads them as operands); the states
// and the last step's outputs pass through the table between the edge steps and the loop.
constexpr int bandRegister (int j) noexcept { return j < 4 ? j % 2 : 2; }
constexpr int bandLane (int j) noexcept { return j < 4 ? 2 * (j / 2) : 0; }
constexpr int wavefrontRegisters (int count) noexcept { return count <= 1 ? 1 : count <= 4 ? 2 : 3; }
constexpr int maxWavefrontRegisters = wavefrontRegisters (eqMaxPairBands);
static_assert (eqMaxPairBands <= 5, "the layout places five bands");

struct alignas (32) WavefrontTable
{
    double b0[maxWavefrontRegisters][4], b1[maxWavefrontRegisters][4], b2[maxWavefrontRegisters][4];
    double a1[maxWavefrontRegisters][4], a2[maxWavefrontRegisters][4];
    double trim[maxWavefrontRegisters][4];
    std::uint64_t midSide[maxWavefrontRegisters][4];  // all ones in a mid/side band's lanes
    double s1[maxWavefrontRegisters][4], s2[maxWavefrontRegisters][4], x[maxWavefrontRegisters][4];
};

// The bands' coefficients and states into the table; the outputs of the step before the first are zero.
[[gnu::noipa]] SORBEL_BLOCK_PATH void fillWavefrontTable (const EqPairBand* bands, int count, WavefrontTable& table) noexcept
{
    std::memset (&table, 0, sizeof (table));
    for (auto& lanes : table.trim)
        for (auto& trim : lanes)
            trim = 1.0;
    for (int j = 0; j < count; ++j)
        for (int lane = 0; lane < 2; ++lane)
        {
            const int r = bandRegister (j), q = bandLane (j) + lane;
            const auto& s = bands[j].section[lane];
            table.b0[r][q] = s.b0;
            table.b1[r][q] = s.b1;
            table.b2[r][q] = s.b2;
            table.a1[r][q] = s.a1;
            table.a2[r][q] = s.a2;
            table.trim[r][q] = bands[j].trim[lane];
            table.midSide[r][q] = bands[j].midSide ? ~std::uint64_t (0) : 0;
            table.s1[r][q] = bands[j].state[lane]->s1;
            table.s2[r][q] = bands[j].state[lane]->s2;
        }
}

[[gnu::noipa]] SORBEL_BLOCK_PATH void storeWavefrontStates (const EqPairBand* bands, int count, const WavefrontTable& table) noexcept
{
    for (int j = 0; j < count; ++j)
        for (int lane = 0; lane < 2; ++lane)
        {
            const int r = bandRegister (j), q = bandLane (j) + lane;
            bands[j].state[lane]->s1 = table.s1[r][q];
            bands[j].state[lane]->s2 = table.s2[r][q];
        }
}

// (x0 + x1, x0 - x1) in each half, as sumAndDifference does it in one.
SORBEL_AVX_INLINE __m256d sumAndDifference4 (__m256d x) noexcept
{
    const auto swapped = _mm256_permute_pd (x, 0b0101);
    return _mm256_unpacklo_pd (_mm256_add_pd (x, swapped), _mm256_sub_pd (x, swapped));
}

SORBEL_AVX_INLINE __m256d laneMask (const std::uint64_t* lanes) noexcept
{
    return _mm256_castsi256_pd (_mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes)));
}

// One wavefront step: every register's bands take what the band before each gave at the last
// step (band 0 the new pair `in`).
template <int Count, bool AnyMidSide, bool AnyTrim>
SORBEL_AVX_INLINE void wavefrontStep (const WavefrontTable& k, __m256d* s1, __m256d* s2, __m256d* x, __m128d in) noexcept
{
    constexpr int registers = wavefrontRegisters (Count);
    __m256d u[registers];
    u[0] = _mm256_insertf128_pd (_mm256_castpd128_pd256 (in), _mm256_castpd256_pd128 (x[1]), 1);
    u[1] = x[0];
    if constexpr (registers > 2)
        u[2] = _mm256_permute2f128_pd (x[1], x[1], 0x81);

    const auto half = _mm256_set1_pd (0.5);
    for (int r = 0; r < registers; ++r)
    {
        auto v = u[r];
        if constexpr (AnyMidSide)
            v = _mm256_blendv_pd (v, _mm256_mul_pd (sumAndDifference4 (v), half), laneMask (k.midSide[r]));
        const auto y = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (k.b0[r]), v), s1[r]);
        const auto nextS1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (k.b1[r]), v),
                                                          _mm256_mul_pd (_mm256_load_pd (k.a1[r]), y)),
                                           s2[r]);
        const auto nextS2 = _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (k.b2[r]), v), _mm256_mul_pd (_mm256_load_pd (k.a2[r]), y));
        s1[r] = nextS1;
        s2[r] = nextS2;
        auto out = y;
        if constexpr (AnyTrim)
            out = _mm256_mul_pd (out, _mm256_load_pd (k.trim[r]));
        if constexpr (AnyMidSide)
            out = _mm256_blendv_pd (out, sumAndDifference4 (out), laneMask (k.midSide[r]));
        x[r] = out;
    }
}

// The last band's pair from the registers of the last step.
template <int Count>
SORBEL_AVX_INLINE __m128d lastBand (const __m256d* x) noexcept
{
    constexpr int r = bandRegister (Count - 1);
    if constexpr (bandLane (Count - 1) == 0)
        return _mm256_castpd256_pd128 (x[r]);
    else
        return _mm256_extractf128_pd (x[r], 1);
}

// The second lane first: where there is no second channel, outR is outL, and the first lane's
// value then lands over it (no test per sample).
SORBEL_AVX_INLINE void storePair (__m128d pair, float* outL, float* outR, int i) noexcept
{
    const auto out = _mm_cvtpd_ps (pair);
    _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
    _mm_store_ss (outL + i, out);
}

SORBEL_AVX_INLINE __m128d loadPair (const float* inL, const float* inR, int i) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));
}

// Steps from..to - 1 at the block's edges, on the states and outputs in the table, one band at a
// time: at step t the bands that have a sample (t - n < j <= t) take, from the last band down,
// what the band before each gave at step t - 1, in the pair form's operations (a trim of 1 leaves
// a product unchanged). A pair is read while there is one, the last band's written once it
// carries a sample. One short loop for every band count, out of the loop's function.
SORBEL_BLOCK_PATH __attribute__ ((noipa, target ("avx"))) void wavefrontEdgeSteps (WavefrontTable& k, int count, const float* inL, const float* inR,
                                                                    float* outL, float* outR, int from, int to, int n) noexcept
{
    const int lag = count - 1;
    const auto half = _mm_set1_pd (0.5);
    auto lanes = [] (double (*row)[4], int j) noexcept { return row[bandRegister (j)] + bandLane (j); };

    for (int t = from; t < to; ++t)
    {
        const int first = t - n + 1 > 0 ? t - n + 1 : 0;
        for (int j = t < lag ? t : lag; j >= first; --j)
        {
            auto u = j == 0 ? loadPair (inL, inR, t) : _mm_load_pd (lanes (k.x, j - 1));
            const bool midSide = k.midSide[bandRegister (j)][bandLane (j)] != 0;
            if (midSide)
                u = _mm_mul_pd (sumAndDifference (u), half);
            double* s1 = lanes (k.s1, j);
            double* s2 = lanes (k.s2, j);
            const auto y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (lanes (k.b0, j)), u), _mm_load_pd (s1));
            _mm_store_pd (s1, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (lanes (k.b1, j)), u),
                                                      _mm_mul_pd (_mm_load_pd (lanes (k.a1, j)), y)),
                                          _mm_load_pd (s2)));
            _mm_store_pd (s2, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (lanes (k.b2, j)), u), _mm_mul_pd (_mm_load_pd (lanes (k.a2, j)), y)));
            auto out = _mm_mul_pd (y, _mm_load_pd (lanes (k.trim, j)));
            if (midSide)
                out = sumAndDifference (out);
            _mm_store_pd (lanes (k.x, j), out);
        }
        if (t >= lag)
            storePair (_mm_load_pd (lanes (k.x, lag)), outL, outR, t - lag);
    }
}

// Steps from..to - 1 where every band has a sample (Count - 1 <= t < n), with the states and
// outputs in registers: the table's on entry, back into it on exit.
template <int Count, bool AnyMidSide, bool AnyTrim>
SORBEL_BLOCK_PATH __attribute__ ((noinline, target ("avx"))) void wavefrontSteps (WavefrontTable& k, const float* inL, const float* inR, float* outL,
                                                                float* outR, int from, int to) noexcept
{
    constexpr int registers = wavefrontRegisters (Count);
    constexpr int lag = Count - 1;
    __m256d s1[registers], s2[registers], x[registers];
    for (int r = 0; r < registers; ++r)
    {
        s1[r] = _mm256_load_pd (k.s1[r]);
        s2[r] = _mm256_load_pd (k.s2[r]);
        x[r] = _mm256_load_pd (k.x[r]);
    }
    for (int t = from; t < to; ++t)
    {
        wavefrontStep<Count, AnyMidSide, AnyTrim> (k, s1, s2, x, loadPair (inL, inR, t));
        storePair (lastBand<Count> (x), outL, outR, t - lag);
    }
    for (int r = 0; r < registers; ++r)
    {
        _mm256_store_pd (k.s1[r], s1[r]);
        _mm256_store_pd (k.s2[r], s2[r]);
        _mm256_store_pd (k.x[r], x[r]);
    }
}

template <bool AnyMidSide, bool AnyTrim>
using WavefrontStepsFunction = decltype (&wavefrontSteps<3, AnyMidSide, AnyTrim>);

// The bands as a wavefront: n + count - 1 steps, the first and last count - 1 of them edge steps.
// Sample i leaves the last band at step i + count - 1; the pair read at step t lies at or after
// every sample written by then, so the output may be the input.
template <bool AnyMidSide, bool AnyTrim>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) void runWavefront (int count, const EqPairBand* bands, const float* inL, const float* inR,
                                                    float* outL, float* outR, int n) noexcept
{
    static_assert (eqMaxPairBands == 5, "a steps function for every band count from 3");
    static constexpr WavefrontStepsFunction<AnyMidSide, AnyTrim> steady[] = { wavefrontSteps<3, AnyMidSide, AnyTrim>,
                                                                              wavefrontSteps<4, AnyMidSide, AnyTrim>,
                                                                              wavefrontSteps<5, AnyMidSide, AnyTrim> };

    WavefrontTable k;
    fillWavefrontTable (bands, count, k);
    if (outR == nullptr)
        outR = outL;
    const int lag = count - 1;
    const int steps = n + lag;
    wavefrontEdgeSteps (k, count, inL, inR, outL, outR, 0, lag, n);
    if (n > lag)
        steady[count - 3] (k, inL, inR, outL, outR, lag, n);
    wavefrontEdgeSteps (k, count, inL, inR, outL, outR, n > lag ? n : lag, steps, n);
    storeWavefrontStates (bands, count, k);
}

template <bool AnyMidSide, bool AnyTrim>
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) void runWavefrontOf (int count, const EqPairBand* bands, const float* inL, const float* inR,
                                                      float* outL, float* outR, int n) noexcept
{
    // One or two bands the processor overlaps well enough sample by sample (measured: two bands
    // as a wavefront, in two half-filled registers, took 5 % longer): that form in this encoding.
    if (count == 1)
        runPair<1, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n);
    else if (count == 2)
        runPair<2, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n);
    else
        runWavefront<AnyMidSide, AnyTrim> (count, bands, inL, inR, outL, outR, n);
}

SORBEL_BLOCK_PATH void runPairAvx (bool anyMidSide, bool anyTrim, int count, const EqPairBand* bands, const float* inL, const float* inR,
                 float* outL, float* outR, int n) noexcept
{
    if (anyMidSide)
        anyTrim ? runWavefrontOf<true, true> (count, bands, inL, inR, outL, outR, n)
                : runWavefrontOf<true, false> (count, bands, inL, inR, outL, outR, n);
    else
        anyTrim ? runWavefrontOf<false, true> (count, bands, inL, inR, outL, outR, n)
                : runWavefrontOf<false, false> (count, bands, inL, inR, outL, outR, n);
}
 #undef SORBEL_AVX_INLINE
#endif
} // namespace

SORBEL_BLOCK_PATH void runEqPairBands (const EqPairBand* bands, int count, const float* inL, const float* inR, float* outL, float* outR, int n,
                     Encoding widest) noexcept
{
    if (count <= 0 || count > eqMaxPairBands || n <= 0)
        return;

    bool anyMidSide = false, anyTrim = false;
    for (int j = 0; j < count; ++j)
    {
        anyMidSide = anyMidSide || bands[j].midSide;
        anyTrim = anyTrim || bands[j].trim[0] != 1.0 || bands[j].trim[1] != 1.0;
    }
    if (inR == nullptr)
        inR = inL;

#if SORBEL_EQ_BANDS_AVX
    if (widestEncodingUpTo (widest, false) != Encoding::sse2)
    {
        runPairAvx (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
        return;
    }
#else
    (void) widest;
#endif
    runPairBaseline (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
}
} // namespace sorbel
