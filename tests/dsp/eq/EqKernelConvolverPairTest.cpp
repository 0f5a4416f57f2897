// Two channels convolved with one LINEAR kernel in one pass (both rings summed against the
// kernel's spectra together) give each channel the plain 2048-tap convolution, and the very bits
// two separate passes give: over host blocks of any size (with one grid boundary, or two and more,
// whose sums are made two boundaries at a time), after a kernel change, and when one channel
// missed input and was refilled out of step with the other. Two kernels on one channel (the
// matrix's slots) sharing the windows' spectra give the bits of separate transforms.

#include "dsp/eq/EqKernelConvolver.h"
#include "dsp/eq/KernelConvolverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace sorbel;
using sorbel::test::kernel::directOutput;
using sorbel::test::kernel::noise;

namespace
{
constexpr int kernelSize = EqKernelConvolver::kernelSize;
constexpr int reach = EqKernelConvolver::historyReach;
constexpr int historyLength = EqKernelConvolver::historyLength;
constexpr int length = 6000;



struct PairCase
{
    const char* name;
    std::vector<int> blocks;  // host block sizes, repeated
    int kernelChangeAt;       // sample from which the second kernel runs (-1: never)
    int secondMissesAt;       // sample of a block the second channel misses (-1: never)
};

struct Run
{
    std::array<std::vector<float>, 2> out;
};

// The two kernels' tail spectra, made by the transform the runs use.
void loadSpectra (const std::array<std::vector<float>, 2>& kernels, EqTailFft& fft, std::array<EqTailSpectra, 2>& spectra)
{
    for (size_t k = 0; k < 2; ++k)
    {
        spectra[k].prepare();
        spectra[k].load (kernels[k].data(), fft);
    }
}

// Runs both channels through either one paired pass or two single ones.
Run runChannels (const PairCase& c, const std::array<std::vector<float>, 2>& kernels, const std::array<std::vector<float>, 2>& input,
                 bool paired)
{
    EqTailFft fft;
    fft.prepare();
    std::array<EqTailSpectra, 2> spectra;
    loadSpectra (kernels, fft, spectra);
    std::array<EqKernelConvolver, 2> slots;
    std::array<std::vector<float>, 2> work;
    Run run;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        slots[ch].prepare();
        work[ch].assign ((size_t) reach, 0.0f);
        work[ch].insert (work[ch].end(), input[ch].begin(), input[ch].end());
        run.out[ch].assign ((size_t) length, 0.0f);
    }

    size_t kernel = 0;
    for (int start = 0, b = 0; start < length; ++b)
    {
        const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], length - start);
        if (kernel == 0 && c.kernelChangeAt >= 0 && start >= c.kernelChangeAt)
        {
            kernel = 1;
            for (auto& slot : slots)
                slot.kernelChanged();
        }
        const float* w[2] { work[0].data() + reach + start - historyLength, work[1].data() + reach + start - historyLength };
        const bool secondMisses = c.secondMissesAt >= 0 && start <= c.secondMissesAt && c.secondMissesAt < start + n;
        if (secondMisses)
        {
            // The second channel's block goes by unheard; the first runs alone.
            slots[1].invalidate();
            slots[0].process (kernels[kernel].data(), spectra[kernel], w[0], run.out[0].data() + start, n, false, fft);
        }
        else if (paired)
            EqKernelConvolver::processPair (slots[0], slots[1], kernels[kernel].data(), spectra[kernel], w[0], w[1],
                                            run.out[0].data() + start, run.out[1].data() + start, n, fft);
        else
            for (size_t ch = 0; ch < 2; ++ch)
                slots[ch].process (kernels[kernel].data(), spectra[kernel], w[ch], run.out[ch].data() + start, n, false, fft);
        start += n;
    }
    return run;
}

// Two slots with their own kernels on one input channel (as the 2 x 2 matrix runs them), one
// after the other in each block, the second copying the window spectra the first made (shared
// windows) or transforming its own.
Run runOneInput (const PairCase& c, const std::array<std::vector<float>, 2>& kernels, const std::vector<float>& input, bool shared)
{
    EqTailFft fft;
    fft.prepare();
    std::array<EqTailSpectra, 2> spectra;
    loadSpectra (kernels, fft, spectra);
    std::array<EqKernelConvolver, 2> slots;
    std::vector<float> work ((size_t) reach, 0.0f);
    work.insert (work.end(), input.begin(), input.end());
    Run run;
    for (size_t s = 0; s < 2; ++s)
    {
        slots[s].prepare();
        run.out[s].assign ((size_t) length, 0.0f);
    }

    for (int start = 0, b = 0; start < length; ++b)
    {
        const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], length - start);
        if (c.kernelChangeAt >= 0 && start >= c.kernelChangeAt && start - n < c.kernelChangeAt)
            for (auto& slot : slots)
                slot.kernelChanged();
        const float* w = work.data() + reach + start - historyLength;
        const bool secondMisses = c.secondMissesAt >= 0 && start <= c.secondMissesAt && c.secondMissesAt < start + n;
        if (shared)
            fft.beginSharedWindows();
        for (size_t s = 0; s < 2; ++s)
        {
            if (s == 1 && secondMisses)
                slots[1].invalidate();
            else
                slots[s].process (kernels[s].data(), spectra[s], w, run.out[s].data() + start, n, false, fft);
        }
        if (shared)
            fft.endSharedWindows();
        start += n;
    }
    return run;
}

class EqKernelConvolverPair : public ::testing::TestWithParam<PairCase>
{
};

TEST_P (EqKernelConvolverPair, EachChannelIsThePlainConvolutionAndTheSeparatePassesToTheBit)
{
    const auto& c = GetParam();
    const std::array<std::vector<float>, 2> kernels { noise (kernelSize, 3u, 0.02f), noise (kernelSize, 4u, 0.03f) };
    const std::array<std::vector<float>, 2> input { noise (length, 11u, 0.7f), noise (length, 12u, 0.5f) };

    const auto paired = runChannels (c, kernels, input, true);
    const auto single = runChannels (c, kernels, input, false);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (std::memcmp (paired.out[ch].data(), single.out[ch].data(), sizeof (float) * (size_t) length), 0)
            << "channel " << ch;

        // Away from the kernel change and the missed block (where the slots rightly differ from
        // one fixed convolution), each output is the plain convolution.
        double worst = 0.0;
        for (int i = 0; i < length; i += 7)
        {
            if (c.kernelChangeAt >= 0 && i >= c.kernelChangeAt)
                break;
            // (The missed block starts up to a block before the sample named.)
            if (ch == 1 && c.secondMissesAt >= 0 && i >= c.secondMissesAt - 512)
                break;
            worst = std::max (worst, std::abs ((double) paired.out[ch][(size_t) i] - directOutput (kernels[0], input[ch], i)));
        }
        EXPECT_LT (worst, 1.0e-5) << "channel " << ch;
    }
}

// The second slot on one input takes the spectra of the windows the first transformed in the same
// block (while they are still where the first wrote them: blocks of more than fifteen grid blocks
// overwrite the first's oldest), and gives the bits it gives transforming them itself.
TEST_P (EqKernelConvolverPair, TwoKernelsOnOneInputSharingTheWindowsGiveTheBitsOfSeparateTransforms)
{
    const auto& c = GetParam();
    const std::array<std::vector<float>, 2> kernels { noise (kernelSize, 5u, 0.02f), noise (kernelSize, 6u, 0.03f) };
    const auto input = noise (length, 13u, 0.6f);

    const auto shared = runOneInput (c, kernels, input, true);
    const auto separate = runOneInput (c, kernels, input, false);

    for (size_t s = 0; s < 2; ++s)
    {
        EXPECT_EQ (std::memcmp (shared.out[s].data(), separate.out[s].data(), sizeof (float) * (size_t) length), 0) << "slot " << s;

        // Before the slots change or miss anything, each is the plain convolution with its kernel.
        double worst = 0.0;
        for (int i = 0; i < length; i += 7)
        {
            if ((c.kernelChangeAt >= 0 && i >= c.kernelChangeAt) || (c.secondMissesAt >= 0 && i >= c.secondMissesAt - 2048))
                break;
            worst = std::max (worst, std::abs ((double) shared.out[s][(size_t) i] - directOutput (kernels[s], input, i)));
        }
        EXPECT_LT (worst, 1.0e-5) << "slot " << s;
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlocks, EqKernelConvolverPair,
                          ::testing::Values (PairCase { "Blocks512", { 512 }, -1, -1 },
                                             PairCase { "OddBlocks", { 97, 1, 300, 128, 33 }, -1, -1 },
                                             PairCase { "KernelChange", { 512, 97 }, 2600, -1 },
                                             PairCase { "SecondRefilledOutOfStep", { 97, 200 }, -1, 1500 },
                                             PairCase { "ChangeAndRefill", { 160 }, 3000, 1200 },
                                             PairCase { "TwoBoundariesABlock", { 256, 384, 255, 257 }, -1, -1 },
                                             PairCase { "LongBlocksChangeAndRefill", { 2048, 1000, 640 }, 3100, 2100 },
                                             PairCase { "BlocksOfMoreThanFifteenGridBlocks", { 4096, 1921, 2048 }, -1, -1 }),
                          [] (const ::testing::TestParamInfo<PairCase>& param) { return std::string (param.param.name); });
} // namespace
