#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// A true-peak reference finer than the BS.1770 meter of TruePeak.h, whose 4x, 48-tap
// interpolator under-reads peaks above about 0.4 x fs: 16x oversampling by a Kaiser-windowed
// sinc of 256 taps per phase (flat to about 0.49 x fs), read only where the whole kernel lies
// inside the signal. Written from the textbook definition, independent of SORBEL's code.
namespace sorbel::test
{
class ReferenceTruePeak
{
public:
    static constexpr int factor = 16;
    static constexpr int tapsPerPhase = 256;
    static constexpr int half = tapsPerPhase / 2;

    ReferenceTruePeak()
    {
        constexpr double beta = 9.0;
        const double pi = juce::MathConstants<double>::pi;
        for (int p = 1; p < factor; ++p)
            for (int j = 0; j < tapsPerPhase; ++j)
            {
                // Tap j weighs x[i - half + 1 + j] for the point p / factor after sample i.
                const double t = (j - half + 1) - static_cast<double> (p) / factor;
                const double sinc = std::sin (pi * t) / (pi * t);
                const double r = t / half;
                const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
                kernel[static_cast<size_t> (p)][static_cast<size_t> (j)] = sinc * window;
            }
    }

    // Largest magnitude of one channel, samples and the 15 points between each pair, from
    // sample `from` on, where the kernel fits.
    double ofChannel (const juce::AudioBuffer<float>& buffer, int channel, int from = 0) const
    {
        const float* x = buffer.getReadPointer (channel);
        const int n = buffer.getNumSamples();
        const int first = std::max (from, 0) + half, last = n - half;
        std::vector<double> samples (x, x + n);
        double largest = 0.0;
        for (int i = first; i < last; ++i)
            largest = std::max (largest, std::abs (samples[static_cast<size_t> (i)]));
        for (int p = 1; p < factor; ++p)
        {
            const auto& taps = kernel[static_cast<size_t> (p)];
            for (int i = first; i < last; ++i)
            {
                const double* window = samples.data() + i - half + 1;
                double sum = 0.0;
                for (int j = 0; j < tapsPerPhase; ++j)
                    sum += window[j] * taps[static_cast<size_t> (j)];
                largest = std::max (largest, std::abs (sum));
            }
        }
        return largest;
    }

    // Largest over all channels, linear.
    double of (const juce::AudioBuffer<float>& buffer, int from = 0) const
    {
        double largest = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            largest = std::max (largest, ofChannel (buffer, c, from));
        return largest;
    }

private:
    static double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    std::array<std::array<double, tapsPerPhase>, factor> kernel {};
};
} // namespace sorbel::test
