/*
 * Turns band and cut settings into normalised filter sections, plus the tap table of a low-pass
 * split filter. Ordinary bands get a single section at the rate passed in. Steep types become
 * cascades from designSteepBanks, which serves two callers: one appends the sections to a list at
 * the caller's rate, the other stores them per band at four times the base rate. That second path
 * reads the applied settings and weights, so these must be in place before it runs. Nearly every
 * designer treats a rate of zero or less as nothing to design.
 */
#include "dsp/eq/EqStage.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
using Makers = juce::dsp::IIR::ArrayCoefficients<double>;

constexpr double pi = 3.14159265358979323846;

// Corner frequencies of the base-rate sections: at least 10 Hz, at most 0.49 of the rate.
double limitCorner (float frequencyHz, double rate) noexcept
{
    return frequencyHz < 10.0f ? 10.0 : std::min ((double) frequencyHz, 0.49 * rate);
}

// Q of pole pair i in a Butterworth filter of order 2n. With n = 1 it is 0.7071; with n = 2 the
// pairs get 0.541 and 1.307.
double butterworthQ (int i, int n) noexcept
{
    return 1.0 / (2.0 * std::cos ((2.0 * i + 1.0) * pi / (4.0 * n)));
}

// The tilt type also yields 0 here, so designSteepBanks must leave through its tilt branch before
// it divides by this length.
int cascadeLength (int type) noexcept
{
    switch (type)
    {
        case 3: return 1;
        case 4: return 2;
        case 5: return 4;
        case 6: return 8;
        case 8: case 10: return 2;
        case 9: case 11: return 4;
        default: return 0;
    }
}
} // namespace

double EqStage::gainFactor (double gainDb) noexcept
{
    return gainDb <= -100.0 ? 0.0 : std::pow (10.0, gainDb / 20.0);
}

// Falls from 3 at q = 0.1 to 1 at about q = 3.8 and stays there, so a wide tilt gets up to three
// times the set dB.
double EqStage::tiltGainScale (float q) noexcept
{
    const auto a = juce::jlimit (0.0, 1.0, ((double) q - 0.1) / 9.9);
    return std::max (3.0 * std::pow (0.05333333333333334, a), 1.0);
}

EqSection EqStage::designBandCoefficients (const EqBandSettings& band, double rate, int model) noexcept
{
    if (rate <= 0.0)
        return {};

    const auto f = limitCorner (band.frequencyHz, rate);

    // A peak of gain 1 has equal numerator and denominator, so a steep band passes unchanged
    // through its base-rate section.
    if (isSteepBandType (band.type))
        return EqSection::fromArray (Makers::makePeakFilter (rate, 1000.0, 0.7071, 1.0));

    const double g = band.gainDb;
    const double q = band.q;
    const double m = model == 2 ? 0.92 : (model == 3 ? 1.1 : 1.0);
    const bool shaping = model != 1 && model != linearModel;
    const auto a = gainFactor (g);

    if (band.type == 1 || band.type == 2)
    {
        // The shaping widens or narrows with the size of the gain, not its sign: q = 0.7 at +6 or
        // -6 dB gives 0.7 * 1.48 = 1.036 before the model factor.
        const auto shaped = shaping ? (std::abs (g) * 0.08 + 1.0) * q * m : q;
        const auto qs = juce::jlimit (0.25, 4.0, shaped);
        return EqSection::fromArray (band.type == 2 ? Makers::makeLowShelf (rate, f, qs, a)
                                                    : Makers::makeHighShelf (rate, f, qs, a));
    }

    // Boosts raise q by up to 8 % at +18 dB; cuts scale it by 0.85 near 0 dB up to 0.90 at -18 dB.
    // The step between the two falls at 0 dB, where the bell is flat anyway.
    const auto shaped = shaping ? q * (g < 0.0 ? 0.85 + std::abs (g) * 0.05 / 18.0 : 1.0 + g * 0.08 / 18.0) * m : q;
    return EqSection::fromArray (Makers::makePeakFilter (rate, f, juce::jlimit (0.15, 14.0, shaped), a));
}

// The rate is the one the sections will run at. Both arrays need room for the longest cascade, and
// lower for the tilt's 12 sections; upper is filled only for the peak types.
void EqStage::designSteepBanks (double rate, const EqBandSettings& band, float gainDb, EqSection* lower,
                                int& lowerCount, EqSection* upper, int& upperCount) noexcept
{
    lowerCount = upperCount = 0;
    if (rate <= 0.0 || ! isSteepBandType (band.type))
        return;

    const double g = gainDb;
    const double f = band.frequencyHz;
    const double q = band.q;

    if (band.type == tiltBandType)
    {
        const auto a = juce::jlimit (0.0, 1.0, (q - 0.1) / 9.9);
        const auto spread = 30.0 * std::pow (0.05333333333333334, a);
        const auto gain = gainFactor (g * tiltGainScale (band.q) / 12.0);

        for (int k = 0; k < 12; ++k)
        {
            // Corners sit at the centres of twelve equal slices of the spread, in octaves around
            // f. At q = 10 the spread is 1.6 octaves, so the first corner of a 1 kHz tilt is near
            // 602 Hz. The upper limit keeps the tangent below its pole at Nyquist.
            const auto corner = juce::jlimit (1.0, 0.49 * rate, f * std::exp2 (((k + 0.5) / 12.0 - 0.5) * spread));
            const auto t = std::tan (pi * corner / rate);
            // A first-order high shelf: gain 1 at DC and the section's share of the gain at
            // Nyquist.
            lower[k] = { (t + gain) / (t + 1.0), (t - gain) / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0 };
        }
        lowerCount = 12;
        return;
    }

    const int n = cascadeLength (band.type);
    const auto a = gainFactor (g);

    if (band.type <= 6)
    {
        // Half the band's width in octaves. At q = 0.7 it is 1.21, putting the edges of a 1 kHz
        // band near 431 and 2320 Hz.
        const auto d = juce::jlimit (0.25, 2.5, 0.85 / std::max (q, 0.2));
        auto lowEdge = f * std::exp2 (-d);
        lowEdge = lowEdge < 20.0 ? 20.0 : std::min (lowEdge, 0.49 * rate);
        // The upper edge stays below Nyquist even when the lower edge is pinned near it (only
        // reachable below about 21 kHz), where a cookbook shelf would lose its stability.
        const auto highEdge = std::min (std::max (1.1 * lowEdge, std::min (0.49 * rate, f * std::exp2 (d))), 0.499 * rate);
        // The lower cascade raises everything above its edge by the full gain and the upper one
        // takes it back, leaving a plateau between. Type 5 at +12 dB uses four shelves of +3 dB,
        // then four of -3 dB.
        const auto up = std::pow (a, 1.0 / n);
        const auto down = std::pow (a, -1.0 / n);

        for (int i = 0; i < n; ++i)
        {
            lower[i] = EqSection::fromArray (Makers::makeHighShelf (rate, lowEdge, butterworthQ (i, n), up));
            upper[i] = EqSection::fromArray (Makers::makeHighShelf (rate, highEdge, butterworthQ (i, n), down));
        }
        lowerCount = upperCount = n;
        return;
    }

    // At q = 0.7071 the scale is 1 and the shelf sections keep their plain Butterworth Qs.
    const auto s = juce::jlimit (0.6, 1.6, q / 0.7071);
    const auto corner = juce::jlimit (10.0, 0.49 * rate, f);
    const auto each = std::pow (a, 1.0 / n);
    for (int i = 0; i < n; ++i)
        lower[i] = EqSection::fromArray (band.type <= 9 ? Makers::makeHighShelf (rate, corner, s * butterworthQ (i, n), each)
                                                        : Makers::makeLowShelf (rate, corner, s * butterworthQ (i, n), each));
    lowerCount = n;
}

// Appends without clearing, so the caller decides whether the list starts empty. The band's gain
// is used without any weight.
void EqStage::buildSteepSectionList (double rate, const EqBandSettings& band, EqSectionList& out) noexcept
{
    std::array<EqSection, maxSteepSections> lower, upper;
    int lowerCount = 0, upperCount = 0;
    designSteepBanks (rate, band, band.gainDb, lower.data(), lowerCount, upper.data(), upperCount);
    for (int i = 0; i < lowerCount; ++i)
        out.append (lower[(size_t) i]);
    for (int i = 0; i < upperCount; ++i)
        out.append (upper[(size_t) i]);
}

void EqStage::designSteepSections (int band, double rate) noexcept
{
    auto& s = steep[(size_t) band];
    const auto& settings = appliedBands[(size_t) band];
    // Cleared first, so a disabled or non-steep band ends up with no sections.
    s.lowerCount = s.upperCount = 0;
    s.weightedDesigned = false;

    if (rate <= 0.0 || ! settings.enabled || ! isSteepBandType (settings.type))
        return;

    const auto r4 = 4.0 * rate;
    std::array<EqSection, maxSteepSections> lower, upper;

    auto store = [] (SteepBank& bank, const std::array<EqSection, maxSteepSections>& designed, int count)
    {
        for (int i = 0; i < count; ++i)
            bank.sections[(size_t) i] = EqSteepSection::from (designed[(size_t) i]);
    };

    designSteepBanks (r4, settings, settings.gainDb, lower.data(), s.lowerCount, upper.data(), s.upperCount);
    store (s.sharedLower, lower, s.lowerCount);
    store (s.sharedUpper, upper, s.upperCount);

    const auto w = appliedWeights[(size_t) band];
    if (std::abs (w) <= 1.0e-4f)
        return;

    // These counts can be dropped: they depend on type and rate, not gain, so they equal the
    // shared design's counts already stored.
    int lowerCount = 0, upperCount = 0;
    // A weight only ever reduces one side. With w = 0.5 the first pair gets half the dB gain and
    // the second all of it; with w = -1 the first gets all and the second none.
    designSteepBanks (r4, settings, settings.gainDb * std::min (1.0f - w, 1.0f), lower.data(), lowerCount, upper.data(), upperCount);
    store (s.firstLower, lower, lowerCount);
    store (s.firstUpper, upper, upperCount);
    designSteepBanks (r4, settings, settings.gainDb * std::min (1.0f + w, 1.0f), lower.data(), lowerCount, upper.data(), upperCount);
    store (s.secondLower, lower, lowerCount);
    store (s.secondUpper, upper, upperCount);
    s.weightedDesigned = true;
}

void EqStage::cutSectionsForSlope (int slopeDbPerOct, int& secondOrder, bool& firstOrder) noexcept
{
    struct Row { int minimumSlope, sections; bool first; };
    // Rows must stay in descending order because the first match wins: 18 gives one second-order
    // section plus a first-order one, and 6 falls through to the first-order section alone.
    static constexpr Row table[] = { { 128, 11, false }, { 96, 8, false }, { 72, 6, false }, { 64, 5, true },
                                     { 48, 4, false }, { 36, 3, false }, { 24, 2, false }, { 18, 1, true },
                                     { 12, 1, false } };
    for (const auto& row : table)
    {
        if (slopeDbPerOct >= row.minimumSlope)
        {
            secondOrder = row.sections;
            firstOrder = row.first;
            return;
        }
    }
    secondOrder = 0;
    firstOrder = true;
}

EqSection EqStage::designCutSection (bool highPass, float frequencyHz, double rate) noexcept
{
    if (rate <= 0.0)
        return {};

    const auto fc = limitCorner (frequencyHz, rate);
    const auto w = 2.0 * pi * fc / rate;
    const double q = 0.7071;
    const auto zeta = 1.0 / (2.0 * q);

    // The poles are the analogue ones mapped through the exponential, which avoids the bilinear
    // transform's frequency warping.
    const auto a1 = zeta <= 1.0 ? -2.0 * std::exp (-zeta * w) * std::cos (w * std::sqrt (1.0 - zeta * zeta))
                                : -2.0 * std::exp (-zeta * w) * std::cosh (w * std::sqrt (zeta * zeta - 1.0));
    const auto a2 = std::exp (-2.0 * zeta * w);

    const auto phi1 = std::pow (std::sin (w / 2.0), 2.0);
    const auto phi0 = 1.0 - phi1;
    // Squared denominator magnitudes at DC and Nyquist; p below is the same quantity at the
    // corner.
    const auto bigA0 = std::pow (1.0 + a1 + a2, 2.0);
    const auto bigA1 = std::pow (1.0 - a1 + a2, 2.0);
    const auto p = bigA0 * phi0 + bigA1 * phi1 - 16.0 * a2 * phi0 * phi1;

    if (highPass)
    {
        // Two zeros at DC, scaled so the magnitude at the corner equals q, about -3 dB.
        const auto b0 = std::sqrt (std::max (p, 0.0)) * q / std::max (4.0 * phi1, 1.0e-12);
        return { b0, -2.0 * b0, b0, a1, a2 };
    }

    // The numerator is matched to gain 1 at DC and to q at the corner. The clamp keeps the square
    // root below real.
    const auto bigB1 = std::max ((p * q * q - bigA0 * phi0) / std::max (phi1, 1.0e-12), 0.0);
    const auto b0 = (std::sqrt (bigA0) + std::sqrt (bigB1)) / 2.0;
    return { b0, std::sqrt (bigA0) - b0, 0.0, a1, a2 };
}

EqSection EqStage::designCutFirstOrder (bool highPass, float frequencyHz, double rate) noexcept
{
    if (rate <= 0.0)
        return {};

    const auto fc = limitCorner (frequencyHz, rate);
    const auto p = std::exp (-2.0 * pi * fc / rate);
    // Nyquist over the corner. Both branches match the analogue first-order magnitude at Nyquist:
    // o / u for the high-pass, 1 / u for the low-pass, which also has gain 1 at DC.
    const auto o = rate / (2.0 * fc);
    const auto u = std::sqrt (o * o + 1.0);

    if (highPass)
    {
        const auto v = (1.0 + p) * o / (2.0 * u);
        return { v, -v, 0.0, -p, 0.0 };
    }

    const auto m = (1.0 + p) / u;
    return { (m + 1.0 - p) / 2.0, (1.0 - p - m) / 2.0, 0.0, -p, 0.0 };
}

// Writes splitTapCount taps, or leaves them untouched when the rate is not positive.
void EqStage::designSplitFilter (double rate, float* taps) noexcept
{
    if (rate <= 0.0)
        return;

    const auto fc = std::min (0.45 * rate, 800.0) / rate;
    const int centre = splitDelaySamples;
    double taps64[splitTapCount];
    double sum = 0.0;

    for (int i = 0; i < splitTapCount; ++i)
    {
        const auto x = (double) (i - centre);
        // The centre tap takes the sinc's limit, since the formula would divide zero by zero
        // there. The sinc is centred on splitDelaySamples and the Hann window on the middle tap,
        // so the two must coincide for symmetric taps.
        const auto ideal = i == centre ? 2.0 * fc : std::sin (2.0 * pi * fc * x) / (pi * x);
        taps64[i] = ideal * (0.5 - 0.5 * std::cos (2.0 * pi * i / (splitTapCount - 1)));
        sum += taps64[i];
    }

    // Dividing by the sum gives the filter a gain of 1 at DC.
    for (int i = 0; i < splitTapCount; ++i)
        taps[i] = (float) (taps64[i] / sum);
}
} // namespace sorbel
