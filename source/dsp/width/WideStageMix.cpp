// The width stage's per-sample mix: the widening band's side added, the mono band's side faded
// by the chosen mono mode, the listen signals, and the loudness compensation of the block.

#include "dsp/width/WideStage.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
// The values are matched against monoMode after clamping to 0..3; processBandConvolution tests for
// elliptic as the bare number 2, so the numbering must agree there.
enum MonoMode
{
    monoFade = 0,
    dynamic = 1,
    elliptic = 2,
    transient = 3
};
} // namespace

// Runs last in processBandConvolution, when the band buffers hold the convolved signals and buffer
// still holds the undelayed input. That caller leaves out band outputs this loop would multiply by
// zero, so a new use of a band signal here needs the output counts there changed too.
void WideStage::mixBands (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const double fs = juce::jmax (processSpec.sampleRate, 1.0);
    const float clampedMono = juce::jlimit (0.0f, 1.0f, monoAmount);
    const float U = std::sqrt (clampedMono);
    const int mode = juce::jlimit (0, 3, monoMode);

    // Only the active mode keeps its followers, so that a mode starts fresh when chosen again.
    if (mode != dynamic)
        dynamicAmount = dynSideEnv = dynMidEnv = 0.0f;
    if (mode != elliptic)
        ellipticState = listenEllipticState = 0.0f;
    if (mode != transient)
        transFastEnv = transSlowEnv = 0.0f;

    const auto transFast = static_cast<float> (std::exp (-1.0 / (fs * 0.003)));
    const auto transSlow = static_cast<float> (std::exp (-1.0 / (fs * 0.08)));
    // One-pole coefficient for the elliptic low-pass: its corner moves from 150 Hz at a mono
    // amount of 0 to 500 Hz at 1.
    const auto p = static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * (clampedMono * 350.0 + 150.0) / fs));
    const auto follower = static_cast<float> (std::exp (-1.0 / (fs * 0.01)));
    const auto attack = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.004)));
    const auto release = static_cast<float> (1.0 - std::exp (-1.0 / (fs * 0.15)));
    const float threshold = clampedMono * 0.5f + 0.45f;
    // Zero up to an amount of 1, then rising to full at 2: an amount of 1.5 takes out half the
    // band's mid.
    const float midRemoval = juce::jlimit (0.0f, 1.0f, amount - 1.0f);

    const bool listen = listenOn;
    const bool bandListen = isBandListenActive();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto* sideWide = msBuffer.getReadPointer (0);
    const auto* midWide = msBuffer.getReadPointer (1);
    const auto* sideMono = monoBandBuffer.getReadPointer (0);
    const auto* midMono = monoBandBuffer.getReadPointer (1);
    const auto* sideBoth = bothBandBuffer.getReadPointer (0);
    auto* listenLeft = bandListenBuffer.getWritePointer (0);
    auto* listenRight = bandListenBuffer.getWritePointer (1);

    constexpr float fadeStep = 1.0f / 4096.0f;
    // The tiny equal starts make a silent block give an energy ratio of 1 instead of 0/0.
    double inEnergy = 1.0e-12, outEnergy = 1.0e-12, changeEnergy = 0.0;

    auto* delayedLeft = delayedInput.getWritePointer (0);
    auto* delayedRight = delayedInput.getWritePointer (1);
    std::copy (left, left + n, delayedLeft);
    std::copy (right, right + n, delayedRight);
    onDelay[0].process (delayedLeft, n);
    onDelay[1].process (delayedRight, n);

    for (int k = 0; k < n; ++k)
    {
        const float Ld = delayedLeft[k];
        const float Rd = delayedRight[k];
        inEnergy += static_cast<double> (Ld) * Ld + static_cast<double> (Rd) * Rd;

        if (bandFadeIn < 1.0f)
            bandFadeIn = juce::jmin (1.0f, bandFadeIn + fadeStep);
        // Squaring the 4096-sample ramp makes its start gentler: halfway through, K is a quarter.
        const float K = bandFadeIn * bandFadeIn;

        const float Md = 0.5f * (Ld + Rd);
        const float Sd = 0.5f * (Ld - Rd);
        const float W = sideWide[k] * amount * K;

        float depth = 0.0f;
        if (mode == monoFade)
        {
            depth = U;
        }
        else if (mode == transient)
        {
            const float x = std::abs (W + Sd);
            transFastEnv = transFast * transFastEnv + (1.0f - transFast) * x;
            transSlowEnv = transSlow * transSlowEnv + (1.0f - transSlow) * x;
            // How far the fast follower stands above the slow one, relative to the slow: r = 0.5
            // halves the fade and r of 1 or more lifts it, so onsets keep their side. The floor
            // avoids dividing by zero in silence.
            const float r = (transFastEnv - transSlowEnv) / juce::jmax (transSlowEnv, 0.0001f);
            depth = r < 0.0f ? U : U * (1.0f - juce::jmin (r, 1.0f));
        }
        else if (mode == dynamic)
        {
            // On the reverse route the mono fade comes before the widening, so only the input's
            // side is measured.
            const float sideLevel = routeReverse ? std::abs (Sd) : std::abs (W + Sd);
            dynSideEnv = follower * dynSideEnv + (1.0f - follower) * sideLevel;
            dynMidEnv = follower * dynMidEnv + (1.0f - follower) * std::abs (Md);
            const float mid2 = dynMidEnv * dynMidEnv, side2 = dynSideEnv * dynSideEnv;
            // 1 for pure mid, -1 for pure side; near silence counts as mid, which makes the target
            // 0. At full mono amount the threshold is 0.95, so rho = 0.7 gives a target of 0.5.
            const float rho = mid2 + side2 > 1.0e-12f ? (mid2 - side2) / (mid2 + side2) : 1.0f;
            const float target = juce::jlimit (0.0f, 1.0f, 2.0f * (threshold - rho));
            dynamicAmount += (target - dynamicAmount) * (target > dynamicAmount ? attack : release);
            depth = U * dynamicAmount;
        }

        float S, O = 1.0f;
        if (mode == elliptic)
        {
            if (! routeReverse)
            {
                ellipticState = p * ellipticState + (1.0f - p) * (W + Sd);
                S = (W + Sd) - ellipticState * U;
            }
            else
            {
                ellipticState = p * ellipticState + (1.0f - p) * Sd;
                S = Sd - ellipticState * U + W;
            }
        }
        else if (! routeReverse)
        {
            // The widened side holds the mono band in two places: in the input's side, and in the
            // added W, whose share is the product band. Both must be taken out for a depth of 1 to
            // empty the band once it has faded in.
            S = (W + Sd) - (sideBoth[k] * amount * K + sideMono[k]) * depth * K;
            O = 1.0f - depth;
        }
        else
        {
            // W joins after the fade and keeps its full level, so the product band is not needed.
            S = Sd - depth * sideMono[k] * K + W;
        }

        const float M = Md - midRemoval * midWide[k] * K * O;
        left[k] = M + S;
        right[k] = M - S;
        changeEnergy += static_cast<double> (S - Sd) * (S - Sd) + static_cast<double> (M - Md) * (M - Md);
        outEnergy += static_cast<double> (left[k]) * left[k] + static_cast<double> (right[k]) * right[k];

        float lL = 0.0f, lR = 0.0f;
        if (listen)
        {
            if (listenWidth)
            {
                lL = W;
                lR = -W;
            }
            if (listenMonoBand)
            {
                float Q;
                if (mode == elliptic)
                {
                    // A state of its own, so that listening does not disturb the filter that feeds
                    // the output.
                    listenEllipticState = (1.0f - p) * sideMono[k] * K + p * listenEllipticState;
                    Q = sideMono[k] * K - listenEllipticState * U;
                }
                else
                {
                    Q = sideMono[k] * (1.0f - depth) * K;
                }
                const float m = K * midMono[k];
                lL += m + Q;
                lR += m - Q;
            }
        }
        listenLeft[k] = lL;
        listenRight[k] = lR;
    }

    listenReplacedOutput = bandListen;
    if (bandListen)
    {
        // The mixed image must be saved before the listen signal overwrites it; energyGain holds
        // its value while listening.
        imageBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        imageBuffer.copyFrom (1, 0, buffer, 1, 0, n);
        buffer.copyFrom (0, 0, bandListenBuffer, 0, 0, n);
        buffer.copyFrom (1, 0, bandListenBuffer, 1, 0, n);
    }
    else
    {
        const auto g = static_cast<float> (juce::jlimit (0.5, 2.0, std::sqrt (inEnergy / outEnergy)));
        // Moves a fifth of the way per block: from 1 towards 1.5 the first step gives 1.1.
        energyGain += (g - energyGain) * 0.2f;
        if (std::abs (energyGain - 1.0f) > 0.0001f)
        {
            buffer.applyGain (0, 0, n, energyGain);
            buffer.applyGain (1, 0, n, energyGain);
        }
    }

    displayedDynamicAmount = mode == dynamic ? dynamicAmount : 0.0f;

    // Activity: the size of what the stage changed in mid and side against the input's own
    // size (inEnergy holds L^2 + R^2 = 2 (M^2 + S^2)).
    const auto changed = static_cast<float> (juce::jlimit (0.0, 1.0, std::sqrt (2.0 * changeEnergy / inEnergy)));
    publishActivity (changed);
}

// Rises faster than it falls: from 0 towards 1 a call gives 0.3, from 1 towards 0 it gives 0.9.
// The load and the store are separate steps, so calls must not overlap.
void WideStage::publishActivity (float target) noexcept
{
    // A non-finite block (the stage's guard resets it) must not leave the readout stuck.
    const float t = std::isfinite (target) ? target : 0.0f;
    const float a = readout.activity.load (std::memory_order_relaxed);
    const float next = a + (t - a) * (t > a ? 0.3f : 0.1f);
    readout.activity.store (std::isfinite (next) ? next : 0.0f, std::memory_order_relaxed);
}
} // namespace sorbel
