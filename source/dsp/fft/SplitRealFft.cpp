#include "dsp/fft/SplitRealFft.h"

#include "dsp/fft/SorbelFftwFFT.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace sorbel
{
namespace
{
// The plans and the aligned arrays they run on. FFTW's split-array plans were seen to write a few
// floats past bin N/2 of the arrays they are given, so they only ever see these, which have room.
struct SplitPlans
{
    explicit SplitPlans (int size)
        : time (fftwf_alloc_real (static_cast<size_t> (size))),
          re (fftwf_alloc_real (static_cast<size_t> (size))),
          im (fftwf_alloc_real (static_cast<size_t> (size)))
    {
        fftwf_iodim dimension { size, 1, 1 };
        // FFTW_ESTIMATE plans without trial runs, so planning leaves the arrays alone.
        const std::lock_guard<std::mutex> lock (fftwPlannerLock());
        forward = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, time, re, im, FFTW_ESTIMATE);
        inverse = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, re, im, time, FFTW_ESTIMATE);
    }

    ~SplitPlans()
    {
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());
            for (auto* plan : { forward, inverse })
                if (plan != nullptr)
                    fftwf_destroy_plan (plan);
        }
        fftwf_free (time);
        fftwf_free (re);
        fftwf_free (im);
    }

    float* time;
    float* re;
    float* im;
    fftwf_plan forward = nullptr, inverse = nullptr;
};
} // namespace

// forwardPlan holds the SplitPlans; inversePlan stays unused.
SplitRealFft::SplitRealFft (int order) : size (1 << order), forwardPlan (new SplitPlans (1 << order))
{
}

SplitRealFft::~SplitRealFft()
{
    delete static_cast<SplitPlans*> (forwardPlan);
}

void SplitRealFft::forward (const float* signal, float* re, float* im) const noexcept
{
    const auto& p = *static_cast<const SplitPlans*> (forwardPlan);
    const auto bins = static_cast<size_t> (size / 2 + 1) * sizeof (float);
    std::memcpy (p.time, signal, static_cast<size_t> (size) * sizeof (float));
    fftwf_execute (p.forward);
    std::memcpy (re, p.re, bins);
    std::memcpy (im, p.im, bins);
    im[0] = 0.0f;
    im[size / 2] = 0.0f;
}

void SplitRealFft::inverseUnscaled (float* re, float* im, float* signal) const noexcept
{
    const auto& p = *static_cast<const SplitPlans*> (forwardPlan);
    const auto bins = static_cast<size_t> (size / 2 + 1) * sizeof (float);
    std::memcpy (p.re, re, bins);
    std::memcpy (p.im, im, bins);
    p.im[0] = 0.0f;
    p.im[size / 2] = 0.0f;
    fftwf_execute (p.inverse);
    std::memcpy (signal, p.time, static_cast<size_t> (size) * sizeof (float));
}
} // namespace sorbel
