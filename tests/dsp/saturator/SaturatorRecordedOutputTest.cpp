// The saturator's output for every model and oversampling choice against a recording made with
// JUCE's oversampler, before the stage got its own half-band stages: the faster filters must
// sound the same. The recording keeps, per case and channel, every 53rd sample and two sums
// over the whole render (squares, and samples times fixed pseudo-random weights), so that a
// change anywhere in the render shows.
//
// SORBEL_RECORD_OUTPUT=<folder> writes the recording afresh (SaturatorRecordedOutput.h) instead
// of comparing: only ever from an implementation known to be right.

#include "dsp/saturator/SaturatorCurves.h"
#include "dsp/saturator/SaturatorStage.h"
#include "support/RecordedOutput.h"
#include "support/Signals.h"

#include "dsp/saturator/SaturatorRecordedOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double rate = 48000.0;
constexpr int length = 4096;
constexpr int kept = (length + summaryStride - 1) / summaryStride;

// The stage's own oversampling settings: off, and 2x/4x/8x with FIR or IIR filters.
struct Choice { int exponent; bool fir; };
constexpr Choice choices[] = { { 0, true }, { 1, true }, { 2, true }, { 3, true }, { 1, false }, { 2, false }, { 3, false } };
constexpr int numChoices = static_cast<int> (std::size (choices));

juce::AudioBuffer<float> programme()
{
    // Tones and noise rising from quiet to past full scale, so every curve's knee and clip is crossed.
    auto noise = sorbel::test::makeNoise (2, length, 4242, 0.15f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            double tones = 0.0;
            for (int h = 1; h <= 5; ++h)
                tones += std::sin (2.0 * juce::MathConstants<double>::pi * (97.0 + 13.0 * c) * h * i / rate) / h;
            const double envelope = 0.05 + 1.1 * i / length;
            noise.setSample (c, i, static_cast<float> (envelope * (0.6 * tones + noise.getSample (c, i))));
        }
    return noise;
}

juce::AudioBuffer<float> render (int model, const Choice& choice)
{
    SaturatorStage stage;
    stage.currentModel = stage.pendingModel = model;
    stage.oversamplingExponent = choice.exponent;
    stage.oversamplingFir = choice.fir;
    stage.drive = 6.0f;
    stage.mix = 0.8f;
    stage.softness = 0.4f;
    stage.tilt = 0.25f;
    stage.sag = model % 2 == 0 ? 0.4f : 0.0f;
    stage.evenOdd = static_cast<float> (model % 3 - 1) * 0.4f;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.prepare ({ rate, 512, 2 });

    auto output = programme();
    processInBlocksOf (output, { 512, 301, 1, 64, 511, 17, 200 }, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    return output;
}

StridedRecording recordingNow()
{
    StridedRecording recording { "saturator_recording",
                                 { "Written by SaturatorRecordedOutputTest (SORBEL_RECORD_OUTPUT): per model and",
                                   "oversampling choice, every 53rd output sample of each channel (float bits), then the sum",
                                   "of squares and the weighted sum." },
                                 "numModels = " + std::to_string (satNumModels) + ", numChoices = " + std::to_string (numChoices)
                                     + ", keptPerChannel = " + std::to_string (kept),
                                 {} };
    for (int model = 0; model < satNumModels; ++model)
        for (const auto& choice : choices)
            recording.summaries.push_back (summariseStrided (render (model, choice)));
    return recording;
}
} // namespace

TEST (SaturatorRecordedOutput, EveryModelAndOversamplingChoiceSoundsAsRecordedWithin1e6)
{
    if (const auto folder = recordingFolder(); ! folder.empty())
    {
        writeStridedRecording (folder + "/SaturatorRecordedOutput.h", recordingNow());
        GTEST_SKIP() << "recorded into " << folder;
    }

    ASSERT_EQ (saturator_recording::numModels, satNumModels);
    ASSERT_EQ (saturator_recording::numChoices, numChoices);
    ASSERT_EQ (saturator_recording::keptPerChannel, kept);

    int index = 0;
    for (int model = 0; model < satNumModels; ++model)
        for (const auto& choice : choices)
        {
            SCOPED_TRACE (testing::Message() << "model " << model << ", exponent " << choice.exponent
                                             << (choice.fir ? " FIR" : " IIR"));
            expectMatchesStridedRecording (summariseStrided (render (model, choice)), saturator_recording::samples[index],
                                           saturator_recording::sums[index], 1.0e-6);
            ++index;
        }
}
