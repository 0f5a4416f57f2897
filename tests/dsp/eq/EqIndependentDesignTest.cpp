// Every band type's drawn response against a design written out here from the audio-EQ cookbook
// and the EQ's own rules (Q shaping per model, the steep cascades' edges and Butterworth Qs, the
// tilt's twelve first-order shelves and trim), evaluated with complex arithmetic of its own. The
// response-truth test ties what the EQ does to the drawn curve; this ties the curve to the design.
// Also the matched cut sections against the same formulas written out, and the response floor.

#include "dsp/eq/EqTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test::eq;

constexpr double pi = 3.14159265358979323846;

struct Biquad
{
    double b0, b1, b2, a0, a1, a2;

    double magnitudeAt (double f, double rate) const
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
        return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
    }
};

// The cookbook sections; gainDb is the section's own gain (A = 10^(gainDb/40)).
Biquad peak (double rate, double f, double q, double gainDb)
{
    const auto a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * f / rate, alpha = std::sin (w) / (2.0 * q);
    return { 1.0 + alpha * a, -2.0 * std::cos (w), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos (w), 1.0 - alpha / a };
}

Biquad shelf (bool high, double rate, double f, double q, double gainDb)
{
    const auto a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w);
    const auto beta = std::sqrt (a) * std::sin (w) / q;  // 2 sqrt(A) alpha
    if (high)
        return { a * ((a + 1) + (a - 1) * c + beta), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - beta),
                 (a + 1) - (a - 1) * c + beta, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - beta };
    return { a * ((a + 1) - (a - 1) * c + beta), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - beta),
             (a + 1) + (a - 1) * c + beta, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - beta };
}

// The magnitude a lone band in slot 0 draws at frequency f, designed from its definition.
double expectedMagnitude (const EqBandSettings& band, int model, double rate, double f)
{
    const double g = band.gainDb, q = band.q;
    const auto type = band.type;
    const bool shaped = model != 1 && model != 4;
    const auto modelFactor = model == 2 ? 0.92 : model == 3 ? 1.1 : 1.0;
    const auto corner = band.frequencyHz < 10.0f ? 10.0 : std::min<double> (band.frequencyHz, 0.49 * rate);
    const auto at = std::min (f, 0.499 * rate);

    if (type == 0)
    {
        const auto shapedQ = shaped ? q * (g < 0 ? 0.85 + std::abs (g) * 0.05 / 18.0 : 1.0 + g * 0.08 / 18.0) * modelFactor : q;
        return peak (rate, corner, std::clamp (shapedQ, 0.15, 14.0), g).magnitudeAt (at, rate);
    }
    if (type == 1 || type == 2)
    {
        const auto shapedQ = shaped ? (std::abs (g) * 0.08 + 1.0) * q * modelFactor : q;
        return shelf (type == 1, rate, corner, std::clamp (shapedQ, 0.25, 4.0), g).magnitudeAt (at, rate);
    }

    // Steep types: designed and drawn at four times the rate; the base-rate section is neutral.
    const auto r4 = 4.0 * rate;
    double m = 1.0;
    auto butterworthQ = [] (int i, int n) { return 1.0 / (2.0 * std::cos ((2 * i + 1) * pi / (4.0 * n))); };

    if (type >= 3 && type <= 6)
    {
        const int n = type == 3 ? 1 : type == 4 ? 2 : type == 5 ? 4 : 8;
        const auto d = std::clamp (0.85 / std::max (q, 0.2), 0.25, 2.5);
        auto lower = band.frequencyHz * std::pow (2.0, -d);
        lower = lower < 20.0 ? 20.0 : std::min (lower, 0.49 * r4);
        const auto upper = std::max (1.1 * lower, std::min (0.49 * r4, band.frequencyHz * std::pow (2.0, d)));
        for (int i = 0; i < n; ++i)
            m *= shelf (true, r4, lower, butterworthQ (i, n), g / n).magnitudeAt (f, r4)
                 * shelf (true, r4, upper, butterworthQ (i, n), -g / n).magnitudeAt (f, r4);
    }
    else if (type >= 8)
    {
        const int n = type == 8 || type == 10 ? 2 : 4;
        const auto s = std::clamp (q / 0.7071, 0.6, 1.6);
        const auto fc = std::clamp<double> (band.frequencyHz, 10.0, 0.49 * r4);
        for (int i = 0; i < n; ++i)
            m *= shelf (type <= 9, r4, fc, s * butterworthQ (i, n), g / n).magnitudeAt (f, r4);
    }
    else
    {
        const auto a = std::clamp ((q - 0.1) / 9.9, 0.0, 1.0);
        const auto spread = 30.0 * std::pow (0.05333333333333334, a);
        const auto k = std::max (3.0 * std::pow (0.05333333333333334, a), 1.0);
        const auto top = std::pow (10.0, g * k / 12.0 / 20.0);
        const auto z1 = std::polar (1.0, -2.0 * pi * std::min (f, 0.499 * r4) / r4);
        for (int i = 0; i < 12; ++i)
        {
            const auto fk = std::clamp (band.frequencyHz * std::pow (2.0, ((i + 0.5) / 12.0 - 0.5) * spread), 1.0, 0.49 * r4);
            const auto t = std::tan (pi * fk / r4);
            m *= std::abs (((t + top) + (t - top) * z1) / ((t + 1.0) + (t - 1.0) * z1));
        }
        m *= std::pow (10.0, -g * k / 2.0 / 20.0);
    }
    return m;
}

struct DesignCase
{
    int model, type;
    float frequencyHz, gainDb, q;
};

std::vector<DesignCase> designTable()
{
    std::vector<DesignCase> cases;
    for (int model = 0; model <= 4; ++model)
        for (int type = 0; type < 12; ++type)
            for (const float frequency : { 60.0f, 1000.0f, 12000.0f })
                for (const float gain : { 12.0f, -9.0f })
                    for (const float q : { 0.5f, 3.0f })
                        if (model == 0 || type <= 2)  // the models differ in the base-rate bands only
                            cases.push_back ({ model, type, frequency, gain, q });
    return cases;
}

class EqIndependentDesign : public ::testing::TestWithParam<DesignCase> {};

// The drawn levels are floats in dB.
constexpr double designToleranceDb = 1.0e-3;

TEST_P (EqIndependentDesign, DrawnResponseIsTheBandTypesOwnDesign)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    auto eq = makeEq (rate, 2, c.model);
    const EqBandSettings band { c.frequencyHz, c.gainDb, c.q, true, c.type };
    setOnlyBand (*eq, 0, band);

    std::vector<float> frequencies;
    for (double f = 20.0; f < 0.49 * rate; f *= std::pow (2.0, 1.0 / 6.0))
        frequencies.push_back (static_cast<float> (f));
    std::vector<float> drawn (frequencies.size());
    eq->computeResponseDb (frequencies.data(), drawn.data(), static_cast<int> (frequencies.size()), rate, false, -1);

    for (size_t i = 0; i < frequencies.size(); ++i)
        ASSERT_NEAR (drawn[i], 20.0 * std::log10 (expectedMagnitude (band, c.model, rate, frequencies[i])), designToleranceDb)
            << typeNames[c.type] << " model " << c.model << " " << c.frequencyHz << " Hz " << c.gainDb << " dB q " << c.q
            << ", at " << frequencies[i] << " Hz";
}

INSTANTIATE_TEST_SUITE_P (EveryBandType, EqIndependentDesign, ::testing::ValuesIn (designTable()),
                          [] (const auto& p)
                          {
                              const auto& c = p.param;
                              return std::string (typeNames[c.type]) + "_m" + std::to_string (c.model) + "_"
                                     + std::to_string (static_cast<int> (c.frequencyHz)) + "Hz_" + (c.gainDb > 0 ? "boost" : "cut")
                                     + (c.q < 1.0f ? "_wide" : "_narrow");
                          });

//==================================================================================================
// The matched cut sections, written out: the pole pair of Q 0.7071 at the corner, the zeros
// chosen so that the magnitude meets the analog prototype at DC and at the corner.
struct Matched
{
    double b0, b1, b2, a1, a2;

    double magnitudeAt (double f, double rate) const
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
        return std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
    }
};

Matched matchedCut (bool highPass, double fc, double rate)
{
    constexpr double q = 0.7071;
    const auto w = 2.0 * pi * fc / rate, zeta = 1.0 / (2.0 * q);
    const auto a1 = zeta <= 1.0 ? -2.0 * std::exp (-zeta * w) * std::cos (w * std::sqrt (1.0 - zeta * zeta))
                                : -2.0 * std::exp (-zeta * w) * std::cosh (w * std::sqrt (zeta * zeta - 1.0));
    const auto a2 = std::exp (-2.0 * zeta * w);
    const auto phi1 = std::pow (std::sin (w / 2.0), 2.0), phi0 = 1.0 - phi1;
    const auto big0 = std::pow (1.0 + a1 + a2, 2.0), big1 = std::pow (1.0 - a1 + a2, 2.0);
    const auto p = big0 * phi0 + big1 * phi1 - 16.0 * a2 * phi0 * phi1;
    if (highPass)
    {
        const auto b0 = std::sqrt (std::max (p, 0.0)) * q / std::max (4.0 * phi1, 1.0e-12);
        return { b0, -2.0 * b0, b0, a1, a2 };
    }
    const auto bigB1 = std::max ((p * q * q - big0 * phi0) / std::max (phi1, 1.0e-12), 0.0);
    const auto b0 = (std::sqrt (big0) + std::sqrt (bigB1)) / 2.0;
    return { b0, std::sqrt (big0) - b0, 0.0, a1, a2 };
}

// The analog Butterworth pair at x = f / fc.
double prototype (bool highPass, double x)
{
    return (highPass ? x * x : 1.0) / std::sqrt ((1.0 - x * x) * (1.0 - x * x) + x * x / 0.49999041);
}

// The matched low-pass at Nyquist over the analog prototype, for corners far below Nyquist.
constexpr double matchedLowPassNyquistExcessDb = 3.073;

TEST (EqIndependentDesign, CutSectionsAreTheMatchedDesignThatMeetsThePrototypeAtDcAndTheCorner)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const float fc : { 25.0f, 1000.0f, 9000.0f })
            for (const bool highPass : { true, false })
            {
                const auto section = EqStage::designCutSection (highPass, fc, rate);
                const auto reference = matchedCut (highPass, fc, rate);
                for (double f = 5.0; f < 0.5 * rate; f *= std::pow (2.0, 1.0 / 12.0))
                    ASSERT_NEAR (section.magnitudeAt (f, rate), reference.magnitudeAt (f, rate), 1.0e-9 + 1.0e-7 * reference.magnitudeAt (f, rate))
                        << (highPass ? "high-pass " : "low-pass ") << fc << " Hz at " << rate << ", " << f << " Hz";

                // Where the design meets the prototype: DC and the corner (|H| = Q there).
                EXPECT_NEAR (section.magnitudeAt (fc, rate), 0.7071, 1.0e-9);
                EXPECT_NEAR (section.magnitudeAt (0.0, rate), highPass ? 0.0 : 1.0, 1.0e-9);

                // Nyquist is not matched: there the low-pass keeps sqrt (B1 / A1) of the formulas
                // above and the high-pass 4 b0 / sqrt (A1). For corners far below Nyquist that puts
                // the low-pass about 3.07 dB above the prototype (whose -40 dB/decade it follows
                // otherwise); the high-pass stays within 0.1 dB of it.
                const auto x = (rate / 2.0) / fc;
                const auto nyquist = reference.magnitudeAt (rate / 2.0, rate);
                EXPECT_NEAR (section.magnitudeAt (rate / 2.0, rate), nyquist, 1.0e-9 + 1.0e-7 * nyquist);
                const auto excessDb = 20.0 * std::log10 (section.magnitudeAt (rate / 2.0, rate) / prototype (highPass, x));
                if (highPass)
                {
                    EXPECT_NEAR (excessDb, 0.0, 0.1);
                }
                else if (fc <= 1000.0f)
                {
                    EXPECT_NEAR (excessDb, matchedLowPassNyquistExcessDb, 0.01) << fc << " Hz at " << rate;
                }
            }
}

TEST (EqIndependentDesign, ALevelBelowTheFloorReadsMinusOneHundred)
{
    // A 128 dB/oct low cut at 20 kHz, drawn from its prototype: eleven pairs, each (x^2)/D,
    // put 10 Hz some 1450 dB down.
    constexpr double rate = 48000.0;
    auto eq = makeEq (rate, 2);
    eq->setCutFilter (true, 20000.0f, 128, true);
    const float frequencies[] { 10.0f, 1000.0f, 20000.0f };
    float drawn[3] {};
    eq->computeResponseDb (frequencies, drawn, 3, rate, true, -1);

    EXPECT_EQ (drawn[0], -100.0f);
    const auto x = 1000.0 / 20000.0;
    EXPECT_NEAR (drawn[1], std::max (11.0 * 20.0 * std::log10 (prototype (true, x)), -100.0), 1.0e-3);
    EXPECT_NEAR (drawn[2], 11.0 * 20.0 * std::log10 (0.7071), 0.01);
}
} // namespace
