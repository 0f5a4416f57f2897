/*
 * Runs the built command line host as a child process and checks its exit code, the text it prints
 * and the files it writes. Each test hands an argument list to runTool and asserts on the ToolRun
 * that comes back, writing its files into the fixture's temporary folder. The tests expect 0 for
 * success, 1 where the work itself failed and 2 for a command line that was refused. The
 * screenshot tests that expect a picture need an X display: one uses this process's display and
 * opens the same editor here to compare sizes, the other starts a server of its own and lends it
 * to the child through DISPLAY.
 */
#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "host/AudioFiles.h"
#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/ViewSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace sorbel;

// Counted from the end of the child's output, since runTool reads that to its end before it waits.
constexpr int toolTimeoutMs = 120000;

struct ToolRun
{
    // Stays -1 when the tool could not be started or was killed at the timeout, so it matches none
    // of the exit codes the tests expect.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Blocks until the child has ended or been killed. Failures to start are reported through the
// returned output, so a test that prints it shows the reason.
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

    // Read before waiting: a child that fills the pipe stops until someone empties it, so waiting
    // first could stall a talkative run until the timeout.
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
        // A fatal failure in SetUp keeps the test body from running, so a tool that was not built
        // gives one clear message per test.
        ASSERT_TRUE (hosttest::hostTool().existsAsFile()) << hosttest::hostTool().getFullPathName();
        // createTempFile only picks an unused name; the folder does not exist until
        // createDirectory makes it.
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

// Two seconds at 44100 Hz are 88200 samples, which 333 does not divide: 264 blocks give 87912 and
// 265 give 88245. The exact length therefore shows that the file is not rounded to whole blocks.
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
    // A silent file would have the right length and format too; the peak must exceed 0.01, which
    // is -40 dB below full scale.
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

// Saving and loading are separate processes, so the changed value can only travel through the
// state file. The count of 1 also shows that no other parameter moved on the way.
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

// The folder has the layout of a Linux VST3 bundle, but its shared object is plain text, so a
// check that the path exists is not enough to catch it.
TEST_F (HostTool, FolderThatIsNoBundleFailsWithAMessage)
{
    const auto fake = folder.getChildFile ("Fake.vst3");
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a shared object"));

    const auto run = runTool ({ "info", fake.getFullPathName() });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("sorbel-host:")) << run.output;
}

// One mistake per line: no output file, a block size that is no number, an unknown command and an
// unknown option.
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
    // The failed assignment must stop the run before an output file is left behind.
    EXPECT_FALSE (out.exists());
}
TEST_F (HostTool, ScreenshotWritesTheEditorAtItsSizeAsAHostOpensIt)
{
    if (! host::hasDisplay())
        GTEST_SKIP() << "needs a display (scripts/test.sh starts a virtual one)";

    const auto out = folder.getChildFile ("editor.png");
    const auto run = runTool ({ "screenshot", bundle(), "--out", out.getFullPathName(), "--zoom", "1.0", "--seconds", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The audio played while the editor was open: about 94 blocks of 512 in the second after the
    // editor's first drawing, at 48 kHz (a loaded machine may lose a few).
    const auto played = run.output.fromFirstOccurrenceOf (" Hz: ", false, false).getIntValue();
    // getIntValue gives 0 when the text is missing, so this also fails if the tool stops printing
    // the count.
    EXPECT_GT (played, 0) << run.output;
#if ! defined(SORBEL_SANITIZER_BUILD) // sanitized code cannot keep up with real time
    EXPECT_GE (played, 60) << run.output;
#endif
    // 200 blocks are about 2.1 seconds of audio, so a tool that played as fast as it could instead
    // of in real time would exceed this.
    EXPECT_LE (played, 200) << run.output;

    const auto picture = juce::ImageFileFormat::loadFrom (out);
    ASSERT_TRUE (picture.isValid()) << out.getFullPathName() << " is no picture";

    // The size the editor takes in a host's window with the same stored zoom, on this display.
    auto plugin = hosttest::loadSorbel();
    ASSERT_NE (plugin, nullptr);
    // Stored before the window is made, so that the editor opens with this zoom.
    ASSERT_TRUE (host::storeViewSettings (*plugin, { 1.0, {}, {}, {} }).wasOk());
    juce::Rectangle<int> opened;
    {
        host::EditorWindow window (*plugin);
        ASSERT_TRUE (window.isOpen());
        host::runMessageLoopFor (300);
        // Copied out here because the editor is not available once the window goes at the end of
        // this scope.
        opened = window.getEditor()->getLocalBounds();
    }

    EXPECT_EQ (picture.getWidth(), opened.getWidth());
    EXPECT_EQ (picture.getHeight(), opened.getHeight());

    // At a stored zoom of 1.0 the editor opens at its design size wherever the display holds it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    if (hosttest::screenFitScale (display->userArea) >= 1.0)
    {
        EXPECT_EQ (picture.getWidth(), hosttest::designWidth);
        EXPECT_EQ (picture.getHeight(), hosttest::designHeight);
    }

    EXPECT_GE (hosttest::distinctColours (picture), hosttest::drawnEditorColours) << "the picture is a blank window";
}

// An X display of its own with nothing else on it, no window manager in particular: a fresh Xvfb,
// stopped (and waited for) when this goes.
class BareDisplay
{
public:
    BareDisplay()
    {
        // The random start between 400 and 499 makes it unlikely that test runs side by side try
        // the same number; the search then goes up to 599.
        for (int n = 400 + juce::Random::getSystemRandom().nextInt (100); n < 600 && name.isEmpty(); ++n)
        {
            if (juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
                continue;

            const auto display = ":" + juce::String (n);
            const char* argv[] = { "Xvfb", display.toRawUTF8(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr };
            // A result other than 0 means no process was started, for example because Xvfb is not
            // installed. Another number would not help, so the name stays empty and the caller
            // skips.
            if (posix_spawnp (&server, "Xvfb", nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
                return;

            // The server needs time before it accepts connections: up to 100 tries 50 ms apart,
            // about five seconds. A connection that opens is the sign that it is ready.
            for (int tries = 0; tries < 100 && name.isEmpty(); ++tries)
            {
                if (auto* connection = XOpenDisplay (display.toRawUTF8()))
                {
                    XCloseDisplay (connection);
                    name = display;
                    break;
                }
                int status = 0;
                // WNOHANG returns 0 while the server still runs and its process id once it has
                // ended, which also reaps it.
                if (waitpid (server, &status, WNOHANG) == server) // it gave up (the number was taken)
                {
                    // The reaped id may be given to another process, so stop() must not signal it.
                    server = 0;
                    break;
                }
                juce::Thread::sleep (50);
            }
            if (name.isEmpty())
                stop();
        }
    }

    ~BareDisplay() { stop(); }

    // ":N", or empty when no server could be started.
    const juce::String& getName() const noexcept { return name; }

private:
    void stop()
    {
        // The guard matters: kill with process id 0 would signal this process's whole group. It
        // also makes a second call harmless.
        if (server > 0)
        {
            kill (server, SIGTERM);
            int status = 0;
            waitpid (server, &status, 0);
        }
        server = 0;
    }

    pid_t server = 0;
    juce::String name;
};

// Runs the tool with DISPLAY naming another display; this process keeps its own.
ToolRun runToolOn (const juce::String& display, const juce::StringArray& arguments)
{
    // Copied, since setenv may invalidate the pointer getenv returned. An unset variable becomes
    // an empty string and is unset again below.
    const juce::String previous (std::getenv ("DISPLAY"));
    // The child takes its environment when it starts, and runTool returns after it is done, so the
    // old value can be put back right afterwards.
    setenv ("DISPLAY", display.toRawUTF8(), 1);
    const auto run = runTool (arguments);
    if (previous.isEmpty())
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", previous.toRawUTF8(), 1);
    return run;
}

// A display without a window manager lacks the atoms JUCE's windows look up only if they exist;
// setting properties through them is an X error, which must not end the host.
TEST_F (HostTool, ScreenshotWorksOnADisplayWithoutAWindowManager)
{
    const BareDisplay display;
    if (display.getName().isEmpty())
        GTEST_SKIP() << "no Xvfb to start";

    const auto out = folder.getChildFile ("bare.png");
    const auto run = runToolOn (display.getName(), { "screenshot", bundle(), "--out", out.getFullPathName(), "--zoom", "1.0", "--seconds", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto picture = juce::ImageFileFormat::loadFrom (out);
    ASSERT_TRUE (picture.isValid()) << out.getFullPathName() << " is no picture";
    juce::FileInputStream written (out);
    // loadFrom recognises a picture by its content, not its name, so only this check tells a PNG
    // from another format saved under the same name.
    EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (written)) << "written as PNG";
    // BareDisplay fixes the screen at 1920x1080, so the design size is expected here without the
    // fit check used on the allotted display.
    EXPECT_EQ (picture.getWidth(), hosttest::designWidth);
    EXPECT_EQ (picture.getHeight(), hosttest::designHeight);
    EXPECT_GE (hosttest::distinctColours (picture), hosttest::drawnEditorColours) << "the picture is a blank window";
}

// There is no display check here: the arguments must be refused with 2 whether or not a display
// exists, and before a picture is written.
TEST_F (HostTool, ScreenshotRefusesAZoomOutsideTheEditorsRangeAndAnOutputThatIsNoPng)
{
    const auto out = folder.getChildFile ("editor.png").getFullPathName();

    EXPECT_EQ (runTool ({ "screenshot", bundle(), "--out", out, "--zoom", "2.5" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "screenshot", bundle(), "--out", out, "--skin", "6" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "screenshot", bundle(), "--out", out, "--skin", "1.5" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "screenshot", bundle(), "--out", folder.getChildFile ("editor.wav").getFullPathName() }).exitCode, 2);
    EXPECT_FALSE (folder.getChildFile ("editor.png").exists());
}
} // namespace
