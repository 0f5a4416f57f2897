/*
 * Checks the gain that holds back a stereo signal's side when it outweighs the mid. The smoothing
 * coefficients are read straight after prepare, the gain step is then run alone on extreme inputs,
 * and finally the whole process path runs with the switch off and on. The gain lives in the stage
 * between calls, so each scenario prepares a new one.
 */
#include "dsp/width/WideStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };

TEST (WideStageMonoSafe, CoefficientsFollowFiveAndFiftyMilliseconds)
{
    WideStage stage;
    stage.prepare (testSetup);
    // At 48 kHz, 5 ms is 240 samples, giving about 0.00416 per sample; the 50 ms release spans
    // 2400 samples, giving about 0.000417.
    EXPECT_NEAR (stage.monoSafeAttack, 1.0 - std::exp (-1.0 / (48000.0 * 0.005)), 1.0e-7);
    EXPECT_NEAR (stage.monoSafeRelease, 1.0 - std::exp (-1.0 / (48000.0 * 0.05)), 1.0e-7);
}

TEST (WideStageMonoSafe, PureSideIsPulledTowardsSilence)
{
    WideStage stage;
    stage.prepare (testSetup);
    auto block = makeNoise (2, 512, 42u);
    block.copyFrom (1, 0, block, 0, 0, 512);
    block.applyGain (1, 0, 512, -1.0f);

    // 20 blocks of 512 samples are about 40 attack time constants.
    for (int i = 0; i < 20; ++i)
    {
        // The gain is applied in place, so each pass needs a fresh copy; reusing the buffer would
        // feed back audio already turned down.
        auto copy = block;
        stage.applyMonoSafe (copy);
    }
    auto last = block;
    stage.applyMonoSafe (last);

    EXPECT_LT (stage.monoSafeGain, 1.0e-3f);
    EXPECT_LT (peak (last), 1.0e-3f * peak (block));
}

TEST (WideStageMonoSafe, MonoSignalIsLeftAlone)
{
    WideStage stage;
    stage.prepare (testSetup);
    auto block = makeNoise (2, 512, 5u);
    block.copyFrom (1, 0, block, 0, 0, 512);
    auto processed = block;

    stage.applyMonoSafe (processed);

    EXPECT_FLOAT_EQ (stage.monoSafeGain, 1.0f);
    EXPECT_LE (maxDifference (processed, block), 1.0e-7f);
}

TEST (WideStageMonoSafe, ProcessAppliesItOnlyWhenSwitchedOn)
{
    // Pure side, with both bands open and nothing added: switched off, the stage only delays.
    auto block = makeNoise (2, 512, 9u);
    block.copyFrom (1, 0, block, 0, 0, 512);
    block.applyGain (1, 0, 512, -1.0f);

    for (const bool safe : { false, true })
    {
        WideStage stage;
        // Band edges go in before prepare; changing them afterwards would also need bandsDirty.
        stage.bandLowHz = stage.monoBandLowHz = 5.0f;
        stage.bandHighHz = stage.monoBandHighHz = 48000.0f;
        stage.monoSafeOn = safe;
        stage.prepare (testSetup);

        const int latency = stage.getLatencySamples();
        juce::AudioBuffer<float> last;
        // The final block starts past the latency: with 1152 samples, i ends at 3 and that block
        // starts at 1536.
        for (int i = 0; i * 512 <= latency + 512; ++i)
        {
            last = block;
            stage.process (last);
        }

        // The last block is wholly from the steady pure-side input.
        if (safe)
        {
            EXPECT_LT (stage.monoSafeGain, 1.0f);
            EXPECT_LT (rms (last, 0), 0.5 * rms (block, 0));
        }
        else
        {
            EXPECT_FLOAT_EQ (stage.monoSafeGain, 1.0f);
            // The input repeats every 512 samples, so a delayed block holds the same samples
            // rotated, and its RMS matches without aligning the two.
            EXPECT_NEAR (rms (last, 0), rms (block, 0), 1.0e-4 * rms (block, 0));
        }
    }
}
} // namespace
