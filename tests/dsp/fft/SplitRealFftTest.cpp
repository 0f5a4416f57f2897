// The split-spectrum real FFT, checked against a plain DFT written here in double precision, on
// arrays that start anywhere (the convolver transforms straight into and out of its rings).

#include "dsp/fft/SplitRealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
// A float transform of N points differs from the exact one by a few float epsilons times log N,
// relative to the largest value.
constexpr double relativeTolerance = 1.0e-5;

// Keeps real and imaginary parts in separate arrays of N/2 + 1 bins each, the layout the transform
// under test writes.
struct Spectrum
{
    std::vector<double> re, im;
};

// Computes only bins 0 to N/2, since the others of a real signal are their complex conjugates. N
// must be even for the last bin to be Nyquist.
Spectrum naiveRealDft (const std::vector<float>& x)
{
    const auto n = x.size();
    Spectrum s { std::vector<double> (n / 2 + 1), std::vector<double> (n / 2 + 1) };
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t t = 0; t < n; ++t)
        {
            // Whole turns are dropped before the angle is formed, which keeps it accurate for high
            // bins: with n = 32, k = 16, t = 3, 48 % 32 = 16 gives exactly half a turn.
            const auto phase = -2.0 * M_PI * static_cast<double> ((k * t) % n) / static_cast<double> (n);
            s.re[k] += x[t] * std::cos (phase);
            s.im[k] += x[t] * std::sin (phase);
        }
    return s;
}

// N times the inverse of bins 0..N/2 of a real signal's spectrum (DC and Nyquist taken as real).
std::vector<double> naiveUnscaledInverse (const std::vector<float>& re, const std::vector<float>& im)
{
    // The length comes from the number of bins: 17 bins give 32 samples. At least one bin is
    // needed, or the unsigned subtraction wraps.
    const auto n = 2 * (re.size() - 1);
    std::vector<double> x (n);
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k <= n / 2; ++k)
        {
            const auto phase = 2.0 * M_PI * static_cast<double> ((k * t) % n) / static_cast<double> (n);
            // Each bin between DC and Nyquist also stands for its conjugate at n - k, which adds
            // the same real amount, so it counts twice. DC and Nyquist have no such partner.
            const double weight = k == 0 || k == n / 2 ? 1.0 : 2.0;
            // The sine is zero at every sample for these two bins. Dropping their imaginary parts
            // outright also removes the rounding residue of sin (pi).
            const double imag = k == 0 || k == n / 2 ? 0.0 : im[k];
            // The real part of (re + i im)(cos + i sin). There is no division by n, so a signal's
            // own spectrum comes back n times as large.
            x[t] += weight * (re[k] * std::cos (phase) - imag * std::sin (phase));
        }
    return x;
}

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = value (random);
    return x;
}

// Indexes b by the length of a, so b must be at least as long. A caller with a single array passes
// it twice.
double largestOf (const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max ({ m, std::abs (a[i]), std::abs (b[i]) });
    return m;
}
} // namespace

TEST (SplitRealFft, ForwardGivesTheRealAndImaginaryPartsOfEveryBinAtAnyAlignment)
{
    for (const int order : { 5, 8, 11 })
        for (const size_t offset : { 0u, 1u, 3u })
        {
            const auto n = static_cast<size_t> (1 << order);
            const auto x = noise (n, static_cast<unsigned> (order));
            const auto expected = naiveRealDft (x);

            sorbel::SplitRealFft fft (order);
            ASSERT_EQ (fft.getSize(), static_cast<int> (n));
            // Signal, real parts and imaginary parts at odd float offsets in shared arrays.
            std::vector<float> signal (n + offset), bins (2 * (n / 2 + 1) + 3 * offset, -7.0f);
            std::copy (x.begin(), x.end(), signal.begin() + static_cast<std::ptrdiff_t> (offset));
            // Each part has its own gap of offset floats. For n = 32 and offset 3, re covers
            // floats 3 to 19, im floats 23 to 39, and 3 of the 43 floats remain behind. Even with
            // offset 0, im starts at float 17, so an unaligned start is covered there too.
            float* re = bins.data() + offset;
            float* im = re + n / 2 + 1 + offset;
            fft.forward (signal.data() + offset, re, im);

            const auto tolerance = relativeTolerance * largestOf (expected.re, expected.im);
            for (size_t k = 0; k <= n / 2; ++k)
            {
                EXPECT_NEAR (re[k], expected.re[k], tolerance) << "N " << n << ", offset " << offset << ", bin " << k;
                EXPECT_NEAR (im[k], expected.im[k], tolerance) << "N " << n << ", offset " << offset << ", bin " << k;
            }
            // Exact zeros are required here, where the loop above would accept a small residue.
            EXPECT_EQ (im[0], 0.0f);
            EXPECT_EQ (im[n / 2], 0.0f);
            // The input is left as it was.
            EXPECT_TRUE (std::equal (x.begin(), x.end(), signal.begin() + static_cast<std::ptrdiff_t> (offset)));
        }
}

TEST (SplitRealFft, InverseGivesNTimesTheSignalOfTheBinsAtAnyAlignment)
{
    for (const int order : { 5, 8, 11 })
        for (const size_t offset : { 0u, 1u, 3u })
        {
            const auto n = static_cast<size_t> (1 << order);
            // Arbitrary bins, with something in the imaginary parts of DC and Nyquist, which a real
            // signal's spectrum cannot hold and the transform must ignore.
            const auto reIn = noise (n / 2 + 1, 100u + static_cast<unsigned> (order));
            // A different seed from the real parts. Equal arrays would hide a transform that
            // swapped the two.
            const auto imIn = noise (n / 2 + 1, 200u + static_cast<unsigned> (order));
            const auto expected = naiveUnscaledInverse (reIn, imIn);

            sorbel::SplitRealFft fft (order);
            std::vector<float> re (n / 2 + 1 + offset), im (n / 2 + 1 + offset), signal (n + offset);
            std::copy (reIn.begin(), reIn.end(), re.begin() + static_cast<std::ptrdiff_t> (offset));
            std::copy (imIn.begin(), imIn.end(), im.begin() + static_cast<std::ptrdiff_t> (offset));
            // The result carries the factor n, as does the reference, so the tolerance below is
            // taken from the scaled values and grows with them.
            fft.inverseUnscaled (re.data() + offset, im.data() + offset, signal.data() + offset);

            const auto tolerance = relativeTolerance * largestOf (expected, expected);
            for (size_t t = 0; t < n; ++t)
                EXPECT_NEAR (signal[t + offset], expected[t], tolerance) << "N " << n << ", offset " << offset << ", sample " << t;
        }
}

TEST (SplitRealFft, SecondHalfOfTheInverseIsTheLastHalfOfTheSignalAndWritesNothingElse)
{
    constexpr float untouched = -7.0f;
    for (const int order : { 5, 8, 11 })
        for (const size_t offset : { 0u, 1u, 3u })
        {
            const auto n = static_cast<size_t> (1 << order);
            const auto reIn = noise (n / 2 + 1, 300u + static_cast<unsigned> (order));
            const auto imIn = noise (n / 2 + 1, 400u + static_cast<unsigned> (order));
            const auto expected = naiveUnscaledInverse (reIn, imIn);

            sorbel::SplitRealFft fft (order);
            // The output has offset marker floats on both sides of the n/2 samples. For n = 32 and
            // offset 3 that is 22 floats: samples in 3 to 18, markers in 0 to 2 and 19 to 21. With
            // offset 0 there are no markers and only the values are checked.
            std::vector<float> re (n / 2 + 1 + offset), im (n / 2 + 1 + offset), half (n / 2 + 2 * offset, untouched);
            std::copy (reIn.begin(), reIn.end(), re.begin() + static_cast<std::ptrdiff_t> (offset));
            std::copy (imIn.begin(), imIn.end(), im.begin() + static_cast<std::ptrdiff_t> (offset));
            fft.inverseUnscaledSecondHalf (re.data() + offset, im.data() + offset, half.data() + offset);

            const auto tolerance = relativeTolerance * largestOf (expected, expected);
            // Sample t of the half is sample n/2 + t of the whole inverse, with the same factor n.
            for (size_t t = 0; t < n / 2; ++t)
                EXPECT_NEAR (half[t + offset], expected[n / 2 + t], tolerance) << "N " << n << ", offset " << offset << ", sample " << t;
            for (size_t t = 0; t < offset; ++t)
            {
                EXPECT_EQ (half[t], untouched) << "N " << n << ", before the half, " << t;
                EXPECT_EQ (half[n / 2 + offset + t], untouched) << "N " << n << ", after the half, " << t;
            }
        }
}
