// Input stage of a block and the per-sample level detector of the limiter core.

#include "dsp/limiter/LimiterCore.h"

#include "dsp/limiter/LimiterSwitches.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int ringMask = LimiterCore::ringSize - 1;
constexpr float keyFloor = 0.76f;  // B: the key follows at least this share of the channel level
} // namespace

void LimiterCore::beginBlock (juce::AudioBuffer<float>& buffer, int start, BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const int n = block.numSamples;

    block.profile = limiterModeProfile (mode);
    block.image = block.profile.imageControl;
    block.pressure = block.profile.pressureControl;
    block.band = block.profile.bandReduction;
    block.standard = block.profile.isStandardShaping();
    block.clean = block.profile.isClean();
    block.u = impact01;
    block.mappedLink = mapStereoLink (stereoLink);
    block.rampStart = enableRamp;

    for (int c = 0; c < ch; ++c)
        dryCopy.copyFrom (c, 0, buffer, c, start, n);

    // Image pre-stage of mode "-": side gain -1.5 dB .. +2 dB from the impact control.
    const float d = impact01 - 0.5f;
    if (block.image && ch == 2 && ! sw.imageCorrelation && ! sw.imageDepth && d != 0.0f)
    {
        const float k = std::pow (10.0f, d * (d >= 0.0f ? 4.0f : 3.0f) / 20.0f);
        auto* left = buffer.getWritePointer (0, start);
        auto* right = buffer.getWritePointer (1, start);
        for (int i = 0; i < n; ++i)
        {
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]) * k;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    if (std::abs (inputGain - 1.0f) > 1.0e-6f)
        buffer.applyGain (start, n, inputGain);

    if (sw.phaseRotation >= 1)
    {
        const int sections = std::min (4, sw.phaseRotation);
        for (int c = 0; c < ch; ++c)
        {
            auto* x = buffer.getWritePointer (c, start);
            auto& states = allpassState[static_cast<size_t> (c)];
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < sections; ++k)
                {
                    auto& s = states[static_cast<size_t> (k)];
                    const float w = x[i] - allpassCoefficient * s;
                    x[i] = s + allpassCoefficient * w;
                    s = w;
                }
        }
    }

    if (sw.inflator > 1.0e-4f)
    {
        const float k = 0.5f * sw.inflator;
        for (int c = 0; c < ch; ++c)
        {
            auto* x = buffer.getWritePointer (c, start);
            for (int i = 0; i < n; ++i)
            {
                const float v = std::clamp (x[i], -1.2f, 1.2f);
                x[i] = v * (1.0f + k) - k * v * v * v;
            }
        }
    }

    block.detectionRan = detectionOversampler != nullptr && detectionExponent >= 1;
    if (block.detectionRan)
        detectInterSamplePeaks (buffer, start, block);
}

void LimiterCore::detectInterSamplePeaks (juce::AudioBuffer<float>& buffer, int start, BlockValues& block) noexcept
{
    const int ch = block.channels;
    const int n = block.numSamples;
    // Read in place: the up-sampler never writes its input.
    const juce::dsp::AudioBlock<const float> in (buffer.getArrayOfReadPointers(), static_cast<size_t> (ch),
                                                 static_cast<size_t> (start), static_cast<size_t> (n));
    auto up = detectionOversampler->processSamplesUp (in);

    const int factor = 1 << detectionExponent;
    const int upLength = static_cast<int> (up.getNumSamples());
    for (int i = 0; i < n; ++i)
    {
        float overall = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            const float* x = up.getChannelPointer (static_cast<size_t> (c));
            float largest = 0.0f;
            for (int k = i * factor; k < std::min (i * factor + factor, upLength); ++k)
                largest = std::max (largest, std::abs (x[k]));
            channelInterSamplePeaks[static_cast<size_t> (c)][static_cast<size_t> (i)] = largest;
            overall = std::max (overall, largest);
        }
        interSamplePeaks[static_cast<size_t> (i)] = overall;
    }
}

float LimiterCore::bandKey (int first, int stateChannel, float x, bool smoothBand, float& above, float& band,
                            bool updateRatios) noexcept
{
    const auto& sw = limiterSwitches();
    auto tick = [this, stateChannel] (int index, float v)
    { return biquads[static_cast<size_t> (index)].tick (v, stateChannel); };

    if (smoothBand)
        band = std::abs (tick (first + 9, tick (first + 8, x)));

    const float low = std::abs (tick (first + 1, tick (first, x)));
    const float hp = tick (first + 3, tick (first + 2, x));
    const float mid = std::abs (tick (first + 5, tick (first + 4, hp)));
    const float high = std::abs (tick (first + 7, tick (first + 6, hp)));
    above = std::abs (hp);

    if (updateRatios)
    {
        lowRatio += ratioStep * (low / (low + above + 1.0e-9f) - lowRatio);
        highRatio += ratioStep * (high / (mid + high + 1.0e-9f) - highRatio);
    }

    const float lowWeight = sw.lowBandWeight >= 0.0f ? sw.lowBandWeight : 0.62f;
    float y = 0.0f, q = 1.0f;
    if (sw.imageKeyShaping && limiterModeProfile (mode).imageControl)
    {
        const float b = 2.0f * (impact01 - 0.5f);
        y = b > 0.0f ? 0.6f * b : 0.8f * b;
        q = b > 0.0f ? 1.0f + 0.6f * b : 1.0f + 0.5f * b;
    }
    const float e = limiterModeProfile (mode).fullBandKeyWeight();
    return std::max (std::max ((1.0f - y) * lowWeight * low, mid), std::max (std::max (high, above) * q, e * std::abs (x)));
}

void LimiterCore::detectSample (const juce::AudioBuffer<float>& buffer, int start, int i, const BlockValues& block,
                                SampleLevels& levels) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const std::int64_t s = sampleCounter;
    const int slot = static_cast<int> (s & ringMask);

    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        const float x = buffer.getSample (c, start + i);
        levels.x[cc] = x;
        dryLine[cc][static_cast<size_t> (writeIndex)] = dryCopy.getSample (c, i);
        wetLine[cc][static_cast<size_t> (writeIndex)] = x;
        levels.peak[cc] = std::abs (x);
    }

    const float a = std::max (keyFloor, bassAmount);

    const float m = ch == 1 ? levels.x[0] : 0.5f * (levels.x[0] + levels.x[1]);
    float monoAbove = 0.0f, monoBand = 0.0f;
    const float linked = bandKey (0, 0, m, block.band, monoAbove, monoBand, true);

    levels.perChannel = ch == 2 && stereoLink < 0.999f && sw.perChannelDetection;
    levels.linkedKey = linked;
    for (int c = 0; c < ch; ++c)
    {
        const auto cc = static_cast<size_t> (c);
        if (levels.perChannel)
            levels.key[cc] = bandKey (10, c, levels.x[cc], block.band, levels.above[cc], levels.band[cc], false);
        else
        {
            levels.key[cc] = linked;
            levels.above[cc] = monoAbove;
            levels.band[cc] = monoBand;
        }
    }

    float largestKey = levels.key[0];
    float overall = levels.peak[0];
    for (int c = 1; c < ch; ++c)
    {
        largestKey = std::max (largestKey, levels.key[static_cast<size_t> (c)]);
        overall = std::max (overall, levels.peak[static_cast<size_t> (c)]);
    }

    if (block.detectionRan)
    {
        float all = interSamplePeaks[static_cast<size_t> (i)];
        rawPeakRing[static_cast<size_t> (slot)] = std::max (overall, all);
        const float discount = sw.ispDiscount;
        if (discount < 1.0f && all > overall)
            all = overall + discount * (all - overall);
        overall = std::max (overall, all);

        const float link = levels.perChannel ? block.mappedLink : stereoLink;
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            const float own = channelInterSamplePeaks[cc][static_cast<size_t> (i)];
            const float level = sw.oldChannelLevel
                                    ? all
                                    : levels.peak[cc] + link * (own + link * (all - own) - levels.peak[cc]);
            channelRawRing[cc][static_cast<size_t> (slot)] = std::max (own, levels.peak[cc]);
            levels.peak[cc] = std::max (levels.peak[cc], level);
            levels.key[cc] = std::max (levels.key[cc], a * level);
        }
        largestKey = std::max (largestKey, a * all);
    }
    else
    {
        rawPeakRing[static_cast<size_t> (slot)] = overall;
        for (int c = 0; c < ch; ++c)
            channelRawRing[static_cast<size_t> (c)][static_cast<size_t> (slot)] = levels.peak[static_cast<size_t> (c)];
    }

    levels.largestKey = largestKey;
    levels.overallPeak = overall;
    peakRing[static_cast<size_t> (slot)] = overall;
    for (int c = 0; c < ch; ++c)
        channelPeakRing[static_cast<size_t> (c)][static_cast<size_t> (slot)] = levels.peak[static_cast<size_t> (c)];
}
