/*
 * Runs blocks of audio through the whole processor and checks what its block handling promises:
 * the plain path is a DC cut and a gain, the way a host cuts its blocks does not change the
 * stream, and order or limiter changes are hidden behind fades. Most tests switch the modules off,
 * prepare at 48 kHz and 512 samples, feed a repeatable programme or a constant, and compare
 * samples or meter readings. Parameters set before a prepare are in force from the first sample,
 * whereas orders and engine changes are posted after it so that their fades fall into the measured
 * blocks.
 */
#include "processor/ParameterIds.h"
#include "support/ProcessorInternals.h"
#include "support/Signals.h"
#include "processor/ProcessorFixture.h"
#include <algorithm>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;

// A test signal with a DC offset, so the DC cut has something to remove.
juce::AudioBuffer<float> programme (int numSamples)
{
    // The fixed seed makes repeated calls give the same samples, so separate processors can be
    // compared. The left channel stays within -0.2 to 0.4 and the right within -0.25 to 0.15, well
    // below full scale.
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (7);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = static_cast<float> (i) / static_cast<float> (sampleRate);
        buffer.setSample (0, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f * t) + 0.1f);
        buffer.setSample (1, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f) - 0.05f);
    }
    return buffer;
}

class BlockDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        switchOffAllModules (processor);
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);
    }

    MasteringChainProcessor processor;
};

TEST_F (BlockDriverTest, MinimalChainIsDcCutThenInputGain)
{
    setParameter (processor, pid::inGain, 6.0f);
    const auto input = programme (4096);
    const auto output = processInBlocks (processor, input, { 512 });

    // The 3 Hz first-order high-pass, written out here, followed by the gain.
    const auto k = std::tan (3.0 * juce::MathConstants<double>::pi / sampleRate);
    // With k about 0.000196, a is about 0.9998 and b about 0.9996. A constant input makes x - x1
    // zero, so the output just shrinks by b at each sample and the offset dies away. The gain is
    // about 1.995 and is expected in full from sample 0, so a smoothed start would fail here.
    const auto a = 1.0 / (1.0 + k), b = (1.0 - k) / (1.0 + k);
    const auto gain = std::pow (10.0, 6.0 / 20.0);

    for (int c = 0; c < 2; ++c)
    {
        double x1 = 0.0, y1 = 0.0;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const double x = input.getSample (c, i);
            const double y = a * (x - x1) + b * y1;
            x1 = x;
            y1 = y;
            ASSERT_NEAR (output.getSample (c, i), y * gain, 1.0e-5) << "channel " << c << " sample " << i;
        }
    }
}

TEST_F (BlockDriverTest, WithDcCutOffUnityGainIsBitExact)
{
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024); // a full prepare jumps the DC cut's blend

    const auto input = programme (3000);
    const auto output = processInBlocks (processor, input, { 512, 333 });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
}

TEST (BlockDriverSplit, LongHostBlocksEqualPreparedSizeBlocksBitForBit)
{
    MasteringChainProcessor whole, pieces;
    switchOffAllModules (whole);
    switchOffAllModules (pieces);
    whole.prepareToPlay (sampleRate, 512);
    pieces.prepareToPlay (sampleRate, 512);
    setParameter (whole, pid::inGain, -3.0f);
    setParameter (pieces, pid::inGain, -3.0f);

    const auto input = programme (2048 * 4);
    // A 2048-sample block is four times the prepared size and has to be worked through in pieces.
    // The filter state must carry over from piece to piece exactly as it does between separate
    // host blocks.
    const auto a = processInBlocks (whole, input, { 2048 });
    const auto b = processInBlocks (pieces, input, { 512 });

    // memcmp compares the bits, so even 0 and -0 would count as different, which a comparison of
    // floats would let pass.
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ (0, std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())));
}

TEST (BlockDriverSplit, ZeroOneAndOddBlocksGiveTheSameStream)
{
    MasteringChainProcessor regular, irregular;
    switchOffAllModules (regular);
    switchOffAllModules (irregular);
    regular.prepareToPlay (sampleRate, 512);
    irregular.prepareToPlay (sampleRate, 512);

    const auto input = programme (5000);
    const auto a = processInBlocks (regular, input, { 512 });
    // The sizes mix empty blocks, single samples, one less than the prepared 512, and 1000, which
    // exceeds it. An empty block must leave the filter state alone, or the samples after it would
    // differ.
    const auto b = processInBlocks (irregular, input, { 1, 0, 7, 511, 512, 0, 3, 1000 });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << i;
}

// A powered module's input meters and clip flag, on the samples it is given (DC cut off and the
// input gain at unity, so the compressor's input is the programme itself): the flag rises for a
// flat top of more than three repeats at full scale and for nothing short of it.
TEST (BlockDriverModuleInput, PeaksAndClipFlagFollowTheModulesInput)
{
    struct Case
    {
        const char* name;
        int channel, at, length;
        float value;
        bool clip;
    };
    // Five equal samples are one sample and four repeats, which is more than three, so the flag
    // rises; four are one and three repeats, so it does not. The run from 45 to 49 crosses sample
    // 48, a multiple of sixteen, so it must be counted across that boundary. The last case has
    // length 0 and leaves the programme untouched.
    const Case cases[] = {
        { "five equal samples at full scale", 0, 100, 5, 1.0f, true },
        { "five at full scale on the right, across a run of sixteen", 1, 45, 5, -1.0f, true },
        { "five just at the clip level", 1, 300, 5, 0.9995f, true },
        { "four equal samples at full scale", 0, 200, 4, 1.0f, false },
        { "five just below the clip level", 0, 400, 5, 0.999f, false },
        { "nothing loud", 0, 0, 0, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so a flag or peak held from the case before cannot pass
        // for this one's.
        MasteringChainProcessor processor;
        switchOffAllModules (processor);
        setParameter (processor, pid::compPower, 1.0f);
        setParameter (processor, pid::dcCut, 0.0f);
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);

        auto input = programme (512);
        for (int i = c.at; i < c.at + c.length; ++i)
            input.setSample (c.channel, i, c.value);
        processInBlocks (processor, input, { 512 });

        auto& moduleInputs = processor.getMeters().moduleInputs;
        EXPECT_EQ (moduleInputs.clip[moduleCompressor].load() != 0, c.clip);
        for (int channel = 0; channel < 2; ++channel)
        {
            float peak = 0.0f;
            for (int i = 0; i < input.getNumSamples(); ++i)
                peak = std::max (peak, std::abs (input.getSample (channel, i)));
            const auto& held = channel == 0 ? moduleInputs.leftPeak : moduleInputs.rightPeak;
            // The meter holds decibels: a peak of 1.0 reads 0 dB, and the programme's left peak of
            // nearly 0.4 about -8 dB. The programme is never silent, so the logarithm gets a
            // positive number.
            EXPECT_NEAR (held[moduleCompressor].load(), 20.0f * std::log10 (peak), 1.0e-4f) << "channel " << channel;
        }
    }
}

TEST_F (BlockDriverTest, AnEmptyBlockChangesNoReading)
{
    const auto input = programme (512);
    // A real block first, so that the readings to be preserved come from actual audio and not just
    // from the prepare.
    processInBlocks (processor, input, { 512 });

    const auto level = processor.getMeters().moduleInputs.level[moduleCompressor].load();
    const auto peak = internals (processor).inputPeakDecay();
    const auto budget = processor.getDiagnostics().blockBudgetMs.load();
    const auto tolerance = processor.getDiagnostics().lateToleranceMs.load();
    const auto worst = processor.getDiagnostics().worstBlockMs.load();
    // The three counters are added up, so a rise in one of them alone already changes the sum.
    const auto events = processor.getDiagnostics().gapCount.load() + processor.getDiagnostics().lateBlockCount.load()
                        + processor.getDiagnostics().overrunCount.load();

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    EXPECT_EQ (processor.getMeters().moduleInputs.level[moduleCompressor].load(), level);
    EXPECT_EQ (internals (processor).inputPeakDecay(), peak);

    // The block timing too: an empty block has no budget to be measured against.
    const auto& d = processor.getDiagnostics();
    EXPECT_EQ (d.blockBudgetMs.load(), budget);
    EXPECT_EQ (d.lateToleranceMs.load(), tolerance);
    EXPECT_EQ (d.worstBlockMs.load(), worst);
    EXPECT_EQ (d.gapCount.load() + d.lateBlockCount.load() + d.overrunCount.load(), events);
}

TEST_F (BlockDriverTest, MonoInputFeedsBothOutputs)
{
    // The bus layout changes what the processor must set up, so a prepare follows before any block
    // is run.
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    processor.prepareToPlay (sampleRate, 512);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, 123.0f); // whatever the host left in the output-only channel
    }
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
}

//==================================================================================================
TEST_F (BlockDriverTest, APostedOrderFadesOutThenInAndThenRuns)
{
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));

    const int n = 64;
    juce::AudioBuffer<float> ones (2, n * 3);
    ones.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, n * 3);

    const auto out = processInBlocks (processor, ones, { n });

    // The input is 1, so the output is the gain itself. In the first block it falls as 1 - i/63,
    // from 1 at sample 0 to 0 at sample 63; in the second it rises as i/63 from 0 back to 1. The
    // order can thus change between two silent samples. The third block must be exactly 1, with no
    // rest of a ramp.
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR (out.getSample (0, i), 1.0f - static_cast<float> (i) / (n - 1), 1.0e-6f);
        EXPECT_NEAR (out.getSample (1, n + i), static_cast<float> (i) / (n - 1), 1.0e-6f);
        EXPECT_EQ (out.getSample (0, 2 * n + i), 1.0f);
    }

    EXPECT_EQ (internals (processor).currentChainOrder(), (ChainOrder { 0, 1, 2, 3 }));
    EXPECT_FALSE (internals (processor).pendingChainOrderFlag().load());
}

TEST_F (BlockDriverTest, OneSampleBlocksAreSilencedThenPassedDuringAReorder)
{
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    ASSERT_TRUE (processor.setChainOrder ({ 3, 2, 1, 0 }));

    juce::AudioBuffer<float> ones (2, 3);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 3);

    // A ramp over one sample would divide by n - 1 = 0. The fade-out block is expected to be
    // silent instead and the fade-in block to pass at full gain.
    const auto out = processInBlocks (processor, ones, { 1 });
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (out.getSample (0, 1), 1.0f);
    EXPECT_EQ (out.getSample (0, 2), 1.0f);
}

TEST_F (BlockDriverTest, GoingBackBeforeTheSwapKeepsTheRunningOrder)
{
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));
    const auto input = programme (64);
    processInBlocks (processor, input, { 64 }); // the fade-out block starts...
    // The order already runs after the fade-out block alone, so the swap does not wait for the
    // fade-in. Posting the running order again must leave it as it is.
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));
    EXPECT_EQ (internals (processor).currentChainOrder(), (ChainOrder { 0, 1, 2, 3 }));

    // No block runs between these two posts, so the middle order must never take effect. The two
    // blocks that follow would be enough for a swap if one were still pending.
    ASSERT_TRUE (processor.setChainOrder ({ 1, 2, 0, 3 }));
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 })); // ...and the user goes back at once
    processInBlocks (processor, programme (128), { 64 });
    EXPECT_EQ (internals (processor).currentChainOrder(), (ChainOrder { 0, 1, 2, 3 }));
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 0, 1, 2, 3 }));
}

//==================================================================================================
TEST_F (BlockDriverTest, ALimiterEngineChangeFadesOutHoldsAndFadesIn)
{
    setParameter (processor, pid::dcCut, 0.0f);
    setParameter (processor, pid::limPower, 1.0f);
    processor.prepareToPlay (sampleRate, 1024);

    const int total = 4096;
    juce::AudioBuffer<float> ones (2, total);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 0.5f, total);

    // Let the running engine fill its look-ahead and the power switch's dip pass.
    processInBlocks (processor, constantBuffer (8192, 0.5f), { 32 });
    // The engine must pass the constant unchanged before the switch; otherwise the gains worked
    // out below would not be those of the fade.
    ASSERT_NEAR (processInBlocks (processor, ones, { 32 }).getSample (0, total - 1), 0.5f, 1.0e-4f);

    setParameter (processor, pid::limMode, 3.0f);
    const auto out = processInBlocks (processor, ones, { 32 });

    // Fade-out: 1.8 ms of falling gain; then a hold of the new engine's latency + 64 samples;
    // then 5 ms of rising gain.
    int firstLow = -1, lastLow = -1, firstFull = -1;
    // Dividing by the input level turns the output into the gain. Samples at or below 0.02 count
    // as silent, and their first and last positions mark the hold.
    for (int i = 0; i < total; ++i)
    {
        const auto g = out.getSample (0, i) / 0.5f;
        if (g <= 0.02f && firstLow < 0) firstLow = i;
        if (g <= 0.02f) lastLow = i;
    }
    // The search starts after the hold, since the samples before the fade-out are at full gain
    // too. If full gain never returns, firstFull stays -1 and the lower bound on the rise fails.
    for (int i = lastLow + 1; i < total && firstFull < 0; ++i)
        if (out.getSample (0, i) / 0.5f >= 0.999f)
            firstFull = i;

    const auto fadeOut = sampleRate * 0.0018;
    // 1.8 ms is 86.4 samples. A straight fall would reach 0.02 at about 84.7, inside the margin of
    // 3.
    EXPECT_NEAR (firstLow, fadeOut, 3.0);
    EXPECT_GE (lastLow - firstLow, 64 + internals (processor).smoothLimiter().getLatencySamples() - 1);
    // The rise takes the 5 ms fade-in, or the smooth engine's partial stage's own 384-sample
    // fade-in after its reset at the switch, whichever ends later.
    EXPECT_GE (firstFull - lastLow, sampleRate * 0.005 - 40.0);
    EXPECT_LE (firstFull - lastLow, juce::jmax (sampleRate * 0.005, 384.0) + 40.0);
    EXPECT_TRUE (internals (processor).engineCrossfade().activeEngineIsA);
}

} // namespace

// The input meter measures the block the DC cut leaves, before anything of the chain: whatever
// stage changes the block afterwards (a module, the width stage, its mono safety, the limiter, the
// dither, the print monitoring, a chain-order swap's fade), the input meter's loudness must be
// the one of a chain with every stage off, to the bit.
TEST (BlockDriverInputMeter, NoStageAfterTheCutMovesTheInputLoudness)
{
    struct Case
    {
        const char* name;
        // Parameters to set on top of the chain with its modules off. The two flags below stand
        // for what is not a parameter: a stored setting and a posted order.
        std::vector<std::pair<const char*, float>> parameters;
        bool printMonitoring = false;
        bool swapOrder = false;
    };
    const std::vector<Case> cases {
        { "EQ", { { pid::eqPower, 1.0f }, { pid::eqEn[1], 1.0f }, { pid::eqGain[1], 9.0f } } },
        { "compressor", { { pid::compPower, 1.0f } } },
        { "saturator", { { pid::satPower, 1.0f } } },
        { "de-esser", { { pid::dePower, 1.0f }, { pid::deThresh, -60.0f } } },
        { "width", { { pid::widePower, 1.0f } } },
        { "mono safety", { { pid::wideSafe, 1.0f } } },
        { "limiter", { { pid::limPower, 1.0f } } },
        { "dither", { { pid::limDitherEn, 1.0f } } },
        { "print monitoring", { { pid::monoMonitor, 1.0f } }, true },
        { "chain-order swap", {}, false, true },
    };

    const auto input = programme (48000);
    // Returns the momentary and short-term power after one second of programme, with a null stage
    // giving the reference. Each call builds its own processor, so no meter history carries over.
    const auto measure = [&input] (const Case* stage)
    {
        MasteringChainProcessor processor;
        switchOffAllModules (processor);
        if (stage != nullptr)
        {
            for (const auto& [id, value] : stage->parameters)
                setParameter (processor, id, value);
            processor.getStoredUiSettings().monPrintExport.store (stage->printMonitoring);
        }
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);
        if (stage != nullptr && stage->swapOrder)
        {
            // Posted after the prepare, so the swap's fade falls into the measured blocks. It
            // changes the level there, which the meter would show if it measured after the fade.
            auto order = processor.getChainOrder();
            std::reverse (order.begin(), order.end());
            EXPECT_TRUE (processor.setChainOrder (order));
        }

        processInBlocks (processor, input, { 512 });
        const auto& meter = processor.getMeters().inputLoudness;
        return std::pair { meter.getMomentaryPower(), meter.getShortTermPower() };
    };

    const auto reference = measure (nullptr);
    // Two silent meters would agree in every case below, so the reference must first show that
    // something was measured.
    ASSERT_GT (reference.first, 1.0e-4);

    for (const auto& stage : cases)
    {
        const auto heard = measure (&stage);
        // Exact equality, because the meter must see the very same samples in both runs; a
        // tolerance could hide a stage with a small effect, such as the dither.
        EXPECT_EQ (heard.first, reference.first) << stage.name;
        EXPECT_EQ (heard.second, reference.second) << stage.name;
    }
}
