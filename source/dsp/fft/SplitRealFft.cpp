#include "dsp/fft/SplitRealFft.h"

#include "dsp/fft/SorbelFftwFFT.h"
#include "platform/BlockPath.h"
#include "platform/CpuFeatures.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define SORBEL_SPLIT_FFT_AVX 1
#endif

namespace sorbel
{
namespace
{
// The moves between FFTW's interleaved bins and the split arrays, bins 0..count - 1. Eight bins a
// step where the processor has AVX (moves only: the values are the same either way).
#if SORBEL_SPLIT_FFT_AVX
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) int splitBinsAvx (const float* bins, float* re, float* im, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const auto a = _mm256_loadu_ps (bins + 2 * k), b = _mm256_loadu_ps (bins + 2 * k + 8);
        const auto low = _mm256_permute2f128_ps (a, b, 0x20), high = _mm256_permute2f128_ps (a, b, 0x31);
        _mm256_storeu_ps (re + k, _mm256_shuffle_ps (low, high, 0x88));
        _mm256_storeu_ps (im + k, _mm256_shuffle_ps (low, high, 0xdd));
    }
    return k;
}

SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) int joinBinsAvx (const float* re, const float* im, float* bins, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const auto r = _mm256_loadu_ps (re + k), i = _mm256_loadu_ps (im + k);
        const auto low = _mm256_unpacklo_ps (r, i), high = _mm256_unpackhi_ps (r, i);
        _mm256_storeu_ps (bins + 2 * k, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (bins + 2 * k + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }
    return k;
}
#endif

SORBEL_BLOCK_PATH void splitBins (const float* bins, float* re, float* im, int count) noexcept
{
    int k = 0;
#if SORBEL_SPLIT_FFT_AVX
    if (sorbel::processorHasAvx())
        k = splitBinsAvx (bins, re, im, count);
#endif
    for (; k < count; ++k)
    {
        re[k] = bins[2 * k];
        im[k] = bins[2 * k + 1];
    }
}

SORBEL_BLOCK_PATH void joinBins (const float* re, const float* im, float* bins, int count) noexcept
{
    int k = 0;
#if SORBEL_SPLIT_FFT_AVX
    if (sorbel::processorHasAvx())
        k = joinBinsAvx (re, im, bins, count);
#endif
    for (; k < count; ++k)
    {
        bins[2 * k] = re[k];
        bins[2 * k + 1] = im[k];
    }
}
} // namespace

// The plans and the aligned arrays they run on: FFTW's interleaved real transforms, which cost
// half what its split-array plans do at 256 points (2.5 k against 5.5 k instructions), with the
// bins split and joined here.
struct SplitRealFft::Plans
{
    explicit Plans (int size)
        : time (fftwf_alloc_real (static_cast<size_t> (size))),
          bins (fftwf_alloc_real (static_cast<size_t> (size + 2)))
    {
        // FFTW_ESTIMATE plans without trial runs, so planning leaves the arrays alone.
        const std::lock_guard<std::mutex> lock (fftwPlannerLock());
        forward = fftwf_plan_dft_r2c_1d (size, time, reinterpret_cast<fftwf_complex*> (bins), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (bins), time, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());
            for (auto* plan : { forward, inverse })
                if (plan != nullptr)
                    fftwf_destroy_plan (plan);
        }
        fftwf_free (time);
        fftwf_free (bins);
    }

    float* time;
    float* bins;  // interleaved bins 0..N/2
    fftwf_plan forward = nullptr, inverse = nullptr;
};

SplitRealFft::SplitRealFft (int order) : size (1 << order), plans (std::make_unique<Plans> (1 << order))
{
}

SplitRealFft::~SplitRealFft() = default;

void SplitRealFft::forward (const float* signal, float* re, float* im) const noexcept
{
    const auto& p = *plans;
    std::memcpy (p.time, signal, static_cast<size_t> (size) * sizeof (float));
    fftwf_execute (p.forward);
    splitBins (p.bins, re, im, size / 2 + 1);
    im[0] = 0.0f;
    im[size / 2] = 0.0f;
}

SORBEL_BLOCK_PATH void SplitRealFft::forwardPacked (const float* signal, float* re, float* im, float& nyquist) const noexcept
{
    const auto& p = *plans;
    // A signal at the alignment of the plan's array runs through the same plan where it is (the
    // same codelets, so the same bins); FFTW's out-of-place real forward plans leave their input
    // as it was.
    auto* source = const_cast<float*> (signal);
    if (fftwf_alignment_of (source) == fftwf_alignment_of (p.time))
        fftwf_execute_dft_r2c (p.forward, source, reinterpret_cast<fftwf_complex*> (p.bins));
    else
    {
        std::memcpy (p.time, signal, static_cast<size_t> (size) * sizeof (float));
        fftwf_execute (p.forward);
    }
    splitBins (p.bins, re, im, size / 2);
    im[0] = 0.0f;
    nyquist = p.bins[size];
}

SORBEL_BLOCK_PATH void SplitRealFft::runInverse (const float* re, const float* im) const noexcept
{
    const auto& p = *plans;
    joinBins (re, im, p.bins, size / 2 + 1);
    p.bins[1] = 0.0f;
    p.bins[size + 1] = 0.0f;
    fftwf_execute (p.inverse);
}

void SplitRealFft::inverseUnscaled (float* re, float* im, float* signal) const noexcept
{
    runInverse (re, im);
    std::memcpy (signal, plans->time, static_cast<size_t> (size) * sizeof (float));
}

SORBEL_BLOCK_PATH void SplitRealFft::inverseUnscaledSecondHalf (float* re, float* im, float* secondHalf) const noexcept
{
    runInverse (re, im);
    std::memcpy (secondHalf, plans->time + size / 2, static_cast<size_t> (size / 2) * sizeof (float));
}
} // namespace sorbel
