#pragma once

#include <array>
#include <vector>

#include <juce_dsp/juce_dsp.h>

/*  2x oversampler for the limiter core's post stage, with the half-band equiripple FIR filters
    that juce::dsp::Oversampling uses at maximum quality (transition 0.05 / 0.06, stopband -90 /
    -75 dB) and the same arithmetic per output sample, so its output matches that class. It keeps
    a straight history per channel instead of shifting a state line per sample, so the sums run
    over the whole block at once in vector registers. Two channels at most.
*/
namespace sorbel
{
class HalfBandOversampler
{
public:
    /** Designs the filters and sizes the buffers for blocks up to maxBlock samples. Preparing thread. */
    explicit HalfBandOversampler (int maxBlock);

    /** Clears the filter histories. */
    void reset() noexcept;

    /** Latency of up- plus down-sampling, in samples at the base rate (may be fractional). */
    float getLatencyInSamples() const noexcept;

    /** Up-samples the block (at most two channels, at most maxBlock samples); the result lives in
        the oversampler until the next call. Audio thread. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept;

    /** Down-samples the oversampled block of the last processSamplesUp into output. Audio thread. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    std::vector<float> up, down;        // filter coefficients (odd length)
    int upLength = 0, downLength = 0;
    int upReach = 0, downReach = 0;     // history needed before the block, in base-rate samples
    int oddDelay = 0;                   // base-rate delay of the centre tap of the down filter
    int maxBlock = 0;
    int channels = 0;
    juce::AudioBuffer<float> oversampled;
    std::array<std::vector<float>, 2> upLine, evenLine, oddLine;  // histories, then the block
};
} // namespace sorbel
