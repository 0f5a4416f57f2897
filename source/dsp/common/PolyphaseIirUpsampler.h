#pragma once

#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "platform/CpuFeatures.h"

/*  Up-sampler by 2, 4, 8 or 16 with the half-band polyphase IIR stages of juce::dsp::Oversampling
    (filterHalfBandPolyphaseIIR), for the meters and detectors that only look at the up-sampled
    signal and never come back down.

    Each 2x stage is two cascades of first-order allpass sections, the "direct" one giving the
    even output samples and the "delayed" one the odd ones. The coefficients come from JUCE's own
    designer with the transition widths and stopbands that juce::dsp::Oversampling picks per stage,
    and every section does the same multiply, add and subtract in the same order, so the samples
    are the same, bit for bit. Where JUCE runs one channel after another and one path after the
    other, this runs both paths of two channels side by side in the four lanes of one SSE register
    (lanes: channel A direct, A delayed, B direct, B delayed), with the section states held in
    registers across the block; the stages run one after another over the whole block. Like
    JUCE's stages (JUCE_DSP_ENABLE_SNAP_TO_ZERO is on by default) it sets the states that are
    within 1e-8 of zero to zero at the end of each block, so the output depends on the block
    sizes exactly as JUCE's does.
*/
namespace sorbel
{
class PolyphaseIirUpsampler
{
public:
    /** Designs the stages for a factor of 2^exponent (exponent 1..4) and sizes the buffers for
        numChannels channels of blocks up to maxBlock samples; maximumQuality chooses the same
        designs as juce::dsp::Oversampling's isMaximumQuality. Clears the state. Preparing thread. */
    void prepare (int numChannels, int exponent, int maxBlock, bool maximumQuality = true);

    /** The instruction sets the peak reading can run on; each gives the same samples. */
    using Encoding = sorbel::Encoding;

    /** The peak reading runs on the widest encoding up to `widest` that the processor has (by
        default the widest of AVX-512 and AVX); every encoding gives the same samples, so a
        narrower one is for tests and comparisons. Kept across prepare. Preparing thread. */
    void useEncodingUpTo (Encoding widest) noexcept;

    /** The encoding the peak reading runs on now. Any thread. */
    Encoding getEncoding() const noexcept { return encoding; }

    /** Clears the filter states, as juce::dsp::Oversampling::reset does. Audio thread. */
    void reset() noexcept;

    /** Up-sampling factor (2^exponent), 0 before prepare. Any thread. */
    int getFactor() const noexcept { return factor; }

    /** The channels prepared for (0 before prepare). Any thread. */
    int getNumChannels() const noexcept { return channels; }

    /** Up-samples the block (at most the prepared channels and maxBlock samples; more are left
        out) and returns the result, numChannels x (factor x numSamples), which lives in the
        up-sampler until the next call. Audio thread. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Up-samples a piece of a block as processSamplesUp does but leaves the states unsnapped, so
        that a block can be read in short pieces: each piece's up-sampled samples land in the
        first lines of the stage buffers, and the block's whole up-sampled output never goes out
        to memory. A block read in pieces ends with endPeakBlock(); the samples, and the states
        left behind, are those of one processSamplesUp over the block. The result lives in the
        up-sampler until the next call. Audio thread. */
    juce::dsp::AudioBlock<float> processPieceUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Up-samples a piece of a block as processPieceUp does (the block ends with endPeakBlock())
        but keeps only, for each input sample, the largest magnitude of its up-sampled samples in
        each channel: peaks[c][i], for the channels and samples processPieceUp would take. At 8x
        with the maximum-quality designs the stages run in one pass in registers; elsewhere it
        does nothing and returns false. Audio thread. */
    bool processPiecePeaks (const juce::dsp::AudioBlock<const float>& input, float* const* peaks) noexcept;

    /** Up-samples the block as processSamplesUp does, leaving the same filter states behind, and
        returns the larger of `largest` and the largest magnitude of the up-sampled samples (NaNs
        passed over), without keeping the samples: for a peak meter. For a factor of 4 both
        stages run in one pass with every sample in registers (with AVX-512 the first stage's
        four sections step together, each a sample behind the one before); the samples, and so
        the maximum, are the same to the bit. With channelPeaks given, it also receives the largest magnitude of
        each measured channel's own samples (NaNs passed over; one entry per channel the call
        measures: the block's, at most the prepared ones and 64). Audio thread. */
    float largestMagnitudeUp (const juce::dsp::AudioBlock<const float>& input, float largest,
                              float* channelPeaks = nullptr) noexcept;

    /** A channel pair's coefficients and states for the one-pass 4x reading in the encoding
        named (sorbel::halfband::runPairTwoStagesPeakAvx or
        runPairTwoStagesPeakAvx512<3, true> in HalfBandPeakKernels.h), for a caller that runs
        the kernel itself with work of its own beside it. */
    struct PairPeakKernel
    {
        const float* alphas1 = nullptr;
        float* states1 = nullptr;
        const float* alphas2 = nullptr;
        float* states2 = nullptr;
        Encoding encoding = Encoding::avx512;
    };

    /** The first channel pair's kernel, where largestMagnitudeUp would read a two-channel block
        with one of those kernels (4x, the maximum-quality designs, the AVX or AVX-512
        encoding); false where it takes another path. A block read through the kernel ends with
        endPeakBlock(). Audio thread. */
    bool pairPeakKernel (PairPeakKernel& kernel) noexcept;

    /** Ends a block read through pairPeakKernel's kernel or in pieces (processPieceUp,
        processPiecePeaks) as largestMagnitudeUp and processSamplesUp end their own: the states
        within 1e-8 of zero set to zero. Audio thread. */
    void endPeakBlock() noexcept;

private:
    struct Stage
    {
        int sections = 0;            // sections per lane: those of the longer (direct) path
        bool directLonger = false;   // the direct path has one section more than the delayed one
        std::vector<float> alphas;   // sections x 4 lanes
        std::vector<float> states;   // channel pairs x sections x 4 lanes
        juce::AudioBuffer<float> output;
    };

    void runStage (Stage& stage, const float* const* in, int channels, int n) noexcept;
    juce::dsp::AudioBlock<float> runStages (const juce::dsp::AudioBlock<const float>& input, bool snap) noexcept;
    bool runTwoStagesForPeak (const float* const* in, int channels, int n, float& largest, float* channelPeaks) noexcept;
    static void snapToZero (Stage& stage) noexcept;

    std::vector<Stage> stages;
    std::vector<float> spare;        // the unused half of a lone channel's lanes
    int channels = 0, factor = 0, maxBlock = 0;
    Encoding widestAllowed = Encoding::avx512, encoding = Encoding::sse2;
};
} // namespace sorbel
