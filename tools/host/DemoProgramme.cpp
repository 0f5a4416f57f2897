#include "DemoProgramme.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double dbToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

// Raised-cosine fade at both ends of a segment of `length` seconds, `fade` seconds long.
double segmentEnvelope (double t, double length, double fade)
{
    if (t < 0.0 || t >= length)
        return 0.0;

    const auto edge = std::min ({ t, length - t, fade }) / fade;
    return 0.5 - 0.5 * std::cos (edge * 3.141592653589793);
}

// A kick: a sine whose pitch falls from 160 Hz to 45 Hz, with a fast exponential decay.
double kick (double t)
{
    if (t < 0.0 || t > 0.6)
        return 0.0;

    constexpr double high = 160.0, low = 45.0, sweep = 0.04;
    const auto phase = twoPi * (low * t + (high - low) * sweep * (1.0 - std::exp (-t / sweep)));
    return std::sin (phase) * std::exp (-t / 0.15);
}
} // namespace

juce::AudioBuffer<float> makeDemoProgramme (double sampleRate, double seconds, std::uint32_t seed)
{
    const auto length = std::max (0, static_cast<int> (std::lround (sampleRate * seconds)));
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    // mt19937's output is fixed by the standard (the distributions are not), so the noise is
    // scaled here rather than through std::uniform_real_distribution.
    std::mt19937 generator (seed);
    const auto uniform = [&generator] { return generator() / 2147483648.0 - 1.0; };

    const auto chordGain = dbToGain (-26.0);
    const auto noiseGain = dbToGain (-20.0);
    const auto kickGain = dbToGain (-9.0);
    const auto hatGain = dbToGain (-26.0);
    const auto sweepGain = dbToGain (-18.0);
    const auto sweepStart = seconds * 0.75;
    double sweepPhase = 0.0;
    double hatState = 0.0;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;

        // The chord: A2, E3, C#4, panned by a slow LFO.
        const auto chord = chordGain * (std::sin (twoPi * 110.0 * t) + std::sin (twoPi * 164.81 * t)
                                        + std::sin (twoPi * 277.18 * t));
        const auto pan = 0.5 + 0.4 * std::sin (twoPi * 0.25 * t);

        // Noise bursts: 200 ms of independent L/R noise at the start of every second.
        const auto burst = segmentEnvelope (std::fmod (t, 1.0) - 0.05, 0.2, 0.01);
        const auto noiseLeft = uniform() * noiseGain * burst;
        const auto noiseRight = uniform() * noiseGain * burst;

        // The pulse: a kick on every half second, a hi-hat tick (differenced noise) in between.
        const auto beat = std::fmod (t, 0.5);
        const auto drum = kickGain * kick (beat);
        const auto hatNoise = uniform();
        const auto hat = hatGain * (hatNoise - hatState) * std::exp (-std::fmod (t + 0.25, 0.5) / 0.03);
        hatState = hatNoise;

        // A tone rising from 200 Hz to 8 kHz over the last quarter.
        double rising = 0.0;

        if (t >= sweepStart && seconds > sweepStart)
        {
            const auto progress = (t - sweepStart) / (seconds - sweepStart);
            sweepPhase += twoPi * 200.0 * std::pow (40.0, progress) / sampleRate;
            rising = sweepGain * std::sin (sweepPhase) * segmentEnvelope (t - sweepStart, seconds - sweepStart, 0.05);
        }

        left[i] = static_cast<float> (chord * (1.0 - pan) * 2.0 + noiseLeft + drum + hat + rising);
        right[i] = static_cast<float> (chord * pan * 2.0 + noiseRight + drum - hat + rising);
    }

    return buffer;
}
} // namespace sorbel::host
