// The de-esser unit's detector and gain stage: one block at the processing rate, in place. Every
// work copy lives in buffers sized by prepare.

#include "dsp/deesser/DeEsserStage.h"

#include "dsp/common/LogExp.h"

#include <cmath>

namespace sorbel
{
namespace
{
using sorbel::deesser::Makers;

constexpr float spectralHeadroomDb = 11.5f;

// Power threshold equivalent of a level threshold in dB: level > t exactly when power > this.
float powerOf (float db) noexcept
{
    return std::pow (10.0f, db / 10.0f);
}

// The shelves' gain path keeps the library's logarithm and power: their gains are set per block
// from the block's deepest gain without smoothing, so a rounding of another kind would be heard
// (up to 1e-4 of the output in the LO SHELF). The meter's decibels, seen by no audio, take the
// inline logarithm.
float levelDbOf (float power) noexcept
{
    return juce::jmax (-100.0f, 10.0f * std::log10 (juce::jmax (power, 1.0e-30f)));
}

// The peak modes' gain per sample, the same steps as computeGain (levelDbOf (power)) with the
// inline logarithm and power: within 1e-6 of it relative, at a quarter of the cost.
float peakGainOf (float power, float thresholdDb, float slope) noexcept
{
    const auto levelDb = juce::jmax (-100.0f, 4.34294481903251828f * sorbel::logApprox (juce::jmax (power, 1.0e-30f)));
    if (! (levelDb > thresholdDb))
        return 1.0f;
    const auto db = (levelDb - thresholdDb) * slope;
    return db <= -100.0f ? 0.0f : sorbel::dbToGainApprox (db);
}

float gainDbOf (float gain) noexcept
{
    return gain > 1.0e-5f ? sorbel::gainToDbApprox (gain) : -100.0f;
}

void envelopeStep (float& envelope, float power, float attack, float release) noexcept
{
    const auto q = power > envelope ? attack : release;
    envelope = q * envelope + (1.0f - q) * power;
}
} // namespace

void DeEsserStage::processCore (float* const* ch, int k, int n) noexcept
{
    listenValid = false;
    if (designDirty)
        designFilters();

    k = juce::jmin (k, 2);
    if (k <= 0 || n <= 0)
        return;

    // In LIN the history runs on in every mode, so a switch into a peak mode starts from the
    // audio just heard rather than from whatever preceded the last switch away.
    if (phaseInEffect == 2 && ! isPeakFamily (mode))
        rememberLinearPhaseInput (ch, k, n);

    if (mode == 5)
    {
        processSpectral (ch, k, n);
        return;
    }

    const bool peak = isPeakFamily (mode);
    const bool linear = peak && phaseInEffect == 2;
    const bool subtractive = peak && (detectionLength == 0 || linear);
    const bool split = peak && ! subtractive;

    std::array<float*, 2> detect { detectBuffer.getWritePointer (0), detectBuffer.getWritePointer (1) };
    std::array<float*, 2> gain { gainBuffer.getWritePointer (0), gainBuffer.getWritePointer (1) };

    // Detection signal.
    if (linear)
    {
        detectLinearPhase (ch, k, n);
    }
    else
    {
        for (int c = 0; c < k; ++c)
        {
            const auto* x = ch[c];
            auto* d = detect[static_cast<size_t> (c)];

            if (mode == 8)
                for (int i = 0; i < n; ++i)
                    d[i] = lowPair[1].process (c, lowPair[0].process (c, x[i]));
            else if (detectionLength == 0)
                for (int i = 0; i < n; ++i)
                    d[i] = band.process (c, x[i]);
            else
                for (int i = 0; i < n; ++i)
                {
                    auto y = x[i];
                    for (int s = 0; s < detectionLength; ++s)
                        y = detectHighPass[static_cast<size_t> (s)].process (c, y);
                    for (int s = 0; s < detectionLength; ++s)
                        y = detectLowPass[static_cast<size_t> (s)].process (c, y);
                    d[i] = y;
                }
        }
    }

    // Gain per sample.
    const bool linked = link || k < 2;
    const auto floorGain = juce::jmax (maxReductionGain, 0.0f);
    const auto thresholdPower = powerOf (thresholdDb);
    const std::array<float, 2> weights { weight > 0.0f ? 1.0f - weight : 1.0f, weight < 0.0f ? 1.0f + weight : 1.0f };

    // Local copies of what the loop reads and writes per sample: a store through the work
    // buffers' float pointers may alias any float member, which would reload them all.
    const auto attack = attackCoeff, release = releaseCoeff, threshold = thresholdDb, slope = ratio;
    auto envelopeLinked = linkedEnvelope, gainLinked = linkedGain;
    auto envelopes = channelEnvelope;
    auto gains = channelGain;

    // LIN's first blocks are the removed band alone (the delayed input is still silent), so
    // there the gain keeps the library's rounding as well.
    const bool inlineGain = peak && ! linear;
    const auto peakSlope = 1.0f / slope - 1.0f;
    auto gainFor = [&] (float envelope)
    {
        if (! (envelope > thresholdPower))
            return 1.0f;
        return inlineGain ? peakGainOf (envelope, threshold, peakSlope) : DeEsserStage::computeGain (levelDbOf (envelope), threshold, slope);
    };
    auto smooth = [&] (float& smoothed, float target)
    {
        const auto q = target < smoothed ? attack : release;
        smoothed = juce::jlimit (floorGain, 1.0f, q * smoothed + (1.0f - q) * target);
    };

    std::array<float, 2> channelMinimum { 1.0f, 1.0f };
    float blockMinimum = 1.0f;
    double dbSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        std::array<float, 2> g {};
        if (linked)
        {
            auto power = detect[0][i] * detect[0][i];
            if (k > 1)
                power = 0.5f * (power + detect[1][i] * detect[1][i]);
            envelopeStep (envelopeLinked, power, attack, release);
            smooth (gainLinked, gainFor (envelopeLinked));
            g = { gainLinked, gainLinked };
        }
        else
        {
            for (size_t j = 0; j < 2; ++j)
            {
                envelopeStep (envelopes[j], detect[j][i] * detect[j][i], attack, release);
                smooth (gains[j], gainFor (envelopes[j]));
                g[j] = gains[j];
            }
        }

        float eMin = 1.0f;
        for (size_t j = 0; j < static_cast<size_t> (k); ++j)
        {
            const auto eff = 1.0f - (1.0f - g[j]) * weights[j];
            gain[j][i] = subtractive ? (1.0f - eff) * detect[j][i] : eff;
            detect[j][i] *= eff;
            channelMinimum[j] = juce::jmin (channelMinimum[j], eff);
            eMin = juce::jmin (eMin, eff);
        }

        blockMinimum = juce::jmin (blockMinimum, eMin);
        if (eMin < 1.0f)
            dbSum += gainDbOf (eMin);
    }

    linkedEnvelope = envelopeLinked;
    linkedGain = gainLinked;
    channelEnvelope = envelopes;
    channelGain = gains;

    // Output by mode.
    if (subtractive)
    {
        // In LIN the channel already is the input delayed to line up with the band.
        for (int c = 0; c < k; ++c)
            juce::FloatVectorOperations::subtract (ch[c], gain[static_cast<size_t> (c)], n);
    }
    else if (split)
    {
        applySplit (ch, k, n);
    }
    else
    {
        applyShelf (ch, k, n, blockMinimum, channelMinimum);
    }

    gainReductionDb = split || subtractive ? static_cast<float> (dbSum / n)
                                           : juce::jmax (-100.0f, 20.0f * std::log10 (juce::jmax (blockMinimum, 1.0e-4f)));

    if (listen)
        for (int c = 0; c < k; ++c)
            juce::FloatVectorOperations::copy (listenWork.getWritePointer (c), detect[static_cast<size_t> (c)], n);
}

void DeEsserStage::detectLinearPhase (float* const* ch, int k, int n) noexcept
{
    auto* work = linearPhaseWork.data();
    const auto* taps = linearPhaseTaps.data();

    for (int c = 0; c < k; ++c)
    {
        auto& history = linearPhaseHistory[static_cast<size_t> (c)];
        auto* d = detectBuffer.getWritePointer (c);

        std::copy (history.begin(), history.end(), work);
        std::copy (ch[c], ch[c] + n, work + linearPhaseHistoryLength);

        // Direct convolution, one tap at a time over the whole block so it vectorises.
        juce::FloatVectorOperations::clear (d, n);
        for (int r = 0; r < numLinearPhaseTaps; ++r)
            if (taps[r] != 0.0f)
                juce::FloatVectorOperations::addWithMultiply (d, work + r, taps[r], n);

        std::copy (work + linearPhaseDelay, work + linearPhaseDelay + n, ch[c]);
        std::copy (work + n, work + n + linearPhaseHistoryLength, history.begin());
    }
}

void DeEsserStage::applySplit (float* const* ch, int k, int n) noexcept
{
    const auto sigma = splitOddOrder ? -1.0f : 1.0f;
    const auto sections = splitSections;

    for (int c = 0; c < k; ++c)
    {
        auto& states = splitState[static_cast<size_t> (c)];
        const auto* g = gainBuffer.getReadPointer (c);
        auto* x = ch[c];

        // Each split filter is its Butterworth cascade run twice (a Linkwitz-Riley filter).
        auto run = [&] (int split, float v) noexcept
        {
            const auto& coefficients = splitCoefficients[static_cast<size_t> (split)];
            auto& state = states[static_cast<size_t> (split)];
            for (int s = 0; s < sections; ++s)
                v = state[static_cast<size_t> (s)].process (coefficients[static_cast<size_t> (s)], v);
            for (int s = 0; s < sections; ++s)
                v = state[static_cast<size_t> (sections + s)].process (coefficients[static_cast<size_t> (s)], v);
            return v;
        };

        for (int i = 0; i < n; ++i)
        {
            const auto low = run (0, x[i]);
            const auto upper = sigma * run (1, x[i]);
            const auto bandPart = run (2, upper);
            const auto high = sigma * run (3, upper);
            const auto restoredLow = run (4, low) + sigma * run (5, low);
            x[i] = bandPart * g[i] + restoredLow + high;
        }
    }
}

void DeEsserStage::applyShelf (float* const* ch, int k, int n, float blockMinimum,
                               const std::array<float, 2>& channelMinimum) noexcept
{
    const bool highShelf = mode == 4;
    const auto q = juce::jlimit (0.3f, 1.0f, 0.55f * juce::jlimit (0.4f, 1.5f, 0.7f / juce::jmax (bandwidth, 0.3f)));
    const auto corner = frequencyHz < 20.0f ? 20.0f : juce::jmin (0.45f * processingRate, frequencyHz);

    // Narrow bandwidths steepen the shelf by splitting its gain over up to eight sections.
    const auto a = bandwidth >= 0.7f
                     ? 1.0f
                     : 1.0f + 7.0f * juce::jlimit (0.0f, 1.0f, std::log (0.7f / juce::jmax (bandwidth, 0.1f)) / std::log (7.0f));
    const auto count = juce::jmin (maxSections, static_cast<int> (std::ceil (a - 1.0e-4f)));

    auto factorOf = [&] (float gamma, int m)
    {
        const auto exponent = m < count - 1 ? 1.0f / a : 1.0f - static_cast<float> (count - 1) / a;
        return std::pow (juce::jmax (gamma, 0.0f), exponent);
    };
    auto coefficientsFor = [&] (float factor)
    {
        return highShelf ? Makers::makeHighShelf (processingRate, corner, q, factor)
                         : Makers::makeLowShelf (processingRate, corner, q, factor);
    };

    const bool perChannel = k >= 2 && (! link || std::abs (weight) > 0.001f);

    if (perChannel)
    {
        for (int c = 0; c < k; ++c)
        {
            auto& sections = shelfChannel[static_cast<size_t> (c)];
            auto& used = shelfCountChannel[static_cast<size_t> (c)];
            for (int m = count; m < used; ++m)
                sections[static_cast<size_t> (m)].reset();
            used = count;

            const auto gamma = juce::jmax (0.001f, channelMinimum[static_cast<size_t> (c)]);
            for (int m = 0; m < count; ++m)
                sections[static_cast<size_t> (m)].coefficients.set (coefficientsFor (factorOf (gamma, m)));

            auto* x = ch[c];
            for (int i = 0; i < n; ++i)
            {
                auto y = x[i];
                for (int m = 0; m < count; ++m)
                    y = sections[static_cast<size_t> (m)].process (y);
                x[i] = y;
            }
        }
        return;
    }

    for (int m = count; m < shelfCountLinked; ++m)
        shelfLinked[static_cast<size_t> (m)].reset();
    shelfCountLinked = count;

    for (int m = 0; m < count; ++m)
        shelfLinked[static_cast<size_t> (m)].coefficients.set (coefficientsFor (factorOf (blockMinimum, m)));

    for (int c = 0; c < k; ++c)
    {
        auto* x = ch[c];
        for (int i = 0; i < n; ++i)
        {
            auto y = x[i];
            for (int m = 0; m < count; ++m)
                y = shelfLinked[static_cast<size_t> (m)].process (c, y);
            x[i] = y;
        }
    }
}

//==================================================================================================
void DeEsserStage::processSpectral (float* const* ch, int k, int n) noexcept
{
    const auto floorDb = reductionFloorDb();
    const bool linked = link || k < 2;
    const auto slope = 1.0f / juce::jmax (ratio, 1.0f) - 1.0f;
    // A band reacts once its level, less the headroom, exceeds the threshold.
    const auto onsetPower = powerOf (thresholdDb + spectralHeadroomDb);

    auto reductionFor = [&] (float envelope)
    {
        if (! (envelope > onsetPower))
            return 0.0f;
        const auto over = levelDbOf (envelope) - spectralHeadroomDb - thresholdDb;
        return juce::jlimit (floorDb, 0.0f, over * slope);
    };
    auto smoothTowards = [] (float& smoothed, float value)
    {
        smoothed += (value - smoothed) * (value < smoothed ? 0.5f : 0.25f);
    };

    for (int c = 0; c < k; ++c)
        juce::FloatVectorOperations::copy (spectralDry.getWritePointer (c), ch[c], n);

    for (size_t b = 0; b < static_cast<size_t> (numSpectralBands); ++b)
    {
        auto& analysis = spectralAnalysis[b];
        float linkedMinimum = 0.0f;
        std::array<float, 2> minimum {};

        for (int i = 0; i < n; ++i)
        {
            if (linked)
            {
                const auto y0 = analysis.process (0, ch[0][i]);
                auto power = y0 * y0;
                if (k > 1)
                {
                    const auto y1 = analysis.process (1, ch[1][i]);
                    power = 0.5f * (power + y1 * y1);
                }
                envelopeStep (bandEnvelope[b], power, attackCoeff, releaseCoeff);
                linkedMinimum = juce::jmin (linkedMinimum, reductionFor (bandEnvelope[b]));
            }
            else
            {
                for (size_t j = 0; j < 2; ++j)
                {
                    const auto y = analysis.process (static_cast<int> (j), ch[j][i]);
                    envelopeStep (bandChannelEnvelope[b][j], y * y, attackCoeff, releaseCoeff);
                    minimum[j] = juce::jmin (minimum[j], reductionFor (bandChannelEnvelope[b][j]));
                }
            }
        }

        // Once per block the band's reduction moves towards the block's deepest value.
        if (linked)
        {
            smoothTowards (bandReduction[b], linkedMinimum);
            bandChannelReduction[b] = { bandReduction[b], bandReduction[b] };
        }
        else
        {
            smoothTowards (bandChannelReduction[b][0], minimum[0]);
            smoothTowards (bandChannelReduction[b][1], minimum[1]);
            bandReduction[b] = juce::jmin (bandChannelReduction[b][0], bandChannelReduction[b][1]);
        }
    }

    // A broadband reduction is held to 2.2 times the deepest band.
    float deepest = 0.0f, sum = 0.0f;
    for (auto r : bandReduction)
    {
        deepest = juce::jmin (deepest, r);
        sum += r;
    }
    bandScale = 2.2f * deepest - 0.01f > sum ? juce::jlimit (0.12f, 1.0f, 2.2f * deepest / sum) : 1.0f;

    const auto amount = juce::jlimit (0.0f, 1.0f, (bandwidth - 0.1f) / 1.4f);
    const auto applyQ = juce::jlimit (0.45f, 6.0f, 1.0f / (2.0f * std::sinh (0.3466f * juce::jmax (1.75f * (2.4f * amount + 0.6f) / 6.0f, 0.45f))));
    // The floor keeps the peak filter finite; -100 dB is silence here anyway.
    auto factorOf = [&] (float reductionDb)
    {
        const auto db = reductionDb * bandScale;
        return db <= -100.0f ? 1.0e-5f : std::pow (10.0f, db / 20.0f);
    };

    for (size_t b = 0; b < static_cast<size_t> (numSpectralBands); ++b)
    {
        if (linked)
            spectralApply[b].coefficients.set (Makers::makePeakFilter (processingRate, spectralCentres[b], applyQ, factorOf (bandReduction[b])));
        else
            for (size_t j = 0; j < 2; ++j)
                spectralApplyChannel[j][b].coefficients.set (
                    Makers::makePeakFilter (processingRate, spectralCentres[b], applyQ, factorOf (bandChannelReduction[b][j])));
    }

    for (int c = 0; c < k; ++c)
    {
        auto* x = ch[c];
        for (int i = 0; i < n; ++i)
        {
            auto y = x[i];
            for (size_t b = 0; b < static_cast<size_t> (numSpectralBands); ++b)
                y = linked ? spectralApply[b].process (c, y) : spectralApplyChannel[static_cast<size_t> (c)][b].process (y);
            x[i] = y;
        }
    }

    if (std::abs (weight) > 0.001f && k >= 2)
    {
        const std::array<float, 2> weights { weight > 0.0f ? 1.0f - weight : 1.0f, weight < 0.0f ? 1.0f + weight : 1.0f };
        for (int c = 0; c < k; ++c)
        {
            const auto* dry = spectralDry.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                ch[c][i] = dry[i] + (ch[c][i] - dry[i]) * weights[static_cast<size_t> (c)];
        }
    }

    gainReductionDb = deepest * bandScale;

    if (listen)
        for (int c = 0; c < k; ++c)
            juce::FloatVectorOperations::subtract (listenWork.getWritePointer (c), spectralDry.getReadPointer (c), ch[c], n);
}
} // namespace sorbel
