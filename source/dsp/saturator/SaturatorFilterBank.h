#pragma once

#include <array>

/*  The saturator's band or output filters: a Butterworth high-pass and low-pass of up to order
    22 each, as cascades of at most eleven first- and second-order sections, with a state of its
    own for each of two channels.

    Designs are the high-order Butterworth cascades of juce::dsp::FilterDesign, computed into
    fixed storage so that a redesign on the audio thread allocates nothing; the sections run in
    transposed direct form II, as juce::dsp::IIR::Filter does.
*/
namespace sorbel
{
class SaturatorFilterBank
{
public:
    static constexpr int maxSections = 11;
    static constexpr int maxChannels = 2;

    /** Designs both cascades: order = slope / 6 (21 for 128) clamped 1..22, edges clamped to
        20 Hz .. 0.49 x sampleRate. Does nothing for a rate of 0 or less. Keeps the states.
        Audio thread or preparing thread. */
    void design (float lowEdgeHz, float highEdgeHz, int slopeDbPerOctave, double sampleRate) noexcept;

    /** Runs the high-pass or the low-pass cascade over one channel (0 or 1) in place. Audio thread. */
    void processHighPass (int channel, float* samples, int numSamples) noexcept;
    void processLowPass (int channel, float* samples, int numSamples) noexcept;

    /** Clears every section's state on both channels. Audio thread. */
    void clear() noexcept;

private:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    using Cascade = std::array<Section, maxSections>;
    using States = std::array<std::array<std::array<float, 2>, maxSections>, maxChannels>;

    static int designCascade (Cascade& cascade, bool highPass, float frequency, double sampleRate, int order) noexcept;
    static void run (const Cascade& cascade, int count, std::array<std::array<float, 2>, maxSections>& state,
                     float* samples, int numSamples) noexcept;

    Cascade highPass {}, lowPass {};
    int numHighPass = 0, numLowPass = 0;
    States highPassState {}, lowPassState {};
};
} // namespace sorbel
