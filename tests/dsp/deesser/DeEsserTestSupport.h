#pragma once

#include "dsp/deesser/DeEsserStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Signals and measurements shared by the de-esser's unit tests.
namespace sorbel::test::deesser
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

enum Mode { peakBell = 0, peak24 = 1, peak48 = 2, peak96 = 3, hiShelf = 4, spAdapt = 5, peak12 = 6, peak128 = 7, loShelf = 8 };
enum Phase { minPhase = 0, natural = 1, linearPhase = 2 };

struct UnitSettings
{
    int mode = peakBell;
    int phase = natural;
    bool hq = false;
    float frequencyHz = 7000.0f;
    float bandwidth = 1.0f;
    float thresholdDb = -30.0f;
    float ratio = 4.0f;
    float maxReductionGain = 1.5849e-5f; // "de_reduction" 0: a 96 dB floor
    bool link = true;
    float weight = 0.0f;
    bool listen = false;
};

// Settings as the parameter sync writes them, then prepare.
inline void configure (DeEsserStage& unit, const UnitSettings& s, double sampleRate = rate, int maxBlock = blockSize)
{
    unit.mode = s.mode;
    unit.phase = s.phase;
    unit.hq = s.hq;
    unit.frequencyHz = s.frequencyHz;
    unit.bandwidth = s.bandwidth;
    unit.thresholdDb = s.thresholdDb;
    unit.ratio = s.ratio;
    unit.maxReductionGain = s.maxReductionGain;
    unit.link = s.link;
    unit.weight = s.weight;
    unit.listen = s.listen;
    unit.enabled = true;
    unit.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlock), 2 });
}

// Runs the whole signal through the unit in blocks of the given size; calls perBlock (offset,
// length, output block) after each block.
template <typename PerBlock>
juce::AudioBuffer<float> runUnit (DeEsserStage& unit, const juce::AudioBuffer<float>& input, int size, PerBlock&& perBlock)
{
    juce::AudioBuffer<float> output (input);
    for (int offset = 0; offset < output.getNumSamples(); offset += size)
    {
        const auto length = juce::jmin (size, output.getNumSamples() - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset, length);
        unit.process (block);
        perBlock (offset, length, block);
    }
    return output;
}

inline juce::AudioBuffer<float> runUnit (DeEsserStage& unit, const juce::AudioBuffer<float>& input, int size = blockSize)
{
    return runUnit (unit, input, size, [] (int, int, const juce::AudioBuffer<float>&) {});
}

// A stereo tone in quadrature (sine left, cosine right): its mean square over the two channels
// is constant, so a linked detector reads the tone's RMS level without ripple.
inline juce::AudioBuffer<float> quadratureTone (int numSamples, double frequencyHz, float rmsDb, double sampleRate = rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, static_cast<float> (amplitude * std::sin (w * i)));
        buffer.setSample (1, i, static_cast<float> (amplitude * std::cos (w * i)));
    }
    return buffer;
}

// RMS in dB of one channel over [from, from + length).
inline double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
    return 10.0 * std::log10 (juce::jmax (sum / length, 1.0e-30));
}
} // namespace sorbel::test::deesser
