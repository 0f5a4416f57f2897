#pragma once

#include "dsp/eq/EqKernelConvolver.h"

#include <algorithm>
#include <random>
#include <vector>

// Shared pieces of the kernel convolver's tests: seeded noise and the plain convolution in double
// the convolver's outputs are held to.
namespace sorbel::test::kernel
{
// n samples uniform in [-scale, scale], the same for the same seed.
inline std::vector<float> noise (int n, unsigned seed, float scale)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-scale, scale);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

// out[i] = sum_k kernel[k] * x[i + k - 2047] in double (the kernel stored time-reversed), silence
// before the signal.
inline double directOutput (const std::vector<float>& kernel, const std::vector<float>& x, int i)
{
    constexpr int historyLength = EqKernelConvolver::historyLength;
    double sum = 0.0;
    for (int k = std::max (0, historyLength - i); k < EqKernelConvolver::kernelSize; ++k)
        sum += (double) kernel[(size_t) k] * (double) x[(size_t) (i + k - historyLength)];
    return sum;
}
} // namespace sorbel::test::kernel
