// The forward real FFT that runs on arrays of its own, checked against a plain DFT written here in
// double precision, and against juce::dsp::FFT's real forward transform on the plug-in's engine
// bit for bit (the analyser's levels, once taken through juce::dsp::FFT, must not move).

#include "dsp/fft/RealForwardFft.h"

#include "dsp/fft/SorbelFftwFFT.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
// A float transform of N points differs from the exact one by a few float epsilons times log N,
// relative to the largest value.
constexpr double relativeTolerance = 1.0e-5;

std::vector<float> noise (size_t n, unsigned seed)
{
    sorbel::test::NoiseSource source (seed);
    std::vector<float> x (n);
    for (auto& v : x)
        v = source.next (1.0f);
    return x;
}

// Bins 0..N/2 of a real signal, interleaved (re, im).
std::vector<double> naiveRealDft (const std::vector<float>& x)
{
    const auto n = x.size();
    std::vector<double> bins (n + 2);
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t t = 0; t < n; ++t)
        {
            const auto phase = -2.0 * M_PI * static_cast<double> ((k * t) % n) / static_cast<double> (n);
            bins[2 * k] += x[t] * std::cos (phase);
            bins[2 * k + 1] += x[t] * std::sin (phase);
        }
    return bins;
}
} // namespace

// Two signals one after the other through the same instance (the input is rewritten in place):
// each gives its own spectrum, DC and Nyquist with no imaginary part.
TEST (RealForwardFft, BinsMatchAPlainDftForEachSignalWrittenIntoItsInput)
{
    for (const int order : { 5, 8, 10 })
    {
        const int n = 1 << order;
        sorbel::RealForwardFft fft (order);
        ASSERT_EQ (fft.getSize(), n);
        for (const unsigned seed : { 3u, 4u })
        {
            const auto x = noise (static_cast<size_t> (n), seed + static_cast<unsigned> (order));
            std::copy (x.begin(), x.end(), fft.input());
            fft.perform();
            const auto expected = naiveRealDft (x);
            double largest = 0.0;
            for (auto v : expected)
                largest = std::max (largest, std::abs (v));
            for (int i = 0; i < n + 2; ++i)
                ASSERT_NEAR (fft.bins()[i], expected[static_cast<size_t> (i)], relativeTolerance * largest)
                    << "order " << order << " seed " << seed << " float " << i;
            EXPECT_EQ (fft.bins()[1], 0.0f);
            EXPECT_EQ (fft.bins()[n + 1], 0.0f);
        }
    }
}

// At the analyser's sizes and others, for noise and for a signal with an offset: every bin equals
// juce::dsp::FFT's (served by the plug-in's engine) to the bit.
TEST (RealForwardFft, BinsEqualTheEnginesRealForwardTransformToTheBit)
{
    for (const int order : { 5, 9, 13, 14 })
    {
        const int n = 1 << order;
        const auto before = sorbel::fftEngineInstancesCreated();
        juce::dsp::FFT reference (order);
        ASSERT_EQ (sorbel::fftEngineInstancesCreated(), before + 1) << "order " << order;
        sorbel::RealForwardFft fft (order);
        EXPECT_EQ (sorbel::fftEngineInstancesCreated(), before + 2) << "order " << order; // counted as the engine's

        const auto x = noise (static_cast<size_t> (n), 7u + static_cast<unsigned> (order));
        for (const float offset : { 0.0f, 0.37f })
        {
            std::vector<float> data (static_cast<size_t> (2 * n));
            for (int i = 0; i < n; ++i)
                data[static_cast<size_t> (i)] = fft.input()[i] = x[static_cast<size_t> (i)] + offset;
            reference.performRealOnlyForwardTransform (data.data(), true);
            fft.perform();
            ASSERT_EQ (std::memcmp (fft.bins(), data.data(), static_cast<size_t> (n + 2) * sizeof (float)), 0)
                << "order " << order << " offset " << offset;
        }
    }
}
