// How close the LINEAR convolution stays to the exact one: every output sample, for kernels and
// signals of different shapes and levels, through one channel and through the paired pass, over
// host blocks of 512 samples and of odd sizes, against the plain 2048-tap convolution summed in
// double here. The bound is relative to the largest output the kernel can give the signal
// (sum |kernel| times the signal's peak), so it holds the same for quiet and loud material.

#include "dsp/eq/EqKernelConvolver.h"
#include "dsp/eq/KernelConvolverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace sorbel;
using sorbel::test::kernel::directOutput;
using sorbel::test::kernel::noise;

namespace
{
constexpr int kernelSize = EqKernelConvolver::kernelSize;
constexpr int reach = EqKernelConvolver::historyReach;
constexpr int historyLength = EqKernelConvolver::historyLength;
constexpr int length = 5000;
constexpr double twoPi = 6.283185307179586;
// Float sums of 2048 products through 256-point transforms: about eight float epsilons of the
// largest output the kernel can give (these cases reach 5.2e-7 of it).
constexpr double relativeBound = 1.0e-6;


// Kernels are stored time-reversed: kernel[2047 - m] multiplies the input m samples back.
std::vector<float> reversed (std::vector<float> natural)
{
    std::reverse (natural.begin(), natural.end());
    return natural;
}

// A linear-phase low-pass as the stage designs them: a windowed sinc centred at tap 1024.
std::vector<float> lowPass (double cutoff)
{
    std::vector<float> taps ((size_t) kernelSize);
    for (int m = 0; m < kernelSize; ++m)
    {
        const double t = m - kernelSize / 2;
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin (twoPi * cutoff * t) / (M_PI * t);
        const double window = 0.5 - 0.5 * std::cos (twoPi * m / (kernelSize - 1));
        taps[(size_t) m] = (float) (sinc * window);
    }
    return reversed (taps);
}

// A narrow resonance: a slowly decaying tone, from tap 0 to the last.
std::vector<float> resonance()
{
    std::vector<float> taps ((size_t) kernelSize);
    for (int m = 0; m < kernelSize; ++m)
        taps[(size_t) m] = (float) (0.01 * std::exp (-m / 900.0) * std::cos (twoPi * 0.013 * m));
    return reversed (taps);
}

// One large tap in the head and small ones everywhere else (a band close to flat).
std::vector<float> nearlyFlat()
{
    auto taps = noise (kernelSize, 21u, 1.0e-5f);
    taps[(size_t) (kernelSize - 1 - 5)] = 1.0f;
    return reversed (taps);
}

// A tail of one tap: the scaled delay the convolver runs without transforms.
std::vector<float> delayedTap()
{
    std::vector<float> taps ((size_t) kernelSize, 0.0f);
    taps[3] = 0.5f;
    taps[(size_t) (kernelSize - 1 - 1500)] = -0.75f;
    return reversed (taps);
}

std::vector<float> sine (double frequency, float level)
{
    std::vector<float> x ((size_t) length);
    for (int t = 0; t < length; ++t)
        x[(size_t) t] = level * (float) std::sin (twoPi * frequency * t);
    return x;
}

std::vector<float> clicks()
{
    std::vector<float> x ((size_t) length, 0.0f);
    for (int t = 17; t < length; t += 611)
        x[(size_t) t] = (t / 611) % 2 == 0 ? 1.0f : -1.0f;
    return x;
}

struct AccuracyCase
{
    const char* name;
    std::vector<float> (*kernel)();
    std::vector<float> (*signal)();
    std::vector<int> blocks;  // host block sizes, repeated
};

const AccuracyCase accuracyCases[] {
    { "NoiseKernelNoise512", [] { return noise (kernelSize, 3u, 0.02f); }, [] { return noise (length, 11u, 0.7f); }, { 512 } },
    { "LowPassSineOddBlocks", [] { return lowPass (0.05); }, [] { return sine (0.01, 0.9f); }, { 97, 1, 300, 33 } },
    { "LowPassQuietNoise", [] { return lowPass (0.2); }, [] { return noise (length, 12u, 1.0e-4f); }, { 512 } },
    { "ResonanceClicks", [] { return resonance(); }, [] { return clicks(); }, { 256, 384 } },
    { "NearlyFlatFullScaleNoise", [] { return nearlyFlat(); }, [] { return noise (length, 13u, 1.0f); }, { 512 } },
    { "NearlyFlatHighSine", [] { return nearlyFlat(); }, [] { return sine (0.47, 1.0f); }, { 97 } },
    { "DelayedTapNoise", [] { return delayedTap(); }, [] { return noise (length, 14u, 0.5f); }, { 160 } },
};


class EqKernelConvolverAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

TEST_P (EqKernelConvolverAccuracy, EveryOutputIsThePlainConvolutionWithinAFewFloatEpsilons)
{
    const auto& c = GetParam();
    const auto kernel = c.kernel();
    const auto x = c.signal();
    // The second channel: the same signal at another level (not a power of two) and sign.
    std::array<std::vector<float>, 2> input { x, x };
    for (auto& v : input[1])
        v *= -0.3f;

    EqTailFft fft;
    fft.prepare();
    EqTailSpectra spectra;
    spectra.prepare();
    spectra.load (kernel.data(), fft);

    double kernelSum = 0.0;
    for (auto k : kernel)
        kernelSum += std::abs ((double) k);

    for (const bool paired : { false, true })
    {
        std::array<EqKernelConvolver, 2> slots;
        std::array<std::vector<float>, 2> work, out;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            slots[ch].prepare();
            work[ch].assign ((size_t) reach, 0.0f);
            work[ch].insert (work[ch].end(), input[ch].begin(), input[ch].end());
            out[ch].assign ((size_t) length, 0.0f);
        }
        for (int start = 0, b = 0; start < length; ++b)
        {
            const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], length - start);
            const float* w[2] { work[0].data() + reach + start - historyLength, work[1].data() + reach + start - historyLength };
            if (paired)
                EqKernelConvolver::processPair (slots[0], slots[1], kernel.data(), spectra, w[0], w[1], out[0].data() + start,
                                                out[1].data() + start, n, fft);
            else
                for (size_t ch = 0; ch < 2; ++ch)
                    slots[ch].process (kernel.data(), spectra, w[ch], out[ch].data() + start, n, false, fft);
            start += n;
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            double peak = 0.0;
            for (auto v : input[ch])
                peak = std::max (peak, std::abs ((double) v));
            const double bound = relativeBound * kernelSum * peak;
            double worst = 0.0;
            int worstAt = 0;
            for (int i = 0; i < length; ++i)
            {
                const double error = std::abs ((double) out[ch][(size_t) i] - directOutput (kernel, input[ch], i));
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
            }
            EXPECT_LE (worst, bound) << (paired ? "paired" : "single") << ", channel " << ch << ", worst at " << worstAt
                                     << " (" << worst / (kernelSum * peak) << " of the largest output)";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (KernelsAndSignals, EqKernelConvolverAccuracy, ::testing::ValuesIn (accuracyCases),
                          [] (const ::testing::TestParamInfo<AccuracyCase>& param) { return std::string (param.param.name); });
} // namespace
