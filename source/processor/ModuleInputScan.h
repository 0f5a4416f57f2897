#pragma once

/*  What the block driver reads from a block around a powered module, in one pass over the samples
    instead of one pass per reading.

    The energy (sum of squares of every channel's samples, each squared in double) adds its terms
    in sixteen running sums, sample i of a channel into sum i % 16 over the channel's whole runs of
    sixteen, the samples past the last run in order into a sum of their own, and the sums in a
    fixed order at the end: the same value on every path. A single running sum would wait for the
    previous add at every sample; sixteen let the adds overlap. It differs from the sample-order
    sum by roundings of the order of 1e-16 of the energy: it feeds the modules' loudness readouts
    only, never the sound.
*/
#include <juce_audio_basics/juce_audio_basics.h>

namespace sorbel
{
// A sample at or above this magnitude may belong to a clipped (flat-topped) run.
constexpr float moduleClipLevel = 0.9995f;

struct ModuleInputScan
{
    float peakLeft = 0.0f, peakRight = 0.0f;   // channels 0 and 1's largest magnitudes (a mono block's channel twice)
    double energy = 0.0;                        // every channel's sum of squares
    bool clipPossible = false;                  // a sample at or above moduleClipLevel in magnitude, or not finite
};

/** The energy of the first n samples of every channel. baselineOnly keeps to the plain loop even
    where the processor has AVX (the same value either way; for tests). Audio thread. */
double blockEnergy (const juce::AudioBuffer<float>& buffer, int n, bool baselineOnly = false) noexcept;

/** The peaks, energy and clip hint of the first n samples. A block holding a sample that is not
    finite, or marked clear, takes its peaks from the buffer's own magnitude, as before. Audio thread. */
ModuleInputScan scanModuleInput (const juce::AudioBuffer<float>& buffer, int n, bool baselineOnly = false) noexcept;
} // namespace sorbel
