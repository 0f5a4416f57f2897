// The analog models' colouring stage against a plain per-sample reference of its shaper: an
// offset tanh, antialiased to first order, mixed in by an amount that grows with the bands' boosts.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

// y = x + l (D - x), D the first-order antiderivative quotient of (tanh (f (x + e)) - tanh (e f)) / f.
std::vector<double> reference (const float* x, int n, double e, double f, double l)
{
    const auto m = std::tanh (e * f);
    auto integral = [&] (double v) { return std::log (std::cosh (f * (v + e))) / (f * f) - m * v / f; };
    std::vector<double> y ((size_t) n);
    double u = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double v = x[i];
        const auto d = std::abs (v - u) > 1.0e-5 ? (integral (v) - integral (u)) / (v - u)
                                                 : (std::tanh (f * ((v + u) / 2.0 + e)) - m) / f;
        y[(size_t) i] = v + l * (d - v);
        u = v;
    }
    return y;
}

struct AnalogCase
{
    int model;
    float boostDb;  // one band's gain; the activity is the sum of boosts plus 40 % of cuts
    double e, f, l;
};

TEST (EqAnalogStage, ColoursByTheShaperWhoseDriveAndMixFollowTheBoost)
{
    // a = clamp (E / 24, 0, 1), d = 0.55 + 0.45 a: AN SOFT e = 0.022 d, f = 1.1 + 0.8 a,
    // l = 0.025 + 0.09 a; AN EDGE e = 0.045 d, f = 1.8 + 1.4 a, l = 0.05 + 0.16 a.
    const AnalogCase cases[] { { 2, 0.0f, 0.022 * 0.55, 1.1, 0.025 },
                               { 3, 0.0f, 0.045 * 0.55, 1.8, 0.05 },
                               { 2, 12.0f, 0.022 * 0.775, 1.5, 0.07 },
                               { 3, -15.0f, 0.045 * 0.6625, 2.15, 0.09 } };

    for (const auto& c : cases)
    {
        auto eq = makeEq (48000.0, 1, c.model);
        setOnlyBand (*eq, 0, { 1000.0f, c.boostDb, 1.0f, true, 0 });

        auto input = makeNoise (1, 4096, 8u, 0.8f);
        // The analog models shape Q by gain and model; DIGITAL at that Q gives the band alone.
        const double q = c.model == 2 ? 0.92 : 1.1;
        const double g = c.boostDb;
        const double shapedQ = juce::jlimit (0.15, 14.0, q * (g < 0.0 ? 0.85 + std::abs (g) * 0.05 / 18.0 : 1.0 + g * 0.08 / 18.0));
        auto bandOnly = makeEq (48000.0, 1, 1);
        setOnlyBand (*bandOnly, 0, { 1000.0f, c.boostDb, (float) shapedQ, true, 0 });
        auto banded = input;
        processInBlocks (*bandOnly, banded);

        auto output = input;
        processInBlocks (*eq, output);
        const auto expected = reference (banded.getReadPointer (0), input.getNumSamples(), c.e, c.f, c.l);
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (0, i), expected[(size_t) i], 2.0e-6) << "model " << c.model << ", sample " << i;
    }
}

// The stage's memory starts at rest (input 0) after prepare, reset and power-on, so the first
// sample is shaped like any other: a constant input of any size from 1e-7 to 0.5 comes out near
// itself (the bands are bells, unity at DC), never as a click divided by a tiny step.
TEST (EqAnalogStage, TheFirstSampleAfterAStartIsShapedLikeAnyOther)
{
    const float firstSamples[] { 1.0e-7f, 1.0e-6f, 1.0e-5f, 3.0e-5f, 1.0e-4f, 1.0e-3f, 0.01f, 0.1f, 0.5f };
    enum Start { afterPrepare, afterReset, afterPowerOn };
    const char* const startNames[] { "prepare", "reset", "power-on" };

    for (int model : { 2, 3 })
        for (bool hq : { false, true })
            for (float boostDb : { 0.0f, 12.0f })
                for (int start : { afterPrepare, afterReset, afterPowerOn })
                    for (const auto v : firstSamples)
                    {
                        auto eq = std::make_unique<EqStage>();
                        eq->model = eq->pendingModel = model;
                        eq->hqActive = eq->hqPending = hq;
                        eq->prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
                        for (int k = 0; k < EqStage::numBands; ++k)
                            eq->setBand (k, 500.0f * (float) (k + 1), boostDb, 2.0f, true, 0);

                        if (start != afterPrepare)
                        {
                            auto before = makeNoise (2, 4 * blockSize, 3u, 0.5f);
                            processInBlocks (*eq, before);
                            if (start == afterReset)
                                eq->reset();
                            else
                            {
                                eq->power = false;
                                juce::AudioBuffer<float> quiet (2, 8 * blockSize);
                                quiet.clear();
                                processInBlocks (*eq, quiet);
                                eq->power = true;
                            }
                        }

                        juce::AudioBuffer<float> block (2, blockSize);
                        for (int c = 0; c < 2; ++c)
                            juce::FloatVectorOperations::fill (block.getWritePointer (c), v, blockSize);
                        eq->process (block);

                        // A step through the bells (and the oversampler's half-band filters in
                        // HQ) overshoots: up to 1.14 times the step with the bands at 0 dB and
                        // 6.9 times with five bells at +12 dB. A start from a wrong memory gives
                        // thousands of times the step.
                        const double allowed = (boostDb > 0.0f ? 10.0 : 1.3) * v + 1.0e-7;
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < blockSize; ++i)
                                ASSERT_LE (std::abs (block.getSample (c, i)), allowed)
                                    << (model == 2 ? "AN SOFT" : "AN EDGE") << (hq ? " HQ" : "") << ", bands "
                                    << boostDb << " dB, after " << startNames[start] << ", first sample " << v
                                    << ": channel " << c << " sample " << i;
                    }
}

TEST (EqAnalogStage, ForgetsANonFiniteInputAtTheNextBlock)
{
    auto eq = makeEq (48000.0, 1, 2);
    setOnlyBand (*eq, 0, { 1000.0f, 0.0f, 1.0f, false, 0 });  // nothing but the stage runs
    juce::AudioBuffer<float> block (1, blockSize);
    block.clear();
    block.setSample (0, blockSize - 1, std::numeric_limits<float>::quiet_NaN());
    eq->process (block);

    auto quiet = makeNoise (1, blockSize, 1u, 0.1f);
    eq->process (quiet);
    EXPECT_TRUE (allFinite (quiet));
}
} // namespace
