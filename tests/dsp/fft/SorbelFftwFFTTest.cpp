// The plug-in's FFT engine behind juce::dsp::FFT, checked against a plain DFT written here in
// double precision.

#include "dsp/fft/SorbelFftwFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <random>
#include <thread>
#include <vector>

using namespace sorbel;

namespace
{
using cd = std::complex<double>;

// A float transform of N points differs from the exact one by a few float epsilons times log N,
// relative to the largest value; 1e-5 of the largest bin leaves room for N = 2^14.
constexpr double relativeTolerance = 1.0e-5;

// Sums every input point for every bin, so the cost grows as N squared: order 12 already takes
// about 16.8 million inner steps. Forward uses the negative exponent and no scaling; inverse uses
// the positive one and divides by N, so that forward followed by inverse gives the input back.
std::vector<cd> naiveDft (const std::vector<cd>& x, bool inverse)
{
    const auto n = x.size();
    std::vector<cd> result (n);
    const double sign = inverse ? 1.0 : -1.0;

    for (size_t k = 0; k < n; ++k)
    {
        cd sum = 0.0;
        for (size_t t = 0; t < n; ++t)
        {
            // The exponential repeats every n steps of k * t, so the product is reduced to one
            // turn before it becomes an angle. That keeps the arguments of cos and sin small and
            // their error from growing with the bin number. For n = 16, k = 5, t = 7: 35 % 16 = 3,
            // an angle of 3/16 of a turn.
            const auto phase = sign * 2.0 * juce::MathConstants<double>::pi * static_cast<double> ((k * t) % n)
                               / static_cast<double> (n);
            sum += x[t] * cd (std::cos (phase), std::sin (phase));
        }
        result[k] = inverse ? sum / static_cast<double> (n) : sum;
    }

    return result;
}

// The same seed gives the same values from run to run, so a failing order can be repeated. The
// values may differ between standard libraries, which are free to choose how the distribution maps
// the generator's output.
std::vector<float> seededNoise (size_t count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& v : values)
        v = uniform (generator);
    return values;
}

// Turns the relative tolerance into an absolute limit shared by all bins of a transform. A bin
// near zero is thus judged against the largest one, not against its own size, which float rounding
// could not satisfy.
double largestMagnitude (const std::vector<cd>& values)
{
    double m = 0.0;
    for (auto& v : values)
        m = std::max (m, std::abs (v));
    return m;
}

// Builds an FFT and tells whether the plug-in's engine served it.
struct BuiltFft
{
    explicit BuiltFft (int order)
    {
        // The engine's counter is process-wide, so the difference is meaningful only while no
        // other thread builds an FFT. An order left to JUCE does not move it, and onEngine stays
        // false.
        const auto before = sorbel::fftEngineInstancesCreated();
        fft = std::make_unique<juce::dsp::FFT> (order);
        onEngine = sorbel::fftEngineInstancesCreated() == before + 1;
    }

    std::unique_ptr<juce::dsp::FFT> fft;
    bool onEngine = false;
};

class FftSizes : public ::testing::TestWithParam<int> {};

TEST_P (FftSizes, RealForwardMatchesPlainDftIncludingTheMirroredHalf)
{
    const int order = GetParam();
    const int n = 1 << order;
    BuiltFft built (order);

    const auto input = seededNoise (static_cast<size_t> (n), 11u + static_cast<unsigned> (order));
    // The input takes n floats and the full spectrum 2n. The filler 123 in the upper half makes
    // any mirrored bin the transform fails to write stand out.
    std::vector<float> data (static_cast<size_t> (2 * n), 123.0f);
    std::copy (input.begin(), input.end(), data.begin());
    // With false, bins n/2 + 1 to n - 1 are wanted too, which is why the comparison below runs
    // over all n bins.
    built.fft->performRealOnlyForwardTransform (data.data(), false);

    const auto expected = naiveDft (std::vector<cd> (input.begin(), input.end()), false);
    const auto limit = relativeTolerance * largestMagnitude (expected);

    for (int k = 0; k < n; ++k)
    {
        ASSERT_NEAR (data[static_cast<size_t> (2 * k)], expected[static_cast<size_t> (k)].real(), limit) << "bin " << k;
        ASSERT_NEAR (data[static_cast<size_t> (2 * k + 1)], expected[static_cast<size_t> (k)].imag(), limit) << "bin " << k;
    }

    // Bin k has its imaginary part at float 2k + 1, so DC's is float 1 and Nyquist's, k = n/2, is
    // float n + 1 (17 for n = 16). Both must be exactly zero, not merely within the limit.
    EXPECT_EQ (data[1], 0.0f);
    EXPECT_EQ (data[static_cast<size_t> (n + 1)], 0.0f);
}

TEST_P (FftSizes, RealInverseOfForwardReturnsTheSignalAndZeroesTheUpperHalf)
{
    const int order = GetParam();
    const int n = 1 << order;
    BuiltFft built (order);

    const auto input = seededNoise (static_cast<size_t> (n), 29u + static_cast<unsigned> (order));
    std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
    std::copy (input.begin(), input.end(), data.begin());

    built.fft->performRealOnlyForwardTransform (data.data(), true);
    // What lies in the imaginary parts of DC and Nyquist must not reach the result.
    data[1] = 5.0f;
    // The inverse works from bins 0 to n/2 in place and writes n samples over them. If it used
    // this value, an error alternating in sign from sample to sample would appear.
    data[static_cast<size_t> (n + 1)] = -7.0f;
    built.fft->performRealOnlyInverseTransform (data.data());

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (data[static_cast<size_t> (i)], input[static_cast<size_t> (i)], 1.0e-5f) << "sample " << i;
    // The engine clears the upper half; JUCE's fallback leaves it as it was.
    if (built.onEngine)
    {
        for (int i = n; i < 2 * n; ++i)
            ASSERT_EQ (data[static_cast<size_t> (i)], 0.0f) << "float " << i;
    }
}

TEST_P (FftSizes, ComplexForwardMatchesPlainDftAndInverseReturnsTheInput)
{
    const int order = GetParam();
    const int n = 1 << order;
    BuiltFft built (order);

    const auto re = seededNoise (static_cast<size_t> (n), 41u);
    const auto im = seededNoise (static_cast<size_t> (n), 43u);
    std::vector<juce::dsp::Complex<float>> input (static_cast<size_t> (n)), spectrum (input.size()), back (input.size());
    std::vector<cd> reference (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Each float converts to double exactly, so both transforms start from identical values
        // and the difference measured is the transform's own.
        input[i] = { re[i], im[i] };
        reference[i] = { re[i], im[i] };
    }

    built.fft->perform (input.data(), spectrum.data(), false);
    const auto expected = naiveDft (reference, false);
    const auto limit = relativeTolerance * largestMagnitude (expected);
    for (size_t k = 0; k < expected.size(); ++k)
    {
        ASSERT_NEAR (spectrum[k].real(), expected[k].real(), limit) << "bin " << k;
        ASSERT_NEAR (spectrum[k].imag(), expected[k].imag(), limit) << "bin " << k;
    }

    // The inverse is fed the computed spectrum, not the reference, so the errors of both
    // directions add up here. Getting the input back at its own level also pins the division by N.
    built.fft->perform (spectrum.data(), back.data(), true);
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR (back[i].real(), input[i].real(), 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (back[i].imag(), input[i].imag(), 1.0e-5f) << "sample " << i;
    }
}

// Orders the engine accepts (served by it) and one below its range (served by JUCE's fallback,
// which must then give the same results).
INSTANTIATE_TEST_SUITE_P (FftEngine, FftSizes, ::testing::Values (4, 5, 6, 10, 12));

TEST (FftEngine, ServesEveryAcceptedOrderAndLeavesOthersToJuce)
{
    // Each temporary is destroyed at the end of its statement, so two of these FFTs never exist
    // together. Nothing is transformed, which keeps order 20, over a million points, affordable.
    for (int order : { 5, 6, 11, 14, 16, 20 })
        EXPECT_TRUE (BuiltFft (order).onEngine) << "order " << order;

    for (int order : { 0, 1, 3, 4 })
        EXPECT_FALSE (BuiltFft (order).onEngine) << "order " << order;
}

TEST (FftEngine, ServesTheLargestAcceptedOrder)
{
    // Follows the engine's own constant, so a raised limit is tested without an edit here. Only
    // construction and size are checked, no transform is run.
    BuiltFft built (sorbel::fftEngineMaxOrder);
    EXPECT_TRUE (built.onEngine);
    EXPECT_EQ (built.fft->getSize(), 1 << sorbel::fftEngineMaxOrder);
}

TEST (FftEngine, ImpulseGivesUnitBinsAndTheUpperHalfIsLeftAloneWhenNotAskedFor)
{
    constexpr int order = 7;
    constexpr int n = 1 << order;
    BuiltFft built (order);
    ASSERT_TRUE (built.onEngine);

    std::vector<float> data (2 * n, 0.0f);
    // A one at sample 0 meets the angle 0 in every bin, so each bin is 1 + 0i with no scaling.
    data[0] = 1.0f;
    built.fft->performRealOnlyForwardTransform (data.data(), false);
    for (int k = 0; k < n; ++k)
    {
        EXPECT_FLOAT_EQ (data[static_cast<size_t> (2 * k)], 1.0f) << "bin " << k;
        EXPECT_FLOAT_EQ (data[static_cast<size_t> (2 * k + 1)], 0.0f) << "bin " << k;
    }

    std::fill (data.begin(), data.end(), 9.0f);
    // Only the first n floats are input. The rest keep the marker 9, which shows whether the
    // transform writes past the bins asked for.
    std::fill (data.begin(), data.begin() + n, 0.0f);
    data[0] = 1.0f;
    built.fft->performRealOnlyForwardTransform (data.data(), true);
    // Bins 0 to n/2 fill n + 2 floats. For n = 128 that is floats 0 to 129, so 130 to 255 must
    // still hold the marker.
    for (int i = n + 2; i < 2 * n; ++i)
        EXPECT_EQ (data[static_cast<size_t> (i)], 9.0f) << "float " << i;
}

TEST (FftEngine, ManyThreadsBuildingAndRunningFftsAtOnceAgreeWithOneThread)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 12;
    std::atomic<int> wrong { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([t, &wrong, &go]
        {
            // Holds each thread until all have been created. Without this gate the first could
            // finish before the last starts, and little would overlap.
            while (! go.load())
                std::this_thread::yield();

            for (int r = 0; r < rounds; ++r)
            {
                // Gives orders 5 to 12; thread 3 in round 7 gets 5 + 10 % 8 = 7, or 128 points. In
                // the same round the eight threads use eight different orders, and over twelve
                // rounds each thread meets every order at least once.
                const int order = 5 + (t + r) % 8;
                const int n = 1 << order;
                // Built inside the round, so construction and destruction overlap with other
                // threads' transforms as well as with each other.
                juce::dsp::FFT fft (order);
                const auto input = seededNoise (static_cast<size_t> (n), static_cast<unsigned> (t * 100 + r));
                std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
                std::copy (input.begin(), input.end(), data.begin());
                fft.performRealOnlyForwardTransform (data.data(), true);
                fft.performRealOnlyInverseTransform (data.data());

                for (int i = 0; i < n; ++i)
                    if (std::abs (data[static_cast<size_t> (i)] - input[static_cast<size_t> (i)]) > 1.0e-5f)
                    {
                        // Counts failed rounds, not samples: the break leaves the comparison after
                        // the first one out of tolerance.
                        wrong.fetch_add (1);
                        break;
                    }
            }
        });
    }

    go.store (true);
    // The threads hold references to wrong and go, so they must end before the count is read and
    // before those locals go away.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (wrong.load(), 0);
}
} // namespace
