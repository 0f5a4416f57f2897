/*
 * Feeds constants, sines, noise and counting ramps through a whole processor in blocks and
 * compares the output, the meter atomics and the internal state with values worked out beside each
 * check. Most chain checks switch the modules off first, so that whatever changes the signal comes
 * from the input gain, the monitoring, the crossfades or the output stage. Where smoothing is
 * involved, the readings are taken late in the signal, after the ramps have ended. The analyser
 * feed, the image snapshot, the loudness delta and the transport log are also driven directly, the
 * first two with a reader thread running against the writer. The processors compared with each
 * other get identical input, so their results must match bit for bit.
 */
#include "processor/MeterMath.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

#include <functional>
#include <thread>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

// Times in the checks become sample counts through this rate: 15 ms is 720 samples and 3 ms is
// 144.
constexpr double sampleRate = 48000.0;

// The seed is fixed, so equal arguments give equal samples, which the comparisons between two
// processors depend on. Values lie from -amplitude up to amplitude. The left channel is drawn
// completely before the right, so with one seed a shorter buffer repeats the start of a longer one
// on the left but not on the right.
juce::AudioBuffer<float> noise (int numSamples, float amplitude = 0.25f, int seed = 11)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Every module off and the DC cut off, prepared at 48 kHz for blocks of 512: the output is the
// input through the output side alone.
void prepareBareChain (MasteringChainProcessor& p)
{
    // The switches are set before prepareToPlay, so a caller that moves a parameter afterwards is
    // changing a chain that is already prepared.
    switchOffAllModules (p);
    setParameter (p, pid::dcCut, 0.0f);
    p.setRateAndBufferSizeDetails (sampleRate, 512);
    p.prepareToPlay (sampleRate, 512);
}

// Each test gets a fresh processor, already prepared at 48 kHz for blocks of 512 with its
// parameters as loaded. Tests that need the modules off switch them off themselves and then
// prepare again, so the new settings are the starting point and not a change to be faded in.
class OutputSide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);
    }

    MasteringChainProcessor processor;
};

//==================================================================================================
TEST_F (OutputSide, MasterPowerOffGivesTheRawInputDelayedByTheLatency)
{
    setParameter (processor, pid::inGain, 9.0f); // the bypassed output must not carry it
    setParameter (processor, pid::masterPower, 0.0f);

    const auto input = noise (48000);
    const auto output = processInBlocks (processor, input, { 512 });
    const auto latency = processor.getLatencySamples();
    // Power goes off after SetUp has prepared the chain, so the start of the output may still hold
    // the crossfade. Its 720 samples plus one block of 512 put the first comparison at sample
    // 1232.
    const auto settled = static_cast<int> (sampleRate * 0.015) + 512;

    // The expected value falls back to 0 for indices below the latency, because the delay line has
    // no input to give there. This also keeps i - latency from going negative if the latency
    // exceeds the settling time.
    for (int c = 0; c < 2; ++c)
        for (int i = settled; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), i >= latency ? input.getSample (c, i - latency) : 0.0f, 1.0e-6f) << i;

    // With the chain off the level readouts must sit at their -100 dB floor and the correlation at
    // 0, although noise is passing through. A stale reading from before the switch would fail
    // here.
    EXPECT_EQ (processor.getMeters().output.outputPeakL.load(), -100.0f);
    EXPECT_EQ (processor.getMeters().output.inputRmsR.load(), -100.0f);
    EXPECT_EQ (processor.getMeters().moduleInputs.level[moduleEq].load(), -100.0f);
    EXPECT_EQ (processor.getMeters().output.correlation.load(), 0.0f);
    EXPECT_EQ (processor.getMeters().output.chainOff.load(), 1);
}

TEST_F (OutputSide, MasterPowerCrossfadesOverFifteenMilliseconds)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    setParameter (processor, pid::inGain, -6.0f);
    // Preparing after the switches makes the reduced gain the starting state. The size given here
    // is an upper bound: the blocks that follow are 512 long.
    processor.prepareToPlay (sampleRate, 1024);
    // This run settles the powered chain at its reduced level, so that the only thing moving in
    // the next run is the crossfade.
    processInBlocks (processor, constantBuffer (2048, 0.5f), { 512 });

    setParameter (processor, pid::masterPower, 0.0f);
    const auto out = processInBlocks (processor, constantBuffer (2048, 0.5f), { 512 });

    // From the chain's 0.25 to the raw 0.5 along a 720-sample linear ramp.
    const auto ramp = static_cast<int> (sampleRate * 0.015);
    // -6 dB is a factor of about 0.5012, so the chain gives 0.2506 and not exactly 0.25. The first
    // ramp step adds up to 0.25 / 720, about 0.0003, and the tolerance of 0.001 covers both.
    // Halfway, at sample 360, the mean of 0.2506 and 0.5 is about 0.3753. At sample 730 the ramp
    // is over and only the raw input may remain.
    EXPECT_NEAR (out.getSample (0, 0), 0.25f, 1.0e-3f);
    EXPECT_NEAR (out.getSample (0, ramp / 2), 0.375f, 2.0e-3f);
    EXPECT_NEAR (out.getSample (0, ramp + 10), 0.5f, 1.0e-6f);
}

//==================================================================================================
TEST_F (OutputSide, AWatchedSwitchIsHeardThroughADip)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    processInBlocks (processor, constantBuffer (1024, 0.5f), { 256 }); // the first block only learns the switches

    setParameter (processor, pid::satMix, 0.7f); // not watched: no dip
    auto out = processInBlocks (processor, constantBuffer (1024, 0.5f), { 256 });
    // Equality is exact, so even a very shallow dip on an unwatched parameter would fail.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.5f);

    // Watched, with no latency after the saturator: the dip starts at once and the change waits
    // for the bottom of the dip.
    setParameter (processor, pid::satOs, 4.0f);
    out = processInBlocks (processor, constantBuffer (4096, 0.5f), { 256 });

    // The dip has three parts: 144 samples down, 18 ms (about 864 samples) at zero, and 144
    // samples back up, so it lasts about 1152 samples and fits well inside the 4096 rendered.
    const auto fall = static_cast<int> (sampleRate * 0.003);
    const auto hold = static_cast<int> (sampleRate * 0.018);
    EXPECT_NEAR (out.getSample (0, fall / 2), 0.25f, 0.01f);
    // Two samples are left out at each end of the hold so that rounding of the ramp ends does not
    // matter. In between the output must be exactly zero, since that is where the switch takes
    // effect unheard.
    for (int i = fall + 2; i < fall + hold - 2; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    // Sample 72 of the rise is its middle, so a gain of one half turns 0.5 into 0.25, mirroring
    // the check in the fall.
    EXPECT_NEAR (out.getSample (0, fall + hold + fall / 2), 0.25f, 0.01f);
    EXPECT_EQ (out.getSample (0, 2 * fall + hold + 10), 0.5f);
    // Once the dip has ended the state must be back at rest with no change left waiting; otherwise
    // the next watched switch would start from a half-finished one.
    EXPECT_EQ (internals (processor).switchDip().phase, 0);
    EXPECT_FALSE (internals (processor).switchDip().syncDeferred);
}

//==================================================================================================
TEST_F (OutputSide, MonitoringActsOnlyWhereItMay)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    setParameter (processor, pid::monoMonitor, 5.0f); // L POS

    // The sides differ so that a side that is silenced can be told from one that is passed or
    // mixed. The expected right output is 0 while monitoring acts and its own 0.25 when it does
    // not.
    juce::AudioBuffer<float> pair (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        pair.setSample (0, i, 0.5f);
        pair.setSample (1, i, 0.25f);
    }

    auto out = processInBlocks (processor, pair, { 512 });
    // The last sample of a full second is read, so any smoothing of the monitor change has
    // finished.
    EXPECT_NEAR (out.getSample (1, 47999), 0.0f, 1.0e-4f);

    // Rendering offline: monitoring is not printed into the file...
    processor.setNonRealtime (true);
    out = processInBlocks (processor, pair, { 512 });
    EXPECT_NEAR (out.getSample (1, 47999), 0.25f, 1.0e-4f);

    // ...unless the user asked for it.
    processor.getStoredUiSettings().monPrintExport = true;
    // The setting is changed without preparing again, so it must be picked up while the processor
    // runs and is still in its offline state.
    out = processInBlocks (processor, pair, { 512 });
    EXPECT_NEAR (out.getSample (1, 47999), 0.0f, 1.0e-4f);
}

// The values in each case are the parameter's own value and the two levels expected at the end of
// one second.
TEST_F (OutputSide, EachSwitchTheBlockReadsActsOnItsOwnParameter)
{
    // A steady left 0.5 / right 0.25 through the chain with every module off, one parameter
    // moved at a time: each must act as its own switch does (a plain model of each), and no
    // other. Distinct sides tell the polarity's sides apart; dim and input gain scale both.
    struct Case
    {
        const char* name;
        const char* id;
        float value, left, right;
    };
    // The dim factor is 10^(-18/20), that is -18 dB, and the trim is about 0.5012. Dim therefore
    // takes the left 0.5 to about 0.063 and the right 0.25 to about 0.031.
    const auto dim = 0.12589253f, trim = std::pow (10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        { "nothing moved", nullptr, 0.0f, 0.5f, 0.25f },
        { "dim", pid::monDim, 1.0f, 0.5f * dim, 0.25f * dim },
        { "polarity left", pid::monPol, 1.0f, -0.5f, 0.25f },
        { "polarity right", pid::monPol, 2.0f, 0.5f, -0.25f },
        { "polarity both", pid::monPol, 3.0f, -0.5f, -0.25f },
        { "input gain", pid::inGain, -6.0f, 0.5f * trim, 0.25f * trim },
        { "DC cut", pid::dcCut, 1.0f, 0.0f, 0.0f },
    };

    // A new processor for each case keeps one switch from carrying over into the next. The DC cut
    // case expects 0 on both sides because a constant input is nothing but DC.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasteringChainProcessor p;
        prepareBareChain (p);
        // The null id marks the control case: it shows that the bare chain returns 0.5 and 0.25
        // unchanged, without which the other figures would prove little.
        if (c.id != nullptr)
            setParameter (p, c.id, c.value);

        juce::AudioBuffer<float> input (2, 48000);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            input.setSample (0, i, 0.5f);
            input.setSample (1, i, 0.25f);
        }
        const auto out = processInBlocks (p, input, { 512 });
        EXPECT_NEAR (out.getSample (0, 47999), c.left, 1.0e-4f);
        EXPECT_NEAR (out.getSample (1, 47999), c.right, 1.0e-4f);
    }
}

TEST_F (OutputSide, DimAndPolarityAreInactiveWhileRenderingOffline)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    setParameter (processor, pid::monPol, 3.0f);
    setParameter (processor, pid::monDim, 1.0f);

    auto out = processInBlocks (processor, constantBuffer (48000, 0.5f), { 512 });
    // In real time both switches act together: inverted polarity and dim turn 0.5 into about
    // -0.063. This shows that the same settings do have an effect before the offline run expects
    // none.
    EXPECT_NEAR (out.getSample (0, 47999), -0.5f * 0.12589253f, 1.0e-4f);

    MasteringChainProcessor offline;
    switchOffAllModules (offline);
    offline.setRateAndBufferSizeDetails (sampleRate, 512);
    // Offline mode is set before preparing, so this processor never renders in real time. The
    // result must then be exactly 0.5, with no trace of either switch.
    offline.setNonRealtime (true);
    setParameter (offline, pid::dcCut, 0.0f);
    offline.prepareToPlay (sampleRate, 512);
    setParameter (offline, pid::monPol, 3.0f);
    setParameter (offline, pid::monDim, 1.0f);
    out = processInBlocks (offline, constantBuffer (4800, 0.5f), { 512 });
    EXPECT_EQ (out.getSample (0, 4799), 0.5f);
}

//==================================================================================================
TEST_F (OutputSide, TheOutputStageHoldsPeaksBelowFullScaleWithTheLimiterOn)
{
    // An amplitude of 1.2 puts many samples above full scale. No switch is touched here, so the
    // check relies on the limiter being on in the parameters as loaded.
    const auto input = noise (24000, 1.2f);
    const auto out = processInBlocks (processor, input, { 512 });

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = juce::jmax (peak, out.getMagnitude (c, 0, out.getNumSamples()));

    // 0.9989 is about -0.01 dB. The guard gain must stay at 0.5 or above, so the output stage may
    // take off at most about 6 dB to hold the peak.
    EXPECT_LE (peak, 0.9989f);
    EXPECT_GE (internals (processor).outputGain().guardGain, 0.5f);
    EXPECT_LT (processor.getMeters().output.postGainPeakDb.load(), 0.0f);
}

TEST_F (OutputSide, MatchGainReturnsToUnityWhenMatchingIsOff)
{
    // The gain is written straight into the internal state, with no comparison run first.
    // Returning from -6 dB at 12 dB per second takes about half of the second rendered next, and
    // the rest leaves the readout at rest.
    internals (processor).outputGain().matchGain = 0.5f; // -6 dB left from an earlier comparison
    processInBlocks (processor, noise (48000, 0.1f), { 480 }); // 1 s at 12 dB/s is enough
    EXPECT_NEAR (processor.getMeters().output.matchGainDb.load(), 0.0f, 1.0e-3f);
}

TEST_F (OutputSide, EachSidesMetersReadItsOwnChannel)
{
    // Sines of different levels on the two sides (and a mono block, read on both): each side's
    // peak and RMS readouts, input and output alike, against the sine's own figures.
    struct Case
    {
        const char* name;
        int channels;
        float leftAmplitude, rightAmplitude;
    };
    // The second case swaps which side is louder, so a left and right mix-up cannot pass by
    // chance. In the mono case the right readouts must show the level of the only channel.
    for (const auto& c : { Case { "stereo", 2, 0.5f, 0.125f }, Case { "stereo, the other way", 2, 0.0625f, 0.7f },
                           Case { "mono block", 1, 0.25f, 0.25f } })
    {
        SCOPED_TRACE (c.name);
        MasteringChainProcessor p;
        prepareBareChain (p);

        juce::AudioBuffer<float> input (c.channels, 48000);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // At 48 kHz a 1 kHz sine has a period of 48 samples, so sample 12 falls on the crest
            // and the sampled peak equals the amplitude.
            const auto s = std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (i) / 48000.0f);
            input.setSample (0, i, c.leftAmplitude * s);
            if (c.channels > 1)
                input.setSample (1, i, c.rightAmplitude * s);
        }
        processInBlocks (p, input, { 512 });

        const auto& m = p.getMeters().output;
        const auto peak = [] (float a) { return 20.0f * std::log10 (a); };
        // A sine's RMS is its amplitude over the square root of 2: for 0.5 the peak is -6.02 dB
        // and the RMS -9.03 dB. A block of 512 holds about 10.7 periods, so its power wobbles
        // slightly from block to block, and the RMS tolerance is wider than the peak's.
        const auto rms = [] (float a) { return 20.0f * std::log10 (a / std::sqrt (2.0f)); };
        EXPECT_NEAR (m.inputPeakL.load(), peak (c.leftAmplitude), 0.01f);
        EXPECT_NEAR (m.inputPeakR.load(), peak (c.rightAmplitude), 0.01f);
        EXPECT_NEAR (m.outputPeakL.load(), peak (c.leftAmplitude), 0.01f);
        EXPECT_NEAR (m.outputPeakR.load(), peak (c.rightAmplitude), 0.01f);
        EXPECT_NEAR (m.inputRmsL.load(), rms (c.leftAmplitude), 0.02f);
        EXPECT_NEAR (m.inputRmsR.load(), rms (c.rightAmplitude), 0.02f);
        EXPECT_NEAR (m.outputRmsL.load(), rms (c.leftAmplitude), 0.02f);
        EXPECT_NEAR (m.outputRmsR.load(), rms (c.rightAmplitude), 0.02f);
    }
}

// The peaks the meters take, exactly: the decaying input peak before the input gain, the input
// meters' after it, and the output stage's of the samples it receives, each the largest magnitude
// of the block written out here; in blocks whose peaks sit in the last samples, past any
// four-sample step, and at the first one.
TEST (OutputSidePeaks, MetersTakeTheBlocksLargestMagnitudesExactly)
{
    struct Case
    {
        const char* name;
        int channels;
        float inputGainDb;
        int numSamples;
    };
    for (const auto& c : { Case { "stereo", 2, 0.0f, 512 }, Case { "stereo, input gain", 2, 6.0f, 515 },
                           Case { "mono block", 1, 0.0f, 515 }, Case { "mono block, input gain", 1, -3.0f, 512 } })
    {
        SCOPED_TRACE (c.name);
        MasteringChainProcessor p;
        switchOffAllModules (p);
        setParameter (p, pid::dcCut, 0.0f);
        // The gain is set before preparing, so it must apply in full from the first sample. The
        // right channel's peak sits at sample 0, where a gain still ramping would break the exact
        // comparison.
        setParameter (p, pid::inGain, c.inputGainDb);
        p.setRateAndBufferSizeDetails (sampleRate, 1024);
        p.prepareToPlay (sampleRate, 1024);

        auto block = noise (c.numSamples, 0.25f, 5);
        // The noise stays within 0.25, so the two planted samples are the peaks. The left one is
        // negative, so a plain maximum without the magnitude would miss it. In a block of 515 it
        // lies at index 514, among the three samples left over after 128 steps of four.
        block.setSample (0, c.numSamples - 1, -0.375f);
        block.setSample (1, 0, 0.3125f);
        // The content is kept while the channel count shrinks, so a mono case loses the right
        // channel and its planted 0.3125. Both expected peaks then come from the left channel's
        // 0.375.
        block.setSize (c.channels, c.numSamples, true);
        // processBlock writes its result into the same buffer, so the expected peaks need a copy
        // taken beforehand.
        const auto input = block;

        const auto gain = juce::Decibels::decibelsToGain (c.inputGainDb);
        float before[2] {}, after[2] {};
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.numSamples; ++i)
            {
                // For a mono block the index is held at 0, so the model's second side reads the
                // same samples as the first.
                const auto x = input.getSample (std::min (ch, c.channels - 1), i);
                before[ch] = std::max (before[ch], std::abs (x));
                // The product is formed in float, sample by sample, because the comparison below
                // is exact. At 0 dB the sample is used as it is, so no multiplication can alter
                // it.
                after[ch] = std::max (after[ch], std::abs (c.inputGainDb != 0.0f ? x * gain : x));
            }

        juce::MidiBuffer midi;
        p.processBlock (block, midi);

        // After a single block nothing has decayed yet, so the value is the larger side's peak. It
        // is taken before the gain: in the stereo case at 6 dB it stays 0.375 while the left input
        // meter reads the peak of about 0.748.
        EXPECT_EQ (internals (p).inputPeakDecay(), std::max (before[0], before[1]));
        const auto& m = p.getMeters().output;
        EXPECT_EQ (m.inputPeakL.load(), gainToDbFloored (after[0], -100.0f));
        EXPECT_EQ (m.inputPeakR.load(), gainToDbFloored (after[1], -100.0f));
        // The modules are off: the output stage receives the samples after the input gain; a
        // mono block has no channel 1 there.
        EXPECT_EQ (internals (p).outputGain().channelPeaks[0], after[0]);
        EXPECT_EQ (internals (p).outputGain().channelPeaks[1], c.channels > 1 ? after[1] : 0.0f);
        EXPECT_EQ (m.outputPeakL.load(), gainToDbFloored (after[0], -100.0f));
    }
}

// The RMS readouts fall as a one-pole smoother of 600 ms on the block's power, whatever the
// block lengths: after full blocks of a tone, short silent blocks take the reading down by
// 10 log10 (e^(-t / 0.6 s)) dB for the t seconds they last.
TEST (OutputSideSmoothing, RmsReadingsFallAtTheirTimeConstantWhateverTheBlockLength)
{
    MasteringChainProcessor p;
    switchOffAllModules (p);
    setParameter (p, pid::dcCut, 0.0f);
    p.setRateAndBufferSizeDetails (sampleRate, 512);
    p.prepareToPlay (sampleRate, 512);

    processInBlocks (p, noise (512 * 20, 0.5f), { 512 });
    // The reference stays tied to the live meters, so the readings from before the silence must be
    // copied out here, or they would be overwritten by the next run.
    const auto& m = p.getMeters().output;
    const auto inputBefore = m.inputRmsL.load(), outputBefore = m.outputRmsR.load();

    constexpr int shortBlock = 48, count = 25;
    processInBlocks (p, constantBuffer (shortBlock * count, 0.0f), { shortBlock });
    // 25 blocks of 48 samples are 1200 samples, or 25 ms, so the expected fall is 10 log10
    // (e^(-0.025 / 0.6)), about -0.18 dB. A smoother that assumed 512 samples per block would act
    // as if 267 ms had passed and fall by about 1.9 dB, far outside the tolerance.
    const auto seconds = shortBlock * count / sampleRate;
    const auto fall = static_cast<float> (10.0 * std::log10 (std::exp (-seconds / 0.6)));
    EXPECT_NEAR (m.inputRmsL.load(), inputBefore + fall, 0.01f);
    EXPECT_NEAR (m.outputRmsR.load(), outputBefore + fall, 0.01f);
}

TEST_F (OutputSide, MetersReadTheBlock)
{
    switchOffAllModules (processor);
    setParameter (processor, pid::dcCut, 0.0f);
    processor.prepareToPlay (sampleRate, 1024);
    juce::AudioBuffer<float> pair (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        const auto x = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (i) / 48000.0f);
        pair.setSample (0, i, x);
        // The right side is the exact negative of the left, which fixes the correlation at -1
        // while the levels of the two sides stay equal.
        pair.setSample (1, i, -x);
    }

    processInBlocks (processor, pair, { 512 });
    EXPECT_NEAR (processor.getMeters().output.outputPeakL.exchange (-1000.0f), -6.02f, 0.05f);
    EXPECT_NEAR (processor.getMeters().output.outputRmsL.load(), -9.03f, 0.2f);
    EXPECT_NEAR (processor.getMeters().output.correlation.load(), -1.0f, 0.01f);
    EXPECT_NEAR (processor.getMeters().output.inputPeakR.load(), -6.02f, 0.05f);
    EXPECT_EQ (processor.getMeters().output.oversCount.load(), 0);
}

//==================================================================================================
TEST_F (OutputSide, AnalyserFramesComeAHundredTimesASecondAndAreNeverTorn)
{
    // A hundredth of the rate gives 480 at 48 kHz. At 8 kHz it would be 80 and is raised to 256,
    // at 384 kHz it would be 3840 and is held at 2048, and a rate of 0 falls back to 1024.
    EXPECT_EQ (AnalyserFeed::hopFor (48000.0), 480);
    EXPECT_EQ (AnalyserFeed::hopFor (8000.0), 256);
    EXPECT_EQ (AnalyserFeed::hopFor (384000.0), 2048);
    EXPECT_EQ (AnalyserFeed::hopFor (0.0), 1024);

    AnalyserFeed feed;
    std::atomic<bool> done { false };
    std::atomic<int> whole { 0 }, torn { 0 };

    // The reader captures the feed, the flag and the counters by reference, so it must be joined
    // before any of them goes out of scope.
    std::thread reader ([&]
    {
        std::vector<float> frame (AnalyserFeed::frameLength);
        while (! done.load())
        {
            // A negative result means there is no frame to check, so the pass counts as neither
            // whole nor torn.
            if (feed.readNewestFrame (0, frame.data()) < 0)
                continue;
            // The writer feeds a counting ramp: a whole frame counts up by one everywhere.
            bool ok = true;
            // A previous value of 0 is also accepted, because early frames still hold the zeros
            // from before the ramp started at 1.
            for (size_t k = 1; k < frame.size() && ok; ++k)
                ok = frame[k] - frame[k - 1] == 1.0f || frame[k - 1] == 0.0f;
            (ok ? whole : torn).fetch_add (1);
        }
    });

    juce::AudioBuffer<float> block (1, 480);
    // The ramp ends near 960000, below 2^24, so each step of one is exact in float and a
    // difference other than 1 can only come from mixed data.
    float counter = 1.0f;
    for (int b = 0; b < 2000; ++b)
    {
        for (int i = 0; i < 480; ++i)
            block.setSample (0, i, counter++);
        // Each push carries exactly one hop of 480 samples, so 2000 pushes must publish 2000
        // frames.
        feed.push (0, block, 480, 48000.0, false);
    }
    done = true;
    reader.join();

    // Whatever the reader managed while the writer ran (a loaded machine may give it little time),
    // the newest frame reads whole once the writer rests.
    std::vector<float> last (AnalyserFeed::frameLength);
    // Frames are numbered from 0, so the newest of 2000 is 1999. The span from first to last value
    // then shows that the frame is filled with ramp alone, with no zeros left at its start.
    EXPECT_EQ (feed.readNewestFrame (0, last.data()), 1999);
    EXPECT_EQ (last.back() - last.front(), static_cast<float> (AnalyserFeed::frameLength - 1));

    EXPECT_EQ (feed.getFrameCounter (0), 2000);
    EXPECT_EQ (torn.load(), 0);
    RecordProperty ("wholeReadsWhileWriting", whole.load());
}

TEST_F (OutputSide, ImageSnapshotsArePublishedWholeOrNotAtAll)
{
    ImageViewSnapshot snapshot;
    std::atomic<bool> done { false };
    std::atomic<int> whole { 0 }, torn { 0 };

    std::thread reader ([&]
    {
        std::vector<float> left (ImageViewSnapshot::length), right (ImageViewSnapshot::length);
        int last = -1;
        while (! done.load())
        {
            // Passing the last sequence seen lets the reader skip a snapshot it has already
            // checked; a negative result means nothing was taken.
            const auto sequence = snapshot.read (left.data(), right.data(), last);
            if (sequence < 0)
                continue;
            last = sequence;
            bool ok = true;
            // Besides counting up on the left, the right must be the exact negative of the left.
            // That catches a snapshot whose two sides come from different moments even if each is
            // whole by itself.
            for (size_t k = 1; k < left.size() && ok; ++k)
                ok = (left[k] - left[k - 1] == 1.0f || left[k - 1] == 0.0f) && right[k] == -left[k];
            (ok ? whole : torn).fetch_add (1);
        }
    });

    std::vector<float> l (256), r (256);
    float counter = 1.0f;
    for (int b = 0; b < 4000; ++b)
    {
        for (size_t i = 0; i < 256; ++i)
        {
            l[i] = counter++;
            r[i] = -l[i];
        }
        snapshot.capture (l.data(), r.data(), 256, ImageViewSnapshot::publishPeriodFor (48000.0), false);
    }
    done = true;
    reader.join();

    std::vector<float> left (ImageViewSnapshot::length), right (ImageViewSnapshot::length);
    // With -1 as the last one seen, the read must succeed now that the writer has stopped, and it
    // must return the sequence the snapshot currently reports.
    EXPECT_EQ (snapshot.read (left.data(), right.data(), -1), snapshot.getSequence());
    EXPECT_EQ (left.back() - left.front(), static_cast<float> (ImageViewSnapshot::length - 1));
    EXPECT_EQ (right.back(), -left.back());

    // The sequence must be even once no capture is in progress. The number of whole reads is only
    // recorded, since the reader may get little time to run and no minimum can be demanded.
    EXPECT_EQ (snapshot.getSequence() % 2, 0);
    EXPECT_EQ (torn.load(), 0);
    RecordProperty ("wholeReadsWhileWriting", whole.load());
}

void openEveryAnalysisView (MasteringChainProcessor& p, bool isOpen)
{
    using View = MasteringChainProcessor::AnalysisView;
    for (const auto view : { View::analyser, View::imageBeforeWidth, View::imageAfterWidth })
        p.setAnalysisViewOpen (view, isOpen);
}

TEST_F (OutputSide, TheProcessorFeedsBothAnalyserStreamsAndBothImages)
{
    openEveryAnalysisView (processor, true);
    // 48000 samples at a hop of 480 make 100 frames. The blocks of 512 do not line up with the
    // hop, so the count also shows that leftover samples carry over from one block to the next.
    processInBlocks (processor, noise (48000), { 512 });
    EXPECT_EQ (processor.getAnalyserFeed().getFrameCounter (0), 100);
    EXPECT_EQ (processor.getAnalyserFeed().getFrameCounter (1), 100);
    EXPECT_GT (processor.getImageBeforeWidth().getSequence(), 0);
    EXPECT_GT (processor.getImageAfterWidth().getSequence(), 0);
}

TEST_F (OutputSide, ClosedViewsGetNothingPublishedAndAViewOpenedLaterSeesWhatAnOpenOneSees)
{
    // One processor with every view open from the start, one with none until after a second.
    // The late one publishes nothing while closed; once open, its first frames and snapshots hold
    // the same newest samples as the other's, and the loudness and meters never differed.
    MasteringChainProcessor early;
    early.prepareToPlay (sampleRate, 512);
    openEveryAnalysisView (early, true);
    EXPECT_FALSE (processor.isAnalysisViewOpen (MasteringChainProcessor::AnalysisView::analyser));

    const auto first = noise (48000), second = noise (12288);
    // Both processors get the same audio in the same blocks, so the open views are the only
    // difference between them, and the comparisons below can be exact.
    processInBlocks (early, first, { 512 });
    processInBlocks (processor, first, { 512 });
    EXPECT_EQ (processor.getAnalyserFeed().getFrameCounter (0), 0);
    EXPECT_EQ (processor.getAnalyserFeed().getFrameCounter (1), 0);
    EXPECT_EQ (processor.getImageBeforeWidth().getSequence(), 0);
    EXPECT_EQ (processor.getImageAfterWidth().getSequence(), 0);
    EXPECT_GT (processor.getMeters().loudness.getMomentaryLufs(), -60.0f) << "loudness runs with no view open";

    // The views are opened between two blocks, with 12288 samples still to come, enough for 25
    // further hops of 480.
    openEveryAnalysisView (processor, true);
    processInBlocks (early, second, { 512 });
    processInBlocks (processor, second, { 512 });

    for (int stream = 0; stream < AnalyserFeed::numStreams; ++stream)
    {
        std::vector<float> late (AnalyserFeed::frameLength), open (AnalyserFeed::frameLength);
        ASSERT_GE (processor.getAnalyserFeed().readNewestFrame (stream, late.data()), 0);
        ASSERT_GE (early.getAnalyserFeed().readNewestFrame (stream, open.data()), 0);
        EXPECT_EQ (late, open) << "stream " << stream;
    }
    // Pointers to the two getters let the same comparison run on the image before the width stage
    // and the one after it.
    for (const auto image : { &MasteringChainProcessor::getImageBeforeWidth, &MasteringChainProcessor::getImageAfterWidth })
    {
        std::vector<float> lateL (ImageViewSnapshot::length), lateR (ImageViewSnapshot::length);
        std::vector<float> openL (ImageViewSnapshot::length), openR (ImageViewSnapshot::length);
        ASSERT_GE ((processor.*image)().read (lateL.data(), lateR.data(), -1), 0);
        ASSERT_GE ((early.*image)().read (openL.data(), openR.data(), -1), 0);
        EXPECT_EQ (lateL, openL);
        EXPECT_EQ (lateR, openR);
    }
    // Loudness and meters are compared exactly, including the integrated and maximum values that
    // build up over the whole run, so an effect of the closed views at any point would remain
    // visible.
    EXPECT_EQ (processor.getMeters().loudness.getMomentaryLufs(), early.getMeters().loudness.getMomentaryLufs());
    EXPECT_EQ (processor.getMeters().loudness.getShortTermLufs(), early.getMeters().loudness.getShortTermLufs());
    EXPECT_EQ (processor.getMeters().loudness.getIntegratedLufs(), early.getMeters().loudness.getIntegratedLufs());
    EXPECT_EQ (processor.getMeters().loudness.getMaxMomentaryLufs(), early.getMeters().loudness.getMaxMomentaryLufs());
    EXPECT_EQ (processor.getMeters().output.outputPeakL.load(), early.getMeters().output.outputPeakL.load());
    EXPECT_EQ (processor.getMeters().output.outputRmsR.load(), early.getMeters().output.outputRmsR.load());
    EXPECT_EQ (processor.getMeters().output.oversCount.load(), early.getMeters().output.oversCount.load());
}

TEST (ClosedAnalysisViews, AViewOpenedAfterAChangeSeesWhatAnOpenOneSees)
{
    // The analyser's and the images' histories are filled late while their views are closed.
    // Whatever happens meanwhile (the chain switched off, the width stage or mono safe working,
    // the latency moving, a reset), a view opened afterwards must show exactly what a view that
    // was open all along shows: its first frames reach back across the change.
    using Change = std::function<void (MasteringChainProcessor&)>;
    struct Case
    {
        const char* name;
        Change change, undo;
    };
    // Builds a change from a parameter and a value. Both are captured by copy, so the stored
    // function stays valid after this call returns; the id itself is a pointer and must outlive
    // it.
    const auto set = [] (const char* id, float value) { return Change ([id, value] (MasteringChainProcessor& p) { setParameter (p, id, value); }); };
    const Change none = [] (MasteringChainProcessor&) {};
    const std::vector<Case> cases {
        { "nothing", none, none },
        { "chain off and on", set (pid::masterPower, 0.0f), set (pid::masterPower, 1.0f) },
        { "width stage on and off", set (pid::widePower, 1.0f), set (pid::widePower, 0.0f) },
        { "width stage on", set (pid::widePower, 1.0f), none },
        { "mono safe on", set (pid::wideSafe, 1.0f), none },
        { "limiter on (latency)", set (pid::limPower, 1.0f), none },
        { "limiter on and off", set (pid::limPower, 1.0f), set (pid::limPower, 0.0f) },
        { "reset", [] (MasteringChainProcessor& p) { p.reset(); }, none },
        { "prepared again", [] (MasteringChainProcessor& p) { p.prepareToPlay (sampleRate, 512); }, none },
    };

    // The sum is the four runs below in order: before the change, while it acts, after it is
    // undone, and after the views open. Each length is a multiple of 512, so no short block
    // occurs.
    const auto input = noise (8192 + 3072 + 3072 + 2048, 0.25f, 21);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasteringChainProcessor early, late;
        for (auto* p : { &early, &late })
        {
            switchOffAllModules (*p);
            p->setRateAndBufferSizeDetails (sampleRate, 512);
            p->prepareToPlay (sampleRate, 512);
        }
        openEveryAnalysisView (early, true);

        int offset = 0;
        // Plays the next stretch of the input through both processors and moves the offset on
        // once, after both have had it, so they stay at the same sample throughout.
        const auto run = [&] (int length)
        {
            for (auto* p : { &early, &late })
            {
                juce::AudioBuffer<float> part (2, length);
                for (int ch = 0; ch < 2; ++ch)
                    part.copyFrom (ch, 0, input, ch, offset, length);
                processInBlocks (*p, part, { 512 });
                p->handleUpdateNowIfNeeded(); // a changed latency reaches the block driver
            }
            offset += length;
        };

        run (8192);
        // Both processors change at the same block boundary, and both are undone at the same one.
        // Where the undo does nothing, the change is still in force when the late views open.
        c.change (early);
        c.change (late);
        run (3072);
        c.undo (early);
        c.undo (late);
        run (3072);
        openEveryAnalysisView (late, true);
        run (2048);

        for (int stream = 0; stream < AnalyserFeed::numStreams; ++stream)
        {
            std::vector<float> fromLate (AnalyserFeed::frameLength), fromEarly (AnalyserFeed::frameLength);
            ASSERT_GE (late.getAnalyserFeed().readNewestFrame (stream, fromLate.data()), 0);
            ASSERT_GE (early.getAnalyserFeed().readNewestFrame (stream, fromEarly.data()), 0);
            EXPECT_EQ (fromLate, fromEarly) << "stream " << stream;
        }
        for (const auto image : { &MasteringChainProcessor::getImageBeforeWidth, &MasteringChainProcessor::getImageAfterWidth })
        {
            std::vector<float> lateL (ImageViewSnapshot::length), lateR (ImageViewSnapshot::length);
            std::vector<float> earlyL (ImageViewSnapshot::length), earlyR (ImageViewSnapshot::length);
            ASSERT_GE ((late.*image)().read (lateL.data(), lateR.data(), -1), 0);
            ASSERT_GE ((early.*image)().read (earlyL.data(), earlyR.data(), -1), 0);
            EXPECT_EQ (lateL, earlyL) << (image == &MasteringChainProcessor::getImageBeforeWidth ? "before" : "after");
            EXPECT_EQ (lateR, earlyR) << (image == &MasteringChainProcessor::getImageBeforeWidth ? "before" : "after");
        }
    }
}

//==================================================================================================
TEST (ModuleLoudnessDeltas, ReportTheGainAgainstTheReference)
{
    // At 48 kHz the window is 1200 samples, or 25 ms, so four of them cover 100 ms.
    ModuleLoudnessDelta delta;
    delta.prepare (48000.0, false);
    ASSERT_EQ (delta.window, 1200);

    // Energy doubled (+3 dB) against a reference of 1 dB: publishes 2 dB once four windows exist.
    for (int window = 0; window < 3; ++window)
    {
        // The arguments are the energy before, the energy after, the sample count and the
        // reference in dB. Doubled energy is 3.01 dB, less the reference of 1 dB gives 2.01 dB,
        // but the first three windows must still publish 0.
        delta.update (1200.0, 2400.0, 1200, 1.0f);
        EXPECT_EQ (delta.published.load(), 0.0f);
    }
    delta.update (1200.0, 2400.0, 1200, 1.0f);
    EXPECT_NEAR (delta.published.load(), 10.0f * std::log10 (2.0f) - 1.0f, 1.0e-4f);

    // Silence publishes 0; a zero-sample call changes nothing.
    delta.update (0.0, 0.0, 0, 1.0f);
    EXPECT_NE (delta.published.load(), 0.0f);
    // One silent window is enough to bring the reading to 0, even though the windows before it
    // were loud.
    delta.update (0.0, 0.0, 1200, 1.0f);
    EXPECT_EQ (delta.published.load(), 0.0f);
}

//==================================================================================================
TEST (HostTransportReport, ListsTheNewestEightTransitions)
{
    HostTransport transport;
    EXPECT_EQ (transport.buildTransportReport(),
               "Transport      : (not seen)  (offline/record/play as reported by the host)\n");

    transport.capture (nullptr, true);
    EXPECT_EQ (HostTransport::describeTransportBits (transport.transportBits.load()), "OFF/-/-");
    // The bits read 1 for play, 2 for record and 4 for offline: 5 is 4 + 1, offline and playing,
    // and 3 is 2 + 1, recording and playing in real time.
    EXPECT_EQ (HostTransport::describeTransportBits (5), "OFF/-/PLAY");
    EXPECT_EQ (HostTransport::describeTransportBits (3), "rt/REC/PLAY");

    // The first pass repeats the offline state already captured, so it adds no transition. The
    // other eight each flip it, and with the very first capture that makes the nine counted below.
    for (int i = 0; i < 9; ++i)
        transport.capture (nullptr, i % 2 == 0);

    const auto lines = juce::StringArray::fromLines (transport.buildTransportReport().trimEnd());
    // The ten lines are the heading, the subheading and eight transitions, so the oldest of the
    // nine has dropped out. The newest comes last: the final pass has i = 8 and goes from real
    // time to offline.
    ASSERT_EQ (lines.size(), 10);
    EXPECT_EQ (lines[1], "  transitions (recent):");
    EXPECT_TRUE (lines[2].contains (" s ago  "));
    EXPECT_TRUE (lines[9].endsWith ("rt/-/- -> OFF/-/-"));
    EXPECT_EQ (transport.transportChangeCount.load(), 9);
}
} // namespace

namespace
{
TEST (HostBypass, GivesTheInputDelayedByTheReportedLatency)
{
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
    const auto latency = processor.getLatencySamples();
    // With a latency of 0 a plain copy would pass, so the delay is only proved if there is one.
    ASSERT_GT (latency, 0);

    const auto input = noise (8192);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int offset = 0; offset < output.getNumSamples(); offset += 512)
    {
        // The block refers to the output's own memory at this offset, so the bypass works in place
        // and its result lands directly in output. 8192 is 16 times 512, so the last block ends
        // exactly at the end of the buffer.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, offset, 512);
        processor.processBlockBypassed (block, midi);
    }

    // No settling time is skipped here: the delay must be exact from the first sample, with zeros
    // until the latency has passed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), i >= latency ? input.getSample (c, i - latency) : 0.0f) << i;
}
} // namespace
