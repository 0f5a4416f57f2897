// Peak window of the limiter core, the per-sample output mix against the aligned dry input, and
// the per-sample loop that drives detection, gain and output.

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
} // namespace

void LimiterCore::computeBlockOutputValues (BlockValues& block) const noexcept
{
    const auto& sw = limiterSwitches();
    const float u = block.u;
    float scale = 1.35f;
    if (block.standard)
        scale = u < 0.5f ? 1.388f + 2.424f * (0.5f - u) : 1.388f;
    else if (block.clean)
        scale = 1.45f;

    block.peakHalfWidth = std::clamp (static_cast<int> (scale * static_cast<float> (peakWindowLength) / 1.8f), 8,
                                      peakWindowLength);
    block.narrowHalfWidth = std::max (8, block.peakHalfWidth / 8);
    block.narrowFactor = block.clean ? 0.99195f : 0.99426f;
    block.peakThreshold = sw.peakWindowThreshold * ceiling;
}

void LimiterCore::preparePeakWeights (const BlockValues& block) noexcept
{
    // The table weight of each offset o = -N..N, fixed while N is.
    const int halfWidth = block.peakHalfWidth;
    if (halfWidth == peakWeightsHalfWidth)
        return;
    const int shape = limiterSwitches().peakShape;
    for (int o = -halfWidth; o <= halfWidth; ++o)
    {
        const int index = std::min ((o < 0 ? -o : o) * peakWindowLength / halfWidth, maxPeakWindow);
        const bool useB = (shape == 2 && o > 0) || (shape == 3 && o < 0);
        peakWeights[static_cast<size_t> (o + halfWidth)] = (useB ? peakTableB : peakTableA)[static_cast<size_t> (index)];
    }
    // Zero weights after the window, so that it can be read in whole vectors (see
    // peakWindowReduction); a wider window before may have left weights there.
    std::fill (peakWeights.begin() + 2 * halfWidth + 1, peakWeights.end(), 0.0f);
    peakWeightsHalfWidth = halfWidth;
}

namespace
{
// The largest of x[0 .. count - 1] (levels: never negative, never NaN), and 0 for an empty run.
inline float largestOf (const float* x, int count) noexcept
{
    float peak = 0.0f;
    int o = 0;
#if SORBEL_HAS_VEC8
    using namespace limitervectors;
    Vec8 best {};
    for (; o + 8 <= count; o += 8)
        best = max (best, load (x + o));
    peak = largestLane (best, peak);
#endif
    for (; o < count; ++o)
        peak = std::max (peak, x[o]);
    return peak;
}

// The largest level of a window line over the ring positions from .. from + length - 1 (length at
// most the ring's size).
inline float largestInRing (const std::vector<float>& line, std::int64_t from, int length) noexcept
{
    const auto first = static_cast<int> (from & ringMask);
    const int head = std::min (length, LimiterCore::ringSize - first);
    const float largest = largestOf (line.data() + first, head);
    return head < length ? std::max (largest, largestOf (line.data(), length - head)) : largest;
}

// Largest (1 - threshold / (x * gain)) * weight over the run, for x * gain above the threshold.
// The product rounds monotonically in x (gain > 0): where the run's largest x stays at or below
// the threshold, so does every product, and nothing counts.
SORBEL_WIDE_VECTOR_CLONES
float windowReduction (const float* x, const float* weights, int count, float gain, float threshold) noexcept
{
    if (largestOf (x, count) * gain <= threshold)
        return 0.0f;

    float largest = 0.0f;
    int o = 0;
#if SORBEL_HAS_VEC8
    using namespace limitervectors;
    Vec8 best {};
    const Vec8 g = splat (gain), t = splat (threshold), one = splat (1.0f), zero {};
    for (; o + 8 <= count; o += 8)
    {
        const Vec8 level = load (x + o) * g;
        const Vec8 contribution = (one - t / level) * load (weights + o);
        best = max (best, level > t ? contribution : zero);
    }
    largest = largestLane (best, largest);
#endif
    for (; o < count; ++o)
    {
        const float level = x[o] * gain;
        if (level > threshold)
            largest = std::max (largest, (1.0f - threshold / level) * weights[o]);
    }
    return largest;
}

// Largest 1 - threshold / (x * gain) over the run, for x * gain above the threshold. Both the
// product and 1 - threshold / level round monotonically, so that is the value at the run's
// largest x: one division instead of one per sample of the window.
SORBEL_WIDE_VECTOR_CLONES
float narrowWindowReduction (const float* x, int count, float gain, float threshold) noexcept
{
    const float level = gain * largestOf (x, count);
    return level > threshold ? 1.0f - threshold / level : 0.0f;
}
} // namespace

float LimiterCore::peakWindowReduction (int line, float gain, const BlockValues& block) const noexcept
{
    // Local maxima of the levels around the sample leaving the look-ahead, weighted by distance.
    // Read in whole vectors: the values past the window meet zero weights, whose contributions
    // are zero (or not counted), so the largest stays the window's. The lines are twice the ring
    // long, so the read stays inside them.
    const int halfWidth = block.peakHalfWidth;
    const auto first = static_cast<size_t> ((sampleCounter - lookAheadSamples - halfWidth) & ringMask);
    const int count = (2 * halfWidth + 1 + 7) & ~7;
    return windowReduction (localMaximumLine[static_cast<size_t> (line)].data() + first, peakWeights.data(), count,
                            gain, block.peakThreshold);
}

float LimiterCore::narrowReduction (int line, float gain, const BlockValues& block) const noexcept
{
    const int halfWidth = block.narrowHalfWidth;
    const auto first = static_cast<size_t> ((sampleCounter - lookAheadSamples - halfWidth) & ringMask);
    return narrowWindowReduction (rawLine[static_cast<size_t> (line)].data() + first, 2 * halfWidth + 1, gain,
                                  block.narrowFactor * block.peakThreshold);
}

inline __attribute__ ((always_inline)) void LimiterCore::writeOutputSample (juce::AudioBuffer<float>& buffer, int start, int i, const BlockValues& block,
                                     const std::array<float, 2>& gains, const SampleLevels& levels,
                                     const std::array<float, 2>& overallBounds) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const float u = block.u;
    const bool developerImage = block.image && (sw.imageDepth || (sw.imageCorrelation && ch == 2));
    std::array<float, 2> peakGain { 1.0f, 1.0f };

    if (sw.peakWindow != 0)
    {
        // The overall windows' levels are at most overallBounds (peak window, narrow window): where
        // the gain times that stays at or below the threshold, so does every level the window weighs
        // (the products round monotonically), and the window reduces nothing.
        const float g = std::max (1.0e-6f, ch == 2 ? std::min (gains[0], gains[1]) : gains[0]);
        float r = overallBounds[0] * g <= block.peakThreshold ? 0.0f : peakWindowReduction (0, g, block);
        if (block.standard && u < 0.5f && r > 1.0e-4f)
        {
            const float k = std::clamp ((levels.highRatio - 0.3f) * 2.857143f, 0.0f, 1.0f);
            const float v = 2.0f * (0.5f - u);
            r = std::min (0.9f, r * (1.0f + 1.5f * k * k * v * v));
        }
        const float narrowGain = g * (1.0f - r);
        const float t = narrowGain * overallBounds[1] <= block.narrowFactor * block.peakThreshold
                            ? 0.0f
                            : narrowReduction (0, narrowGain, block);
        const float linked = (1.0f - r) * (1.0f - t);
        peakGain = { linked, linked };

        if (block.image && u > 0.001f && ch == 2 && ! developerImage)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const float rc = peakWindowReduction (static_cast<int> (c) + 1, std::max (gains[c], 1.0e-6f), block);
                peakGain[c] = (1.0f - t) * (1.0f - (r + u * (rc - r)));
            }
        }
        else if (levels.perChannel && ! developerImage)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const float gc = std::max (gains[c], 1.0e-6f);
                const float rc = peakWindowReduction (static_cast<int> (c) + 1, gc, block);
                const float lc = rc + block.mappedLink * (r - rc);
                const float tc = narrowReduction (static_cast<int> (c) + 1, (1.0f - lc) * gc, block);
                peakGain[c] = (1.0f - lc) * (1.0f - tc);
            }
        }
    }

    const int readAt = (writeIndex - lookAheadSamples + ringSize) & ringMask;
    const float lowExponent = sw.freezeLowGain ? 1.0f : (sw.lowGainExponent >= 0.0f ? sw.lowGainExponent : 0.65f);
    std::array<float, 2> wet {}, dry {}, y {};

    // Without the open high band both smoothers take the same gain from the same start, so they
    // stay equal and the low band's share, their difference, is zero: only one runs then. The
    // switches involved are fixed for the process, so the other never falls behind.
    if (! sw.openHighBand && ! sw.imageCorrelation && ! sw.imageDepth)
    {
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            const float w = wetLine[cc][static_cast<size_t> (readAt)];
            const float d = dryLine[cc][static_cast<size_t> (readAt)];
            auto& hs = highGainSmooth[cc];
            hs[0] += (gains[cc] - hs[0]) * outputSmoothStep;
            hs[1] += (hs[0] - hs[1]) * outputSmoothStep;
            buffer.setSample (c, start + i, d + enableRamp * (hs[1] * w * peakGain[cc] - d));
        }
        return;
    }

    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        wet[cc] = wetLine[cc][static_cast<size_t> (readAt)];
        dry[cc] = dryLine[cc][static_cast<size_t> (readAt)];
        lowPass1[cc] += (wet[cc] - lowPass1[cc]) * step160Hz;
        lowPass2[cc] += (lowPass1[cc] - lowPass2[cc]) * step160Hz;

        const float g = gains[cc];
        float high = g;
        if (sw.openHighBand)
        {
            const float low = lowExponent >= 0.9999f
                                  ? g
                                  : std::min (block.profile.lowBandGainCap * g, std::pow (std::max (g, 1.0e-4f), lowExponent));
            high = low;
        }

        auto& hs = highGainSmooth[cc];
        auto& gs = channelGainSmooth[cc];
        hs[0] += (high - hs[0]) * outputSmoothStep;
        hs[1] += (hs[0] - hs[1]) * outputSmoothStep;
        gs[0] += (g - gs[0]) * outputSmoothStep;
        gs[1] += (gs[0] - gs[1]) * outputSmoothStep;
        y[cc] = hs[1] * wet[cc] + (gs[1] - hs[1]) * lowPass2[cc];
    }

    if (block.image && sw.imageCorrelation && ch == 2)
    {
        const float c2 = std::clamp (2.0f * y[0] * y[1] / (y[0] * y[0] + y[1] * y[1] + 1.0e-12f), 0.0f, 1.0f);
        correlationState += 0.0014f * (c2 - correlationState);
        const float ratio = std::clamp (std::sqrt ((y[0] * y[0] + y[1] * y[1] + 1.0e-15f)
                                                   / (wet[0] * wet[0] + wet[1] * wet[1] + 1.0e-15f)),
                                        0.05f, 1.0f);
        const float b = 2.0f * (u - 0.5f);
        const float exponent = b < 0.0f ? -1.5f * b : -0.8f * b;
        const float k = std::clamp (std::pow (ratio, exponent), 0.25f, 2.5f);
        const float mid = 0.5f * correlationState * (y[0] + y[1]);
        for (size_t c = 0; c < 2; ++c)
            buffer.setSample (static_cast<int> (c), start + i,
                              dry[c] + enableRamp * (mid + k * (y[c] - mid) - dry[c]));
        return;
    }

    if (block.image && sw.imageDepth)
    {
        const float level = ch == 2 ? 0.5f * (std::abs (y[0]) + std::abs (y[1])) : std::abs (y[0]);
        const float wetPower = wet[0] * wet[0] + wet[1] * wet[1] + 1.0e-15f;
        const float ratio = std::clamp (std::sqrt ((y[0] * y[0] + y[1] * y[1] + 1.0e-15f) / wetPower), 0.05f, 1.0f);
        depthHold = std::max (0.99991f * depthHold, 1.0f - ratio);
        slowLevel += 1.1e-4f * (level - slowLevel);
        fastLevel += 0.0042f * (level - fastLevel);
        const float x = std::clamp (1.0f - fastLevel / std::max (slowLevel, 1.0e-6f), 0.0f, 1.0f);
        const float b = 2.0f * (u - 0.5f);
        const float db = std::min (1.0f, 2.5f * depthHold) * b * (b > 0.0f ? 4.5f : 6.0f) * std::pow (x, 0.7f);
        depthGain += 0.0042f * (std::pow (10.0f, db / 20.0f) - depthGain);
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            buffer.setSample (c, start + i, dry[cc] + enableRamp * (y[cc] * depthGain - dry[cc]));
        }
        return;
    }

    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        buffer.setSample (c, start + i, dry[cc] + enableRamp * (y[cc] * peakGain[cc] - dry[cc]));
    }
}

// The per-sample loop of a block (or of a piece of an oversized one): here, beside the output
// mix, so that the mix is inlined into it.
SORBEL_AVX_CLONES void LimiterCore::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, double& gainSumDb) noexcept
{
    BlockValues block;
    block.channels = std::min (buffer.getNumChannels(), 2);
    block.numSamples = n;

    beginBlock (buffer, start, block);
    computeBlockGainValues (block);
    computeBlockOutputValues (block);
    preparePeakWeights (block);

    const float rampStep = 1.0f / std::max (1.0f, 0.02f * sampleRate);
    const int ch = block.channels;
    const int runLength = detectionRunLength();
    float lastSmallest = 1.0f, lastSmallestDb = 0.0f;
    gainsSteady = false;

    for (int first = 0; first < n; first += runLength)
    {
        // Detection and analysis depend on the input alone: a run of them first, then the gain
        // loop over the same samples.
        const int count = std::min (runLength, n - first);
        detectRun (buffer, start, first, count, block);
        computeRunGains (count, block);

        // The largest levels the run's overall windows read (the union of the samples' windows):
        // for most samples one comparison then says that a window reduces nothing.
        std::array<float, 2> overallBounds { 0.0f, 0.0f };
        if (limiterSwitches().peakWindow != 0)
        {
            const std::int64_t centre = sampleCounter - lookAheadSamples;
            const int peakSpan = (2 * block.peakHalfWidth + 1 + 7) & ~7;
            overallBounds = { largestInRing (localMaximumLine[0], centre - block.peakHalfWidth, count - 1 + peakSpan),
                              largestInRing (rawLine[0], centre - block.narrowHalfWidth,
                                             count - 1 + 2 * block.narrowHalfWidth + 1) };
        }

        for (int k = 0; k < count; ++k)
        {
            const SampleLevels& levels = runLevels[static_cast<size_t> (k)];
            const std::array<float, 2>& gains = runGains[static_cast<size_t> (k)];
            const float smallest = runSmallest[static_cast<size_t> (k)];

            enableRamp = std::clamp (enableRamp + (enabled ? rampStep : -rampStep), 0.0f, 1.0f);

            writeOutputSample (buffer, start, first + k, block, gains, levels, overallBounds);

            // The logarithm only when the gain moved: a gain held (unity below the threshold above
            // all) gives the value it gave the sample before.
            if (smallest != lastSmallest)
            {
                lastSmallest = smallest;
                lastSmallestDb = smallest > 0.0f ? 20.0f * std::log10 (smallest) : -100.0f;
            }
            const float smallestDb = lastSmallestDb;
            gainSumDb += smallestDb > -100.0f ? smallestDb : -100.0f;
            writeIndex = (writeIndex + 1) & ringMask;
            ++sampleCounter;
        }
    }

    if (limiterSwitches().nanDiagnostics)
        for (int c = 0; c < ch; ++c)
            reportNonFinite ("PRE-CONTACT", buffer.getReadPointer (c, start), n);

    if (postOversampler != nullptr && ! limiterSwitches().noPostStage)
        runPostStage (buffer, start, block);
    else
        runSafetyLimitOnly (buffer, start, block);

    if (governorEnabled)
        runGovernor (buffer, start, block);
}
} // namespace sorbel
