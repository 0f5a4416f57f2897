// The saturator's output for every model and oversampling choice against a recording made with
// JUCE's oversampler, before the stage got its own half-band stages: the faster filters must
// sound the same. The recording keeps, per case and channel, every 53rd sample and two sums
// over the whole render (squares, and samples times fixed pseudo-random weights), so that a
// change anywhere in the render shows.
//
// SORBEL_RECORD_SATURATOR_OUTPUT=<file> writes the recording afresh (as a header) instead of
// comparing: only ever from an implementation known to be right.

#include "dsp/saturator/SaturatorCurves.h"
#include "dsp/saturator/SaturatorStage.h"
#include "support/Signals.h"

#include "dsp/saturator/SaturatorRecordedOutput.h"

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
constexpr int length = 4096;
constexpr int stride = 53;
constexpr int kept = (length + stride - 1) / stride;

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
    static constexpr int sizes[] = { 512, 301, 1, 64, 511, 17, 200 };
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
           "// Written by SaturatorRecordedOutputTest (SORBEL_RECORD_SATURATOR_OUTPUT): per model and\n"
           "// oversampling choice, every 53rd output sample of each channel (float bits), then the sum\n"
           "// of squares and the weighted sum.\n"
           "namespace saturator_recording\n{\n"
        << "inline constexpr int numModels = " << satNumModels << ", numChoices = " << numChoices
        << ", keptPerChannel = " << kept << ";\n"
        << "inline constexpr std::uint32_t samples[][" << 2 * kept << "] = {\n";
    std::vector<double> sums;
    for (int model = 0; model < satNumModels; ++model)
        for (const auto& choice : choices)
        {
            const auto summary = summarise (render (model, choice));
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
    out << "};\n} // namespace saturator_recording\n";
}
} // namespace

TEST (SaturatorRecordedOutput, EveryModelAndOversamplingChoiceSoundsAsRecordedWithin1e6)
{
    if (const char* path = std::getenv ("SORBEL_RECORD_SATURATOR_OUTPUT"))
    {
        record (path);
        GTEST_SKIP() << "recorded to " << path;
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
            const auto summary = summarise (render (model, choice));
            const auto* recorded = saturator_recording::samples[index];

            float peak = 0.0f, worst = 0.0f;
            for (int i = 0; i < 2 * kept; ++i)
                peak = std::max (peak, std::abs (floatOf (recorded[i])));
            for (int i = 0; i < 2 * kept; ++i)
                worst = std::max (worst, std::abs (summary.kept[static_cast<size_t> (i)] - floatOf (recorded[i])));
            EXPECT_LE (worst, 1.0e-6f * peak);

            const auto& sums = saturator_recording::sums[index];
            EXPECT_NEAR (summary.squares, sums[0], 1.0e-6 * sums[0]);
            EXPECT_NEAR (summary.weighted, sums[1], 1.0e-6 * std::sqrt (sums[0]));
            ++index;
        }
}
