/*
 * Checks the loudness measurement from outside, by feeding it synthetic tones and silence and
 * reading its values back. The feed helper cuts a rendered buffer into host-sized calls of
 * process, and a snapshot of the readouts lets a test compare the whole visible state at once.
 * Each test prepares its own meter before the first sample, so no measurement carries over between
 * tests. Expected values come from window lengths (100 ms blocks, 400 ms momentary, 3 s
 * short-term) and from the levels of the tones.
 */
#include "dsp/loudness/LoudnessMeterState.h"
#include "support/EbuSignals.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using Gate = LoudnessMeterState::TransportGate;

constexpr double rate = 48000.0;
constexpr int blockLength = 4800; // 100 ms at 48 kHz
constexpr double toneTolerance = 0.02; // LU, steady tones
// The first field is the view; view 1 measures whatever the transport does, so tests that aren't
// about the gate use it.
const Gate ungated { 1, false, false, false };

// Feeds a stereo buffer through the measurement in host blocks of the given length.
void feed (LoudnessMeterState& meter, const juce::AudioBuffer<float>& buffer, int chunk = 512, Gate gate = ungated)
{
    // A mono buffer passes channel 0 as both left and right, so the meter receives the same
    // pointer twice.
    const int right = buffer.getNumChannels() > 1 ? 1 : 0;
    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        const int n = std::min (chunk, buffer.getNumSamples() - start);
        meter.process (buffer.getReadPointer (0, start), buffer.getReadPointer (right, start), n, gate);
    }
}

juce::AudioBuffer<float> tone (double seconds, double peakDbfs)
{
    return renderSegments ({ { seconds, peakDbfs } }, rate);
}

// Snapshot of the readouts. Comparison is exact, with no tolerance, because it serves to show that
// nothing moved or that the reset values are back.
struct Readouts
{
    float momentary, shortTerm, integrated, range, live, maxMomentary, maxShortTerm;
    int historyCount;
    bool operator== (const Readouts& o) const
    {
        return momentary == o.momentary && shortTerm == o.shortTerm && integrated == o.integrated
            && range == o.range && live == o.live && maxMomentary == o.maxMomentary
            && maxShortTerm == o.maxShortTerm && historyCount == o.historyCount;
    }
};

Readouts readouts (const LoudnessMeterState& m)
{
    // The values are matched to the fields by position, so this order has to follow the
    // declaration in Readouts.
    return { m.getMomentaryLufs(), m.getShortTermLufs(), m.getIntegratedLufs(), m.getLoudnessRange(),
             m.getMomentaryLiveLufs(), m.getMaxMomentaryLufs(), m.getMaxShortTermLufs(), m.getHistoryCount() };
}

bool isReset (const LoudnessMeterState& m)
{
    // -100 stands for a loudness that has no value yet; the range and the history count start from
    // 0 instead.
    return readouts (m) == Readouts { -100.0f, -100.0f, -100.0f, 0.0f, -100.0f, -100.0f, -100.0f, 0 };
}

TEST (LoudnessMeterState, ChannelsAddTheirPowers)
{
    // A full-scale sine has a mean square of 0.5 per channel, so two channels add up to 1 and read
    // 0 LUFS. With one channel silent the sum halves: 10·log10(0.5) = -3.0103.
    struct Case { const char* name; float rightGain; bool samePointer; double expectedLufs; };
    const Case cases[] = {
        { "full scale in both channels", 1.0f, false, 0.0 },
        { "mono through one pointer", 1.0f, true, 0.0 },
        { "left channel only", 0.0f, false, -3.0103 },
    };
    for (const auto& c : cases)
    {
        LoudnessMeterState meter;
        meter.prepare (rate);
        // 3.2 s is enough to fill the 3 s short-term window, which would otherwise still read
        // -100.
        auto signal = makeSine (2, static_cast<int> (3.2 * rate), 997.0, rate, 1.0f);
        signal.applyGain (1, 0, signal.getNumSamples(), c.rightGain);
        if (c.samePointer)
            signal.setSize (1, signal.getNumSamples(), true);
        feed (meter, signal);

        EXPECT_NEAR (meter.getMomentaryLufs(), c.expectedLufs, toneTolerance) << c.name;
        EXPECT_NEAR (meter.getShortTermLufs(), c.expectedLufs, toneTolerance) << c.name;
    }
}

TEST (LoudnessMeterState, MomentaryAppearsAfter400Milliseconds)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    // 0.3 s completes three 100 ms blocks, one short of the four that the momentary window needs.
    // The next 0.1 s completes the fourth, while the short-term window is still far from full.
    feed (meter, tone (0.3, -23.0), 480);
    EXPECT_EQ (meter.getMomentaryLufs(), -100.0f);
    EXPECT_EQ (meter.getMomentaryLiveLufs(), -100.0f);

    feed (meter, tone (0.1, -23.0), 480);
    EXPECT_NEAR (meter.getMomentaryLufs(), -23.0, toneTolerance);
    EXPECT_NEAR (meter.getMomentaryLiveLufs(), -23.0, toneTolerance);
    EXPECT_EQ (meter.getShortTermLufs(), -100.0f);
}

TEST (LoudnessMeterState, IntegratedAndRangeUpdateEvery500Milliseconds)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    // At 48 kHz the two tones come to 23995.2 and 4.8 samples, so the second one carries the
    // measurement over the 24000-sample mark at which the integrated value first appears.
    feed (meter, tone (0.4999, -23.0));
    EXPECT_EQ (meter.getIntegratedLufs(), -100.0f);
    feed (meter, tone (0.0001, -23.0));
    EXPECT_NEAR (meter.getIntegratedLufs(), -23.0, toneTolerance);
}

TEST (LoudnessMeterState, MaximaHoldTheLoudestValuesSinceTheReset)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    // The second segment outlasts the 3 s window, so at the end both current values contain only
    // the -30 tone and the -10 can come only from the held maxima.
    feed (meter, renderSegments ({ { 5.0, -10.0 }, { 5.0, -30.0 } }, rate));

    EXPECT_NEAR (meter.getMaxMomentaryLufs(), -10.0, toneTolerance);
    EXPECT_NEAR (meter.getMaxShortTermLufs(), -10.0, toneTolerance);
    EXPECT_NEAR (meter.getMomentaryLufs(), -30.0, toneTolerance);
    EXPECT_NEAR (meter.getShortTermLufs(), -30.0, toneTolerance);
}

TEST (LoudnessMeterState, SilenceFloorsTheHistoryAndLeavesTheGatedValuesAlone)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    juce::AudioBuffer<float> silence (2, static_cast<int> (5.0 * rate));
    silence.clear();
    feed (meter, silence);

    // -120.691 is -0.691 + 10·log10(1e-12): measured silence reads as a finite level, distinct
    // from the -100 of a window not yet filled. The integrated value stays at -100 because silence
    // lies below the absolute gate of -70 LUFS.
    EXPECT_NEAR (meter.getMomentaryLufs(), -120.691, 1.0e-3);
    EXPECT_NEAR (meter.getShortTermLufs(), -120.691, 1.0e-3);
    EXPECT_EQ (meter.getIntegratedLufs(), -100.0f);
    EXPECT_EQ (meter.getLoudnessRange(), 0.0f);
    LoudnessMeterState::HistoryCopy copy;
    ASSERT_TRUE (meter.readHistory (copy));
    ASSERT_GT (copy.count, 0);
    for (int k = 0; k < copy.count; ++k)
        EXPECT_EQ (copy.points[static_cast<size_t> (k)], -70.0f);
}

TEST (LoudnessMeterState, RangeOfAnAlternationBetweenMinus20AndMinus30IsTenLu)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    // Loudness range spans the 10th to the 95th percentile of the short-term values. Each 10 s
    // segment leaves about 7 s with the 3 s window wholly inside it, so both percentiles fall on
    // steady levels and not on the transitions.
    feed (meter, renderSegments (repeated ({ { 10.0, -20.0 }, { 10.0, -30.0 } }, 4), rate), 4096);
    EXPECT_NEAR (meter.getLoudnessRange(), 10.0, 0.2);
}

TEST (LoudnessMeterState, HistoryHalvesItselfWhenFull)
{
    // Short-term values start at 3 s and come every 100 ms, three to a point: point k closes at
    // 3.2 + 0.3 k s, so the 600th at 182.9 s; the next closing time compacts instead.
    LoudnessMeterState meter;
    meter.prepare (rate);
    std::vector<SineSegment> rising;
    for (int second = 0; second < 184; ++second)
        rising.push_back ({ 1.0, -60.0 + 0.25 * second });
    SegmentedSine signal (rising, rate);
    std::vector<float> left (blockLength), right (blockLength);
    auto advanceTo = [&] (double seconds)
    {
        // Rendering goes in whole 100 ms blocks. Rounding keeps a product that lands slightly
        // above a block boundary from pulling in one block too many.
        while (signal.position() < std::lround (seconds * rate))
        {
            const int n = signal.render (left.data(), right.data(), blockLength);
            meter.process (left.data(), right.data(), n, ungated);
        }
    };

    advanceTo (182.8);
    EXPECT_EQ (meter.getHistoryCount(), 599);
    advanceTo (182.9);
    EXPECT_EQ (meter.getHistoryCount(), 600);
    EXPECT_EQ (meter.getHistoryDecimation(), 3);
    LoudnessMeterState::HistoryCopy full;
    ASSERT_TRUE (meter.readHistory (full));

    // Closing time 183.2 s finds 600 points, so they are averaged in pairs down to 300 and each
    // later point spans six values instead of three.
    advanceTo (183.2);
    LoudnessMeterState::HistoryCopy halved;
    ASSERT_TRUE (meter.readHistory (halved));
    EXPECT_EQ (halved.count, 300);
    EXPECT_EQ (meter.getHistoryDecimation(), 6);
    EXPECT_NE (halved.sequence, full.sequence);
    for (size_t k = 0; k < 300; ++k)
        EXPECT_FLOAT_EQ (halved.points[k], 0.5f * (full.points[2 * k] + full.points[2 * k + 1])) << k;

    // The values of 183.0 to 183.2 s survive the halving and count towards the next point, which
    // therefore closes with its sixth value at 183.5 s, not at 183.8 s.
    advanceTo (183.4);
    EXPECT_EQ (meter.getHistoryCount(), 300);
    advanceTo (183.5);
    EXPECT_EQ (meter.getHistoryCount(), 301);
}

TEST (LoudnessMeterState, ResetStartsANewMeasurement)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    feed (meter, tone (4.0, -20.0));
    ASSERT_FALSE (isReset (meter));

    meter.reset();

    EXPECT_TRUE (isReset (meter));
    EXPECT_EQ (meter.getHistoryDecimation(), 3);
    // Half a second is the shortest feed that gives both a momentary and an integrated value. Any
    // -20 block left from before the reset would pull the integrated value above -30.
    feed (meter, tone (0.5, -30.0));
    EXPECT_NEAR (meter.getMomentaryLufs(), -30.0, toneTolerance);
    EXPECT_NEAR (meter.getIntegratedLufs(), -30.0, toneTolerance);
}

TEST (LoudnessMeterState, ResetRequestFromAnotherThreadIsHonouredAtTheNextBlock)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    feed (meter, tone (4.0, -20.0));

    std::thread editor ([&meter] { meter.requestReset(); });
    editor.join();
    // The request alone leaves the readouts as they were; the reset takes effect inside process,
    // on the thread that feeds the meter.
    EXPECT_FALSE (isReset (meter));

    // 480 samples fit in one call and stay well short of a 4800-sample block, so no new value can
    // hide the reset.
    const auto block = tone (0.01, -20.0);
    feed (meter, block);
    EXPECT_TRUE (isReset (meter));
}

TEST (LoudnessMeterState, AnEmptyBlockChangesNothing)
{
    LoudnessMeterState meter;
    meter.prepare (rate);
    // 3.33 s leaves a block partly filled and gives the windowed values and the history something
    // to lose.
    feed (meter, tone (3.33, -20.0));
    const auto before = readouts (meter);
    const float sample = 0.5f;

    meter.process (&sample, &sample, 0, ungated);
    // Even with a reset pending, a call with no samples must leave the readouts alone.
    meter.requestReset();
    meter.process (&sample, &sample, 0, ungated);

    EXPECT_TRUE (readouts (meter) == before);
}

TEST (LoudnessMeterState, TransportGateDecidesWhichBlocksCount)
{
    // Starting from 1 s of measured tone at -20 LUFS, one more second at -30 LUFS under a gate.
    enum class Outcome { measured, held, restarted };
    struct Case { const char* name; Gate gate; bool wasPlaying; Outcome outcome; };
    // Going by the cases, the gate's fields are the view, offline rendering, whether the host has
    // ever played, and whether it is playing now.
    const Case cases[] = {
        { "view 1 measures regardless of transport", { 1, false, true, false }, false, Outcome::measured },
        { "view 0, stopped after playing: held", { 0, false, true, false }, false, Outcome::held },
        { "view 0, playing", { 0, false, true, true }, false, Outcome::measured },
        { "view 0, offline render measures", { 0, true, true, false }, false, Outcome::measured },
        { "view 0, host never played measures", { 0, false, false, false }, false, Outcome::measured },
        { "view 2, play starts: restarts", { 2, false, true, true }, false, Outcome::restarted },
        { "view 2, keeps playing: continues", { 2, false, true, true }, true, Outcome::measured },
        { "view 0, play starts: no restart", { 0, false, true, true }, false, Outcome::measured },
    };
    for (const auto& c : cases)
    {
        LoudnessMeterState meter;
        meter.prepare (rate);
        // The ungated priming reports a stopped transport, so a playing gate after it counts as a
        // start. Priming with view 2 already playing removes that edge, and the measurement
        // carries on.
        const Gate priming = c.wasPlaying ? Gate { 2, false, true, true } : ungated;
        feed (meter, tone (1.0, -20.0), 512, priming);
        feed (meter, tone (1.0, -30.0), 512, c.gate);

        switch (c.outcome)
        {
            case Outcome::held:
                EXPECT_NEAR (meter.getMomentaryLufs(), -20.0, toneTolerance) << c.name;
                EXPECT_NEAR (meter.getIntegratedLufs(), -20.0, toneTolerance) << c.name;
                break;
            // The current value is -30 whether the measurement continued or restarted; only the
            // maximum tells them apart, keeping -20 if the first second still counts.
            case Outcome::measured:
                EXPECT_NEAR (meter.getMomentaryLufs(), -30.0, toneTolerance) << c.name;
                EXPECT_NEAR (meter.getMaxMomentaryLufs(), -20.0, toneTolerance) << c.name;
                break;
            case Outcome::restarted:
                EXPECT_NEAR (meter.getMomentaryLufs(), -30.0, toneTolerance) << c.name;
                EXPECT_NEAR (meter.getMaxMomentaryLufs(), -30.0, toneTolerance) << c.name;
                break;
        }
    }
}
} // namespace
