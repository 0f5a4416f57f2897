// Block stages after the limiter core's per-sample loop: the 2x oversampled clip, density and
// saturation post stage with its latency-aligned crossfade, the safety limit, the true-peak
// governor, and the developer diagnostics.

#include "dsp/limiter/LimiterCore.h"

#include "dsp/common/DiagnosticLines.h"

#include "dsp/limiter/LimiterSwitches.h"
#include "dsp/limiter/LimiterVectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sorbel
{
namespace
{
constexpr int alignMask = LimiterCore::alignRingSize - 1;
constexpr int governorMask = LimiterCore::governorRingSize - 1;
constexpr float governorAttack = 0.1175f;

// Soft limit toward the ceiling: never above 1.012 x ceiling.
float softOvershoot (float level, float ceiling) noexcept
{
    const float k = 0.012f * ceiling;
    return ceiling + k * (1.0f - std::exp (-(level - ceiling) / k));
}

// The post-stage clipper: flat to the knee start, then an exponential (or tanh) approach to the
// limit, with its antiderivative for first-order anti-aliasing.
struct ClipCurve
{
    double knee = 0.0, limit = 0.0, width = 1.0e-6;
    bool exponential = true;

    double clip (double x) const noexcept
    {
        const double m = std::abs (x);
        if (m <= knee)
            return x;
        const double y = exponential ? limit - width * std::exp (-(m - knee) / width)
                                     : knee + width * std::tanh ((m - knee) / width);
        return x < 0.0 ? -y : y;
    }

    double antiderivative (double x) const noexcept
    {
        const double m = std::abs (x);
        if (m <= knee)
            return 0.5 * x * x;
        const double d = m - knee;
        if (exponential)
            return 0.5 * knee * knee + limit * d + width * width * (std::exp (-d / width) - 1.0);
        return 0.5 * knee * knee + knee * d
               + width * width * (std::log1p (std::exp (-2.0 * d / width)) + d / width - std::log (2.0));
    }

    double antialiased (double x, double previous) const noexcept
    {
        if (std::abs (x - previous) > 1.0e-4)
            return (antiderivative (x) - antiderivative (previous)) / (x - previous);
        return clip (0.5 * (x + previous));
    }
};

// The governor's estimator, per channel and sample: one half-band midpoint (governorHalfTaps
// symmetric pairs), then 2 x 15 interpolated points of 8 taps each on the doubled-rate line.
using GovernorFineTable = std::array<std::array<float, LimiterCore::governorFinePhases>, LimiterCore::governorFineTaps>;
constexpr int halfTaps = LimiterCore::governorHalfTaps;

// mids[i] = the point halfway between line[i + halfTaps - 1] and line[i + halfTaps].
#if SORBEL_HAS_VEC8
using namespace limitervectors;

SORBEL_WIDE_VECTOR_CLONES
void computeMidpoints (const float* line, int n, const float* weights, float* mids) noexcept
{
    int i = 0;
    // Sixteen midpoints a step share each weight; every lane sums in the order of the loops below.
    for (; i + 16 <= n; i += 16)
    {
        Vec8 a {}, b {}, c {}, d {};
        for (int k = 0; k < halfTaps; k += 2)
        {
            const float w0 = weights[k], w1 = weights[k + 1];
            a += w0 * (load (line + i + halfTaps - 1 - k) + load (line + i + halfTaps + k));
            c += w0 * (load (line + i + 8 + halfTaps - 1 - k) + load (line + i + 8 + halfTaps + k));
            b += w1 * (load (line + i + halfTaps - 2 - k) + load (line + i + halfTaps + 1 + k));
            d += w1 * (load (line + i + 8 + halfTaps - 2 - k) + load (line + i + 8 + halfTaps + 1 + k));
        }
        a += b;
        c += d;
        std::memcpy (mids + i, &a, sizeof (a));
        std::memcpy (mids + i + 8, &c, sizeof (c));
    }
    for (; i + 8 <= n; i += 8)
    {
        Vec8 a {}, b {};
        for (int k = 0; k < halfTaps; k += 2)
        {
            a += weights[k] * (load (line + i + halfTaps - 1 - k) + load (line + i + halfTaps + k));
            b += weights[k + 1] * (load (line + i + halfTaps - 2 - k) + load (line + i + halfTaps + 1 + k));
        }
        std::memcpy (mids + i, &a, sizeof (a));
        for (int l = 0; l < 8; ++l)
            mids[i + l] += b[l];
    }
    for (; i < n; ++i)
    {
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < halfTaps; k += 2)
        {
            a += weights[k] * (line[i + halfTaps - 1 - k] + line[i + halfTaps + k]);
            b += weights[k + 1] * (line[i + halfTaps - 2 - k] + line[i + halfTaps + 1 + k]);
        }
        mids[i] = a + b;
    }
}

// Always inlined, as the steps it uses: its vectors never cross a call (see LimiterVectors.h).
[[gnu::always_inline]] inline float largestOf (Vec8 a, Vec8 b, Vec8 c, Vec8 d, float start) noexcept
{
    return largestLane (max (max (abs (a), abs (b)), max (abs (c), abs (d))), start);
}

// For each sample i of the block: the largest magnitude over the channels of the doubled-rate
// samples at 2i + 4 and 2i + 5 and of the 15 points after each (their taps start 3 earlier).
SORBEL_WIDE_VECTOR_CLONES
void estimatePeaks (const float* const* fineLines, int channels, int n, const GovernorFineTable& table, float* out) noexcept
{
    static_assert (LimiterCore::governorFinePhases == 16, "two vectors of eight phases");
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const float* fine = fineLines[c];
        for (int i = 0; i < n; ++i)
        {
            const float* x = fine + 2 * i + 1;
            Vec8 a0 {}, a1 {}, b0 {}, b1 {};
            for (int j = 0; j < LimiterCore::governorFineTaps; ++j)
            {
                const float* t = table[static_cast<size_t> (j)].data();
                const Vec8 t0 = load (t), t1 = load (t + 8);
                a0 += x[j] * t0;
                a1 += x[j] * t1;
                b0 += x[j + 1] * t0;
                b1 += x[j + 1] * t1;
            }
            const float own = std::max (std::abs (fine[2 * i + 4]), std::abs (fine[2 * i + 5]));
            out[i] = std::max (out[i], largestOf (a0, a1, b0, b1, own));
        }
    }
}

// out[i] = the largest of line[i .. i + 48], for i = 0 .. n - 1.
SORBEL_WIDE_VECTOR_CLONES
void slidingPeaks (const float* line, int n, float* out) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float* x = line + i;
        Vec8 m = load (x);
        for (int k = 8; k < 48; k += 8)
            m = max (m, load (x + k));
        out[i] = largestLane (m, x[48]);
    }
}
#else
void computeMidpoints (const float* line, int n, const float* weights, float* mids) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < halfTaps; k += 2)
        {
            a += weights[k] * (line[i + halfTaps - 1 - k] + line[i + halfTaps + k]);
            b += weights[k + 1] * (line[i + halfTaps - 2 - k] + line[i + halfTaps + 1 + k]);
        }
        mids[i] = a + b;
    }
}

void estimatePeaks (const float* const* fineLines, int channels, int n, const GovernorFineTable& table, float* out) noexcept
{
    constexpr int phases = LimiterCore::governorFinePhases;
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float* fine = fineLines[c];
            float e = std::max (std::abs (fine[2 * i + 4]), std::abs (fine[2 * i + 5]));
            for (int s = 0; s < 2; ++s)
                for (int k = 1; k < phases; ++k)
                {
                    float sum = 0.0f;
                    for (int j = 0; j < LimiterCore::governorFineTaps; ++j)
                        sum += fine[2 * i + 1 + s + j] * table[static_cast<size_t> (j)][static_cast<size_t> (k)];
                    e = std::max (e, std::abs (sum));
                }
            out[i] = std::max (out[i], e);
        }
}

void slidingPeaks (const float* line, int n, float* out) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = *std::max_element (line + i, line + i + 49);
}
#endif
} // namespace

void LimiterCore::runPostStage (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const int n = block.numSamples;
    const float u = block.u;

    for (int c = 0; c < ch; ++c)
        postCopy.copyFrom (c, 0, buffer, c, start, n);

    float driveGain = sw.postDriveDb >= 0.0f ? std::pow (10.0f, sw.postDriveDb / 20.0f) : 1.0f;
    if (block.pressure && u > 0.5f && block.profile.fullBandWeightSelector != 0.0f)
    {
        const float t = 2.0f * (u - 0.5f);
        driveGain *= std::pow (10.0f, ((1.0f - 0.3f * t * t) * 0.95f * t) / 20.0f);
    }
    if (driveGain != 1.0f)
        for (int c = 0; c < ch; ++c)
            postCopy.applyGain (c, 0, n, driveGain);

    juce::dsp::AudioBlock<float> copy (postCopy);
    auto piece = copy.getSubsetChannelBlock (0, static_cast<size_t> (ch)).getSubBlock (0, static_cast<size_t> (n));
    auto up = postOversampler->processSamplesUp (piece);
    if (sw.nanDiagnostics)
        reportNonFinite ("after UP", up.getChannelPointer (0), static_cast<int> (up.getNumSamples()));

    // The band loop leaves what it changed (processed minus up-sampled input), and only that is
    // down-sampled and added to the aligned input: where nothing clips or saturates, the post
    // stage passes its input untouched instead of through the resampling filters.
    if (! sw.noBandLoop)
        runPostBandLoop (up, block);
    else
        up.clear();
    if (sw.nanDiagnostics)
        reportNonFinite ("after BANDLOOP", up.getChannelPointer (0), static_cast<int> (up.getNumSamples()));

    postOversampler->processSamplesDown (piece);

    const float b0 = block.rampStart;
    const float b1 = enableRamp;
    const float* changeL = postCopy.getReadPointer (0);
    const float* changeR = ch == 2 ? postCopy.getReadPointer (1) : changeL;
    std::array<float*, 2> out { buffer.getWritePointer (0, start), buffer.getWritePointer (ch == 2 ? 1 : 0, start) };
    const float limit = ceiling;
    const int index = alignIndex, latency = oversamplerLatency;
    // A steady ramp gives b0 + 0 at every sample: no division then.
    const bool steady = b0 == b1;
    const float steadyBlend = std::clamp (b0 + 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        const float b = steady ? steadyBlend
                               : std::clamp (b0 + (b1 - b0) * static_cast<float> (i) / static_cast<float> (n), 0.0f, 1.0f);
        const int writeAt = (index + i) & alignMask;
        const int readAt = (writeAt - latency + alignRingSize) & alignMask;

        std::array<float, 2> aligned {};
        for (int c = 0; c < ch; ++c)
        {
            auto& ring = alignRing[static_cast<size_t> (c)];
            ring[static_cast<size_t> (writeAt)] = out[static_cast<size_t> (c)][i];
            aligned[static_cast<size_t> (c)] = ring[static_cast<size_t> (readAt)];
        }
        if (ch < 2)
            aligned[1] = aligned[0];

        float left = driveGain * aligned[0] + changeL[i], right = driveGain * aligned[1] + changeR[i];
        const float m = std::max (std::abs (left), std::abs (right));
        if (m > limit)
        {
            const float s = softOvershoot (m, limit) / m;
            left *= s;
            right *= s;
        }

        for (int c = 0; c < ch; ++c)
        {
            const float post = c == 0 ? left : right;
            const float dry = aligned[static_cast<size_t> (c)];
            out[static_cast<size_t> (c)][i] = dry + b * (post - dry);
        }
    }
    alignIndex = (index + n) & alignMask;

    if (sw.nanDiagnostics)
        for (int c = 0; c < ch; ++c)
            reportNonFinite ("POST-CONTACT", buffer.getReadPointer (c, start), n);
}

SORBEL_AVX_CLONES void LimiterCore::runPostBandLoop (juce::dsp::AudioBlock<float>& up, const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const float u = block.u;
    const bool stereo = up.getNumChannels() >= 2;
    float* left = up.getChannelPointer (0);
    float* right = stereo ? up.getChannelPointer (1) : nullptr;
    const int length = static_cast<int> (up.getNumSamples());

    ClipCurve curve;
    curve.limit = ceiling * sw.clipLimitRatio;
    curve.knee = ceiling * (sw.kneeStart + (1.0f - transient) * (0.995f - sw.kneeStart));
    curve.width = std::max (1.0e-6, curve.limit - curve.knee);
    curve.exponential = sw.clipCurve != 0;
    const double engage = 0.995 * curve.knee;

    const bool density = (! block.clean || sw.densityInClean) && sw.density > 1.0e-4f;
    const float densityAmount = (sw.densityFloor + (1.0f - sw.densityFloor) * transient) * sw.density;
    const float softStart = 0.62f * ceiling, softWidth = 0.38f * ceiling;
    auto soft = [softStart, softWidth] (float x)
    {
        const float m = std::abs (x);
        if (m <= softStart || softWidth <= 0.0f)
            return x;
        const float y = softStart + softWidth * std::tanh ((m - softStart) / softWidth);
        return x < 0.0f ? -y : y;
    };

    const bool clipping = enableRamp > 1.0e-4f;
    const float linkShare = (1.0f - 0.7f * transient) * std::clamp (stereoLink, 0.0f, 1.0f);

    // Saturation amount, knee and asymmetry of this block.
    const float pressureDrive = u < 0.5f ? 0.1f + 0.24f * u : 0.22f + 0.92f * (u - 0.5f);
    float amount = 0.0f;
    const bool fixedSaturation = sw.fixedSaturation > 0.0f && ! block.image && ! block.band;
    if (block.pressure)
        amount = pressureDrive;
    else if (fixedSaturation)
        amount = sw.fixedSaturation;
    else if (block.standard)
        amount = 0.2f + 0.4f * std::max (0.0f, 0.5f - u);

    const float kneeRatio = sw.saturationKnee >= 0.0f
                                ? sw.saturationKnee
                                : (block.pressure ? 0.9f - 0.08f * std::max (0.0f, 2.0f * (u - 0.5f)) : 0.85f);
    const float asymmetry = std::max ({ sw.saturationAsymmetry,
                                        block.standard && ! fixedSaturation ? 0.85f - 0.7f * u : 0.0f,
                                        std::max (0.0f, (amount - 0.35f) / 0.65f) });
    const float kneePositive = ceiling * kneeRatio * (1.0f - 0.06f * asymmetry);
    const float kneeNegative = ceiling * kneeRatio * (1.0f + 0.04f * asymmetry);
    // The loop's state and settings in locals, so that they stay in registers: the stores into
    // the buffer would otherwise make every sample load them again.
    const float ceilingNow = ceiling;
    const float highPassStep = sw.residueHighPass, powerAmount = sw.residuePowerAmount;
    const auto power = static_cast<float> (sw.residuePower);
    const bool plainClip = sw.plainClip;
    std::array<float, 2> low = residueLow, high = residueHigh;
    float previousL = clipPreviousL, previousR = clipPreviousR;

    auto saturate = [ceilingNow, kneePositive, kneeNegative] (float x)
    {
        const float k = x >= 0.0f ? kneePositive : kneeNegative;
        const float m = std::abs (x);
        if (m <= k)
            return x;
        const float w = std::max (1.0e-6f, ceilingNow - k);
        const float y = k + w * std::tanh ((m - k) / w);
        return x < 0.0f ? -y : y;
    };
    const float residueCoefficient = sw.residueLowPass >= 0.0f ? sw.residueLowPass : residueStep;
    const float c1 = 0.6f * std::max (0.0f, 0.5f - u);
    const float c3 = u <= 0.5f ? 0.5f * u : 0.25f + 0.2f * (u - 0.5f);
    const float c5 = 0.3f * std::max (0.0f, 2.0f * (u - 0.5f));
    const bool oddResidue = block.standard && ! fixedSaturation;

    auto saturateSide = [&] (float x, size_t side)
    {
        if (block.pressure)
            return x + amount * (saturate (x) - x);
        const float r = saturate (x) - x;
        low[side] += residueCoefficient * (r - low[side]);
        float add = amount * low[side];
        if (highPassStep > 0.0f)
        {
            high[side] += highPassStep * (low[side] - high[side]);
            add -= amount * high[side];
        }
        auto normalised = [ceilingNow, x] { return ceilingNow > 0.0f ? std::clamp (x / ceilingNow, -1.0f, 1.0f) : 0.0f; };
        if (powerAmount >= 0.0f)
            return x + add + powerAmount * std::pow (normalised(), power) * r;
        // Below the knee the residue is +0, so its odd part is a zero that leaves any add but a
        // zero one as it is: then it is not worked out.
        if (oddResidue && (r != 0.0f || add == 0.0f))
        {
            const float xn = normalised();
            const float xn2 = xn * xn;
            add += r * xn * (c1 + xn2 * (c3 + c5 * xn2));
        }
        return x + add;
    };

    for (int k = 0; k < length; ++k)
    {
        const float inL = left[k];
        const float inR = stereo ? right[k] : inL;
        float l = inL;
        float r = inR;

        if (density)
        {
            l += densityAmount * (soft (l) - l);
            r += densityAmount * (soft (r) - r);
        }

        const float beforeL = l, beforeR = r;
        if (clipping && std::max ({ std::abs (l), std::abs (r), std::abs (previousL), std::abs (previousR) }) > engage)
        {
            const float m = std::max (std::abs (l), std::abs (r));
            const double gain = m > 1.0e-9f ? curve.clip (m) / m : 1.0;
            const double al = plainClip ? curve.clip (l) : curve.antialiased (l, previousL);
            const double ar = plainClip ? curve.clip (r) : curve.antialiased (r, previousR);
            l = static_cast<float> (al + linkShare * (gain * l - al));
            r = static_cast<float> (ar + linkShare * (gain * r - ar));
        }
        previousL = beforeL;
        previousR = beforeR;

        if (amount > 1.0e-4f)
        {
            l = saturateSide (l, 0);
            if (stereo)
                r = saturateSide (r, 1);
        }

        left[k] = l - inL;
        if (stereo)
            right[k] = r - inR;
    }
    residueLow = low;
    residueHigh = high;
    clipPreviousL = previousL;
    clipPreviousR = previousR;
}

void LimiterCore::runSafetyLimitOnly (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept
{
    // Without the post stage the alignment ring still delays by oversamplerLatency, so the
    // reported latency stays true.
    const int n = block.numSamples;
    for (int i = 0; i < n; ++i)
    {
        const int writeAt = (alignIndex + i) & alignMask;
        const int readAt = (writeAt - oversamplerLatency + alignRingSize) & alignMask;
        for (int c = 0; c < block.channels; ++c)
        {
            auto& ring = alignRing[static_cast<size_t> (c)];
            ring[static_cast<size_t> (writeAt)] = buffer.getSample (c, start + i);
            float x = ring[static_cast<size_t> (readAt)];
            if (enableRamp > 1.0e-4f && std::abs (x) > ceiling)
                x = x < 0.0f ? -softOvershoot (-x, ceiling) : softOvershoot (x, ceiling);
            buffer.setSample (c, start + i, x);
        }
    }
    alignIndex = (alignIndex + n) & alignMask;
}

void LimiterCore::runGovernor (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const int n = block.numSamples;
    const float target = sw.governorMargin * ceiling;
    const float b0 = block.rampStart, b1 = enableRamp;
    constexpr int reach = 2 * governorHalfTaps - 1;
    constexpr int peakSpan = 49;
    constexpr int lag = governorEstimateLag;
    constexpr int delay = governorDelay;
    const int h0 = governorIndex;

    // The input in a straight line (the earlier samples the midpoints reach back to, then the
    // block), so that the estimator runs over the block in one pass; the history ring takes it
    // sample by sample below, as the delayed output leaves it. The audio path is the input
    // itself: the estimator sees up to 0.49 x fs, so nothing needs filtering out of the output.
    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        float* line = governorLines[cc].data();
        for (int j = 0; j < reach; ++j)
            line[j] = governorHistory[cc][static_cast<size_t> ((h0 - reach + j) & governorMask)];
        std::memcpy (line + reach, buffer.getReadPointer (c, start), sizeof (float) * static_cast<size_t> (n));

        // Midpoints at positions h0 + i - halfTaps, then the doubled-rate line from position
        // h0 - lag - 2 on: the estimate of position p reads from 2 doubled-rate samples before it
        // to 2.5 after. The four earlier midpoints come from the ring before this block's land.
        float* mids = governorEstimates.data();
        computeMidpoints (line, n, governorHalfBand.data(), mids);
        float* fine = governorFineLines[cc].data();
        for (int j = 0; j < n + 4; ++j)
        {
            fine[2 * j] = line[reach - lag - 2 + j];
            fine[2 * j + 1] = j < 4 ? governorMidRing[cc][static_cast<size_t> ((h0 - lag - 2 + j) & governorMask)] : mids[j - 4];
        }
        for (int i = std::max (0, n - 4); i < n; ++i)
            governorMidRing[cc][static_cast<size_t> ((h0 + i - governorHalfTaps) & governorMask)] = mids[i];
    }

    // True peak of positions h0 - lag .. h0 + n - 1 - lag: the sample, the midpoint after it and
    // 30 points between.
    std::array<const float*, 2> fineLines { governorFineLines[0].data(), governorFineLines[ch == 2 ? 1 : 0].data() };
    estimatePeaks (fineLines.data(), ch, n, governorFineTable, governorEstimates.data());

    // The largest estimate over the 8 positions before the sample leaving the governor and the 40
    // after it: the 48 estimates before the block, then the block's, in a straight line.
    float* estimates = governorPeakLine.data();
    for (int k = 0; k < peakSpan - 1; ++k)
        estimates[k] = governorPeakRing[static_cast<size_t> ((h0 - lag - (peakSpan - 1) + k) & governorMask)];
    for (int i = 0; i < n; ++i)
    {
        estimates[peakSpan - 1 + i] = governorEstimates[static_cast<size_t> (i)];
        governorPeakRing[static_cast<size_t> ((h0 + i - lag) & governorMask)] = governorEstimates[static_cast<size_t> (i)];
    }
    slidingPeaks (estimates, n, governorEstimates.data());

    // Gain and index in locals while the loop writes the buffer.
    std::array<float*, 2> output { buffer.getWritePointer (0, start), buffer.getWritePointer (ch == 2 ? 1 : 0, start) };
    std::array<const float*, 2> input { governorLines[0].data() + reach, governorLines[ch == 2 ? 1 : 0].data() + reach };
    const bool fadeOff = sw.governorFadeOff;
    const float releaseStep = governorReleaseStep;
    float gain = governorGain;
    int h = governorIndex;
    const bool steady = b0 == b1;   // then every ramp value is b0 + 0: no division
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < ch; ++c)
            governorHistory[static_cast<size_t> (c)][static_cast<size_t> (h)] = input[static_cast<size_t> (c)][i];
        governorRampRing[static_cast<size_t> (h)] =
            n < 2 ? b1 : (steady ? b0 + 0.0f : b0 + static_cast<float> (i + 1) / static_cast<float> (n) * (b1 - b0));

        const float peak = governorEstimates[static_cast<size_t> (i)];

        const float need = peak > target ? target / peak : 1.0f;
        gain += (need - gain) * (need < gain ? governorAttack : releaseStep);

        const int out = (h - delay) & governorMask;
        const float fade = fadeOff ? 1.0f : governorRampRing[static_cast<size_t> (out)];
        const float applied = fade < 1.0f ? 1.0f + fade * (gain - 1.0f) : gain;
        for (int c = 0; c < ch; ++c)
            output[static_cast<size_t> (c)][i] = applied * governorHistory[static_cast<size_t> (c)][static_cast<size_t> (out)];
        h = (h + 1) & governorMask;
    }
    governorGain = gain;
    governorIndex = h;
}

void LimiterCore::reportNonFinite (const char* stage, const float* samples, int n) const noexcept
{
    // Developer aid behind SORBEL_NANDBG only: the line leaves as figures for the printing thread,
    // which writes it out; nothing is written from the audio thread.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
        {
            sorbel::Line line;
            line.destination = sorbel::Destination::standardOutput;
            line.format = [] (const sorbel::Line& l, char* text, std::size_t size) noexcept {
                const auto& v = l.numbers;
                std::snprintf (text, size, "[NANDBG] %s nonfinite at j=%d mode=%d byp=%g ceil=%g impact=%g riseSm=%g mbg=%g bE=0/0/0 aB00=%g",
                               l.words[0], static_cast<int> (v[0]), static_cast<int> (v[1]), v[2], v[3], v[4], v[5], v[6], v[7]);
            };
            line.words[0] = stage;
            line.numbers = { static_cast<double> (i), static_cast<double> (mode), static_cast<double> (enableRamp), static_cast<double> (ceiling),
                             static_cast<double> (impact01), static_cast<double> (transient), static_cast<double> (bassAmount),
                             static_cast<double> (clipPreviousL) };
            sorbel::post (line);
            return;
        }
}
} // namespace sorbel
