#include "dsp/eq/EqBandCascade.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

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

// The wavefront's registers: register r holds bands 2r and 2r + 1, lanes (band 2r first channel,
// band 2r second channel, band 2r + 1 first, band 2r + 1 second). With an odd count the last
// register's upper half is a band of zeros that nothing reads.
template <int Count>
struct Wavefront
{
    static constexpr int registers = (Count + 1) / 2;

    struct alignas (32) Table
    {
        double b0[registers][4], b1[registers][4], b2[registers][4], a1[registers][4], a2[registers][4];
        double trim[registers][4];
        std::uint64_t midSide[registers][4];  // all ones in a mid/side band's lanes
        double band[registers][4];            // each lane's band number, for the edge steps
    };
};

template <int Count>
void fillWavefrontTable (const EqPairBand* bands, typename Wavefront<Count>::Table& table) noexcept
{
    for (int r = 0; r < Wavefront<Count>::registers; ++r)
        for (int q = 0; q < 4; ++q)
        {
            const int j = 2 * r + q / 2, lane = q % 2;
            const bool real = j < Count;
            const auto& s = bands[real ? j : 0].section[lane];
            table.b0[r][q] = real ? s.b0 : 0.0;
            table.b1[r][q] = real ? s.b1 : 0.0;
            table.b2[r][q] = real ? s.b2 : 0.0;
            table.a1[r][q] = real ? s.a1 : 0.0;
            table.a2[r][q] = real ? s.a2 : 0.0;
            table.trim[r][q] = real ? bands[j].trim[lane] : 1.0;
            table.midSide[r][q] = real && bands[j].midSide ? ~std::uint64_t (0) : 0;
            table.band[r][q] = (double) j;
        }
}

// (x0 + x1, x0 - x1) in each half, as sumAndDifference does it in one.
SORBEL_AVX_INLINE __m256d sumAndDifference4 (__m256d x) noexcept
{
    const auto swapped = _mm256_permute_pd (x, 0b0101);
    return _mm256_unpacklo_pd (_mm256_add_pd (x, swapped), _mm256_sub_pd (x, swapped));
}

SORBEL_AVX_INLINE __m256d midSideLanes (const std::uint64_t* lanes) noexcept
{
    return _mm256_castsi256_pd (_mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes)));
}

// One wavefront step: every register's bands take what the band before each gave at the last
// step (band 0 the new pair `in`). Where Edge, the lanes of bands without a sample at this step
// (band j > t, or j <= t - n) keep their states: `t` and `tMinusN` in every lane.
template <int Count, bool AnyMidSide, bool AnyTrim, bool Edge>
SORBEL_AVX_INLINE void wavefrontStep (const typename Wavefront<Count>::Table& k, __m256d* s1, __m256d* s2, __m256d* x, __m128d in,
                                      __m256d t, __m256d tMinusN) noexcept
{
    constexpr int registers = Wavefront<Count>::registers;
    __m256d u[registers];
    u[0] = _mm256_insertf128_pd (_mm256_castpd128_pd256 (in), _mm256_castpd256_pd128 (x[0]), 1);
    for (int r = 1; r < registers; ++r)
        u[r] = _mm256_permute2f128_pd (x[r - 1], x[r], 0x21);

    const auto half = _mm256_set1_pd (0.5);
    for (int r = 0; r < registers; ++r)
    {
        auto v = u[r];
        if constexpr (AnyMidSide)
            v = _mm256_blendv_pd (v, _mm256_mul_pd (sumAndDifference4 (v), half), midSideLanes (k.midSide[r]));
        const auto y = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (k.b0[r]), v), s1[r]);
        const auto nextS1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (k.b1[r]), v),
                                                          _mm256_mul_pd (_mm256_load_pd (k.a1[r]), y)),
                                           s2[r]);
        const auto nextS2 = _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (k.b2[r]), v), _mm256_mul_pd (_mm256_load_pd (k.a2[r]), y));
        if constexpr (Edge)
        {
            const auto band = _mm256_load_pd (k.band[r]);
            const auto keep = _mm256_or_pd (_mm256_cmp_pd (band, t, _CMP_GT_OQ), _mm256_cmp_pd (band, tMinusN, _CMP_LE_OQ));
            s1[r] = _mm256_blendv_pd (nextS1, s1[r], keep);
            s2[r] = _mm256_blendv_pd (nextS2, s2[r], keep);
        }
        else
        {
            s1[r] = nextS1;
            s2[r] = nextS2;
        }
        auto out = y;
        if constexpr (AnyTrim)
            out = _mm256_mul_pd (out, _mm256_load_pd (k.trim[r]));
        if constexpr (AnyMidSide)
            out = _mm256_blendv_pd (out, sumAndDifference4 (out), midSideLanes (k.midSide[r]));
        x[r] = out;
    }
}

// The last band's pair from the registers of the last step.
template <int Count>
SORBEL_AVX_INLINE __m128d lastBand (const __m256d* x) noexcept
{
    constexpr int r = (Count - 1) / 2;
    if constexpr ((Count - 1) % 2 == 0)
        return _mm256_castpd256_pd128 (x[r]);
    else
        return _mm256_extractf128_pd (x[r], 1);
}

SORBEL_AVX_INLINE void storePair (__m128d pair, float* outL, float* outR, int i) noexcept
{
    const auto out = _mm_cvtpd_ps (pair);
    _mm_store_ss (outL + i, out);
    if (outR != nullptr)
        _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
}

SORBEL_AVX_INLINE __m128d loadPair (const float* inL, const float* inR, int i) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));
}

// A step at the block's edges: a pair read while there is one, the last band's pair written
// once it carries a sample.
template <int Count, bool AnyMidSide, bool AnyTrim>
SORBEL_AVX_INLINE void wavefrontEdgeStep (const typename Wavefront<Count>::Table& k, __m256d* s1, __m256d* s2, __m256d* x,
                                          const float* inL, const float* inR, float* outL, float* outR, int t, int n) noexcept
{
    constexpr int lag = Count - 1;
    const auto in = t < n ? loadPair (inL, inR, t) : _mm_setzero_pd();
    wavefrontStep<Count, AnyMidSide, AnyTrim, true> (k, s1, s2, x, in, _mm256_set1_pd ((double) t), _mm256_set1_pd ((double) (t - n)));
    if (t >= lag)
        storePair (lastBand<Count> (x), outL, outR, t - lag);
}

// The Count bands as a wavefront: n + Count - 1 steps, the first and last Count - 1 of them edge
// steps. Sample i leaves the last band at step i + Count - 1; the pair read at step t lies at or
// after every sample written by then, so the output may be the input.
template <int Count, bool AnyMidSide, bool AnyTrim>
__attribute__ ((target ("avx"))) void runWavefront (const EqPairBand* bands, const float* inL, const float* inR, float* outL,
                                                    float* outR, int n) noexcept
{
    constexpr int registers = Wavefront<Count>::registers;
    typename Wavefront<Count>::Table k;
    fillWavefrontTable<Count> (bands, k);

    __m256d s1[registers], s2[registers], x[registers];
    for (int r = 0; r < registers; ++r)
    {
        double a[4] {}, c[4] {};
        for (int q = 0; q < 4; ++q)
            if (const int j = 2 * r + q / 2; j < Count)
            {
                a[q] = bands[j].state[q % 2]->s1;
                c[q] = bands[j].state[q % 2]->s2;
            }
        s1[r] = _mm256_loadu_pd (a);
        s2[r] = _mm256_loadu_pd (c);
        x[r] = _mm256_setzero_pd();
    }

    constexpr int lag = Count - 1;
    const int steps = n + lag;
    int t = 0;
    for (; t < lag && t < steps; ++t)
        wavefrontEdgeStep<Count, AnyMidSide, AnyTrim> (k, s1, s2, x, inL, inR, outL, outR, t, n);
    const auto unused = _mm256_setzero_pd();
    for (; t < n; ++t)
    {
        wavefrontStep<Count, AnyMidSide, AnyTrim, false> (k, s1, s2, x, loadPair (inL, inR, t), unused, unused);
        storePair (lastBand<Count> (x), outL, outR, t - lag);
    }
    for (; t < steps; ++t)
        wavefrontEdgeStep<Count, AnyMidSide, AnyTrim> (k, s1, s2, x, inL, inR, outL, outR, t, n);

    for (int r = 0; r < registers; ++r)
    {
        double a[4], c[4];
        _mm256_storeu_pd (a, s1[r]);
        _mm256_storeu_pd (c, s2[r]);
        for (int q = 0; q < 4; ++q)
            if (const int j = 2 * r + q / 2; j < Count)
            {
                bands[j].state[q % 2]->s1 = a[q];
                bands[j].state[q % 2]->s2 = c[q];
            }
    }
}

template <bool AnyMidSide, bool AnyTrim>
__attribute__ ((target ("avx"))) void runWavefrontOf (int count, const EqPairBand* bands, const float* inL, const float* inR,
                                                      float* outL, float* outR, int n) noexcept
{
    switch (count)
    {
        // One band has nothing to overlap with: the sample-by-sample form in this encoding.
        case 1: runPair<1, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 2: runWavefront<2, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 3: runWavefront<3, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 4: runWavefront<4, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 5: runWavefront<5, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        default: break;
    }
}

void runPairAvx (bool anyMidSide, bool anyTrim, int count, const EqPairBand* bands, const float* inL, const float* inR,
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

void runEqPairBands (const EqPairBand* bands, int count, const float* inL, const float* inR, float* outL, float* outR, int n,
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
