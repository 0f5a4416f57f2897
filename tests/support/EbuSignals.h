#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Test signals of EBU Tech 3341 (loudness metering, stereo cases 1-5, 9, 12 and true-peak cases
// 15-19) and EBU Tech 3342 (loudness range, cases 1-4), built from their published definitions
// for any sample rate, with the expected readings and tolerances. Header-only.
namespace sorbel::test
{
// One stretch of a 1 kHz sine: its length and its per-channel peak level in dBFS.
struct SineSegment
{
    double seconds = 0.0;
    double peakDbfs = 0.0;
};

// Which loudness readout a check reads.
enum class LoudnessReadout
{
    momentary,
    shortTerm,
    integrated,
    loudnessRange
};

// One expectation: the readout lies within [expected - below, expected + above]. When
// fromSeconds is negative it is checked once at the end of the signal, otherwise after every
// processed block from that time on.
struct LoudnessCheck
{
    LoudnessReadout readout = LoudnessReadout::integrated;
    double expected = 0.0;
    double below = 0.1;
    double above = 0.1;
    double fromSeconds = -1.0;
};

struct LoudnessCase
{
    std::string name;
    std::vector<SineSegment> segments;
    std::vector<LoudnessCheck> checks;
};

// A phase-continuous stereo sine (both channels equal) whose level steps from segment to
// segment; segment boundaries fall on rounded cumulative times so that no drift builds up.
class SegmentedSine
{
public:
    SegmentedSine (std::vector<SineSegment> segmentList, double rate, double frequencyHz = 1000.0)
        : segments (std::move (segmentList)), sampleRate (rate),
          phaseStep (2.0 * juce::MathConstants<double>::pi * frequencyHz / rate)
    {
        double seconds = 0.0;
        for (const auto& segment : segments)
        {
            seconds += segment.seconds;
            boundaries.push_back (static_cast<long> (std::llround (seconds * sampleRate)));
        }
    }

    long totalSamples() const { return boundaries.empty() ? 0 : boundaries.back(); }
    long position() const { return written; }
    double positionSeconds() const { return static_cast<double> (written) / sampleRate; }

    // Writes up to maxSamples into both channels; returns how many (0 at the end).
    int render (float* left, float* right, int maxSamples)
    {
        int n = 0;
        while (n < maxSamples && written < totalSamples())
        {
            while (written >= boundaries[segmentIndex])
                ++segmentIndex;
            const double amplitude = std::pow (10.0, segments[segmentIndex].peakDbfs / 20.0);
            const auto value = static_cast<float> (amplitude * std::sin (phaseStep * static_cast<double> (written)));
            left[n] = value;
            right[n] = value;
            ++n;
            ++written;
        }
        return n;
    }

private:
    std::vector<SineSegment> segments;
    std::vector<long> boundaries;
    double sampleRate;
    double phaseStep;
    size_t segmentIndex = 0;
    long written = 0;
};

// The whole signal in one stereo buffer.
inline juce::AudioBuffer<float> renderSegments (const std::vector<SineSegment>& segments, double sampleRate)
{
    SegmentedSine sine (segments, sampleRate);
    juce::AudioBuffer<float> buffer (2, static_cast<int> (sine.totalSamples()));
    sine.render (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
    return buffer;
}

inline std::vector<SineSegment> repeated (const std::vector<SineSegment>& period, int times)
{
    std::vector<SineSegment> all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), period.begin(), period.end());
    return all;
}

// A stereo 1 kHz sine at -18 dBFS per channel reads -18 LUFS.
inline LoudnessCase loudnessCalibrationCase()
{
    using R = LoudnessReadout;
    return { "calibration", { { 20.0, -18.0 } },
             { { R::momentary, -18.0 }, { R::shortTerm, -18.0 }, { R::integrated, -18.0 } } };
}

// EBU Tech 3341 stereo cases 1-5, 9 and 12.
inline std::vector<LoudnessCase> ebu3341LoudnessCases()
{
    using R = LoudnessReadout;
    const LoudnessCheck integrated23 { R::integrated, -23.0 };
    return {
        { "3341 case 1", { { 20.0, -23.0 } },
          { { R::momentary, -23.0 }, { R::shortTerm, -23.0 }, integrated23 } },
        { "3341 case 2", { { 20.0, -33.0 } },
          { { R::momentary, -33.0 }, { R::shortTerm, -33.0 }, { R::integrated, -33.0 } } },
        { "3341 case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, { integrated23 } },
        { "3341 case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          { integrated23 } },
        { "3341 case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, { integrated23 } },
        { "3341 case 9", repeated ({ { 1.34, -20.0 }, { 1.66, -30.0 } }, 5),
          { { R::shortTerm, -23.0, 0.1, 0.1, 3.0 } } },
        { "3341 case 12", repeated ({ { 0.18, -20.0 }, { 0.22, -30.0 } }, 25),
          { { R::momentary, -23.0, 0.1, 0.1, 1.0 } } },
    };
}

// EBU Tech 3342 cases 1-4: 20 s per segment, loudness range within ±1 LU.
inline std::vector<LoudnessCase> ebu3342LoudnessRangeCases()
{
    using R = LoudnessReadout;
    auto steps = [] (std::vector<double> levels)
    {
        std::vector<SineSegment> segments;
        for (double level : levels)
            segments.push_back ({ 20.0, level });
        return segments;
    };
    return {
        { "3342 case 1", steps ({ -20.0, -30.0 }), { { R::loudnessRange, 10.0, 1.0, 1.0 } } },
        { "3342 case 2", steps ({ -20.0, -15.0 }), { { R::loudnessRange, 5.0, 1.0, 1.0 } } },
        { "3342 case 3", steps ({ -40.0, -20.0 }), { { R::loudnessRange, 20.0, 1.0, 1.0 } } },
        { "3342 case 4", steps ({ -50.0, -35.0, -20.0, -35.0, -50.0 }), { { R::loudnessRange, 15.0, 1.0, 1.0 } } },
    };
}

// EBU Tech 3341 true-peak cases 15-19: a sine at a fraction of the sample rate with a phase
// offset and 10 ms fades; the maximum true peak must lie within expected +0.2 / -0.4 dBTP.
struct TruePeakCase
{
    std::string name;
    double rateDivisor = 4.0; // frequency = sample rate / rateDivisor
    double phaseDegrees = 0.0;
    double amplitude = 0.5;   // of full scale
    double expectedDbtp = -6.0;
    double below = 0.4;
    double above = 0.2;
};

inline std::vector<TruePeakCase> ebu3341TruePeakCases()
{
    return {
        { "3341 case 15", 4.0, 0.0, 0.5, -6.0 },
        { "3341 case 16", 4.0, 45.0, 0.5, -6.0 },
        { "3341 case 17", 6.0, 60.0, 0.5, -6.0 },
        { "3341 case 18", 8.0, 67.5, 0.5, -6.0 },
        { "3341 case 19", 4.0, 45.0, 1.41, 3.0 },
    };
}

// The case's stereo signal (both channels equal) of the given length, with linear 10 ms fades
// in and out.
inline juce::AudioBuffer<float> renderTruePeakCase (const TruePeakCase& testCase, double sampleRate,
                                                    double seconds = 1.0)
{
    const int length = static_cast<int> (std::lround (seconds * sampleRate));
    const int fade = static_cast<int> (std::lround (0.01 * sampleRate));
    const double pi = juce::MathConstants<double>::pi;
    const double step = 2.0 * pi / testCase.rateDivisor;
    const double phase = testCase.phaseDegrees * pi / 180.0;
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const int edge = std::min (i, length - 1 - i);
        const double gain = edge < fade ? static_cast<double> (edge) / fade : 1.0;
        const auto value = static_cast<float> (testCase.amplitude * gain * std::sin (phase + step * i));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}
} // namespace sorbel::test
