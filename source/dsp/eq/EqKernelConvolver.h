#pragma once

#include <array>
#include <memory>
#include <vector>

#include "dsp/fft/SplitRealFft.h"
#include "dsp/width/SyncConvolver.h"

/*  The LINEAR model's convolution: 2048-tap kernels (stored time-reversed, as EqStage keeps its
    kernels) applied with no latency of their own, one EqKernelConvolver per slot of the stage's
    2 x 2 matrix.

    The first 128 taps (the newest input) run directly in the time domain; taps 128 .. 2047 run
    as uniformly partitioned overlap-save convolution (15 partitions of 128 taps, 256-point
    transforms), whose one grid block of delay is exactly the 128 samples those taps already
    look back, so the sum is the plain 2048-tap convolution up to float rounding. A new kernel
    takes effect at the block it is given with, as the direct convolution did: the tail output
    computed ahead with the old kernel (up to 128 samples) is replaced by directly computed tail
    samples.

    What a block touches is kept small, because a host's caches are cold between its calls: the
    partition spectra of a kernel (EqTailSpectra) are made once and read by every slot that runs
    that kernel (both channels of the single kernel), the transform and its work areas
    (EqTailFft) are shared by all slots, and the input windows are read straight from the
    caller's history of the channel instead of from copies of it. Each slot keeps only its ring of
    input spectra and its playing output block. Where a pair of slots (one kernel, two channels)
    meets two grid boundaries in one block, both boundaries' sums are made in one pass over the
    spectra: the later window's spectrum waits in an area ahead of the ring, and the later output
    block waits there until its boundary.

    A tail with a single non-zero tap (the kernel of bands left flat) is served as what it is, the
    input scaled and delayed, without transforms; its ring of input spectra is transformed from the
    history when a kernel with more taps comes. A slot that missed input (another model ran, a
    reset, a matrix slot that was idle) is refilled from the history before it is used again.
*/
namespace sorbel
{
/** The 256-point transform of the tail and its work areas, shared by every slot of a stage (the
    slots run one after another on the audio thread). */
class EqTailFft
{
public:
    static constexpr int blockSize = SyncConvolver::blockSize;
    static constexpr int fftSize = SyncConvolver::fftSize;

    /** Plans the transform and sizes the work areas. Preparing thread; allocates. */
    void prepare();

    /** Floats of a packed spectrum: the real parts of bins 0..127, then their imaginary parts
        (the Nyquist bin's real part is kept apart, its imaginary part and DC's are zero). */
    static constexpr int packedStride = fftSize;

    /** The spectrum of fftSize samples, packed into spectrum, its Nyquist bin into nyquist.
        Audio thread. */
    void forward (const float* window, float* spectrum, float& nyquist) noexcept;

    /** Between beginSharedWindows() and endSharedWindows(), a window's spectrum is kept track of
        where forwardWindow() wrote it: a slot that takes the same window (the other slot on the
        same input channel) copies that spectrum, while it is unchanged, instead of transforming
        again (the same plan gives the same bins). The windows must not change in between.
        Audio thread. */
    void beginSharedWindows() noexcept;
    void endSharedWindows() noexcept;

    /** forward(), or within shared windows the spectrum of the same window copied from where it
        was written. Audio thread. */
    void forwardWindow (const float* window, float* spectrum, float& nyquist) noexcept;

    /** The same spectrum laid out as an accumulator (imaginary parts binStride floats after the
        real parts). Audio thread. */
    void forwardApart (const float* window, float* spectrum, float& nyquist) noexcept;

    /** The last 128 samples of the inverse transform of the spectrum summed in accumulator (which)
        (unscaled: the partitions carry 1/fftSize) into out. Audio thread. */
    void inverseToBlock (float* out, int which = 0) noexcept;

    /** The same from sums laid out as an accumulator elsewhere; out may be sums itself (the sums
        are read before it is written). Audio thread. */
    void inverseToBlock (float* sums, float* out) noexcept;

    /** fftSize floats to build a transform's input in. */
    float* transformInput() noexcept { return transform.data(); }

    /** Real parts at accumulator (which), imaginary parts binStride floats further; two areas, so
        that a pair of slots can sum into both at once. */
    float* accumulator (int which = 0) noexcept
    {
        return accumulatorArea.data() + static_cast<size_t> (which) * SyncConvolver::spectrumStride;
    }

private:
    // A spectrum written within shared windows: its window, and where its bins and Nyquist bin are.
    struct SharedWindow
    {
        const float* window = nullptr;
        const float* spectrum = nullptr;
        const float* nyquist = nullptr;
    };
    static constexpr int sharedCapacity = 32;

    std::unique_ptr<SplitRealFft> fft;
    std::vector<float> transform, accumulatorArea;
    std::array<SharedWindow, sharedCapacity> shared {};
    int sharedNext = 0;  // the entry written next, the oldest once all are used
    bool sharing = false;
};

/** The spectra of the 15 tail partitions of one kernel, with the inverse transform's 1/fftSize
    folded in; or, for a tail with at most one non-zero tap, that tap. */
class EqTailSpectra
{
public:
    static constexpr int kernelSize = 2048;
    static constexpr int headTaps = SyncConvolver::blockSize;
    static constexpr int tailTaps = kernelSize - headTaps;
    static constexpr int segments = tailTaps / SyncConvolver::blockSize;

    /** Sizes the storage. Preparing thread; allocates. */
    void prepare();

    /** Takes the head of a time-reversed 2048-tap kernel and transforms its tail. Audio thread. */
    void load (const float* kernel, EqTailFft& fft) noexcept;

    /** The head's taps in natural order (head()[m] multiplies the input m samples before the
        newest), with headPadding zeros readable on either side. */
    const float* head() const noexcept { return naturalHead.data() + headPadding; }
    const float* partitions() const noexcept { return base; }
    const float* nyquists() const noexcept { return nyquist.data(); }
    bool isSingleTap() const noexcept { return singleTap; }
    /** Of a single-tap tail: the tap's delay behind the tail's start, and its value. */
    int getTapDelay() const noexcept { return tapDelay; }
    float getTapValue() const noexcept { return tapValue; }

private:
    static constexpr int headPadding = 8;

    std::array<float, headTaps + 2 * headPadding> naturalHead {};
    std::vector<float> storage;
    float* base = nullptr;  // segments x packedStride floats, 64-byte aligned
    std::array<float, segments> nyquist {};
    bool singleTap = true;
    int tapDelay = 0;
    float tapValue = 0.0f;
};

/** One slot of the LINEAR convolution: one kernel applied to one input channel. */
class EqKernelConvolver
{
public:
    static constexpr int kernelSize = EqTailSpectra::kernelSize;
    static constexpr int headTaps = EqTailSpectra::headTaps;
    static constexpr int tailTaps = EqTailSpectra::tailTaps;
    static constexpr int historyLength = kernelSize - 1;
    /** Samples before a block that the caller's history must hold: the 2047 the kernel reaches
        back, and one grid block more, from which the ring of input spectra is rebuilt. */
    static constexpr int historyReach = historyLength + SyncConvolver::blockSize;

    /** Sizes the ring. Preparing thread; allocates. */
    void prepare();

    /** Marks the convolver as having missed input: its next process() refills it from the
        history it is given. Audio thread. */
    void invalidate() noexcept { inSync = false; }

    /** Marks the loaded kernel as outdated: the next process() takes the kernel and spectra it is
        given. Audio thread. */
    void kernelChanged() noexcept { kernelCurrent = false; }

    /** out[i] (+)= sum_k kernel[k] * work[i + k] for i < n, with kernel time-reversed (2048 taps),
        spectra its tail's, and work the 2047 samples of history followed by the block's n samples
        (historyReach samples of history readable before the block). The same kernel and spectra
        must be passed until kernelChanged() is called. Audio thread. */
    void process (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n, bool accumulate,
                  EqTailFft& fft) noexcept;

    /** process() of two slots that run the same kernel on two channels (outputs written, not
        added): at each grid boundary both rings take their window and both output blocks are
        summed in one pass over the kernel's spectra. The same output as two process() calls.
        Audio thread. */
    static void processPair (EqKernelConvolver& first, EqKernelConvolver& second, const float* kernel,
                             const EqTailSpectra& spectra, const float* firstWork, const float* secondWork, float* firstOut,
                             float* secondOut, int n, EqTailFft& fft) noexcept;

private:
    static constexpr int blockSize = SyncConvolver::blockSize;
    static constexpr int segments = EqTailSpectra::segments;

    float* ringSlot (int slot) noexcept { return ringBase + static_cast<size_t> (slot) * EqTailFft::packedStride; }
    void buildRing (const float* boundary, bool oldestSampleSilent, EqTailFft& fft) noexcept;
    void takeBoundary (const EqTailSpectra& spectra, const float* boundary, EqTailFft& fft) noexcept;
    void computeOutput (const EqTailSpectra& spectra, const float* boundary, EqTailFft& fft) noexcept;
    // The parts of process(): what a new kernel or missed input needs before the block; the
    // directly computed samples (the head, and tail samples of a kernel that changed); the
    // playing tail added to out up to the next boundary (returns the samples added); the rest.
    void beginBlock (const EqTailSpectra& spectra, const float* block, EqTailFft& fft) noexcept;
    void addDirect (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n,
                    bool accumulate) noexcept;
    int addPlaying (float* out, int count) noexcept;
    void finishBlock (const float* kernel, const EqTailSpectra& spectra, const float* work, float* out, int n, bool accumulate,
                      EqTailFft& fft) noexcept;
    void advanceRing (const float* boundary, EqTailFft& fft) noexcept;
    // The ring slot each partition multiplies (the newest spectrum first) into slots; returns the
    // Nyquist bin of the partition sum, added in partition order.
    // withAhead: the order at the boundary after the ring's newest, whose window waits in the area
    // ahead.
    float partitionOrder (const EqTailSpectra& spectra, const float** slots, bool withAhead) const noexcept;
    // A grid boundary of processPair: both rings take their window, both output blocks are made.
    static void pairBoundary (EqKernelConvolver& first, EqKernelConvolver& second, const EqTailSpectra& spectra,
                              const float* firstBoundary, const float* secondBoundary, EqTailFft& fft) noexcept;
    // Two successive grid boundaries of processPair whose windows are both in the block: the
    // output blocks of both are made in one pass, the later ones left in the area ahead of the
    // ring (aheadReady) until their boundary.
    static void pairBoundaries (EqKernelConvolver& first, EqKernelConvolver& second, const EqTailSpectra& spectra,
                                const float* firstBoundary, const float* secondBoundary, EqTailFft& fft) noexcept;
    // The spectrum of the window of the boundary after the newest into the area ahead of the ring.
    void takeAhead (const float* boundary, EqTailFft& fft) noexcept;
    // The output block waiting in the area ahead, added to out's first blockSize samples.
    static void addAhead (EqKernelConvolver& slot, float* out) noexcept;

    static constexpr int aheadSlot = segments;

    std::vector<float> ringStorage;
    // segments x packedStride floats, then the area ahead (spectrumStride floats), 64-byte aligned
    float* ringBase = nullptr;
    std::array<float, segments + 1> ringNyquist {};
    std::array<float, blockSize> playing {};  // the tail's output for the grid block under way
    int newest = 0;                      // the ring slot of the newest input spectrum
    int phase = 0;                       // position in the 128-sample grid
    int staleRemaining = 0;              // samples of playing computed with an older kernel
    bool inSync = false;
    bool kernelCurrent = false;
    bool ringCurrent = false;            // the ring holds the windows up to the last boundary
    // Until the first boundary after a refill the oldest window's first sample counts as silent,
    // as the refill fed it: a ring rebuilt then is the one the refill would have left.
    bool oldestSilent = false;
    bool aheadReady = false;             // processPair: the area ahead holds the next output block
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

/** kernelDotProducts over a kernel's 128 head taps (kernelHead, time-reversed as stored), with the
    same head in natural order beside it (EqTailSpectra::head()), from which the fused passes read
    it: the same sums to the bit. Audio thread. */
void headDotProducts (const float* kernelHead, const float* natural, const float* work, float* out, int n,
                      bool accumulate) noexcept;
} // namespace sorbel
