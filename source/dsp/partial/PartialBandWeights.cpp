/*
 * Turns a list of tracked partials and a set of bands into one signed weight per partial. Bands
 * are handled one after another: each scores the partials within its width, adds its scaled gain
 * to the best few and, when linked, to harmonics of the top one. Contributions of overlapping
 * bands sum in `weights`, so limiting waits until the last band is done.
 */
#include "dsp/partial/PartialBandWeights.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
void computePartialBandWeights (const std::array<PartialBand, partialBandCount>& bands, int maxPartialsPerBand,
                                const std::vector<PartialAnalyzer::Partial>& partials, std::vector<float>& weights,
                                const float* bandScale, std::vector<PartialBandCandidate>& candidates) noexcept
{
    const int count = static_cast<int> (partials.size());
    weights.assign (partials.size(), 0.0f);

    for (int b = 0; b < partialBandCount; ++b)
    {
        const auto& band = bands[(size_t) b];
        // Signed: a negative gain or scale yields negative weights, hence the magnitude test
        // below.
        const float s = (bandScale != nullptr ? bandScale[b] : 1.0f) * band.gain;
        if (! band.enabled || std::abs (s) < 1.0e-6f)
            continue;

        const float width = std::max (band.widthSemitones, 0.01f);
        const float centre = std::max (band.frequencyHz, 1.0f);

        // Ratios clearly outside the band's width (by 0.1 %, far beyond the logarithm's rounding)
        // need no logarithm to be turned away.
        const float highest = std::exp2 (width / 12.0f) * 1.001f, lowest = std::exp2 (-width / 12.0f) / 1.001f;

        candidates.clear();
        // Stopping at the capacity keeps push_back from reallocating, so the caller must reserve
        // beforehand; partials beyond it are dropped in list order, whatever their score.
        for (int i = 0; i < count && candidates.size() < candidates.capacity(); ++i)
        {
            const auto& partial = partials[(size_t) i];
            const float ratio = std::max (partial.frequencyHz, 1.0f) / centre;
            if (ratio > highest || ratio < lowest)
                continue;
            const float d = 12.0f * std::log2 (ratio);
            if (std::abs (d) > width)
                continue;

            // Partials above the centre are favoured by up to 35 %.
            const float window = (std::cos (juce::MathConstants<float>::pi * d / width) + 1.0f) * 0.5f;
            const float lean = 1.0f + 0.35f * juce::jlimit (0.0f, 1.0f, d / std::max (width, 1.0f));
            // The window is squared for ranking but applied once as weight: 6 semitones above the
            // centre of a 12-semitone band, window is 0.5, lean 1.175 and score about 0.29 times
            // the amplitude.
            candidates.push_back ({ i, partial.amplitude, window, window * window * partial.amplitude * lean });
        }

        if (candidates.empty())
            continue;

        std::sort (candidates.begin(), candidates.end(),
                   [] (const PartialBandCandidate& x, const PartialBandCandidate& y) { return x.score > y.score; });

        const int taken = std::min (std::max (maxPartialsPerBand, 0), static_cast<int> (candidates.size()));
        for (int c = 0; c < taken; ++c)
            weights[(size_t) candidates[(size_t) c].partialIndex] += s * candidates[(size_t) c].window;

        if (! band.harmonicLink || taken == 0)
            continue;

        // Relies on the sort above: entry 0 is the best-scored partial, not necessarily the
        // loudest.
        const float f0 = partials[(size_t) candidates[0].partialIndex].frequencyHz;
        auto nearHarmonic = [f0] (float f, int harmonic)
        {
            return std::abs (12.0f * std::log2 (std::max (f, 1.0e-6f) / (static_cast<float> (harmonic) * std::max (f0, 1.0e-6f)))) < 0.3f;
        };

        int nearAny = 0;
        for (const auto& partial : partials)
            for (int l = 2; l <= 8; ++l)
                if (nearHarmonic (partial.frequencyHz, l)) { ++nearAny; break; }

        if (nearAny == 0)
            continue;

        for (int l = 2; l <= 8; ++l)
        {
            int loudest = -1;
            float loudestAmplitude = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                const auto& partial = partials[(size_t) i];
                if (partial.amplitude > loudestAmplitude && nearHarmonic (partial.frequencyHz, l))
                {
                    loudest = i;
                    loudestAmplitude = partial.amplitude;
                }
            }
            // Falls 3 dB per harmonic: about 0.71 of s at the 2nd, 0.09 at the 8th. No window
            // applies, so partials outside the band's width are reached too.
            if (loudest >= 0)
                weights[(size_t) loudest] += s * std::pow (10.0f, -3.0f * static_cast<float> (l - 1) / 20.0f);
        }
    }

    // Limits the sums asymmetrically: 0.8 becomes 1.2, 2 becomes 1.5, and -3 becomes -1.
    for (auto& w : weights)
        w = w > 0.0f ? std::min (w, 1.0f) * 1.5f : std::max (w, -1.0f);
}
} // namespace sorbel
