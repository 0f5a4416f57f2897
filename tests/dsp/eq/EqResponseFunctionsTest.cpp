// The display functions: channel views of weighted bands, the switched-off EQ, the -100 dB floor,
// the cut filters' analog prototype and the curve signature.

#include "dsp/eq/EqTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;

float levelAt (const EqStage& eq, float f, int view, bool cuts = false)
{
    float db = 0.0f;
    eq.computeResponseDb (&f, &db, 1, rate, cuts, view);
    return db;
}

TEST (EqResponseFunctions, ChannelViewsCountAWeightedBandByItsChannelFactor)
{
    auto eq = makeEq (rate, 2);
    setOnlyBand (*eq, 1, { 1000.0f, 12.0f, 1.0f, true, 0 });
    eq->setBandWeight (1, 1.0f, false);  // left/right, all on the right

    const auto full = 12.0f, half = 6.0f;  // a peak's centre gain is its gain, the design's own check
    EXPECT_NEAR (levelAt (*eq, 1000.0f, -1), full, 1.0e-4);
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 0), 0.0f, 1.0e-4);   // common part: weighted bands left out
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 1), 0.0f, 1.0e-4);   // mid: L/R bands left out
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 2), 0.0f, 1.0e-4);   // left: factor 0, left out
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 3), full, 1.0e-4);   // right: factor 1
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 5), half, 1.0e-4);   // average: 1 - |w| / 2
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 6), full, 1.0e-4);

    eq->setBandWeight (1, -0.5f, true);  // mid/side: mid full, side at half
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 1), full, 1.0e-4);
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 4), half, 1.0e-4);
    EXPECT_NEAR (levelAt (*eq, 1000.0f, 2), 0.0f, 1.0e-4);
}

TEST (EqResponseFunctions, WithoutWeightsEveryViewIsTheSameCurve)
{
    auto eq = makeEq (rate, 2);
    eq->setBand (0, 90.0f, 3.0f, 0.7f, true, 2);
    eq->setBand (3, 3000.0f, -5.0f, 2.0f, true, 5);
    for (const float f : { 50.0f, 3000.0f, 15000.0f })
        for (int view = -1; view <= 6; ++view)
            EXPECT_FLOAT_EQ (levelAt (*eq, f, view), levelAt (*eq, f, -1)) << f << " Hz, view " << view;
}

TEST (EqResponseFunctions, SwitchedOffEqIsFlatAndSilenceReadsTheFloor)
{
    auto eq = makeEq (rate, 2);
    eq->setBand (2, 1000.0f, 9.0f, 1.0f, true, 0);
    eq->setCutFilter (true, 200.0f, 48, true);
    eq->power = false;
    for (const float f : { 20.0f, 1000.0f, 20000.0f })
        EXPECT_EQ (levelAt (*eq, f, -1, true), 0.0f);

    // Eleven Butterworth pairs at 20 kHz put 10 Hz some 1450 dB down: drawn at the floor.
    eq->power = true;
    eq->setCutFilter (true, 20000.0f, 128, true);
    EXPECT_EQ (levelAt (*eq, 10.0f, -1, true), -100.0f);
}

TEST (EqResponseFunctions, CutsAreDrawnFromTheirAnalogPrototype)
{
    // 24 dB/oct at 1 kHz: two Butterworth pairs, -6.02 dB at the corner and 2 x 10 log10 (1/17) = -24.6 dB an octave below.
    auto eq = makeEq (rate, 2);
    eq->setCutFilter (true, 1000.0f, 24, true);
    EXPECT_NEAR (levelAt (*eq, 1000.0f, -1, true), -6.02f, 0.01f);
    EXPECT_NEAR (levelAt (*eq, 500.0f, -1, true), 2.0f * (float) (10.0 * std::log10 (1.0 / 17.0)), 0.01f);
    EXPECT_EQ (levelAt (*eq, 500.0f, -1, false), 0.0f);
}

TEST (EqResponseFunctions, SignatureFollowsWhatShapesTheCurveButNotHq)
{
    auto eq = makeEq (rate, 2);
    const auto initial = eq->getCurveSignature();

    eq->requestHq (true);
    EXPECT_EQ (eq->getCurveSignature(), initial);

    eq->setBand (2, 1000.0f, 1.0f, 0.7f, true, 0);
    const auto afterGain = eq->getCurveSignature();
    EXPECT_NE (afterGain, initial);

    eq->setBandWeight (2, 0.3f, false);
    const auto afterWeight = eq->getCurveSignature();
    EXPECT_NE (afterWeight, afterGain);

    eq->setCutFilter (false, 15000.0f, 12, true);
    EXPECT_NE (eq->getCurveSignature(), afterWeight);
}
} // namespace
