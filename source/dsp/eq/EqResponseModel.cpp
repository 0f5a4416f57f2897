#include "dsp/eq/EqResponseModel.h"

#include "dsp/eq/EqStage.h"

#include <algorithm>
#include <cmath>

double EqResponseModel::viewFactor (float weight, bool bandMidSide, int channelView) noexcept
{
    const double w = weight;
    if (channelView < 0 || channelView > averageView || std::abs (w) <= 0.001)
        return 1.0;

    double factor = -1.0;
    switch (channelView)
    {
        case commonPart: return -1.0;
        case midView:    factor = bandMidSide ? std::min (1.0 - w, 1.0) : -1.0; break;
        case leftView:   factor = bandMidSide ? -1.0 : std::min (1.0 - w, 1.0); break;
        case rightView:  factor = bandMidSide ? -1.0 : std::min (1.0 + w, 1.0); break;
        case sideView:   factor = bandMidSide ? std::min (1.0 + w, 1.0) : -1.0; break;
        case averageView: return 1.0 - 0.5 * std::abs (w);
        default: break;
    }
    return factor > 0.001 ? factor : -1.0;
}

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

double EqResponseModel::magnitudeAt (float frequencyHz, double sampleRate, bool includeCuts,
                                     int channelView) const noexcept
{
    if (! active)
        return 1.0;

    const double f = frequencyHz;
    double m = 1.0;

    if (includeCuts)
    {
        auto limitCut = [sampleRate] (float hz) { return hz < 10.0f ? 10.0 : std::min ((double) hz, 0.49 * sampleRate); };

        if (lowCutEnabled && (lowCutSections >= 1 || lowCutFirstOrder))
            m = cutMagnitude (true, limitCut (lowCutFrequencyHz), lowCutSections, lowCutFirstOrder, f);
        if (highCutEnabled && (highCutSections >= 1 || highCutFirstOrder))
            m *= cutMagnitude (false, limitCut (highCutFrequencyHz), highCutSections, highCutFirstOrder, f);
    }

    const auto rate4 = 4.0 * sampleRate;
    EqSectionList steep;

    for (int k = 0; k < numBands; ++k)
    {
        const auto& source = bands[(size_t) k];
        if (! source.enabled)
            continue;

        const auto factor = viewFactor (weights[(size_t) k], midSide[(size_t) k], channelView);
        if (factor < 0.0)
            continue;

        auto band = source;
        band.gainDb = (float) (source.gainDb * factor);

        const auto bandRate = k < 3 ? sampleRate : rate4;
        m *= EqStage::designBandCoefficients (band, bandRate, model).magnitudeAt (std::min (f, 0.499 * bandRate), bandRate);

        if (band.type == tiltBandType)
            m *= EqStage::gainFactor (-band.gainDb * EqStage::tiltGainScale (band.q) / 2.0);

        if (isSteepBandType (band.type))
        {
            steep.clear();
            EqStage::buildSteepSectionList (rate4, band, steep);
            m *= steep.magnitudeAt (band.type == tiltBandType ? std::min (f, 0.499 * rate4) : f, rate4);
        }
    }

    return m;
}
