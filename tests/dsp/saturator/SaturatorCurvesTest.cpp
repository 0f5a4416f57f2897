// The saturator's curve functions against values computed from their defining formulas in
// double precision by an independent script (zero, small-signal slope, the knee region, large
// and negative inputs), and their closed-form edge cases.

#include "dsp/saturator/SaturatorCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sorbel;

namespace
{
// The order is part of the table: column i of each row below is the expected output for inputs[i].
// Adding, removing or moving an input means changing the size of expected and recomputing the rows
// to match.
constexpr float inputs[] { 0.0f, 1.0e-3f, 0.3f, 0.8f, -0.6f, 2.5f, -40.0f };

// One model at one drive and softness. Rows are filled in by position, so the field order matters,
// and a row with fewer than seven values would compile with zeros in the missing columns.
struct CurveRow
{
    // The number passed straight to satTransferCurve. The table covers 0 to 14, each at the same
    // four pairs of drive and softness.
    int model;
    float drive, softness;
    double expected[7];   // at the inputs above
};

// Generated from the curve definitions in double precision; the float evaluation must agree
// to single-precision rounding (the fold's sin of a large argument allows a little more).
const CurveRow curveTable[] {
    { 0, 1.00f, 0.00f, { 0, 0.00100000503, 0.301055419, 0.817006493, -0.602433613, 2.15338166, -2.15384615 } },
    { 0, 3.50f, 0.50f, { 0, 0.00100000717, 0.30212881, 0.842160879, -0.608041153, 1.28735632, -1.28735632 } },
    { 0, 7.00f, 0.25f, { 0, 0.00100001282, 0.306083872, 0.773693112, -0.628865239, 0.786516854, -0.786516854 } },
    { 0, 10.00f, 1.00f, { 0, 0.00100001931, 0.286244716, 0.399389936, -0.391800863, 0.399429387, -0.399429387 } },
    { 1, 1.00f, 0.00f, { 0, 0.00100001431, 0.301783916, 0.822392515, -0.596900057, 2.15360716, -2.15384615 } },
    { 1, 3.50f, 0.50f, { 0, 0.00100002037, 0.303089218, 0.850306437, -0.597414971, 1.28735632, -1.28735632 } },
    { 1, 7.00f, 0.25f, { 0, 0.00100003633, 0.307903483, 0.776347152, -0.597381613, 0.786516854, -0.786516854 } },
    { 1, 10.00f, 1.00f, { 0, 0.00100005428, 0.287661808, 0.399399126, -0.384547634, 0.399429387, -0.399429387 } },
    { 2, 1.00f, 0.00f, { 0, 0.00100002146, 0.302245578, 0.822455214, -0.593194342, 2.15293941, -2.15384615 } },
    { 2, 3.50f, 0.50f, { 0, 0.00100003053, 0.303549564, 0.843999879, -0.590871281, 1.28735632, -1.28735632 } },
    { 2, 7.00f, 0.25f, { 0, 0.0010000544, 0.307932456, 0.771084526, -0.5809172, 0.786516854, -0.786516854 } },
    { 2, 10.00f, 1.00f, { 0, 0.00100008115, 0.285779113, 0.399249724, -0.377318481, 0.399429387, -0.399429387 } },
    { 3, 1.00f, 0.00f, { 0, 0.00100000503, 0.301146772, 0.819321636, -0.603013351, 2.15364545, -2.15384615 } },
    { 3, 3.50f, 0.50f, { 0, 0.00100000717, 0.302358369, 0.848860136, -0.60955207, 1.28735632, -1.28735632 } },
    { 3, 7.00f, 0.25f, { 0, 0.00100001284, 0.306904147, 0.77681082, -0.634009003, 0.786516854, -0.786516854 } },
    { 3, 10.00f, 1.00f, { 0, 0.00100001937, 0.288001573, 0.399415772, -0.393164166, 0.399429387, -0.399429387 } },
    { 4, 1.00f, 0.00f, { 0, 0.00100001574, 0.3017911, 0.819174791, -0.59612157, 2.15214729, -2.15384615 } },
    { 4, 3.50f, 0.50f, { 0, 0.0010000224, 0.302945655, 0.838541239, -0.595892397, 1.28735632, -1.28735632 } },
    { 4, 7.00f, 0.25f, { 0, 0.00100003993, 0.306807576, 0.767716039, -0.592461472, 0.786516854, -0.786516854 } },
    { 4, 10.00f, 1.00f, { 0, 0.00100005962, 0.284663419, 0.399075421, -0.37998883, 0.399429387, -0.399429387 } },
    { 5, 1.00f, 0.00f, { 0, 0.00100003006, 0.303598994, 0.843028889, -0.593055976, 2.1306108, -2.02250996 } },
    { 5, 3.50f, 0.50f, { 0, 0.00100003375, 0.304634649, 0.868655618, -0.594303748, 1.34492344, -1.27752484 } },
    { 5, 7.00f, 0.25f, { 0, 0.00100005089, 0.309652685, 0.792419439, -0.593908542, 0.803144256, -0.781059584 } },
    { 5, 10.00f, 1.00f, { 0, 0.0010000653, 0.288786614, 0.401745707, -0.383342974, 0.401776373, -0.398145461 } },
    { 6, 1.00f, 0.00f, { 0, 0.00100002077, 0.302860682, 0.837284309, -0.598528132, 2.13057512, -2.02250996 } },
    { 6, 3.50f, 0.50f, { 0, 0.00100002055, 0.303663342, 0.860052541, -0.604840796, 1.34492344, -1.27752484 } },
    { 6, 7.00f, 0.25f, { 0, 0.00100002738, 0.307809995, 0.789622693, -0.625083415, 0.803144256, -0.781059584 } },
    { 6, 10.00f, 1.00f, { 0, 0.00100003033, 0.287357342, 0.401736394, -0.390557745, 0.401776373, -0.398145461 } },
    { 7, 1.00f, 0.00f, { 0, 0.00100001288, 0.301435184, 0.814813274, -0.59676932, 2.15007125, -2.15384615 } },
    { 7, 3.50f, 0.50f, { 0, 0.00100001832, 0.302332145, 0.829064308, -0.596548073, 1.28735632, -1.28735632 } },
    { 7, 7.00f, 0.25f, { 0, 0.00100003266, 0.305266368, 0.761541821, -0.594048905, 0.786516854, -0.786516854 } },
    { 7, 10.00f, 1.00f, { 0, 0.00100004876, 0.282272138, 0.398632143, -0.379773469, 0.399429387, -0.399429387 } },
    { 8, 1.00f, 0.00f, { 0, 0.00100001717, 0.301752063, 0.815914756, -0.59487429, 2.14878066, -2.15384615 } },
    { 8, 3.50f, 0.50f, { 0, 0.00100002442, 0.302709997, 0.828631211, -0.593567503, 1.28735632, -1.28735632 } },
    { 8, 7.00f, 0.25f, { 0, 0.00100004351, 0.305661312, 0.759248521, -0.588727161, 0.786516854, -0.786516854 } },
    { 8, 10.00f, 1.00f, { 0, 0.00100006491, 0.282033952, 0.398281002, -0.378208987, 0.399429387, -0.399429387 } },
    { 9, 1.00f, 0.00f, { 0, 0.000999999667, 0.291312612, 0.66403677, -0.537049567, 0.986614298, -1 } },
    { 9, 3.50f, 0.50f, { 0, 0.00286407291, 0.648665296, 0.887127849, -0.84376294, 0.963778854, -0.997726397 } },
    { 9, 7.00f, 0.25f, { 0, 0.00636398066, 0.907107438, 0.971855401, -0.962461392, 0.990915311, -0.999431592 } },
    { 9, 10.00f, 1.00f, { 0, 0.00636598553, 0.795167235, 0.920833152, -0.894863087, 0.974548777, -0.998408454 } },
    { 10, 1.00f, 0.00f, { 0, 0.001, 0.3, 0.8, -0.6, 1, -1 } },
    { 10, 3.50f, 0.50f, { 0, 0.00246747306, 0.595698377, 0.701303382, -0.690193346, 0.704994322, -0.704994347 } },
    { 10, 7.00f, 0.25f, { 0, 0.0028214029, 0.395674612, 0.403054803, -0.402949232, 0.40306164, -0.40306164 } },
    { 10, 10.00f, 1.00f, { 0, 0.00999966672, 0.995054758, 0.999999779, -0.999987716, 1, -1 } },
    { 11, 1.00f, 0.00f, { 0, 0.00426136222, 1.24005682, 2.68181818, -2.25, 1, -1 } },
    { 11, 3.50f, 0.50f, { 0, 0.00921054325, 1.80665581, 0.997221749, -0.986111714, 1.00091269, -1.00091271 } },
    { 11, 7.00f, 0.25f, { 0, 0.024121768, 0.992613388, 0.999993579, -0.999888007, 1.00000042, -1.00000042 } },
    { 11, 10.00f, 1.00f, { 0, 0.00999966672, 0.995054758, 0.999999779, -0.999987716, 1, -1 } },
    { 12, 1.00f, 0.00f, { 0, 0.000895206288, 0.267097077, 0.691387252, -0.526063017, 0.375520284, -0.393608458 } },
    { 12, 3.50f, 0.50f, { 0, 0.0023852052, 0.659510588, 0.560543502, -0.789500334, 0.734950957, -0.14198392 } },
    { 12, 7.00f, 0.25f, { 0, 0.00507617506, 0.643514822, 0.330741828, 0.321249964, 0.648065463, -0.00626858762 } },
    { 12, 10.00f, 1.00f, { 0, 0.00629991838, 0.846816028, 0.439992994, -0.319852294, 0.300000367, -0.600000367 } },
    { 13, 1.00f, 0.00f, { 0, 0.00111199974, 0.327140521, 0.802119297, -0.624026537, 1, -1 } },
    { 13, 3.50f, 0.50f, { 0, 0.00174955609, 0.434624405, 0.872203818, -0.712466428, 1, -1 } },
    { 13, 7.00f, 0.25f, { 0, 0.00198120281, 0.409520097, 0.860347755, -0.684900655, 1, -1 } },
    { 13, 10.00f, 1.00f, { 0, 0.00443735487, 0.612648902, 0.888055447, -0.792473406, 1, -1 } },
    { 14, 1.00f, 0.00f, { 0, 0.00108197662, 0.322180277, 0.822191854, -0.630386922, 1.83564628, -2.16395341 } },
    { 14, 3.50f, 0.50f, { 0, 0.00148653169, 0.409655193, 0.772812059, -0.673008916, 0.95944157, -1.02659068 } },
    { 14, 7.00f, 0.25f, { 0, 0.00318682104, 0.716306175, 0.941238668, -0.908436056, 0.983258473, -1.00023227 } },
    { 14, 10.00f, 1.00f, { 0, 0.00318307234, 0.625665916, 0.844041739, -0.795167235, 0.949178653, -0.996816928 } },
};

// Checks 60 rows at seven inputs each. Failures do not stop the loops, so one run lists each point
// that is off. A new model is covered here only once rows are added for it.
TEST (SaturatorCurves, EveryModelMatchesItsEdgeValueTable)
{
    for (const auto& row : curveTable)
        for (size_t i = 0; i < std::size (inputs); ++i)
        {
            // The fold's phase grows with x * drive, and its single-precision rounding with it.
            const double foldPhaseError = row.model == satFold ? 1.5e-7 * std::abs (inputs[i]) * row.drive : 0.0;
            // The fixed part keeps the check meaningful where the expected value is 0, and the
            // relative part follows float rounding. With 2.15338 expected the tolerance is 4.5e-5.
            // For the fold at x = -40 and drive 10 the phase term adds 1.5e-7 * 400 = 6e-5.
            const double tolerance = 2.0e-6 + 2.0e-5 * std::abs (row.expected[i]) + foldPhaseError;
            EXPECT_NEAR (satTransferCurve (row.model, inputs[i], row.drive, row.softness), row.expected[i], tolerance)
                << "model " << row.model << ", drive " << row.drive << ", softness " << row.softness << ", x " << inputs[i];
        }
}

// A model belongs in this list only if it has both properties. satHardClip, for one, settles at 1
// and not at 1.4 / k when drive is 1.
TEST (SaturatorCurves, PolynomialModelsHaveUnitSlopeAtZeroAndSaturateAtOnePointFourOverK)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (const int model : { satTape, satTube, satTriode, satPentode, satTransformer, satBody, satWarmth })
        for (const float drive : { 1.0f, 5.5f, 10.0f })
            for (const float softness : { 0.0f, 1.0f })
            {
                // The limits are derived from the library's own k, so this test cannot notice a
                // wrong satDriveShape; ClosedFormEdgeCases pins that separately. Drive 1 gives k =
                // 0.65 and a limit of 2.1538, drive 10 gives 3.505 and 0.39943.
                const float k = satDriveShape (drive);
                EXPECT_EQ (satTransferCurve (model, 0.0f, drive, softness), 0.0f);
                // With the output at zero known to be 0, output over input is the slope of the
                // chord from the origin. The curvature left at so small an input is far inside the
                // tolerance: even at 1e-3 the table's model 2 at drive 10 is only 8e-5 away from
                // slope 1.
                EXPECT_NEAR (satTransferCurve (model, 1.0e-5f, drive, softness) / 1.0e-5f, 1.0f, 1.0e-3f);
                EXPECT_NEAR (satTransferCurve (model, 1.0e4f, drive, softness), 1.4f / k, 1.0e-5f);
                EXPECT_NEAR (satTransferCurve (model, -1.0e4f, drive, softness), -1.4f / k, 1.0e-5f);
                // Infinity needs its own check, because a polynomial evaluated on it can subtract
                // or multiply its way to NaN. EXPECT_NEAR fails on NaN, so this also proves that
                // the result is a number.
                EXPECT_NEAR (satTransferCurve (model, infinity, drive, softness), 1.4f / k, 1.0e-5f) << model;
                EXPECT_NEAR (satTransferCurve (model, -infinity, drive, softness), -1.4f / k, 1.0e-5f) << model;
            }
}

TEST (SaturatorCurves, EveryModelIsFiniteForInfiniteAndNaNInputs)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // The finite value 3.0e38 is close to the largest float, so multiplying it by drive 10
    // overflows to infinity inside a curve. That reaches the overflow case from an ordinary finite
    // input.
    for (int model = -1; model <= satNumModels; ++model)
        for (const float drive : { 1.0f, 10.0f })
            for (const float x : { infinity, -infinity, std::numeric_limits<float>::quiet_NaN(), 3.0e38f, -3.0e38f })
            {
                // Numbers outside the model range are left out because an unknown model returns
                // its input, as ClosedFormEdgeCases checks for -1 and 15, so infinity would
                // rightly come out infinite.
                if (model < 0 || model >= satNumModels)
                    continue;
                // Only finiteness is required; which value a NaN input turns into is left open.
                EXPECT_TRUE (std::isfinite (satTransferCurve (model, x, drive, 0.5f))) << "model " << model << ", x " << x;
            }
}

TEST (SaturatorCurves, ClosedFormEdgeCases)
{
    constexpr float twoOverPi = 0.63661977f;
    for (const float x : { -2.0f, -0.3f, 0.1f, 0.9f, 4.0f })
        for (const float drive : { 1.0f, 3.0f, 10.0f })
        {
            const float q = x * drive;
            // Softness 0 is pure tanh and softness 1 pure arctangent, scaled by 2 / pi to level
            // off at 1 as well. Between them the table's model 9 fits a linear blend: at x = -40,
            // drive 3.5 and softness 0.5, the mean of 1 and 0.99545 is 0.99773.
            EXPECT_NEAR (satTransferCurve (satSoftClip, x, drive, 0.0f), std::tanh (q), 1.0e-6f);
            EXPECT_NEAR (satTransferCurve (satSoftClip, x, drive, 1.0f), twoOverPi * std::atan (q), 1.0e-6f);
            const float enhanced = satTransferCurve (satEnhance, x, drive, 0.7f);
            EXPECT_LE (std::abs (enhanced), 1.0f);
        }

    for (const float x : { -3.0f, -1.0f, -0.5f, 0.25f, 1.0f, 7.0f })
    {
        EXPECT_FLOAT_EQ (satTransferCurve (satHardClip, x, 1.0f, 0.0f), std::min (1.0f, std::max (-1.0f, x)));
        // An unknown model number passes the sample through exactly, whatever the drive, on both
        // sides of the valid range.
        EXPECT_EQ (satTransferCurve (15, x, 4.0f, 0.5f), x);
        EXPECT_EQ (satTransferCurve (-1, x, 4.0f, 0.5f), x);
    }

    // The three points show that k does not grow evenly: 0.175 per unit of drive on average from 1
    // to 6, then 0.495 from 6 to 10. The polynomial models' limit of 1.4 / k shrinks accordingly.
    EXPECT_FLOAT_EQ (satDriveShape (1.0f), 0.65f);
    EXPECT_FLOAT_EQ (satDriveShape (6.0f), 1.525f);
    EXPECT_FLOAT_EQ (satDriveShape (10.0f), 3.505f);

    // Up to and including a magnitude of 1.05 the sample must come back unchanged, hence the exact
    // comparison.
    EXPECT_EQ (satSoftCeiling (1.05f), 1.05f);
    EXPECT_EQ (satSoftCeiling (-0.7f), -0.7f);
    // Above 1.05 the excess is squeezed into the remaining 0.25: (2 - 1.05) / 0.25 = 3.8, and tanh
    // of that gives 1.29975. The ceiling approached is therefore 1.05 + 0.25 = 1.3, which infinity
    // reaches.
    EXPECT_NEAR (satSoftCeiling (-2.0f), -(1.05f + 0.25f * std::tanh (3.8f)), 1.0e-6f);
    EXPECT_NEAR (satSoftCeiling (-2.0f), -1.29975f, 1.0e-5f);
    EXPECT_FLOAT_EQ (satSoftCeiling (std::numeric_limits<float>::infinity()), 1.3f);

    EXPECT_EQ (satKneeClip (0.04f, 0.0f), 0.04f);                                   // threshold 0 reads 0.05
    // The knee bends what exceeds the threshold into the room left below 1. Here that room is
    // 0.95, so 0.5 becomes about 0.469.
    EXPECT_NEAR (satKneeClip (0.5f, 0.0f), 0.05f + 0.95f * std::tanh (0.45f / 0.95f), 1.0e-6f);
    EXPECT_EQ (satKneeClip (0.9f, 1.0f), 0.9f);
    EXPECT_EQ (satKneeClip (-1.0f, 1.0f), -1.0f);
    // Threshold 1 leaves no room above it, and the knee formula would divide by 1 - 1 = 0. The
    // result must still be exactly 1, while inputs up to 1 pass unchanged.
    EXPECT_EQ (satKneeClip (5.0f, 1.0f), 1.0f);
    EXPECT_NEAR (satKneeClip (-0.6f, 0.5f), -(0.5f + 0.5f * std::tanh (0.2f)), 1.0e-6f);
    EXPECT_EQ (satKneeClip (-std::numeric_limits<float>::infinity(), 0.5f), -1.0f);
}

TEST (SaturatorCurves, EvenOddScalesFollowTheCurvesHarmonicCoefficients)
{
    // Tube at drive 1, softness 0: k = 0.65, c2 = 0.022 * 0.65, c3 = 0.035 * 0.65^2.
    {
        const double c2 = 0.022 * 0.65, c3 = 0.035 * 0.65 * 0.65;
        const double g = 3.0 * (0.125 * c2 + 0.03125 * c3);
        // The last argument, 0.123, is far from both expected scales, about 0.0270 and 0.0540, so
        // returning it in place of the computed values would fail the test.
        const auto b = computeSatBounds (satTube, 1.0f, 0.0f, 0.123f);
        EXPECT_NEAR (b.evenScale, 4.0 * g, 1.0e-7);
        EXPECT_NEAR (b.oddScale, 8.0 * g, 1.0e-7);
    }
    // Tape+Xfmr at drive 10, softness 1: k = 3.505 lies past 3.5, so the odd scale is 0.
    {
        const double gs = 0.7, k = 3.505;
        // The i terms belong to a first polynomial stage and the o terms to a second. Feeding x +
        // i2 x^2 + i3 x^3 into the second adds the square terms, and the cube gains the cross term
        // 2 * o2 * i2. This gives c2 = 0.0299, c3 = 0.4301 and an even scale of about 0.2061.
        const double i2 = 0.022 * 0.35 * gs * k, i3 = 0.035 * 1.4 * gs * k * k;
        const double o2 = 0.0242 * 0.65 * gs, o3 = 0.028 * 0.65 * 0.65 * gs;
        const double c3 = o3 + i3 + 2.0 * o2 * i2, c2 = o2 + i2;
        const auto b = computeSatBounds (satTapeXfmr, 10.0f, 1.0f, 0.5f);
        EXPECT_NEAR (b.evenScale, 12.0 * (0.125 * c2 + 0.03125 * c3), 1.0e-6);
        EXPECT_EQ (b.oddScale, 0.0f);
    }
    // For these models the last argument comes back untouched as both scales, so exact equality is
    // right. The loop relies on the model numbers from satSoftClip to satAir being consecutive.
    for (int model = satSoftClip; model <= satAir; ++model)
    {
        const auto b = computeSatBounds (model, 5.0f, 0.5f, 0.37f);
        EXPECT_EQ (b.evenScale, 0.37f);
        EXPECT_EQ (b.oddScale, 0.37f);
    }
}
} // namespace
