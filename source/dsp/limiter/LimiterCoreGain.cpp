// Gain computer of the limiter core: per-block constants, loudness/transient analysis, the gain
// need of each channel, the look-ahead window minimum, two-stage smoothing and stereo release.

#include "dsp/limiter/LimiterCore.h"

#include "dsp/common/ZeroBits.h"
#include "dsp/limiter/LimiterSwitches.h"
#include "dsp/limiter/LimiterVectors.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
// Turns the levels that detectRun leaves in runLevels into one gain per channel and sample.
// computeBlockGainValues runs first, since it fills the block constants and sets drive, which the
// per-sample loop reads. For each sample the key and the peak give a need, the transient allowance
// raises it to a target, a sliding minimum holds the target over the window, and two smoothers in
// series follow that minimum. Results go to runGains and runSmallest, while smoothers, counters
// and openness carry over from run to run in members. sampleCounter is only read here, and it
// places each sample in the rings.
constexpr int ringMask = LimiterCore::ringSize - 1;
constexpr float stereoReleaseBase = 0.6f;   // E
constexpr float peakThresholdBase = 1.0f;   // F
constexpr float attackBaseMs = 5.8f;        // T
// Saturating the counter keeps it from overflowing during long rests, and every integer up to 2^24
// converts to float exactly.
constexpr int releaseCounterCap = 1 << 24;
} // namespace

// Relies on the mode flags, the profile and u that beginBlock stored in the block.
void LimiterCore::computeBlockGainValues (BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const float u = block.u;
    const double fs = sampleRate;

    // Position between the profile's low and high drive in dB. In standard shaping u = 0.5 gives
    // 0.26 and u = 1 gives 0.58, while u = 0 would give -0.06 and is held at 0.
    float e = 0.26f;
    if (block.standard)
        e = std::clamp (0.26f + 0.64f * (u - 0.5f), 0.0f, 0.58f);
    else if (block.pressure)
        e = std::clamp (0.44f + 0.44f * (u - 0.5f), 0.0f, 0.7f);
    const auto& p = block.profile;
    drive = std::pow (std::pow (10.0f, (p.driveLowDb + e * (p.driveHighDb - p.driveLowDb)) / 20.0f), sw.driveExponent);

    // Splits the signed impact into a positive and a negative share, so at most one of the two is
    // above zero.
    const float aq = std::clamp (impact, 0.0f, 1.0f);
    const float ar = std::clamp (-impact, 0.0f, 1.0f);
    float attackMs = attackBaseMs;
    block.peakThresholdFactor = peakThresholdBase;
    if (aq > 1.0e-4f || ar > 1.0e-4f)
    {
        // Impact 1 gives a factor of 1.01, and the lower clamp holds it at 1 for negative impact.
        // Impact -1 lengthens the attack from 5.8 to 6.38 ms.
        block.peakThresholdFactor = std::clamp (peakThresholdBase + 0.01f * aq - 0.006f * ar, 1.0f, 1.06f);
        attackMs = std::clamp (attackBaseMs * (1.0f + (limiterImpactSlope (mode) - 1.0f) * aq + 0.1f * ar), 3.2f, 9.5f);
    }
    // One-pole coefficient for the time constant: 5.8 ms at 48 kHz is 278.4 samples, which gives
    // about 0.9964.
    block.attackPole = static_cast<float> (std::exp (-1.0 / (attackMs * 0.001 * fs)));
    block.stereoReleaseWeight = stereoReleaseBase * stereoRelease;
    // Dividing by the sample rate keeps the pull per second about the same at any rate. At 48 kHz
    // and stereoRelease 1 the step is 0.01 * 0.6 * 0.6 = 0.0036. The limit of 1 stops a step from
    // overshooting its goal.
    block.stereoReleaseStep = std::min (1.0f, 480.0f / sampleRate * block.stereoReleaseWeight * block.stereoReleaseWeight);

    // A window must stay shorter than the ring that holds its targets, or its oldest entries would
    // already be overwritten. The choice of ring has to match targetMask in computeRunGainsWith.
    const int ringLimit = (sw.shortTargetRing ? ringSize : targetRingSize) - 1;
    if (sw.spanMs > 0.0f)
        block.window = std::max (3 * boxSpan, 8);
    else
    {
        // The pressure window grows from 14 ms at u = 0 to 34 ms at u = 1. Taking at least the
        // look-ahead keeps a dip in the target in force for that long, as far as the ring limit
        // allows.
        const float windowMs = block.pressure ? 14.0f + 20.0f * u : sw.windowMs;
        block.window = std::max (lookAheadSamples, static_cast<int> (windowMs * 0.001 * fs));
    }
    block.window = std::clamp (block.window, 1, ringLimit);
    block.linkReduction = block.image ? 1.0f - 0.7f * u : 1.0f;

    // The upper half of u sets a band cut of up to 5 dB (factor 0.56 at u = 1), the lower half a
    // low cut of up to 4 dB (factor 0.63 at u = 0). At u = 0.5 both factors are 1 unless the
    // switch sets the band cut.
    const float cut = std::max (0.0f, 2.0f * (u - 0.5f));
    block.bandCutDb = sw.bandExtraDb > 0.0f ? sw.bandExtraDb : 5.0f * cut;
    block.bandCutFactor = block.bandCutDb > 0.0f ? std::pow (10.0f, -block.bandCutDb / 20.0f) : 1.0f;
    block.lowCutFactor = u < 0.5f ? std::pow (10.0f, -4.0f * std::max (0.0f, 2.0f * (0.5f - u)) / 20.0f) : 1.0f;

    float j = 0.0f;
    if (block.standard)
        j = std::max (0.0f, 2.0f * (u - 0.5f));
    else if (block.pressure)
        j = std::clamp (0.9f * (u - 0.5f) + 0.45f, 0.0f, 1.0f);
    // Maps j from 0..1 to 0.3..1, so some transient allowance remains even at j = 0. Pressure at u
    // = 0.5 has j = 0.45 and a weight of 0.615.
    block.transientWeight = j + 0.3f * (1.0f - j);
    block.pressureShape = block.pressure && u > 0.5f ? 2.0f * (u - 0.5f) * 0.24f : 0.0f;

    // What the gain computer would otherwise work out again for every channel and sample.
    block.lift = sw.baseLiftDb >= 0.0f ? std::pow (10.0f, sw.baseLiftDb / 20.0f) : block.profile.liftGain();
    // A negative switch value selects the default, here +2 dB as a linear factor.
    block.extraLift = sw.envelopeLiftDb >= 0.0f ? std::pow (10.0f, sw.envelopeLiftDb / 20.0f) : 1.2589254f;
    block.releasePhaseSamples = sw.releasePhaseMs * releaseScaleFactor * 0.001f * sampleRate;
    // Pressure takes its attack from u alone, 2 to 18 ms. Elsewhere the larger pole wins, and as a
    // larger pole is slower, the attack is never faster than attackFloorPole allows.
    block.attack = block.pressure ? static_cast<float> (std::exp (-1.0 / ((16.0 * u + 2.0) * 0.001 * sampleRate)))
                                  : std::max (block.attackPole, attackFloorPole);
}

// With plain set, the switch tests fold away at compile time, so the caller must have checked that
// all those switches are at rest. The first count entries of runLevels must already be filled for
// the samples from sampleCounter on.
template <bool plain>
inline __attribute__ ((always_inline)) void LimiterCore::computeRunGainsWith (int count, const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const bool opennessEveryChannel = ! plain && sw.opennessEveryChannel;
    const bool liftByOpenness = plain || sw.liftMode == 1;
    const bool bandExtra = ! plain && sw.bandExtraDb > 0.0f;
    const bool windowMinCap = ! plain && sw.windowMinCap;
    const bool boxStage = ! plain && sw.boxStage;
    const int targetMask = (! plain && sw.shortTargetRing ? ringSize : targetRingSize) - 1;
    const int delay = plain ? 0 : spanDelay;

    // Products the per-sample expressions form first, worked out once (the same roundings).
    const float opennessThreshold = sw.opennessThreshold, opennessGain = sw.opennessGain;
    const float liftedCeiling = block.lift * ceiling;
    const float extraLiftRange = block.extraLift - 1.0f;
    const float allowance = block.transientWeight * (drive - 1.0f);
    const float attack = block.attack;
    const float phaseSamples = block.releasePhaseSamples;
    const float startPole = releaseStartPole, poleRange = releaseFullPole - releaseStartPole;

    // The running state in locals for the run: the ring stores would otherwise make every sample
    // load it again.
    float open = openness;
    std::array<float, 2> a = smoothA, b = smoothB;
    std::array<int, 2> counter = releaseCounter;
    bool steady = gainsSteady;
    std::array<float, 2> heldGains = steadyGains;
    float heldSmallest = steadySmallest;

    for (int k = 0; k < count; ++k)
    {
        const SampleLevels& levels = runLevels[static_cast<size_t> (k)];
        const std::int64_t s = sampleCounter + k;
        // Per-channel detection links toward the mono key by the mapped amount; otherwise each key
        // is drawn toward the largest one.
        const float link = levels.perChannel ? block.mappedLink : stereoLink;
        const float most = levels.perChannel ? levels.linkedKey : levels.largestKey;

        // The need of each channel (openness lifts the threshold on bright transients), raised
        // by the transient allowance to the target.
        std::array<float, 2> need { 1.0f, 1.0f }, target { 1.0f, 1.0f };
        float shaped = 0.0f;
        bool shapedKnown = false;
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            // With no link reduction, a key of 0.5 beside a largest key of 1.0 at link 0.6 becomes
            // 0.8.
            const float key = levels.key[cc] + block.linkReduction * link * (most - levels.key[cc]);
            // Openness is shared by both channels, so normally only the first one advances it and
            // its attack and release steps count samples.
            if (c == 0 || opennessEveryChannel)
            {
                const float o = std::clamp ((levels.highRatio - opennessThreshold) / 0.15f, 0.0f, 1.0f);
                const float x = levels.transient * o;
                open += (x - open) * (x > open ? opennessAttackStep : opennessReleaseStep);
            }
            // Strong low-frequency content takes the lift back, since lowRatio near 1 brings the
            // factor near 0.
            const float liftFactor = liftByOpenness ? std::clamp (opennessGain * open, 0.0f, 1.0f) * (1.0f - levels.lowRatio)
                                                    : 1.0f;
            const float threshold = liftedCeiling * (1.0f + liftFactor * extraLiftRange);
            // A threshold of 1.0 and a key of 1.25 need a gain of 0.8. The tiny bound keeps the
            // division away from zero.
            const float keyNeed = key > threshold && key > 1.0e-9f ? threshold / key : 1.0f;

            float pk = levels.peak[cc] + (levels.overallPeak - levels.peak[cc]) * link;
            if (block.band)
            {
                // The linked peak may be lowered by the cut, but not below the level measured in
                // the band itself. The second cut works on the result of the first.
                if (block.lowCutFactor < 0.9999f)
                    pk = std::max (levels.band[cc], block.lowCutFactor * pk);
                if (block.bandCutDb > 0.0f)
                    pk = std::max (levels.above[cc], pk * block.bandCutFactor);
            }
            else if (bandExtra)
            {
                const float w = sw.bandGate == 0 ? 1.0f : 0.0f;
                pk = std::max (levels.above[cc], pk * (1.0f - w * (1.0f - block.bandCutFactor)));
            }
            const float y = threshold * block.peakThresholdFactor;
            // The peak sets a second limit beside the key, and the stricter of the two gains
            // counts.
            need[cc] = pk > y && pk > 1.0e-9f ? std::min (keyNeed, y / pk) : keyNeed;

            if (need[cc] < 1.0f)
            {
                // The shape depends on the sample and not on the channel, so the costly power is
                // taken at most once per sample, and not at all while no gain reduction is needed.
                if (! shapedKnown)
                {
                    shaped = std::pow (levels.transient, 0.75f) * (1.0f - 0.5f * (1.0f - levels.transient) * levels.bassAmount);
                    shapedKnown = true;
                }
                // A need of 0.8 with an allowance of 0.13 and a shape of 1 becomes 0.904. The cap
                // keeps the allowance from turning into a boost above unity.
                float t = std::min (1.0f, need[cc] * (1.0f + allowance * shaped));
                // Takes back part of the target on transients, in full once the need is 0.875 or
                // lower. At u = 1 and transient 1 that is 24 percent.
                if (block.pressureShape > 0.0f)
                    t *= 1.0f - std::clamp (8.0f * (1.0f - need[cc]), 0.0f, 1.0f) * levels.transient * block.pressureShape;
                target[cc] = t;
            }
        }

        // At rest (see below) a sample whose targets are both unity changes nothing but the
        // window's queue and the release counters: its gains are the last ones.
        if (plain && steady && target[0] == 1.0f && target[1] == 1.0f)
        {
            // The flag is raised only in the two-channel branch further down, hence the fixed two.
            // Ring and counters still advance, so a later full step finds the window and release
            // phase it would have had anyway.
            for (size_t c = 0; c < 2; ++c)
            {
                targetRing[c][static_cast<size_t> (s & targetMask)] = 1.0f;
                targetMinimum[c].pushSmallest (s);
                counter[c] = std::min (counter[c] + 1, releaseCounterCap);
            }
            runGains[static_cast<size_t> (k)] = heldGains;
            runSmallest[static_cast<size_t> (k)] = heldSmallest;
            continue;
        }

        // Window minima, release phase, two-stage smoothing.
        const std::array<float, 2> previousA = a, previousB = b;
        std::array<float, 2> gains { 1.0f, 1.0f }, window { 1.0f, 1.0f };
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            // The 34 ms minimum of the need only feeds the window-minimum cap.
            float need34 = 1.0f;
            if (windowMinCap)
            {
                needRing[cc][static_cast<size_t> (s & ringMask)] = need[cc];
                need34 = needMinimum[cc].push (s, needRing[cc].data(), ringMask, window34ms);
            }
            float delayedTarget = target[cc];
            if (delay > 0)
            {
                spanRing[cc][static_cast<size_t> (s & ringMask)] = target[cc];
                delayedTarget = spanRing[cc][static_cast<size_t> ((s - delay) & ringMask)];
            }
            // The ring entry for s is written before push, which is handed the ring to find the
            // minimum over the window.
            targetRing[cc][static_cast<size_t> (s & targetMask)] = delayedTarget;
            float v = targetMinimum[cc].push (s, targetRing[cc].data(), targetMask, block.window);
            // Can only pull the window value down, and by no more than bassAmount. With v = 0.9,
            // need34 = 0.7 and a share of 0.5 the result is 0.8.
            if (windowMinCap)
                v += (std::min (v, need34) - v) * std::min (sw.windowMinCapAmount, levels.bassAmount);
            window[cc] = v;

            // Counts samples since the window last asked for clearly more reduction. At b = 0.8
            // any value from 0.796 up still counts as release, so slight ripple does not restart
            // the phase. The release pole moves from its start to its full value as the count
            // reaches phaseSamples.
            if (v >= 0.995f * b[cc])
                counter[cc] = std::min (counter[cc] + 1, releaseCounterCap);
            else
                counter[cc] = 0;
            float phase = std::clamp (static_cast<float> (counter[cc]) / phaseSamples, 0.0f, 1.0f);
            if (! plain && sw.releaseSmoothstep != 0)
            {
                // Here the phase follows the depth of reduction instead of elapsed time: b = 0.875
                // gives h = 0.5 and phase 0.5, and b of 0.75 or less gives 1.
                const float h = std::clamp (4.0f * (1.0f - b[cc]), 0.0f, 1.0f);
                phase = h * h * (3.0f - 2.0f * h);
            }
            float release = startPole + phase * poleRange;
            // Blends toward the 25 ms pole as b climbs from 0.891 to 0.991, less so on bass-heavy
            // signals.
            if (! plain && sw.unityRelease != 0)
                release += std::clamp ((b[cc] - 0.891f) / 0.1f, 0.0f, 1.0f) * (1.0f - levels.lowRatio) * (pole25ms - release);
            // Scales the step and not the pole: a scale of 2 turns 0.999 into 0.998, twice as
            // fast.
            if (! plain && sw.releaseScale != 1.0f)
                release = 1.0f - (1.0f - release) * sw.releaseScale;

            if (boxStage)
            {
                auto& fast = boxFast[cc];
                // Falling values pass at once, and only rises are slowed, with a step that depends
                // on the remaining reduction.
                if (v >= fast)
                {
                    const float range = std::clamp ((1.0f - fast) / sw.boxFastRange, 0.0f, 1.0f);
                    v = fast + (boxFastStep + range * (boxReleaseStep - boxFastStep)) * (v - fast);
                }
                fast = v;
                // Three moving averages in series, each kept as a running sum that gains the new
                // value and drops the one boxSpan samples old. Together they span fewer than the 3
                // * boxSpan samples that the window holds a minimum when spanMs is set, so the
                // average can settle on it.
                double value = v;
                for (size_t stage = 0; stage < 3; ++stage)
                {
                    auto& slot = boxRing[cc][stage][static_cast<size_t> (boxPosition)];
                    boxSum[cc][stage] += value - slot;
                    slot = static_cast<float> (value);
                    value = boxSum[cc][stage] / boxSpan;
                }
                if (c == 0)
                    boxPosition = (boxPosition + 1) % boxSpan;
                a[cc] = v;
                b[cc] = static_cast<float> (value);
                gains[cc] = b[cc];
                continue;
            }

            // Each stage picks attack or release by its own direction. The second follows the
            // first's new value, so the order matters.
            a[cc] += (v - a[cc]) * (1.0f - (v < a[cc] ? attack : release));
            b[cc] += (a[cc] - b[cc]) * (1.0f - (a[cc] < b[cc] ? attack : release));
            gains[cc] = b[cc];
        }

        // The smallest gain is the one before the stereo release, which pulls the smoothers (the
        // old form: the gains) toward the smaller one.
        float smallest = gains[0];
        if (ch == 2)
        {
            smallest = std::min (gains[0], gains[1]);
            const float strength = block.stereoReleaseWeight;
            if (strength > 1.0e-4f)
            {
                if (! plain && sw.oldStereoRelease)
                {
                    for (auto& g : gains)
                        g += strength * (smallest - g);
                }
                else
                {
                    // This form moves the smoothers after the gains were taken, so the pull is
                    // first heard in the next sample's gains.
                    const float w = block.stereoReleaseStep;
                    // Both minima are taken before the loop so that the two channels move toward
                    // the same goal. The channel already at the minimum stays put.
                    const float minA = std::min (a[0], a[1]);
                    const float minB = std::min (b[0], b[1]);
                    for (size_t c = 0; c < 2; ++c)
                    {
                        if (stereoLink >= 0.999f)
                        {
                            a[c] += w * (minA - a[c]);
                            b[c] += w * (minB - b[c]);
                            continue;
                        }
                        // Without a full link only a rising smoother is held back, so an attack is
                        // left alone. The pull fades in with the reduction before this step and is
                        // full once the gain is below about 0.978.
                        const float e = std::clamp (45.0f * (1.0f - previousB[c]), 0.0f, 1.0f);
                        if (a[c] > previousA[c])
                            a[c] += e * w * (minA - a[c]);
                        if (b[c] > previousB[c])
                            b[c] += e * w * (minB - b[c]);
                    }
                }
            }

            // At rest: both windows at unity, both release phases complete, and the step left the
            // smoothers' bits as they were. The next step then meets the same state with the same
            // window values and coefficients, and gives the same again, for as long as both
            // targets stay at unity.
            if (plain)
            {
                // Bits are compared, not values within a tolerance, so reusing the held gains is
                // exact. The flag is worked out anew in each full step, which any target below
                // unity forces.
                steady = window[0] == 1.0f && window[1] == 1.0f && phaseSamples > 0.0f
                         && static_cast<float> (counter[0]) >= phaseSamples && static_cast<float> (counter[1]) >= phaseSamples
                         && sameBits (a, previousA) && sameBits (b, previousB);
                heldGains = gains;
                heldSmallest = smallest;
            }
        }
        runGains[static_cast<size_t> (k)] = gains;
        runSmallest[static_cast<size_t> (k)] = smallest;
    }

    // The next run continues from these values, so they are written back once the whole run is
    // done.
    openness = open;
    smoothA = a;
    smoothB = b;
    releaseCounter = counter;
    gainsSteady = steady;
    steadyGains = heldGains;
    steadySmallest = heldSmallest;
}

SORBEL_AVX_CLONES void LimiterCore::computeRunGains (int count, const BlockValues& block) noexcept
{
    // Without any developer switch that reaches into the gain computer, the loop is built without
    // their branches.
    const auto& sw = limiterSwitches();
    // Every switch that computeRunGainsWith skips under plain has to be tested here; one left out
    // would silently lose its effect.
    const bool plain = ! sw.opennessEveryChannel && sw.liftMode == 1 && ! (sw.bandExtraDb > 0.0f) && ! sw.windowMinCap
                       && ! sw.shortTargetRing && spanDelay <= 0 && sw.releaseSmoothstep == 0 && sw.unityRelease == 0
                       && sw.releaseScale == 1.0f && ! sw.boxStage && ! sw.oldStereoRelease;
    if (plain)
        computeRunGainsWith<true> (count, block);
    else
        computeRunGainsWith<false> (count, block);
}
} // namespace sorbel
