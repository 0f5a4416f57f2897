#include "dsp/fft/SplitRealFft.h"

#include "dsp/fft/SorbelFftwFFT.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace sorbel
{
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
    for (int k = 0; k <= size / 2; ++k)
    {
        re[k] = p.bins[2 * k];
        im[k] = p.bins[2 * k + 1];
    }
    im[0] = 0.0f;
    im[size / 2] = 0.0f;
}

void SplitRealFft::forwardPacked (const float* signal, float* re, float* im, float& nyquist) const noexcept
{
    const auto& p = *plans;
    std::memcpy (p.time, signal, static_cast<size_t> (size) * sizeof (float));
    fftwf_execute (p.forward);
    for (int k = 0; k < size / 2; ++k)
    {
        re[k] = p.bins[2 * k];
        im[k] = p.bins[2 * k + 1];
    }
    im[0] = 0.0f;
    nyquist = p.bins[size];
}

void SplitRealFft::runInverse (const float* re, const float* im) const noexcept
{
    const auto& p = *plans;
    for (int k = 0; k <= size / 2; ++k)
    {
        p.bins[2 * k] = re[k];
        p.bins[2 * k + 1] = im[k];
    }
    p.bins[1] = 0.0f;
    p.bins[size + 1] = 0.0f;
    fftwf_execute (p.inverse);
}

void SplitRealFft::inverseUnscaled (float* re, float* im, float* signal) const noexcept
{
    runInverse (re, im);
    std::memcpy (signal, plans->time, static_cast<size_t> (size) * sizeof (float));
}

void SplitRealFft::inverseUnscaledSecondHalf (float* re, float* im, float* secondHalf) const noexcept
{
    runInverse (re, im);
    std::memcpy (secondHalf, plans->time + size / 2, static_cast<size_t> (size / 2) * sizeof (float));
}
} // namespace sorbel
