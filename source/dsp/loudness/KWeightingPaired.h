#pragma once

#include "dsp/loudness/KWeighting.h"

/** accumulateKWeightedEnergy with both channels in the two lanes of one SSE2 register: the same
    multiplies and adds in the same order, never fused, so the sum is the same to the bit.
    Audio thread. */
double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                        const float* right, int n, double sum) noexcept;

/** One meter's part in accumulateKWeightedEnergyTwoMeters: its two stages, its samples and its
    running sum, which the call adds to. */
struct KWeightingRun
{
    KWeightingBiquad& shelf;
    KWeightingBiquad& highPass;
    const float* left;
    const float* right;
    double& sum;
};

/** accumulateKWeightedEnergyPaired for two meters over n samples each, both sums the same to the
    bit as two separate calls give: where the processor has AVX, the four channels run in the
    four lanes of one register (the same multiplies and adds in the same order, never fused),
    otherwise the two calls are made. baselineOnly makes the two calls even where the processor
    has AVX (the same sums either way; for tests and comparisons). Audio thread. */
void accumulateKWeightedEnergyTwoMeters (KWeightingRun a, KWeightingRun b, int n, bool baselineOnly = false) noexcept;
