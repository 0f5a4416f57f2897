// The width stage's output against a recording made before its delay lines, band convolution
// and mix were made cheaper: the cheaper stage must sound the same. Cases cover the amount below
// and above 1, every mono mode with and without mono fade, the reversed route, the listens,
// narrowed bands and the partial widener. The recording keeps, per case and channel, every 53rd
// sample and two sums over the whole render (squares, and samples times fixed pseudo-random
// weights), so that a change anywhere in the render shows.
//
// SORBEL_RECORD_OUTPUT=<folder> writes the recording afresh (WideStageRecordedOutput.h) instead of
// comparing: only ever from an implementation known to be right.

#include "dsp/fft/SorbelFftwFFT.h"
#include "dsp/width/WideStage.h"
#include "support/RecordedOutput.h"
#include "support/Signals.h"

#include "dsp/width/WideStageRecordedOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double rate = 48000.0;
constexpr int length = 8192;
constexpr int kept = (length + summaryStride - 1) / summaryStride;

struct Case
{
    float amount, monoAmount;
    int monoMode;
    bool routeReverse, listenWidth, listenMonoBand, narrowBands, monoSafe;
    int partialMode;
    float partialAmount;
};

constexpr Case cases[] = {
    { 1.6f, 0.0f, 0, false, false, false, false, false, 1, 0.0f },
    { 0.6f, 0.0f, 0, false, false, false, false, false, 1, 0.0f },
    { 1.6f, 0.7f, 0, false, false, false, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 1, false, false, false, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 2, false, false, false, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 3, false, false, false, true, false, 1, 0.0f },
    { 1.3f, 0.7f, 0, true, false, false, true, false, 1, 0.0f },
    { 1.3f, 0.7f, 1, true, false, false, true, false, 1, 0.0f },
    { 1.3f, 0.7f, 2, true, false, false, false, false, 1, 0.0f },
    { 1.6f, 0.0f, 1, false, false, false, true, false, 1, 0.0f },
    { 1.6f, 0.0f, 3, false, false, false, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 0, false, true, false, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 0, false, false, true, true, false, 1, 0.0f },
    { 1.6f, 0.7f, 2, false, true, true, true, false, 1, 0.0f },
    { 2.0f, 0.3f, 0, false, false, false, true, true, 1, 0.0f },
    { 1.2f, 0.5f, 0, false, false, false, true, true, 4, 0.5f },
    { 0.0f, 0.0f, 0, false, false, false, false, false, 1, 0.0f },
};
constexpr int numCases = static_cast<int> (std::size (cases));

juce::AudioBuffer<float> programme()
{
    // A common part, tones that drift between the channels and independent noise, rising in level.
    auto noise = sorbel::test::makeNoise (3, length, 4243, 0.3f);
    juce::AudioBuffer<float> stereo (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            double tones = 0.0;
            for (int h = 1; h <= 4; ++h)
                tones += std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 3.0 * c) * h * i / rate) / h;
            const double envelope = 0.2 + 0.8 * i / length;
            stereo.setSample (c, i, static_cast<float> (envelope * (0.3 * tones + noise.getSample (0, i) + 0.5 * noise.getSample (c + 1, i))));
        }
    return stereo;
}

juce::AudioBuffer<float> render (const Case& setting)
{
    sorbel::registerFftEngine();
    WideStage stage;
    stage.syncConvolution = true;
    stage.amount = setting.amount;
    stage.monoAmount = setting.monoAmount;
    stage.monoMode = setting.monoMode;
    stage.routeReverse = setting.routeReverse;
    stage.listenOn = setting.listenWidth || setting.listenMonoBand;
    stage.listenWidth = setting.listenWidth;
    stage.listenMonoBand = setting.listenMonoBand;
    stage.monoSafeOn = setting.monoSafe;
    stage.bandLowHz = setting.narrowBands ? 200.0f : 5.0f;
    stage.bandHighHz = setting.narrowBands ? 8000.0f : 48000.0f;
    stage.monoBandLowHz = 5.0f;
    stage.monoBandHighHz = setting.narrowBands ? 150.0f : 48000.0f;
    stage.partialMode = stage.partialWidener.mode = setting.partialMode;
    stage.partialAmount = stage.partialWidener.amount = setting.partialAmount;
    stage.partialWidener.bandLowHz = stage.bandLowHz;
    stage.partialWidener.bandHighHz = stage.bandHighHz;
    stage.prepare ({ rate, 512, 2 });

    auto output = programme();
    processInBlocksOf (output, { 512, 77, 128, 1, 300, 511 }, [&] (juce::AudioBuffer<float>& block) { stage.process (block); });
    return output;
}

StridedRecording recordingNow()
{
    StridedRecording recording { "width_recording",
                                 { "Written by WideStageRecordedOutputTest (SORBEL_RECORD_OUTPUT): per case, every 53rd",
                                   "output sample of each channel (float bits), then the sum of squares and the weighted sum." },
                                 "numCases = " + std::to_string (numCases) + ", keptPerChannel = " + std::to_string (kept),
                                 {} };
    for (const auto& setting : cases)
        recording.summaries.push_back (summariseStrided (render (setting)));
    return recording;
}
} // namespace

TEST (WideStageRecordedOutput, EverySettingSoundsAsRecordedWithin1e6)
{
    if (const auto folder = recordingFolder(); ! folder.empty())
    {
        writeStridedRecording (folder + "/WideStageRecordedOutput.h", recordingNow());
        GTEST_SKIP() << "recorded into " << folder;
    }

    ASSERT_EQ (width_recording::numCases, numCases);
    ASSERT_EQ (width_recording::keptPerChannel, kept);

    for (int index = 0; index < numCases; ++index)
    {
        SCOPED_TRACE (testing::Message() << "case " << index);
        expectMatchesStridedRecording (summariseStrided (render (cases[index])), width_recording::samples[index],
                                       width_recording::sums[index], 1.0e-6);
    }
}
