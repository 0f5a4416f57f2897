#include "dsp/fft/RealForwardFft.h"

#include "dsp/fft/SorbelFftwFFT.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace sorbel
{
struct RealForwardFft::Plan
{
    fftwf_plan forward = nullptr;
};

RealForwardFft::RealForwardFft (int order)
    : size (1 << order),
      time (fftwf_alloc_real (static_cast<size_t> (1 << order))),
      spectrum (fftwf_alloc_real (static_cast<size_t> ((1 << order) + 2))),
      plan (std::make_unique<Plan>())
{
    std::memset (time, 0, static_cast<size_t> (size) * sizeof (float));
    std::memset (spectrum, 0, static_cast<size_t> (size + 2) * sizeof (float));
    // FFTW_ESTIMATE plans without trial runs, as the engine's plans are made, so that both pick
    // the same algorithm for the same size.
    const std::lock_guard<std::mutex> lock (fftwPlannerLock());
    plan->forward = fftwf_plan_dft_r2c_1d (size, time, reinterpret_cast<fftwf_complex*> (spectrum), FFTW_ESTIMATE);
    if (plan->forward != nullptr)
        countFftEngineInstance();
}

RealForwardFft::~RealForwardFft()
{
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerLock());
        if (plan->forward != nullptr)
            fftwf_destroy_plan (plan->forward);
    }
    fftwf_free (time);
    fftwf_free (spectrum);
}

void RealForwardFft::perform() noexcept
{
    if (plan->forward == nullptr) // FFTW could not plan: the bins stay at zero
        return;
    fftwf_execute (plan->forward);
    // As the engine hands them on: DC and Nyquist with no imaginary part.
    spectrum[1] = 0.0f;
    spectrum[size + 1] = 0.0f;
}
} // namespace sorbel
