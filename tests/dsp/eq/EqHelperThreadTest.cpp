// The helper thread "SORBEL eq helper" takes channel 1 of the partial models (the split of the F
// models and the units) while the audio thread runs channel 0. The two channels share nothing, so
// the output is the same sample for sample whether the helper runs the jobs, the owner takes them
// back, the helper is off, or the setting is switched while blocks run; the thread setting and
// "SORBEL_EQPAR" decide at prepare whether the helper runs.

#include "dsp/eq/EqTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr int numBlocks = 160;

enum class Helper { on, off, takenBack };

std::unique_ptr<EqStage> partialStage (int model, Helper helper, int channels = 2)
{
    auto eq = std::make_unique<EqStage>();
    eq->model = eq->pendingModel = model;
    eq->threadSetting.store (helper == Helper::off ? 2 : 0);
    eq->prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
    // Taken back: the helper passes over every other job it finds and the owner takes every
    // unclaimed job back at once, so the owner runs some jobs whichever thread runs first.
    eq->getHelper().stealTest.store (helper == Helper::takenBack);
    eq->getHelper().leaveTest.store (helper == Helper::takenBack ? 2 : 0);

    // Bands under the test signal's partials, on both sides of the F models' 800 Hz split.
    const bool link = model == 8 || model == 9 || model == 10 || model == 12;
    const PartialEqStage::Band low { true, 300.0f, -0.6f, 2.0f, link }, high { true, 2500.0f, 0.5f, 3.0f, link };
    for (auto* unit : { &eq->unitS1, &eq->unitS2, &eq->unitS3 })
    {
        unit->bands[0] = low;
        unit->bands[1] = high;
        unit->channelBandScale[0].fill (1.0f);
        unit->channelBandScale[1].fill (0.7f);
    }

    // Jobs posted before the thread is up are done serially: wait, so that the helper takes them.
    for (int i = 0; i < 200 && helper != Helper::off && ! eq->getHelper().isAccepting(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return eq;
}

juce::AudioBuffer<float> testSignal (int channels)
{
    auto x = makeNoise (channels, numBlocks * blockSize, 17u, 0.05f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < x.getNumSamples(); ++i)
            x.getWritePointer (ch)[i] += (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (300.0 + 7.0 * ch) * i / rate)
                                                  + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * i / rate + ch));
    return x;
}

juce::AudioBuffer<float> run (EqStage& eq, const juce::AudioBuffer<float>& input)
{
    // The helper runs with denormals flushed; the audio thread does too (the processor's block).
    const juce::ScopedNoDenormals noDenormals;
    auto output = input;
    processInBlocks (eq, output);
    return output;
}

class EqHelperThread : public ::testing::TestWithParam<int>
{
};

TEST_P (EqHelperThread, OutputIsTheSameOnOneThreadOrTwo)
{
    const int model = GetParam();
    const auto input = testSignal (2);

    auto serial = partialStage (model, Helper::off);
    const auto reference = run (*serial, input);
    EXPECT_EQ (serial->getParSplit().splitBlocks + serial->getParSplit().serialBlocks, 0) << "off: nothing is posted";
    EXPECT_FALSE (serial->getHelper().isThreadRunning());
    ASSERT_GT (reference.getMagnitude (0, input.getNumSamples()), 0.1f);

    auto split = partialStage (model, Helper::on);
    auto output = input;
    {
        const juce::ScopedNoDenormals noDenormals;
        ScopedAllocationCount allocations;
        processInBlocks (*split, output);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_GT (split->getParSplit().splitBlocks, 0) << "the helper took jobs";
    EXPECT_EQ (maxDifference (output, reference), 0.0f);

    // Every model posts jobs in every block; with every other job left to it, the owner takes
    // jobs back in every run, on any machine and under any load.
    auto takenBack = partialStage (model, Helper::takenBack);
    const auto stolen = run (*takenBack, input);
    EXPECT_GT (takenBack->getParSplit().splitBlocks, 1);
    EXPECT_GT (takenBack->getParSplit().stolenBlocks, 0) << "the owner took jobs back";
    EXPECT_GE (takenBack->getHelper().stolenCount.load(), takenBack->getParSplit().stolenBlocks);
    EXPECT_EQ (maxDifference (stolen, reference), 0.0f);
}

TEST_P (EqHelperThread, SwitchingTheSettingWhileBlocksRunChangesNothingInTheOutput)
{
    const int model = GetParam();
    const auto input = testSignal (2);
    auto serial = partialStage (model, Helper::off);
    const auto reference = run (*serial, input);

    auto eq = partialStage (model, Helper::on);
    std::atomic<bool> done { false };
    std::thread settings ([&] {
        for (bool on = false; ! done.load(); on = ! on)
        {
            eq->setParallelMode (on);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    const auto output = run (*eq, input);
    done.store (true);
    settings.join();

    EXPECT_EQ (maxDifference (output, reference), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (PartialModels, EqHelperThread, ::testing::Values (6, 8, 11, 12),
    [] (const ::testing::TestParamInfo<int>& c) { return "Model" + std::to_string (c.param); });

TEST (EqHelperThreadSetting, MonoBlocksNeverPost)
{
    auto eq = partialStage (7, Helper::on, 1);
    run (*eq, testSignal (1));
    EXPECT_EQ (eq->getParSplit().splitBlocks + eq->getParSplit().serialBlocks, 0);
}

TEST (EqHelperThreadSetting, PrepareStartsTheHelperFromTheSettingUnlessTheEnvironmentSaysOtherwise)
{
    const struct
    {
        int setting;
        const char* environment;  // "SORBEL_EQPAR", null: unset
        bool running;
    } cases[] { { 0, nullptr, true }, { 1, nullptr, true }, { 2, nullptr, false },
                { 0, "0", false }, { 1, "0", false }, { 2, "1", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.setting) + " " + (c.environment != nullptr ? c.environment : "-"));
        if (c.environment != nullptr)
            ::setenv ("SORBEL_EQPAR", c.environment, 1);
        EqStage eq;
        eq.threadSetting.store (c.setting);
        eq.prepare ({ rate, (juce::uint32) blockSize, 2 });
        ::unsetenv ("SORBEL_EQPAR");

        EXPECT_EQ (eq.getHelper().isThreadRunning(), c.running);
        EXPECT_EQ (eq.useHelper.load(), c.running);
        EXPECT_EQ (eq.getParSplit().enabled, c.running);
        EXPECT_STREQ (eq.getParSplit().name, "eq");
    }
}

TEST (EqHelperThreadSetting, ParallelModeStartsOnlyAPreparedStageAndStopsAtOnce)
{
    EqStage eq;
    eq.threadSetting.store (2);
    eq.setParallelMode (true);
    EXPECT_TRUE (eq.useHelper.load());
    EXPECT_FALSE (eq.getHelper().isThreadRunning()) << "not prepared: nothing to start for";

    eq.prepare ({ rate, (juce::uint32) blockSize, 2 });
    EXPECT_FALSE (eq.getHelper().isThreadRunning()) << "the setting says off";
    eq.setParallelMode (true);
    EXPECT_TRUE (eq.getHelper().isThreadRunning());
    eq.setParallelMode (false);
    EXPECT_FALSE (eq.getHelper().isThreadRunning());
    EXPECT_FALSE (eq.useHelper.load());
}
} // namespace
