#pragma once

#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/fft/SplitRealFft.h"

/*  Uniformly partitioned convolution with overlap-save and exactly one block of latency.

    The input is gathered in blocks of 128 samples whatever the host's block size; each full
    block is transformed (256-point real FFT) together with the block before it, multiplied
    with the spectra of the impulse response's 128-tap partitions against the ring of recent
    input spectra, summed, transformed back, and its second half becomes the next 128 output
    samples. Output therefore lags input by exactly 128 samples, independent of how the host
    cuts its blocks, which is what the width stage needs to line its band signals up with its
    delay lines. A new response replaces the old at the next 128-sample boundary.

    A caller that has no use for some channels' output in a block says so: those channels are
    still transformed into the ring of input spectra at every boundary, but their output block is
    only summed and transformed back when a later call within the same 128 samples asks for it,
    which gives exactly what computing it at the boundary would have given.

    A response with a single non-zero tap (the band responses of a band left open everywhere) is
    served as what it is, the input scaled and delayed, without transforms. The input blocks of
    the last maxSegments + 1 boundaries are kept as samples meanwhile, and the ring of input
    spectra is transformed from them when a response with more taps is loaded again: the same
    windows through the same transform, so it holds what running on would have left in it.

    All storage is sized in prepare() for a response of up to maxResponseLength taps, so that
    loading a response and processing never allocate.
*/
namespace sorbel
{
class SyncConvolver
{
public:
    static constexpr int blockSize = 128;
    static constexpr int fftSize = 2 * blockSize;
    static constexpr int fftOrder = 8;
    static constexpr int numBins = blockSize + 1;
    static constexpr int binStride = (numBins + 15) / 16 * 16;  // floats from a spectrum's real to its imaginary parts
    static constexpr int spectrumStride = 2 * binStride;

    SyncConvolver();

    /** Sizes the per-channel state for numChannels (at least 1) and responses of up to
        maxResponseLength taps, and forgets any loaded response. Preparing thread; allocates. */
    void prepare (int numChannels, int maxResponseLength = 2048);

    /** Clears the input history and the output block; the loaded response stays. Audio thread. */
    void reset() noexcept;

    /** Loads a response of `length` taps (clamped to the prepared maximum); it takes effect at
        the next 128-sample boundary. Audio thread or preparing thread; never allocates. */
    void loadResponse (const float* response, int length) noexcept;

    /** Convolves numSamples samples of each of the prepared channels in place. Before the first
        response is loaded the output is silence. Audio thread. */
    void process (float* const* channels, int numSamples) noexcept { process (channels, numSamples, numChannels); }

    /** The same, but only channels below outputChannels receive their output; the others keep
        their input samples (their history is still taken in). Audio thread. */
    void process (float* const* channels, int numSamples, int outputChannels) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSegments() const noexcept { return numSegments; }

    /** Delay from input to output in samples. Any thread. */
    static constexpr int getLatencySamples() noexcept { return blockSize; }

private:
    void takeInputBlock() noexcept;
    void computeOutputBlock (int channel) noexcept;
    void computePendingOutputs() noexcept;
    void forward (const float* signal, float* slot) noexcept;
    void rebuildInputSpectra (int segments) noexcept;
    float* historyBlock (int channel, int age) noexcept;

    std::unique_ptr<sorbel::SplitRealFft> fft;
    int numChannels = 1;
    int maxSegments = 0;
    int numSegments = 0;
    int fillPos = 0;
    int ringIndex = 0;
    int lastRingIndex = 0;             // the slot the newest input spectrum went to

    // Spectra are kept split (real parts, then imaginary parts, binStride apart) so that the
    // multiply-accumulate runs over plain float arrays. The response's spectra carry the inverse
    // transform's 1/fftSize. Each half starts on a 64-byte boundary (the storage is aligned and
    // binStride is numBins rounded up to sixteen floats, the padding left zero), so that the
    // multiply-accumulate's vector loads never straddle a cache line.
    static constexpr int alignFloats = 16;
    static float* aligned (std::vector<float>& v) noexcept;
    float* segmentBase() noexcept { return aligned (segmentSpectra); }
    float* inputBase() noexcept { return aligned (inputSpectra); }

    std::vector<float> inputWindow;    // numChannels x fftSize: previous and current block
    std::vector<float> inputBlock;     // numChannels x blockSize: gathering
    std::vector<float> outputBlock;    // numChannels x blockSize: playing
    std::vector<float> segmentSpectra; // maxSegments x spectrumStride (from segmentBase())
    std::vector<float> inputSpectra;   // numChannels x maxSegments x spectrumStride (from inputBase())
    std::vector<float> accumulator;    // spectrumStride
    std::vector<float> transformBuffer; // fftSize, the transform's work area
    std::vector<float> staging;        // maxSegments x spectrumStride, for re-laying a ring
    std::vector<char> outputPending;   // numChannels: the playing output block is still to be made

    // The input blocks of recent boundaries: numChannels x historyBlocks x blockSize, a ring
    // whose newest block is at historySlot.
    std::vector<float> inputHistory;
    int historyBlocks = 0;
    int historySlot = 0;

    // A single-tap response: output = tapValue * input delayed by blockSize + tapDelay. The ring
    // of input spectra is not kept up to date meanwhile (spectraCurrent false).
    bool singleTap = false;
    int tapDelay = 0;
    float tapValue = 0.0f;
    bool spectraCurrent = true;
};

/** The sum over partitions of one output block, split spectra spectrumStride floats apart:
    acc[k] = sum_j segments[j][k] * ring[newestSlot - j (cyclic)][k] for the numBins bins, the
    newest input spectrum with the first partition, each bin adding its partitions in that order
    (with fused multiply-adds where the CPU has them). Audio thread. */
void sumPartitionSpectra (const float* segments, const float* ring, int numSegments, int newestSlot, float* accRe,
                          float* accIm) noexcept;

/** The same sum over spectra packed into 256 floats (the real parts of bins 0..127, then their
    imaginary parts) with the Nyquist bin's real part of each spectrum in a separate array, one
    float per spectrum (the imaginary parts of DC and Nyquist are zero): a spectrum is then 16
    cache lines, not 18. acc receives all 129 bins in the split layout above, to the bit what the
    split spectra give. Audio thread. */
void sumPackedPartitionSpectra (const float* segments, const float* segmentNyquist, const float* ring, const float* ringNyquist,
                                int numSegments, int newestSlot, float* accRe, float* accIm) noexcept;
} // namespace sorbel
