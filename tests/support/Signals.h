#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Test signals and plain measurements on them. Header-only; everything is deterministic.
namespace sorbel::test
{
// White noise, uniform in [-amplitude, amplitude), from a 32-bit xorshift generator: the same
// seed gives the same samples on every platform and standard library.
class NoiseSource
{
public:
    explicit NoiseSource (std::uint32_t seed) noexcept : state (seed != 0 ? seed : 0x9e3779b9u) {}

    float next (float amplitude) noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float unit = static_cast<float> (state >> 8) * (1.0f / 16777216.0f);
        return amplitude * (2.0f * unit - 1.0f);
    }

private:
    std::uint32_t state;
};

// Seeded noise; each channel continues the same sequence, so channels differ.
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, std::uint32_t seed,
                                           float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    NoiseSource noise (seed);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, noise.next (amplitude));
    return buffer;
}

// The same sine on every channel, phase in radians at sample 0.
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequencyHz,
                                          double sampleRate, float amplitude = 0.5f, double phase = 0.0)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    const double step = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, static_cast<float> (amplitude * std::sin (phase + step * i)));
    return buffer;
}

// Zeros with one sample of the given amplitude at position on every channel.
inline juce::AudioBuffer<float> makeImpulse (int numChannels, int numSamples, int position,
                                             float amplitude = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample (channel, position, amplitude);
    return buffer;
}

// A copy delayed by the given number of samples (zeros first), same length as the input.
inline juce::AudioBuffer<float> delayedCopy (const juce::AudioBuffer<float>& input, int delaySamples)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    output.clear();
    const int length = input.getNumSamples() - delaySamples;
    for (int channel = 0; channel < input.getNumChannels() && length > 0; ++channel)
        output.copyFrom (channel, delaySamples, input, channel, 0, length);
    return output;
}

// Root mean square of one channel.
inline double rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    const int n = buffer.getNumSamples();
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) buffer.getSample (channel, i) * (double) buffer.getSample (channel, i);
    return std::sqrt (sum / n);
}

// Largest magnitude over all channels (sample peak).
inline float peak (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        largest = juce::jmax (largest, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return largest;
}

// Index of the largest magnitude in one channel (the first one on ties); -1 for an empty buffer.
inline int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel)
{
    int index = -1;
    float largest = -1.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > largest)
        {
            largest = std::abs (buffer.getSample (channel, i));
            index = i;
        }
    return index;
}

// Largest sample-by-sample difference of two buffers of equal shape, from sample `from` on.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = from; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}

// True when both buffers have the same shape and every sample the same bits.
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

// True when no sample is NaN or infinite.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

// Peak amplitude of the sinusoid at frequencyHz in x[0..n): a single-bin DFT under a Hann window,
// scaled so that a steady sine of amplitude A reads A (components more than two bins of n
// away leak in by less than -31 dB, falling 18 dB per octave).
inline double sineAmplitude (const float* x, int n, double frequencyHz, double sampleRate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const double omega = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i + 0.5) / n);
        re += w * x[i] * std::cos (omega * i);
        im -= w * x[i] * std::sin (omega * i);
        windowSum += w;
    }
    return windowSum > 0.0 ? 2.0 * std::sqrt (re * re + im * im) / windowSum : 0.0;
}
} // namespace sorbel::test
