/*
 * Measures a block's energy and, for scanModuleInput, also the first two channels' peaks and a
 * clip hint. Both entry points carry one set of sixteen sums and one tail through every channel,
 * and fold them once after the last. Each channel goes through scanChannel, which picks the AVX or
 * the plain pass. The two passes must put each sample into the same sum in the same order, so a
 * change to one needs its match in the other. Nothing is kept between calls.
 */
#include "processor/ModuleInputScan.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/common/ExactVectorArithmetic.h"

namespace sorbel
{
namespace
{
// The AVX pass and combine spell out sixteen as four groups of four doubles, so this number cannot
// change alone.
constexpr int lanes = 16;
constexpr auto clipLevel = sorbel::moduleClipLevel;

// One channel's pass: its whole runs of sixteen samples into the running sums, the rest in order
// into the tail's sum; with peaks, also its largest magnitude and whether a sample reaches the clip
// level (or is not finite: a NaN compares false, so it counts as one).
struct ChannelPass
{
    float peak = 0.0f;
    bool clipPossible = false;
};

// Adds to the sums and the tail it is given without clearing them, so the channels accumulate.
template <bool withPeaks>
ChannelPass scanChannelPlain (const float* x, int n, std::array<double, lanes>& sums, double& tail) noexcept
{
    ChannelPass pass;
    int i = 0;
    // With n = 35, samples 0 to 31 fill two runs and samples 32 to 34 go to the tail.
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
            sums[static_cast<size_t> (k)] += static_cast<double> (x[i + k]) * x[i + k];
    for (; i < n; ++i)
        tail += static_cast<double> (x[i]) * x[i];

    if constexpr (withPeaks)
        for (i = 0; i < n; ++i)
        {
            const auto magnitude = std::abs (x[i]);
            pass.peak = std::max (pass.peak, magnitude);
            pass.clipPossible = pass.clipPossible || ! (magnitude < clipLevel);
        }
    return pass;
}

// (l0 + l1) + (l2 + l3) of the lanes' sums ((k, k + 4), (k + 8, k + 12)), then the tail.
double combine (const std::array<double, lanes>& sums, double tail) noexcept
{
    // Double addition is not associative: regrouping these terms could change the last bits of the
    // energy. Sums 0, 4, 8 and 12 meet in four[0], sums 1, 5, 9 and 13 in four[1].
    std::array<double, 4> four {};
    for (size_t k = 0; k < 4; ++k)
        four[k] = (sums[k] + sums[k + 4]) + (sums[k + 8] + sums[k + 12]);
    return ((four[0] + four[1]) + (four[2] + four[3])) + tail;
}

#if SORBEL_X86_AVX_TARGETS
// The plain pass, sixteen samples per step: lanes k..k+3 of the sums in one register each.
template <bool withPeaks>
__attribute__ ((target ("avx"))) ChannelPass scanChannelAvx (const float* x, int n, double* sums, double& tail) noexcept
{
    // Clears only the sign bit, which gives the absolute value of a float.
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 clip = _mm256_set1_ps (clipLevel);
    // Starts from the sums of the channels before.
    __m256d a = _mm256_loadu_pd (sums), b = _mm256_loadu_pd (sums + 4);
    __m256d c = _mm256_loadu_pd (sums + 8), d = _mm256_loadu_pd (sums + 12);
    __m256 peaks = _mm256_setzero_ps(), reaching = _mm256_setzero_ps();
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const __m256 first = _mm256_loadu_ps (x + i), second = _mm256_loadu_ps (x + i + 8);
        if constexpr (withPeaks)
        {
            const __m256 firstMagnitude = _mm256_and_ps (first, magnitudeBits), secondMagnitude = _mm256_and_ps (second, magnitudeBits);
            // A NaN here can displace the peak gathered so far, since the instruction returns its
            // second operand when either is a NaN. The clip flag is then set, and scanModuleInput
            // discards these peaks.
            peaks = _mm256_max_ps (peaks, _mm256_max_ps (firstMagnitude, secondMagnitude));
            // Not-less-than, true for unordered operands: the same test as the plain pass's
            // negated comparison, NaN included.
            reaching = _mm256_or_ps (reaching, _mm256_or_ps (_mm256_cmp_ps (firstMagnitude, clip, _CMP_NLT_UQ),
                                                             _mm256_cmp_ps (secondMagnitude, clip, _CMP_NLT_UQ)));
        }
        // Widened before squaring: a float's 24-bit significand squared fits a double's 53 bits,
        // so the products are exact and only the adds round.
        const __m256d x0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (first)), x1 = _mm256_cvtps_pd (_mm256_extractf128_ps (first, 1));
        const __m256d x2 = _mm256_cvtps_pd (_mm256_castps256_ps128 (second)), x3 = _mm256_cvtps_pd (_mm256_extractf128_ps (second, 1));
        a = _mm256_add_pd (a, _mm256_mul_pd (x0, x0));
        b = _mm256_add_pd (b, _mm256_mul_pd (x1, x1));
        c = _mm256_add_pd (c, _mm256_mul_pd (x2, x2));
        d = _mm256_add_pd (d, _mm256_mul_pd (x3, x3));
    }
    _mm256_storeu_pd (sums, a);
    _mm256_storeu_pd (sums + 4, b);
    _mm256_storeu_pd (sums + 8, c);
    _mm256_storeu_pd (sums + 12, d);

    ChannelPass pass;
    if constexpr (withPeaks)
    {
        // The aligned store below needs this 32-byte alignment.
        alignas (32) float peakLanes[8];
        _mm256_store_ps (peakLanes, peaks);
        pass.peak = *std::max_element (std::begin (peakLanes), std::end (peakLanes));
        pass.clipPossible = _mm256_movemask_ps (reaching) != 0;
    }
    for (; i < n; ++i)
    {
        tail += static_cast<double> (x[i]) * x[i];
        if constexpr (withPeaks)
        {
            const auto magnitude = std::abs (x[i]);
            pass.peak = std::max (pass.peak, magnitude);
            pass.clipPossible = pass.clipPossible || ! (magnitude < clipLevel);
        }
    }
    return pass;
}
#endif

template <bool withPeaks>
ChannelPass scanChannel (const float* x, int n, std::array<double, lanes>& sums, double& tail, bool baselineOnly) noexcept
{
#if SORBEL_X86_AVX_TARGETS
    // The AVX pass may only be entered after this check, as its instructions fault on a processor
    // without them.
    if (! baselineOnly && sorbel::processorHasAvx())
        return scanChannelAvx<withPeaks> (x, n, sums.data(), tail);
#else
    (void) baselineOnly;
#endif
    return scanChannelPlain<withPeaks> (x, n, sums, tail);
}
} // namespace

double blockEnergy (const juce::AudioBuffer<float>& buffer, int n, bool baselineOnly) noexcept
{
    std::array<double, lanes> sums {};
    double tail = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        scanChannel<false> (buffer.getReadPointer (c), n, sums, tail, baselineOnly);
    return combine (sums, tail);
}

ModuleInputScan scanModuleInput (const juce::AudioBuffer<float>& buffer, int n, bool baselineOnly) noexcept
{
    ModuleInputScan scan;
    std::array<double, lanes> sums {};
    double tail = 0.0;
    std::array<float, 2> peaks {};
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto pass = scanChannel<true> (buffer.getReadPointer (c), n, sums, tail, baselineOnly);
        // Channels past the second still count towards the energy and the clip hint.
        if (c < 2)
            peaks[static_cast<size_t> (c)] = pass.peak;
        scan.clipPossible = scan.clipPossible || pass.clipPossible;
    }
    scan.energy = combine (sums, tail);

    const auto numChannels = buffer.getNumChannels();
    // The hint from any channel leads here, and a magnitude of exactly 0.9995f is enough. Past
    // this branch every scanned sample is finite and below that level, so the gathered peaks hold.
    if (scan.clipPossible || buffer.hasBeenCleared())
    {
        // The rare block: the buffer's own reading, whatever a NaN or a clear mark makes of it.
        scan.peakLeft = numChannels > 0 ? buffer.getMagnitude (0, 0, n) : 0.0f;
        scan.peakRight = numChannels > 1 ? buffer.getMagnitude (1, 0, n) : scan.peakLeft;
        return scan;
    }

    scan.peakLeft = numChannels > 0 ? peaks[0] : 0.0f;
    scan.peakRight = numChannels > 1 ? peaks[1] : scan.peakLeft;
    return scan;
}
} // namespace sorbel
