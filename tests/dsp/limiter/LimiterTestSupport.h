#pragma once

#include "dsp/limiter/LimiterCore.h"
#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Hot programme material and a block runner for the limiter core's tests.
namespace sorbel::test::limiter
{
constexpr int stereo = 2;

// Whether the governor's estimator runs its wide-vector build with fused multiply-adds, which the
// loader picks on CPUs that have them (x86-64-v3) and with which the recorded bits were made;
// elsewhere, and in a sanitizer build (baseline code only), its sums round otherwise.
inline bool wideVectorClonesRun()
{
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(SORBEL_SANITIZER_BUILD)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v3");
#else
    return false;
#endif
}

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

// Full-scale white noise, the channels uncorrelated.
inline juce::AudioBuffer<float> makeWhiteNoise (int numSamples, double)
{
    return makeNoise (stereo, numSamples, 90210u, 1.0f);
}

// Scales every channel together so that the largest sample is at full scale.
inline void normaliseToFullScale (juce::AudioBuffer<float>& buffer)
{
    const float largest = peak (buffer);
    if (largest > 0.0f)
        buffer.applyGain (1.0f / largest);
}

// Pink (-3 dB per octave) noise from white noise through a sum of one-pole low-passes spread over
// the audio band, uncorrelated between the channels, normalised to full scale.
inline juce::AudioBuffer<float> makePinkNoise (int numSamples, double fs)
{
    auto buffer = makeNoise (stereo, numSamples, 1234567u, 1.0f);
    constexpr double corners[] { 20.0, 80.0, 320.0, 1280.0, 5120.0, 20480.0 };
    for (int c = 0; c < stereo; ++c)
    {
        double states[6] {};
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = buffer.getSample (c, i);
            double y = 0.0;
            for (size_t k = 0; k < 6; ++k)
            {
                const double step = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * std::min (corners[k], 0.45 * fs) / fs);
                states[k] += step * (x - states[k]);
                y += states[k] * std::sqrt (corners[k] / 20.0) / (k + 1.0);
            }
            buffer.setSample (c, i, static_cast<float> (y));
        }
    }
    normaliseToFullScale (buffer);
    return buffer;
}

// A full-scale logarithmic sweep over the top of the band, 0.3 to 0.499 x fs, the right channel
// in quadrature.
inline juce::AudioBuffer<float> makeNearNyquistSweep (int numSamples, double fs)
{
    juce::AudioBuffer<float> buffer (stereo, numSamples);
    const double f0 = 0.3 * fs, f1 = 0.499 * fs;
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

// Programme-like material: pink noise under a slow level envelope, the drum pulses, a bright
// hi-hat (differenced noise bursts) on the off-beats and two tones, normalised to full scale.
inline juce::AudioBuffer<float> makeProgramme (int numSamples, double fs)
{
    auto buffer = makePinkNoise (numSamples, fs);
    const auto drums = makeDrumPulses (numSamples, fs);
    NoiseSource hats (777u);
    const int beat = static_cast<int> (0.25 * fs);
    float previous = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / fs;
        const double envelope = 0.45 + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t);
        const int inBeat = (i + beat / 2) % beat;
        const float white = hats.next (1.0f);
        const float hat = inBeat < beat / 6 ? 0.5f * (white - previous) * std::exp (-inBeat / (0.02f * static_cast<float> (fs))) : 0.0f;
        previous = white;
        for (int c = 0; c < stereo; ++c)
        {
            const double tone = 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 330.0) * t)
                                + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 3520.0 * t);
            const double x = envelope * buffer.getSample (c, i) + 0.7 * drums.getSample (c, i) + hat + tone;
            buffer.setSample (c, i, static_cast<float> (x));
        }
    }
    normaliseToFullScale (buffer);
    return buffer;
}

// A raised-cosine pulse of 2 x halfWidth + 1 samples centred on `centre`, on every channel: a
// peak that arrives exactly after the reported latency also through stages that filter (the
// whole chain's oversamplers), where an impulse's would follow their ringing.
inline juce::AudioBuffer<float> makeSmoothPulse (int numChannels, int numSamples, int centre, float amplitude,
                                                 int halfWidth = 24)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int o = -halfWidth; o <= halfWidth; ++o)
    {
        const double x = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * o / (halfWidth + 1));
        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, centre + o, static_cast<float> (amplitude * x));
    }
    return buffer;
}

// Phase of a sine of known frequency over whole periods, radians.
inline double sinePhase (const juce::AudioBuffer<float>& buffer, int channel, double hz, double fs, int from, int count)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * i / fs;
        re += buffer.getSample (channel, i) * std::cos (phase);
        im += buffer.getSample (channel, i) * std::sin (phase);
    }
    return std::atan2 (re, im);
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
