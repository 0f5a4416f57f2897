// The body of the two-meter K-weighting kernel, included by KWeighting.cpp once for each
// encoding with SORBEL_KWEIGHTING_KERNEL (the function's name), SORBEL_KWEIGHTING_LANES (the name
// of its lanes' record, whose steps another loop may also run) and SORBEL_KWEIGHTING_TARGET (its
// target) defined: the same source compiled for AVX and for AVX-512 with the vector-length
// extension (twice the registers, so the loop keeps its constants and states in them instead of
// on the stack). Multiplies and adds stay apart in both (the includer turns contraction off).
// No include guard: meant to be included more than once.

#include "platform/BlockPath.h"

// Lanes: a's left, a's right, b's left, b's right. Contraction is off in the including file, so
// no multiply and add are fused even where the target has the fused forms.
//
// Four samples at a time: each channel's four samples widened to double in one step, then turned
// so that each register holds one sample of all four channels. Each meter's sum takes its left
// and right squares added first (a horizontal add: the same two numbers, so the same sum) and then
// adds that to the running sum, in lanes 0 and 2 of one register. Where the high-pass's outer
// numerator coefficients are 1 (as the design makes them), their multiplies are left out: x * 1
// is x to the bit.
template <bool unitOuterNumerator>
struct SORBEL_KWEIGHTING_LANES
{
    // (Members take the target one by one: a lambda would not inherit the function's AVX target.)
#define SORBEL_MEMBER __attribute__ ((always_inline, target (SORBEL_KWEIGHTING_TARGET))) inline
    // The coefficients, four lanes each (a's twice, then b's twice), in a table the caller keeps:
    // the compiler may hold them in registers, and a loop that needs its registers for states
    // reads them from the table instead (busyAt).
    enum Coefficient { sb0, sb1, sb2, sa1, sa2, hb0, hb1, hb2, ha1, ha2, coefficientCount };
    struct alignas (32) Table
    {
        double lanes[coefficientCount][4];
    };

    KWeightingRun& a;
    KWeightingRun& b;
    const double* table;
    __m256d s1, s2, h1, h2;
    // Lane 0 a's sum, lane 2 b's; lanes 1 and 3 carry a's and b's second sums where they have
    // one (each lane adds the same energies as its neighbour), else copies that are never read.
    __m256d sums;

#define SORBEL_STATES(field) _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a.field)), _mm_loadu_pd (b.field), 1)
    SORBEL_MEMBER SORBEL_KWEIGHTING_LANES (KWeightingRun& first, KWeightingRun& second, Table& coefficients) noexcept
        : a (first), b (second), table (&coefficients.lanes[0][0]),
          s1 (SORBEL_STATES (shelf.s1)), s2 (SORBEL_STATES (shelf.s2)),
          h1 (SORBEL_STATES (highPass.s1)), h2 (SORBEL_STATES (highPass.s2)),
          sums (_mm256_set_pd (b.alsoSum != nullptr ? *b.alsoSum : b.sum, b.sum,
                               a.alsoSum != nullptr ? *a.alsoSum : a.sum, a.sum))
    {
        const KWeightingBiquad* stages[2][2] { { &a.shelf, &a.highPass }, { &b.shelf, &b.highPass } };
        for (int meter = 0; meter < 2; ++meter)
        {
            const auto& shelf = *stages[meter][0];
            const auto& highPass = *stages[meter][1];
            const double values[coefficientCount] { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2,
                                                    highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };
            for (int c = 0; c < coefficientCount; ++c)
                coefficients.lanes[c][2 * meter] = coefficients.lanes[c][2 * meter + 1] = values[c];
        }
    }
#undef SORBEL_STATES

    SORBEL_MEMBER __m256d k (Coefficient c) const noexcept { return _mm256_load_pd (table + 4 * c); }

    // One sample of the four channels: the shelf, then the high-pass and the sums.
    __m256d shelved;
    SORBEL_MEMBER void shelfStep (__m256d x) noexcept
    {
        shelved = _mm256_add_pd (_mm256_mul_pd (k (sb0), x), s1);
        s1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (k (sb1), x), _mm256_mul_pd (k (sa1), shelved)), s2);
        s2 = _mm256_sub_pd (_mm256_mul_pd (k (sb2), x), _mm256_mul_pd (k (sa2), shelved));
    }

    SORBEL_MEMBER void highPassStep() noexcept
    {
        const __m256d y = _mm256_add_pd (unitOuterNumerator ? shelved : _mm256_mul_pd (k (hb0), shelved), h1);
        h1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (k (hb1), shelved), _mm256_mul_pd (k (ha1), y)), h2);
        h2 = _mm256_sub_pd (unitOuterNumerator ? shelved : _mm256_mul_pd (k (hb2), shelved), _mm256_mul_pd (k (ha2), y));
        const __m256d squares = _mm256_mul_pd (y, y);
        sums = _mm256_add_pd (sums, _mm256_hadd_pd (squares, squares));
    }

    SORBEL_MEMBER void step (__m256d x) noexcept
    {
        shelfStep (x);
        highPassStep();
    }

    // Samples i to i + 3, each register one sample of the four channels.
    __m256d held[4];
    SORBEL_MEMBER void readFour (int i) noexcept
    {
        const __m256d aL = _mm256_cvtps_pd (_mm_loadu_ps (a.left + i)), aR = _mm256_cvtps_pd (_mm_loadu_ps (a.right + i));
        const __m256d bL = _mm256_cvtps_pd (_mm_loadu_ps (b.left + i)), bR = _mm256_cvtps_pd (_mm_loadu_ps (b.right + i));
        const __m256d aEven = _mm256_unpacklo_pd (aL, aR), aOdd = _mm256_unpackhi_pd (aL, aR);   // samples 0 and 2, 1 and 3
        const __m256d bEven = _mm256_unpacklo_pd (bL, bR), bOdd = _mm256_unpackhi_pd (bL, bR);
        held[0] = _mm256_permute2f128_pd (aEven, bEven, 0x20);
        held[1] = _mm256_permute2f128_pd (aOdd, bOdd, 0x20);
        held[2] = _mm256_permute2f128_pd (aEven, bEven, 0x31);
        held[3] = _mm256_permute2f128_pd (aOdd, bOdd, 0x31);
    }

    // Samples i to i + 3.
    SORBEL_MEMBER void four (int i) noexcept
    {
        const __m256d aL = _mm256_cvtps_pd (_mm_loadu_ps (a.left + i)), aR = _mm256_cvtps_pd (_mm_loadu_ps (a.right + i));
        const __m256d bL = _mm256_cvtps_pd (_mm_loadu_ps (b.left + i)), bR = _mm256_cvtps_pd (_mm_loadu_ps (b.right + i));
        const __m256d aEven = _mm256_unpacklo_pd (aL, aR), aOdd = _mm256_unpackhi_pd (aL, aR);   // samples 0 and 2, 1 and 3
        const __m256d bEven = _mm256_unpacklo_pd (bL, bR), bOdd = _mm256_unpackhi_pd (bL, bR);
        step (_mm256_permute2f128_pd (aEven, bEven, 0x20));
        step (_mm256_permute2f128_pd (aOdd, bOdd, 0x20));
        step (_mm256_permute2f128_pd (aEven, bEven, 0x31));
        step (_mm256_permute2f128_pd (aOdd, bOdd, 0x31));
    }

    // Sample i of the four channels.
    SORBEL_MEMBER __m256d sampleAt (int i) const noexcept
    {
        const __m128 pairA = _mm_unpacklo_ps (_mm_load_ss (a.left + i), _mm_load_ss (a.right + i));
        const __m128 pairB = _mm_unpacklo_ps (_mm_load_ss (b.left + i), _mm_load_ss (b.right + i));
        return _mm256_cvtps_pd (_mm_movelh_ps (pairA, pairB));
    }

    // Sample i alone.
    SORBEL_MEMBER void one (int i) noexcept { step (sampleAt (i)); }

    // As work beside the half-band peak kernels (HalfBandPeakKernels.h). The AVX kernel: sample
    // i after its step, b's from the pair the kernel read (it runs the meters beside it only where
    // b reads the samples the peak reads), with the coefficients read from the table each time,
    // so that the registers hold the states of both loops. The AVX-512 kernel: held sample k's
    // shelf before its step, its high-pass between the step's even and odd samples.
    SORBEL_MEMBER void busyAt (int i, __m128 pairOfB) noexcept
    {
        asm ("" : "+r"(table));
        const __m128 pairOfA = _mm_unpacklo_ps (_mm_load_ss (a.left + i), _mm_load_ss (a.right + i));
        step (_mm256_cvtps_pd (_mm_movelh_ps (pairOfA, pairOfB)));
    }
    SORBEL_MEMBER void firstPart (int k) noexcept { shelfStep (held[k]); }
    SORBEL_MEMBER void secondPart (int) noexcept { highPassStep(); }

    // The states and sums back into the runs.
    SORBEL_MEMBER void finish() noexcept
    {
#define SORBEL_STORE(v, field) \
    _mm_storeu_pd (a.field, _mm256_castpd256_pd128 (v)); \
    _mm_storeu_pd (b.field, _mm256_extractf128_pd (v, 1))
        SORBEL_STORE (s1, shelf.s1);
        SORBEL_STORE (s2, shelf.s2);
        SORBEL_STORE (h1, highPass.s1);
        SORBEL_STORE (h2, highPass.s2);
#undef SORBEL_STORE
        const __m128d low = _mm256_castpd256_pd128 (sums), high = _mm256_extractf128_pd (sums, 1);
        a.sum = _mm_cvtsd_f64 (low);
        b.sum = _mm_cvtsd_f64 (high);
        if (a.alsoSum != nullptr)
            *a.alsoSum = _mm_cvtsd_f64 (_mm_unpackhi_pd (low, low));
        if (b.alsoSum != nullptr)
            *b.alsoSum = _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
    }
#undef SORBEL_MEMBER
};

template <bool unitOuterNumerator>
SORBEL_BLOCK_PATH __attribute__ ((target (SORBEL_KWEIGHTING_TARGET))) void SORBEL_KWEIGHTING_KERNEL (KWeightingRun& a, KWeightingRun& b, int n) noexcept
{
    typename SORBEL_KWEIGHTING_LANES<unitOuterNumerator>::Table table;
    SORBEL_KWEIGHTING_LANES<unitOuterNumerator> lanes (a, b, table);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        lanes.four (i);
    for (; i < n; ++i)
        lanes.one (i);
    lanes.finish();
}
