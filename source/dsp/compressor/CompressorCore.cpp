// The compressor's per-sample core: detector, gain computer, ballistics and the colouring steps.

#include "dsp/compressor/CompressorStage.h"

#include "dsp/common/LogExp.h"
#include "dsp/common/LogExpVector.h"

#include <cmath>

#include <emmintrin.h>

namespace
{

constexpr float twoPi = 6.2831853f;
constexpr float inverseRootTwo = 0.70710677f;

float cornerCoefficient (float hz, float rate) noexcept { return 1.0f - std::exp (-twoPi * hz / rate); }
float timeCoefficient (float seconds, float rate) noexcept { return 1.0f - std::exp (-1.0f / (seconds * rate)); }

// The level and gain conversions of the gain path, both channels at once: 20 log10 x floored at
// -100 dB (and -100 for x <= 0), and 10^(x/20), exactly 1 at 0 dB and 0 at or below -100 dB.
// Within two ulps of the library's log10f and powf: the harmonic stage's residual, which used to
// magnify a changed rounding of the gain, is formed so that it no longer does.
__m128 levelToDb (__m128 x) noexcept
{
    const auto logarithm = sorbel::dsp::logApprox (_mm_max_ps (x, _mm_set1_ps (1.17549435e-38f)));
    const auto db = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (8.68588963806503655f), logarithm), _mm_set1_ps (-100.0f));
    const auto positive = _mm_cmpgt_ps (x, _mm_setzero_ps());
    return _mm_or_ps (_mm_and_ps (positive, db), _mm_andnot_ps (positive, _mm_set1_ps (-100.0f)));
}

__m128 dbToGain (__m128 db) noexcept
{
    const auto gain = sorbel::dsp::expApprox (_mm_mul_ps (db, _mm_set1_ps (0.115129254649702284f)));
    const auto unity = _mm_cmpeq_ps (db, _mm_setzero_ps());
    const auto silent = _mm_cmple_ps (db, _mm_set1_ps (-100.0f));
    return _mm_or_ps (_mm_and_ps (unity, _mm_set1_ps (1.0f)), _mm_andnot_ps (unity, _mm_andnot_ps (silent, gain)));
}

// The soft clipper of the harmonic stage (identity up to the knee S) and its antiderivative,
// for the anti-aliased residual.
float kneeFor (float x, float negativeKnee) noexcept { return x >= 0.0f ? 0.8f : negativeKnee; }

float softClip (float x, float negativeKnee) noexcept
{
    const auto s = kneeFor (x, negativeKnee);
    const auto ax = std::abs (x);
    if (ax <= s)
        return x;
    return std::copysign (s + (1.0f - s) * std::tanh ((ax - s) / (1.0f - s)), x);
}

// In double: the residual divides the difference of two of these by steps down to 1e-4, and
// values near x^2/2 rounded to float would leave up to 3e-4 of noise in it.
double softClipAntiderivative (float x, float negativeKnee) noexcept
{
    const double s = kneeFor (x, negativeKnee);
    const double ax = std::abs (x);
    if (ax <= s)
        return 0.5 * ax * ax;
    const auto u = (ax - s) / (1.0 - s);
    return (1.0 - s) * (1.0 - s) * (std::log1p (std::exp (-2.0 * u)) + u - 0.6931472) + 0.5 * s * s + (ax - s) * s;
}

constexpr std::array<float, 6> bandWeights { 0.55f, -0.8f, 0.1f, -0.45f, 0.7f, -0.1f };

// The six bands from the five low-pass outputs (lanes 0-3, lane 0 of the second) and the signal:
// lp0, lp1 - lp0, .., lp4 - lp3 in lanes 0-3 and 0 of the second, s - lp4 in its lane 1.
struct SixBands
{
    __m128 first, second;
};

SixBands sixBands (__m128 lpLo, __m128 lpHi, float s) noexcept
{
    const auto previous = _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (lpLo), 4));
    const auto upper = _mm_unpacklo_ps (lpHi, _mm_set_ss (s));                                   // lp4, s
    const auto upperPrevious = _mm_unpacklo_ps (_mm_shuffle_ps (lpLo, lpLo, _MM_SHUFFLE (3, 3, 3, 3)), lpHi); // lp3, lp4
    return { _mm_sub_ps (lpLo, previous), _mm_sub_ps (upper, upperPrevious) };
}
} // namespace

//==================================================================================================
void CompressorStage::updateDetector() noexcept
{
    const auto r = internalRate;
    if (r <= 0.0f)
        return;

    const auto ch = getCharacterParams();
    auto& k = coeffs;

    k.lp95 = cornerCoefficient (95.0f, r);
    k.lp1800 = cornerCoefficient (1800.0f, r);
    k.levelWeight = std::exp (-1.0f / (0.11f * r));
    k.flexFast = timeCoefficient (0.0015f, r);
    k.flexSlow = timeCoefficient (0.12f, r);
    k.average = timeCoefficient (0.015f, r);
    k.peakAttackWeight = std::exp (-1.0f / (0.0005f * r));

    // A character's time scaling acts fully on short times and fades out on long ones.
    const auto attackTimeScale = (ch.attackScale - 1.0f) * 40.0f / (juce::jmax (attackMs, 0.05f) + 40.0f) + 1.0f;
    k.releaseTimeScale = (ch.releaseScale - 1.0f) * 300.0f / (juce::jmax (releaseMs, 1.0f) + 300.0f) + 1.0f;
    const auto attackScaled = attackMs * attackTimeScale;
    const auto releaseScaled = releaseMs * k.releaseTimeScale;

    k.attackWeight = std::exp (-1.0f / (juce::jmax (attackScaled, 0.05f) * 0.001f * r));
    k.releaseWeight = std::exp (-1.0f / (juce::jmax (releaseScaled, 0.05f) * 0.001f * r));
    k.attackStep = std::pow (10.0f, -(14.0f / (juce::jmax (attackScaled, 0.05f) * 0.001f * r)) / 20.0f);
    k.releaseStep = std::pow (10.0f, (14.0f / (juce::jmax (releaseScaled, 1.0f) * 0.001f * r)) / 20.0f);
    k.holdDecay = timeCoefficient (0.02f, r);
    k.targetSmoothing = timeCoefficient (0.012f, r);
    k.memoryRise = timeCoefficient (1.2f, r);
    k.memoryFall = timeCoefficient (4.0f, r);

    constexpr std::array<float, 5> bandCorners { 55.0f, 170.0f, 850.0f, 3200.0f, 9500.0f };
    constexpr std::array<float, 6> bandTimes { 0.110f, 0.080f, 0.035f, 0.014f, 0.006f, 0.004f };
    for (size_t i = 0; i < bandCorners.size(); ++i)
        k.bandLowPass[i] = cornerCoefficient (bandCorners[i], r);
    for (size_t i = 0; i < bandTimes.size(); ++i)
        k.bandGainSmoothing[i] = timeCoefficient (bandTimes[i], r);

    k.driveSmoothing = timeCoefficient (0.005f, r);
    k.envelopeFall = timeCoefficient (0.05f, r);
    k.dcRemoval = cornerCoefficient (8.0f, r);
    k.highSoftening = cornerCoefficient (11000.0f, r);
    k.lowSaturation = cornerCoefficient (140.0f, r);
    k.brightness = cornerCoefficient (900.0f, r);
    k.colourLow = cornerCoefficient (160.0f, r);
    k.colourHigh = cornerCoefficient (6000.0f, r);
}

//==================================================================================================
void CompressorStage::runCore (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto r = internalRate;
    const auto k = coeffs;
    const auto ch = getCharacterParams();

    const auto detectCoefficient = detect <= 0.001f ? 1.0f : 1.0f - std::exp (-1.0f / (juce::jmax (detect * 0.05f, 0.0001f) * r));
    const bool bandActive = bandLowHz > 25.0f || bandHighHz < 19000.0f;
    const bool keyHighPassOn = keyHighPassHz > 5.5f;
    const bool keyLowPassOn = keyLowPassHz < 47000.0f;

    // Per block: ratio-dependent detector shaping, feedback share and the knee.
    const auto threshold = thresholdDb;
    const auto g0 = juce::jmax (ratio, 1.5f);
    const auto highLift = juce::jmin (6.0f / g0, 1.0f) * ch.detectorHighLift;
    const auto feedback = juce::jmin (0.55f / g0, ch.feedbackMax);
    const auto knee = compressor::effectiveKneeDb (character, ch.kneeOffset, kneeDb, threshold);
    const auto halfKnee = 0.5f * knee;
    const auto link = juce::jlimit (0.0f, 1.0f, stereoLink);

    // Colouring.
    const auto dv = juce::jlimit (0.0f, 1.0f, development);
    const auto shape = 0.65f * dv * dv + 0.35f * dv;
    const bool shaped = shape != 0.0f;
    const auto blend = juce::jlimit (0.0f, 1.0f, ch.developmentBlend + development);
    const bool harmonicStage = ch.harmonicDrive > 0.0001f || ch.highSoftening > 0.0001f || ch.lowSaturation > 0.0001f;
    const bool harmonicsOn = ch.harmonic2 + ch.harmonic3 + ch.harmonic4 + ch.harmonic5 > 0.0001f;
    const auto amount = characterAmount;
    const auto staticDrive = character == compressor::neutral
                               ? juce::jmin (0.55f * amount * amount, 0.45f)
                               : juce::jmax ((amount - 0.5f) * 2.0f, 0.0f) * 0.3f + juce::jmin (2.0f * amount, 1.0f) * 0.1f;
    const bool colourOn = dv > 0.001f && (ch.colourLowBoost > 0.001f || ch.colourHighCut > 0.001f);
    const auto negativeKnee = (1.0f - 0.25f * ch.asymmetry) * 0.8f;
    const auto brightnessGain = 1.3f * ch.harmonicBrightness + 0.35f;

    // The six bands run side by side in two vectors (four and two lanes), each lane doing its
    // band's arithmetic in the scalar order; only the sum over the bands stays serial.
    const auto yScaleLo = _mm_setr_ps (shape * bandWeights[0], shape * bandWeights[1], shape * bandWeights[2], shape * bandWeights[3]);
    const auto yScaleHi = _mm_setr_ps (shape * bandWeights[4], shape * bandWeights[5], 0.0f, 0.0f);
    const auto lpCoefficientLo = _mm_loadu_ps (k.bandLowPass.data()), lpCoefficientHi = _mm_set_ss (k.bandLowPass[4]);
    const auto smoothingLo = _mm_loadu_ps (k.bandGainSmoothing.data());
    const auto smoothingHi = _mm_setr_ps (k.bandGainSmoothing[4], k.bandGainSmoothing[5], 0.0f, 0.0f);
    const auto blendVector = _mm_set1_ps (blend);
    const auto one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), sixth = _mm_set1_ps (1.0f / 6.0f);

    // The ratio the gain computer works with: it moves per sample only with the ratio growth of
    // the character or with flex; otherwise it, and the knee's slope, hold for the block.
    const auto flexAmount = flex;
    const auto ratioSetting = ratio;
    auto ratioFor = [ch, feedback, ratioSetting, flexAmount] (float gainDb, float transient) noexcept
    {
        auto effectiveRatio = (ch.ratioGrowth * juce::jlimit (0.0f, 1.0f, -gainDb / 12.0f) + 1.0f) * ratioSetting;
        if (flexAmount > 0.0f)
            effectiveRatio = (1.0f - (1.0f - transient) * flexAmount * 0.3f) * (effectiveRatio - 1.0f) + 1.0f;
        effectiveRatio = juce::jmax (effectiveRatio, 1.0f);

        // The detector sees the output's gain to the power b: correct the ratio so that the
        // static curve keeps the ratio that was asked for.
        if (feedback > 0.0f)
        {
            const auto phi = feedback / effectiveRatio + 1.0f - feedback;
            const auto beta = phi > 0.05f ? juce::jlimit (0.0f, 0.98f, (1.0f - 1.0f / effectiveRatio) / phi) : 0.98f;
            effectiveRatio = 1.0f / juce::jmax (1.0f - beta, 0.02f);
        }
        return effectiveRatio;
    };
    const bool ratioFixed = ch.ratioGrowth == 0.0f && ! (flexAmount > 0.0f);
    const auto fixedRatio = ratioFor (0.0f, 0.0f);
    const auto fixedKneeSlope = 1.0f / fixedRatio - 1.0f;
    const auto slowReleaseStretch = (ch.slowReleaseScale - 1.0f) * 300.0f / (releaseMs + 300.0f) + 1.0f;

    const bool listening = listen && listenBuffer.getNumSamples() == numSamples;
    const auto invChannels = 1.0f / static_cast<float> (numChannels);

    double gainDbSum = 0.0;
    float levelMax = -120.0f;

    // The loop works on local copies of everything it reads or writes per sample: a store to the
    // audio (a float pointer) may alias any float member, which would make the compiler reload
    // and store each of them around every sample.
    auto states = channelStates;
    auto lowTracker = lowLevelTracker, fullTracker = fullLevelTracker;
    auto activity = flexActivity;
    const auto detectAmount = detect, mixAmount = mix, makeup = makeupGain, range = rangeDb;
    const auto releaseSetting = releaseMs;
    const auto soloMode = listenMode;

    // Each sample's soft-clip antiderivative is the next sample's "previous" one; it is kept
    // only within a block, since the character may change between blocks.
    for (auto& st : states)
        st.clipIntegralValid = false;

    // The gain path runs for a stretch of samples, both channels together (the detector links
    // them); the colouring, which nothing upstream depends on, then runs over the stretch one
    // channel at a time from what the gain path left behind.
    std::array<ColouringTrace, maxChannels> traces {};
    for (int start = 0; start < numSamples; start += traceLength)
    {
    const int end = juce::jmin (numSamples, start + traceLength);
    for (int j = start; j < end; ++j)
    {
        std::array<float, maxChannels> below {}, above {}, signal {};
        float meanPower = 0.0f, lowMeasure = 0.0f, fullMeasure = 0.0f;

        // First pass: band split, key filters and the detector's frequency shaping.
        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto& st = states[ci];
            const auto x = channels[c][j];

            float band = x;
            if (bandActive)
                splitBand (c, x, below[ci], band, above[ci]);
            signal[ci] = band;

            auto d = band;
            if (keyHighPassOn)
                d = keyStates[ci][0].process (keyHighPass, keySections, d);
            if (keyLowPassOn)
                d = keyStates[ci][1].process (keyLowPass, keySections, d);

            if (listening && soloMode != 0)
                listenBuffer.getWritePointer (c)[j] = soloMode == 1 ? band : d;

            if (feedback > 0.0f)
                d *= st.feedbackGain;

            st.lp95a += (d - st.lp95a) * k.lp95;
            const auto lo = st.lp95a;
            auto p = d - lo * ch.detectorLowCut;

            if (ch.detectorLowCut2 > 0.001f)
            {
                st.lp95b += (p - st.lp95b) * k.lp95;
                p -= st.lp95b * ch.detectorLowCut2 * 0.85f;
            }

            if (highLift > 0.0f)
            {
                st.lp1800 += (d - st.lp1800) * k.lp1800;
                p += (d - st.lp1800) * highLift;
            }

            const auto level = juce::jmax (0.4f * std::abs (d), std::abs (p));
            st.power = level * level;
            meanPower += st.power;
            lowMeasure += std::abs (lo);
            fullMeasure += std::abs (d);
        }

        meanPower *= invChannels;
        lowMeasure *= invChannels;
        fullMeasure *= invChannels;

        auto track = [w = k.levelWeight] (float& tracker, float value) noexcept
        {
            tracker = value > tracker ? value : (1.0f - w) * value + w * tracker;
        };
        track (lowTracker, lowMeasure);
        track (fullTracker, fullMeasure);
        const auto lowness = juce::jlimit (0.0f, 1.0f, lowTracker / (fullTracker + 0.000001f) * 1.45f);

        // Second pass: level, gain computer and ballistics, channel by channel, with the
        // conversions between level and decibels of both channels side by side in between.
        float gainDbMean = 0.0f;
        alignas (16) std::array<float, 4> lanes {};
        std::array<float, maxChannels> levels {}, transients {}, gains {};
        auto convert = [&lanes] (auto&& function) noexcept { _mm_store_ps (lanes.data(), function (_mm_load_ps (lanes.data()))); };

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto& st = states[ci];

            auto p = st.power + (meanPower - st.power) * link;
            if (detectAmount > 0.001f)
            {
                st.smoothedPower += (p - st.smoothedPower) * detectCoefficient;
                p = st.smoothedPower;
            }
            const auto a = std::sqrt (juce::jmax (p, 1.0e-30f));

            auto& transient = transients[ci];
            transient = 0.0f;
            if (flexAmount > 0.0f)
            {
                st.flexFast += (a - st.flexFast) * k.flexFast;
                st.flexSlow += (a - st.flexSlow) * k.flexSlow;
                transient = juce::jlimit (0.0f, 1.0f, (st.flexFast / juce::jmax (st.flexSlow, 1.0e-7f) - 1.0f) * 0.9f);
            }

            st.average += (p - st.average) * k.average;
            const auto rms = std::sqrt (juce::jmax (st.average, 1.0e-30f));
            const auto alpha = a > st.peak ? k.peakAttackWeight : k.releaseWeight;
            st.peak = (1.0f - alpha) * a + alpha * st.peak;

            const auto crest = juce::jlimit (0.0f, 1.0f, (st.peak * inverseRootTwo / juce::jmax (rms, 1.0e-9f) - 1.0f) * 1.5f);
            const auto levelLinear = rms + (st.peak * inverseRootTwo - rms) * ch.peakWeight * crest;
            lanes[ci] = levelLinear;
        }
        convert (levelToDb);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto& st = states[ci];
            const auto e = lanes[ci];
            levels[ci] = e;
            if (c == 0)
                levelMax = juce::jmax (levelMax, e);
            const auto transient = transients[ci];

            // Gain computer, from the current gain.
            const auto gainDb = st.gainDb;
            const auto effectiveRatio = ratioFixed ? fixedRatio : ratioFor (gainDb, transient);

            float delta = 0.0f;
            if (e > threshold - halfKnee)
            {
                if (knee > 0.0001f && e <= threshold + halfKnee)
                {
                    const auto over = e - threshold + halfKnee;
                    const auto slope = ratioFixed ? fixedKneeSlope : 1.0f / effectiveRatio - 1.0f;
                    delta = slope * over * over / (2.0f * knee);
                }
                else
                {
                    delta = (e - threshold) / effectiveRatio + threshold - e;
                }
            }
            delta = juce::jmax (delta, -range);
            lanes[ci] = delta;
        }
        convert (dbToGain);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto& st = states[ci];
            const auto e = levels[ci];
            const auto transient = transients[ci];
            const auto gainDb = st.gainDb;
            const auto depth = juce::jlimit (0.0f, 1.0f, -gainDb / 6.0f);
            auto targetGain = lanes[ci];

            const auto u = juce::jlimit (0.0f, 1.0f, (1.0f - st.gain) * 6.0f);
            st.memory += (u - st.memory) * (u > st.memory ? k.memoryRise : k.memoryFall);

            // Ballistics: a fast, a slow and a hold component of the gain reduction.
            const auto currentGain = juce::jlimit (0.0f, 1.0f, 1.0f - (st.fast + st.slow + st.hold));
            if (currentGain > targetGain)
            {
                auto attackWeight = k.attackWeight;
                if (flexAmount > 0.0f)
                    // The library's power, not the inline one: 1 - weight below amplifies any
                    // difference in the weight by up to a thousand.
                    attackWeight = std::pow (juce::jmax ((1.0f - transient) * flexAmount * (1.0f - attackWeight) * 0.8f + attackWeight, 0.000001f),
                                             2.0f * flexAmount * transient + 1.0f);

                if (ch.targetSmoothing > 0.001f)
                {
                    st.smoothedTarget += (targetGain - st.smoothedTarget) * k.targetSmoothing;
                    targetGain += (st.smoothedTarget - targetGain) * ch.targetSmoothing;
                }

                auto speed = 1.0f - attackWeight;
                if (ch.overshootSpeedup > 0.001f)
                    speed = juce::jmin ((ch.overshootSpeedup * juce::jlimit (0.0f, 2.0f, (e - threshold) * 0.125f) + 1.0f) * (1.0f - attackWeight), 1.0f);

                const auto held = st.fast + st.slow;
                auto change = (1.0f - targetGain - held) * speed;
                if (ch.attackSlew > 0.001f)
                    change += (1.0f - juce::jmax ((1.0f - held) * k.attackStep, targetGain) - held - change) * ch.attackSlew;

                const auto share = juce::jlimit (0.05f, 0.95f, flexAmount * transient * (1.0f - ch.fastShare) * 0.6f + ch.fastShare);
                st.fast += change * share;
                st.slow += change * (1.0f - share);

                if (ch.holdShare > 0.001f)
                    st.hold = juce::jmin ((st.fast + st.slow) * 0.18f, ch.holdShare * change + st.hold);
                st.hold -= st.hold * k.holdDecay;
            }
            else
            {
                const auto base = (1.0f - flexAmount * 0.62f * transient) * releaseSetting * k.releaseTimeScale;
                const auto fastTime = juce::jlimit (8.0f, 2000.0f, (0.3f * depth + 0.9f) * base);
                const auto slowTime = juce::jlimit (20.0f, 12000.0f,
                                                    (ch.releaseDepthStretch * 0.5f * depth + 1.0f + ch.releaseLowStretch * 0.5f * lowness)
                                                        * slowReleaseStretch * base);
                const auto slowFraction = juce::jmin (1.0f / ((ch.memoryStretch * 0.5f * st.memory + 1.0f) * slowTime * 0.001f * r), 0.5f);
                const auto speedUp = flexAmount * transient * 2.2f + 1.0f;
                auto fastFraction = juce::jmin (speedUp * juce::jmin (1.0f / (0.001f * r * fastTime), 0.5f), 0.9f);

                if (ch.releaseSlew > 0.001f)
                {
                    const auto slewed = st.fast <= 0.000001f
                                          ? 0.0f
                                          : juce::jlimit (0.0f, 0.9f, (st.fast - juce::jmax (1.0f - (1.0f - st.fast) * k.releaseStep, 0.0f)) / st.fast);
                    fastFraction += (slewed - fastFraction) * ch.releaseSlew;
                }

                st.fast -= fastFraction * st.fast;
                st.slow -= st.slow * juce::jmin (speedUp * slowFraction, 0.9f);
                st.hold -= st.hold * k.holdDecay;
            }

            const auto g = juce::jlimit (0.0f, 1.0f, 1.0f - (st.fast + st.slow + st.hold));
            st.gain = g;
            gains[ci] = g;
            lanes[ci] = juce::jmax (g, 1.0e-6f);
        }
        convert (levelToDb);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = static_cast<size_t> (c);
            auto& st = states[ci];
            const auto e = levels[ci];
            const auto g = gains[ci];
            const auto gainDb = st.gainDb;
            const auto newGainDb = g == 1.0f ? 0.0f : lanes[ci];

            auto& trace = traces[ci];
            const auto t = static_cast<size_t> (j - start);
            trace.gain[t] = g;
            trace.gainDb[t] = gainDb;
            trace.newGainDb[t] = newGainDb;
            trace.signal[t] = signal[ci];
            trace.rest[t] = below[ci] + above[ci];
            if (listening && soloMode == 0)
                trace.gate[t] = e > threshold - halfKnee ? juce::jlimit (0.0f, 1.0f, -2.0f * newGainDb) : 0.0f;

            st.gainDb = newGainDb;
            gainDbMean += newGainDb;

            lanes[ci] = newGainDb * feedback;
        }

        if (feedback > 0.0f)
        {
            convert (dbToGain);
            for (int c = 0; c < numChannels; ++c)
                states[static_cast<size_t> (c)].feedbackGain = lanes[static_cast<size_t> (c)];
        }
        activity = juce::jlimit (0.0f, 1.0f, -4.0f * states[0].gainDb) * transients[0];

        gainDbSum += gainDbMean * invChannels;
    }

    // The drive's floor from the gain before each sample, four samples at a time (the same
    // exponential, bit for bit, as one at a time).
    if (harmonicStage)
        for (auto& trace : traces)
            for (size_t t = 0; t < static_cast<size_t> (end - start); t += 4)
                _mm_storeu_ps (trace.gainDrive.data() + t,
                               _mm_sub_ps (one, sorbel::dsp::expApprox (_mm_div_ps (_mm_loadu_ps (trace.gainDb.data() + t), _mm_set1_ps (1.5f)))));

    for (int c = 0; c < numChannels; ++c)
    {
        const auto ci = static_cast<size_t> (c);
        auto& st = states[ci];
        const auto& trace = traces[ci];
        auto lpLo = _mm_loadu_ps (st.bandLp.data()), lpHi = _mm_set_ss (st.bandLp[4]);
        auto gainLo = _mm_loadu_ps (st.bandGain.data()), gainHi = _mm_setr_ps (st.bandGain[4], st.bandGain[5], 0.0f, 0.0f);
        for (int j = start; j < end; ++j)
        {
                // Colouring 1: the gain applied across six bands, each with its own lag.
                const auto t = static_cast<size_t> (j - start);
                const auto g = trace.gain[t];
                const auto newGainDb = trace.newGainDb[t];
                const auto s = trace.signal[t];
                const auto x = channels[c][j];
                float m;
                if (blend > 0.001f)
                {
                    lpLo = _mm_add_ps (lpLo, _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (s), lpLo), lpCoefficientLo));
                    lpHi = _mm_add_ss (lpHi, _mm_mul_ss (_mm_sub_ss (_mm_set_ss (s), lpHi), lpCoefficientHi));
                    const auto bands = sixBands (lpLo, lpHi, s);

                    const auto lambda = _mm_set1_ps (newGainDb * 0.11512925f);
                    const auto gain = _mm_set1_ps (g);
                    const auto terms = [&] (__m128 yScale, __m128& bandGain, __m128 smoothing, __m128 band) noexcept
                    {
                        // Without development the series is exactly 1 and the target the gain.
                        auto bandTarget = gain;
                        if (shaped)
                        {
                            const auto y = _mm_mul_ps (yScale, lambda);
                            const auto y2 = _mm_mul_ps (y, y);
                            const auto series = _mm_add_ps (_mm_add_ps (_mm_add_ps (one, y), _mm_mul_ps (y2, half)),
                                                            _mm_mul_ps (_mm_mul_ps (y2, y), sixth));
                            bandTarget = _mm_mul_ps (gain, series);
                        }
                        bandGain = _mm_add_ps (bandGain, _mm_mul_ps (_mm_sub_ps (bandTarget, bandGain), smoothing));
                        return _mm_mul_ps (_mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (bandGain, gain), blendVector)), band);
                    };
                    alignas (16) std::array<float, 8> perBand;
                    _mm_store_ps (perBand.data(), terms (yScaleLo, gainLo, smoothingLo, bands.first));
                    _mm_store_ps (perBand.data() + 4, terms (yScaleHi, gainHi, smoothingHi, bands.second));
                    m = 0.0f;
                    for (size_t b = 0; b < 6; ++b)
                        m += perBand[b];
                }
                else
                {
                    gainLo = gainHi = _mm_set1_ps (g);
                    m = g * s;
                }

                // Colouring 2: harmonic stage, driven by the compression itself.
                if (harmonicStage)
                {
                    const auto motion = std::abs (g - st.previousGain) * r;
                    st.motion += (motion - st.motion) * (motion > st.motion ? 0.25f : k.driveSmoothing);
                    const auto motionDrive = juce::jlimit (0.0f, 1.0f, ch.motionDrive * st.motion);
                    const auto driveTarget = juce::jlimit (0.0f, 1.0f, juce::jmax (staticDrive, motionDrive, trace.gainDrive[t]));
                    st.drive += (driveTarget - st.drive) * k.driveSmoothing;
                    const auto drive = st.drive;

                    if (drive > 0.001f)
                    {
                        const auto magnitude = std::abs (m);
                        st.envelope = magnitude > st.envelope ? magnitude : st.envelope + (magnitude - st.envelope) * k.envelopeFall;
                        const auto envelope = juce::jmax (st.envelope, 0.00001f);

                        if (ch.harmonicDrive > 0.0001f)
                        {
                            const auto z = m / envelope;
                            const auto previous = st.previousNormalised;
                            st.previousNormalised = z;

                            float residual = 0.0f;
                            bool clipIntegralKept = false;
                            if (juce::jmax (std::abs (previous), std::abs (z)) > negativeKnee)
                            {
                                if (std::abs (z - previous) > 0.0001f)
                                {
                                    const auto integral = softClipAntiderivative (z, negativeKnee);
                                    const auto previousIntegral = st.clipIntegralValid ? st.clipIntegral : softClipAntiderivative (previous, negativeKnee);
                                    residual = static_cast<float> ((integral - previousIntegral) / (static_cast<double> (z) - previous)
                                                                   - 0.5 * (static_cast<double> (previous) + z));
                                    st.clipIntegral = integral;
                                    clipIntegralKept = true;
                                }
                                else
                                {
                                    const auto mid = 0.5f * (previous + z);
                                    residual = softClip (mid, negativeKnee) - mid;
                                }
                            }
                            st.clipIntegralValid = clipIntegralKept;

                            float harmonics = 0.0f;
                            if (harmonicsOn)
                            {
                                const auto un = juce::jlimit (-1.0f, 1.0f, z);
                                const auto tn = juce::jlimit (-1.0f, 1.0f, previous);
                                const auto eta = std::abs (un - tn) > 0.0001f ? compressor::chebyshevHarmonicsMean (ch, tn, un)
                                                                              : compressor::chebyshevHarmonics (ch, 0.5f * (tn + un));
                                st.lp900 += (eta - st.lp900) * k.brightness;
                                harmonics = brightnessGain * (eta - st.lp900) + st.lp900;
                            }

                            m = ((ch.clipWeight * residual + 0.06f * harmonics) * drive * ch.harmonicDrive + z) * envelope;

                            if (ch.asymmetry > 0.0f)
                            {
                                st.dc += (m - st.dc) * k.dcRemoval;
                                m -= st.dc;
                            }
                        }

                        if (ch.highSoftening > 0.0001f)
                        {
                            st.lp11k += (m - st.lp11k) * k.highSoftening;
                            m += 0.6f * drive * ch.highSoftening * (st.lp11k - m);
                        }

                        if (ch.lowSaturation > 0.0001f)
                        {
                            st.lp140 += (m - st.lp140) * k.lowSaturation;
                            const auto l = st.lp140;
                            m += (0.625f * sorbel::dsp::tanhApprox (1.6f * l) - l) * drive * ch.lowSaturation;
                        }
                    }
                    else
                    {
                        st.previousNormalised = 0.0f;
                        st.clipIntegralValid = false;
                        st.envelope *= 0.999f;
                        st.dc *= 0.999f;
                    }

                    st.previousGain = g;
                }

                // Colouring 3: output colour.
                if (colourOn)
                {
                    const auto weight = juce::jlimit (0.0f, 1.0f, st.drive);
                    st.lp160 += (m - st.lp160) * k.colourLow;
                    st.lp6k += (m - st.lp6k) * k.colourHigh;
                    m += 0.85f * ch.colourLowBoost * dv * weight * st.lp160;
                    m -= 0.55f * ch.colourHighCut * dv * weight * (m - st.lp6k);
                }

                m *= makeup;
                const auto processed = bandActive ? trace.rest[t] + m : m;
                channels[c][j] = (1.0f - mixAmount) * x + mixAmount * processed;

                if (listening && soloMode == 0)
                {
                    const auto gateTarget = trace.gate[t];
                    st.listenGate += (gateTarget - st.listenGate) * (gateTarget > st.listenGate ? listenGateAttack : listenGateRelease);
                    listenBuffer.getWritePointer (c)[j] = m * st.listenGate;
                }
        }
        _mm_storeu_ps (st.bandLp.data(), lpLo);
        st.bandLp[4] = _mm_cvtss_f32 (lpHi);
        alignas (16) std::array<float, 4> upper;
        _mm_store_ps (upper.data(), gainHi);
        _mm_storeu_ps (st.bandGain.data(), gainLo);
        st.bandGain[4] = upper[0];
        st.bandGain[5] = upper[1];
    }
    }

    channelStates = states;
    lowLevelTracker = lowTracker;
    fullLevelTracker = fullTracker;
    flexActivity = activity;

    // A non-finite input must not leave the states poisoned for every later block.
    for (auto& st : channelStates)
        if (! std::isfinite (st.gain + st.average + st.peak + st.envelope + st.fast + st.slow + st.lp95a))
        {
            clearStates();
            break;
        }

    gainReductionDb = numSamples > 0 ? static_cast<float> (gainDbSum / numSamples) : 0.0f;
    detectorLevelDb.exchange (levelMax);
    if (listening)
        listenValid = true;
}
