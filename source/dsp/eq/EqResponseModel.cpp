/*
 * Computes the EQ's magnitude in two steps. prepareEvaluation resolves the snapshot for one rate
 * and view into designed sections, leaving out bands that do not count; Evaluation::magnitudeAt
 * then multiplies the linear magnitudes of cuts and bands at one frequency. The second step reads
 * only the prepared values, so one preparation serves any number of frequencies.
 */
#include "dsp/eq/EqResponseModel.h"

#include "dsp/eq/EqStage.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
// A weight takes gain away from one side and leaves the other whole. For a left/right band with
// weight 0.4, the left view gives 0.6, the right view min (1.4, 1) = 1 and the average 0.8; the
// mid and side views leave it out.
double EqResponseModel::viewFactor (float weight, bool bandMidSide, int channelView) noexcept
{
    const double w = weight;
    // A band with practically no weight counts fully in every view, as does any band when the view
    // is ignoreWeights or out of range.
    if (channelView < 0 || channelView > averageView || std::abs (w) <= 0.001)
        return 1.0;

    double factor = -1.0;
    switch (channelView)
    {
        // Unweighted bands have already returned 1, so what gets here is weighted and not common
        // to both channels.
        case commonPart: return -1.0;
        case midView:    factor = bandMidSide ? std::min (1.0 - w, 1.0) : -1.0; break;
        case leftView:   factor = bandMidSide ? -1.0 : std::min (1.0 - w, 1.0); break;
        case rightView:  factor = bandMidSide ? -1.0 : std::min (1.0 + w, 1.0); break;
        case sideView:   factor = bandMidSide ? std::min (1.0 + w, 1.0) : -1.0; break;
        case averageView: return 1.0 - 0.5 * std::abs (w);
        default: break;
    }
    // A factor of almost zero becomes -1 as well, so callers need only test the sign.
    return factor > 0.001 ? factor : -1.0;
}

// At the cutoff x is 1 and each pair gives about 0.7071, or -3 dB, so two pairs give about 0.5.
// With no pairs the power is 1 and only the first-order section counts.
double EqResponseModel::cutMagnitude (bool highPass, double cutoffHz, int sections, bool firstOrder,
                                      double frequencyHz) noexcept
{
    if (cutoffHz <= 0.0 || frequencyHz <= 0.0)
        return 1.0;

    const auto x = frequencyHz / cutoffHz;
    const auto x2 = x * x;
    const auto d = std::max (std::sqrt ((1.0 - x2) * (1.0 - x2) + x2 / 0.49999041), 1.0e-30);
    auto result = std::pow ((highPass ? x2 : 1.0) / d, (double) sections);
    if (firstOrder)
        result *= (highPass ? x : 1.0) / std::sqrt (x2 + 1.0);
    return result;
}

void EqResponseModel::prepareEvaluation (double sampleRate, bool includeCuts, int channelView,
                                         Evaluation& out) const noexcept
{
    out.sampleRate = sampleRate;
    out.active = active;
    out.count = 0;

    // Keeps the cutoff between 10 Hz and just under Nyquist: at 48 kHz, 5 Hz becomes 10 and 30 kHz
    // becomes 23520.
    auto limitCut = [sampleRate] (float hz) { return hz < 10.0f ? 10.0 : std::min ((double) hz, 0.49 * sampleRate); };
    out.lowCut = includeCuts && lowCutEnabled && (lowCutSections >= 1 || lowCutFirstOrder);
    out.highCut = includeCuts && highCutEnabled && (highCutSections >= 1 || highCutFirstOrder);
    out.lowCutHz = limitCut (lowCutFrequencyHz);
    out.highCutHz = limitCut (highCutFrequencyHz);
    out.lowCutSections = lowCutSections;
    out.highCutSections = highCutSections;
    out.lowCutFirstOrder = lowCutFirstOrder;
    out.highCutFirstOrder = highCutFirstOrder;

    if (! active)
        return;

    const auto rate4 = 4.0 * sampleRate;
    for (int k = 0; k < numBands; ++k)
    {
        const auto& source = bands[(size_t) k];
        if (! source.enabled)
            continue;

        const auto factor = viewFactor (weights[(size_t) k], midSide[(size_t) k], channelView);
        // Entries are packed, so an entry's index need not be its band number; the rate below is
        // therefore chosen by k.
        if (factor < 0.0)
            continue;

        auto band = source;
        // The factor scales decibels, not linear gain: 6 dB at a factor of 0.6 counts as 3.6 dB.
        // The band is a copy, so the snapshot keeps its gain.
        band.gainDb = (float) (source.gainDb * factor);

        auto& entry = out.bands[(size_t) out.count++];
        entry.atFourTimesTheRate = k >= 3;
        entry.section = EqStage::designBandCoefficients (band, entry.atFourTimesTheRate ? rate4 : sampleRate, model);
        entry.trim = band.type == tiltBandType ? EqStage::gainFactor (-band.gainDb * EqStage::tiltGainScale (band.q) / 2.0) : 1.0;
        entry.steep = isSteepBandType (band.type);
        // The caller may reuse an Evaluation, so sections from an earlier design are removed
        // first.
        entry.steepSections.clear();
        // Designed at four times the rate for every band, including 0 to 2, which is why
        // magnitudeAt pairs these sections with atFourTimes.
        if (entry.steep)
            EqStage::buildSteepSectionList (rate4, band, entry.steepSections);
    }
}

double EqResponseModel::Evaluation::magnitudeAt (double f) const noexcept
{
    if (! active)
        return 1.0;

    double m = 1.0;
    if (lowCut)
        m = cutMagnitude (true, lowCutHz, lowCutSections, lowCutFirstOrder, f);
    if (highCut)
        m *= cutMagnitude (false, highCutHz, highCutSections, highCutFirstOrder, f);

    if (count == 0)
        return m;

    const auto rate4 = 4.0 * sampleRate;
    // Held just under each rate's Nyquist frequency, 23952 Hz at 48 kHz. Above that, base-rate
    // sections keep their last value while the cuts still follow f.
    const auto atRate = EqSection::Rotation::at (std::min (f, 0.499 * sampleRate), sampleRate);
    const auto atFourTimes = EqSection::Rotation::at (std::min (f, 0.499 * rate4), rate4);

    for (int i = 0; i < count; ++i)
    {
        const auto& band = bands[(size_t) i];
        m *= band.section.magnitudeAt (band.atFourTimesTheRate ? atFourTimes : atRate) * band.trim;
        if (band.steep)
            m *= band.steepSections.magnitudeAt (atFourTimes);
    }
    return m;
}

// Designs all sections again on each call, which suits single frequencies; for a whole curve,
// prepare one Evaluation and reuse it.
double EqResponseModel::magnitudeAt (float frequencyHz, double sampleRate, bool includeCuts,
                                     int channelView) const noexcept
{
    Evaluation evaluation;
    prepareEvaluation (sampleRate, includeCuts, channelView, evaluation);
    return evaluation.magnitudeAt (frequencyHz);
}
} // namespace sorbel
