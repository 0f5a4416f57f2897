#pragma once

#include <memory>

/*  A forward real FFT of one size on FFTW3 (single precision) that runs on arrays of its own: the
    caller writes the N samples straight into input(), runs perform(), and reads bins 0..N/2 as
    interleaved (re, im) pairs straight from bins(), with nothing copied in or out. It plans only
    this one transform, out of place on aligned arrays, which is the plan juce::dsp::FFT's real
    forward transform runs on this engine: the bins are the same to the bit.

    Planning shares the engine's planner lock; perform() takes no lock and allocates nothing.
*/
namespace sorbel
{
class RealForwardFft
{
public:
    /** Plans the transform for 2^order points. Preparing thread; allocates. */
    explicit RealForwardFft (int order);
    ~RealForwardFft();

    RealForwardFft (const RealForwardFft&) = delete;
    RealForwardFft& operator= (const RealForwardFft&) = delete;

    int getSize() const noexcept { return size; }

    /** The N samples the next perform() transforms (kept as written until then). */
    float* input() noexcept { return time; }

    /** Transforms input() into bins(). One thread at a time. */
    void perform() noexcept;

    /** Bins 0..N/2 of the last perform() as (re, im) pairs: N + 2 floats (the imaginary parts of
        DC and Nyquist are zero). */
    const float* bins() const noexcept { return spectrum; }

private:
    struct Plan; // FFTW's plan
    int size = 0;
    float* time = nullptr;
    float* spectrum = nullptr;
    std::unique_ptr<Plan> plan;
};
} // namespace sorbel
