// Input stage of a block and the per-sample level detector of the limiter core.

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
constexpr float keyFloor = 0.76f;  // B: the key follows at least this share of the channel level

// The mono detector's sections side by side, four lanes a step: step 1 holds LP160, HP3200 and
// the SMOOTH band's LP3200 on the mid signal, step 2 their second halves, step 3 LP3200 and HP3200
// on the HP3200 output, step 4 their second halves. Each lane does LimiterBiquad::tick's arithmetic
// in the same order, so the values are the ones the sections give one at a time; unused lanes
// run with zero coefficients.
using Lanes = float __attribute__ ((vector_size (16)));

struct SectionLanes
{
    Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

    void load (int lane, const LimiterBiquad& q) noexcept
    {
        b0[lane] = q.b0;
        b1[lane] = q.b1;
        b2[lane] = q.b2;
        a1[lane] = q.a1;
        a2[lane] = q.a2;
        s1[lane] = q.s1[0];
        s2[lane] = q.s2[0];
    }

    void store (int lane, LimiterBiquad& q) const noexcept
    {
        q.s1[0] = s1[lane];
        q.s2[0] = s2[lane];
    }

    Lanes tick (Lanes x) noexcept
    {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};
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
    const int factor = 1 << detectionExponent;

    // In short pieces, so that the up-sampled samples stay in the first lines of the up-sampler's
    // buffers: a whole block of them at 2^3 x would be 32 KiB written out and read back.
    for (int first = 0; first < n; first += detectionPiece)
    {
        const int count = std::min (detectionPiece, n - first);
        // Read in place: the up-sampler never writes its input.
        const juce::dsp::AudioBlock<const float> in (buffer.getArrayOfReadPointers(), static_cast<size_t> (ch),
                                                     static_cast<size_t> (start + first), static_cast<size_t> (count));
        // Where the up-sampler can, it hands over the peaks alone and the samples stay in registers.
        float* const peaks[2] { channelInterSamplePeaks[0].data() + first, channelInterSamplePeaks[1].data() + first };
        const bool peaksOnly = detectionOversampler->processPiecePeaks (in, peaks);
        const auto up = peaksOnly ? juce::dsp::AudioBlock<float>() : detectionOversampler->processPieceUp (in);
        const int upLength = static_cast<int> (up.getNumSamples());

        if (peaksOnly)
        {
            for (int i = first; i < first + count; ++i)
            {
                float overall = 0.0f;
                for (int c = 0; c < ch; ++c)
                    overall = std::max (overall, channelInterSamplePeaks[static_cast<size_t> (c)][static_cast<size_t> (i)]);
                interSamplePeaks[static_cast<size_t> (i)] = overall;
            }
            continue;
        }

        for (int i = 0; i < count; ++i)
        {
            float overall = 0.0f;
            for (int c = 0; c < ch; ++c)
            {
                const float* x = up.getChannelPointer (static_cast<size_t> (c));
                float largest = 0.0f;
                for (int k = i * factor; k < std::min (i * factor + factor, upLength); ++k)
                    largest = std::max (largest, std::abs (x[k]));
                channelInterSamplePeaks[static_cast<size_t> (c)][static_cast<size_t> (first + i)] = largest;
                overall = std::max (overall, largest);
            }
            interSamplePeaks[static_cast<size_t> (first + i)] = overall;
        }
    }
    detectionOversampler->endPeakBlock();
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

// Here, beside its one caller, so that it is inlined into the detection pass.
inline void LimiterCore::recordWindowLines (std::int64_t s, int channels, const std::array<float, 3>& peaks,
                                            const std::array<float, 3>& raw) noexcept
{
    // The newest sample s completes the local-maximum test of s - 1, which no window reads before
    // the next sample (windows end at s - lookAheadSamples + N, N < lookAheadSamples).
    const auto slot = static_cast<size_t> (s & ringMask);
    const auto before = static_cast<size_t> ((s - 1) & ringMask);
    const auto mirror = static_cast<size_t> (windowMirrorLength);

    auto record = [&] (size_t line)
    {
        rawLine[line][slot] = raw[line];
        if (slot < mirror)
            rawLine[line][slot + ringSize] = raw[line];
        auto& recent = recentPeaks[line];
        const float x = recent[1];
        const float maximum = x >= recent[0] && x >= peaks[line] ? x : 0.0f;
        localMaximumLine[line][before] = maximum;
        if (before < mirror)
            localMaximumLine[line][before + ringSize] = maximum;
        recent = { x, peaks[line] };
    };
    record (0);
    for (int c = 0; c < channels; ++c)
        record (static_cast<size_t> (c + 1));
}

int LimiterCore::detectionRunLength() const noexcept
{
    // A run writes the delay lines, level rings and window lines up to run - 1 samples ahead of
    // the sample the gain loop is at, which reads back to lookAheadSamples + peakWindowLength
    // behind it: the run stays short of overwriting those. Where a window reaches past the
    // sample itself (a look-ahead shorter than the peak window), samples go one at a time.
    if (peakWindowLength >= lookAheadSamples)
        return 1;
    return std::clamp (ringSize - lookAheadSamples - peakWindowLength - 2, 1, maxDetectionRun);
}

SORBEL_AVX_CLONES void LimiterCore::detectRun (const juce::AudioBuffer<float>& buffer, int start, int first, int count,
                             const BlockValues& block) noexcept
{
    const auto& sw = limiterSwitches();
    const int ch = block.channels;
    const bool perChannel = ch == 2 && stereoLink < 0.999f && sw.perChannelDetection;
    const float link = perChannel ? block.mappedLink : stereoLink;
    const float discount = sw.ispDiscount;
    const bool detection = block.detectionRan;
    const bool smoothBand = block.band;

    // The mono key's weights, fixed for the run (the same products the per-sample form makes).
    const float lowWeight = sw.lowBandWeight >= 0.0f ? sw.lowBandWeight : 0.62f;
    float shapeY = 0.0f, shapeQ = 1.0f;
    if (sw.imageKeyShaping && limiterModeProfile (mode).imageControl)
    {
        const float b = 2.0f * (impact01 - 0.5f);
        shapeY = b > 0.0f ? 0.6f * b : 0.8f * b;
        shapeQ = b > 0.0f ? 1.0f + 0.6f * b : 1.0f + 0.5f * b;
    }
    const float lowKeyWeight = (1.0f - shapeY) * lowWeight;
    const float fullWeight = limiterModeProfile (mode).fullBandKeyWeight();

    // The mono detector's sections and the analysis state live in locals for the run, so that
    // the recursions stay in registers instead of going through memory every sample.
    SectionLanes stepOne, stepTwo, stepThree, stepFour;
    stepOne.load (0, biquads[0]);
    stepOne.load (1, biquads[2]);
    stepTwo.load (0, biquads[1]);
    stepTwo.load (1, biquads[3]);
    stepThree.load (0, biquads[4]);
    stepThree.load (1, biquads[6]);
    stepFour.load (0, biquads[5]);
    stepFour.load (1, biquads[7]);
    if (smoothBand)
    {
        stepOne.load (2, biquads[8]);
        stepTwo.load (2, biquads[9]);
    }
    float lr = lowRatio, hr = highRatio;
    float ls1 = lowState1, ls2 = lowState2, envLow = envelopeLow, envFull = envelopeFull;
    float fast = fastPeak, avg = average4ms, tr = transient, bass = bassAmount;
    const float rStep = ratioStep, s130 = step130Hz, pole60 = envelopePole60ms, s1p2 = step1p2ms, s4 = step4ms,
                s10 = step10ms, s15 = step15ms, s250 = step250ms;

    const float* in[2] { buffer.getReadPointer (0, start + first), buffer.getReadPointer (ch == 2 ? 1 : 0, start + first) };
    const float* dryIn[2] { dryCopy.getReadPointer (0, first), dryCopy.getReadPointer (ch == 2 ? 1 : 0, first) };

    for (int k = 0; k < count; ++k)
    {
        auto& levels = runLevels[static_cast<size_t> (k)];
        const std::int64_t s = sampleCounter + k;
        const int slot = static_cast<int> (s & ringMask);
        const int i = first + k;

        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            const float x = in[c][k];
            levels.x[cc] = x;
            dryLine[cc][static_cast<size_t> (slot)] = dryIn[c][k];
            wetLine[cc][static_cast<size_t> (slot)] = x;
            levels.peak[cc] = std::abs (x);
        }

        const float a = std::max (keyFloor, bass);
        const float m = ch == 1 ? levels.x[0] : 0.5f * (levels.x[0] + levels.x[1]);

        // The mono band-split key.
        const Lanes split = stepTwo.tick (stepOne.tick (Lanes {} + m));
        const float hp = split[1];
        const Lanes bands = stepFour.tick (stepThree.tick (Lanes {} + hp));
        const float monoBand = smoothBand ? std::abs (split[2]) : 0.0f;
        const float low = std::abs (split[0]);
        const float mid = std::abs (bands[0]);
        const float high = std::abs (bands[1]);
        const float monoAbove = std::abs (hp);
        lr += rStep * (low / (low + monoAbove + 1.0e-9f) - lr);
        hr += rStep * (high / (mid + high + 1.0e-9f) - hr);
        const float linked = std::max (std::max (lowKeyWeight * low, mid),
                                       std::max (std::max (high, monoAbove) * shapeQ, fullWeight * std::abs (m)));

        levels.perChannel = perChannel;
        levels.linkedKey = linked;
        for (int c = 0; c < ch; ++c)
        {
            const auto cc = static_cast<size_t> (c);
            if (perChannel)
                levels.key[cc] = bandKey (10, c, levels.x[cc], smoothBand, levels.above[cc], levels.band[cc], false);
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

        std::array<float, 3> raw {};
        if (detection)
        {
            float all = interSamplePeaks[static_cast<size_t> (i)];
            raw[0] = std::max (overall, all);
            if (discount < 1.0f && all > overall)
                all = overall + discount * (all - overall);
            overall = std::max (overall, all);

            for (int c = 0; c < ch; ++c)
            {
                const auto cc = static_cast<size_t> (c);
                const float own = channelInterSamplePeaks[cc][static_cast<size_t> (i)];
                const float level = sw.oldChannelLevel
                                        ? all
                                        : levels.peak[cc] + link * (own + link * (all - own) - levels.peak[cc]);
                raw[cc + 1] = std::max (own, levels.peak[cc]);
                levels.peak[cc] = std::max (levels.peak[cc], level);
                levels.key[cc] = std::max (levels.key[cc], a * level);
            }
            largestKey = std::max (largestKey, a * all);
        }
        else
        {
            raw[0] = overall;
            for (int c = 0; c < ch; ++c)
                raw[static_cast<size_t> (c + 1)] = levels.peak[static_cast<size_t> (c)];
        }

        levels.largestKey = largestKey;
        levels.overallPeak = overall;
        recordWindowLines (s, ch, { overall, levels.peak[0], levels.peak[ch == 2 ? 1 : 0] }, raw);

        // Loudness and transient analysis of the sample.
        float xm = 0.0f;
        for (int c = 0; c < ch; ++c)
            xm += levels.x[static_cast<size_t> (c)];
        xm /= static_cast<float> (std::max (ch, 1));

        ls1 += s130 * (xm - ls1);
        ls2 += s130 * (ls1 - ls2);
        const float lowMagnitude = std::abs (ls2);
        const float fullMagnitude = std::abs (xm);
        envLow = lowMagnitude > envLow ? lowMagnitude : lowMagnitude * (1.0f - pole60) + pole60 * envLow;
        envFull = fullMagnitude > envFull ? fullMagnitude : fullMagnitude * (1.0f - pole60) + pole60 * envFull;
        const float ratio = envLow / (envFull + 1.0e-6f);

        const float p = overall;
        if (p > fast)
            fast = p;
        else
            fast += (p - fast) * s1p2;
        avg += (p - avg) * s4;

        const float t = std::clamp ((fast - avg) / (1.0e-4f + 0.5f * avg), 0.0f, 1.0f);
        if (t > tr)
            tr = t;
        else
            tr += (t - tr) * s10;

        const float b = std::clamp (4.0f * (ratio - 0.5f), 0.0f, 1.0f);
        bass += (b - bass) * (b > bass ? s15 : s250);

        levels.transient = tr;
        levels.bassAmount = bass;
        levels.lowRatio = lr;
        levels.highRatio = hr;
    }

    stepOne.store (0, biquads[0]);
    stepOne.store (1, biquads[2]);
    stepTwo.store (0, biquads[1]);
    stepTwo.store (1, biquads[3]);
    stepThree.store (0, biquads[4]);
    stepThree.store (1, biquads[6]);
    stepFour.store (0, biquads[5]);
    stepFour.store (1, biquads[7]);
    if (smoothBand)
    {
        stepOne.store (2, biquads[8]);
        stepTwo.store (2, biquads[9]);
    }
    lowRatio = lr;
    highRatio = hr;
    lowState1 = ls1;
    lowState2 = ls2;
    envelopeLow = envLow;
    envelopeFull = envFull;
    fastPeak = fast;
    average4ms = avg;
    transient = tr;
    bassAmount = bass;
}
} // namespace sorbel
