// Gain computer of the limiter core: per-block constants, loudness/transient analysis, the gain
// need of each channel, the look-ahead window minimum, two-stage smoothing and stereo release.

#include "dsp/limiter/LimiterCore.h"

#include "dsp/limiter/LimiterSwitches.h"
#include "dsp/limiter/LimiterVectors.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
constexpr int ringMask = LimiterCore::ringSize - 1;
constexpr float stereoReleaseBase = 0.6f;   // E
constexpr float peakThresholdBase = 1.0f;   // F
constexpr float attackBaseMs = 5.8f;        // T
constexpr int releaseCounterCap = 1 << 24;
} // namespace

void LimiterCore::computeBlockGainValues (BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const float u = block.u;
    const double fs = sampleRate;

    float e = 0.26f;
    if (block.standard)
        e = std::clamp (0.26f + 0.64f * (u - 0.5f), 0.0f, 0.58f);
    else if (block.pressure)
        e = std::clamp (0.44f + 0.44f * (u - 0.5f), 0.0f, 0.7f);
    const auto& p = block.profile;
    drive = std::pow (std::pow (10.0f, (p.driveLowDb + e * (p.driveHighDb - p.driveLowDb)) / 20.0f), sw.driveExponent);

    const float aq = std::clamp (impact, 0.0f, 1.0f);
    const float ar = std::clamp (-impact, 0.0f, 1.0f);
    float attackMs = attackBaseMs;
    block.peakThresholdFactor = peakThresholdBase;
    if (aq > 1.0e-4f || ar > 1.0e-4f)
    {
        block.peakThresholdFactor = std::clamp (peakThresholdBase + 0.01f * aq - 0.006f * ar, 1.0f, 1.06f);
        attackMs = std::clamp (attackBaseMs * (1.0f + (limiterImpactSlope (mode) - 1.0f) * aq + 0.1f * ar), 3.2f, 9.5f);
    }
    block.attackPole = static_cast<float> (std::exp (-1.0 / (attackMs * 0.001 * fs)));
    block.stereoReleaseWeight = stereoReleaseBase * stereoRelease;
    block.stereoReleaseStep = std::min (1.0f, 480.0f / sampleRate * block.stereoReleaseWeight * block.stereoReleaseWeight);

    const int ringLimit = (sw.shortTargetRing ? ringSize : targetRingSize) - 1;
    if (sw.spanMs > 0.0f)
        block.window = std::max (3 * boxSpan, 8);
    else
    {
        const float windowMs = block.pressure ? 14.0f + 20.0f * u : sw.windowMs;
        block.window = std::max (lookAheadSamples, static_cast<int> (windowMs * 0.001 * fs));
    }
    block.window = std::clamp (block.window, 1, ringLimit);
    block.linkReduction = block.image ? 1.0f - 0.7f * u : 1.0f;

    const float cut = std::max (0.0f, 2.0f * (u - 0.5f));
    block.bandCutDb = sw.bandExtraDb > 0.0f ? sw.bandExtraDb : 5.0f * cut;
    block.bandCutFactor = block.bandCutDb > 0.0f ? std::pow (10.0f, -block.bandCutDb / 20.0f) : 1.0f;
    block.lowCutFactor = u < 0.5f ? std::pow (10.0f, -4.0f * std::max (0.0f, 2.0f * (0.5f - u)) / 20.0f) : 1.0f;

    float j = 0.0f;
    if (block.standard)
        j = std::max (0.0f, 2.0f * (u - 0.5f));
    else if (block.pressure)
        j = std::clamp (0.9f * (u - 0.5f) + 0.45f, 0.0f, 1.0f);
    block.transientWeight = j + 0.3f * (1.0f - j);
    block.pressureShape = block.pressure && u > 0.5f ? 2.0f * (u - 0.5f) * 0.24f : 0.0f;

    // What the gain computer would otherwise work out again for every channel and sample.
    block.lift = sw.baseLiftDb >= 0.0f ? std::pow (10.0f, sw.baseLiftDb / 20.0f) : block.profile.liftGain();
    block.extraLift = sw.envelopeLiftDb >= 0.0f ? std::pow (10.0f, sw.envelopeLiftDb / 20.0f) : 1.2589254f;
    block.releasePhaseSamples = sw.releasePhaseMs * releaseScaleFactor * 0.001f * sampleRate;
    block.attack = block.pressure ? static_cast<float> (std::exp (-1.0 / ((16.0 * u + 2.0) * 0.001 * sampleRate)))
                                  : std::max (block.attackPole, attackFloorPole);
}

inline float LimiterCore::releaseCoefficient (int c, float currentLowRatio, const BlockValues& block) const noexcept
{
    const auto& sw = limiterSwitches();
    const auto cc = static_cast<size_t> (c);
    float phase = std::clamp (static_cast<float> (releaseCounter[cc]) / block.releasePhaseSamples, 0.0f, 1.0f);
    if (sw.releaseSmoothstep != 0)
    {
        const float h = std::clamp (4.0f * (1.0f - smoothB[cc]), 0.0f, 1.0f);
        phase = h * h * (3.0f - 2.0f * h);
    }
    float r = releaseStartPole + phase * (releaseFullPole - releaseStartPole);
    if (sw.unityRelease != 0)
        r += std::clamp ((smoothB[cc] - 0.891f) / 0.1f, 0.0f, 1.0f) * (1.0f - currentLowRatio) * (pole25ms - r);
    if (sw.releaseScale != 1.0f)
        r = 1.0f - (1.0f - r) * sw.releaseScale;
    return r;
}

SORBEL_AVX_CLONES float LimiterCore::channelGains (const SampleLevels& levels, const BlockValues& block, std::array<float, 2>& gains) noexcept
{
    // Both channels and the stereo release in one call, the gain computer inlined into it; the
    // channels still run one after the other, as the openness and the cached transient shape
    // expect. The smallest gain is the one before the stereo release.
    const auto previousA = smoothA;
    const auto previousB = smoothB;
    gains[0] = channelGain (0, levels, block);
    if (block.channels < 2)
        return gains[0];
    gains[1] = channelGain (1, levels, block);
    const float smallest = std::min (gains[0], gains[1]);
    if (block.stereoReleaseWeight > 1.0e-4f)
        applyStereoRelease (block, gains, previousA, previousB);
    return smallest;
}

inline __attribute__ ((always_inline)) float LimiterCore::channelGain (int c, const SampleLevels& levels,
                                                                      const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const auto cc = static_cast<size_t> (c);
    const std::int64_t s = sampleCounter;

    // Linked key.
    const float link = levels.perChannel ? block.mappedLink : stereoLink;
    const float most = levels.perChannel ? levels.linkedKey : levels.largestKey;
    const float key = levels.key[cc] + block.linkReduction * link * (most - levels.key[cc]);

    // Openness lifts the threshold on bright transients.
    if (c == 0 || sw.opennessEveryChannel)
    {
        const float o = std::clamp ((levels.highRatio - sw.opennessThreshold) / 0.15f, 0.0f, 1.0f);
        const float x = levels.transient * o;
        openness += (x - openness) * (x > openness ? opennessAttackStep : opennessReleaseStep);
    }
    const float liftFactor = sw.liftMode != 1 ? 1.0f
                                              : std::clamp (sw.opennessGain * openness, 0.0f, 1.0f) * (1.0f - levels.lowRatio);

    const float lift = block.lift;
    const float extraLift = block.extraLift;
    const float threshold = lift * ceiling * (1.0f + liftFactor * (extraLift - 1.0f));

    const float keyNeed = key > threshold && key > 1.0e-9f ? threshold / key : 1.0f;

    // Peak term.
    float pk = levels.peak[cc] + (levels.overallPeak - levels.peak[cc]) * link;
    if (block.band)
    {
        if (block.lowCutFactor < 0.9999f)
            pk = std::max (levels.band[cc], block.lowCutFactor * pk);
        if (block.bandCutDb > 0.0f)
            pk = std::max (levels.above[cc], pk * block.bandCutFactor);
    }
    else if (sw.bandExtraDb > 0.0f)
    {
        const float w = sw.bandGate == 0 ? 1.0f : 0.0f;
        pk = std::max (levels.above[cc], pk * (1.0f - w * (1.0f - block.bandCutFactor)));
    }
    const float y = threshold * block.peakThresholdFactor;
    const float need = pk > y && pk > 1.0e-9f ? std::min (keyNeed, y / pk) : keyNeed;

    // Transient allowance.
    float target = 1.0f;
    if (need < 1.0f)
    {
        // The same for both channels of a sample: worked out once.
        if (shapedTransientSample != s)
        {
            shapedTransient = std::pow (levels.transient, 0.75f) * (1.0f - 0.5f * (1.0f - levels.transient) * levels.bassAmount);
            shapedTransientSample = s;
        }
        const float shaped = shapedTransient;
        target = std::min (1.0f, need * (1.0f + block.transientWeight * (drive - 1.0f) * shaped));
        if (block.pressureShape > 0.0f)
            target *= 1.0f - std::clamp (8.0f * (1.0f - need), 0.0f, 1.0f) * levels.transient * block.pressureShape;
    }

    // Window minima. The 34 ms minimum of the need only feeds the window-minimum cap: without
    // the cap (a process-wide switch, fixed from the first block on) nothing ever reads it.
    float need34 = 1.0f;
    if (sw.windowMinCap)
    {
        needRing[cc][static_cast<size_t> (s & ringMask)] = need;
        need34 = needMinimum[cc].push (s, needRing[cc].data(), ringMask, window34ms);
    }

    const int targetMask = (sw.shortTargetRing ? ringSize : targetRingSize) - 1;
    float delayedTarget = target;
    if (spanDelay > 0)
    {
        spanRing[cc][static_cast<size_t> (s & ringMask)] = target;
        delayedTarget = spanRing[cc][static_cast<size_t> ((s - spanDelay) & ringMask)];
    }
    targetRing[cc][static_cast<size_t> (s & targetMask)] = delayedTarget;
    float v = targetMinimum[cc].push (s, targetRing[cc].data(), targetMask, block.window);
    if (sw.windowMinCap)
        v += (std::min (v, need34) - v) * std::min (sw.windowMinCapAmount, levels.bassAmount);

    // Release phase and attack.
    if (v >= 0.995f * smoothB[cc])
        releaseCounter[cc] = std::min (releaseCounter[cc] + 1, releaseCounterCap);
    else
        releaseCounter[cc] = 0;
    const float release = releaseCoefficient (c, levels.lowRatio, block);
    const float attack = block.attack;

    if (sw.boxStage)
    {
        auto& fast = boxFast[cc];
        if (v >= fast)
        {
            const float range = std::clamp ((1.0f - fast) / sw.boxFastRange, 0.0f, 1.0f);
            v = fast + (boxFastStep + range * (boxReleaseStep - boxFastStep)) * (v - fast);
        }
        fast = v;
        double value = v;
        for (size_t stage = 0; stage < 3; ++stage)
        {
            auto& ring = boxRing[cc][stage];
            auto& slot = ring[static_cast<size_t> (boxPosition)];
            boxSum[cc][stage] += value - slot;
            slot = static_cast<float> (value);
            value = boxSum[cc][stage] / boxSpan;
        }
        if (c == 0)
            boxPosition = (boxPosition + 1) % boxSpan;
        smoothA[cc] = v;
        smoothB[cc] = static_cast<float> (value);
        return smoothB[cc];
    }

    auto& a = smoothA[cc];
    auto& b = smoothB[cc];
    a += (v - a) * (1.0f - (v < a ? attack : release));
    b += (a - b) * (1.0f - (a < b ? attack : release));
    return b;
}

inline void LimiterCore::applyStereoRelease (const BlockValues& block, std::array<float, 2>& gains,
                                      const std::array<float, 2>& previousA, const std::array<float, 2>& previousB) noexcept
{
    const float strength = block.stereoReleaseWeight;
    if (limiterSwitches().oldStereoRelease)
    {
        const float smallest = std::min (gains[0], gains[1]);
        for (auto& g : gains)
            g += strength * (smallest - g);
        return;
    }

    const float w = block.stereoReleaseStep;
    const float minA = std::min (smoothA[0], smoothA[1]);
    const float minB = std::min (smoothB[0], smoothB[1]);
    for (size_t c = 0; c < 2; ++c)
    {
        if (stereoLink >= 0.999f)
        {
            smoothA[c] += w * (minA - smoothA[c]);
            smoothB[c] += w * (minB - smoothB[c]);
            continue;
        }
        const float e = std::clamp (45.0f * (1.0f - previousB[c]), 0.0f, 1.0f);
        if (smoothA[c] > previousA[c])
            smoothA[c] += e * w * (minA - smoothA[c]);
        if (smoothB[c] > previousB[c])
            smoothB[c] += e * w * (minB - smoothB[c]);
    }
}
} // namespace sorbel
