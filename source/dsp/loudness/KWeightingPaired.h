#pragma once

#include "dsp/common/PolyphaseIirUpsampler.h"
#include "dsp/loudness/KWeighting.h"
#include "platform/CpuFeatures.h"

/** accumulateKWeightedEnergy with both channels in the two lanes of one SSE2 register: the same
    multiplies and adds in the same order, never fused, so the sum is the same to the bit.
    Audio thread. */
namespace sorbel
{
double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                        const float* right, int n, double sum) noexcept;

/** The same, adding each sample's energy to a second running sum as well (the same additions
    the first sum takes, in the same order, starting from its own value). Audio thread. */
double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                        const float* right, int n, double sum, double& alsoSum) noexcept;

/** One meter's part in accumulateKWeightedEnergyTwoMeters: its two stages, its samples and its
    running sum, which the call adds to. */
struct KWeightingRun
{
    KWeightingBiquad& shelf;
    KWeightingBiquad& highPass;
    const float* left;
    const float* right;
    double& sum;
    // Where not null, a second running sum that takes each sample's energy as `sum` does.
    double* alsoSum = nullptr;
};

/** The instruction sets accumulateKWeightedEnergyTwoMeters can run on: SSE2 (the two calls), AVX
    (four lanes) and AVX-512 with the vector-length extension (the same four lanes, with twice the
    registers). Every one gives the same sums to the bit. */
using KWeightingEncoding = sorbel::Encoding;

/** accumulateKWeightedEnergyPaired for two meters over n samples each, both sums the same to the
    bit as two separate calls give: where the processor has AVX, the four channels run in the
    four lanes of one register (the same multiplies and adds in the same order, never fused),
    otherwise the two calls are made. A run's second sum (alsoSum) takes that meter's energies
    too (with AVX in a lane that would otherwise carry a copy). Runs on the widest encoding up to
    `widest` that the processor has (a narrower one for tests and comparisons). Audio thread. */
void accumulateKWeightedEnergyTwoMeters (KWeightingRun a, KWeightingRun b, int n,
                                         KWeightingEncoding widest = KWeightingEncoding::avx512) noexcept;

/** A channel pair's 4x peak reading to run in the same loop as the two meters' filters: the
    up-sampler's kernel (PolyphaseIirUpsampler::pairPeakKernel), the pair's samples from the
    run's start, and the reading so far. */
struct KWeightingBesidePeak
{
    PolyphaseIirUpsampler::PairPeakKernel kernel;
    const float* left = nullptr;
    const float* right = nullptr;
    float largest = 0.0f;        // in: the largest so far; out: with the run's up-sampled samples
    float samplePeaks[2] {};     // out: the run's own largest magnitudes, left and right
};

/** accumulateKWeightedEnergyTwoMeters over n samples (the same sums to the bit) with the peak
    reading of n samples in the same pass (the same states and maximum as the up-sampler's own
    reading), in the kernel's encoding (AVX, or AVX-512 with the vector-length extension; without
    it, or on AVX where meter b does not read the samples the peak reads, the two run apart). Two
    meters fed the samples the peak reads (the same pointers) from filters alike to the bit run as
    one filter on AVX, its energies added to both meters' sums. Only for a kernel the up-sampler
    gave. Audio thread. */
void accumulateKWeightedEnergyTwoMetersBesidePeak (KWeightingRun a, KWeightingRun b, int n, KWeightingBesidePeak& peak) noexcept;
} // namespace sorbel
