// The editor's meters through the built VST3, in the test host's screenshot: with audio playing
// the input meters and the units' trim strips show it, and a tone whose RMS is -6 dBFS puts the
// input meter's bar top where the meter's scale has -6 dB, within a pixel.

#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "host/AudioFiles.h"
#include "host/EditorWindow.h"

#include <gtest/gtest.h>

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

// A stereo 997 Hz sine of the given RMS level, 4 s at 48 kHz, as a 24-bit WAV.
juce::File writeTone (const juce::File& folder, double rmsDb)
{
    const auto file = folder.getChildFile ("tone.wav");
    juce::AudioBuffer<float> tone (2, 4 * 48000);
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto v = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    (void) host::writeWav (file, tone, 48000.0, 24);
    return file;
}

bool isBarGreen (juce::Colour c)
{
    // The level bar's colour in the Vivid skin, 0xff14b080.
    return std::abs (c.getRed() - 0x14) < 24 && std::abs (c.getGreen() - 0xb0) < 24 && std::abs (c.getBlue() - 0x80) < 24;
}

// The first row of the column, from the top of the meter's bar area down, that shows the level
// bar's colour fully; -1 when none does.
int firstBarRow (const juce::Image& picture, int x, int top, int bottom)
{
    for (int y = top; y < bottom; ++y)
        if (isBarGreen (picture.getPixelAt (x, y)))
            return y;
    return -1;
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

TEST_F (HostedEditorMeters, AToneOfMinus6dBRmsReadsMinus6OnTheInputMeterWithinAPixel)
{
    const auto shot = takeScreenshot (folder, { "--in", writeTone (folder, -6.0).getFullPathName(), "--seconds", "2" });
    ASSERT_EQ (shot.exitCode, 0) << shot.output;
    ASSERT_TRUE (shot.picture.isValid());
    if (shot.picture.getWidth() != hosttest::designWidth)
        GTEST_SKIP() << "the display does not hold the design size";

    // The input meters sit at x 6..37 and 37..68, y 78..816 of the design; the bar area is the
    // meter less 3 units at the sides and 2 at top and bottom, and spans 60 dB at zoom 1.
    const float barTop = 78.0f + 2.0f, barHeight = 738.0f - 4.0f;
    const float expected = barTop + (1.0f - (60.0f - 6.0f) / 60.0f) * barHeight;
    for (const int x : { 21, 52 })
    {
        const int row = firstBarRow (shot.picture, x, 80, 816);
        ASSERT_GE (row, 0) << "no bar in the column at x " << x;
        EXPECT_NEAR (static_cast<float> (row), expected, 1.0f) << "x " << x;
    }
}

TEST_F (HostedEditorMeters, TheDemoProgrammeMovesTheInputAndOutputMeters)
{
    const auto shot = takeScreenshot (folder, { "--seconds", "2" });
    ASSERT_EQ (shot.exitCode, 0) << shot.output;
    ASSERT_TRUE (shot.picture.isValid());
    if (shot.picture.getWidth() != hosttest::designWidth)
        GTEST_SKIP() << "the display does not hold the design size";

    // Silence leaves every bar empty: a bar in each of the four meters shows the audio.
    for (const int x : { 21, 52, 1267, 1298 })
        EXPECT_GE (firstBarRow (shot.picture, x, 70, 816), 0) << "x " << x;
}
