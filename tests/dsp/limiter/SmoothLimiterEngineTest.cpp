// The smooth engine: its latency is the core's plus the partial stage's 2048 samples (three
// quarters of its frame and the hop it looks ahead) and a pulse
// arrives exactly then; it holds the ceiling on hot material; its band logic cuts a resonance by
// the amount its character table gives; the helper-thread split changes nothing; and its bypass
// keeps the latency, passes the ungained input and replays nothing stale.

#include "dsp/common/ParHelper.h"
#include "dsp/limiter/LimiterTestSupport.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "support/ReferenceTruePeak.h"
#include "support/TruePeak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

constexpr int partialLatency = 2048 / 4 + 2048 / 2;

// Prepares an engine and writes what the parameter sync writes for these settings.
std::unique_ptr<SmoothLimiterEngine> makeEngine (double fs, float ceilingDb, float inputGainDb, float transient,
                                                 bool on = true, int maxBlock = 512)
{
    auto engine = std::make_unique<SmoothLimiterEngine>();
    engine->prepare ({ fs, static_cast<juce::uint32> (maxBlock), stereo });
    engine->engineCeiling = std::pow (10.0f, ceilingDb / 20.0f);
    engine->core.ceilingDb = ceilingDb;
    engine->core.ceiling = engine->engineCeiling;
    engine->engineInputGain = std::pow (10.0f, inputGainDb / 20.0f);
    engine->impactAmount = juce::jlimit (0.0f, 1.0f, (transient + 1.0f) * 0.5f);
    engine->limiterOn = on;
    engine->core.enabled = on;
    return engine;
}

// Runs a signal through the engine in blocks whose sizes cycle through blockSizes; before each
// block `beforeBlock` (when given) sees the block's first sample index.
juce::AudioBuffer<float> runEngine (SmoothLimiterEngine& engine, const juce::AudioBuffer<float>& input,
                                    const std::vector<int>& blockSizes,
                                    const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (input);
    size_t which = 0;
    for (int offset = 0; offset < output.getNumSamples();)
    {
        const int length = juce::jmin (blockSizes[which++ % blockSizes.size()], output.getNumSamples() - offset);
        if (beforeBlock)
            beforeBlock (offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset, length);
        engine.process (block);
        offset += length;
    }
    return output;
}

TEST (SmoothLimiterEngine, LatencyIsTheCoresPlus2048AndAPulseArrivesExactlyThen)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (std::to_string (fs) + " Hz");
        auto engine = makeEngine (fs, 0.0f, 0.0f, 0.0f);
        LimiterCore reference;
        prepareCore (reference, fs, 1, 3);
        EXPECT_EQ (engine->core.getLatencySamples(), reference.getLatencySamples());
        const int latency = engine->getLatencySamples();
        EXPECT_EQ (latency, reference.getLatencySamples() + 2048);

        // Past the stage's start-up mute; quiet enough that nothing limits or cuts.
        const int at = 6000;
        const auto input = makeSmoothPulse (stereo, at + latency + 4096, at, 0.25f);
        const auto output = runEngine (*engine, input, { 512, 100, 7 });
        for (int c = 0; c < stereo; ++c)
        {
            EXPECT_EQ (indexOfPeak (output, c) - at, latency) << "channel " << c;
            EXPECT_NEAR (output.getSample (c, at + latency), 0.25f, 0.0025f) << "channel " << c;
        }
    }
}

TEST (SmoothLimiterEngine, TruePeakStaysAtOrBelowTheCeilingWith12DbOfInputGain)
{
    struct Material
    {
        const char* name;
        std::function<juce::AudioBuffer<float> (int, double)> make;
    };
    const Material material[] {
        { "hot noise", makeNoiseBursts },
        { "drums", makeDrumPulses },
        { "square", [] (int n, double fs) { return makeSquare (n, fs); } },
        { "sweep", makeSweep },
        { "programme", makeProgramme },
    };
    const struct
    {
        double fs;
        float transient;
        float ceilingDb;
    } settings[] { { 48000.0, 0.0f, -1.0f }, { 44100.0, 1.0f, -0.3f }, { 96000.0, -1.0f, -1.0f }, { 48000.0, 0.6f, -6.0f } };

    // The output keeps its whole band up to 0.5 x fs, where the BS.1770 meter's 4x interpolator
    // over-reads by up to 0.2 dB (it read within the ceiling only while a band limit in front of
    // the governor removed everything above 0.45 x fs): the measure is the 16x reference, allowed
    // 0.05 dB of its own error as in the core's ceiling test.
    const ReferenceTruePeak reference;
    double worst = -200.0;
    for (const auto& s : settings)
        for (const auto& m : material)
        {
            SCOPED_TRACE (std::string (m.name) + ", " + std::to_string (s.fs) + " Hz, lim_transient "
                          + std::to_string (s.transient) + ", ceiling " + std::to_string (s.ceilingDb));
            auto engine = makeEngine (s.fs, s.ceilingDb, 12.0f, s.transient);
            const auto output = runEngine (*engine, m.make (static_cast<int> (0.75 * s.fs), s.fs), { 512, 333, 1, 64 });
            const auto settled = tailFrom (output, engine->getLatencySamples());
            const double ceiling = std::pow (10.0, s.ceilingDb / 20.0);

            EXPECT_TRUE (allFinite (output));
            const double tp = reference.of (settled);
            EXPECT_LE (tp, ceiling * std::pow (10.0, 0.05 / 20.0)) << 20.0 * std::log10 (tp) << " dBTP";
            EXPECT_GT (tp, 0.5 * ceiling) << "the engine passed (nearly) nothing";
            worst = std::max (worst, 20.0 * std::log10 (tp) - s.ceilingDb);
        }
    std::printf ("[ smooth ] worst true peak (16x reference) relative to the ceiling: %.3f dB\n", worst);
}

TEST (SmoothLimiterEngine, CharacterFollowsTheImpactTable)
{
    // a, Q, threshold dB, largest cut dB, weight at 350 Hz, 700 Hz and 2800 Hz.
    const struct
    {
        float a, q, threshold, maxCut, w350, w700, w2800;
    } rows[] {
        { 0.0f, 0.55f, 4.5f, 6.0f, 1.3f, 1.0f, 0.4f },
        { 0.25f, 1.0f, 3.75f, 6.0f, 1.15f, 1.0f, 0.7f },
        { 0.5f, 1.0f, 3.0f, 6.0f, 1.0f, 1.0f, 1.0f },
        { 0.75f, 1.475f, 1.9f, 9.5f, 1.0f, 1.0f, 1.34f },
        { 1.0f, 1.95f, 0.8f, 13.0f, 1.0f, 1.0f, 1.68f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.a);
        const auto c = SmoothLimiterEngine::characterFor (row.a);
        EXPECT_NEAR (c.q, row.q, 1.0e-5f);
        EXPECT_NEAR (c.thresholdDb, row.threshold, 1.0e-5f);
        EXPECT_NEAR (c.maxCutDb, row.maxCut, 1.0e-5f);
        EXPECT_NEAR (SmoothLimiterEngine::frequencyWeight (row.a, 350.0f), row.w350, 1.0e-5f);
        EXPECT_NEAR (SmoothLimiterEngine::frequencyWeight (row.a, 700.0f), row.w700, 1.0e-5f);
        EXPECT_NEAR (SmoothLimiterEngine::frequencyWeight (row.a, 2800.0f), row.w2800, 1.0e-5f);
    }
}

// Noise with a strong 1 kHz resonance on top, stereo.
juce::AudioBuffer<float> makeResonantNoise (int numSamples, double fs, float toneAmplitude)
{
    auto buffer = makePinkNoise (numSamples, fs);
    buffer.applyGain (0.3f);
    const auto tone = makeSine (stereo, numSamples, 1000.0, fs, toneAmplitude);
    for (int c = 0; c < stereo; ++c)
        buffer.addFrom (c, 0, tone, c, 0, numSamples);
    return buffer;
}

TEST (SmoothLimiterEngine, AResonanceOverTheCeilingTakesTheLargestCutAndQuietMaterialNone)
{
    constexpr double fs = 48000.0;
    // Over the ceiling by far more than 6 dB at impact 0.5: drive 1, a prominence far above
    // 3 + 6 dB, so the cut is the largest, 6 dB: gain -(1 - 10^(-6/20)).
    const float expected = -(1.0f - std::pow (10.0f, -6.0f / 20.0f));
    {
        auto engine = makeEngine (fs, -6.0f, 12.0f, 0.0f);
        runEngine (*engine, makeResonantNoise (static_cast<int> (2.0 * fs), fs, 0.5f), { 512 });

        int found = -1;
        for (int band = 0; band < SmoothLimiterEngine::assignableBands; ++band)
            if (std::abs (12.0f * std::log2 (engine->bandFrequencies[(size_t) band] / 1000.0f)) < 0.35f)
                found = band;
        ASSERT_GE (found, 0) << "no band moved to the resonance";
        EXPECT_NEAR (engine->bandGains[(size_t) found], expected, 0.01f);
        EXPECT_TRUE (engine->partialStage.bands[(size_t) found].enabled);
        for (int band = SmoothLimiterEngine::assignableBands; band < SmoothLimiterEngine::numPartialBands; ++band)
            EXPECT_EQ (engine->bandGains[(size_t) band], 0.0f) << band;
    }
    {
        // The same material 20 dB under a 0 dB ceiling: no drive, no cut.
        auto engine = makeEngine (fs, 0.0f, -20.0f, 0.0f);
        runEngine (*engine, makeResonantNoise (static_cast<int> (1.0 * fs), fs, 0.5f), { 512 });
        for (int band = 0; band < SmoothLimiterEngine::numPartialBands; ++band)
            EXPECT_EQ (engine->bandGains[(size_t) band], 0.0f) << band;
    }
}

TEST (SmoothLimiterEngine, HelperThreadSplitGivesTheSameOutputAsOneThread)
{
    constexpr double fs = 48000.0;
    const auto input = makeProgramme (static_cast<int> (1.0 * fs), fs);

    auto serial = makeEngine (fs, -1.0f, 12.0f, 0.4f);
    const auto expected = runEngine (*serial, input, { 512, 256 });

    sorbel::ParHelper helper ("smooth test helper");
    ASSERT_TRUE (helper.start (fs, 512));
    for (int i = 0; i < 200 && ! helper.isAccepting(); ++i)
        juce::Thread::sleep (5);
    auto split = makeEngine (fs, -1.0f, 12.0f, 0.4f);
    split->setHelper (&helper);
    split->useHelper = true;
    const auto output = runEngine (*split, input, { 512, 256 });
    helper.stop();

    EXPECT_GT (split->parSplit.splitBlocks, 0) << "no block was split";
    EXPECT_EQ (maxDifference (output, expected), 0.0f);
}

TEST (SmoothLimiterEngine, BypassKeepsTheLatencyAndPassesTheUngainedInput)
{
    constexpr double fs = 48000.0;
    auto engine = makeEngine (fs, -1.0f, 12.0f, 0.8f);
    const int latency = engine->getLatencySamples();
    const auto input = makeNoiseBursts (static_cast<int> (1.5 * fs), fs);
    constexpr int switchAt = 24576;  // a block boundary

    const auto output = runEngine (*engine, input, { 512 }, [&] (int offset) {
        engine->limiterOn = offset < switchAt;
        engine->core.enabled = offset < switchAt;
    });

    EXPECT_EQ (engine->getLatencySamples(), latency);
    // After the core's 20 ms ramp and one more partial frame the output is the input, delayed by
    // the unchanged latency, without the engine's +12 dB: what the partial stage had rendered
    // before its cuts were cleared stays below -80 dB and is gone 200 ms later, leaving only the
    // rounding of the mid/side coding.
    const int settled = switchAt + static_cast<int> (0.02 * fs) + latency + 2048;
    const auto expected = delayedCopy (input, latency);
    EXPECT_LE (maxDifference (output, expected, settled), 1.0e-4f);
    EXPECT_LE (maxDifference (output, expected, settled + static_cast<int> (0.2 * fs)), 1.0e-7f);
    EXPECT_GT (maxDifference (output, expected, 0), 0.1f) << "the engine acted while it was on";
}

TEST (SmoothLimiterEngine, EndingTheBypassReplaysNoStaleAudio)
{
    constexpr double fs = 48000.0;
    auto engine = makeEngine (fs, -1.0f, 12.0f, 0.0f);
    const int latency = engine->getLatencySamples();
    constexpr int bypassAt = 24576, bypassEnds = 49152;
    auto input = makeNoiseBursts (static_cast<int> (1.5 * fs), fs);
    for (int c = 0; c < stereo; ++c)
        juce::FloatVectorOperations::clear (input.getWritePointer (c, bypassAt), input.getNumSamples() - bypassAt);

    const auto output = runEngine (*engine, input, { 512 }, [&] (int offset) {
        const bool on = offset < bypassAt || offset >= bypassEnds;
        engine->limiterOn = on;
        engine->core.enabled = on;
    });

    // Silence went in from bypassAt on, so everything after its latency must be silent.
    juce::AudioBuffer<float> silence (stereo, output.getNumSamples());
    silence.clear();
    EXPECT_GT (peak (output), 0.1f);
    EXPECT_LE (maxDifference (output, silence, bypassAt + latency + 2048), 1.0e-6f);
}
} // namespace
