#pragma once

#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

/** Holds every sample within relative of the recording's peak (at least 1e-3; a NaN is the
    worst difference) and returns that bound. */
inline double expectSamplesNearRecording (const std::vector<float>& now, const std::vector<float>& recorded, double relative,
                                          const std::string& what)
{
    double peak = 0.0;
    for (auto v : recorded)
        peak = std::max (peak, static_cast<double> (std::abs (v)));
    const auto tolerance = relative * juce::jmax (peak, 1.0e-3);

    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto d = std::abs (static_cast<double> (now[i]) - recorded[i]);
        if (! (d <= worst))
        {
            worst = std::isnan (d) ? HUGE_VAL : d;
            worstAt = i;
        }
    }
    if (! now.empty())
    {
        EXPECT_LE (worst, tolerance) << what << worstAt << " is " << now[worstAt] << ", was " << recorded[worstAt];
    }
    return tolerance;
}

/** Compares an output with its recording. Samples may differ by relative * peak, where peak is
    the recording's largest magnitude; block energies by 2 relative of their own size plus the
    same floor squared. relative 0 asks for identical bits. */
inline void expectMatchesRecording (const RecordedCase& recorded, const juce::AudioBuffer<float>& output, double relative)
{
    const auto now = excerptOf (output);
    ASSERT_EQ (now.samples.size(), recorded.samples.size()) << recorded.name;
    ASSERT_EQ (now.energies.size(), recorded.energies.size()) << recorded.name;

    const auto tolerance = expectSamplesNearRecording (now.samples, recorded.samples, relative, std::string (recorded.name) + ": sample excerpt ");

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

/** Processes buffer in place in consecutive blocks whose sizes cycle through sizes, as a host
    that changes its block size does. */
template <typename Process>
void processInBlocksOf (juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes, Process&& process)
{
    size_t step = 0;
    for (int offset = 0; offset < buffer.getNumSamples(); ++step)
    {
        const int n = std::min (sizes[step % sizes.size()], buffer.getNumSamples() - offset);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        process (block);
        offset += n;
    }
}

/** The output followed by further channels (a listen or solo signal rendered beside it). */
inline juce::AudioBuffer<float> withChannelsAfter (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& more)
{
    juce::AudioBuffer<float> both (output.getNumChannels() + more.getNumChannels(), output.getNumSamples());
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        both.copyFrom (ch, 0, output, ch, 0, output.getNumSamples());
    for (int ch = 0; ch < more.getNumChannels(); ++ch)
        both.copyFrom (output.getNumChannels() + ch, 0, more, ch, 0, output.getNumSamples());
    return both;
}

/** A recorded-output test's body: with SORBEL_RECORD_OUTPUT set, writes every case's excerpt into
    fileName in that folder and skips; otherwise renders each case, which must be finite, and holds
    it to its recording (same names, same order) within its relative bound. */
inline void checkAgainstRecording (const std::vector<std::string>& names, const std::vector<RecordedCase>& recorded,
                                   const std::string& fileName, const std::function<double (size_t)>& relativeFor,
                                   const std::function<juce::AudioBuffer<float> (size_t)>& render)
{
    if (const auto folder = recordingFolder(); ! folder.empty())
    {
        std::vector<std::pair<std::string, OutputExcerpt>> excerpts;
        for (size_t i = 0; i < names.size(); ++i)
            excerpts.emplace_back (names[i], excerptOf (render (i)));
        writeRecording (folder + "/" + fileName, excerpts);
        GTEST_SKIP() << "recorded into " << folder;
    }

    ASSERT_EQ (recorded.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        ASSERT_EQ (names[i], recorded[i].name);
        const auto output = render (i);
        ASSERT_TRUE (allFinite (output)) << names[i];
        expectMatchesRecording (recorded[i], output, relativeFor (i));
    }
}

/** The same with one relative bound for every case. */
inline void checkAgainstRecording (const std::vector<std::string>& names, const std::vector<RecordedCase>& recorded,
                                   const std::string& fileName, double relative,
                                   const std::function<juce::AudioBuffer<float> (size_t)>& render)
{
    checkAgainstRecording (names, recorded, fileName, [relative] (size_t) { return relative; }, render);
}

// The most compact form, for many cases of different channel counts: every sparseStride-th
// sample of each channel, and per channel two sums over every sample (squares, and samples times
// fixed pseudo-random weights), so that a change anywhere in the render shows in the sums.
inline constexpr int sparseStride = 509;

/** One case's sparse summary: its name, the kept samples (channel after channel) and the sums per
    channel. */
struct SparseRecording
{
    const char* name;
    std::vector<float> kept;
    std::vector<double> squares, weighted;
};

struct SparseSummary
{
    std::vector<float> kept;
    std::vector<double> squares, weighted;
};

inline SparseSummary summariseSparse (const juce::AudioBuffer<float>& output)
{
    SparseSummary summary;
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        std::uint32_t seed = 0x2545f491u;
        double squares = 0.0, weighted = 0.0;
        const auto* x = output.getReadPointer (c);
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const double v = x[i];
            seed = seed * 1664525u + 1013904223u;
            squares += v * v;
            weighted += v * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5);
            if (i % sparseStride == 0)
                summary.kept.push_back (x[i]);
        }
        summary.squares.push_back (squares);
        summary.weighted.push_back (weighted);
    }
    return summary;
}

/** Writes sparse summaries as C++ initialisers of SparseRecording, one per case. */
inline void writeSparseRecording (const std::string& path, const std::vector<std::pair<std::string, SparseSummary>>& cases)
{
    auto* file = std::fopen (path.c_str(), "w");
    ASSERT_NE (file, nullptr) << path;
    std::fprintf (file, "// Recorded by the test that includes this file (SORBEL_RECORD_OUTPUT); do not edit.\n");
    for (const auto& [name, summary] : cases)
    {
        std::fprintf (file, "{ \"%s\",\n  {", name.c_str());
        for (size_t i = 0; i < summary.kept.size(); ++i)
            std::fprintf (file, "%s%s%af", i > 0 ? "," : "", i % 8 == 0 ? "\n    " : " ", static_cast<double> (summary.kept[i]));
        std::fprintf (file, " },\n  {");
        for (size_t i = 0; i < summary.squares.size(); ++i)
            std::fprintf (file, "%s %a", i > 0 ? "," : "", summary.squares[i]);
        std::fprintf (file, " },\n  {");
        for (size_t i = 0; i < summary.weighted.size(); ++i)
            std::fprintf (file, "%s %a", i > 0 ? "," : "", summary.weighted[i]);
        std::fprintf (file, " } },\n");
    }
    std::fclose (file);
}

/** Holds an output to its sparse recording: every kept sample within relative of the recorded
    kept samples' peak (at least 1e-3), and per channel the sum of squares within 2 relative of
    itself and the weighted sum within relative of the square root of the sum of squares (plus
    the peak's bound, for near-silent channels). */
inline void expectMatchesSparseRecording (const SparseRecording& recorded, const juce::AudioBuffer<float>& output, double relative)
{
    const auto now = summariseSparse (output);
    ASSERT_EQ (now.kept.size(), recorded.kept.size()) << recorded.name;
    ASSERT_EQ (now.squares.size(), recorded.squares.size()) << recorded.name;
    ASSERT_EQ (now.weighted.size(), recorded.weighted.size()) << recorded.name;

    const auto tolerance = expectSamplesNearRecording (now.kept, recorded.kept, relative, std::string (recorded.name) + ": kept sample ");

    for (size_t c = 0; c < now.squares.size(); ++c)
    {
        EXPECT_LE (std::abs (now.squares[c] - recorded.squares[c]), 2.0 * relative * recorded.squares[c] + tolerance * tolerance)
            << recorded.name << ": sum of squares of channel " << c;
        EXPECT_LE (std::abs (now.weighted[c] - recorded.weighted[c]), relative * std::sqrt (recorded.squares[c]) + tolerance)
            << recorded.name << ": weighted sum of channel " << c;
    }
}

// The form of the first recordings (the saturator's and the width stage's), kept as generated
// headers: per case every 53rd sample of each channel as float bits, and two sums over the whole
// render (squares, and samples times fixed pseudo-random weights), so that a change anywhere in
// the render shows.
struct StridedSummary
{
    std::vector<float> kept;     // channel after channel, every stride-th sample
    double squares = 0.0, weighted = 0.0;
};

inline constexpr int summaryStride = 53;

inline StridedSummary summariseStrided (const juce::AudioBuffer<float>& output)
{
    StridedSummary summary;
    std::uint32_t seed = 0x2545f491u;
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const double x = output.getSample (c, i);
            seed = seed * 1664525u + 1013904223u;
            summary.squares += x * x;
            summary.weighted += x * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5);
            if (i % summaryStride == 0)
                summary.kept.push_back (output.getSample (c, i));
        }
    return summary;
}

inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

/** What a strided recording header holds: its namespace, the comment at its top (lines without
    the slashes), its int constants ("numCases = 17, keptPerChannel = 155") and one summary per
    case. */
struct StridedRecording
{
    std::string nameSpace;
    std::vector<std::string> comment;
    std::string constants;
    std::vector<StridedSummary> summaries;
};

inline void writeStridedRecording (const std::string& path, const StridedRecording& recording)
{
    auto* file = std::fopen (path.c_str(), "w");
    ASSERT_NE (file, nullptr) << path;
    ASSERT_FALSE (recording.summaries.empty());
    std::fprintf (file, "#pragma once\n\n#include <cstdint>\n\n");
    for (const auto& line : recording.comment)
        std::fprintf (file, "// %s\n", line.c_str());
    std::fprintf (file, "namespace %s\n{\ninline constexpr int %s;\ninline constexpr std::uint32_t samples[][%zu] = {\n",
                  recording.nameSpace.c_str(), recording.constants.c_str(), recording.summaries.front().kept.size());
    for (const auto& summary : recording.summaries)
    {
        std::fprintf (file, "    {");
        for (size_t i = 0; i < summary.kept.size(); ++i)
            std::fprintf (file, "%s0x%xu,", i % 8 == 0 ? "\n        " : " ", static_cast<unsigned> (bitsOf (summary.kept[i])));
        std::fprintf (file, "\n    },\n");
    }
    std::fprintf (file, "};\ninline constexpr double sums[][2] = {\n");
    for (const auto& summary : recording.summaries)
        std::fprintf (file, "    { %.17g, %.17g },\n", summary.squares, summary.weighted);
    std::fprintf (file, "};\n} // namespace %s\n", recording.nameSpace.c_str());
    std::fclose (file);
}

/** Holds a render's summary to its recording: every kept sample within relative of the recorded
    kept samples' peak, the sum of squares within relative of itself, the weighted sum within
    relative of the square root of the sum of squares. */
inline void expectMatchesStridedRecording (const StridedSummary& now, const std::uint32_t* recordedBits, const double (&sums)[2],
                                           double relative)
{
    const auto count = now.kept.size();
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < count; ++i)
        peak = std::max (peak, std::abs (floatOf (recordedBits[i])));
    for (size_t i = 0; i < count; ++i)
        worst = std::max (worst, std::abs (now.kept[i] - floatOf (recordedBits[i])));
    EXPECT_LE (worst, static_cast<float> (relative) * peak);

    EXPECT_NEAR (now.squares, sums[0], relative * sums[0]);
    EXPECT_NEAR (now.weighted, sums[1], relative * std::sqrt (sums[0]));
}
} // namespace sorbel::test
