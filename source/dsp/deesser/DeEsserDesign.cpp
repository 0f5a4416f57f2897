// Filter design of the de-esser unit: run by the core before a block whenever a setting that
// shapes the filters changed, and by a phase change. Nothing here allocates.

#include "dsp/deesser/DeEsserStage.h"

#include <cmath>

namespace sorbel
{
namespace
{
using sorbel::deesser::Makers;

constexpr float butterworthQ = 0.7071f;

// Detection cascade length and Butterworth order of the split filters, by mode; 0 for the modes
// that have neither (PEAK, the shelves, SP ADAPT).
int cascadeLengthOf (int mode) noexcept
{
    switch (mode)
    {
        case 6: return 1; // PEAK 12
        case 1: return 2; // PEAK 24
        case 2: return 4; // PEAK 48
        case 3: return 8; // PEAK 96
        case 7: return 8; // PEAK 128
        default: return 0;
    }
}

// Mode 7 is the one case where the two orders differ: detection runs eight sections, while each
// split filter is of order 11.
int crossoverOrderOf (int mode) noexcept
{
    return mode == 7 ? 11 : cascadeLengthOf (mode);
}

// Turns a width in octaves into a Q: 1 octave gives about 1.41. A width of zero would divide by
// zero, so callers clamp it first.
float bandQFromOctaves (float octaves) noexcept
{
    return 1.0f / (2.0f * std::sinh (0.3466f * octaves));
}
} // namespace

void DeEsserStage::designFilters() noexcept
{
    // Leaves designDirty set, so the next block tries again.
    if (processingRate <= 0.0f)
        return;

    const double rate = processingRate;
    const auto nyquistLimit = 0.45f * processingRate;
    const auto f = juce::jlimit (20.0f, nyquistLimit, frequencyHz);

    for (auto& section : lowPair)
        section.coefficients.set (Makers::makeLowPass (rate, f, butterworthQ));

    auto octaves = juce::jmax (bandwidth, 0.1f);
    if (mode == 4 || mode == 8)
        octaves = juce::jmax (octaves, 0.7f);
    auto q = juce::jlimit (0.5f, 8.0f, bandQFromOctaves (octaves));
    // Phase 0 narrows the detection band: a Q of 1.41 becomes about 1.98.
    if (phaseInEffect == 0)
        q = juce::jmin (1.4f * q, 12.0f);
    band.coefficients.set (Makers::makeBandPass (rate, f, q));

    // This length also steers processCore: 0 selects the single band filter, anything else the
    // cascades and, outside LIN, applySplit.
    detectionLength = cascadeLengthOf (mode);
    if (detectionLength > 0)
    {
        // The edges follow the unclamped frequency; the lower bound wins when they cross.
        const auto half = juce::jmax (bandwidth, 0.1f) * 0.5f;
        const auto edgeLimit = 0.49f * processingRate;
        // Half the width lies on each side: 8000 Hz at 1 octave gives edges near 5657 and 11314
        // Hz.
        const auto lo = juce::jlimit (20.0f, edgeLimit, frequencyHz * std::pow (2.0f, -half));
        const auto hi = juce::jmax (lo + 1.0f, juce::jmin (frequencyHz * std::pow (2.0f, half), edgeLimit));

        for (int s = 0; s < detectionLength; ++s)
        {
            detectHighPass[static_cast<size_t> (s)].coefficients.set (Makers::makeHighPass (rate, lo, butterworthQ));
            // Because hi is at least lo + 1, it can pass edgeLimit; this second limit keeps the
            // design below Nyquist.
            detectLowPass[static_cast<size_t> (s)].coefficients.set (Makers::makeLowPass (rate, juce::jmin (hi, 0.499f * processingRate), butterworthQ));
        }

        // Split filters: one Butterworth of order g per pass, run twice (Linkwitz-Riley 2g).
        const auto g = crossoverOrderOf (mode);
        // With an odd order the squared low and high passes cancel at the edge when added, so
        // applySplit negates the high side.
        splitOddOrder = (g % 2) != 0;
        const auto pairs = g / 2;
        // Order 11 makes five pairs and one first-order section, six in all. Two passes with
        // separate states therefore need twelve states per split.
        splitSections = pairs + (splitOddOrder ? 1 : 0);

        // Splits 0 and 1 divide the input at lo, 2 and 3 divide the upper part at hi. Splits 4 and
        // 5 pass the low part through the hi crossover too, giving it the same phase shift so that
        // the parts add up. Even indices are low-pass.
        const float edges[numSplits] = { lo, lo, hi, hi, hi, hi };
        for (int split = 0; split < numSplits; ++split)
        {
            const bool lowPass = (split % 2) == 0;
            const auto edge = juce::jmin (edges[split], 0.499f * processingRate);
            auto& sections = splitCoefficients[static_cast<size_t> (split)];

            for (int k = 0; k < pairs; ++k)
            {
                // Butterworth pole angles: order 2 gives pi/4 and a Q of 0.707. Odd orders leave
                // one real pole to the first-order section below.
                const auto theta = splitOddOrder ? (k + 1) * juce::MathConstants<double>::pi / g
                                                 : (2 * k + 1) * juce::MathConstants<double>::pi / (2.0 * g);
                const auto sectionQ = static_cast<float> (1.0 / (2.0 * std::cos (theta)));
                sections[static_cast<size_t> (k)].set (lowPass ? Makers::makeLowPass (rate, edge, sectionQ)
                                                                : Makers::makeHighPass (rate, edge, sectionQ));
            }

            if (splitOddOrder)
                sections[static_cast<size_t> (pairs)].set (lowPass ? Makers::makeFirstOrderLowPass (rate, edge)
                                                                    : Makers::makeFirstOrderHighPass (rate, edge));
        }
    }

    designSpectralBands();
    // The same condition under which processCore convolves with the taps, so entering it requires
    // a new design.
    if (phaseInEffect == 2 && isPeakFamily (mode))
        designLinearPhaseBand();

    designDirty = false;
}

void DeEsserStage::designSpectralBands() noexcept
{
    if (processingRate <= 0.0f)
        return;

    const auto amount = juce::jlimit (0.0f, 1.0f, (bandwidth - 0.1f) / 1.4f);
    // processSpectral derives its filter Q from this same span formula; change both together.
    const auto span = 2.4f * amount + 0.6f;
    const auto top = 0.45f * processingRate;
    const auto middle = juce::jlimit (60.0f, 0.95f * top, frequencyHz);
    const auto lowest = juce::jlimit (40.0f, top, middle * std::pow (2.0f, -span * 0.5f));
    const auto highest = juce::jmax (1.05f * lowest, juce::jmin (middle * std::pow (2.0f, span * 0.5f), top));
    // Six equal ratios lead from lowest to highest: 4000 to 8000 Hz gives a step of about 1.122.
    const auto step = std::pow (highest / lowest, 1.0f / 6.0f);
    const auto q = juce::jlimit (0.5f, 6.5f, bandQFromOctaves (juce::jmax (1.6f * span / 6.0f, 0.45f)));

    auto centre = lowest;
    for (int b = 0; b < numSpectralBands; ++b)
    {
        // Kept because processSpectral places its peak filters on these centres every block.
        spectralCentres[static_cast<size_t> (b)] = centre;
        spectralAnalysis[static_cast<size_t> (b)].coefficients.set (Makers::makeBandPass (processingRate, centre, q));
        centre *= step;
    }
}

void DeEsserStage::designLinearPhaseBand() noexcept
{
    // Resizing here would allocate, so the buffer must already have its full size.
    if (linearPhaseTaps.size() != static_cast<size_t> (numLinearPhaseTaps))
        return;

    // A Hann-windowed ideal band-pass of unity pass-band gain, centred on the middle tap.
    const auto half = juce::jmax (static_cast<double> (bandwidth), 0.1) * 0.5;
    const auto nyquist = juce::jmax (static_cast<double> (processingRate), 1.0) * 0.5;
    const auto lo = juce::jlimit (10.0, 0.98 * nyquist, frequencyHz * std::pow (2.0, -half));
    const auto hi = juce::jmax (1.02 * lo, juce::jmin (0.99 * nyquist, frequencyHz * std::pow (2.0, half)));
    const auto u = hi / nyquist;
    const auto o = lo / nyquist;
    constexpr auto pi = juce::MathConstants<double>::pi;

    auto sinc = [] (double x)
    {
        // The middle tap has x = 0, where the quotient would be 0/0.
        return std::abs (x) < 1.0e-9 ? 1.0 : std::sin (pi * x) / (pi * x);
    };

    for (int i = 0; i < numLinearPhaseTaps; ++i)
    {
        const auto k = static_cast<double> (i - linearPhaseDelay);
        const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * i / linearPhaseHistoryLength);
        // The difference of two low-passes, symmetric about linearPhaseDelay. That tap reads the
        // very sample detectLinearPhase writes back as the delayed input, so the band can be
        // subtracted in step.
        linearPhaseTaps[static_cast<size_t> (i)] = static_cast<float> (window * (u * sinc (u * k) - o * sinc (o * k)));
    }
}

float DeEsserStage::reductionFloorDb() const noexcept
{
    // A gain of 0.1 gives -20 dB; a gain at or near zero skips the logarithm.
    if (maxReductionGain > 1.0e-6f)
        return juce::jmax (-100.0f, 20.0f * std::log10 (maxReductionGain));
    return -96.0f;
}
} // namespace sorbel
