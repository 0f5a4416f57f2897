// Changes that cannot glide: a band's structure (on/off, type, mid/side) in the IIR models, the
// model and HQ. Each takes two blocks: the block of the change fades out linearly and ends with
// the change, the next fades in. A model change then keeps the output silent for the new model's
// latency (plus 40 ms for the partial models) and raises it with a smoothstep over at least 60 ms.
// The envelopes are checked sample by sample against an unchanged twin of the stage and against
// the input delayed by the new latency, written out here from the rules; a click is a step
// between two samples larger than the steady signal's own steepest step.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr int n = blockSize;
constexpr int changeBlock = 12;  // past the partial models' latency and rise
constexpr int totalBlocks = 40;
constexpr float amplitude = 0.5f;
constexpr double toneHz = 440.0;

// No step between two samples may exceed the steepest step of the steady output by more than
// this factor: the ramps add at most amplitude / 511 per sample, a click adds a good part of the
// amplitude.
constexpr double clickBound = 1.1;

juce::AudioBuffer<float> tone() { return makeSine (2, totalBlocks * n, toneHz, rate, amplitude); }

double smoothstep (double u) { return (3.0 - 2.0 * u) * u * u; }

struct StructuralCase
{
    const char* name;
    int model;
    EqBandSettings before;
    std::function<void (EqStage&)> change;
    bool fades;
};

void PrintTo (const StructuralCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<EqStage> stageWith (const StructuralCase& c)
{
    auto eq = makeEq (rate, 2, c.model);
    setOnlyBand (*eq, 2, c.before);
    return eq;
}

class EqStructuralChange : public ::testing::TestWithParam<StructuralCase>
{
};

TEST_P (EqStructuralChange, FadesOutInTheBlockOfTheChangeAndInInTheNextOnlyWhereItCannotGlide)
{
    const auto& c = GetParam();
    const auto input = tone();

    auto twinStage = stageWith (c);
    const auto twin = runWithChange (*twinStage, input, n, -1, [] (EqStage&) {});
    auto eq = stageWith (c);
    const auto output = runWithChange (*eq, input, n, changeBlock, c.change);

    const int b0 = changeBlock * n, b1 = b0 + n, b2 = b1 + n;

    if (! c.fades)
    {
        // Neither block around the change dips: every quarter keeps at least 80 % of the twin's
        // level (a fade leaves under 25 % in the last quarter of the first block).
        for (int from = b0; from < b2; from += n / 4)
        {
            double out = 0.0, ref = 0.0;
            for (int i = from; i < from + n / 4; ++i)
            {
                out += (double) output.getSample (0, i) * output.getSample (0, i);
                ref += (double) twin.getSample (0, i) * twin.getSample (0, i);
            }
            EXPECT_GT (std::sqrt (out / ref), 0.8) << "quarter at " << from;
        }
        return;
    }

    // Before the change, and in the fade-out block, the stage runs what it ran: the twin's
    // output under the falling ramp.
    double worstBefore = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < b0; ++i)
            worstBefore = std::max (worstBefore, (double) std::abs (output.getSample (ch, i) - twin.getSample (ch, i)));
        for (int k = 0; k < n; ++k)
            worstBefore = std::max (worstBefore, std::abs (output.getSample (ch, b0 + k) - twin.getSample (ch, b0 + k) * (1.0 - rampUp (k, n))));
    }
    EXPECT_LT (worstBefore, 1.0e-6);

    // The next block rises under the ramp from silence; it holds the new settings' output (10 %
    // allowed for a filter that starts from rest).
    const double settledPeak = std::max ((double) peak (twin), (double) output.getMagnitude (b2 + n, totalBlocks * n - b2 - n));
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < n; ++k)
            ASSERT_LE (std::abs (output.getSample (ch, b1 + k)), rampUp (k, n) * 1.1 * settledPeak + 1.0e-6) << "sample " << k;

    const double steady = std::max (largestStep (twin, b0 - 4 * n, b0), largestStep (output, b2 + 4 * n, totalBlocks * n));
    EXPECT_LE (largestStep (output, b0 - n, b2 + 4 * n), clickBound * steady);
}

EqBandSettings peak0dB() { return { 1000.0f, 0.0f, 0.7f, true, 0 }; }
EqBandSettings peak6dB() { return { 1000.0f, 6.0f, 0.7f, true, 0 }; }

INSTANTIATE_TEST_SUITE_P (Models, EqStructuralChange,
    ::testing::Values (
        StructuralCase { "NaturalPeakToPeak24", 0, peak6dB(), [] (EqStage& e) { e.setBand (2, 1000.0f, 6.0f, 0.7f, true, 4); }, true },
        StructuralCase { "NaturalPeakToLowShelf", 0, peak0dB(), [] (EqStage& e) { e.setBand (2, 1000.0f, 0.0f, 0.7f, true, 2); }, true },
        StructuralCase { "DigitalBandSwitchedOn", 1, { 1000.0f, 6.0f, 0.7f, false, 0 }, [] (EqStage& e) { e.setBand (2, 1000.0f, 6.0f, 0.7f, true, 0); }, true },
        StructuralCase { "AnSoftBandToMidSide", 2, peak6dB(), [] (EqStage& e) { e.setBandWeight (2, 0.0f, true); }, true },
        StructuralCase { "AnEdgeBandSwitchedOff", 3, peak6dB(), [] (EqStage& e) { e.setBand (2, 1000.0f, 6.0f, 0.7f, false, 0); }, true },
        StructuralCase { "LinearPeakToPeak24", EqStage::linearModel, peak6dB(), [] (EqStage& e) { e.setBand (2, 1000.0f, 6.0f, 0.7f, true, 4); }, false },
        StructuralCase { "NaturalFrequencyAndGainGlide", 0, peak6dB(), [] (EqStage& e) { e.setBand (2, 600.0f, 9.0f, 0.7f, true, 0); }, false },
        StructuralCase { "PartialBandSwitchedOff", 6, peak6dB(), [] (EqStage& e) { e.setBand (2, 1000.0f, 6.0f, 0.7f, false, 0); }, false }),
    [] (const ::testing::TestParamInfo<StructuralCase>& c) { return std::string (c.param.name); });

//==================================================================================================
struct ModelCase
{
    int model;
    int latency;    // of the new model
    int silence;    // samples from the change on that stay silent
    int rise;       // samples of the smoothstep after them
    double tolerance;
};

void PrintTo (const ModelCase& c, std::ostream* os) { *os << "model " << c.model; }

class EqModelChange : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P (EqModelChange, MutesForTheNewLatencyAndRisesSmoothlyAfterTheTwoBlockFade)
{
    const auto& c = GetParam();
    const auto input = tone();

    // From NATURAL with every band flat: the output is the input until the change.
    auto eq = makeEq (rate, 2, 0);
    setOnlyBand (*eq, 2, peak0dB());
    const auto output = runWithChange (*eq, input, n, changeBlock, [&c] (EqStage& e) { e.requestModel (c.model); });
    EXPECT_EQ (eq->getLatencySamples(), c.latency);

    const int b0 = changeBlock * n, changed = b0 + n;
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < n; ++k)
            worst = std::max (worst, std::abs (output.getSample (ch, b0 + k) - input.getSample (ch, b0 + k) * (1.0 - rampUp (k, n))));

        for (int t = 0; changed + t < output.getNumSamples(); ++t)
        {
            const int i = changed + t;
            const double u = juce::jlimit (0.0, 1.0, (double) (t - c.silence) / c.rise);
            const double fadeIn = t < n ? rampUp (t, n) : 1.0;
            const double expected = input.getSample (ch, i - c.latency) * smoothstep (u) * fadeIn;
            if (t < c.silence)
            {
                ASSERT_EQ (output.getSample (ch, i), 0.0f) << "silent at " << t;
            }
            worst = std::max (worst, std::abs (output.getSample (ch, i) - expected));
        }
    }
    EXPECT_LT (worst, c.tolerance);

    const double steady = largestStep (input, 0, b0);
    EXPECT_LE (largestStep (output, 1, output.getNumSamples()), clickBound * steady);
}

// At 48 kHz: 40 ms = 1920 samples, 60 ms = 2880. The partial units with every band off are an
// exact delay; LINEAR's flat kernel is a delay up to its design's ripple.
INSTANTIATE_TEST_SUITE_P (Models, EqModelChange,
    ::testing::Values (ModelCase { 1, 0, 0, 2880, 1.0e-6 },
                       ModelCase { EqStage::linearModel, 1024, 0, 2880, 2.0e-3 },
                       ModelCase { 5, 3072, 3072 + 1920, 3072, 1.0e-6 },
                       ModelCase { 7, 768, 768 + 1920, 2880, 1.0e-6 },
                       ModelCase { 11, 3327, 3327 + 1920, 3327, 2.0e-6 }),
    [] (const ::testing::TestParamInfo<ModelCase>& c) { return "Model" + std::to_string (c.param.model); });

//==================================================================================================
TEST (EqHqChange, TakesTheTwoBlockFadeAndThenRunsOversampledAtItsLatency)
{
    const auto input = tone();
    auto twinStage = makeEq (rate, 2, 0);
    setOnlyBand (*twinStage, 2, peak0dB());
    const auto twin = runWithChange (*twinStage, input, n, -1, [] (EqStage&) {});

    auto eq = makeEq (rate, 2, 0);
    setOnlyBand (*eq, 2, peak0dB());
    ASSERT_EQ (eq->getLatencySamples(), 0);
    const auto output = runWithChange (*eq, input, n, changeBlock, [] (EqStage& e) { e.requestHq (true); });

    const int latency = eq->getLatencySamples();
    EXPECT_GT (latency, 0) << "HQ routes flat PK bands through the oversampler";

    const int b0 = changeBlock * n, b1 = b0 + n;
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
        worst = std::max (worst, std::abs (output.getSample (0, b0 + k) - twin.getSample (0, b0 + k) * (1.0 - rampUp (k, n))));
    EXPECT_LT (worst, 1.0e-6);

    for (int k = 0; k < n; ++k)
        ASSERT_LE (std::abs (output.getSample (0, b1 + k)), rampUp (k, n) * 1.02 * amplitude) << k;

    // Settled: the tone delayed by the oversampler's latency (a fraction included, as a separate
    // oversampler of the same design reports it), within its filters' ripple; no mute for HQ.
    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    reference.initProcessing (64);
    const double exactLatency = reference.getLatencyInSamples();
    EXPECT_EQ (latency, (int) exactLatency);
    const int from = b1 + n;
    double settled = 0.0;
    for (int i = from; i < output.getNumSamples(); ++i)
    {
        const double expected = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (i - exactLatency) / rate);
        settled = std::max (settled, std::abs ((double) output.getSample (0, i) - expected));
    }
    EXPECT_LT (settled, 0.002 * amplitude);

    EXPECT_LE (largestStep (output, 1, output.getNumSamples()), clickBound * largestStep (input, 0, b0));
}

TEST (EqFirstBlock, TakesTheRequestedModelAndHqAtOnceWithoutFadeOrMute)
{
    auto eq = makeEq (rate, 2, 0);
    setOnlyBand (*eq, 2, peak0dB());
    eq->requestModel (1);
    const auto input = tone();
    const auto output = runWithChange (*eq, input, n, -1, [] (EqStage&) {});
    EXPECT_EQ (eq->model, 1);
    EXPECT_LT (maxDifference (input, output), 1.0e-6f) << "DIGITAL with flat bands passes the input from its first sample";
}
} // namespace

namespace
{
// A switch to LINEAR starts from the input the kernel would have seen: its first block is the
// convolution of recent input, as in a stage that ran LINEAR all along, whatever model ran before
// (the IIR models with their own boost, or a partial model after a loud passage in NATURAL).
TEST (EqLinearTakeOver, StartsFromTheRecentInputWhateverModelRanBefore)
{
    constexpr int loudBlocks = 10, partialBlock = 10, linearBlock = 30, blocks = 50;
    auto input = makeSine (2, blocks * n, toneHz, rate, 0.25f);
    const auto loud = makeNoise (2, loudBlocks * n, 8u, 0.9f);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, loud, ch, 0, loudBlocks * n);

    const EqBandSettings boost { 1000.0f, 12.0f, 0.7f, true, 0 };
    auto twinStage = makeEq (rate, 2, EqStage::linearModel);
    setOnlyBand (*twinStage, 2, boost);
    const auto twin = runWithChange (*twinStage, input, n, -1, [] (EqStage&) {});

    for (const bool viaPartial : { false, true })
    {
        SCOPED_TRACE (viaPartial ? "NATURAL, PARTIAL S1, LINEAR" : "NATURAL, LINEAR");
        auto eq = makeEq (rate, 2, 0);
        setOnlyBand (*eq, 2, boost);
        auto output = input;
        for (int b = 0; b < blocks; ++b)
        {
            if (viaPartial && b == partialBlock)
                eq->requestModel (5);
            if (b == linearBlock)
                eq->requestModel (EqStage::linearModel);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * n, n);
            eq->process (view);
        }

        const int changed = (linearBlock + 1) * n;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; changed + t < output.getNumSamples(); ++t)
            {
                const double u = std::min (1.0, t / 2880.0);
                const double expected = twin.getSample (ch, changed + t) * smoothstep (u) * (t < n ? rampUp (t, n) : 1.0);
                worst = std::max (worst, std::abs (output.getSample (ch, changed + t) - expected));
            }
        // The twin's kernel still glides the last 0.8^30 of the way from its first design; stale
        // or twice-filtered history would show as errors of the tone's size.
        EXPECT_LT (worst, 2.0e-4);
    }
}
} // namespace

namespace
{
// The fade of an HQ change releases no band change: a structural change blocks later still gets
// its own fade.
TEST (EqStructuralChangeAfterAnotherFade, StillFades)
{
    const auto input = tone();
    auto run = [&input] (bool structural)
    {
        auto eq = makeEq (rate, 2, 0);
        setOnlyBand (*eq, 2, peak6dB());
        auto output = input;
        for (int b = 0; b < totalBlocks; ++b)
        {
            if (b == 4)
                eq->requestHq (true);
            if (b == changeBlock && structural)
                eq->setBand (2, 1000.0f, 6.0f, 0.7f, true, 2);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * n, n);
            eq->process (view);
        }
        return output;
    };

    const auto twin = run (false);
    const auto output = run (true);
    const int b0 = changeBlock * n;
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
        worst = std::max (worst, std::abs (output.getSample (0, b0 + k) - twin.getSample (0, b0 + k) * (1.0 - rampUp (k, n))));
    EXPECT_LT (worst, 1.0e-6);
}
} // namespace
