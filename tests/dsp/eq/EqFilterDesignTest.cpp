// The EQ's coefficient designers against independent references: the audio-EQ cookbook written
// out here, analytic gains (a peak's centre, a shelf's plateau, the tilt's ends, a Butterworth
// cut's -3 dB corner), the slope table, and the edge cases of the clamps and Q shaping.

#include "dsp/eq/EqStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace sorbel;

namespace
{
constexpr double pi = 3.14159265358979323846;

double db (double magnitude) { return 20.0 * std::log10 (magnitude); }

// The cookbook peaking section, written out independently of JUCE and of the designers.
EqSection cookbookPeak (double rate, double f, double q, double gainDb)
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w = 2.0 * pi * f / rate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w) / a0,
             (1.0 - alpha / a) / a0 };
}

EqSection cookbookLowShelf (double rate, double f, double q, double gainDb)
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w = 2.0 * pi * f / rate;
    const auto c = std::cos (w);
    const auto beta = std::sqrt (a) / q * std::sin (w);
    const auto a0 = (a + 1.0) + (a - 1.0) * c + beta;
    return { a * ((a + 1.0) - (a - 1.0) * c + beta) / a0, 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0,
             a * ((a + 1.0) - (a - 1.0) * c - beta) / a0, -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0,
             ((a + 1.0) + (a - 1.0) * c - beta) / a0 };
}

void expectSameSection (const EqSection& a, const EqSection& b, double tolerance = 1.0e-7)
{
    EXPECT_NEAR (a.b0, b.b0, tolerance);
    EXPECT_NEAR (a.b1, b.b1, tolerance);
    EXPECT_NEAR (a.b2, b.b2, tolerance);
    EXPECT_NEAR (a.a1, b.a1, tolerance);
    EXPECT_NEAR (a.a2, b.a2, tolerance);
}

TEST (EqFilterDesign, DigitalSectionsAreTheCookbookSectionsWithQUnchanged)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const float f : { 30.0f, 1000.0f, 15000.0f })
            for (const float g : { -18.0f, -3.0f, 6.0f, 18.0f })
            {
                expectSameSection (EqStage::designBandCoefficients ({ f, g, 2.0f, true, 0 }, rate, 1), cookbookPeak (rate, f, 2.0, g));
                expectSameSection (EqStage::designBandCoefficients ({ f, g, 0.7f, true, 2 }, rate, 4), cookbookLowShelf (rate, f, 0.7, g));

                const auto peak = EqStage::designBandCoefficients ({ f, g, 2.0f, true, 0 }, rate, 1);
                EXPECT_NEAR (db (peak.magnitudeAt (f, rate)), g, 1.0e-9) << "a peak's centre gain is its gain";
            }
}

struct Shaping
{
    int model;
    int type;
    float gainDb;
    float q;
    double expectedQ;
};

TEST (EqFilterDesign, ShapedModelsScaleQByGainAndModel)
{
    // NATURAL: +18 dB x 1.08, -18 dB x 0.9 for a peak; a shelf (|g| 0.08 + 1); AN SOFT 0.92,
    // AN EDGE 1.1; results clamped to 0.15 .. 14 (peaks) and 0.25 .. 4 (shelves).
    const Shaping cases[] { { 0, 0, 18.0f, 1.0f, 1.08 },       { 0, 0, -18.0f, 1.0f, 0.9 },
                            { 2, 0, 18.0f, 1.0f, 1.08 * 0.92 }, { 3, 0, -18.0f, 1.0f, 0.9 * 1.1 },
                            { 0, 0, 18.0f, 10.0f, 10.8 },      { 3, 0, 18.0f, 10.0f, 11.88 },
                            { 0, 0, -6.0f, 0.1f, 0.15 },       { 0, 1, 6.0f, 0.5f, 0.5 * 1.48 },
                            { 0, 2, -12.0f, 4.0f, 4.0 },       { 2, 2, 1.0f, 0.2f, 0.25 } };

    for (const auto& c : cases)
    {
        const auto shaped = EqStage::designBandCoefficients ({ 1000.0f, c.gainDb, c.q, true, c.type }, 48000.0, c.model);
        const auto plain = EqStage::designBandCoefficients ({ 1000.0f, c.gainDb, (float) c.expectedQ, true, c.type }, 48000.0, 1);
        expectSameSection (shaped, plain, 1.0e-6);
    }
}

TEST (EqFilterDesign, CornersAreClampedToTenHertzAndJustBelowNyquist)
{
    expectSameSection (EqStage::designBandCoefficients ({ 30000.0f, 6.0f, 1.0f, true, 0 }, 48000.0, 1),
                       EqStage::designBandCoefficients ({ 23520.0f, 6.0f, 1.0f, true, 0 }, 48000.0, 1));
    expectSameSection (EqStage::designBandCoefficients ({ 5.0f, 6.0f, 1.0f, true, 2 }, 48000.0, 1),
                       EqStage::designBandCoefficients ({ 10.0f, 6.0f, 1.0f, true, 2 }, 48000.0, 1));
}

TEST (EqFilterDesign, SteepTypesLeaveTheBaseRateSectionNeutral)
{
    for (int type = 3; type <= 11; ++type)
    {
        const auto section = EqStage::designBandCoefficients ({ 1000.0f, 12.0f, 1.0f, true, type }, 48000.0, 0);
        for (const double f : { 20.0, 1000.0, 12345.0, 23000.0 })
            EXPECT_DOUBLE_EQ (section.magnitudeAt (f, 48000.0), 1.0) << "type " << type;
    }
}

struct SteepPlateau
{
    int type;
    double centreHz, plateauDb, farHz, farDb;
};

TEST (EqFilterDesign, SteepCascadesReachTheirGainAndLeaveTheRestAlone)
{
    // Designed at 4 x 48 kHz around 1 kHz: flat-topped peaks (edges at f * 2^-d and f * 2^d,
    // d = 0.85 / q octaves, at most 2.5), steep shelves reaching their gain a few octaves past
    // the corner.
    const SteepPlateau cases[] { { 3, 1000.0, 9.0, 20.0, 0.0 },   { 4, 1000.0, 9.0, 20.0, 0.0 },
                                 { 5, 1000.0, 9.0, 20.0, 0.0 },   { 6, 1000.0, 9.0, 16000.0, 0.0 },
                                 { 8, 8000.0, 9.0, 125.0, 0.0 },  { 9, 4000.0, 9.0, 250.0, 0.0 },
                                 { 10, 125.0, 9.0, 8000.0, 0.0 }, { 11, 250.0, 9.0, 4000.0, 0.0 } };

    for (const auto& c : cases)
    {
        const EqBandSettings band { 1000.0f, 9.0f, c.type <= 6 ? 0.3f : 0.7071f, true, c.type };
        EqSectionList list;
        EqStage::buildSteepSectionList (192000.0, band, list);
        EXPECT_NEAR (db (list.magnitudeAt (c.centreHz, 192000.0)), c.plateauDb, 0.1) << "type " << c.type;
        EXPECT_NEAR (db (list.magnitudeAt (c.farHz, 192000.0)), c.farDb, 0.1) << "type " << c.type;
    }
}

TEST (EqFilterDesign, TiltAtQTenRunsFromMinusHalfToPlusHalfItsGain)
{
    // +6 dB at q 10: twelve corners over 1.6 octaves around 1 kHz, K = 1, trim -3 dB.
    EqResponseModel model;
    for (auto& band : model.bands)
        band.enabled = false;
    model.bands[0] = { 1000.0f, 6.0f, 10.0f, true, 7 };

    EXPECT_NEAR (db (model.magnitudeAt (20.0f, 48000.0, false, -1)), -3.0, 0.01);
    EXPECT_NEAR (db (model.magnitudeAt (20000.0f, 48000.0, false, -1)), 3.0, 0.05);
    EXPECT_DOUBLE_EQ (EqStage::tiltGainScale (10.0f), 1.0);
    EXPECT_NEAR (EqStage::tiltGainScale (0.1f), 3.0, 1.0e-8);

    model.bands[0].gainDb = 0.0f;
    for (const float f : { 20.0f, 1000.0f, 20000.0f })
        EXPECT_NEAR (model.magnitudeAt (f, 48000.0, false, -1), 1.0, 1.0e-12) << "a flat tilt is transparent";
}

TEST (EqFilterDesign, CutSlopesMapToSectionsAsTheTableSays)
{
    struct Row { int slope, sections; bool firstOrder; };
    const Row rows[] { { 6, 0, true },   { 12, 1, false }, { 18, 1, true },  { 24, 2, false }, { 36, 3, false },
                       { 48, 4, false }, { 64, 5, true },  { 72, 6, false }, { 96, 8, false }, { 128, 11, false } };
    for (const auto& row : rows)
    {
        int sections = -1;
        bool firstOrder = false;
        EqStage::cutSectionsForSlope (row.slope, sections, firstOrder);
        EXPECT_EQ (sections, row.sections) << row.slope;
        EXPECT_EQ (firstOrder, row.firstOrder) << row.slope;
    }
}

TEST (EqFilterDesign, CutSectionsFollowTheButterworthPrototype)
{
    // Second order, Q 0.7071: the matched design meets the analog prototype at DC and at the
    // corner (|H| = Q there, -3.01 dB); the first-order section meets it at Nyquist.
    for (const double rate : { 44100.0, 96000.0 })
        for (const float fc : { 40.0f, 1000.0f })
        {
            const auto hp = EqStage::designCutSection (true, fc, rate);
            const auto lp = EqStage::designCutSection (false, fc, rate);
            EXPECT_NEAR (hp.magnitudeAt (fc, rate), 0.7071, 1.0e-9);
            EXPECT_NEAR (lp.magnitudeAt (fc, rate), 0.7071, 1.0e-9);
            EXPECT_NEAR (hp.magnitudeAt (rate * 0.25, rate), 1.0, 0.01);
            EXPECT_NEAR (lp.magnitudeAt (fc / 100.0, rate), 1.0, 1.0e-6);
            EXPECT_NEAR (hp.magnitudeAt (fc / 100.0, rate), 1.0e-4, 1.0e-5);

            const auto x = (rate / 2.0) / fc;
            // Nyquist is where the matched low-pass leaves the prototype: about 3.07 dB above it
            // for corners this far below Nyquist.
            EXPECT_NEAR (db (lp.magnitudeAt (rate / 2.0, rate) * std::sqrt (1.0 + x * x * x * x)), 3.073, 0.01);
            EXPECT_NEAR (EqStage::designCutFirstOrder (false, fc, rate).magnitudeAt (rate / 2.0, rate), 1.0 / std::sqrt (1.0 + x * x), 1.0e-9);
            EXPECT_NEAR (EqStage::designCutFirstOrder (true, fc, rate).magnitudeAt (rate / 2.0, rate), x / std::sqrt (1.0 + x * x), 1.0e-9);
            EXPECT_NEAR (db (EqStage::designCutFirstOrder (true, fc, rate).magnitudeAt (fc, rate)), -3.01, 0.05);
        }
}

TEST (EqFilterDesign, SplitFilterIsAUnityGainLowPassAtEightHundredHertz)
{
    for (const double rate : { 1000.0, 48000.0, 96000.0 })
    {
        float taps[EqStage::splitTapCount];
        EqStage::designSplitFilter (rate, taps);
        double sum = 0.0;
        for (const auto t : taps)
            sum += t;
        EXPECT_NEAR (sum, 1.0, 1.0e-6);
        for (int i = 0; i < EqStage::splitTapCount; ++i)
            EXPECT_FLOAT_EQ (taps[i], taps[EqStage::splitTapCount - 1 - i]);

        // A windowed-sinc low-pass is at half amplitude at its cut-off.
        const auto fc = std::min (0.45 * rate, 800.0);
        std::complex<double> h;
        for (int i = 0; i < EqStage::splitTapCount; ++i)
            h += (double) taps[i] * std::polar (1.0, -2.0 * pi * fc * i / rate);
        EXPECT_NEAR (std::abs (h), 0.5, 0.01) << rate;
    }
}
} // namespace
