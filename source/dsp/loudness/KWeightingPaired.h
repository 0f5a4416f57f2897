#pragma once

#include "dsp/loudness/KWeighting.h"

/** accumulateKWeightedEnergy with both channels in the two lanes of one SSE2 register: the same
    multiplies and adds in the same order, never fused, so the sum is the same to the bit.
    Audio thread. */
double accumulateKWeightedEnergyPaired (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                        const float* right, int n, double sum) noexcept;
