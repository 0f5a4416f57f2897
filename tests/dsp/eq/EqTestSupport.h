#pragma once

#include "dsp/eq/EqStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

// Shared pieces of the EQ's tests: a prepared stage, block-wise processing and probe tones that
// sit exactly on DFT bins, so a rectangular single-bin DFT reads each tone without leakage.
namespace sorbel::test::eq
{
constexpr int blockSize = 512;
constexpr int analysisLength = 16384;

inline const char* const typeNames[] = { "PK", "HS", "LS", "PK12", "PK24", "PK48", "PK96",
                                         "TL", "HS24", "HS48", "LS24", "LS48" };

inline std::unique_ptr<EqStage> makeEq (double rate, int channels, int model = 0)
{
    auto eq = std::make_unique<EqStage>();
    eq->model = model;
    eq->pendingModel = model;
    eq->prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
    return eq;
}

/** Sets every band to 0 dB (transparent), then band `slot` to the given settings. */
inline void setOnlyBand (EqStage& eq, int slot, const EqBandSettings& band)
{
    for (int k = 0; k < EqStage::numBands; ++k)
        eq.setBand (k, 1000.0f, 0.0f, 0.7f, false, 0);
    eq.setBand (slot, band.frequencyHz, band.gainDb, band.q, band.enabled, band.type);
}

inline void processInBlocks (EqStage& eq, juce::AudioBuffer<float>& buffer, int block = blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        eq.process (view);
    }
}

/** Processes input in blocks of `block` samples, calling change (eq) before block number `at`
    (counted from 0); returns the output. */
template <typename Change>
juce::AudioBuffer<float> runWithChange (EqStage& eq, const juce::AudioBuffer<float>& input, int block, int at,
                                        Change&& change)
{
    auto output = input;
    for (int start = 0, index = 0; start < output.getNumSamples(); start += block, ++index)
    {
        if (index == at)
            change (eq);
        const int n = juce::jmin (block, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        eq.process (view);
    }
    return output;
}

/** The fades' linear ramp: k / (n - 1) across a block of n samples. */
inline double rampUp (int k, int n) { return n < 2 ? 1.0 : (double) k / (double) (n - 1); }

/** Largest sample-to-sample step of any channel of x within [from, to). */
inline double largestStep (const juce::AudioBuffer<float>& x, int from, int to)
{
    double worst = 0.0;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = juce::jmax (from, 1); i < juce::jmin (to, x.getNumSamples()); ++i)
            worst = std::max (worst, (double) std::abs (x.getSample (c, i) - x.getSample (c, i - 1)));
    return worst;
}

/** The nearest frequency that completes a whole number of cycles in analysisLength samples. */
inline double onBin (double frequencyHz, double rate)
{
    const auto bin = std::max (1.0, std::round (frequencyHz * analysisLength / rate));
    return bin * rate / analysisLength;
}

/** Sum of cosines of the given amplitude, each with its own phase. */
inline void fillTones (juce::AudioBuffer<float>& buffer, const std::vector<double>& frequencies, double rate,
                       double amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double sum = 0.0;
            for (size_t t = 0; t < frequencies.size(); ++t)
                sum += amplitude * std::cos (2.0 * juce::MathConstants<double>::pi * frequencies[t] * i / rate + 0.7 * (double) t);
            x[i] = (float) sum;
        }
    }
}

/** Single-bin DFT of x[0..analysisLength) at a frequency on a bin (rectangular window). */
inline std::complex<double> binPhasor (const float* x, double frequencyHz, double rate)
{
    std::complex<double> sum;
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / rate;
    for (int i = 0; i < analysisLength; ++i)
        sum += (double) x[i] * std::polar (1.0, -w * i);
    return sum;
}

inline double toDb (double magnitude) { return 20.0 * std::log10 (std::max (magnitude, 1.0e-12)); }
} // namespace sorbel::test::eq
