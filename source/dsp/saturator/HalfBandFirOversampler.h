#pragma once

#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "platform/CpuFeatures.h"

/*  2x, 4x or 8x oversampling through cascaded linear-phase half-band FIR stages.

    The filters are JUCE's equiripple half-band designs with the transition widths and stopbands
    that juce::dsp::Oversampling uses for its FIR choice (not "maximum quality"), and every output
    sample is computed with the same operations in the same order as that class does, so the
    result is bit for bit the same, latency and integer-latency compensation included. What
    differs is the work: each stage runs over the whole block against a linear history (no
    per-sample shifting of the delay line), only the non-zero taps of the symmetric even branch
    are visited, and the sum for several neighbouring output samples is formed at once in vector
    registers (eight lanes where the processor has AVX), each lane keeping the single-sample
    order of additions; the centre tap's term is formed in the same registers, interleaved into
    the up-sampler's output or added to the down-sampler's sum as they are stored.

        up:   x -> [2x stage 1] -> [2x stage 2] -> [2x stage 3]  -> oversampled block
        down: oversampled block -> [stage 3] -> [stage 2] -> [stage 1] -> fractional delay -> x
*/
namespace sorbel
{
class HalfBandFirOversampler
{
public:
    /** Designs the stages for 2^exponent (1..3) and sizes the buffers for blocks of up to
        maximumBlock samples on numChannels channels; clears all states. The stages run in the
        widest encoding up to `widest` that the processor has (every one gives the same bits; a
        narrower one is for tests). Preparing thread; allocates. */
    void prepare (int numChannels, int exponent, int maximumBlock, Encoding widest = Encoding::avx);

    /** Clears every filter state and the fractional delay. Audio or preparing thread. */
    void reset() noexcept;

    /** Up-samples numSamples samples of channels 0..numChannels-1 (at most the prepared block and
        channel count); the result stays inside, numSamples times the factor long, and is shaped
        in place through getUpsampledChannel. Audio thread. */
    void processSamplesUp (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The oversampled signal of a channel after processSamplesUp. Audio thread. */
    float* getUpsampledChannel (int channel) noexcept;

    /** Down-samples the (possibly modified) oversampled signal into channels 0..numChannels-1,
        numSamples samples each (the counts given to processSamplesUp). Audio thread. */
    void processSamplesDown (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Delay from input to output in samples at the base rate (an integer). Any thread. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getFactor() const noexcept { return 1 << static_cast<int> (stages.size()); }

private:
    struct Filter
    {
        int numTaps = 0;             // N = 4 m + 3
        int pairs = 0;               // non-zero symmetric tap pairs of the even branch: m + 1
        std::vector<float> pairCoefficients; // fir[0], fir[2], .. fir[2m]
        float centre = 0.5f;         // fir[2m + 1]
        int history = 0;             // input samples before the current one that the branch reads
    };

    struct Stage
    {
        Filter up, down;
        int oddDelay = 0;            // the down-sampler's delay of the odd input phase
        // Per channel: linear histories, the current block appended after the last `history`
        // samples, and the stage's output at its own (higher) rate.
        std::vector<std::vector<float>> upLine, evenLine, oddLine, output;
    };

    static void design (Filter& filter, float transitionWidth, float stopbandDb);

    std::vector<Stage> stages;
    int channels = 0, maxBlock = 0;
    bool avx = false;                // the stages' loops in AVX registers, else SSE2
    float latency = 0.0f, fractionalDelay = 0.0f;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> delay;
    std::vector<float*> pointerScratch;
};
} // namespace sorbel
