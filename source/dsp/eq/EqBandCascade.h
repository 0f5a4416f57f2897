#pragma once

#include "dsp/eq/EqFilterSections.h"
#include "platform/CpuFeatures.h"

/*  The base-rate bands of the IIR models over a pair of channels.

    Each band is one section per channel (lane 0 the first channel, lane 1 the second), a trim
    per lane after it, and for a band that weights mid/side the sum and difference around it.
    The bands run in order at every sample, in double precision; float in and out.

    Every section's output waits on the one before it, and its next sample on its own states, so
    run one band after another the cascade is bound by those waits, not by its arithmetic. With
    AVX three or more bands run as a wavefront instead: at step t band j works on sample t - j,
    two bands (both channels each) to a register of four doubles, every band taking what the band
    before it gave one step earlier, so the bands' recursions overlap. In the first and last
    count - 1 steps of a block, where some bands have no sample, the bands that have one run one
    at a time. Each lane does the operations of one band on one channel in the order the
    one-band-at-a-time form does them, never fused, so both forms give the same bits.
*/
namespace sorbel
{
/** One band's work on a channel pair. */
struct EqPairBand
{
    EqSection section[2];              // per lane: the first channel (or mid), the second (or side)
    double trim[2] { 1.0, 1.0 };       // per lane, after the section
    bool midSide = false;              // the lanes take (a + b) / 2 and (a - b) / 2, give back sum and difference
    EqSectionState* state[2] {};       // per lane; read at the start, written at the end
};

/** Most bands one call runs. */
constexpr int eqMaxPairBands = 5;

/** Runs `count` bands (1 .. eqMaxPairBands) in order over n samples of a channel pair, from inL
    and inR (which may be the outputs: in place) into outL and outR (outR may be null: the second
    lane's output is dropped). A lone channel runs with inR = inL and a second lane whose states
    are thrown away. Runs on the widest encoding up to `widest` this build and processor have
    (every encoding gives the same bits; a narrower one for tests). Audio thread. */
void runEqPairBands (const EqPairBand* bands, int count, const float* inL, const float* inR, float* outL, float* outR, int n,
                     Encoding widest = Encoding::avx) noexcept;
} // namespace sorbel
