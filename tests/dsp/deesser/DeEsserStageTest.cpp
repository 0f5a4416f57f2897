/*
 * Holds the de-esser unit to figures worked out by hand and to detector and filter models run
 * beside it. A test sets the unit's public fields, prepares it, sends a signal through in blocks
 * and compares output, meter or latency with what the static curve or the model predicts. Work
 * that has to happen between blocks, such as switching a setting or advancing a model, sits in the
 * callback given to runUnit, which receives the block's offset, length and output. The models
 * carry their own envelopes and filter states, so they must take in the same samples in the same
 * order as the unit.
 */
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/deesser/DeEsserDetectorModel.h"
#include "dsp/deesser/DeEsserTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace sorbel;

namespace
{
// The envelope tests write 48000 into the coefficients they expect, so this rate and those
// formulas have to change together.
const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };

TEST (DeEsserStageEnvelope, SlowestTransientUsesTheTwoAndTwoHundredMillisecondFloors)
{
    DeEsserStage unit;
    unit.frequencyHz = 7000.0f;
    unit.transient = 0.0f;
    unit.prepare (testSetup);

    // A coefficient is exp(-1 / (time * rate)): 2 ms at 48 kHz is 96 samples, which gives about
    // 0.98964. The period of 7 kHz is 0.143 ms, so the limits of 0.6 and 3.5 periods (0.086 ms and
    // 0.5 ms) stay below both times here and do not take part.
    EXPECT_NEAR (unit.attackCoeff, std::exp (-1.0 / (0.002 * 48000.0)), 1.0e-6);
    EXPECT_NEAR (unit.releaseCoeff, std::exp (-1.0 / (0.2 * 48000.0)), 1.0e-6);
}

TEST (DeEsserStageEnvelope, FastestTransientIsHeldAtFractionsOfTheWatchedPeriod)
{
    DeEsserStage unit;
    unit.frequencyHz = 7000.0f;
    unit.transient = 1.0f;
    unit.prepare (testSetup);

    // The two times are decided by different limits. The transient alone would give an attack of
    // 0.02 ms, shorter than 0.6 periods (0.086 ms), so the period wins; its release of 4 ms is
    // longer than 3.5 periods (0.5 ms), so the transient wins.
    const double periodSeconds = 1.0 / 7000.0;
    EXPECT_NEAR (unit.attackCoeff, std::exp (-1.0 / (0.6 * periodSeconds * 48000.0)), 1.0e-5);
    EXPECT_NEAR (unit.releaseCoeff, std::exp (-1.0 / (0.004 * 48000.0)), 1.0e-6);
}

// Both units end at a processing rate of 96 kHz, one by doubling 48 kHz and one because it already
// runs there. The rate alone would not tell the two apart, which is why the oversampled flag is
// checked as well.
TEST (DeEsserStageEnvelope, HqBelow88kHzDoublesTheProcessingRate)
{
    DeEsserStage unit;
    unit.hq = true;
    unit.prepare (testSetup);
    EXPECT_TRUE (unit.oversampled);
    EXPECT_FLOAT_EQ (unit.processingRate, 96000.0f);

    DeEsserStage fast;
    fast.hq = true;
    fast.prepare ({ 96000.0, 512, 2 });
    EXPECT_FALSE (fast.oversampled);
    EXPECT_FLOAT_EQ (fast.processingRate, 96000.0f);
}

TEST (DeEsserStageListen, MidSideListenBufferIsDecodedToLeftRight)
{
    DeEsserStage unit;
    unit.prepare ({ 48000.0, 4, 2 });
    for (int i = 0; i < 4; ++i)
    {
        unit.listenBuffer.setSample (0, i, 0.5f);              // mid
        unit.listenBuffer.setSample (1, i, 0.25f * (float) i); // side
    }

    // Sample 2 has mid 0.5 and side 0.5, so a decode at this point would turn channel 0 into 1.0;
    // reading 0.5 proves that the buffer was left as it was.
    unit.decodeListenMidSide();
    EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (0, 2), 0.5f) << "nothing is decoded while not valid";

    unit.listenValid = true;
    unit.decodeListenMidSide();
    // Left is mid plus side and right is mid minus side, without scaling: sample 3 holds 0.5 and
    // 0.75 and becomes 1.25 and -0.25. Both results need both old values, so neither channel may
    // be overwritten before the two have been read.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (0, i), 0.5f + 0.25f * (float) i);
        EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (1, i), 0.5f - 0.25f * (float) i);
    }
}
} // namespace

//==================================================================================================
// Behaviour of the detector and gain stage.

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::deesser;

// Split modes at unity gain are all-pass: |H| of the impulse response within this of 0 dB.
constexpr double allPassFlatnessDb = 0.001;
// The worked example's reduction, read from the RMS of a steady tone.
constexpr double workedExampleToleranceDb = 0.01;

// Builds the suffix of a parameterised test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name in a suite to be unique, so the mode names carry no
// spaces. The arrays are indexed by the mode and phase numbers and must keep the order of those
// constants.
std::string nameOf (int mode, int phase, bool hq)
{
    static const char* modes[] = { "PEAK", "PEAK24", "PEAK48", "PEAK96", "HISHELF", "SPADAPT", "PEAK12", "PEAK128", "LOSHELF" };
    static const char* phases[] = { "MIN", "NAT", "LIN" };
    return std::string (modes[mode]) + "_" + phases[phase] + (hq ? "_HQ" : "");
}

TEST (DeEsserStageGain, WorkedExampleTwelveDecibelsOverAtRatioFourGivesMinusNine)
{
    // The level is 0 dB against a threshold of -12 dB, so 12 * (1/4 - 1) = -9 dB. The next check
    // sits exactly on the threshold, which still counts as below and must give a gain of exactly
    // 1. The last one works out as 200 * (1/20 - 1) = -190 dB and must give a true zero, not a
    // tiny gain.
    EXPECT_NEAR (20.0 * std::log10 (DeEsserStage::computeGain (-12.0f + 12.0f, -12.0f, 4.0f)), -9.0, 1.0e-4);
    EXPECT_EQ (DeEsserStage::computeGain (-12.0f, -12.0f, 4.0f), 1.0f);
    EXPECT_EQ (DeEsserStage::computeGain (200.0f, 0.0f, 20.0f), 0.0f) << "-190 dB is below the -100 dB floor";
}

//--------------------------------------------------------------------------------------------------
// Below the threshold PEAK, SP ADAPT and the shelves pass the input (delayed by the latency).
struct TransparentCase { int mode, phase; float tolerance; };

class DeEsserBelowThreshold : public ::testing::TestWithParam<TransparentCase> {};

TEST_P (DeEsserBelowThreshold, PassesTheInputDelayedByTheReportedLatency)
{
    const auto c = GetParam();
    DeEsserStage unit;
    // The settings are filled by position: mode, phase, HQ, frequency, bandwidth, threshold, then
    // ratio, maximum reduction as a linear gain, link and weight where a test needs them. A field
    // inserted in the middle would shift the values of every such list in these tests. The 0 dB
    // threshold here keeps the noise below it throughout.
    configure (unit, { c.mode, c.phase, false, 7000.0f, 1.0f, 0.0f });
    const auto input = makeNoise (2, 24 * blockSize, 41u, 0.25f);

    const auto output = runUnit (unit, input);

    // The input is shifted by the latency the unit itself reports, so a wrong report fails here
    // just as a wrong signal does.
    EXPECT_LE (maxDifference (output, delayedCopy (input, unit.getLatencySamples())), c.tolerance);
    EXPECT_EQ (unit.gainReductionDb, 0.0f);
}

// The bell takes (1 - gain) times the band away from the input, and at a gain of 1 that leaves the
// input bit for bit, hence a tolerance of zero. The shelves and SP ADAPT are filter cascades whose
// unity gain still passes through float arithmetic, so they are allowed a rounding error.
const TransparentCase deEsserBelowThresholdCases[] = {
    { peakBell, minPhase, 0.0f },
    { peakBell, natural, 0.0f },
    { peakBell, linearPhase, 0.0f },
    { peak48, linearPhase, 0.0f },
    { spAdapt, natural, 1.0e-6f },
    { hiShelf, natural, 1.0e-6f },
    { loShelf, minPhase, 1.0e-6f },
};

INSTANTIATE_TEST_SUITE_P (Modes, DeEsserBelowThreshold, ::testing::ValuesIn (deEsserBelowThresholdCases),
                          [] (const auto& p) { return nameOf (p.param.mode, p.param.phase, false); });

// The split modes pass an all-pass below the threshold: flat magnitude, not the identity.
struct SplitCase { int mode, phase; };

class DeEsserSplitBelowThreshold : public ::testing::TestWithParam<SplitCase> {};

TEST_P (DeEsserSplitBelowThreshold, IsAnAllPassWithAFlatMagnitude)
{
    const auto c = GetParam();
    DeEsserStage unit;
    configure (unit, { c.mode, c.phase, false, 7000.0f, 1.0f, 0.0f });

    // The whole response has to fit into these 32768 samples, because a tail cut off at the end
    // would show up as ripple in the spectrum. The impulse is only 0.01 high so that it stays well
    // under the 0 dB threshold.
    constexpr int order = 15, size = 1 << order;
    const auto input = makeImpulse (2, size, 0, 0.01f);
    const auto output = runUnit (unit, input);

    // JUCE's frequency-only transform works in place and needs room for twice the transform size,
    // although only the first half is filled with samples.
    std::vector<float> spectrum (2 * size, 0.0f);
    std::copy (output.getReadPointer (0), output.getReadPointer (0) + size, spectrum.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data(), true);

    double worst = 0.0;
    // An impulse of height 0.01 has a magnitude of 0.01 in every bin, so dividing by it gives the
    // unit's own |H|. A delay would not change the result, since only magnitudes are compared. The
    // bins at DC and at half the sample rate are left out.
    for (int bin = 1; bin < size / 2; ++bin)
        worst = juce::jmax (worst, std::abs (20.0 * std::log10 (spectrum[static_cast<size_t> (bin)] / 0.01)));
    EXPECT_LE (worst, allPassFlatnessDb);

    // Not a plain pass-through: the crossovers turn the phase.
    EXPECT_GT (maxDifference (output, input), 1.0e-4f);
}

const SplitCase deEsserSplitBelowThresholdCases[] = {
    { peak12, natural },
    { peak24, natural },
    { peak48, minPhase },
    { peak96, natural },
    { peak128, natural },
    { peak128, minPhase },
};

INSTANTIATE_TEST_SUITE_P (Modes, DeEsserSplitBelowThreshold, ::testing::ValuesIn (deEsserSplitBelowThresholdCases),
                          [] (const auto& p) { return nameOf (p.param.mode, p.param.phase, false); });

//--------------------------------------------------------------------------------------------------
// Above the threshold: a tone at the band's centre, 12 dB over, at ratio 4 loses 9 dB.
struct ReductionCase { int mode, phase; bool hq; };

class DeEsserWorkedExample : public ::testing::TestWithParam<ReductionCase> {};

TEST_P (DeEsserWorkedExample, ToneTwelveDecibelsOverThresholdLosesNine)
{
    const auto c = GetParam();
    DeEsserStage unit;
    // The tone's RMS of -18 dB lies 12 dB above the threshold of -30 dB, so ratio 4 asks for 12 *
    // (1/4 - 1) = -9 dB. The tone sits on the band's centre, where the band-pass passes it at full
    // level. Its channels are a quarter period apart, so the mean of their squares is constant and
    // the gain does not ripple.
    configure (unit, { c.mode, c.phase, c.hq, 7000.0f, 1.0f, -30.0f, 4.0f });
    const auto input = quadratureTone (48000, 7000.0, -18.0f);

    const auto output = runUnit (unit, input);

    const int window = 12000;
    // Only the last quarter of the tone is measured, once envelope and gain have settled.
    // Comparing RMS rather than samples lets the linear-phase and HQ cases delay the tone without
    // affecting the result.
    const int end = input.getNumSamples() - window;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (rmsDb (output, ch, end, window) - rmsDb (input, ch, end, window), -9.0, workedExampleToleranceDb)
            << "channel " << ch;
    EXPECT_NEAR (unit.gainReductionDb, -9.0, workedExampleToleranceDb);
}

const ReductionCase deEsserWorkedExampleCases[] = {
    { peakBell, natural, false },
    { peakBell, minPhase, false },
    { peakBell, natural, true },
    { peakBell, linearPhase, false },
    { peakBell, linearPhase, true },
};

INSTANTIATE_TEST_SUITE_P (Modes, DeEsserWorkedExample, ::testing::ValuesIn (deEsserWorkedExampleCases),
                          [] (const auto& p) { return nameOf (p.param.mode, p.param.phase, p.param.hq); });

TEST (DeEsserStageGain, ReductionStopsAtTheMaximumReductionFloor)
{
    DeEsserStage unit;
    // The same tone would lose 9 dB; the maximum reduction is given as a linear gain, 10^(-6/20)
    // or about 0.501, and has to stop it at -6 dB.
    configure (unit, { peakBell, natural, false, 7000.0f, 1.0f, -30.0f, 4.0f, std::pow (10.0f, -6.0f / 20.0f) });
    const auto input = quadratureTone (48000, 7000.0, -18.0f);

    const auto output = runUnit (unit, input);

    EXPECT_NEAR (rmsDb (output, 0, 36000, 12000) - rmsDb (input, 0, 36000, 12000), -6.0, workedExampleToleranceDb);
}

// Every mode pulls an in-band tone down and leaves a tone far below the band alone.
class DeEsserBandSelectivity : public ::testing::TestWithParam<ReductionCase> {};

TEST_P (DeEsserBandSelectivity, ReducesTheBandAndSparesAToneOutsideIt)
{
    const auto c = GetParam();
    // LO SHELF works below its frequency, so its tones swap sides: 300 Hz must fall and 9 kHz must
    // stay, where the other modes reduce 7 kHz and spare 400 Hz.
    const bool lowShelf = c.mode == loShelf;
    const double inBand = lowShelf ? 300.0 : 7000.0;
    const double outOfBand = lowShelf ? 9000.0 : 400.0;
    const auto frequency = lowShelf ? 300.0f : 7000.0f;

    // Each tone gets a unit of its own, so no envelope or smoothed gain left over from the loud
    // tone can colour the measurement of the spared one.
    DeEsserStage inside, outside;
    configure (inside, { c.mode, c.phase, c.hq, frequency, 1.0f, -40.0f, 4.0f });
    configure (outside, { c.mode, c.phase, c.hq, frequency, 1.0f, -40.0f, 4.0f });

    const auto loud = quadratureTone (48000, inBand, -18.0f);
    const auto other = quadratureTone (48000, outOfBand, -18.0f);
    const auto reduced = runUnit (inside, loud);
    const auto spared = runUnit (outside, other);

    const int window = 12000, end = 48000 - window;
    // This asks only for a clear reduction, not an exact one. The tone is 22 dB over the
    // threshold, which the plain curve would turn into -16.5 dB, but SP ADAPT holds back 11.5 dB
    // of headroom and the modes shape their bands differently. The spared tone is held tightly, to
    // 0.01 dB.
    EXPECT_LT (rmsDb (reduced, 0, end, window) - rmsDb (loud, 0, end, window), -3.0);
    EXPECT_NEAR (rmsDb (spared, 0, end, window) - rmsDb (other, 0, end, window), 0.0, 0.01);
}

const ReductionCase deEsserBandSelectivityCases[] = {
    { peakBell, natural, false },
    { peak24, natural, false },
    { peak96, minPhase, false },
    { peak128, natural, true },
    { peak48, linearPhase, false },
    { hiShelf, natural, false },
    { loShelf, natural, false },
    { spAdapt, natural, false },
    { spAdapt, natural, true },
};

INSTANTIATE_TEST_SUITE_P (Modes, DeEsserBandSelectivity, ::testing::ValuesIn (deEsserBandSelectivityCases),
                          [] (const auto& p) { return nameOf (p.param.mode, p.param.phase, p.param.hq); });

TEST (DeEsserStageGain, WeightOneSparesChannelZeroAndMinusOneSparesChannelOne)
{
    const auto input = quadratureTone (24000, 7000.0, -18.0f);
    for (const float weight : { 1.0f, -1.0f })
    {
        DeEsserStage unit;
        // The maximum reduction of 1.5849e-5 is -96 dB, far too low to limit the 9 dB expected
        // here; it is written out only to reach the link and weight fields behind it.
        configure (unit, { peakBell, natural, false, 7000.0f, 1.0f, -30.0f, 4.0f, 1.5849e-5f, true, weight });
        const auto output = runUnit (unit, input);

        const int spared = weight > 0.0f ? 0 : 1;
        EXPECT_NEAR (rmsDb (output, spared, 12000, 12000) - rmsDb (input, spared, 12000, 12000), 0.0, 1.0e-4) << weight;
        // The other channel still loses the full 9 dB, so a weight at either end moves the
        // reduction between the channels without lowering the level the linked detector acts on.
        EXPECT_NEAR (rmsDb (output, 1 - spared, 12000, 12000) - rmsDb (input, 1 - spared, 12000, 12000), -9.0, 0.05) << weight;
    }
}

//--------------------------------------------------------------------------------------------------
// The shelf and SP ADAPT gains are set once per block: each block's output equals the input
// through fixed filters built with JUCE's own IIR filter from that block's gain.
struct ShelfCase { int mode; float bandwidth; int sections; };

// Float in the unit against double in the detector model: the gains differ in the sixth digit.
constexpr float shelfTolerance = 2.0e-5f;

class DeEsserShelfBlockGains : public ::testing::TestWithParam<ShelfCase> {};

TEST_P (DeEsserShelfBlockGains, ShelfGainIsOneFixedShelfCascadePerBlock)
{
    const auto c = GetParam();
    const bool high = c.mode == hiShelf;
    const float frequency = 6000.0f;
    DeEsserStage unit;
    configure (unit, { c.mode, natural, false, frequency, c.bandwidth, -30.0f, 4.0f });

    // A rising tone in the detected region, so the gain moves from block to block.
    auto input = quadratureTone (16 * blockSize, high ? 7000.0 : 2000.0, -12.0f);
    // Scales the tone linearly from silence to full level over the 16 blocks. It passes the
    // threshold in the early blocks and ends up to 18 dB above it, so the gain differs from block
    // to block and a gain applied one block late would show.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, input.getSample (ch, i) * static_cast<float> (i) / static_cast<float> (input.getNumSamples()));

    // The detector written out: the low pair (LO SHELF) or the band-pass (HI SHELF) at the
    // frequency, one linked envelope and gain; the block's gain is its smallest smoothed gain.
    std::array<std::array<juce::dsp::IIR::Filter<float>, 2>, 2> detection;
    // Assigning through the pointer copies the values into each filter's own coefficients, so no
    // two filters share an object. LO SHELF runs both sections in series, while HI SHELF uses the
    // first alone. Band-pass Q is taken for at least 0.7 octaves: a bandwidth of 1 gives about
    // 1.41, and 0.3 gives the 2.04 of 0.7.
    for (auto& channel : detection)
        for (auto& section : channel)
            *section.coefficients = high ? *juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, frequency, static_cast<float> (detectorBandQ (c.bandwidth, true, false)))
                                         : *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, frequency, 0.7071f);
    // Transient 0.5 gives 2 * 0.158 = 0.316 ms of attack and 200 * 0.2 = 40 ms of release. Both
    // are longer than the limits set by the 6 kHz period, 0.1 ms and 0.58 ms, so they apply
    // unchanged. Envelope and gain smoothing share this pair.
    const auto k = envelopeCoefficients (0.5, frequency, rate);
    EnvelopeModel envelope { k };
    GainSmoothingModel smoothing { k, 1.5849e-5 };

    // The cascade written out from its definition: Q from the bandwidth, the gain split over
    // the sections so that their factors multiply to the block's gain.
    const float q = juce::jlimit (0.3f, 1.0f, 0.55f * juce::jlimit (0.4f, 1.5f, 0.7f / juce::jmax (c.bandwidth, 0.3f)));
    // The steepness grows from 1 at 0.7 octaves to 8 at 0.1 octaves, and its value rounded up is
    // the number of sections. Bandwidth 0.3 gives 1 + 7 * ln(0.7 / 0.3) / ln 7, about 4.05, and so
    // five sections.
    const float a = c.bandwidth >= 0.7f ? 1.0f : 1.0f + 7.0f * juce::jlimit (0.0f, 1.0f, std::log (0.7f / c.bandwidth) / std::log (7.0f));
    std::array<std::array<juce::dsp::IIR::Filter<float>, 8>, 2> reference;
    float worst = 0.0f;
    double worstMeter = 0.0;
    std::set<float> gains;

    runUnit (unit, input, blockSize, [&] (int offset, int length, const juce::AudioBuffer<float>& block)
    {
        // The detector runs through the whole block before any of it is filtered, as the smallest
        // gain found applies from the block's first sample on. Starting at 1 means that a block
        // below the threshold leaves the shelf flat.
        double blockGain = 1.0;
        for (int i = 0; i < length; ++i)
        {
            double power = 0.0;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                auto d = input.getSample (static_cast<int> (ch), offset + i);
                d = detection[ch][0].processSample (d);
                if (! high)
                    d = detection[ch][1].processSample (d);
                // Linked detection: half of each channel's square is summed, so both channels
                // follow one mean power and receive the same gain.
                power += 0.5 * static_cast<double> (d) * d;
            }
            blockGain = std::min (blockGain, smoothing.step (gainForLevel (envelope.levelDb (power), -30.0, 4.0)));
        }
        const auto gamma = static_cast<float> (blockGain);
        gains.insert (gamma);
        // The lower bound of 1.0e-4 keeps the logarithm finite and limits the model's reading to
        // -80 dB.
        worstMeter = std::max (worstMeter, std::abs (unit.gainReductionDb - 20.0 * std::log10 (std::max (blockGain, 1.0e-4))));

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& cascade = reference[static_cast<size_t> (ch)];
            for (int m = 0; m < c.sections; ++m)
            {
                // All sections but the last take the exponent 1/a and the last takes what remains,
                // so the exponents add up to 1 and the factors multiply to gamma. At a = 4.05,
                // four sections take about 0.247 each and the fifth only about 0.012.
                const auto exponent = m < c.sections - 1 ? 1.0f / a : 1.0f - static_cast<float> (c.sections - 1) / a;
                const auto factor = std::pow (gamma, exponent);
                *cascade[static_cast<size_t> (m)].coefficients
                    = high ? *juce::dsp::IIR::Coefficients<float>::makeHighShelf (rate, frequency, q, factor)
                           : *juce::dsp::IIR::Coefficients<float>::makeLowShelf (rate, frequency, q, factor);
            }
            // Only the coefficients were replaced above. The filters keep their state from block
            // to block, as restarting them would put a step at each block boundary that the unit's
            // output does not have.
            for (int i = 0; i < length; ++i)
            {
                auto y = input.getSample (ch, offset + i);
                for (int m = 0; m < c.sections; ++m)
                    y = cascade[static_cast<size_t> (m)].processSample (y);
                worst = juce::jmax (worst, std::abs (block.getSample (ch, i) - y));
            }
        }
    });

    EXPECT_LE (worst, shelfTolerance);
    EXPECT_LT (worstMeter, 0.01) << "the meter reads the block's gain";
    // These last two checks guard the test itself: with a gain that never moved, the comparison
    // would pass without proving anything about per-block updates. The set is ordered, so its
    // first element is the smallest gain.
    EXPECT_GT (gains.size(), 8u) << "the gain must actually move";
    EXPECT_LT (*gains.begin(), 0.5f) << "and reach a deep reduction";
}

// The last number is the steepness for that bandwidth rounded up, and the reference cascade has
// room for eight sections. A new bandwidth needs its count worked out by the same formula.
const ShelfCase shelfCases[] = {
    { hiShelf, 1.0f, 1 }, { hiShelf, 0.7f, 1 }, { hiShelf, 0.3f, 5 }, { hiShelf, 0.1f, 8 }, { loShelf, 1.0f, 1 }, { loShelf, 0.1f, 8 },
};

INSTANTIATE_TEST_SUITE_P (Bandwidths, DeEsserShelfBlockGains, ::testing::ValuesIn (shelfCases),
                          [] (const auto& p)
                          {
                              // The bandwidth is written in tenths because a decimal point is not
                              // allowed in a test name: 1.0 becomes Bw10 and 0.3 becomes Bw3. Two
                              // bandwidths of one mode within the same tenth would collide.
                              return nameOf (p.param.mode, natural, false) + "_Bw" + std::to_string (static_cast<int> (p.param.bandwidth * 10.0f));
                          });

// Float in the unit against double in the detector model.
constexpr float spectralTolerance = 2.0e-5f;

// SP ADAPT reacts only once a band's level exceeds the threshold by 11.5 dB.
TEST (DeEsserBlockGains, SpectralBandsReactElevenAndAHalfDecibelsOverTheThreshold)
{
    for (const float overDb : { 11.0f, 12.5f })
    {
        DeEsserStage unit;
        // The tone lies on the middle one of the seven bands, which is centred on the set
        // frequency. At 12.5 dB over the threshold, 1 dB is left after the headroom, so the curve
        // asks for -0.75 dB before smoothing; at 11 dB nothing is left and the meter must read
        // exactly zero.
        configure (unit, { spAdapt, natural, false, 5000.0f, 1.0f, -40.0f, 4.0f });
        runUnit (unit, quadratureTone (24000, 5000.0, -40.0f + overDb));

        if (overDb < 11.5f)
            EXPECT_EQ (unit.gainReductionDb, 0.0f);
        else
            EXPECT_LT (unit.gainReductionDb, -0.1f);
    }
}

TEST (DeEsserBlockGains, SpectralGainsAreSevenFixedPeakFiltersPerBlock)
{
    DeEsserStage unit;
    const float bandwidth = 1.0f, frequency = 5000.0f, threshold = -45.0f, ratio = 4.0f;
    configure (unit, { spAdapt, natural, false, frequency, bandwidth, threshold, ratio });

    auto input = makeNoise (2, 24 * blockSize, 5u, 0.2f);
    const auto tone = quadratureTone (24 * blockSize, 5200.0, -12.0f);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, tone, c, 0, input.getNumSamples());

    // Band centres, analysis and apply Q written out from their definition.
    const auto amount = juce::jlimit (0.0f, 1.0f, (bandwidth - 0.1f) / 1.4f);
    // Bandwidth 1 gives an amount of about 0.643 and a span of 2.14 octaves, so the centres run
    // from about 2.38 kHz to 10.5 kHz in equal ratios, with the fourth on 5 kHz.
    const auto span = 2.4f * amount + 0.6f;
    const auto top = 0.45f * static_cast<float> (rate);
    const auto lowest = juce::jlimit (40.0f, top, frequency * std::pow (2.0f, -span / 2));
    const auto highest = juce::jlimit (1.05f * lowest, top, frequency * std::pow (2.0f, span / 2));
    // The band spacing sets both Qs, with the apply filters slightly wider than the analysis ones:
    // here 0.571 octaves give a Q of about 2.51 and 0.625 octaves about 2.29. The minimum of 0.45
    // octaves keeps narrow settings from becoming too sharp.
    const auto analysisQ = juce::jlimit (0.5f, 6.5f, 1.0f / (2.0f * std::sinh (0.3466f * juce::jmax (1.6f * span / 6.0f, 0.45f))));
    const auto q = juce::jlimit (0.45f, 6.0f, 1.0f / (2.0f * std::sinh (0.3466f * juce::jmax (1.75f * span / 6.0f, 0.45f))));
    auto centre = [&] (size_t b) { return lowest * std::pow (highest / lowest, static_cast<float> (b) / 6.0f); };

    // The detector written out: per band a linked envelope on the analysis band-pass, 11.5 dB of
    // headroom, the block's deepest reduction smoothed by half falling and a quarter rising, and
    // a broadband reduction held to 2.2 times the deepest band.
    const auto k = envelopeCoefficients (0.5, frequency, rate);
    std::array<std::array<juce::dsp::IIR::Filter<float>, 7>, 2> analysis;
    std::array<EnvelopeModel, 7> envelopes;
    std::array<double, 7> reductions {};
    for (size_t b = 0; b < 7; ++b)
    {
        envelopes[b].k = k;
        for (auto& channel : analysis)
            *channel[b].coefficients = *juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, centre (b), analysisQ);
    }

    std::array<std::array<juce::dsp::IIR::Filter<float>, 7>, 2> reference;
    float worst = 0.0f;
    double deepest = 0.0, smallestScale = 1.0, worstMeter = 0.0;

    runUnit (unit, input, blockSize, [&] (int offset, int length, const juce::AudioBuffer<float>& block)
    {
        for (size_t b = 0; b < 7; ++b)
        {
            double blockMinimum = 0.0;
            for (int i = 0; i < length; ++i)
            {
                double power = 0.0;
                for (size_t c = 0; c < 2; ++c)
                {
                    // Detection listens to the unprocessed input and not to the filtered output,
                    // so a band's reduction does not feed back into its own level.
                    const auto d = analysis[c][b].processSample (input.getSample (static_cast<int> (c), offset + i));
                    power += 0.5 * static_cast<double> (d) * d;
                }
                const auto level = envelopes[b].levelDb (power) - 11.5;
                // Reductions are negative dB. With a level 8 dB above the threshold after
                // headroom, ratio 4 gives 8 * (1/4 - 1) = -6 dB, and the clamp below stops at -96
                // dB.
                const auto reduction = level > threshold ? (level - threshold) * (1.0 / ratio - 1.0) : 0.0;
                blockMinimum = std::min (blockMinimum, std::clamp (reduction, -96.0, 0.0));
            }
            // One smoothing step per block, not per sample, so its speed depends on the block
            // length. With a target of -8 dB a band at rest goes to -4, then -6; once the target
            // returns to 0, a band at -8 goes to -6, then -4.5.
            reductions[b] += (blockMinimum - reductions[b]) * (blockMinimum < reductions[b] ? 0.5 : 0.25);
        }

        const auto deepestBand = std::min (0.0, *std::min_element (reductions.begin(), reductions.end()));
        double sum = 0.0;
        for (auto r : reductions)
            sum += r;
        // Both sides are negative, so the rule acts when the bands together reduce more than 2.2
        // times the deepest one. Seven bands at -6 dB sum to -42 against -13.2, giving a scale of
        // about 0.314; a single band keeps 1. The margin of 0.01 also keeps a sum of zero out of
        // the division.
        const auto scale = 2.2 * deepestBand - 0.01 > sum ? std::clamp (2.2 * deepestBand / sum, 0.12, 1.0) : 1.0;
        deepest = std::min (deepest, deepestBand);
        smallestScale = std::min (smallestScale, scale);
        worstMeter = std::max (worstMeter, std::abs (unit.gainReductionDb - deepestBand * scale));

        for (size_t c = 0; c < 2; ++c)
            for (size_t b = 0; b < 7; ++b)
            {
                // The scale goes into the gains and the meter but not back into reductions, so the
                // next block's smoothing continues from the unscaled values.
                const auto gain = static_cast<float> (std::pow (10.0, reductions[b] * scale / 20.0));
                *reference[c][b].coefficients = *juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, centre (b), q, gain);
            }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                auto y = input.getSample (c, offset + i);
                for (auto& filter : reference[static_cast<size_t> (c)])
                    y = filter.processSample (y);
                worst = juce::jmax (worst, std::abs (block.getSample (c, i) - y));
            }
    });

    EXPECT_LE (worst, spectralTolerance);
    EXPECT_LT (worstMeter, 0.01) << "the meter reads the deepest band, scaled";
    // Without real reduction, or with the scale staying at 1, the comparison above would pass
    // without exercising the smoothing or the broadband rule, so the signal has to provoke both.
    EXPECT_LT (deepest, -3.0) << "the bands must actually reduce";
    EXPECT_LT (smallestScale, 0.9) << "the broadband rule must take part";
}

//--------------------------------------------------------------------------------------------------
// Switching and restarts.
TEST (DeEsserSwitching, SwitchedOffTheUnitFadesToTheDelayedInputWithoutADropout)
{
    DeEsserStage unit;
    configure (unit, { peakBell, linearPhase, true, 7000.0f, 1.0f, -40.0f });
    // Read while the unit is still on: the idle unit has to keep this same delay, or the signal
    // would jump in time when the unit is switched off.
    const auto latency = unit.getLatencySamples();
    const auto input = makeNoise (2, 40 * blockSize, 77u, 0.3f);

    // Off after four blocks: 12 ms of fade, then the unit idles with its latency.
    int blocks = 0;
    const auto output = runUnit (unit, input, blockSize, [&] (int, int, const juce::AudioBuffer<float>&)
    {
        if (++blocks == 4)
            unit.enabled = false;
    });

    const auto expected = delayedCopy (input, latency);
    // The callback runs after a block, so the switch takes effect from the fifth one. The
    // comparison begins after those four blocks, the 12 ms fade and one more block of margin, and
    // from there the match has to be exact.
    const int faded = 4 * blockSize + static_cast<int> (rate * 0.012) + blockSize;
    EXPECT_EQ (maxDifference (output, expected, faded), 0.0f) << "the idle unit must pass every sample, delayed";
    EXPECT_EQ (latency, 49 + 128);
}

TEST (DeEsserSwitching, AfterAResetNothingOfEarlierAudioComesOut)
{
    for (const bool on : { true, false })
    {
        DeEsserStage unit;
        configure (unit, { peakBell, linearPhase, true, 7000.0f, 1.0f, -40.0f });
        unit.enabled = on;
        // Prepared again with enabled already set, so the idle round has the unit off from its
        // first block. Linear phase with HQ is used because its delays hold past audio that a
        // reset has to clear.
        unit.prepare ({ rate, blockSize, 2 });
        runUnit (unit, makeNoise (2, 8 * blockSize, 3u, 0.5f));

        unit.reset();
        juce::AudioBuffer<float> silence (2, 4 * blockSize);
        silence.clear();
        EXPECT_EQ (peak (runUnit (unit, silence)), 0.0f) << (on ? "on" : "idle");
    }
}

TEST (DeEsserSwitching, APhaseChangeIsOneBlockOutAndOneBlockIn)
{
    // A constant level far below the threshold: the bell's wet signal is the input itself in MIN
    // and NAT alike, so what the switch does shows as the fade alone.
    DeEsserStage unit;
    // With a 0 dB threshold the constant 0.25 is never reduced, and both phases pass it without
    // delay, so any departure from 0.25 comes from the switch.
    configure (unit, { peakBell, natural, false, 7000.0f, 1.0f, 0.0f });
    juce::AudioBuffer<float> input (2, 4 * blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.25f, input.getNumSamples());

    int blocks = 0;
    const auto output = runUnit (unit, input, blockSize, [&] (int, int, const juce::AudioBuffer<float>&)
    {
        if (++blocks == 1)
        {
            // The phase is only a request until the dirty flag makes the unit act on it;
            // phaseInEffect, checked further down, tells which one is really running.
            unit.phase = minPhase;
            unit.phaseDirty = true;
        }
    });

    EXPECT_EQ (unit.phaseInEffect, minPhase);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            // The ramp runs from 0 on a block's first sample to 1 on its last, so the fade-out
            // ends at exactly zero and the fade-in starts from zero. The phases therefore change
            // over in silence.
            const auto ramp = static_cast<float> (i) / (blockSize - 1);
            ASSERT_NEAR (output.getSample (c, i), 0.25f, 1.0e-6f) << "before the switch, sample " << i;
            ASSERT_NEAR (output.getSample (c, blockSize + i), 0.25f * (1.0f - ramp), 1.0e-6f) << "fading out, sample " << i;
            ASSERT_NEAR (output.getSample (c, 2 * blockSize + i), 0.25f * ramp, 1.0e-6f) << "fading in, sample " << i;
            ASSERT_NEAR (output.getSample (c, 3 * blockSize + i), 0.25f, 1.0e-6f) << "after the switch, sample " << i;
        }
}
} // namespace

namespace
{
// In LIN a switch from SP ADAPT (no delay) to PEAK (256 samples) repeats the last 256 samples
// heard, not audio from before an earlier switch.
TEST (DeEsserSwitching, LinearPhaseBandStartsFromTheAudioJustHeard)
{
    DeEsserStage unit;
    configure (unit, { spAdapt, linearPhase, false, 7000.0f, 1.0f, 0.0f });
    const auto input = makeNoise (2, 12 * blockSize, 21u, 0.25f);

    int blocks = 0;
    const auto output = runUnit (unit, input, blockSize, [&] (int, int, const juce::AudioBuffer<float>&)
    {
        if (++blocks == 6)
        {
            // The change is made after the sixth block, and the comparison starts with the very
            // next sample, so there is no settling time. The first 256 samples then expected are
            // the last 256 of block six, which SP ADAPT has already played undelayed.
            unit.mode = peakBell;
            unit.designDirty = true;
        }
    });

    // Asserted before the comparison, whose expected signal is built with a delay of 256; another
    // latency would make each sample after it fail for the wrong reason.
    ASSERT_EQ (unit.getLatencySamples(), 256);
    const auto expected = delayedCopy (input, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 6 * blockSize; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << "channel " << c << " sample " << i;
}
} // namespace

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::deesser;

// The worked example with one sine on both channels: the linked detector's power now ripples at
// twice the tone's frequency, its fast attack rides the peaks, and the reduction is deeper than
// the ripple-free pair's -9 dB (about -11.1 dB). The bell written out: band-pass detection, one
// linked envelope and gain, the reduced band subtracted from the input.
TEST (DeEsserWorkedExample, TheSameSineOnBothChannelsLosesWhatTheDetectorModelSays)
{
    constexpr float frequency = 7000.0f, threshold = -30.0f, ratio = 4.0f;
    DeEsserStage unit;
    configure (unit, { peakBell, natural, false, frequency, 1.0f, threshold, ratio });
    // The factor of the square root of 2 turns an RMS of -18 dB into a sine's peak, about 0.178,
    // so the level equals that of the quadrature tone in the worked example.
    const auto input = makeSine (2, 48000, frequency, rate, static_cast<float> (std::sqrt (2.0) * std::pow (10.0, -18.0 / 20.0)));

    const auto output = runUnit (unit, input);

    juce::dsp::IIR::Filter<float> band;
    *band.coefficients = *juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, frequency, static_cast<float> (detectorBandQ (1.0, false, false)));
    const auto k = envelopeCoefficients (0.5, frequency, rate);
    EnvelopeModel envelope { k };
    GainSmoothingModel smoothing { k, 1.5849e-5 };
    std::vector<double> expected;
    double worst = 0.0;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto x = input.getSample (0, i);
        const auto d = static_cast<double> (band.processSample (x));
        // Both channels carry the same samples, so the mean of their squares is d * d and one
        // filter and one envelope stand for both.
        const auto gain = smoothing.step (gainForLevel (envelope.levelDb (d * d), threshold, ratio));
        // At the centre frequency d settles to x, so this becomes gain * x; at a gain of 1 nothing
        // is subtracted and x passes unchanged.
        expected.push_back (x - (1.0 - gain) * d);
        for (int c = 0; c < 2; ++c)
            worst = std::max (worst, std::abs (output.getSample (c, i) - expected.back()));
    }

    const int window = 12000, end = input.getNumSamples() - window;
    double expectedSum = 0.0;
    for (int i = end; i < end + window; ++i)
        expectedSum += expected[static_cast<size_t> (i)] * expected[static_cast<size_t> (i)];
    const auto expectedChangeDb = 10.0 * std::log10 (expectedSum / window) - rmsDb (input, 0, end, window);

    // Checks the model before it is used as the yardstick, so that an error in the model cannot
    // pass by agreeing with the unit.
    EXPECT_NEAR (expectedChangeDb, -11.1, 0.2) << "the model itself";
    EXPECT_LT (worst, 1.0e-5);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (rmsDb (output, c, end, window) - rmsDb (input, c, end, window), expectedChangeDb, workedExampleToleranceDb) << "channel " << c;
}
} // namespace
