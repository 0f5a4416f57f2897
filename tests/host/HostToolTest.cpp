#include "HostedSorbel.h"

#include "host/AudioFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

constexpr int toolTimeoutMs = 120000;

struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

ToolRun runTool (const juce::StringArray& arguments)
{
    juce::StringArray commandLine { hosttest::hostTool().getFullPathName() };
    commandLine.addArray (arguments);

    juce::ChildProcess process;
    ToolRun run;

    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "could not start " + commandLine[0];
        return run;
    }

    run.output = process.readAllProcessOutput();

    if (process.waitForProcessToFinish (toolTimeoutMs))
        run.exitCode = static_cast<int> (process.getExitCode());
    else
        process.kill();

    return run;
}

class HostTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (hosttest::hostTool().existsAsFile()) << hosttest::hostTool().getFullPathName();
        folder = juce::File::createTempFile ("sorbel-host-tool");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
    }

    juce::String bundle() const
    {
        return hosttest::bundle().getFullPathName();
    }

    juce::File folder;
};

TEST_F (HostTool, RendersTheDemoProgrammeToAWavOfTheRequestedLength)
{
    const auto out = folder.getChildFile ("demo.wav");
    const auto run = runTool ({ "render", bundle(), "--out", out.getFullPathName(), "--seconds", "2",
                                "--rate", "44100", "--block", "333", "--realtime" });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("peak")) << run.output;

    host::AudioFile written;
    const auto read = host::readAudioFile (out, written);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_EQ (written.sampleRate, 44100.0);
    EXPECT_EQ (written.samples.getNumChannels(), 2);
    EXPECT_EQ (written.samples.getNumSamples(), 88200);
    EXPECT_GT (written.samples.getMagnitude (0, written.samples.getNumSamples()), 0.01f);
}

TEST_F (HostTool, InfoDescribesTheBundle)
{
    const auto run = runTool ({ "info", bundle() });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("name\tSORBEL\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("parameters\t200\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("\tBypass\t")) << run.output;
}

TEST_F (HostTool, SavedStateReportsTheChangedParameterWhenLoaded)
{
    const auto state = folder.getChildFile ("opto.state").getFullPathName();

    const auto save = runTool ({ "save-state", bundle(), state, "--set", "Comp Mode=OPTO" });
    ASSERT_EQ (save.exitCode, 0) << save.output;

    const auto load = runTool ({ "load-state", bundle(), state });
    ASSERT_EQ (load.exitCode, 0) << load.output;
    EXPECT_TRUE (load.output.contains ("\tComp Mode\tOPTO\t(default BUS)")) << load.output;
    EXPECT_TRUE (load.output.contains ("1 of 200 parameters differ from their defaults")) << load.output;
}

TEST_F (HostTool, MissingBundleFailsWithAMessage)
{
    const auto run = runTool ({ "info", folder.getChildFile ("missing.vst3").getFullPathName() });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("no such bundle")) << run.output;
}

TEST_F (HostTool, FolderThatIsNoBundleFailsWithAMessage)
{
    const auto fake = folder.getChildFile ("Fake.vst3");
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a shared object"));

    const auto run = runTool ({ "info", fake.getFullPathName() });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("sorbel-host:")) << run.output;
}

TEST_F (HostTool, BadCommandLinesAreUsageErrors)
{
    EXPECT_EQ (runTool ({ "render", bundle() }).exitCode, 2);
    EXPECT_EQ (runTool ({ "render", bundle(), "--out", "x.wav", "--block", "zero" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "frobnicate" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "info", bundle(), "--colour" }).exitCode, 2);
}

TEST_F (HostTool, UnknownParameterIsAnError)
{
    const auto out = folder.getChildFile ("never.wav");
    const auto run = runTool ({ "render", bundle(), "--out", out.getFullPathName(), "--seconds", "0.1",
                                "--set", "No Such Knob=1" });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("no parameter named")) << run.output;
    EXPECT_FALSE (out.exists());
}
} // namespace
