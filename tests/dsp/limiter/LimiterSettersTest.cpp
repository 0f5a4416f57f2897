/*
 * Checks how control values become the numbers the limiter runs with, and how a change of
 * detection factor takes effect. The simple conversions are read from public fields or return
 * values without any audio. The oversampler tests prepare a core first and push blocks through it,
 * because a raised dirty flag is acted on inside process. The engine tests prepare a
 * SmoothLimiterEngine and read back what it wrote into the core it owns and into its own bands.
 * Each test builds its own objects, so only the constant testSetup is shared.
 */
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/LimiterModeProfile.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };

TEST (LimiterCoreSetters, ConstructorDerivesTheCeilingFromItsDecibels)
{
    LimiterCore core;
    EXPECT_FLOAT_EQ (core.ceilingDb, -0.3f);
    // -0.3 dB is a factor of about 0.966. The linear ceiling has to be right from construction,
    // before any setter or prepare has run.
    EXPECT_NEAR (core.ceiling, std::pow (10.0, -0.3 / 20.0), 1.0e-6);
}

TEST (LimiterCoreSetters, GainInDecibelsBecomesLinearAndSilentAtMinus100)
{
    LimiterCore core;
    core.setGainDb (20.0f);
    EXPECT_NEAR (core.inputGain, 10.0f, 1.0e-5f);
    core.setGainDb (-100.0f);
    // Plain conversion of -100 dB would give 0.00001; the exact comparison with zero demands true
    // silence at this setting.
    EXPECT_EQ (core.inputGain, 0.0f);
}

TEST (LimiterCoreSetters, BipolarControlIsClampedAndKeepsImpact01InStep)
{
    LimiterCore core;
    core.setBipolarControl (2.0f);
    EXPECT_FLOAT_EQ (core.impact, 1.0f);
    EXPECT_FLOAT_EQ (core.impact01, 1.0f);

    core.setBipolarControl (-0.5f);
    EXPECT_FLOAT_EQ (core.impact, -0.5f);
    // Both points fit (impact + 1) / 2: 2.0 is clamped to 1 and gives 1, and -0.5 gives 0.25.
    EXPECT_FLOAT_EQ (core.impact01, 0.25f);
}

TEST (LimiterCoreSetters, DirtyOversamplerIsRebuiltAtTheNextBlockOfAPreparedCore)
{
    LimiterCore core;
    core.prepare (testSetup);
    core.oversamplingExponent = 2;
    // The exponent is a plain field, so writing it rebuilds nothing by itself; the flag is what
    // makes the next process call pick it up.
    core.oversamplerDirty = true;

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    core.process (block);

    EXPECT_FALSE (core.oversamplerDirty);
}

TEST (LimiterCoreSetters, AFactorSwitchStartsDetectionAsCleanlyAsANewlyBuiltOversampler)
{
    // One core switches at block starts through its dirty flag (the oversampler prepare made for
    // the factor, reset); the other builds every oversampler anew for each switch (another block
    // size forces new ones). Going back to x4 shows any state the first x4 run left behind.
    using sorbel::test::makeNoise;
    const auto input = makeNoise (2, 24 * 256, 29u, 0.9f);
    // The run starts at x4, goes to x16 at block 4 and returns to x4 at block 8, then takes
    // exponent 3, no oversampling, and x4 once more.
    const int switches[][2] = { { 4, 4 }, { 8, 2 }, { 12, 3 }, { 16, 0 }, { 20, 2 } }; // block, exponent

    auto render = [&] (bool switchThroughFlag, bool switchAtAll)
    {
        LimiterCore core;
        core.oversamplingExponent = 2;
        core.prepare (testSetup);
        // 8 dB is a gain of about 2.5, which drives the noise into limiting; without gain
        // reduction the detection factor could not show in the output.
        core.setGainDb (8.0f);
        auto output = input;
        juce::uint32 freshBlock = testSetup.maximumBlockSize;
        for (int b = 0; b < 24; ++b)
        {
            for (const auto& change : switches)
                if (change[0] == b && switchAtAll)
                {
                    core.oversamplingExponent = change[1];
                    core.oversamplerDirty = true;
                    if (! switchThroughFlag)
                    {
                        // Alternates so that the size differs from the previous one at each
                        // switch: 512 from prepare, then 1024, 2048, 1024 and so on. The audio
                        // blocks stay at 256 samples, within all of these sizes.
                        freshBlock = freshBlock == 1024u ? 2048u : 1024u;
                        core.rebuildOversampler ({ testSetup.sampleRate, freshBlock, 2 });
                    }
                }
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * 256, 256);
            core.process (block);
        }
        return output;
    };

    const auto switched = render (true, true);
    // Bit-exact equality: any filter state left in a reused oversampler that reaches the output
    // would show as a difference.
    EXPECT_EQ (sorbel::test::maxDifference (switched, render (false, true)), 0.0f);
    EXPECT_GT (sorbel::test::maxDifference (switched, render (true, false)), 1.0e-4f)
        << "the detection factor does not reach the output: the comparison above proves nothing";
}

TEST (LimiterCoreSetters, StereoLinkBelowFullFollowsTheLinkCurve)
{
    // Straight segments join the points 0, 0.25, 0.5, 0.75 and 1: 0.125 gives half of 0.265, and
    // 0.875 gives 0.835, halfway between 0.67 and 1. The last segment would turn 0.999 into
    // 0.99868, yet 0.999 is expected, so a link this close to full passes unmapped.
    const struct
    {
        float link, mapped;
    } cases[] { { 0.0f, 0.0f }, { 0.125f, 0.1325f }, { 0.25f, 0.265f }, { 0.5f, 0.4f },
                { 0.75f, 0.67f }, { 0.875f, 0.835f }, { 0.999f, 0.999f }, { 1.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (LimiterCore::mapStereoLink (c.link), c.mapped, 1.0e-6f) << c.link;
}

TEST (LimiterCoreSetters, ModeProfilesHaveFiveRowsAndOutOfRangeModesStayInside)
{
    EXPECT_TRUE (limiterModeProfile (0).imageControl);
    EXPECT_TRUE (limiterModeProfile (1).isStandardShaping());
    EXPECT_TRUE (limiterModeProfile (2).pressureControl);
    EXPECT_TRUE (limiterModeProfile (3).bandReduction);
    EXPECT_TRUE (limiterModeProfile (4).isClean());
    // The lift gains are decibels made linear: 10^(1/20) for the clean row, and 10^(3/20) for the
    // standard row below.
    EXPECT_FLOAT_EQ (limiterModeProfile (4).liftGain(), 1.1220185f);
    EXPECT_FLOAT_EQ (limiterModeProfile (1).liftGain(), 1.4125376f);

    // Row 0 for negative modes; modes 5 and 6 (which no writer should produce) use the last row.
    EXPECT_TRUE (limiterModeProfile (-3).imageControl);
    EXPECT_TRUE (limiterModeProfile (5).isClean());
    EXPECT_TRUE (limiterModeProfile (6).isClean());
}

TEST (SmoothLimiterEngineSetup, PrepareGivesTheCoreItsFixedSettings)
{
    SmoothLimiterEngine engine;
    // These values differ from the ones expected below, so the test fails if prepare leaves what
    // an owner set earlier in place.
    engine.core.mode = 4;
    engine.core.releaseMs = 300.0f;
    engine.core.enabled = false;

    engine.prepare (testSetup);

    EXPECT_EQ (engine.core.mode, 1);
    EXPECT_EQ (engine.core.oversamplingExponent, 3);
    EXPECT_FALSE (engine.core.oversamplerDirty) << "the detection oversampler is built here, not at the first block on the audio thread";
    EXPECT_FLOAT_EQ (engine.core.stereoLink, 1.0f);
    EXPECT_FLOAT_EQ (engine.core.stereoRelease, 0.5f);
    EXPECT_FLOAT_EQ (engine.core.releaseMs, 60.0f);
    EXPECT_FLOAT_EQ (engine.core.inputGain, 1.0f);
    EXPECT_FLOAT_EQ (engine.core.impact, 0.0f);
    EXPECT_TRUE (engine.core.enabled);
    EXPECT_EQ (engine.partialStage.frameSize, 2048);
    EXPECT_EQ (engine.partialStage.maxPartialsPerBand, 8);
    // The step of a one-pole filter with a 50 ms time constant: 48000 x 0.05 = 2400 samples, so
    // about 0.000417 per sample.
    EXPECT_NEAR (engine.peakRelease, 1.0 - std::exp (-1.0 / (48000.0 * 0.05)), 1.0e-7);
}

TEST (SmoothLimiterEngineSetup, BandFrequenciesAreTheSameAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SmoothLimiterEngine engine;
        engine.prepare ({ rate, 512, 2 });

        EXPECT_NEAR (engine.bandFrequencies[0], 76.1f, 0.05f) << rate;
        EXPECT_NEAR (engine.bandFrequencies[1], 122.5f, 0.05f) << rate;
        EXPECT_NEAR (engine.bandFrequencies[2], 197.1f, 0.05f) << rate;
        EXPECT_NEAR (engine.bandFrequencies[3], 297.3f, 0.05f) << rate;
        EXPECT_NEAR (engine.bandFrequencies[19], 16300.0f, 50.0f) << rate;
        // Strictly rising, so no two bands may share a frequency; this also covers the bands
        // between those checked by number.
        for (size_t band = 1; band < engine.bandFrequencies.size(); ++band)
            EXPECT_GT (engine.bandFrequencies[band], engine.bandFrequencies[band - 1]);
        // No audio has run yet, so the gains must start at exactly zero.
        for (const float gain : engine.bandGains)
            EXPECT_EQ (gain, 0.0f);
    }
}
} // namespace
