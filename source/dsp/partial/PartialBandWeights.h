#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/partial/PartialAnalyzer.h"

/** One band of a partial resynthesis stage as its owner sets it: a raised-cosine window in
    semitones around frequencyHz that adds `gain` to the weight of the partials under it. */
namespace sorbel
{
struct PartialBand
{
    bool enabled = false;
    float frequencyHz = 1000.0f;
    float gain = 0.0f;            // weight added at the band centre, signed; -1 cancels
    float widthSemitones = 2.0f;  // half-width of the window
    bool harmonicLink = false;    // also weights the harmonics 2..8 of the band's top partial
};

/** Scratch record of the weight computation. */
struct PartialBandCandidate
{
    std::int32_t partialIndex;
    float amplitude;
    float window;
    float score;
};

inline constexpr int partialBandCount = 20;

/** The weight of every partial (-1 cancels, 0 leaves alone, up to 1.5 raises) from the bands:
    each band weights at most maxPartialsPerBand partials under its window, those with the
    highest windowed amplitude first. bandScale (20 factors of the bands' gains) may be null.
    weights is resized to the partial count; both vectors must have the capacity for it so that
    nothing allocates. Any thread. */
void computePartialBandWeights (const std::array<PartialBand, partialBandCount>& bands, int maxPartialsPerBand,
                                const std::vector<PartialAnalyzer::Partial>& partials, std::vector<float>& weights,
                                const float* bandScale, std::vector<PartialBandCandidate>& candidates) noexcept;
} // namespace sorbel
