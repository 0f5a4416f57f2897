// The saturator stage: transparent latency for every oversampling choice and rate, the model
// cross-fade, the harmonic character of each model family against a reference curve written
// here, channel separation of the band and output filters, the power ramp and the listen
// signal.

#include "dsp/saturator/SaturatorCurves.h"
#include "dsp/saturator/SaturatorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double pi = 3.14159265358979323846;

// "sat_os" choices as the parameter sync maps them: Auto, Off, FIR x4, FIR x8, IIR x4, IIR x8.
struct Oversampling { int exponent; bool fir; };
Oversampling oversamplingFor (int choice, double rate)
{
    switch (choice)
    {
        case 0: return { rate <= 50000.0 ? 3 : rate <= 100000.0 ? 2 : 1, true };
        case 1: return { 0, true };
        case 2: return { 2, true };
        case 3: return { 3, true };
        case 4: return { 2, false };
        default: return { 3, false };
    }
}

std::unique_ptr<SaturatorStage> makeStage (double rate, int block, int osChoice)
{
    auto stage = std::make_unique<SaturatorStage>();
    const auto os = oversamplingFor (osChoice, rate);
    stage->oversamplingExponent = os.exponent;
    stage->oversamplingFir = os.fir;
    stage->bandLowHz = 5.0f;        // band switch off, as the parameter sync sets it
    stage->bandHighHz = 48000.0f;
    stage->prepare ({ rate, (juce::uint32) block, 2 });
    return stage;
}

// Feeds the input in blocks cycling through sizes; calls between (block index) before each.
template <typename BeforeBlock>
juce::AudioBuffer<float> runStage (SaturatorStage& stage, const juce::AudioBuffer<float>& input,
                                   const std::vector<int>& sizes, BeforeBlock&& before)
{
    juce::AudioBuffer<float> output (input);
    size_t step = 0;
    for (int offset = 0; offset < output.getNumSamples(); ++step)
    {
        const int n = std::min (sizes[step % sizes.size()], output.getNumSamples() - offset);
        before (static_cast<int> (step), offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), offset, n);
        stage.process (block);
        offset += n;
    }
    return output;
}

juce::AudioBuffer<float> runStage (SaturatorStage& stage, const juce::AudioBuffer<float>& input, const std::vector<int>& sizes)
{
    return runStage (stage, input, sizes, [] (int, int) {});
}

TEST (SaturatorStage, MixZeroIsAnExactDelayOfTheReportedLatencyForEveryOversamplingAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int choice = 0; choice <= 5; ++choice)
        {
            auto stage = makeStage (rate, 512, choice);
            stage->mix = 0.0f;
            stage->drive = 7.0f;
            const int latency = stage->getLatencySamples();
            EXPECT_EQ (latency > 0, oversamplingFor (choice, rate).exponent > 0);

            const auto input = makeNoise (2, 12000, 17u, 0.8f);
            const auto output = runStage (*stage, input, { 512, 1, 7, 333, 1000 });
            EXPECT_EQ (maxDifference (output, delayedCopy (input, latency)), 0.0f)
                << "rate " << rate << ", sat_os " << choice << ", latency " << latency;
        }

    // JUCE 7.0.5's half-band FIR cascade for x8 with integer latency.
    EXPECT_EQ (makeStage (48000.0, 512, 0)->getLatencySamples(), 41);
}

TEST (SaturatorStage, AnOversamplingSwitchStartsAsCleanlyAsANewlyBuiltOversampler)
{
    // One stage switches "sat_os" through its pending flag at block starts (the oversampler
    // prepare made, reset); the other builds its oversamplers anew for each switch (another block
    // size forces new ones). The return to FIR x4 shows any state its first run left behind.
    const auto input = makeNoise (2, 20 * 256, 31u, 0.8f);
    const int switches[][2] = { { 4, 5 }, { 8, 2 }, { 11, 1 }, { 14, 4 }, { 17, 3 } }; // block, choice

    auto render = [&] (bool switchThroughFlag, bool switchAtAll)
    {
        auto stage = makeStage (48000.0, 512, 2);
        stage->mix = 1.0f;
        stage->drive = 8.0f;
        juce::uint32 freshBlock = 512;
        return runStage (*stage, input, { 256 }, [&] (int index, int)
        {
            for (const auto& change : switches)
                if (change[0] == index && switchAtAll)
                {
                    const auto os = oversamplingFor (change[1], 48000.0);
                    stage->oversamplingExponent = os.exponent;
                    stage->oversamplingFir = os.fir;
                    stage->oversamplerRebuildPending = true;
                    if (! switchThroughFlag)
                    {
                        freshBlock = freshBlock == 1024u ? 2048u : 1024u;
                        stage->rebuildOversampler ({ 48000.0, freshBlock, 2 });
                    }
                }
        });
    };

    const auto switched = render (true, true);
    EXPECT_EQ (maxDifference (switched, render (false, true)), 0.0f);
    EXPECT_GT (maxDifference (switched, render (true, false)), 1.0e-4f)
        << "the oversampling does not reach the output: the comparison above proves nothing";
}

TEST (SaturatorStage, ProcessingDelaysTheDryPathByTheReportedLatency)
{
    // With the stage on, a small impulse (which the curves leave nearly linear) comes out at
    // the reported latency for every oversampling choice.
    for (int choice = 0; choice <= 5; ++choice)
    {
        auto stage = makeStage (48000.0, 256, choice);
        stage->mix = 1.0f;
        stage->drive = 1.0f;
        const auto input = makeImpulse (2, 4096, 300, 0.01f);
        const auto output = runStage (*stage, input, { 256 });
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (indexOfPeak (output, c) - 300, stage->getLatencySamples()) << "sat_os " << choice;
    }
}

TEST (SaturatorStage, AModelChangeFadesTheAddedPartOutAndInWithoutASteps)
{
    // Tape to SoftClip at drive 8 on a 1 kHz sine: where the model switches the two models'
    // outputs differ by about 0.2, which an instant switch shows as a step of that size.
    // Faded out and in over 8 ms each, no sample-to-sample change exceeds the larger steady
    // one of the two models (about 0.065) by more than 0.01.
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    auto stage = makeStage (rate, block, 1);
    stage->mix = 1.0f;
    stage->drive = 8.0f;
    stage->softness = 0.0f;
    stage->currentModel = satTape;

    const int total = 9600, switchAt = 4800;
    // At its peak where the model switches (6 blocks after the request), so that an instant
    // switch would step.
    const auto input = makeSine (2, total, 1000.0, rate, 0.5f, pi / 2.0);
    int requested = satTape;
    int switchedBlock = -1;
    const auto output = runStage (*stage, input, { block }, [&] (int index, int offset)
    {
        if (offset == switchAt)
            requested = satSoftClip;
        // What the parameter sync does before every block.
        stage->modelChangePending = requested != stage->currentModel;
        if (stage->modelChangePending)
            stage->pendingModel = requested;
        if (switchedBlock < 0 && stage->currentModel == satSoftClip)
            switchedBlock = index;
    });

    // The switch happens once the fade-out has run its 8 ms (384 samples, 6 blocks).
    EXPECT_EQ (switchedBlock, switchAt / block + 6);

    auto largestStep = [&] (int from, int to)
    {
        float largest = 0.0f;
        for (int i = from + 1; i < to; ++i)
            largest = std::max (largest, std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));
        return largest;
    };
    const float steadyOld = largestStep (switchAt - 960, switchAt);
    const float steadyNew = largestStep (total - 960, total);
    const float transition = largestStep (switchAt, switchAt + 2 * 384 + block);

    EXPECT_LE (transition, std::max (steadyOld, steadyNew) + 0.01f)
        << "steady " << steadyOld << " / " << steadyNew;
}

// The polynomial models written out from their definition in double precision, with the knee.
double referenceCurve (int model, double x, double drive, double softness)
{
    struct W { double a2, a3, a4, a5; };
    auto weights = [] (int m) -> W
    {
        switch (m)
        {
            case 0: return { 0.35, 1.4, 0.4, 1.2 };
            case 1: return { 1, 1, 1, 1 };
            case 2: return { 1.5, 0.6, 0.8, 0.5 };
            case 3: return { 0.35, 1.6, 0.5, 1.5 };
            case 4: return { 1.1, 0.8, 0.6, 0.3 };
            case 7: return { 0.9, 0.6, 0.4, 0.2 };
            default: return { 1.2, 0.45, 0.3, 0.15 };
        }
    };
    if (model == 5 || model == 6)
        return referenceCurve (4, referenceCurve (model == 5 ? 1 : 0, x, drive, softness), 1.0, softness);

    const double k = 0.65 + 0.175 * (drive - 1.0) + (drive > 6.0 ? 0.08 * (drive - 6.0) * (drive - 6.0) : 0.0);
    const double width = 0.3 + 0.75 * std::clamp ((k - 1.44) / 2.06, 0.0, 1.0);
    const double gs = 1.0 - 0.3 * softness, gh = 1.0 - 0.5 * softness;
    const auto w = weights (model);
    const double m = k * x;
    const double r = m + gs * (0.022 * w.a2 * m * m + 0.035 * w.a3 * m * m * m)
                     + gs * gh * (0.04 * w.a4 * std::pow (m, 4) + 0.02 * w.a5 * std::pow (m, 5));
    const double limit = 1.4 - width;
    return std::abs (r) <= limit ? r / k : (r < 0 ? -1.0 : 1.0) * (limit + width * std::tanh ((std::abs (r) - limit) / width)) / k;
}

// Amplitude of harmonic h of the curve driven by a sine, by an exact DFT over one period.
double referenceHarmonic (int model, double amplitude, double drive, double softness, int h)
{
    constexpr int points = 4096;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double phase = 2.0 * pi * i / points;
        const double y = referenceCurve (model, amplitude * std::sin (phase), drive, softness);
        re += y * std::cos (h * phase);
        im += y * std::sin (h * phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / points;
}

TEST (SaturatorStage, HarmonicsOfA1kHzSineHaveEachModelFamilysCharacter)
{
    // Documented drive: 5, softness 0.5, a 1 kHz sine of amplitude 0.5 at 48 kHz, x8 FIR,
    // mix 1 and the output mix at its middle, so the output is the curve itself.
    // Polynomial models: the second and third harmonics match the reference curve within 2 %
    // (the half-band filters' pass-band ripple), and their even/odd dominance follows the
    // weights: Tube, Triode, Transformer, Tube+Xfmr, Tape+Xfmr (the transformer's even part
    // outweighs the tape's odd one), Body and Warmth even; Tape and Pentode odd. The clippers and shapers (SoftClip .. Air) are odd functions: their
    // second harmonic stays 80 dB below the third.
    constexpr double rate = 48000.0;
    constexpr float drive = 5.0f, softness = 0.5f;
    const bool evenDominant[] { false, true, true, false, true, true, true, true, true };

    for (int model = 0; model < satNumModels; ++model)
    {
        auto stage = makeStage (rate, 480, 3);
        stage->mix = 1.0f;
        stage->drive = drive;
        stage->softness = softness;
        stage->currentModel = model;

        const auto output = runStage (*stage, makeSine (2, 19200, 1000.0, rate, 0.5f), { 480 });
        const auto* tail = output.getReadPointer (0) + 9600;
        const double h2 = sineAmplitude (tail, 9600, 2000.0, rate);
        const double h3 = sineAmplitude (tail, 9600, 3000.0, rate);

        if (model <= satWarmth)
        {
            const double r2 = referenceHarmonic (model, 0.5, drive, softness, 2);
            const double r3 = referenceHarmonic (model, 0.5, drive, softness, 3);
            EXPECT_NEAR (h2, r2, 0.02 * r2 + 1.0e-6) << "model " << model;
            EXPECT_NEAR (h3, r3, 0.02 * r3 + 1.0e-6) << "model " << model;
            EXPECT_EQ (r2 > r3, evenDominant[model]) << "reference, model " << model;
            EXPECT_EQ (h2 > h3, evenDominant[model]) << "model " << model << ": H2 " << h2 << ", H3 " << h3;
        }
        else
        {
            EXPECT_GT (h3, 1.0e-3) << "model " << model;
            EXPECT_LT (h2, 1.0e-4 * h3) << "model " << model;
        }
    }
}

TEST (SaturatorStage, BandAndOutputFiltersKeepTheChannelsApart)
{
    // Only the left channel carries signal; every filter section runs. A filter shared by the
    // two channels would carry the left's state into the right.
    auto stage = makeStage (48000.0, 256, 1);
    stage->mix = 1.0f;
    stage->drive = 9.0f;
    stage->bandLowHz = 2000.0f;
    stage->bandHighHz = 9000.0f;
    stage->bandSlope = 48;
    stage->postLowHz = 1000.0f;
    stage->postHighHz = 15000.0f;
    stage->postSlope = 18;
    stage->bandFiltersDirty = stage->postFiltersDirty = true;

    auto input = makeSine (2, 8192, 300.0, 48000.0, 0.7f);
    input.clear (1, 0, input.getNumSamples());
    const auto output = runStage (*stage, input, { 256 });

    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.1f);
    EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
}

TEST (SaturatorStage, SwitchingOffRampsToTheDelayedInputWithin10ms)
{
    constexpr double rate = 48000.0;
    auto stage = makeStage (rate, 128, 0);
    stage->mix = 1.0f;
    stage->drive = 10.0f;
    const int latency = stage->getLatencySamples();
    const auto input = makeSine (2, 9600, 440.0, rate, 0.8f);

    const int offAt = 2560;
    const auto output = runStage (*stage, input, { 128 }, [&] (int, int offset) { stage->enabled = offset < offAt; });

    const auto reference = delayedCopy (input, latency);
    EXPECT_GT (maxDifference (output, reference, latency) , 0.05f);           // on: saturated
    const int settled = offAt + static_cast<int> (std::ceil (0.01 * rate / 128.0)) * 128;
    EXPECT_EQ (maxDifference (output, reference, settled), 0.0f);               // off: the input
}

TEST (SaturatorStage, OutputMixOneGivesTheAddedPartDoubledAndTheListenBufferHoldsIt)
{
    auto stage = makeStage (48000.0, 512, 1);
    stage->mix = 0.8f;
    stage->drive = 6.0f;
    stage->outputMix = 1.0f;
    stage->listen = true;

    juce::AudioBuffer<float> block = makeSine (2, 512, 700.0, 48000.0, 0.6f);
    const auto input = block;
    stage->process (block);

    ASSERT_TRUE (stage->listenValid);
    ASSERT_EQ (stage->listenBuffer.getNumSamples(), 512);
    for (int i = 0; i < 512; ++i)
    {
        const float x = input.getSample (0, i);
        const float expected = 2.0f * (satTransferCurve (satTape, x, 6.0f, 0.5f) - x) * 0.8f;
        ASSERT_NEAR (block.getSample (0, i), expected, 1.0e-6f) << i;
        ASSERT_EQ (stage->listenBuffer.getSample (0, i), block.getSample (0, i)) << i;
    }
}
TEST (SaturatorStage, TiltShelvesTheAddedPartAround650Hz)
{
    // The added part alone (output mix 1 gives it doubled) with and without tilt; the ratio at
    // each harmonic is the first-order shelf's magnitude: 18 dB x |tilt| down below 650 Hz for
    // a positive tilt, above it for a negative one.
    constexpr double rate = 48000.0;
    auto harmonics = [&] (float tilt, double frequency)
    {
        auto stage = makeStage (rate, 480, 1);
        stage->currentModel = satTube;
        stage->drive = 6.0f;
        stage->mix = 1.0f;
        stage->outputMix = 1.0f;
        stage->tilt = tilt;
        const auto output = runStage (*stage, makeSine (2, 19200, 250.0, rate, 0.5f), { 480 });
        return sineAmplitude (output.getReadPointer (0) + 9600, 9600, frequency, rate);
    };

    for (const float tilt : { 1.0f, -0.5f })
    {
        const double g = std::pow (10.0, -18.0 * std::abs (tilt) / 20.0);
        const double l = std::tan (650.0 * pi / rate);
        const double b0 = tilt > 0 ? (l * g + 1.0) / (l + 1.0) : (l + g) / (l + 1.0);
        const double b1 = tilt > 0 ? (l * g - 1.0) / (l + 1.0) : (l - g) / (l + 1.0);
        const double a1 = (l - 1.0) / (l + 1.0);

        for (const double frequency : { 250.0, 500.0, 750.0, 1000.0, 1250.0 })
        {
            const double w = 2.0 * pi * frequency / rate;
            const double num = std::hypot (b0 + b1 * std::cos (w), -b1 * std::sin (w));
            const double den = std::hypot (1.0 + a1 * std::cos (w), -a1 * std::sin (w));
            const double expected = num / den;
            const double flat = harmonics (0.0f, frequency);
            ASSERT_GT (flat, 1.0e-5) << frequency;
            EXPECT_NEAR (harmonics (tilt, frequency) / flat, expected, 0.01 * expected) << "tilt " << tilt << ", " << frequency << " Hz";
        }
    }
}
} // namespace
