#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A module's output as it was recorded once, kept in the tree as a compact excerpt, so that a
// rewrite of the module's arithmetic can be held to the sound it had: every stride-th sample of
// each channel plus the energy of each 256-sample block (which sees every sample). The excerpts
// are written as C++ initialisers by the same test when SORBEL_RECORD_OUTPUT names a folder.
namespace sorbel::test
{
struct OutputExcerpt
{
    std::vector<float> samples;   // channel after channel, every stride-th sample
    std::vector<float> energies;  // channel after channel, sum of squares per block
};

inline constexpr int excerptStride = 127;
inline constexpr int excerptBlock = 256;

inline OutputExcerpt excerptOf (const juce::AudioBuffer<float>& output)
{
    OutputExcerpt e;
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        const auto* x = output.getReadPointer (c);
        for (int i = 0; i < output.getNumSamples(); i += excerptStride)
            e.samples.push_back (x[i]);
        for (int start = 0; start < output.getNumSamples(); start += excerptBlock)
        {
            double sum = 0.0;
            for (int i = start; i < juce::jmin (start + excerptBlock, output.getNumSamples()); ++i)
                sum += static_cast<double> (x[i]) * x[i];
            e.energies.push_back (static_cast<float> (sum));
        }
    }
    return e;
}

/** One recorded case: its name and the excerpt as it was. */
struct RecordedCase
{
    const char* name;
    std::vector<float> samples;
    std::vector<float> energies;
};

/** Compares an output with its recording. Samples may differ by relative * peak, where peak is
    the recording's largest magnitude; block energies by 2 relative of their own size plus the
    same floor squared. relative 0 asks for identical bits. */
inline void expectMatchesRecording (const RecordedCase& recorded, const juce::AudioBuffer<float>& output, double relative)
{
    const auto now = excerptOf (output);
    ASSERT_EQ (now.samples.size(), recorded.samples.size()) << recorded.name;
    ASSERT_EQ (now.energies.size(), recorded.energies.size()) << recorded.name;

    double peak = 0.0;
    for (auto v : recorded.samples)
        peak = std::max (peak, static_cast<double> (std::abs (v)));
    const auto tolerance = relative * juce::jmax (peak, 1.0e-3);

    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < now.samples.size(); ++i)
    {
        const auto d = std::abs (static_cast<double> (now.samples[i]) - recorded.samples[i]);
        if (! (d <= worst) || std::isnan (now.samples[i]))
        {
            worst = std::isnan (now.samples[i]) ? HUGE_VAL : d;
            worstAt = i;
        }
    }
    EXPECT_LE (worst, tolerance) << recorded.name << ": sample excerpt " << worstAt << " is " << now.samples[worstAt]
                                 << ", was " << recorded.samples[worstAt];

    for (size_t i = 0; i < now.energies.size(); ++i)
    {
        const auto was = static_cast<double> (recorded.energies[i]);
        const auto bound = 2.0 * relative * was + tolerance * tolerance + (relative > 0.0 ? 1.0e-30 : 0.0);
        EXPECT_LE (std::abs (now.energies[i] - was), bound) << recorded.name << ": block energy " << i;
        if (std::abs (now.energies[i] - was) > bound)
            break;
    }
}

/** The folder to record into, or empty when the test compares. */
inline std::string recordingFolder()
{
    const char* folder = std::getenv ("SORBEL_RECORD_OUTPUT");
    return folder != nullptr ? std::string (folder) : std::string();
}

/** Writes the recordings as C++ initialisers of RecordedCase, one per case. */
inline void writeRecording (const std::string& path, const std::vector<std::pair<std::string, OutputExcerpt>>& cases)
{
    auto* file = std::fopen (path.c_str(), "w");
    ASSERT_NE (file, nullptr) << path;
    std::fprintf (file, "// Recorded by the test that includes this file (SORBEL_RECORD_OUTPUT); do not edit.\n");
    auto writeList = [file] (const std::vector<float>& values)
    {
        std::fprintf (file, "{");
        for (size_t i = 0; i < values.size(); ++i)
            std::fprintf (file, "%s%s%af", i > 0 ? "," : "", i % 8 == 0 ? "\n    " : " ", static_cast<double> (values[i]));
        std::fprintf (file, " }");
    };
    for (const auto& [name, excerpt] : cases)
    {
        std::fprintf (file, "{ \"%s\",\n", name.c_str());
        writeList (excerpt.samples);
        std::fprintf (file, ",\n");
        writeList (excerpt.energies);
        std::fprintf (file, " },\n");
    }
    std::fclose (file);
}
} // namespace sorbel::test
