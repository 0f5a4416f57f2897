#pragma once

#include <vector>

#include "dsp/width/SyncConvolver.h"

/*  One channel of the LINEAR model's convolution: a 2048-tap kernel (stored time-reversed, as
    EqStage keeps its kernels) applied to one input channel with no latency of its own.

    The first 128 taps (the newest input) run directly in the time domain; taps 128 .. 2047 run
    through a SyncConvolver, whose one block of delay is exactly the 128 samples those taps
    already look back, so the sum is the plain 2048-tap convolution. The result is therefore the
    same as the direct dot product up to float rounding, and a new kernel takes effect at the
    block it is given with, as the direct convolution did: the convolver's output that was
    computed ahead with the old kernel (up to 128 samples) is replaced by directly computed tail
    samples. A convolver that missed input (another model ran, a reset, a matrix slot that was
    idle) is refilled from the 2047-sample history before it is used again.
*/
namespace sorbel
{
class EqKernelConvolver
{
public:
    static constexpr int kernelSize = 2048;
    static constexpr int headTaps = SyncConvolver::blockSize;
    static constexpr int tailTaps = kernelSize - headTaps;
    static constexpr int historyLength = kernelSize - 1;

    /** Sizes the buffers for blocks of up to maxBlockSize samples. Preparing thread; allocates. */
    void prepare (int maxBlockSize);

    /** Marks the convolver as having missed input: its next process() refills it from the
        history it is given. Audio thread. */
    void invalidate() noexcept { inSync = false; }

    /** Marks the loaded kernel as outdated: the next process() loads the kernel it is given.
        Audio thread. */
    void kernelChanged() noexcept { kernelCurrent = false; }

    /** out[i] (+)= sum_k kernel[k] * work[i + k] for i < n, with kernel time-reversed (2048 taps)
        and work the 2047 samples of history followed by the block's n samples. The same kernel
        must be passed until kernelChanged() is called. Audio thread. */
    void process (const float* kernel, const float* work, float* out, int n, bool accumulate) noexcept;

private:
    void loadTail (const float* kernel) noexcept;
    void refill (const float* work) noexcept;

    SyncConvolver tail;
    std::vector<float> naturalTail;  // tailTaps in natural order, for loading
    std::vector<float> scratch;      // max(block, kernelSize) samples: the tail's input and output
    int phase = 0;                   // position in the tail's 128-sample grid
    int staleRemaining = 0;          // samples the tail computed ahead with an older kernel
    bool inSync = false;
    bool kernelCurrent = false;
    bool prepared = false;
};

/** The vector passes of kernelDotProducts: four lanes (any x86-64), eight lanes with separate
    multiplies and adds (AVX), eight lanes with fused multiply-adds (AVX2 and FMA), sixteen lanes
    with fused multiply-adds (AVX-512, besides AVX2 and FMA), whose sums are the eight-lane fused
    ones to the bit. */
enum class KernelLanes
{
    narrow,
    wide,
    fused,
    fused16
};

/** The widest passes this CPU runs; the ones kernelDotProducts uses. Any thread. */
KernelLanes widestKernelLanes() noexcept;

/** out[i] (+)= sum_k kernel[k] * work[i + k], k < taps (a multiple of 4), i < n. Audio thread. */
void kernelDotProducts (const float* kernel, int taps, const float* work, float* out, int n, bool accumulate) noexcept;

/** The same with the given passes, which the CPU must run (no wider than widestKernelLanes()). */
void kernelDotProducts (const float* kernel, int taps, const float* work, float* out, int n, bool accumulate,
                        KernelLanes lanes) noexcept;
} // namespace sorbel
