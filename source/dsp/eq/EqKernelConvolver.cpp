#include "dsp/eq/EqKernelConvolver.h"

#include "platform/BlockPath.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
 #include <immintrin.h>
 #define SORBEL_EQ_SSE 1
#endif

namespace sorbel
{
namespace
{
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_EQ_AVX 1
// The same sums as the four-lane passes below, eight lanes wide: each output still adds its taps
// one after the other from the first, with separate multiplies and adds (no fused multiply-add,
// which rounds differently), so every CPU gives the same bits.
__attribute__ ((target ("avx"))) int kernelDotProductsWide (const float* kernel, int taps, const float* work, float* out,
                                                           int n, bool accumulate) noexcept
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
    {
        auto acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
        const float* w = work + i;
        for (int k = 0; k < taps; ++k)
        {
            const auto c = _mm256_broadcast_ss (kernel + k);
            acc0 = _mm256_add_ps (acc0, _mm256_mul_ps (c, _mm256_loadu_ps (w + k)));
            acc1 = _mm256_add_ps (acc1, _mm256_mul_ps (c, _mm256_loadu_ps (w + k + 8)));
            acc2 = _mm256_add_ps (acc2, _mm256_mul_ps (c, _mm256_loadu_ps (w + k + 16)));
            acc3 = _mm256_add_ps (acc3, _mm256_mul_ps (c, _mm256_loadu_ps (w + k + 24)));
        }
        if (accumulate)
        {
            acc0 = _mm256_add_ps (acc0, _mm256_loadu_ps (out + i));
            acc1 = _mm256_add_ps (acc1, _mm256_loadu_ps (out + i + 8));
            acc2 = _mm256_add_ps (acc2, _mm256_loadu_ps (out + i + 16));
            acc3 = _mm256_add_ps (acc3, _mm256_loadu_ps (out + i + 24));
        }
        _mm256_storeu_ps (out + i, acc0);
        _mm256_storeu_ps (out + i + 8, acc1);
        _mm256_storeu_ps (out + i + 16, acc2);
        _mm256_storeu_ps (out + i + 24, acc3);
    }
    for (; i + 8 <= n; i += 8)
    {
        auto acc = _mm256_setzero_ps();
        for (int k = 0; k < taps; ++k)
            acc = _mm256_add_ps (acc, _mm256_mul_ps (_mm256_broadcast_ss (kernel + k), _mm256_loadu_ps (work + i + k)));
        if (accumulate)
            acc = _mm256_add_ps (acc, _mm256_loadu_ps (out + i));
        _mm256_storeu_ps (out + i, acc);
    }
    return i;
}

// Fused multiply-adds, sixty-four outputs per pass: one broadcast tap feeds eight independent
// sums, and each output still adds its taps one after the other from the first. Every product is
// added unrounded, so these sums differ from the unfused passes' by float rounding only.
SORBEL_BLOCK_PATH __attribute__ ((target ("avx2,fma"))) int kernelDotProductsFused (const float* kernel, int taps, const float* work, float* out,
                                                                                    int n, bool accumulate) noexcept
{
    int i = 0;
    for (; i + 64 <= n; i += 64)
    {
        __m256 acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        const float* w = work + i;
        // Four taps a step (taps is a multiple of 4): one loop count for 32 multiply-adds.
        for (int k = 0; k < taps; k += 4)
            for (int t = k; t < k + 4; ++t)
            {
                const auto c = _mm256_broadcast_ss (kernel + t);
                for (int v = 0; v < 8; ++v)
                    acc[v] = _mm256_fmadd_ps (c, _mm256_loadu_ps (w + t + 8 * v), acc[v]);
            }
        for (int v = 0; v < 8; ++v)
        {
            if (accumulate)
                acc[v] = _mm256_add_ps (acc[v], _mm256_loadu_ps (out + i + 8 * v));
            _mm256_storeu_ps (out + i + 8 * v, acc[v]);
        }
    }
    for (; i + 8 <= n; i += 8)
    {
        auto acc = _mm256_setzero_ps();
        for (int k = 0; k < taps; ++k)
            acc = _mm256_fmadd_ps (_mm256_broadcast_ss (kernel + k), _mm256_loadu_ps (work + i + k), acc);
        if (accumulate)
            acc = _mm256_add_ps (acc, _mm256_loadu_ps (out + i));
        _mm256_storeu_ps (out + i, acc);
    }
    return i;
}

// The head's sums the other way round, 8 x Vectors outputs a pass: a step takes the input sample
// each eight-output vector meets next (broadcast) and the eight taps that meet it (one load from
// the taps in natural order), so the input is never read in vectors that straddle cache lines.
// Output i + l meets tap j - l at step j: each output still adds its taps one after the other from
// the first, fused, from zero, as kernelDotProductsFused does; the lanes a step does not reach (the
// first and last seven steps) keep their sums.
template <int Vectors>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void headPass (const float* natural, const float* w, float* out,
                                                                         bool accumulate) noexcept
{
    constexpr int taps = EqTailSpectra::headTaps;
    __m256 acc[Vectors];
    for (auto& a : acc)
        a = _mm256_setzero_ps();
    const auto lane = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    // Step j's taps: lane l holds tap j - l, natural[taps - 1 - j + l].
    const float* last = natural + taps - 1;
    int j = 0;
    // (The edge steps as loops: unrolled, they would triple the code a cold block fetches.)
#pragma GCC unroll 1
    for (; j < 7; ++j)
    {
        const auto reached = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (j + 1), lane));
        const auto k = _mm256_loadu_ps (last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm256_blendv_ps (acc[v], _mm256_fmadd_ps (_mm256_broadcast_ss (w + 8 * v + j), k, acc[v]), reached);
    }
    for (; j < taps; ++j)
    {
        const auto k = _mm256_loadu_ps (last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm256_fmadd_ps (_mm256_broadcast_ss (w + 8 * v + j), k, acc[v]);
    }
#pragma GCC unroll 1
    for (; j < taps + 7; ++j)
    {
        const auto reached = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (lane, _mm256_set1_epi32 (j - taps)));
        const auto k = _mm256_loadu_ps (last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm256_blendv_ps (acc[v], _mm256_fmadd_ps (_mm256_broadcast_ss (w + 8 * v + j), k, acc[v]), reached);
    }
    for (int v = 0; v < Vectors; ++v)
    {
        if (accumulate)
            acc[v] = _mm256_add_ps (acc[v], _mm256_loadu_ps (out + 8 * v));
        _mm256_storeu_ps (out + 8 * v, acc[v]);
    }
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx2,fma"))) int headDotProductsFused (const float* natural, const float* work, float* out, int n,
                                                                                  bool accumulate) noexcept
{
    int i = 0;
    for (; i + 64 <= n; i += 64)
        headPass<8> (natural, work + i, out + i, accumulate);
    for (; i + 8 <= n; i += 8)
        headPass<1> (natural, work + i, out + i, accumulate);
    return i;
}

// Sixteen lanes: the same fused sums as the pass above, each output adding its taps one after the
// other from the first. The input is read once per sixteen taps, sixteen floats at a time, and
// the fifteen windows between two such vectors are shifted out of them in registers (one vector
// load per sixteen multiply-adds instead of one each, and no load straddling a cache line).
template <int Vectors, int Shift>
__attribute__ ((target ("avx512f"), always_inline)) inline void addShiftedTap (float tap, const __m512* blocks, __m512* acc) noexcept
{
    const auto c = _mm512_set1_ps (tap);
    for (int v = 0; v < Vectors; ++v)
    {
        if constexpr (Shift == 0)
            acc[v] = _mm512_fmadd_ps (c, blocks[v], acc[v]);
        else
            // (The zero-masked form with every lane kept: the plain one trips GCC 12's
            // uninitialised-value warning inside its own header.)
            acc[v] = _mm512_fmadd_ps (c,
                                      _mm512_castsi512_ps (_mm512_maskz_alignr_epi32 (0xffff, _mm512_castps_si512 (blocks[v + 1]),
                                                                                      _mm512_castps_si512 (blocks[v]), Shift)),
                                      acc[v]);
    }
}

template <int Vectors, int... Shifts>
__attribute__ ((target ("avx512f"), always_inline)) inline void addSixteenTaps (const float* taps, const __m512* blocks, __m512* acc,
                                                                              std::integer_sequence<int, Shifts...>) noexcept
{
    (addShiftedTap<Vectors, Shifts> (taps[Shifts], blocks, acc), ...);
}

// 16 x Vectors outputs from out + 0; taps is a multiple of 16.
template <int Vectors>
__attribute__ ((target ("avx512f"), always_inline)) inline void fused16Pass (const float* kernel, int taps, const float* w, float* out,
                                                                           bool accumulate) noexcept
{
    __m512 acc[Vectors];
    for (auto& a : acc)
        a = _mm512_setzero_ps();
    for (int k = 0; k < taps; k += 16)
    {
        __m512 blocks[Vectors + 1];
        for (int v = 0; v < Vectors; ++v)
            blocks[v] = _mm512_loadu_ps (w + k + 16 * v);
        // The last float of the last vector is never shifted in (and may lie past the input).
        blocks[Vectors] = _mm512_maskz_loadu_ps (0x7fff, w + k + 16 * Vectors);
        addSixteenTaps<Vectors> (kernel + k, blocks, acc, std::make_integer_sequence<int, 16> {});
    }
    for (int v = 0; v < Vectors; ++v)
    {
        if (accumulate)
            acc[v] = _mm512_add_ps (acc[v], _mm512_loadu_ps (out + 16 * v));
        _mm512_storeu_ps (out + 16 * v, acc[v]);
    }
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx512f"))) int kernelDotProductsFused16 (const float* kernel, int taps, const float* work, float* out,
                                                                                     int n, bool accumulate) noexcept
{
    if (taps % 16 != 0)
        return 0;
    int i = 0;
    for (; i + 128 <= n; i += 128)
        fused16Pass<8> (kernel, taps, work + i, out + i, accumulate);
    for (; i + 16 <= n; i += 16)
        fused16Pass<1> (kernel, taps, work + i, out + i, accumulate);
    return i;
}

// The head's sums sixteen lanes wide the same way round as headPass, 16 x Vectors outputs a pass:
// each step broadcasts the input sample each sixteen-output vector meets next and loads the
// sixteen taps that meet it, with no shuffles; the lanes a step does not reach (the first and last
// fifteen steps) are masked out of the load and the multiply-add. Each output adds its taps one
// after the other from the first, fused, from zero: the sums of kernelDotProductsFused16 to the
// bit. Sixteen vectors a pass keep sixteen independent sums in flight.
template <int Vectors>
__attribute__ ((target ("avx512f"), always_inline)) inline void headPass16 (const float* natural, const float* w, float* out,
                                                                          bool accumulate) noexcept
{
    constexpr int taps = EqTailSpectra::headTaps;
    constexpr int lanes = 16;
    __m512 acc[Vectors];
    for (auto& a : acc)
        a = _mm512_setzero_ps();
    // Step j's taps: lane l holds tap j - l, natural[taps - 1 - j + l].
    const float* last = natural + taps - 1;
    int j = 0;
#pragma GCC unroll 1
    for (; j < lanes - 1; ++j)
    {
        const auto reached = static_cast<__mmask16> ((2u << j) - 1u);
        const auto k = _mm512_maskz_loadu_ps (reached, last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm512_mask3_fmadd_ps (_mm512_set1_ps (w[lanes * v + j]), k, acc[v], reached);
    }
    for (; j < taps; ++j)
    {
        const auto k = _mm512_loadu_ps (last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm512_fmadd_ps (_mm512_set1_ps (w[lanes * v + j]), k, acc[v]);
    }
#pragma GCC unroll 1
    for (; j < taps + lanes - 1; ++j)
    {
        const auto reached = static_cast<__mmask16> (0xffffu << (j - taps + 1));
        const auto k = _mm512_maskz_loadu_ps (reached, last - j);
        for (int v = 0; v < Vectors; ++v)
            acc[v] = _mm512_mask3_fmadd_ps (_mm512_set1_ps (w[lanes * v + j]), k, acc[v], reached);
    }
    for (int v = 0; v < Vectors; ++v)
    {
        if (accumulate)
            acc[v] = _mm512_add_ps (acc[v], _mm512_loadu_ps (out + lanes * v));
        _mm512_storeu_ps (out + lanes * v, acc[v]);
    }
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx512f"))) int headDotProductsFused16 (const float* natural, const float* work, float* out, int n,
                                                                                   bool accumulate) noexcept
{
    int i = 0;
    for (; i + 256 <= n; i += 256)
        headPass16<16> (natural, work + i, out + i, accumulate);
    for (; i + 16 <= n; i += 16)
        headPass16<1> (natural, work + i, out + i, accumulate);
    return i;
}

// The partition sums of two channels against one kernel's packed spectra, bins 0..127, in the
// fused multiply-adds of the single-channel pass and in its order (each bin adds its partitions
// from the newest input spectrum on), so each channel's sums are that pass's to the bit: sixteen
// bins of both channels a step, each kernel vector loaded once for the two.
SORBEL_BLOCK_PATH __attribute__ ((target ("avx2,fma"))) void sumPackedPairFused (const float* segments, const float* const* firstRing,
                                                                                 const float* const* secondRing, int numSegments, float* firstAcc,
                                                                                 float* secondAcc) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    constexpr int stride = EqTailFft::packedStride;
    constexpr int accImag = SyncConvolver::binStride;
    for (int k = 0; k < bins; k += 16)
    {
        __m256 re[2][2], im[2][2];
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 2; ++v)
                re[c][v] = im[c][v] = _mm256_setzero_ps();

        const float* h = segments + k;
        for (int j = 0; j < numSegments; ++j, h += stride)
        {
            const __m256 hr[2] { _mm256_loadu_ps (h), _mm256_loadu_ps (h + 8) };
            const __m256 hi[2] { _mm256_loadu_ps (h + bins), _mm256_loadu_ps (h + bins + 8) };
            const float* x[2] { firstRing[j] + k, secondRing[j] + k };
            for (int c = 0; c < 2; ++c)
                for (int v = 0; v < 2; ++v)
                {
                    const auto xr = _mm256_loadu_ps (x[c] + 8 * v), xi = _mm256_loadu_ps (x[c] + bins + 8 * v);
                    re[c][v] = _mm256_fnmadd_ps (hi[v], xi, _mm256_fmadd_ps (hr[v], xr, re[c][v]));
                    im[c][v] = _mm256_fmadd_ps (hi[v], xr, _mm256_fmadd_ps (hr[v], xi, im[c][v]));
                }
        }
        float* acc[2] { firstAcc, secondAcc };
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 2; ++v)
            {
                _mm256_storeu_ps (acc[c] + k + 8 * v, re[c][v]);
                _mm256_storeu_ps (acc[c] + accImag + k + 8 * v, im[c][v]);
            }
    }
}

// The same sums for two channels at two grid boundaries at once, eight bins of all four a step:
// each kernel vector is loaded once for the four, so the kernel's spectra and the rings are read
// once for two boundaries. Sums 0 and 1 (the earlier boundary's) take rings[0] and rings[1] in
// partition order into accs[0] and accs[1]; sums 2 and 3 take ahead[c], the later window's
// spectrum (imaginary parts binStride floats on, as in an accumulator), then rings[2 + c] from
// their second partition on. Once a step's bins are summed, the later windows' bins move into
// their ring slots, next[c] (the earlier sums' last partition, read by then), and the later sums
// take their place in ahead[c]. Each sum is the single-channel pass's to the bit.
// One partition's product added to eight bins' sums, as the passes above add it.
__attribute__ ((target ("avx2,fma"), always_inline)) inline void addPartitionProduct (const float* h, const float* xRe,
                                                                                   const float* xIm, __m256& re,
                                                                                   __m256& im) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    const auto hr = _mm256_loadu_ps (h), hi = _mm256_loadu_ps (h + bins);
    const auto xr = _mm256_loadu_ps (xRe), xi = _mm256_loadu_ps (xIm);
    re = _mm256_fnmadd_ps (hi, xi, _mm256_fmadd_ps (hr, xr, re));
    im = _mm256_fmadd_ps (hi, xr, _mm256_fmadd_ps (hr, xi, im));
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx2,fma"))) void sumPackedQuadFused (const float* segments, const float* const* const* rings,
                                                                                 float* const* ahead, float* const* next, int numSegments,
                                                                                 float* const* accs) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    constexpr int stride = EqTailFft::packedStride;
    constexpr int accImag = SyncConvolver::binStride;
    constexpr int sums = 4;
    for (int k = 0; k < bins; k += 8)
    {
        __m256 re[sums], im[sums];
        for (int q = 0; q < sums; ++q)
            re[q] = im[q] = _mm256_setzero_ps();

        const float* h = segments + k;
        for (int q = 0; q < sums; ++q)
        {
            const float* x = q < 2 ? rings[q][0] + k : ahead[q - 2] + k;
            addPartitionProduct (h, x, x + (q < 2 ? bins : accImag), re[q], im[q]);
        }
        h += stride;
        for (int j = 1; j < numSegments; ++j, h += stride)
            for (int q = 0; q < sums; ++q)
                addPartitionProduct (h, rings[q][j] + k, rings[q][j] + k + bins, re[q], im[q]);

        for (int c = 0; c < 2; ++c)
        {
            _mm256_storeu_ps (next[c] + k, _mm256_loadu_ps (ahead[c] + k));
            _mm256_storeu_ps (next[c] + bins + k, _mm256_loadu_ps (ahead[c] + accImag + k));
        }
        for (int q = 0; q < sums; ++q)
        {
            float* acc = q < 2 ? accs[q] : ahead[q - 2];
            _mm256_storeu_ps (acc + k, re[q]);
            _mm256_storeu_ps (acc + accImag + k, im[q]);
        }
    }
}

// The pair's and the quad's sums sixteen bins a vector (AVX-512): the same multiply-adds in the
// same order for every bin, so the same sums to the bit, at half the instructions.
__attribute__ ((target ("avx512f"), always_inline)) inline void addPartitionProduct16 (const float* h, const float* xRe,
                                                                                     const float* xIm, __m512& re,
                                                                                     __m512& im) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    const auto hr = _mm512_loadu_ps (h), hi = _mm512_loadu_ps (h + bins);
    const auto xr = _mm512_loadu_ps (xRe), xi = _mm512_loadu_ps (xIm);
    re = _mm512_fnmadd_ps (hi, xi, _mm512_fmadd_ps (hr, xr, re));
    im = _mm512_fmadd_ps (hi, xr, _mm512_fmadd_ps (hr, xi, im));
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx512f"))) void sumPackedPairFused16 (const float* segments, const float* const* firstRing,
                                                                                  const float* const* secondRing, int numSegments,
                                                                                  float* firstAcc, float* secondAcc) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    constexpr int stride = EqTailFft::packedStride;
    constexpr int accImag = SyncConvolver::binStride;
    for (int k = 0; k < bins; k += 32)
    {
        __m512 re[2][2], im[2][2];
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 2; ++v)
                re[c][v] = im[c][v] = _mm512_setzero_ps();

        const float* h = segments + k;
        for (int j = 0; j < numSegments; ++j, h += stride)
        {
            const float* x[2] { firstRing[j] + k, secondRing[j] + k };
            for (int c = 0; c < 2; ++c)
                for (int v = 0; v < 2; ++v)
                    addPartitionProduct16 (h + 16 * v, x[c] + 16 * v, x[c] + bins + 16 * v, re[c][v], im[c][v]);
        }
        float* acc[2] { firstAcc, secondAcc };
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 2; ++v)
            {
                _mm512_storeu_ps (acc[c] + k + 16 * v, re[c][v]);
                _mm512_storeu_ps (acc[c] + accImag + k + 16 * v, im[c][v]);
            }
    }
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx512f"))) void sumPackedQuadFused16 (const float* segments,
                                                                                  const float* const* const* rings,
                                                                                  float* const* ahead, float* const* next,
                                                                                  int numSegments, float* const* accs) noexcept
{
    constexpr int bins = SyncConvolver::blockSize;
    constexpr int stride = EqTailFft::packedStride;
    constexpr int accImag = SyncConvolver::binStride;
    constexpr int sums = 4;
    for (int k = 0; k < bins; k += 16)
    {
        __m512 re[sums], im[sums];
        for (int q = 0; q < sums; ++q)
            re[q] = im[q] = _mm512_setzero_ps();

        const float* h = segments + k;
        for (int q = 0; q < sums; ++q)
        {
            const float* x = q < 2 ? rings[q][0] + k : ahead[q - 2] + k;
            addPartitionProduct16 (h, x, x + (q < 2 ? bins : accImag), re[q], im[q]);
        }
        h += stride;
        for (int j = 1; j < numSegments; ++j, h += stride)
            for (int q = 0; q < sums; ++q)
                addPartitionProduct16 (h, rings[q][j] + k, rings[q][j] + k + bins, re[q], im[q]);

        for (int c = 0; c < 2; ++c)
        {
            _mm512_storeu_ps (next[c] + k, _mm512_loadu_ps (ahead[c] + k));
            _mm512_storeu_ps (next[c] + bins + k, _mm512_loadu_ps (ahead[c] + accImag + k));
        }
        for (int q = 0; q < sums; ++q)
        {
            float* acc = q < 2 ? accs[q] : ahead[q - 2];
            _mm512_storeu_ps (acc + k, re[q]);
            _mm512_storeu_ps (acc + accImag + k, im[q]);
        }
    }
}
#endif
} // namespace

SORBEL_BLOCK_PATH KernelLanes widestKernelLanes() noexcept
{
#if SORBEL_EQ_AVX
    static const KernelLanes widest = sorbel::processorHasAvx512() && sorbel::processorHasAvx2AndFma()
                                          ? KernelLanes::fused16
                                      : sorbel::processorHasAvx2AndFma() ? KernelLanes::fused
                                      : sorbel::processorHasAvx()      ? KernelLanes::wide
                                                                         : KernelLanes::narrow;
    return widest;
#else
    return KernelLanes::narrow;
#endif
}

// Sixteen outputs per pass keep four independent vector sums in flight.
SORBEL_BLOCK_PATH void kernelDotProducts (const float* kernel, int taps, const float* work, float* out, int n, bool accumulate) noexcept
{
    kernelDotProducts (kernel, taps, work, out, n, accumulate, widestKernelLanes());
}

SORBEL_BLOCK_PATH void headDotProducts (const float* kernelHead, const float* natural, const float* work, float* out, int n,
                                        bool accumulate) noexcept
{
    int i = 0;
#if SORBEL_EQ_AVX
    if (widestKernelLanes() == KernelLanes::fused16)
        i = headDotProductsFused16 (natural, work, out, n, accumulate);
    else if (widestKernelLanes() == KernelLanes::fused)
        i = headDotProductsFused (natural, work, out, n, accumulate);
#else
    juce::ignoreUnused (natural);
#endif
    if (i < n)
        kernelDotProducts (kernelHead, EqTailSpectra::headTaps, work + i, out + i, n - i, accumulate);
}

SORBEL_BLOCK_PATH void kernelDotProducts (const float* kernel, int taps, const float* work, float* out, int n, bool accumulate,
                                          KernelLanes lanes) noexcept
{
    int i = 0;
#if SORBEL_EQ_AVX
    if (lanes == KernelLanes::fused16)
    {
        i = kernelDotProductsFused16 (kernel, taps, work, out, n, accumulate);
        lanes = KernelLanes::fused;
    }
    if (lanes == KernelLanes::fused)
        i += kernelDotProductsFused (kernel, taps, work + i, out + i, n - i, accumulate);
    else if (lanes == KernelLanes::wide)
        i = kernelDotProductsWide (kernel, taps, work, out, n, accumulate);
#else
    juce::ignoreUnused (lanes);
#endif
#if SORBEL_EQ_SSE
    for (; i + 16 <= n; i += 16)
    {
        auto acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
        const float* w = work + i;
        for (int k = 0; k < taps; ++k)
        {
            const auto c = _mm_set1_ps (kernel[k]);
            acc0 = _mm_add_ps (acc0, _mm_mul_ps (c, _mm_loadu_ps (w + k)));
            acc1 = _mm_add_ps (acc1, _mm_mul_ps (c, _mm_loadu_ps (w + k + 4)));
            acc2 = _mm_add_ps (acc2, _mm_mul_ps (c, _mm_loadu_ps (w + k + 8)));
            acc3 = _mm_add_ps (acc3, _mm_mul_ps (c, _mm_loadu_ps (w + k + 12)));
        }
        if (accumulate)
        {
            acc0 = _mm_add_ps (acc0, _mm_loadu_ps (out + i));
            acc1 = _mm_add_ps (acc1, _mm_loadu_ps (out + i + 4));
            acc2 = _mm_add_ps (acc2, _mm_loadu_ps (out + i + 8));
            acc3 = _mm_add_ps (acc3, _mm_loadu_ps (out + i + 12));
        }
        _mm_storeu_ps (out + i, acc0);
        _mm_storeu_ps (out + i + 4, acc1);
        _mm_storeu_ps (out + i + 8, acc2);
        _mm_storeu_ps (out + i + 12, acc3);
    }
    for (; i + 4 <= n; i += 4)
    {
        auto acc = _mm_setzero_ps();
        for (int k = 0; k < taps; ++k)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_set1_ps (kernel[k]), _mm_loadu_ps (work + i + k)));
        if (accumulate)
            acc = _mm_add_ps (acc, _mm_loadu_ps (out + i));
        _mm_storeu_ps (out + i, acc);
    }
#endif
    for (; i < n; ++i)
    {
        float acc[4] = {};
        for (int k = 0; k < taps; k += 4)
            for (int j = 0; j < 4; ++j)
                acc[j] += kernel[k + j] * work[i + k + j];
        const auto sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        out[i] = accumulate ? out[i] + sum : sum;
    }
}

namespace
{
constexpr int binStride = SyncConvolver::binStride;
constexpr int spectrumStride = SyncConvolver::spectrumStride;

// The first float of v at a 64-byte boundary (v holds 16 floats more than it needs).
float* alignedStart (std::vector<float>& v) noexcept
{
    constexpr auto bytes = static_cast<std::uintptr_t> (64);
    const auto address = reinterpret_cast<std::uintptr_t> (v.data());
    return v.data() + ((bytes - address % bytes) % bytes) / sizeof (float);
}
} // namespace

void EqTailFft::prepare()
{
    fft = std::make_unique<SplitRealFft> (SyncConvolver::fftOrder);
    transform.assign ((size_t) fftSize, 0.0f);
    accumulatorArea.assign ((size_t) (2 * spectrumStride), 0.0f);
}

SORBEL_BLOCK_PATH void EqTailFft::forward (const float* window, float* spectrum, float& nyquist) noexcept
{
    fft->forwardPacked (window, spectrum, spectrum + blockSize, nyquist);
}

SORBEL_BLOCK_PATH void EqTailFft::beginSharedWindows() noexcept
{
    shared.fill ({});
    sharedNext = 0;
    sharing = true;
}

SORBEL_BLOCK_PATH void EqTailFft::endSharedWindows() noexcept
{
    sharing = false;
}

SORBEL_BLOCK_PATH void EqTailFft::forwardWindow (const float* window, float* spectrum, float& nyquist) noexcept
{
    if (! sharing)
    {
        forward (window, spectrum, nyquist);
        return;
    }
    for (auto& entry : shared)
        if (entry.window == window)
        {
            std::copy (entry.spectrum, entry.spectrum + packedStride, spectrum);
            nyquist = *entry.nyquist;
            return;
        }
    forward (window, spectrum, nyquist);
    // Whatever was kept at this spectrum's place is gone.
    for (auto& entry : shared)
        if (entry.spectrum == spectrum)
            entry = {};
    shared[(size_t) sharedNext] = { window, spectrum, &nyquist };
    sharedNext = (sharedNext + 1) % sharedCapacity;
}

SORBEL_BLOCK_PATH void EqTailFft::forwardApart (const float* window, float* spectrum, float& nyquist) noexcept
{
    fft->forwardPacked (window, spectrum, spectrum + binStride, nyquist);
}

SORBEL_BLOCK_PATH void EqTailFft::inverseToBlock (float* out, int which) noexcept
{
    inverseToBlock (accumulator (which), out);
}

SORBEL_BLOCK_PATH void EqTailFft::inverseToBlock (float* sums, float* out) noexcept
{
    fft->inverseUnscaledSecondHalf (sums, sums + binStride, out);
}

void EqTailSpectra::prepare()
{
    storage.assign ((size_t) (segments * EqTailFft::packedStride + 16), 0.0f);
    base = alignedStart (storage);
    naturalHead.fill (0.0f);
    nyquist.fill (0.0f);
    singleTap = true;
    tapDelay = 0;
    tapValue = 0.0f;
}

void EqTailSpectra::load (const float* kernel, EqTailFft& fft) noexcept
{
    if (base == nullptr)
        return;

    for (int m = 0; m < headTaps; ++m)
        naturalHead[(size_t) (headPadding + m)] = kernel[kernelSize - 1 - m];

    // Natural tap t of the tail is kernel[tailTaps - 1 - t]. One non-zero tap (or none): a
    // scaled delay, no transforms.
    int nonZero = 0, last = 0;
    for (int t = 0; t < tailTaps && nonZero < 2; ++t)
        if (kernel[tailTaps - 1 - t] != 0.0f)
        {
            ++nonZero;
            last = t;
        }
    if (nonZero < 2)
    {
        singleTap = true;
        tapDelay = nonZero == 0 ? 0 : last;
        tapValue = nonZero == 0 ? 0.0f : kernel[tailTaps - 1 - last];
        return;
    }
    singleTap = false;

    // A power of two: scaling by it is exact, so the output is what scaling it would give.
    constexpr float inverseScale = 1.0f / static_cast<float> (EqTailFft::fftSize);
    auto* work = fft.transformInput();
    for (int s = 0; s < segments; ++s)
    {
        const float* natural = kernel + tailTaps - 1 - s * headTaps;
        for (int t = 0; t < headTaps; ++t)
            work[t] = natural[-t];
        std::fill (work + headTaps, work + EqTailFft::fftSize, 0.0f);
        auto* spectrum = base + static_cast<size_t> (s) * EqTailFft::packedStride;
        fft.forward (work, spectrum, nyquist[(size_t) s]);
        for (int b = 0; b < EqTailFft::packedStride; ++b)
            spectrum[b] *= inverseScale;
        nyquist[(size_t) s] *= inverseScale;
    }
}

void EqKernelConvolver::prepare()
{
    ringStorage.assign ((size_t) (segments * EqTailFft::packedStride + spectrumStride + 16), 0.0f);
    ringBase = alignedStart (ringStorage);
    ringNyquist.fill (0.0f);
    playing.fill (0.0f);
    newest = phase = staleRemaining = 0;
    inSync = kernelCurrent = ringCurrent = oldestSilent = aheadReady = false;
    prepared = true;
}

void EqKernelConvolver::buildRing (const float* boundary, bool oldestSampleSilent, EqTailFft& fft) noexcept
{
    // The windows of the last 15 boundaries up to this one, each the 256 samples before its
    // boundary, the newest in the last slot.
    for (int age = 0; age < segments; ++age)
    {
        const float* window = boundary - EqTailFft::fftSize - age * blockSize;
        if (age == segments - 1 && oldestSampleSilent)
        {
            auto* work = fft.transformInput();
            std::copy (window, window + EqTailFft::fftSize, work);
            work[0] = 0.0f;
            window = work;
        }
        fft.forward (window, ringSlot (segments - 1 - age), ringNyquist[(size_t) (segments - 1 - age)]);
    }
    newest = segments - 1;
    ringCurrent = true;
}

void EqKernelConvolver::computeOutput (const EqTailSpectra& spectra, const float* boundary, EqTailFft& fft) noexcept
{
    if (spectra.isSingleTap())
    {
        // Output sample i of the grid block is the tap times the input tapDelay samples before
        // sample i of the grid block that ended at the boundary.
        const auto v = spectra.getTapValue();
        const float* source = boundary - blockSize - spectra.getTapDelay();
        for (int i = 0; i < blockSize; ++i)
            playing[(size_t) i] = v * source[i];
        return;
    }

    auto* accRe = fft.accumulator();
    sumPackedPartitionSpectra (spectra.partitions(), spectra.nyquists(), ringBase, ringNyquist.data(), segments, newest, accRe,
                               accRe + binStride);
    fft.inverseToBlock (playing.data());
}

SORBEL_BLOCK_PATH void EqKernelConvolver::advanceRing (const float* boundary, EqTailFft& fft) noexcept
{
    oldestSilent = false;
    newest = newest == segments - 1 ? 0 : newest + 1;
    fft.forwardWindow (boundary - EqTailFft::fftSize, ringSlot (newest), ringNyquist[(size_t) newest]);
}

void EqKernelConvolver::takeBoundary (const EqTailSpectra& spectra, const float* boundary, EqTailFft& fft) noexcept
{
    if (spectra.isSingleTap())
    {
        oldestSilent = false;
        ringCurrent = false;
    }
    else
        advanceRing (boundary, fft);
    computeOutput (spectra, boundary, fft);
}

// Out of line (as the other per-boundary steps below): one copy of each serves both slots of a
// pair, which keeps the code a block fetches small.
SORBEL_BLOCK_PATH __attribute__ ((noinline)) float EqKernelConvolver::partitionOrder (const EqTailSpectra& spectra, const float** slots,
                                                                                      bool withAhead) const noexcept
{
    // The Nyquist bin is real in every spectrum: each partition adds its product of the real
    // parts, as the single-channel sum adds it.
    // Two runs down the ring (from the newest slot to the first, then from the last), whose
    // lengths the compiler cannot know: a short loop, not one unrolled copy per newest slot.
    const float* segmentNyquist = spectra.nyquists();
    float nyquistRe = 0.0f;
    int j = 0;
    auto take = [&] (int slot)
    {
        if (j == segments)
            return;
        slots[j] = ringBase + static_cast<size_t> (slot) * EqTailFft::packedStride;
        nyquistRe += segmentNyquist[j] * ringNyquist[(size_t) slot];
        ++j;
    };
    if (withAhead)
        take (aheadSlot);
    for (int slot = newest; slot >= 0; --slot)
        take (slot);
    for (int slot = segments - 1; slot > newest; --slot)
        take (slot);
    return nyquistRe;
}

SORBEL_BLOCK_PATH void EqKernelConvolver::beginBlock (const EqTailSpectra& spectra, const float* block, EqTailFft& fft) noexcept
{
    if (! kernelCurrent)
    {
        kernelCurrent = true;
        if (inSync)
        {
            // The grid block under way was computed ahead with the previous kernel.
            staleRemaining = blockSize - phase;
            if (spectra.isSingleTap())
                ringCurrent = false;
            else if (! ringCurrent)
                buildRing (block - phase, oldestSilent, fft);
        }
    }
    if (! inSync)
    {
        // The history as input fed since long enough, its oldest sample as silence: the state
        // running on would have left, from the windows of the last 15 boundaries.
        if (spectra.isSingleTap())
            ringCurrent = false;
        else
            buildRing (block, true, fft);
        phase = staleRemaining = 0;
        oldestSilent = inSync = true;
        computeOutput (spectra, block, fft);
    }
}

SORBEL_BLOCK_PATH void EqKernelConvolver::addDirect (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n,
                                                     bool accumulate) noexcept
{
    const int stale = std::min (n, staleRemaining);
    if (stale > 0)
        sorbel::kernelDotProducts (kernel, tailTaps, work, playing.data() + phase, stale, false);

    sorbel::headDotProducts (kernel + tailTaps, spectra.head(), work + tailTaps, out, n, accumulate);
}

SORBEL_BLOCK_PATH __attribute__ ((noinline)) int EqKernelConvolver::addPlaying (float* out, int count) noexcept
{
    const int chunk = std::min (count, blockSize - phase);
    const float* tail = playing.data() + phase;
    for (int i = 0; i < chunk; ++i)
        out[i] += tail[i];
    phase += chunk;
    return chunk;
}

void EqKernelConvolver::finishBlock (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n,
                                     bool accumulate, EqTailFft& fft) noexcept
{
    const float* block = work + historyLength;
    addDirect (kernel, spectra, work, out, n, accumulate);
    for (int done = 0; done < n;)
    {
        done += addPlaying (out + done, n - done);
        if (phase == blockSize)
        {
            phase = 0;
            takeBoundary (spectra, block + done, fft);
        }
    }
    staleRemaining = std::max (0, staleRemaining - n);
}

void EqKernelConvolver::process (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n,
                                 bool accumulate, EqTailFft& fft) noexcept
{
    if (! prepared || n <= 0)
        return;

    beginBlock (spectra, work + historyLength, fft);
    finishBlock (kernel, spectra, work, out, n, accumulate, fft);
}

SORBEL_BLOCK_PATH __attribute__ ((noinline)) void EqKernelConvolver::pairBoundary (EqKernelConvolver& first, EqKernelConvolver& second,
                                                                                   const EqTailSpectra& spectra, const float* firstBoundary,
                                                                                   const float* secondBoundary, EqTailFft& fft) noexcept
{
    first.advanceRing (firstBoundary, fft);
    second.advanceRing (secondBoundary, fft);

    const float* firstRing[segments];
    const float* secondRing[segments];
    auto* firstAcc = fft.accumulator (0);
    auto* secondAcc = fft.accumulator (1);
    firstAcc[blockSize] = first.partitionOrder (spectra, firstRing, false);
    secondAcc[blockSize] = second.partitionOrder (spectra, secondRing, false);
    firstAcc[binStride + blockSize] = secondAcc[binStride + blockSize] = 0.0f;
#if SORBEL_EQ_AVX
    if (widestKernelLanes() == KernelLanes::fused16)
        sumPackedPairFused16 (spectra.partitions(), firstRing, secondRing, segments, firstAcc, secondAcc);
    else
        sumPackedPairFused (spectra.partitions(), firstRing, secondRing, segments, firstAcc, secondAcc);
#endif
    fft.inverseToBlock (first.playing.data(), 0);
    fft.inverseToBlock (second.playing.data(), 1);
}

SORBEL_BLOCK_PATH void EqKernelConvolver::addAhead (EqKernelConvolver& slot, float* out) noexcept
{
    const float* made = slot.ringSlot (aheadSlot);
    for (int i = 0; i < blockSize; ++i)
        out[i] += made[i];
}

SORBEL_BLOCK_PATH void EqKernelConvolver::takeAhead (const float* boundary, EqTailFft& fft) noexcept
{
    fft.forwardApart (boundary - EqTailFft::fftSize, ringSlot (aheadSlot), ringNyquist[(size_t) aheadSlot]);
}

SORBEL_BLOCK_PATH __attribute__ ((noinline)) void EqKernelConvolver::pairBoundaries (EqKernelConvolver& first, EqKernelConvolver& second,
                                                                                     const EqTailSpectra& spectra, const float* firstBoundary,
                                                                                     const float* secondBoundary, EqTailFft& fft) noexcept
{
    // The later boundary's windows wait in the area ahead of each ring (laid out as an
    // accumulator) while the earlier boundary's sums still read the oldest slots; the pass moves
    // them into those slots and leaves the later sums in their place.
    first.advanceRing (firstBoundary, fft);
    second.advanceRing (secondBoundary, fft);
    first.takeAhead (firstBoundary + blockSize, fft);
    second.takeAhead (secondBoundary + blockSize, fft);

    EqKernelConvolver* const slots[4] { &first, &second, &first, &second };
    float* const sums[4] { fft.accumulator (0), fft.accumulator (1), first.ringSlot (aheadSlot), second.ringSlot (aheadSlot) };
    const float* orders[4][segments];
    for (int q = 0; q < 4; ++q)
    {
        sums[q][blockSize] = slots[q]->partitionOrder (spectra, orders[q], q >= 2);
        sums[q][binStride + blockSize] = 0.0f;
    }
    for (auto* slot : { &first, &second })
    {
        slot->newest = slot->newest == segments - 1 ? 0 : slot->newest + 1;
        slot->ringNyquist[(size_t) slot->newest] = slot->ringNyquist[(size_t) aheadSlot];
    }
    float* const ahead[2] { sums[2], sums[3] };
#if SORBEL_EQ_AVX
    const float* const* const rings[4] { orders[0], orders[1], orders[2], orders[3] };
    float* const next[2] { first.ringSlot (first.newest), second.ringSlot (second.newest) };
    if (widestKernelLanes() == KernelLanes::fused16)
        sumPackedQuadFused16 (spectra.partitions(), rings, ahead, next, segments, sums);
    else
        sumPackedQuadFused (spectra.partitions(), rings, ahead, next, segments, sums);
#endif
    fft.inverseToBlock (first.playing.data(), 0);
    fft.inverseToBlock (second.playing.data(), 1);
    // The later output blocks wait where their sums were.
    fft.inverseToBlock (ahead[0], ahead[0]);
    fft.inverseToBlock (ahead[1], ahead[1]);
}

SORBEL_BLOCK_PATH void EqKernelConvolver::processPair (EqKernelConvolver& first, EqKernelConvolver& second, const float* kernel,
                                                       const EqTailSpectra& spectra, const float* firstWork, const float* secondWork,
                                                       float* firstOut, float* secondOut, int n, EqTailFft& fft) noexcept
{
#if SORBEL_EQ_AVX
    const bool pairedSums = widestKernelLanes() == KernelLanes::fused || widestKernelLanes() == KernelLanes::fused16;
#else
    const bool pairedSums = false;
#endif
    if (! pairedSums || ! first.prepared || ! second.prepared || n <= 0 || spectra.isSingleTap())
    {
        first.process (kernel, spectra, firstWork, firstOut, n, false, fft);
        second.process (kernel, spectra, secondWork, secondOut, n, false, fft);
        return;
    }

    const float* firstBlock = firstWork + historyLength;
    const float* secondBlock = secondWork + historyLength;
    first.beginBlock (spectra, firstBlock, fft);
    second.beginBlock (spectra, secondBlock, fft);
    if (first.phase != second.phase)
    {
        // Out of step after one of them was refilled: each on its own.
        first.finishBlock (kernel, spectra, firstWork, firstOut, n, false, fft);
        second.finishBlock (kernel, spectra, secondWork, secondOut, n, false, fft);
        return;
    }

    first.addDirect (kernel, spectra, firstWork, firstOut, n, false);
    second.addDirect (kernel, spectra, secondWork, secondOut, n, false);
    for (int done = 0; done < n;)
    {
        const int chunk = first.addPlaying (firstOut + done, n - done);
        second.addPlaying (secondOut + done, n - done);
        done += chunk;
        if (first.phase == blockSize)
        {
            first.phase = second.phase = 0;
            if (first.aheadReady)
            {
                // Made at the boundary before, with the same kernel. Where the next boundary
                // falls inside this block too, the output block is added from where it waits.
                first.aheadReady = false;
                if (done + blockSize < n)
                {
                    addAhead (first, firstOut + done);
                    addAhead (second, secondOut + done);
                    done += blockSize;
                    first.phase = second.phase = blockSize;
                    continue;
                }
                for (auto* slot : { &first, &second })
                {
                    const float* made = slot->ringSlot (aheadSlot);
                    std::copy (made, made + blockSize, slot->playing.begin());
                }
            }
            else if (done + blockSize <= n)
            {
                // The next boundary's windows are in this block too: both boundaries' sums in one
                // pass over the spectra.
                pairBoundaries (first, second, spectra, firstBlock + done, secondBlock + done, fft);
                first.aheadReady = true;
            }
            else
                pairBoundary (first, second, spectra, firstBlock + done, secondBlock + done, fft);
        }
    }
    first.staleRemaining = std::max (0, first.staleRemaining - n);
    second.staleRemaining = std::max (0, second.staleRemaining - n);
}
} // namespace sorbel
