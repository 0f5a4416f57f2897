#pragma once

#include "dsp/limiter/LimiterCore.h"
#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Hot programme material and a block runner for the limiter core's tests.
namespace sorbel::test::limiter
{
constexpr int stereo = 2;

struct ModeCase
{
    int mode;
    const char* name;
};

// The modes that engine B runs.
inline const std::vector<ModeCase>& engineBModes()
{
    static const std::vector<ModeCase> modes { { 0, "-" }, { 1, "STANDARD" }, { 2, "PRESSURE" }, { 4, "CLEAN" } };
    return modes;
}

// 100 ms noise bursts at full scale alternating with 100 ms of quiet noise.
inline juce::AudioBuffer<float> makeNoiseBursts (int numSamples, double fs)
{
    auto buffer = makeNoise (stereo, numSamples, 4711u, 1.0f);
    const int period = static_cast<int> (0.2 * fs);
    for (int c = 0; c < stereo; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (i % period >= period / 2)
                buffer.setSample (c, i, 0.05f * buffer.getSample (c, i));
    return buffer;
}

// A kick-like decaying 55 Hz tone with a click on top, four times a second, at full scale.
inline juce::AudioBuffer<float> makeDrumPulses (int numSamples, double fs)
{
    juce::AudioBuffer<float> buffer (stereo, numSamples);
    const int period = static_cast<int> (0.25 * fs);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = (i % period) / fs;
        const double body = std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * std::exp (-t / 0.08);
        const double click = (i % period) < 24 ? ((i % 2) != 0 ? -1.0 : 1.0) * std::exp (-t / 0.0004) : 0.0;
        const auto x = static_cast<float> (juce::jlimit (-1.0, 1.0, 0.8 * body + 0.6 * click));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 0.9f * x);
    }
    return buffer;
}

// A naive (not band-limited) full-scale square wave.
inline juce::AudioBuffer<float> makeSquare (int numSamples, double fs, double hz = 997.0)
{
    juce::AudioBuffer<float> buffer (stereo, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = std::fmod (i * hz / fs, 1.0);
        const float x = phase < 0.5 ? 1.0f : -1.0f;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

// A full-scale logarithmic sweep from 20 Hz to 0.95 x Nyquist, the right channel in quadrature.
inline juce::AudioBuffer<float> makeSweep (int numSamples, double fs)
{
    juce::AudioBuffer<float> buffer (stereo, numSamples);
    const double f0 = 20.0, f1 = 0.95 * fs / 2.0;
    const double duration = numSamples / fs;
    const double k = std::log (f1 / f0);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / fs;
        const double phase = 2.0 * juce::MathConstants<double>::pi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
        buffer.setSample (0, i, static_cast<float> (std::sin (phase)));
        buffer.setSample (1, i, static_cast<float> (std::cos (phase)));
    }
    return buffer;
}

// Runs the core over the input in blocks whose sizes cycle through blockSizes; the core must be
// prepared. Returns the output and collects averageGainDb after every block when asked.
inline juce::AudioBuffer<float> runCore (LimiterCore& core, const juce::AudioBuffer<float>& input,
                                         const std::vector<int>& blockSizes, std::vector<float>* gainDbPerBlock = nullptr)
{
    juce::AudioBuffer<float> output (input);
    size_t which = 0;
    for (int offset = 0; offset < output.getNumSamples();)
    {
        const int length = juce::jmin (blockSizes[which++ % blockSizes.size()], output.getNumSamples() - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset, length);
        core.process (block);
        if (gainDbPerBlock != nullptr)
            gainDbPerBlock->push_back (core.averageGainDb);
        offset += length;
    }
    return output;
}

// A copy of the samples from `from` on.
inline juce::AudioBuffer<float> tailFrom (const juce::AudioBuffer<float>& buffer, int from)
{
    juce::AudioBuffer<float> tail (buffer.getNumChannels(), buffer.getNumSamples() - from);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        tail.copyFrom (c, 0, buffer, c, from, tail.getNumSamples());
    return tail;
}

// Prepares a core as the parameter sync would leave it for one mode.
inline void prepareCore (LimiterCore& core, double fs, int mode, int oversamplingExponent, int maxBlock = 512)
{
    core.mode = mode;
    core.stereoLink = mode == 4 ? 1.0f : core.stereoLink;
    core.stereoRelease = mode == 4 ? 1.0f : core.stereoRelease;
    core.oversamplingExponent = oversamplingExponent;
    core.prepare ({ fs, static_cast<juce::uint32> (maxBlock), stereo });
}
} // namespace sorbel::test::limiter
