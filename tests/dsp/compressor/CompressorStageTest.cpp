// The compressor against its documented static curve, time constants, filters and quality
// mode. Expected values come from the formulas written out here, not from the stage's code.

#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.14159265358979323846;

// What the static curve needs of each character at amount 0.5 (the table's own values).
struct CharacterRow
{
    int index;
    const char* name;
    double lowCut, lowCut2, highLift, kneeOffset, ratioGrowth, feedbackMax;
};

constexpr CharacterRow vca { 0, "VCA", 0.2, 0.25, 0.0, 18.0, 0.0, 0.0 };
constexpr CharacterRow bus { 1, "BUS", 0.62, 0.7, 0.0, 5.0, 0.0, 0.12 };
constexpr CharacterRow opto { 2, "OPTO", 0.52, 0.45, 0.0, 10.0, 0.1, 0.4 };
constexpr CharacterRow diode { 3, "DIODE", 0.26, 0.95, 0.24, -3.0, 0.0, 0.28 };
constexpr CharacterRow fet { 4, "FET", 0.16, 0.15, 0.18, -4.0, 0.0, 0.32 };
constexpr CharacterRow neutral { 5, "NEUTRAL", 0.35, 0.2, 0.0, 0.0, 0.0, 0.0 };
constexpr CharacterRow pwm { 6, "PWM", 0.55, 0.35, 0.06, 0.0, 0.0, 0.1 };
constexpr CharacterRow variMu { 7, "VARI-MU", 0.58, 0.55, 0.0, 12.0, 4.0, 0.45 };

// One-pole low-pass as the detector uses it, in double.
struct OnePole
{
    double k, state = 0.0;
    OnePole (double hz) : k (1.0 - std::exp (-2.0 * pi * hz / fs)) {}
    double operator() (double x) { return state += (x - state) * k; }
};

// Level in dB that the detector's frequency shaping gives a steady sine of amplitude 1 (before
// any feedback gain): the mean of max(0.4|d|, |P|)^2 in steady state.
double detectorLevelOfUnitSine (const CharacterRow& c, double hz, double ratio)
{
    const auto highLift = std::min (6.0 / std::max (ratio, 1.5), 1.0) * c.highLift;
    OnePole lo (95.0), lo2 (95.0), hi (1800.0);
    double sum = 0.0;
    int count = 0;
    const int total = static_cast<int> (fs * 2);

    for (int i = 0; i < total; ++i)
    {
        const auto d = std::sin (2.0 * pi * hz * i / fs);
        auto p = d - lo (d) * c.lowCut;
        if (c.lowCut2 > 0.001)
            p -= lo2 (p) * c.lowCut2 * 0.85;
        if (highLift > 0.0)
            p += (d - hi (d)) * highLift;
        const auto k = std::max (0.4 * std::abs (d), std::abs (p));
        if (i >= total / 2)
        {
            sum += k * k;
            ++count;
        }
    }
    return 10.0 * std::log10 (sum / count);
}

// The static curve with the character's knee rule, ratio growth and feedback correction; the
// gain in dB that the loop settles at when starting from unity gain.
double staticGainDb (const CharacterRow& c, double levelDb, double threshold, double ratio, double knee, double range)
{
    const auto feedback = std::min (0.55 / std::max (ratio, 1.5), c.feedbackMax);
    const auto v = c.index == 7 ? 2.2 - 1.45 * std::clamp ((threshold + 40.0) / 40.0, 0.0, 1.0) : 1.0;
    const auto offset = std::max (c.kneeOffset, -knee);
    const auto width = std::clamp ((offset + knee) * v, 0.0, 60.0);

    auto curve = [&] (double gainDb)
    {
        const auto e = levelDb + feedback * gainDb;
        auto r = std::max ((c.ratioGrowth * std::clamp (-gainDb / 12.0, 0.0, 1.0) + 1.0) * ratio, 1.0);
        if (feedback > 0.0)
        {
            const auto phi = feedback / r + 1.0 - feedback;
            const auto beta = phi > 0.05 ? std::clamp ((1.0 - 1.0 / r) / phi, 0.0, 0.98) : 0.98;
            r = 1.0 / std::max (1.0 - beta, 0.02);
        }
        double delta = 0.0;
        if (e > threshold - width / 2)
            delta = (width > 0.0001 && e <= threshold + width / 2)
                      ? (1.0 / r - 1.0) * std::pow (e - threshold + width / 2, 2.0) / (2.0 * width)
                      : (e - threshold) / r + threshold - e;
        return std::max (delta, -range);
    };

    double gainDb = 0.0;
    for (int i = 0; i < 5000; ++i)
        gainDb += 0.2 * (curve (gainDb) - gainDb);
    return gainDb;
}

CompressorStage& prepared (CompressorStage& stage)
{
    stage.prepare ({ fs, static_cast<juce::uint32> (blockSize), 2 });
    return stage;
}

// Runs a signal through the stage in blocks; returns the output and the mean gain reading over
// the last `tailSeconds`.
juce::AudioBuffer<float> run (CompressorStage& stage, const juce::AudioBuffer<float>& input, double tailSeconds = 0.0,
                              double* meanReadingDb = nullptr)
{
    juce::AudioBuffer<float> output (input);
    const auto tailStart = output.getNumSamples() - static_cast<int> (tailSeconds * fs);
    double sum = 0.0;
    int blocks = 0;

    for (int offset = 0; offset < output.getNumSamples(); offset += blockSize)
    {
        const auto length = std::min (blockSize, output.getNumSamples() - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, offset, length);
        stage.process (block);
        if (offset >= tailStart)
        {
            sum += stage.gainReductionDb;
            ++blocks;
        }
    }

    if (meanReadingDb != nullptr)
        *meanReadingDb = blocks > 0 ? sum / blocks : 0.0;
    return output;
}

double rmsDb (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);
    return 10.0 * std::log10 (sum / (to - from));
}

//==================================================================================================
struct CurveCase
{
    CharacterRow character;
    double threshold, ratio, knee, overDb, range;
};

class StaticCurve : public ::testing::TestWithParam<CurveCase> {};

// Attack: the detector's 15 ms mean delays the target a little (measured: 305 ms for 300 ms).
// Release: the measured gain against the two-component reference, as a share of the initial
// reduction (measured: 0.15 %; a fast time 20 % off no longer fits: 0.9 %).
constexpr double attackToleranceMs = 15.0;
constexpr double releaseTolerance = 0.005;
constexpr float releaseTestMs = 100.0f;

// Tolerance of the settled gain against the static curve: the detector's 15 ms mean ripples at
// twice the tone's frequency and the ballistics chatter around the target.
// Measured worst case over the table: 0.14 dB (FET, ratio 8).
constexpr double curveToleranceDb = 0.25;
// The audio's tone against the curve: the same ripple plus what the harmonic stage's soft clip
// takes from the fundamental while it is driven by the reduction.
constexpr double audioCurveToleranceDb = 0.4;

TEST_P (StaticCurve, SettledGainOfASteadySineFollowsTheCurve)
{
    const auto& p = GetParam();
    constexpr double hz = 1000.0;
    const auto unitLevel = detectorLevelOfUnitSine (p.character, hz, p.ratio);
    const auto levelDb = p.threshold + p.overDb;
    const auto amplitude = static_cast<float> (std::pow (10.0, (levelDb - unitLevel) / 20.0));
    const auto expected = staticGainDb (p.character, levelDb, p.threshold, p.ratio, p.knee, p.range);

    CompressorStage stage;
    stage.character = p.character.index;
    stage.thresholdDb = static_cast<float> (p.threshold);
    stage.ratio = static_cast<float> (p.ratio);
    stage.kneeDb = static_cast<float> (p.knee);
    stage.rangeDb = static_cast<float> (p.range);
    stage.attackMs = 5.0f;
    stage.releaseMs = 80.0f;
    prepared (stage);

    double reading = 0.0;
    const auto input = makeSine (2, static_cast<int> (fs * 3), hz, fs, amplitude);
    const auto output = run (stage, input, 0.5, &reading);

    EXPECT_NEAR (reading, expected, curveToleranceDb) << p.character.name << " level " << levelDb;

    // The audio itself carries the curve's gain: the tone's own component over the last half
    // second, against the input's.
    const auto tail = static_cast<int> (fs / 2), from = input.getNumSamples() - tail;
    for (int c = 0; c < 2; ++c)
    {
        const auto audioGainDb = 20.0 * std::log10 (sineAmplitude (output.getReadPointer (c, from), tail, hz, fs)
                                                    / sineAmplitude (input.getReadPointer (c, from), tail, hz, fs));
        EXPECT_NEAR (audioGainDb, expected, audioCurveToleranceDb) << p.character.name << " level " << levelDb << " channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Compressor, StaticCurve,
    ::testing::Values (CurveCase { vca, -20, 4, 0, 15, 24 },      // knee 0 + offset 18: above the 18 dB knee
                       CurveCase { vca, -20, 4, 0, 4, 24 },       // inside it
                       CurveCase { bus, -20, 2, 6, 10, 24 },
                       CurveCase { opto, -24, 3, 2, 8, 24 },
                       CurveCase { diode, -20, 4, 0, 6, 24 },     // offset -3 held at -knee: hard knee
                       CurveCase { fet, -18, 8, 6, 12, 24 },
                       CurveCase { neutral, -20, 2, 6, 2, 24 },   // inside the knee
                       CurveCase { neutral, -20, 2, 6, 10, 24 },
                       CurveCase { neutral, -20, 1, 6, 10, 24 },  // ratio 1: no change
                       CurveCase { neutral, -30, 10, 0, 20, 1 },  // range 1 dB
                       CurveCase { pwm, -20, 1.5, 10, 12, 24 },
                       CurveCase { variMu, -40, 4, 6, 5, 24 },    // knee widened 2.2x
                       CurveCase { variMu, -10, 2, 0, 4, 24 },    // knee widened 1.1125x
                       CurveCase { variMu, 0, 2, 0, 3, 24 }));    // knee narrowed to 0.75x

TEST (Compressor, TheVariMuKneeRuleChangesTheCurveBeyondTheTolerance)
{
    // The VARI-MU rows of the table above can only tell the knee rule from its absence when the
    // two curves differ by more than the tolerance: the stage must settle on the widened knee's
    // gain and measurably away from the plain knee's.
    constexpr double threshold = -40, ratio = 4, knee = 6, levelDb = -35, hz = 1000.0;
    const auto withRule = staticGainDb (variMu, levelDb, threshold, ratio, knee, 24);
    auto plain = variMu;
    plain.index = 0;
    const auto withoutRule = staticGainDb (plain, levelDb, threshold, ratio, knee, 24);
    ASSERT_GT (std::abs (withRule - withoutRule), 4 * curveToleranceDb);

    CompressorStage stage;
    stage.character = compressor::variMu;
    stage.thresholdDb = static_cast<float> (threshold);
    stage.ratio = static_cast<float> (ratio);
    stage.kneeDb = static_cast<float> (knee);
    stage.attackMs = 5.0f;
    stage.releaseMs = 80.0f;
    prepared (stage);

    const auto amplitude = static_cast<float> (std::pow (10.0, (levelDb - detectorLevelOfUnitSine (variMu, hz, ratio)) / 20.0));
    double reading = 0.0;
    run (stage, makeSine (2, static_cast<int> (fs * 3), hz, fs, amplitude), 0.5, &reading);

    EXPECT_NEAR (reading, withRule, curveToleranceDb);
    EXPECT_GT (std::abs (reading - withoutRule), 2 * curveToleranceDb);
}

TEST (Compressor, NeutralAtAmountZeroScalesTheAudioByExactlyTheCurvesGain)
{
    constexpr double hz = 1000.0;
    const double threshold = -20, ratio = 3, over = 9;
    const auto unitLevel = detectorLevelOfUnitSine (neutral, hz, ratio);
    const auto amplitude = static_cast<float> (std::pow (10.0, (threshold + over - unitLevel) / 20.0));

    CompressorStage stage;
    stage.character = compressor::neutral;
    stage.characterAmount = 0.0f;
    stage.thresholdDb = static_cast<float> (threshold);
    stage.ratio = static_cast<float> (ratio);
    stage.kneeDb = 0.0f;
    prepared (stage);

    const auto input = makeSine (2, static_cast<int> (fs * 2), hz, fs, amplitude);
    const auto output = run (stage, input);
    const auto from = input.getNumSamples() - static_cast<int> (fs / 2);
    const auto measured = rmsDb (output, from, input.getNumSamples()) - rmsDb (input, from, input.getNumSamples());

    EXPECT_NEAR (measured, staticGainDb (neutral, threshold + over, threshold, ratio, 0, 24), curveToleranceDb);
}

//==================================================================================================
// The character's settings between blocks: a stage that ran with one character and amount, was
// told others as the parameter sync tells it (with the detector's update) and cleared (reset()
// keeps settings, clears every state) must process the next block bit for bit as a stage that
// came to the new settings another way: prepared with other amount and knee settings, then told
// the new ones. What the stage keeps of its settings must follow them, whatever came before.
struct CharacterChange
{
    const char* name;
    int fromCharacter;
    float fromAmount, fromKnee;
    int toCharacter;
    float toAmount, toKnee;
};

TEST (Compressor, ACharacterOrAmountChangedBetweenBlocksTakesEffectAtTheNextBlock)
{
    const CharacterChange cases[] = {
        { "BUS to OPTO", compressor::bus, 0.5f, 6.0f, compressor::opto, 0.5f, 6.0f },
        { "DIODE to FET", compressor::diode, 0.5f, 6.0f, compressor::fet, 0.5f, 6.0f },
        { "BUS amount 0.5 to 0.8", compressor::bus, 0.5f, 6.0f, compressor::bus, 0.8f, 6.0f },
        { "VARI-MU amount 0.5 to 0.5001", compressor::variMu, 0.5f, 6.0f, compressor::variMu, 0.5001f, 6.0f },
        { "NEUTRAL amount 0.3 to 0.9", compressor::neutral, 0.3f, 6.0f, compressor::neutral, 0.9f, 6.0f },
        { "FET amount 0.5 to 1 with the knee 6 to 1", compressor::fet, 0.5f, 6.0f, compressor::fet, 1.0f, 1.0f },
    };
    const auto programme = makeNoise (2, blockSize, 41u, 0.7f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto setUp = [] (CompressorStage& stage, int character, float amount, float knee)
        {
            stage.character = character;
            stage.characterAmount = amount;
            stage.kneeDb = knee;
            stage.thresholdDb = -24.0f;
            stage.ratio = 4.0f;
            stage.development = 0.5f;
        };

        CompressorStage changed;
        setUp (changed, c.fromCharacter, c.fromAmount, c.fromKnee);
        prepared (changed);
        run (changed, programme);
        setUp (changed, c.toCharacter, c.toAmount, c.toKnee);
        changed.updateDetector();
        changed.reset();

        CompressorStage other;
        setUp (other, c.toCharacter, 0.5f * c.toAmount + 0.25f, c.toKnee + 3.0f);
        prepared (other);
        setUp (other, c.toCharacter, c.toAmount, c.toKnee);
        other.updateDetector();

        const auto fromChanged = run (changed, programme);
        const auto fromOther = run (other, programme);
        int differing = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (std::memcmp (fromChanged.getReadPointer (ch) + i, fromOther.getReadPointer (ch) + i, sizeof (float)) != 0)
                    ++differing;
        EXPECT_EQ (differing, 0);
    }
}

//==================================================================================================
// Attack and release on level steps. NEUTRAL at amount 0 applies the gain as a plain factor, so
// output / input at the tone's peaks is the gain itself.
struct GainTrace
{
    std::vector<double> timeMs, gain;
};

GainTrace traceGain (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int from)
{
    GainTrace trace;
    const int period = static_cast<int> (fs / 1000.0);
    for (int start = from; start + period <= input.getNumSamples(); start += period)
    {
        int best = start;
        for (int i = start; i < start + period; ++i)
            if (std::abs (input.getSample (0, i)) > std::abs (input.getSample (0, best)))
                best = i;
        trace.timeMs.push_back ((best - from) * 1000.0 / fs);
        trace.gain.push_back (output.getSample (0, best) / input.getSample (0, best));
    }
    return trace;
}

juce::AudioBuffer<float> steppedSine (double seconds1, float amplitude1, double seconds2, float amplitude2)
{
    const int n1 = static_cast<int> (seconds1 * fs), n2 = static_cast<int> (seconds2 * fs);
    juce::AudioBuffer<float> buffer (2, n1 + n2);
    for (int i = 0; i < n1 + n2; ++i)
    {
        const auto value = static_cast<float> ((i < n1 ? amplitude1 : amplitude2) * std::sin (2.0 * pi * 1000.0 * i / fs));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}

CompressorStage& neutralStage (CompressorStage& stage, float attackMs, float releaseMs)
{
    stage.character = compressor::neutral;
    stage.characterAmount = 0.0f;
    stage.thresholdDb = -20.0f;
    stage.ratio = 4.0f;
    stage.kneeDb = 0.0f;
    stage.attackMs = attackMs;
    stage.releaseMs = releaseMs;
    return prepared (stage);
}

TEST (Compressor, AttackReachesTwoThirdsOfItsReductionAfterTheAttackTime)
{
    constexpr float attackMs = 300.0f;
    CompressorStage stage;
    neutralStage (stage, attackMs, 100.0f);

    const auto loud = static_cast<float> (std::pow (10.0, (-20.0 + 12.0 - detectorLevelOfUnitSine (neutral, 1000.0, 4)) / 20.0));
    const auto input = steppedSine (0.2, loud * 0.01f, 2.5, loud);
    const auto output = run (stage, input);
    const auto trace = traceGain (input, output, static_cast<int> (0.2 * fs));

    const auto finalReduction = 1.0 - trace.gain.back();
    ASSERT_GT (finalReduction, 0.5);
    double t63 = -1.0;
    for (size_t i = 0; i < trace.gain.size() && t63 < 0.0; ++i)
        if (1.0 - trace.gain[i] >= (1.0 - std::exp (-1.0)) * finalReduction)
            t63 = trace.timeMs[i];

    // The gain moves towards its target with the attack time constant; the detector's own rise
    // (a 15 ms mean) can only add to it.
    EXPECT_GE (t63, attackMs * 0.97);
    EXPECT_LE (t63, attackMs + attackToleranceMs);
}

// The two release components, per sample, as the release formulas give them for a 1 kHz tone
// (lowness from the 95 Hz one-pole's gain at 1 kHz), starting from a reduction of 1 - g0 of
// which the share fastShare sits in the fast component.
std::vector<double> releaseReference (double g0, double fastShare, double releaseMs, const std::vector<double>& timesMs)
{
    const auto kappa = 1.0 - std::exp (-2.0 * pi * 95.0 / fs);
    const auto lowPassGain = std::abs (kappa / (1.0 - (1.0 - kappa) * std::polar (1.0, -2.0 * pi * 1000.0 / fs)));
    const auto lowness = std::clamp (1.45 * lowPassGain, 0.0, 1.0);
    double fast = (1.0 - g0) * fastShare, slow = (1.0 - g0) * (1.0 - fastShare);
    std::vector<double> gains;
    int done = 0;

    for (auto t : timesMs)
    {
        for (; done < static_cast<int> (t * fs / 1000.0); ++done)
        {
            const auto gainDb = 20.0 * std::log10 (1.0 - fast - slow);
            const auto depth = std::clamp (-gainDb / 6.0, 0.0, 1.0);
            const auto fastTime = std::clamp ((0.3 * depth + 0.9) * releaseMs, 8.0, 2000.0);
            const auto slowTime = std::clamp ((0.6 * 0.5 * depth + 1.0 + 0.5 * lowness) * (3.0 * 300.0 / (releaseMs + 300.0) + 1.0) * releaseMs,
                                              20.0, 12000.0);
            fast -= fast * std::min (1.0 / (0.001 * fs * fastTime), 0.5);
            slow -= slow * std::min (1.0 / (slowTime * 0.001 * fs), 0.5);
        }
        gains.push_back (1.0 - fast - slow);
    }
    return gains;
}

TEST (Compressor, ReleaseFollowsItsFastAndSlowComponents)
{
    CompressorStage stage;
    neutralStage (stage, 2.0f, releaseTestMs);

    const auto loud = static_cast<float> (std::pow (10.0, (-20.0 + 8.0 - detectorLevelOfUnitSine (neutral, 1000.0, 4)) / 20.0));
    const auto input = steppedSine (1.0, loud, 2.0, loud * 0.03f);
    const auto output = run (stage, input);
    const auto trace = traceGain (input, output, static_cast<int> (1.0 * fs));
    const auto g0 = trace.gain.front();
    ASSERT_LT (g0, 0.7);

    // How the reduction is shared between the two components when the level drops depends on
    // the history (the slow one holds more after long compression): fit that one share, then the
    // whole curve must follow the two time constants.
    std::vector<double> times, measured;
    for (size_t i = 10; i < trace.gain.size(); i += 10)
    {
        times.push_back (trace.timeMs[i]);
        measured.push_back (trace.gain[i]);
    }

    double bestError = 1.0;
    for (double share = 0.0; share <= 1.0; share += 0.01)
    {
        const auto expected = releaseReference (g0, share, releaseTestMs, times);
        double worst = 0.0;
        for (size_t i = 0; i < times.size(); ++i)
            worst = std::max (worst, std::abs (measured[i] - expected[i]));
        bestError = std::min (bestError, worst);
    }

    EXPECT_LT (bestError, releaseTolerance * (1.0 - g0));
}

//==================================================================================================
TEST (Compressor, ToneOutsideTheBandPassesUncompressedWhileOneInsideIsCompressed)
{
    const float amplitude = 0.5f;
    auto bandStage = [] (CompressorStage& stage) -> CompressorStage&
    {
        stage.character = compressor::neutral;
        stage.characterAmount = 0.0f;
        stage.thresholdDb = -30.0f;
        stage.ratio = 4.0f;
        stage.bandLowHz = 300.0f;
        stage.bandHighHz = 3000.0f;
        stage.bandSlope = 24;
        return prepared (stage);
    };

    for (double hz : { 40.0, 1000.0, 12000.0 })
    {
        CompressorStage stage;
        bandStage (stage);
        double reading = 0.0;
        const auto input = makeSine (2, static_cast<int> (fs * 1.5), hz, fs, amplitude);
        const auto output = run (stage, input, 0.5, &reading);
        const auto from = input.getNumSamples() - static_cast<int> (fs / 2);
        const auto change = rmsDb (output, from, input.getNumSamples()) - rmsDb (input, from, input.getNumSamples());

        if (hz == 1000.0)
        {
            EXPECT_LT (change, -6.0) << hz;
        }
        else
        {
            EXPECT_NEAR (change, 0.0, 0.1) << hz;
        }
    }
}

TEST (Compressor, KeyFiltersKeepTonesOutsideTheKeyFromDrivingTheDetector)
{
    auto reductionFor = [] (double hz, float keyHighPass, float keyLowPass)
    {
        CompressorStage stage;
        stage.character = compressor::neutral;
        stage.characterAmount = 0.0f;
        stage.thresholdDb = -30.0f;
        stage.ratio = 4.0f;
        stage.keyHighPassHz = keyHighPass;
        stage.keyLowPassHz = keyLowPass;
        stage.keySlope = 48;
        prepared (stage);
        double reading = 0.0;
        run (stage, makeSine (2, static_cast<int> (fs * 1.5), hz, fs, 0.5f), 0.5, &reading);
        return reading;
    };

    // Key 500 Hz .. 4 kHz at 48 dB/oct: 60 Hz and 16 kHz are 3 octaves out (-144 dB), 1.5 kHz is in.
    EXPECT_GT (reductionFor (60.0, 500.0f, 4000.0f), -0.1);
    EXPECT_GT (reductionFor (16000.0, 500.0f, 4000.0f), -0.1);
    EXPECT_LT (reductionFor (1500.0, 500.0f, 4000.0f), -6.0);
    // The same low tone with the key open is compressed.
    EXPECT_LT (reductionFor (60.0, 20.0f, 48000.0f), -6.0);
}

//==================================================================================================
// The quality mode's latency, independently: JUCE's 2x half-band equiripple FIR oversampler at
// maximum quality with integer latency.
int oversamplerLatency()
{
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing (blockSize);
    return static_cast<int> (reference.getLatencyInSamples());
}

TEST (Compressor, QualityModeReportsAndDeliversTheOversamplersLatency)
{
    const auto latency = oversamplerLatency();
    ASSERT_GT (latency, 0);

    for (bool enabled : { true, false })
    {
        CompressorStage stage;
        stage.requestedQuality = true;
        stage.enabled = enabled;
        stage.thresholdDb = 0.0f;
        prepared (stage);
        EXPECT_EQ (stage.getLatencySamples(), latency);

        const auto output = run (stage, makeImpulse (2, 4096, 100, 0.5f));
        EXPECT_EQ (indexOfPeak (output, 0), 100 + latency) << (enabled ? "on" : "bypassed");
        EXPECT_EQ (indexOfPeak (output, 1), 100 + latency) << (enabled ? "on" : "bypassed");
    }

    CompressorStage base;
    prepared (base);
    EXPECT_EQ (base.getLatencySamples(), 0);
}

TEST (Compressor, BypassRampsInTheQualityModeStayAlignedWithTheReportedLatency)
{
    // Far below the threshold, NEUTRAL at amount 0 is unity gain: on, off and every ramp between
    // must all be the input delayed by the latency (no comb of a delayed and an undelayed copy).
    CompressorStage stage;
    stage.requestedQuality = true;
    stage.character = compressor::neutral;
    stage.characterAmount = 0.0f;
    stage.thresholdDb = 0.0f;
    prepared (stage);
    const auto latency = stage.getLatencySamples();

    const auto input = makeSine (2, 48 * 512, 3000.0, fs, 0.1f);
    juce::AudioBuffer<float> output (input);
    for (int block = 0; block < 48; ++block)
    {
        stage.enabled = (block / 8) % 2 == 0;  // off at block 8, on at 16, ...
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, block * 512, 512);
        stage.process (piece);
    }

    // Coming back from fully off, the processed path starts from a cleared oversampler: its first
    // `latency` samples are silent while the ramp's weight is still below latency / ramp length.
    const auto rampSamples = 0.01 * 2.0 * fs;
    const auto restartBound = static_cast<float> (0.1 * latency / rampSamples);
    const auto expected = delayedCopy (input, latency);
    EXPECT_LT (maxDifference (output, expected, 2 * latency), restartBound + 5.0e-4f);
}

TEST (Compressor, QualitySwitchFadesOneBlockOutAndOneIn)
{
    CompressorStage stage;
    stage.thresholdDb = 0.0f;
    stage.character = compressor::neutral;
    stage.characterAmount = 0.0f;
    prepared (stage);

    const auto input = makeSine (2, 4 * 512, 1000.0, fs, 0.1f);
    juce::AudioBuffer<float> output (input);
    for (int block = 0; block < 4; ++block)
    {
        if (block == 1)
        {
            stage.requestedQuality = true;
            stage.qualityChangePending = true;
        }
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, block * 512, 512);
        stage.process (piece);
        if (block == 1)
        {
            EXPECT_EQ (output.getSample (0, 2 * 512 - 1), 0.0f);  // faded to silence
        }
    }

    EXPECT_TRUE (stage.activeQuality);
    EXPECT_EQ (stage.internalRate, static_cast<float> (2 * fs));
    EXPECT_EQ (output.getSample (0, 2 * 512), 0.0f);  // the fade-in starts from silence
}

TEST (Compressor, ListeningInTheQualityModeRunsAtTheBaseRateWithABlockLongSoloSignal)
{
    CompressorStage stage;
    stage.requestedQuality = true;
    stage.listen = true;
    stage.listenMode = 1;  // the detector's input: with the band off, the input itself
    prepared (stage);

    const auto input = makeNoise (2, 300, 9u, 0.3f);
    auto block = input;
    stage.process (block);

    ASSERT_TRUE (stage.listenValid);
    ASSERT_EQ (stage.listenBuffer.getNumSamples(), 300);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (stage.listenBuffer.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

//==================================================================================================
// The harmonic stage and the output colour, modelled here from their formulas. With ratio 1 the
// gain stays at exactly 1, so the frequency-dependent gain passes the tone through unchanged and
// the stage is driven by the character's static drive alone.
struct ColourRow
{
    int index;
    const char* name;
    double harmonicDrive, asymmetry, highSoftening, lowSaturation, clipWeight;
    double harmonic2, harmonic3, harmonic4, harmonic5, brightness, lowBoost, highCut;
};

// Table values (amount 0.5); NEUTRAL's row is unused (its values follow from the amount).
constexpr ColourRow colourRows[] = {
    { 0, "VCA", 0.55, 0.15, 0.0, 0.0, 0.7, 0.06, 0.6, 0.02, 0.08, 0.6, 0.1, 0.05 },
    { 1, "BUS", 0.85, 0.02, 0.04, 0.1, 0.5, 0.0, 0.8, 0.03, 0.05, 0.35, 0.55, 0.25 },
    { 2, "OPTO", 0.95, 0.35, 0.1, 0.0, 0.2, 0.13, 0.95, 0.05, 0.05, 0.45, 0.45, 0.55 },
    { 3, "DIODE", 0.85, 0.35, 0.08, 0.3, 0.8, 0.4, 0.9, 0.18, 0.16, 0.55, 0.85, 0.3 },
    { 4, "FET", 0.2, 0.15, 0.0, 0.0, 0.85, 0.1, 0.5, 0.05, 0.22, 0.75, 0.2, 0.05 },
    { 5, "NEUTRAL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 6, "PWM", 0.04, 0.1, 0.0, 0.02, 0.35, 0.05, 0.3, 0.04, 0.3, 0.85, 0.3, 0.0 },
    { 7, "VARI-MU", 0.6, 0.7, 0.08, 0.15, 0.15, 0.6, 0.85, 0.1, 0.04, 0.3, 0.7, 0.5 },
};

// The row blended with the amount: h-weighted entries pull from their neutral value by 2·amount,
// the harmonic drive (d-weighted) by amount + 0.4.
ColourRow blendedColour (const ColourRow& t, double amount)
{
    if (t.index == compressor::neutral)
    {
        const auto a2 = amount * amount;
        return { t.index, t.name, 0.55 * a2, 0.5, 0.0, 0.0, 0.55, 0.26 * a2 + 0.04, 0.3 * a2 + 0.04, 0.09 * a2, 0.07 * a2, 0.5, 0.0, 0.0 };
    }
    const auto h = std::clamp (2.0 * amount, 0.0, 2.0), d = std::clamp (amount + 0.4, 0.0, 1.4);
    auto pull = [h] (double value, double neutralValue, double lo, double hi)
    { return std::clamp ((value - neutralValue) * h + neutralValue, lo, hi); };
    constexpr double open = 1.0e9;
    return { t.index, t.name,
             std::clamp (t.harmonicDrive * d, 0.0, 1.0),
             pull (t.asymmetry, 0.4, 0.0, 1.0),
             pull (t.highSoftening, 0.0, 0.0, 1.0),
             pull (t.lowSaturation, 0.0, 0.0, 1.0),
             pull (t.clipWeight, 0.5, 0.0, 1.0),
             pull (t.harmonic2, 0.0, 0.0, open),
             pull (t.harmonic3, 0.0, 0.0, open),
             pull (t.harmonic4, 0.0, 0.0, open),
             pull (t.harmonic5, 0.0, 0.0, open),
             pull (t.brightness, 0.5, 0.0, 1.0),
             pull (t.lowBoost, 0.0, 0.0, 1.5),
             pull (t.highCut, 0.0, 0.0, 1.5) };
}

// The output of the harmonic stage and the output colour for an input that reaches them at unity
// gain, per sample in double.
std::vector<double> colouredReference (const ColourRow& c, double amount, double development, const std::vector<double>& input)
{
    auto corner = [] (double hz) { return 1.0 - std::exp (-2.0 * pi * hz / fs); };
    auto time = [] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * fs)); };
    const auto kDrive = time (0.005), kEnvelope = time (0.05), kDc = corner (8.0), k900 = corner (900.0);
    const auto k11k = corner (11000.0), k140 = corner (140.0), k160 = corner (160.0), k6k = corner (6000.0);

    const auto staticDrive = c.index == compressor::neutral
                                 ? std::min (0.55 * amount * amount, 0.45)
                                 : std::max ((amount - 0.5) * 2.0, 0.0) * 0.3 + std::min (2.0 * amount, 1.0) * 0.1;
    const auto negativeKnee = (1.0 - 0.25 * c.asymmetry) * 0.8;
    auto knee = [&] (double x) { return x >= 0.0 ? 0.8 : negativeKnee; };
    auto clip = [&] (double x)
    {
        const auto s = knee (x);
        return std::abs (x) <= s ? x : std::copysign (s + (1.0 - s) * std::tanh ((std::abs (x) - s) / (1.0 - s)), x);
    };
    auto clipIntegral = [&] (double x)
    {
        const auto s = knee (x), ax = std::abs (x);
        if (ax <= s)
            return 0.5 * x * x;
        const auto u = (ax - s) / (1.0 - s);
        return (1.0 - s) * (1.0 - s) * (std::log (1.0 + std::exp (-2.0 * u)) + u - std::log (2.0)) + 0.5 * s * s + (ax - s) * s;
    };
    // Chebyshev polynomials T2..T5 and their antiderivatives.
    auto chebyshev = [&] (double x)
    {
        return c.harmonic2 * (2 * x * x - 1) + c.harmonic3 * (4 * x * x * x - 3 * x) + c.harmonic4 * (8 * std::pow (x, 4) - 8 * x * x + 1)
               + c.harmonic5 * (16 * std::pow (x, 5) - 20 * x * x * x + 5 * x);
    };
    auto chebyshevIntegral = [&] (double x)
    {
        return c.harmonic2 * (2.0 / 3.0 * x * x * x - x) + c.harmonic3 * (std::pow (x, 4) - 1.5 * x * x)
               + c.harmonic4 * (1.6 * std::pow (x, 5) - 8.0 / 3.0 * x * x * x + x)
               + c.harmonic5 * (8.0 / 3.0 * std::pow (x, 6) - 5 * std::pow (x, 4) + 2.5 * x * x);
    };

    const bool stageOn = c.harmonicDrive > 0.0001 || c.highSoftening > 0.0001 || c.lowSaturation > 0.0001;
    const auto dv = std::clamp (development, 0.0, 1.0);
    const bool colourOn = dv > 0.001 && (c.lowBoost > 0.001 || c.highCut > 0.001);
    double drive = 0, envelope = 0, previous = 0, dc = 0, lp900 = 0, lp11k = 0, lp140 = 0, lp160 = 0, lp6k = 0;
    std::vector<double> output;

    for (auto m : input)
    {
        if (stageOn)
        {
            drive += (staticDrive - drive) * kDrive;
            if (drive > 0.001)
            {
                envelope = std::abs (m) > envelope ? std::abs (m) : envelope + (std::abs (m) - envelope) * kEnvelope;
                const auto e = std::max (envelope, 0.00001);
                if (c.harmonicDrive > 0.0001)
                {
                    const auto z = m / e, r = previous;
                    previous = z;
                    double residual = 0.0;
                    if (std::max (std::abs (r), std::abs (z)) > negativeKnee)
                        residual = std::abs (z - r) > 0.0001 ? (clipIntegral (z) - clipIntegral (r)) / (z - r) - (r + z) / 2
                                                             : clip ((r + z) / 2) - (r + z) / 2;
                    double harmonics = 0.0;
                    if (c.harmonic2 + c.harmonic3 + c.harmonic4 + c.harmonic5 > 0.0001)
                    {
                        const auto u = std::clamp (z, -1.0, 1.0), t = std::clamp (r, -1.0, 1.0);
                        const auto eta = std::abs (u - t) > 0.0001 ? (chebyshevIntegral (u) - chebyshevIntegral (t)) / (u - t)
                                                                   : chebyshev ((t + u) / 2);
                        lp900 += (eta - lp900) * k900;
                        harmonics = (1.3 * c.brightness + 0.35) * (eta - lp900) + lp900;
                    }
                    m = ((c.clipWeight * residual + 0.06 * harmonics) * drive * c.harmonicDrive + z) * e;
                    if (c.asymmetry > 0.0)
                    {
                        dc += (m - dc) * kDc;
                        m -= dc;
                    }
                }
                if (c.highSoftening > 0.0001)
                {
                    lp11k += (m - lp11k) * k11k;
                    m += 0.6 * drive * c.highSoftening * (lp11k - m);
                }
                if (c.lowSaturation > 0.0001)
                {
                    lp140 += (m - lp140) * k140;
                    m += (0.625 * std::tanh (1.6 * lp140) - lp140) * drive * c.lowSaturation;
                }
            }
            else
            {
                previous = 0.0;
                envelope *= 0.999;
                dc *= 0.999;
            }
        }
        if (colourOn)
        {
            const auto weight = std::clamp (drive, 0.0, 1.0);
            lp160 += (m - lp160) * k160;
            lp6k += (m - lp6k) * k6k;
            m += 0.85 * c.lowBoost * dv * weight * lp160;
            m -= 0.55 * c.highCut * dv * weight * (m - lp6k);
        }
        output.push_back (m);
    }
    return output;
}

struct ColourCase
{
    int character;
    double amount, development;
};

class CharacterColour : public ::testing::TestWithParam<ColourCase> {};

// Float against double through the divided differences of the antiderivatives: the tone's
// harmonics agree within 2 % of the model's (or 2e-6 of the tone, for those near nothing), the
// tone itself within 0.1 %.
constexpr double harmonicTolerance = 0.02;
constexpr double fundamentalTolerance = 0.001;

TEST_P (CharacterColour, HarmonicsOfASineFollowTheHarmonicStageAndOutputColour)
{
    const auto& p = GetParam();
    const auto colour = blendedColour (colourRows[p.character], p.amount);
    constexpr double hz = 1000.0;
    constexpr float amplitude = 0.3f;
    const int total = static_cast<int> (fs / 2), tail = static_cast<int> (fs / 4), from = total - tail;

    CompressorStage stage;
    stage.character = p.character;
    stage.characterAmount = static_cast<float> (p.amount);
    stage.development = static_cast<float> (p.development);
    stage.thresholdDb = 0.0f;
    stage.ratio = 1.0f;
    stage.kneeDb = 0.0f;
    prepared (stage);

    const auto input = makeSine (2, total, hz, fs, amplitude);
    const auto output = run (stage, input);

    std::vector<double> tone (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
        tone[static_cast<size_t> (i)] = input.getSample (0, i);
    const auto model = colouredReference (colour, p.amount, p.development, tone);
    std::vector<float> modelTail (model.begin() + from, model.end());

    double strongestHarmonic = 0.0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic)
    {
        const auto expected = sineAmplitude (modelTail.data(), tail, harmonic * hz, fs);
        if (harmonic > 1)
            strongestHarmonic = std::max (strongestHarmonic, expected);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (sineAmplitude (output.getReadPointer (c, from), tail, harmonic * hz, fs), expected,
                         (harmonic == 1 ? fundamentalTolerance : harmonicTolerance) * expected + 2.0e-6 * amplitude)
                << colour.name << " harmonic " << harmonic << " channel " << c;
    }
    // The case must colour the tone audibly, or it proves nothing.
    EXPECT_GT (strongestHarmonic, 1.0e-4 * amplitude) << colour.name;
}

// Sample by sample against the same model: slow tones make the normalised signal move by
// steps down to 1e-4 near their peaks, where a divided difference of two antiderivatives each
// rounded to float loses up to 3e-4 of the residual (that form stayed 3.7e-6 to 6.9e-5 of the
// peak off the model here). With the antiderivatives in double and the harmonics' divided
// difference as sums of products, what is left is the float filters' own rounding (and their
// coefficients' rounding to float), under 3.1e-6 of the peak in every case.
constexpr double stageTolerance = 3.5e-6;

TEST (Compressor, HarmonicStageFollowsItsDoubleModelSampleBySampleAtSmallSteps)
{
    for (const auto& row : colourRows)
        for (const auto hz : { 40.0, 150.0, 700.0 })
        {
            constexpr double amount = 1.0, development = 1.0;
            const auto colour = blendedColour (row, amount);
            CompressorStage stage;
            stage.character = row.index;
            stage.characterAmount = static_cast<float> (amount);
            stage.development = static_cast<float> (development);
            stage.thresholdDb = 0.0f;
            stage.ratio = 1.0f;
            stage.kneeDb = 0.0f;
            prepared (stage);

            const int total = static_cast<int> (fs / 4);
            const auto input = makeSine (2, total, hz, fs, 0.5f);
            const auto output = run (stage, input);

            std::vector<double> tone (static_cast<size_t> (total));
            for (int i = 0; i < total; ++i)
                tone[static_cast<size_t> (i)] = input.getSample (0, i);
            const auto model = colouredReference (colour, amount, development, tone);

            double peak = 0.0, worst = 0.0;
            for (int i = 0; i < total; ++i)
            {
                peak = std::max (peak, std::abs (model[static_cast<size_t> (i)]));
                worst = std::max (worst, std::abs (output.getSample (0, i) - model[static_cast<size_t> (i)]));
            }
            EXPECT_LE (worst / peak, stageTolerance) << colour.name << " at " << hz << " Hz";
        }
}

INSTANTIATE_TEST_SUITE_P (Compressor, CharacterColour,
                          ::testing::Values (ColourCase { compressor::vca, 0.75, 0.5 }, ColourCase { compressor::bus, 0.75, 0.5 },
                                             ColourCase { compressor::opto, 0.75, 0.5 }, ColourCase { compressor::diode, 0.75, 0.5 },
                                             ColourCase { compressor::fet, 1.0, 0.5 }, ColourCase { compressor::neutral, 0.9, 0.0 },
                                             ColourCase { compressor::pwm, 1.0, 1.0 }, ColourCase { compressor::variMu, 0.5, 0.0 },
                                             ColourCase { compressor::diode, 1.0, 1.0 }));
} // namespace
