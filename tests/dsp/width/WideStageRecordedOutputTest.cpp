// The width stage's output against a recording made before its delay lines, band convolution
// and mix were made cheaper: the cheaper stage must sound the same. Cases cover the amount below
// and above 1, every mono mode with and without mono fade, the reversed route, the listens,
// narrowed bands and the partial widener. The recording keeps, per case and channel, every 53rd
// sample and two sums over the whole render (squares, and samples times fixed pseudo-random
// weights), so that a change anywhere in the render shows.
//
// SORBEL_RECORD_WIDTH_OUTPUT=<file> writes the recording afresh (as a header) instead of
// comparing: only ever from an implementation known to be right.

#include "dsp/fft/SorbelFftwFFT.h"
#include "dsp/width/WideStage.h"
#include "support/Signals.h"

#include "dsp/width/WideStageRecordedOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 8192;
constexpr int stride = 53;
constexpr int kept = (length + stride - 1) / stride;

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
    static constexpr int sizes[] = { 512, 77, 128, 1, 300, 511 };
    size_t step = 0;
    for (int offset = 0; offset < length; ++step)
    {
        const int n = std::min (sizes[step % std::size (sizes)], length - offset);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, offset, n);
        stage.process (block);
        offset += n;
    }
    return output;
}

struct Summary
{
    std::vector<float> kept;     // per channel, every stride-th sample
    double squares = 0.0, weighted = 0.0;
};

Summary summarise (const juce::AudioBuffer<float>& output)
{
    Summary summary;
    std::uint32_t seed = 0x2545f491u;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double x = output.getSample (c, i);
            seed = seed * 1664525u + 1013904223u;
            summary.squares += x * x;
            summary.weighted += x * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5);
            if (i % stride == 0)
                summary.kept.push_back (output.getSample (c, i));
        }
    return summary;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

void record (const char* path)
{
    std::ofstream out (path);
    out << "#pragma once\n\n#include <cstdint>\n\n"
           "// Written by WideStageRecordedOutputTest (SORBEL_RECORD_WIDTH_OUTPUT): per case, every 53rd\n"
           "// output sample of each channel (float bits), then the sum of squares and the weighted sum.\n"
           "namespace width_recording\n{\n"
        << "inline constexpr int numCases = " << numCases << ", keptPerChannel = " << kept << ";\n"
        << "inline constexpr std::uint32_t samples[][" << 2 * kept << "] = {\n";
    std::vector<double> sums;
    for (const auto& setting : cases)
    {
        const auto summary = summarise (render (setting));
        out << "    {";
        for (size_t i = 0; i < summary.kept.size(); ++i)
            out << (i % 8 == 0 ? "\n        " : " ") << "0x" << std::hex << bitsOf (summary.kept[i]) << std::dec << "u,";
        out << "\n    },\n";
        sums.push_back (summary.squares);
        sums.push_back (summary.weighted);
    }
    out << "};\ninline constexpr double sums[][2] = {\n";
    out.precision (17);
    for (size_t i = 0; i < sums.size(); i += 2)
        out << "    { " << sums[i] << ", " << sums[i + 1] << " },\n";
    out << "};\n} // namespace width_recording\n";
}
} // namespace

TEST (WideStageRecordedOutput, EverySettingSoundsAsRecordedWithin1e6)
{
    if (const char* path = std::getenv ("SORBEL_RECORD_WIDTH_OUTPUT"))
    {
        record (path);
        GTEST_SKIP() << "recorded to " << path;
    }

    ASSERT_EQ (width_recording::numCases, numCases);
    ASSERT_EQ (width_recording::keptPerChannel, kept);

    for (int index = 0; index < numCases; ++index)
    {
        SCOPED_TRACE (testing::Message() << "case " << index);
        const auto summary = summarise (render (cases[index]));
        const auto* recorded = width_recording::samples[index];

        float peak = 0.0f, worst = 0.0f;
        for (int i = 0; i < 2 * kept; ++i)
            peak = std::max (peak, std::abs (floatOf (recorded[i])));
        for (int i = 0; i < 2 * kept; ++i)
            worst = std::max (worst, std::abs (summary.kept[static_cast<size_t> (i)] - floatOf (recorded[i])));
        EXPECT_LE (worst, 1.0e-6f * peak);

        const auto& sums = width_recording::sums[index];
        EXPECT_NEAR (summary.squares, sums[0], 1.0e-6 * sums[0]);
        EXPECT_NEAR (summary.weighted, sums[1], 1.0e-6 * std::sqrt (sums[0]));
    }
}
