// The LINEAR model's direct head: every output is its taps' products added one after the other
// from the first tap (then added to what the output held), on every pass the CPU offers: the
// four- and eight-lane passes round each product, the fused passes (AVX2 and FMA, whole groups of
// eight outputs; AVX-512, groups of sixteen, its leftover eights on the AVX2 pass) add each
// product unrounded, and a whole group of four left over is summed as the unfused passes do. The few outputs past the last four-sample group keep a four-way split of
// the sum.

#include "dsp/eq/EqKernelConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace sorbel;

namespace
{
float sequentialSum (const float* kernel, int taps, const float* work, bool fused)
{
    float sum = 0.0f;
    for (int k = 0; k < taps; ++k)
    {
        if (fused)
        {
            sum = std::fma (kernel[k], work[k], sum);
        }
        else
        {
            const float product = kernel[k] * work[k];
            sum += product;
        }
    }
    return sum;
}

std::vector<sorbel::KernelLanes> lanesThisCpuRuns()
{
    using sorbel::KernelLanes;
    std::vector<KernelLanes> lanes { KernelLanes::narrow };
    for (const auto wider : { KernelLanes::wide, KernelLanes::fused, KernelLanes::fused16 })
        if (static_cast<int> (wider) <= static_cast<int> (sorbel::widestKernelLanes()))
            lanes.push_back (wider);
    return lanes;
}
} // namespace

TEST (EqKernelDotProducts, EveryGroupedOutputIsTheSequentialSumOfItsTaps)
{
    std::mt19937 random (91);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);

    // The head's taps, the tail's (when a new kernel replaces outputs computed ahead) and a
    // count the sixteen-lane pass leaves to the others.
    for (const int taps : { 128, 1920, 36 })
    for (const auto lanes : lanesThisCpuRuns())
    for (const int n : { 1, 3, 4, 7, 8, 15, 16, 31, 32, 33, 47, 64, 100, 517 })
        for (const bool accumulate : { false, true })
        {
            std::vector<float> kernel (static_cast<size_t> (taps)), work (static_cast<size_t> (n + taps - 1)), out (static_cast<size_t> (n));
            for (auto& k : kernel)
                k = value (random);
            for (auto& w : work)
                w = value (random);
            for (auto& o : out)
                o = value (random);
            const auto before = out;

            sorbel::kernelDotProducts (kernel.data(), taps, work.data(), out.data(), n, accumulate, lanes);

            const int grouped = n - n % 4;
            const bool fused = lanes == sorbel::KernelLanes::fused || lanes == sorbel::KernelLanes::fused16;
            const int fusedGroups = fused ? n - n % 8 : 0;
            for (int i = 0; i < n; ++i)
            {
                const auto sum = sequentialSum (kernel.data(), taps, work.data() + i, i < fusedGroups);
                const auto expected = accumulate ? sum + before[static_cast<size_t> (i)] : sum;
                if (i < grouped)
                    EXPECT_EQ (out[static_cast<size_t> (i)], expected)
                        << "passes " << static_cast<int> (lanes) << ", taps " << taps << ", n " << n << ", output " << i << (accumulate ? ", adding" : "");
                else
                    EXPECT_NEAR (out[static_cast<size_t> (i)], expected, 1.0e-5f * (float) taps / 128.0f) << "n " << n << ", output " << i;
            }
        }
}
