// The LINEAR model's direct head: every output is its taps' products added one after the other
// from the first tap (then added to what the output held), on every pass the CPU offers: the
// four- and eight-lane passes round each product, the fused passes (AVX2 and FMA, whole groups of
// eight outputs; AVX-512, groups of sixteen, its leftover eights on the AVX2 pass) add each
// product unrounded, and a whole group of four left over is summed as the unfused passes do. The few outputs past the last four-sample group keep a four-way split of
// the sum.

#include "dsp/eq/EqKernelConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

namespace
{
// The plain four-way split the passes leave to outputs past the last group of four.
float splitSum (const float* kernel, int taps, const float* work)
{
    float acc[4] = {};
    for (int k = 0; k < taps; k += 4)
        for (int j = 0; j < 4; ++j)
            acc[j] += kernel[k + j] * work[k + j];
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

struct HeadCase
{
    const char* name;
    int n;
    int offset;       // of the input in its array: the passes' loads fall differently on cache lines
    int special;      // an input sample set to specialValue (-1: none)
    float specialValue;
};
} // namespace

// The head read from its natural order gives each output the sums of the stored kernel's taps: the
// same fused sums from the first tap on for whole groups of eight where the CPU fuses, the
// unfused ones elsewhere. An infinite or NaN input reaches only the outputs whose taps meet it.
TEST (EqKernelDotProducts, TheHeadReadInNaturalOrderGivesEveryOutputItsTapsSums)
{
    constexpr int taps = EqTailSpectra::headTaps;
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HeadCase cases[] {
        { "a host block", 512, 0, -1, 0.0f },
        { "an odd block", 97, 1, -1, 0.0f },
        { "one group", 8, 2, -1, 0.0f },
        { "a pass and groups", 88, 3, -1, 0.0f },
        { "groups and leftovers", 30, 5, -1, 0.0f },
        { "leftovers only", 5, 6, -1, 0.0f },
        { "infinity past the first outputs' taps", 128, 7, 130, infinity },
        { "infinity before the last outputs' taps", 128, 0, 60, -infinity },
        { "NaN inside a pass", 192, 3, 100, nan },
        { "infinity in the last tap of a pass", 64, 1, 63 + taps - 1, infinity },
        { "infinity at the edges of two long passes", 512, 2, 270, infinity },
        { "NaN in the first taps of a long pass and its groups", 300, 1, 260, nan },
    };

    std::mt19937 random (1207);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    const auto widest = sorbel::widestKernelLanes();
    const bool fusedCpu = widest == sorbel::KernelLanes::fused || widest == sorbel::KernelLanes::fused16;

    for (const auto& c : cases)
        for (const bool accumulate : { false, true })
        {
            // A kernel's stored (time-reversed) taps; its head is the last 128.
            std::vector<float> kernel (static_cast<size_t> (EqTailSpectra::kernelSize));
            for (auto& k : kernel)
                k = value (random);
            EqTailSpectra spectra;
            spectra.prepare();
            EqTailFft fft;
            fft.prepare();
            spectra.load (kernel.data(), fft);
            const float* head = kernel.data() + EqTailSpectra::tailTaps;

            std::vector<float> storage (static_cast<size_t> (c.offset + c.n + taps - 1));
            for (auto& w : storage)
                w = value (random);
            float* work = storage.data() + c.offset;
            if (c.special >= 0)
                work[c.special] = c.specialValue;
            std::vector<float> out (static_cast<size_t> (c.n));
            for (auto& o : out)
                o = value (random);
            const auto before = out;

            sorbel::headDotProducts (head, spectra.head(), work, out.data(), c.n, accumulate);

            const int fusedOutputs = fusedCpu ? c.n - c.n % 8 : 0;
            const int grouped = c.n - c.n % 4;
            for (int i = 0; i < c.n; ++i)
            {
                const auto sum = i < grouped ? sequentialSum (head, taps, work + i, i < fusedOutputs) : splitSum (head, taps, work + i);
                const auto expected = accumulate ? sum + before[static_cast<size_t> (i)] : sum;
                const auto got = out[static_cast<size_t> (i)];
                const bool same = std::isnan (expected) ? std::isnan (got) : got == expected;
                EXPECT_TRUE (same) << c.name << (accumulate ? ", adding" : "") << ", output " << i << ": " << got << " against "
                                   << expected;
            }
        }
}
