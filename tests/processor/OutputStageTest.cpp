// The output stage's paths that only act in particular situations: the guard behind a limiter that
// lets peaks through, the loudness-match gain (slew rate, ceiling cap, floor, offline rendering),
// the transport capture through a play head, the delayed switch dip and a switch during a dip, and
// the listen routing's choice of source. Expected values come from the stage's definitions (rates,
// time constants, latencies of the modules), not from the stage's own arithmetic.

#include "processor/ParameterIds.h"
#include "processor/ProcessorFixture.h"
#include "support/ProcessorInternals.h"

#include <cstdlib>
#include <regex>

namespace
{
using namespace sorbel;
using namespace sorbel::test;

constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> noise (int numSamples, float amplitude, int seed = 23)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Two tones, band-limited so that the true peak is close to the sample peak (white noise has
// inter-sample peaks several dB above its samples, and the stage caps on true peaks).
juce::AudioBuffer<float> tones (int numSamples, float amplitude, int offset = 0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const double w1 = 2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    const double w2 = 2.0 * juce::MathConstants<double>::pi * 3100.0 / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i + offset;
        buffer.setSample (0, i, static_cast<float> (0.5 * amplitude * (std::sin (w1 * t) + std::sin (w2 * t))));
        buffer.setSample (1, i, static_cast<float> (0.5 * amplitude * (std::sin (w1 * t + 1.0) + std::sin (w2 * t + 2.0))));
    }
    return buffer;
}

float peakFrom (const juce::AudioBuffer<float>& buffer, int from)
{
    float largest = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        largest = juce::jmax (largest, buffer.getMagnitude (c, from, buffer.getNumSamples() - from));
    return largest;
}

class OutputStage : public ::testing::Test
{
protected:
    void prepare (int blockSize = 480)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // The chain reduced to the block driver: modules off, no DC cut.
    void chainOff()
    {
        switchOffAllModules (processor);
        setParameter (processor, pid::dcCut, 0.0f);
    }

    float matchDb() const { return processor.getMeters().output.matchGainDb.load(); }

    MasteringChainProcessor processor;
};

//==================================================================================================
TEST_F (OutputStage, GuardCatchesWhatTheLimiterLetsThroughAndRecoversWithItsTimeConstant)
{
    // Without its governor the limiter leaves sample peaks up to 1.012 x a 0 dB ceiling.
    ::setenv ("SORBEL_NOGOV", "1", 1);
    prepare (512);
    ::unsetenv ("SORBEL_NOGOV");
    ASSERT_FALSE (internals (processor).limiterCore().governorEnabled);
    setParameter (processor, pid::limMode, 1.0f);
    setParameter (processor, pid::limCeil, 0.0f);
    setParameter (processor, pid::limIngain, 12.0f);

    const auto hot = processInBlocks (processor, noise (48000, 1.0f), { 512 });
    EXPECT_LE (peakFrom (hot, 0), 0.9989f);
    const float engaged = internals (processor).outputGain().guardGain;
    EXPECT_LT (engaged, 0.995f) << "the guard had nothing to do";
    EXPECT_GE (engaged, 0.5f);

    // Quiet material: 1 - guard shrinks by exp(-n / (0.53 fs)) per block of n samples.
    constexpr int blocks = 20;
    processInBlocks (processor, noise (blocks * 512, 0.01f), { 512 });
    const double expected = 1.0 - (1.0 - engaged) * std::exp (-blocks * 512 / (0.53 * sampleRate));
    EXPECT_NEAR (internals (processor).outputGain().guardGain, expected, 1.0e-4);
}

//==================================================================================================
TEST_F (OutputStage, MatchGainFollowsTheLoudnessDifferenceAtThreeDecibelsPerSecond)
{
    prepare();
    chainOff();
    setParameter (processor, pid::inGain, -6.0f);  // the output is 6 dB quieter than the input
    setParameter (processor, pid::matchEn, 1.0f);

    processInBlocks (processor, tones (48000, 0.5f), { 480 });
    const float atOneSecond = matchDb();
    EXPECT_GT (atOneSecond, 0.5f);
    processInBlocks (processor, tones (24000, 0.5f, 48000), { 480 });
    EXPECT_NEAR (matchDb() - atOneSecond, 1.5f, 0.005f);  // 0.5 s at 3 dB/s

    const auto input = tones (4 * 48000, 0.5f, 72000);
    const auto output = processInBlocks (processor, input, { 480 });
    EXPECT_NEAR (matchDb(), 6.0f, 0.01f);
    const int from = 3 * 48000;
    const auto level = [from] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, from, 48000); };
    EXPECT_NEAR (20.0f * std::log10 (level (output) / level (input)), 0.0f, 0.01f) << "matched for A/B";
}

TEST_F (OutputStage, MatchGainNeverLiftsThePeakAboveTheCeiling)
{
    prepare();
    chainOff();
    setParameter (processor, pid::limPower, 1.0f);
    setParameter (processor, pid::limMode, 1.0f);
    setParameter (processor, pid::limCeil, -6.0f);
    setParameter (processor, pid::inGain, -12.0f);  // asks for +12 dB, which the ceiling forbids
    setParameter (processor, pid::matchEn, 1.0f);

    const auto output = processInBlocks (processor, tones (6 * 48000, 0.9f), { 480 });
    const float ceiling = std::pow (10.0f, -6.0f / 20.0f);
    const float chainPeak = 0.9f * std::pow (10.0f, -12.0f / 20.0f);  // the tones' peak after the input gain
    EXPECT_LE (peakFrom (output, 0), ceiling * 1.0001f);
    EXPECT_NEAR (matchDb(), 20.0f * std::log10 (ceiling / chainPeak), 0.2f) << "held at the ceiling, not at +12 dB";
}

TEST_F (OutputStage, MatchGainHasAFloorOfMinus26Decibels)
{
    prepare();
    chainOff();
    setParameter (processor, pid::matchEn, 1.0f);
    internals (processor).outputGain().matchGain = 0.01f;  // -40 dB
    processInBlocks (processor, noise (480, 0.5f), { 480 });
    EXPECT_NEAR (matchDb(), 20.0f * std::log10 (0.05f), 0.01f);
}

TEST_F (OutputStage, OfflineRenderingReturnsTheMatchGainToUnityUnlessUnityRenderIsOn)
{
    prepare();
    chainOff();
    setParameter (processor, pid::inGain, -6.0f);
    setParameter (processor, pid::matchEn, 1.0f);
    processInBlocks (processor, tones (48000, 0.5f), { 480 });  // meters filled, target +6 dB

    // Offline without "unity_render": back toward 0 dB at 12 dB/s.
    processor.setNonRealtime (true);
    internals (processor).outputGain().matchGain = 0.5f;
    processInBlocks (processor, tones (12000, 0.5f, 48000), { 480 });
    EXPECT_NEAR (matchDb(), -6.02f + 3.0f, 0.01f);

    // With it, matching goes on at 3 dB/s toward the loudness difference.
    setParameter (processor, pid::unityRender, 1.0f);
    internals (processor).outputGain().matchGain = 0.5f;
    processInBlocks (processor, tones (12000, 0.5f, 60000), { 480 });
    EXPECT_NEAR (matchDb(), -6.02f + 0.75f, 0.01f);
}

//==================================================================================================
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    PositionInfo info;
    bool present = true;
};

TEST_F (OutputStage, TransportCaptureFollowsThePlayHeadAndLogsOnlyStateChanges)
{
    prepare (256);
    chainOff();
    TestPlayHead head;
    head.info.setBpm (120.0);
    processor.setPlayHead (&head);
    auto& transport = internals (processor).transport();
    const auto block = [this] { processInBlocks (processor, constantBuffer (256, 0.1f), { 256 }); };
    const auto state = [&transport] { return HostTransport::describeTransportBits (transport.transportBits.load()); };

    block();
    EXPECT_EQ (state(), "rt/-/-");
    EXPECT_FALSE (transport.hostEverPlayed.load());

    head.info.setIsPlaying (true);
    head.info.setTimeInSamples (1000);
    block();
    EXPECT_EQ (state(), "rt/-/PLAY");
    EXPECT_TRUE (transport.hostPlaying.load());
    EXPECT_TRUE (transport.hostEverPlayed.load());

    // Position and tempo move on every block; they are not transport states.
    head.info.setTimeInSamples (1256);
    head.info.setPpqPosition (3.5);
    head.info.setBpm (90.0);
    block();
    EXPECT_EQ (transport.transportChangeCount.load(), 2);

    head.info.setIsRecording (true);
    block();
    EXPECT_EQ (state(), "rt/REC/PLAY");
    EXPECT_TRUE (transport.hostRecording.load());

    // A block without a position keeps the flags.
    head.present = false;
    block();
    EXPECT_EQ (state(), "rt/REC/PLAY");
    EXPECT_EQ (transport.transportChangeCount.load(), 3);

    head.present = true;
    processor.setNonRealtime (true);
    block();
    EXPECT_EQ (state(), "OFF/REC/PLAY");

    head.info.setIsPlaying (false);
    head.info.setIsRecording (false);
    block();
    EXPECT_EQ (state(), "OFF/-/-");
    EXPECT_FALSE (transport.hostPlaying.load());
    EXPECT_TRUE (transport.hostEverPlayed.load());
    processor.setPlayHead (nullptr);

    const auto lines = juce::StringArray::fromLines (transport.buildTransportReport().trimEnd());
    const juce::StringArray expected {
        "Transport      : OFF/-/-  (offline/record/play as reported by the host)",
        "  transitions (recent):",
        "(not seen) -> rt/-/-",
        "rt/-/- -> rt/-/PLAY",
        "rt/-/PLAY -> rt/REC/PLAY",
        "rt/REC/PLAY -> OFF/REC/PLAY",
        "OFF/REC/PLAY -> OFF/-/-",
    };
    ASSERT_EQ (lines.size(), expected.size());
    EXPECT_EQ (lines[0], expected[0]);
    EXPECT_EQ (lines[1], expected[1]);
    const std::regex line (R"(  \d+\.\d s ago  (.*))");
    for (int k = 2; k < lines.size(); ++k)
    {
        std::smatch match;
        const auto text = lines[k].toStdString();
        ASSERT_TRUE (std::regex_match (text, match, line)) << text;
        EXPECT_EQ (match[1].str(), expected[k].toStdString());
    }
}

TEST_F (OutputStage, MonitoringRendersThePlainSignalWhileTheHostRecords)
{
    prepare (512);
    chainOff();
    setParameter (processor, pid::monoMonitor, 5.0f);  // L POS: the right channel silent
    TestPlayHead head;
    head.info.setIsPlaying (true);
    head.info.setIsRecording (true);
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> pair (2, 24000);
    for (int i = 0; i < pair.getNumSamples(); ++i)
    {
        pair.setSample (0, i, 0.5f);
        pair.setSample (1, i, 0.25f);
    }
    auto out = processInBlocks (processor, pair, { 512 });
    EXPECT_NEAR (out.getSample (1, 23999), 0.25f, 1.0e-4f);

    head.info.setIsRecording (false);
    out = processInBlocks (processor, pair, { 512 });
    EXPECT_NEAR (out.getSample (1, 23999), 0.0f, 1.0e-4f);
    processor.setPlayHead (nullptr);
}

//==================================================================================================
class SwitchDips : public ::testing::Test
{
protected:
    // At 8 kHz the limiter's fixed latencies (post-stage oversampler, governor) put more than the
    // 15 ms lead of the dip after every chain module, with only the limiter on.
    static constexpr double rate = 8000.0;

    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (rate, 1024);
        processor.prepareToPlay (rate, 1024);
        switchOffAllModules (processor);
        setParameter (processor, pid::dcCut, 0.0f);
        setParameter (processor, pid::limPower, 1.0f);
        setParameter (processor, pid::limMode, 1.0f);
        const auto settled = processInBlocks (processor, constantBuffer (16000, 0.5f), { 256 });
        steady = settled.getSample (0, settled.getNumSamples() - 1);
        ASSERT_GT (steady, 0.4f);
        ASSERT_EQ (internals (processor).switchDip().phase, 0);
    }

    juce::AudioBuffer<float> run (int numSamples) { return processInBlocks (processor, constantBuffer (numSamples, 0.5f), { 256 }); }

    MasteringChainProcessor processor;
    float steady = 0.0f;
    const int fall = static_cast<int> (rate * 0.003), hold = static_cast<int> (rate * 0.018);
};

TEST_F (SwitchDips, AFarUpstreamSwitchIsSyncedAtOnceAndDipsWhenItReachesTheOutput)
{
    const int downstream = internals (processor).limiterCore().getLatencySamples();
    const int lead = static_cast<int> (rate * 0.003) + static_cast<int> (rate * 0.012);
    ASSERT_GT (downstream, lead);

    setParameter (processor, pid::eqPower, 1.0f);
    juce::AudioBuffer<float> out (2, 4096);
    const auto firstBlock = run (256);
    EXPECT_TRUE (internals (processor).eqStage().power) << "synced in the same block";
    EXPECT_FALSE (internals (processor).switchDip().syncDeferred);
    const auto rest = run (4096 - 256);
    for (int c = 0; c < 2; ++c)
    {
        out.copyFrom (c, 0, firstBlock, c, 0, 256);
        out.copyFrom (c, 256, rest, c, 0, 4096 - 256);
    }

    int first = -1;
    for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
        if (out.getSample (0, i) < steady * 0.9999f)
            first = i;
    EXPECT_EQ (first, downstream - lead) << "the dip begins (latency - 15 ms) after the switch";

    // 3 ms down, 18 ms at zero, 3 ms up.
    for (int i = first + fall + 1; i < first + fall + hold; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    EXPECT_NEAR (out.getSample (0, first + 2 * fall + hold + 8), steady, 1.0e-5f);
}

TEST_F (SwitchDips, ASwitchDuringADipStartsNoSecondDipAndIsAppliedByTheNextSync)
{
    setParameter (processor, pid::limPower, 0.0f);  // nothing downstream: the dip starts at once
    run (64);
    ASSERT_EQ (internals (processor).switchDip().phase, 1);
    ASSERT_TRUE (internals (processor).switchDip().syncDeferred);

    setParameter (processor, pid::satPower, 1.0f);  // watched, changed while the dip runs
    run (64);
    EXPECT_FALSE (internals (processor).saturatorStage().enabled) << "the sync waits for the bottom of the dip";
    EXPECT_EQ (internals (processor).switchDip().startCountdown, -1);

    run (fall + hold);
    EXPECT_TRUE (internals (processor).saturatorStage().enabled) << "applied by the sync at the bottom of the dip";

    // The first dip ends and none follows.
    run (512);
    ASSERT_EQ (internals (processor).switchDip().phase, 0);
    const auto after = run (4000);
    float lowest = 1.0f;
    for (int i = 0; i < after.getNumSamples(); ++i)
        lowest = juce::jmin (lowest, after.getSample (0, i));
    EXPECT_GT (lowest, 0.4f);
    EXPECT_EQ (internals (processor).switchDip().phase, 0);
}

//==================================================================================================
class ListenRouting : public OutputStage
{
protected:
    // The limiter on (its latency lies after every listen source); the listen sources themselves
    // are armed by hand with known signals, the way their modules publish them.
    void SetUp() override
    {
        prepare (480);
        chainOff();
        setParameter (processor, pid::limPower, 1.0f);
        setParameter (processor, pid::limMode, 1.0f);
        processInBlocks (processor, constantBuffer (48000, 0.5f), { 480 });
        latency = internals (processor).limiterCore().getLatencySamples();
    }

    static float saw (std::int64_t t) { return 0.6f * static_cast<float> (t % 500) / 500.0f - 0.3f; }

    // Runs blocks of 480 with the armed sources' buffers filled for each block; returns the
    // output and the sample clock of its first sample.
    juce::AudioBuffer<float> run (int blocks, bool deEsser, bool saturator)
    {
        juce::AudioBuffer<float> out (2, blocks * 480);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (2, 480);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 480);

            processor.getListenRequests().satListenOn = saturator;
            auto& sat = internals (processor).saturatorStage();
            sat.listenValid = saturator;
            sat.listenBuffer.setSize (2, 480);
            auto& de = internals (processor).deEsserUnit1();
            setParameter (processor, pid::deListen, deEsser ? 1.0f : 0.0f);
            processor.getListenRequests().deEsserListenUnit = 0;
            de.listenValid = deEsser;
            de.listenBuffer.setSize (2, 480);
            for (int i = 0; i < 480; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    sat.listenBuffer.setSample (c, i, saw (clock + i));
                    de.listenBuffer.setSample (c, i, 0.2f);
                }

            processor.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, b * 480, block, c, 0, 480);
            clock += 480;
        }
        return out;
    }

    int latency = 0;
    std::int64_t clock = 0;
};

TEST_F (ListenRouting, TheSaturatorsSoloReplacesTheOutputDelayedByTheLatencyAfterIt)
{
    const auto start = clock;
    const auto out = run (40, false, true);

    // An 8 ms linear crossfade, while the delay line still outputs its cleared start.
    EXPECT_NEAR (out.getSample (0, 192), 0.25f, 0.01f);
    for (int i = 2000; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (1, i), saw (start + i - latency), 1.0e-6f) << i;

    // Listen off: back to the chain's output over 8 ms.
    const auto back = run (10, false, false);
    EXPECT_NEAR (back.getSample (0, 4000), 0.5f, 1.0e-4f);
    EXPECT_NEAR (internals (processor).listenRoute().listenMix, 0.0f, 1.0e-6f);
}

TEST_F (ListenRouting, TheDeEsserWinsOverTheSaturator)
{
    const auto out = run (40, true, true);
    for (int i = 2000; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.2f, 1.0e-6f) << i;
}
} // namespace
