#pragma once

/*  The chain's DC cut for a stereo block at a settled switch: per channel the first-order
    high-pass
        y[i] = a * (x[i] - x[i-1]) + b * y[i-1]
    in double precision, and the output x + (y - x) * mix rounded to float (mix > 0; at 0 only
    the states move on and the samples stay as they are).

    Only the last term waits on the previous output. Where the processor has AVX, the differences
    a * (x[i] - x[i-1]) and the blends run four samples at a time and the recursion alone runs
    sample by sample (both channels in the lanes of one register); the operations on each value
    are those of the plain loop, in the same order, so every sample is the same to the bit.
    Elsewhere the plain two-lane loop runs. Audio thread; nothing allocated.

    The pass can also take taps of the block it leaves behind (a copy of both channels, and the
    sums sumStereo takes with the peaks, the double squares where asked): the copy right after the
    recursion, while the block is still in the nearest cache; the sums, where the processor has
    AVX, inside the pass beside the recursion (the same additions in the same order), elsewhere
    by a sumStereo call after it.
*/
#include "dsp/common/StereoSums.h"

namespace sorbel
{
struct DcCutStereoState
{
    double previousInput[2] {};    // left, right
    double previousOutput[2] {};
};

/** Where the pass also writes its output samples (n of each channel) and their sums; either may
    be null. */
struct DcCutOutputTaps
{
    float* copyLeft = nullptr;
    float* copyRight = nullptr;
    StereoSums* sums = nullptr;   // sumStereo (left, right, n, withDoubleSquares, true) of the output
    bool withDoubleSquares = false;
};

/** Runs the DC cut over n samples of both channels in place, with the output taps where given.
    baselineOnly keeps to SSE2 even where the processor has AVX (the same samples either way; for
    tests and comparisons). */
void runDcCutStereo (float* left, float* right, int n, double a, double b, float mix, DcCutStereoState& state,
                     bool baselineOnly = false, const DcCutOutputTaps& taps = {}) noexcept;
} // namespace sorbel
