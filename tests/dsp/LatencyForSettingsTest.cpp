#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace sorbel;

// A module asked "what latency will these settings give?" answers, before it has taken them over,
// exactly what it reports and delivers once it runs them: the processor tells the host that
// number the moment a state arrives, with no audio running. The answers are checked against
// figures written here (JUCE's oversamplers built as the modules describe theirs, the fixed
// latencies of the linear-phase and partial models), against what the module reports after it
// has run blocks with the settings, and for some rows against where an impulse comes out.

namespace
{
using namespace sorbel::test;

constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int blockSize = 256;
constexpr int settleBlocks = 8;

// JUCE's half-band equiripple FIR oversampler at maximum quality: 2x with integer latency is the
// compressor's and the de-esser's HQ, 4x with a fractional latency the EQ's.
int oversamplerLatency (size_t factorExponent, bool integerLatency)
{
    juce::dsp::Oversampling<float> reference (2, factorExponent, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                              true, integerLatency);
    reference.initProcessing (blockSize);
    return static_cast<int> (reference.getLatencyInSamples());
}

template <typename Module>
void runSilence (Module& module, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        module.process (buffer);
    }
}

// Where a small impulse comes out of the module, after what it holds of earlier audio has run out.
template <typename Module>
int impulseArrival (Module& module, int latency)
{
    runSilence (module, settleBlocks);
    constexpr int position = 10;
    auto buffer = makeImpulse (2, (latency / blockSize + 3) * blockSize, position, 0.01f);
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, blockSize);
        module.process (view);
    }
    EXPECT_EQ (indexOfPeak (buffer, 0), indexOfPeak (buffer, 1));
    return indexOfPeak (buffer, 0) - position;
}

//==================================================================================================
// De-esser unit. The peak family: PEAK, PEAK 24, PEAK 48, PEAK 96, PEAK 12, PEAK 128.
bool isPeakMode (int mode) { return mode <= 3 || mode == 6 || mode == 7; }

int expectedDeEsserLatency (double rate, int phase, int mode, bool hq)
{
    const bool oversampled = hq && rate < 88200.0;
    int latency = oversampled ? oversamplerLatency (1, true) : 0;
    if (phase == 2 && isPeakMode (mode))
        latency += oversampled ? 128 : 256;
    return latency;
}

// The settings as the processor's parameter sync writes them.
void applyDeEsserSettings (DeEsserStage& unit, int phase, int mode, bool hq)
{
    if (mode != unit.mode)
        unit.designDirty = true;
    unit.mode = mode;
    if (phase != unit.phase || hq != unit.hq)
        unit.phaseDirty = true;
    unit.phase = phase;
    unit.hq = hq;
}

void prepareQuietUnit (DeEsserStage& unit, double rate)
{
    unit.thresholdDb = 0.0f;
    unit.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
}

TEST (LatencyForSettings, DeEsserUnitAnswersWhatItReportsAndDeliversOnceItRunsThem)
{
    for (const auto rate : rates)
    {
        DeEsserStage unit;
        prepareQuietUnit (unit, rate);

        for (int mode = 0; mode <= 8; ++mode)
            for (int phase : { 2, 0, 1 })
                for (bool hq : { true, false })
                {
                    const auto row = "at " + std::to_string (rate) + " Hz, mode " + std::to_string (mode) + ", phase "
                                   + std::to_string (phase) + (hq ? ", HQ" : "");
                    const auto answered = unit.getLatencySamplesFor (phase, mode, hq);
                    EXPECT_EQ (answered, expectedDeEsserLatency (rate, phase, mode, hq)) << row;

                    applyDeEsserSettings (unit, phase, mode, hq);
                    runSilence (unit, settleBlocks);
                    EXPECT_EQ (unit.getLatencySamples(), answered) << row;

                    // The same settings in a unit prepared with them, as the processor prepares.
                    DeEsserStage fresh;
                    applyDeEsserSettings (fresh, phase, mode, hq);
                    prepareQuietUnit (fresh, rate);
                    runSilence (fresh, 1);
                    EXPECT_EQ (fresh.getLatencySamples(), answered) << row << ", prepared with them";

                    // PEAK, HI SHELF and SP ADAPT below their threshold pass the input unchanged;
                    // the split modes are all-passes, which smear an impulse.
                    if (mode == 0 || mode == 4 || mode == 5)
                    {
                        EXPECT_EQ (impulseArrival (unit, answered), answered) << row;
                    }
                }
    }
}

TEST (LatencyForSettings, AnIdleDeEsserUnitTakesAPhaseOrHqChangeSoItsDryPathHasTheAnsweredLatency)
{
    // Switched off, the unit passes the input through its dry delay. A phase or HQ change must
    // reach that delay too, or the output is early against the latency the host was told.
    struct Change { int phase; bool hq; };
    const Change changes[] = { { 2, false }, { 2, true }, { 1, true }, { 0, false }, { 2, false } };

    for (const auto rate : rates)
    {
        DeEsserStage unit;
        prepareQuietUnit (unit, rate);
        unit.enabled = false;
        runSilence (unit, settleBlocks);

        for (const auto& change : changes)
        {
            const auto row = "at " + std::to_string (rate) + " Hz, phase " + std::to_string (change.phase) + (change.hq ? ", HQ" : "");
            const auto answered = unit.getLatencySamplesFor (change.phase, 0, change.hq);
            applyDeEsserSettings (unit, change.phase, 0, change.hq);
            runSilence (unit, 1);
            EXPECT_EQ (unit.getLatencySamples(), answered) << row;
            EXPECT_EQ (impulseArrival (unit, answered), answered) << row;
        }
    }
}

//==================================================================================================
// Compressor.
void applyCompressorQuality (CompressorStage& stage, bool hq)
{
    if (hq != stage.requestedQuality)
        stage.qualityChangePending = true;
    stage.requestedQuality = hq;
}

// A sine through a module while a change moves its delay by `delayChange` samples: the sine's
// frequency puts the old and the new delay half a period apart, so a delay that jumps steps the
// output by up to twice the amplitude. Returns the largest sample-to-sample step of the output.
template <typename Module, typename Change>
float largestStepAcrossADelayChange (Module& module, double rate, int delayChange, Change&& change)
{
    constexpr float amplitude = 0.25f;
    const auto frequency = rate / (2.0 * delayChange);
    // A cosine: the block boundaries fall on whole half periods, where it peaks.
    const auto sine = makeSine (2, 16 * blockSize, frequency, rate, amplitude, juce::MathConstants<double>::halfPi);
    auto output = sine;

    float largest = 0.0f, previous = 0.0f;
    for (int b = 0; b < 16; ++b)
    {
        if (b == 8)
            change();
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        module.process (view);
        if (b < 4)
            continue; // the module's own delay fills first
        for (int i = 0; i < blockSize; ++i)
        {
            const auto y = view.getSample (0, i);
            if (b > 4 || i > 0)
                largest = juce::jmax (largest, std::abs (y - previous));
            previous = y;
        }
    }
    return largest;
}

// The sine's own largest step, and what one block's linear fade adds to it.
float smoothStepBound (double rate, int delayChange)
{
    constexpr float amplitude = 0.25f;
    const auto natural = static_cast<float> (2.0 * juce::MathConstants<double>::pi * rate / (2.0 * delayChange) / rate) * amplitude;
    return 1.5f * (natural + amplitude / (blockSize - 1));
}

TEST (LatencyForSettings, ASwitchedOffModuleMovesItsDelayToANewLatencyBehindADipNotAJump)
{
    constexpr double rate = 48000.0;

    DeEsserStage unit;
    prepareQuietUnit (unit, rate);
    unit.enabled = false;
    runSilence (unit, settleBlocks);
    const auto deEsserStep = largestStepAcrossADelayChange (unit, rate, 256, [&unit] { applyDeEsserSettings (unit, 2, 0, false); });
    EXPECT_EQ (unit.getLatencySamples(), 256);
    EXPECT_LT (deEsserStep, smoothStepBound (rate, 256));
    const auto deEsserStepBack = largestStepAcrossADelayChange (unit, rate, 256, [&unit] { applyDeEsserSettings (unit, 1, 0, false); });
    EXPECT_EQ (unit.getLatencySamples(), 0);
    EXPECT_LT (deEsserStepBack, smoothStepBound (rate, 256));

    CompressorStage stage;
    stage.enabled = false;
    stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
    runSilence (stage, settleBlocks);
    const auto oversampled = oversamplerLatency (1, true);
    const auto compressorStep = largestStepAcrossADelayChange (stage, rate, oversampled, [&stage] { applyCompressorQuality (stage, true); });
    EXPECT_EQ (stage.getLatencySamples(), oversampled);
    EXPECT_LT (compressorStep, smoothStepBound (rate, oversampled));
    const auto compressorStepBack = largestStepAcrossADelayChange (stage, rate, oversampled, [&stage] { applyCompressorQuality (stage, false); });
    EXPECT_EQ (stage.getLatencySamples(), 0);
    EXPECT_LT (compressorStepBack, smoothStepBound (rate, oversampled));
}

TEST (LatencyForSettings, CompressorAnswersWhatItReportsAndDeliversOnceItRunsTheQualityMode)
{
    const auto oversampled = oversamplerLatency (1, true);
    ASSERT_GT (oversampled, 0);

    for (const auto rate : rates)
        for (bool enabled : { true, false })
        {
            CompressorStage stage;
            stage.thresholdDb = 12.0f;
            stage.enabled = enabled;
            stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
            runSilence (stage, settleBlocks);

            for (bool hq : { true, false, true })
            {
                const auto row = "at " + std::to_string (rate) + " Hz" + (hq ? ", HQ" : "") + (enabled ? "" : ", bypassed");
                const auto answered = stage.getLatencySamplesFor (hq);
                EXPECT_EQ (answered, hq ? oversampled : 0) << row;

                applyCompressorQuality (stage, hq);
                runSilence (stage, settleBlocks);
                EXPECT_EQ (stage.getLatencySamples(), answered) << row;

                CompressorStage fresh;
                fresh.enabled = enabled;
                fresh.requestedQuality = hq;
                fresh.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
                runSilence (fresh, 1);
                EXPECT_EQ (fresh.getLatencySamples(), answered) << row << ", prepared with it";
                EXPECT_EQ (impulseArrival (stage, answered), answered) << row;
            }
        }
}

//==================================================================================================
// EQ.
int expectedEqLatency (int model, bool hq, bool steepBand)
{
    switch (model)
    {
        case 4:          return 1024;               // LINEAR: half its 2048-tap kernel
        case 5: case 8:  return 4096 / 4 + 4096 / 2; // PARTIAL S1, S1 L
        case 6: case 9:  return 2048 / 4 + 2048 / 2; // PARTIAL S2, S2 L
        case 7: case 10: return 1024 / 4 + 1024 / 2; // PARTIAL S3, S3 L
        case 11: case 12: return 4096 / 2 + 4096 / 4 + 255; // PARTIAL F, F L: the slow unit behind the split
        default:         return hq || steepBand ? oversamplerLatency (2, false) : 0;
    }
}

TEST (LatencyForSettings, EqAnswersWhatItReportsOnceItRunsTheModelHqAndBands)
{
    for (const auto rate : rates)
    {
        EqStage eq;
        eq.power = true;
        eq.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
        runSilence (eq, 2);

        for (int model = EqStage::numModels; --model >= 0;)
            for (bool hq : { true, false })
                for (bool steep : { false, true })
                {
                    const auto row = "at " + std::to_string (rate) + " Hz, model " + std::to_string (model) + (hq ? ", HQ" : "")
                                   + (steep ? ", steep band" : "");
                    const auto answered = eq.getLatencySamplesFor (model, hq, steep);
                    EXPECT_EQ (answered, expectedEqLatency (model, hq, steep)) << row;

                    auto applySettings = [&] (EqStage& stage)
                    {
                        stage.requestModel (model);
                        stage.requestHq (hq);
                        stage.setBand (2, 1000.0f, 0.0f, 0.7f, true, steep ? 3 : 0); // PK12 runs oversampled
                    };
                    applySettings (eq);
                    runSilence (eq, settleBlocks);
                    EXPECT_EQ (eq.getLatencySamples(), answered) << row;

                    // Prepared and then handed the settings, as the processor's prepare does.
                    EqStage fresh;
                    fresh.power = true;
                    fresh.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
                    applySettings (fresh);
                    runSilence (fresh, 1);
                    EXPECT_EQ (fresh.getLatencySamples(), answered) << row << ", prepared with them";

                    // With every band flat, LINEAR's kernel is a delayed unit impulse.
                    if (model == EqStage::linearModel)
                    {
                        EXPECT_EQ (impulseArrival (eq, answered), answered) << row;
                    }
                }
    }
}
} // namespace
