#pragma once

#include <memory>

/*  A real FFT of one size on FFTW3 (single precision) whose spectra are split: the real parts of
    bins 0..N/2 in one array, their imaginary parts in another, which is the layout a spectral
    multiply-accumulate runs over plain vector loads. The transforms run on the instance's own
    aligned arrays (FFTW's interleaved real plans, half the cost of its split-array ones), copied
    from (a forward's aligned input is read in place) and split into the caller's arrays of any
    alignment, and the inverse is left unscaled: a caller folds 1/N into a spectrum it keeps (an
    exact power-of-two scaling) instead of scaling every output.

    Planning shares the engine's planner lock; the transforms take no lock and allocate nothing.
*/
namespace sorbel
{
class SplitRealFft
{
public:
    /** Plans the transforms for 2^order points. Preparing thread; allocates. */
    explicit SplitRealFft (int order);
    ~SplitRealFft();

    SplitRealFft (const SplitRealFft&) = delete;
    SplitRealFft& operator= (const SplitRealFft&) = delete;

    int getSize() const noexcept { return size; }

    /** signal: N samples; re, im: N/2 + 1 floats each receive the spectrum (the imaginary parts
        of DC and Nyquist are zero). Audio thread. */
    void forward (const float* signal, float* re, float* im) const noexcept;

    /** The same with the Nyquist bin apart: re, im receive bins 0..N/2 - 1 (N/2 floats each, the
        imaginary part of DC zero), nyquist the real part of bin N/2. A signal 16-byte aligned is
        read where it is, any other one through a copy (the same bins either way). Audio thread. */
    void forwardPacked (const float* signal, float* re, float* im, float& nyquist) const noexcept;

    /** The N samples of the inverse transform of bins 0..N/2 (the imaginary parts of DC and
        Nyquist are taken as zero), times N; re and im are left as they were.
        Audio thread. */
    void inverseUnscaled (float* re, float* im, float* signal) const noexcept;

    /** The last N/2 of those N samples alone, into secondHalf (N/2 floats): what overlap-save
        keeps. Audio thread. */
    void inverseUnscaledSecondHalf (float* re, float* im, float* secondHalf) const noexcept;

private:
    // Joins the bins into the plan's array and runs the inverse into its time array.
    void runInverse (const float* re, const float* im) const noexcept;

    struct Plans; // FFTW's plans and the aligned arrays they run on
    int size = 0;
    std::unique_ptr<Plans> plans;
};
} // namespace sorbel
