// The editor's meters through the built VST3, in the test host's screenshot: with audio playing
// the input meters and the units' trim strips show it, a tone whose RMS is -6 dBFS puts the
// input meter's bar top where the meter's scale has -6 dB, within a pixel, and the output meter
// reads what an independent meter reads of the same output: its LUFS bar the short-term loudness
// that libebur128 measures, its PEAK hold the output's sample peak.

#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "host/AudioFiles.h"
#include "host/EditorWindow.h"
#include "host/Renderer.h"

#include <gtest/gtest.h>

#if SORBEL_HAVE_EBUR128
 #include <ebur128.h>
#endif

namespace
{
using namespace sorbel;

struct Screenshot
{
    int exitCode = -1;
    juce::String output;
    juce::Image picture;
};

Screenshot takeScreenshot (const juce::File& folder, const juce::StringArray& extra)
{
    const auto out = folder.getChildFile ("editor.png");
    juce::StringArray commandLine { hosttest::hostTool().getFullPathName(), "screenshot", hosttest::bundle().getFullPathName(),
                                    "--out", out.getFullPathName(), "--zoom", "1.0", "--skin", "0" };
    commandLine.addArray (extra);

    Screenshot shot;
    juce::ChildProcess process;
    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return shot;
    shot.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        shot.exitCode = static_cast<int> (process.getExitCode());
    shot.picture = juce::ImageFileFormat::loadFrom (out);
    return shot;
}

// A stereo 997 Hz sine of the given RMS level, 4 s at 48 kHz (a whole number of cycles, so that
// it loops without a seam).
juce::AudioBuffer<float> makeTone (double rmsDb)
{
    juce::AudioBuffer<float> tone (2, 4 * 48000);
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto v = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    return tone;
}

// The tone as a 32-bit float WAV (the samples the plug-in gets are the ones rendered below).
juce::File writeTone (const juce::File& folder, double rmsDb)
{
    const auto file = folder.getChildFile ("tone.wav");
    (void) host::writeWav (file, makeTone (rmsDb), 48000.0, 32);
    return file;
}

// The output left meter in the design: x 1252..1283, y 68..816; scale strip (13) and peak column
// (5) on its left, a 10 px clip lamp on top. Its well and its scale, as the meter lays them out.
struct OutputMeterScale
{
    explicit OutputMeterScale (float floorDb) : floor (floorDb) {}

    static constexpr float x = 1252.0f, y = 68.0f, height = 748.0f;
    static constexpr float wellX = x + 13.0f + 5.0f, wellW = 31.0f - 13.0f - 5.0f;
    static constexpr float wellY = y + 10.0f + 1.0f, wellH = height - 10.0f - 2.0f;
    static constexpr float columnX = x + 13.0f + 0.6f, columnTop = wellY, columnH = wellH;

    float segments() const { return 3.0f * static_cast<float> (static_cast<int> ((wellH - 2.0f) / 3.0f)); }
    float bottom() const { return wellY + wellH - 1.0f; }
    float proportion (float db) const { return std::clamp ((db - floor) / -floor, 0.0f, 1.0f); }
    float barRow (float db) const { return bottom() - proportion (db) * segments(); }
    float columnRow (float db) const { return columnTop + columnH - columnH * proportion (db); }
    float dbAtBarRow (float row) const { return floor + (bottom() - row) / segments() * -floor; }
    float dbAtColumnRow (float row) const { return floor + (columnTop + columnH - row) / columnH * -floor; }

    float floor;
};

float brightness (juce::Colour c) { return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()); }

// The bar's top edge in a column to a fraction of a pixel: the first row it touches, less the
// part of that row it leaves uncovered, measured against a fully covered row below.
float barTopEdge (const juce::Image& picture, int x, int from, int to)
{
    for (int y = from; y < to - 3; ++y)
    {
        const float here = brightness (picture.getPixelAt (x, y));
        if (here < 30.0f)
            continue;
        const float full = brightness (picture.getPixelAt (x, y + 3));
        return static_cast<float> (y) + 1.0f - std::clamp (here / std::max (full, 1.0f), 0.0f, 1.0f);
    }
    return -1.0f;
}

// The centre of the first mark from the top of a column (the held-peak mark of the peak column).
float firstMarkCentre (const juce::Image& picture, int x, int from, int to)
{
    float weight = 0.0f, moment = 0.0f;
    for (int y = from; y < to; ++y)
    {
        const float b = brightness (picture.getPixelAt (x, y));
        if (b > 20.0f)
        {
            weight += b;
            moment += b * (static_cast<float> (y) + 0.5f);
        }
        else if (weight > 0.0f)
            break;
    }
    return weight > 0.0f ? moment / weight : -1.0f;
}

class HostedEditorMeters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! host::hasDisplay())
            GTEST_SKIP() << "needs a display (scripts/test.sh starts a virtual one)";
        ASSERT_TRUE (hosttest::hostTool().existsAsFile());
        folder = juce::File::createTempFile ("sorbel-editor-meters");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (HostedEditorMeters, TheDemoProgrammeMovesTheInputAndOutputMeters)
{
    const auto shot = takeScreenshot (folder, { "--seconds", "2" });
    ASSERT_EQ (shot.exitCode, 0) << shot.output;
    ASSERT_TRUE (shot.picture.isValid());
    if (shot.picture.getWidth() != hosttest::designWidth)
        GTEST_SKIP() << "the display does not hold the design size";

    // Silence leaves every bar empty: a bar in each of the four meters' wells shows the audio.
    for (const int x : { 30, 43, 1276, 1289 })
        EXPECT_GE (barTopEdge (shot.picture, x, 80, 812), 0.0f) << "x " << x;
}

TEST_F (HostedEditorMeters, TheOutputMeterReadsTheShortTermLoudnessAndTheSamplePeakOfTheOutput)
{
#if ! SORBEL_HAVE_EBUR128
    GTEST_SKIP() << "needs libebur128 (Debian libebur128-dev, see scripts/setup.sh) as the independent loudness meter";
#else
    // The plug-in's own output of the tone, played as the screenshot plays it (real time).
    const double rmsDb = -20.0;
    auto plugin = hosttest::loadSorbel();
    ASSERT_NE (plugin, nullptr);
    host::RenderSettings settings;
    settings.offline = false;
    juce::AudioBuffer<float> looped (2, 3 * 4 * 48000);
    const auto tone = makeTone (rmsDb);
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 2; ++ch)
            looped.copyFrom (ch, k * tone.getNumSamples(), tone, ch, 0, tone.getNumSamples());
    const auto output = host::render (*plugin, looped, settings).output;
    plugin.reset();
    ASSERT_EQ (output.getNumChannels(), 2);

    // The independent measurement: libebur128's short-term loudness of the last 3 s, and the
    // sample peak of the left channel after the first second.
    auto* state = ebur128_init (2, 48000, EBUR128_MODE_S);
    ASSERT_NE (state, nullptr);
    std::vector<float> interleaved (static_cast<size_t> (output.getNumSamples()) * 2);
    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[static_cast<size_t> (i * 2 + ch)] = output.getSample (ch, i);
    ASSERT_EQ (ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (output.getNumSamples())), EBUR128_SUCCESS);
    double shortTerm = 0.0;
    ASSERT_EQ (ebur128_loudness_shortterm (state, &shortTerm), EBUR128_SUCCESS);
    ebur128_destroy (&state);
    const float samplePeakDb = juce::Decibels::gainToDecibels (output.getMagnitude (0, 48000, output.getNumSamples() - 48000));

    const auto tonePath = writeTone (folder, rmsDb).getFullPathName();
    struct Case { const char* scale; float floor; };
    for (const Case c : { Case { "5", -36.0f }, Case { "0", -60.0f } })
    {
        const auto shot = takeScreenshot (folder, { "--in", tonePath, "--seconds", "4", "--meter-scale", c.scale });
        ASSERT_EQ (shot.exitCode, 0) << shot.output;
        ASSERT_TRUE (shot.picture.isValid());
        if (shot.picture.getWidth() != hosttest::designWidth)
            GTEST_SKIP() << "the display does not hold the design size";
        const OutputMeterScale scale (c.floor);

        if (c.floor == -36.0f)
        {
            // LUFS: the bar shows the short-term loudness.
            const float top = barTopEdge (shot.picture, static_cast<int> (scale.wellX + scale.wellW / 2.0f),
                                          static_cast<int> (scale.wellY) + 1, static_cast<int> (scale.bottom()));
            ASSERT_GT (top, 0.0f) << "no bar";
            EXPECT_NEAR (scale.dbAtBarRow (top), shortTerm, 0.1) << "bar top at row " << top;
            std::cout << "LUFS bar " << scale.dbAtBarRow (top) << ", libebur128 short-term " << shortTerm << "\n";
        }
        else
        {
            // PEAK: the held-peak mark of the peak column sits at the output's sample peak.
            const float mark = firstMarkCentre (shot.picture, static_cast<int> (scale.columnX + 2.0f), static_cast<int> (scale.columnTop),
                                                static_cast<int> (scale.columnTop + scale.columnH));
            ASSERT_GT (mark, 0.0f) << "no held peak";
            EXPECT_NEAR (scale.dbAtColumnRow (mark), samplePeakDb, 0.1) << "mark at row " << mark;
            std::cout << "PEAK hold " << scale.dbAtColumnRow (mark) << ", sample peak " << samplePeakDb << "\n";
        }
    }
#endif
}

TEST_F (HostedEditorMeters, AToneOfMinus6dBRmsReadsMinus6OnTheInputMetersWithinAPixel)
{
    const auto shot = takeScreenshot (folder, { "--in", writeTone (folder, -6.0).getFullPathName(), "--seconds", "2", "--meter-scale", "1" });
    ASSERT_EQ (shot.exitCode, 0) << shot.output;
    ASSERT_TRUE (shot.picture.isValid());
    if (shot.picture.getWidth() != hosttest::designWidth)
        GTEST_SKIP() << "the display does not hold the design size";

    // The input meters sit at x 6..37 and 37..68, y 78..816 of the design, mirrored: the left
    // one's well at 24..37, the right one's at 37..50; no clip lamp, so the well starts a pixel
    // below the top. RMS spans 60 dB at zoom 1.
    const float wellY = 79.0f, wellH = 736.0f;
    const float segments = 3.0f * static_cast<float> (static_cast<int> ((wellH - 2.0f) / 3.0f));
    const float expected = wellY + wellH - 1.0f - (60.0f - 6.0f) / 60.0f * segments;
    for (const int x : { 30, 43 })
    {
        const float top = barTopEdge (shot.picture, x, 80, 814);
        ASSERT_GE (top, 0.0f) << "no bar in the column at x " << x;
        EXPECT_NEAR (top, expected, 1.0f) << "x " << x;
    }
}
