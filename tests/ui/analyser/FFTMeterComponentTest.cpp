#include "diagnostics/EventLog.h"
#include "dsp/fft/SorbelFftwFFT.h"
#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <fstream>
#include <sstream>

using namespace sorbel;

namespace
{
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessages;
using sorbel::test::pumpMessagesFor;

struct Analyser
{
    explicit Analyser (int width = 876, int height = 420)
    {
        analyser = std::make_unique<FFTMeterComponent> (processor, processor.getValueTreeState());
        analyser->setSize (width, height);
    }

    ~Analyser()
    {
        window.reset();
        analyser.reset();
        processor.stopMainQueueProbe();
    }

    void show()
    {
        window = std::make_unique<sorbel::test::DesktopHost> (*analyser);
        pumpMessagesFor (200);
    }

    // The restore finished (as the processor's state read does) and the analyser shown.
    FFTMeterComponent& showRestored()
    {
        analyser->finishSettingsRestore();
        show();
        return *analyser;
    }

    MasteringChainProcessor processor;
    std::unique_ptr<FFTMeterComponent> analyser;
    std::unique_ptr<sorbel::test::DesktopHost> window;
};

bool logHas (const juce::String& line)
{
    for (const auto& l : getEventLog().getLines())
        if (l.endsWith (line))
            return true;
    return false;
}

int logCount (const juce::String& line)
{
    int n = 0;
    for (const auto& l : getEventLog().getLines())
        if (l.endsWith (line))
            ++n;
    return n;
}

// The threads of this process whose name starts with the text, and their CPU time in clock ticks.
struct ThreadInfo
{
    int count = 0;
    long ticks = 0;
};

ThreadInfo threadsNamed (const std::string& prefix)
{
    ThreadInfo info;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            const std::string base = std::string ("/proc/self/task/") + entry->d_name;
            std::ifstream comm (base + "/comm");
            std::string name;
            std::getline (comm, name);
            if (name.rfind (prefix, 0) != 0)
                continue;
            ++info.count;
            std::ifstream stat (base + "/stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            std::istringstream fields (text.substr (text.rfind (')') + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i)
            {
                if (i == 14)
                    utime = std::stol (field);
                if (i == 15)
                    stime = std::stol (field);
            }
            info.ticks += utime + stime;
        }
        closedir (dir);
    }
    return info;
}

bool waitFor (const std::function<bool()>& condition, int ms = 3000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return true;
        pumpMessagesFor (10);
    }
    return condition();
}

// Pushes a test programme into the processor's analysis feed: a tone and a falling noise floor.
void feedProgramme (MasteringChainProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 480);
    juce::Random random (7);
    static long n = 0;
    for (int block = 0; block < static_cast<int> (seconds * 100); ++block)
    {
        for (int i = 0; i < 480; ++i, ++n)
        {
            const double t = static_cast<double> (n) / 48000.0;
            const auto v = static_cast<float> (0.3 * std::sin (2 * 3.14159265358979 * 1000.0 * t)
                                               + 0.05 * std::sin (2 * 3.14159265358979 * 110.0 * t)
                                               + 0.02 * (random.nextFloat() * 2.0f - 1.0f));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.getAnalyserFeed().push (0, buffer, 480, 48000.0, false);
        processor.getAnalyserFeed().push (1, buffer, 480, 48000.0, false);
    }
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// The 1 kHz grid line: x = 28 + plotWidth * ln(100) / ln(4800) (10 Hz .. 48 kHz), drawn in
// 0xff353c46 at alpha 0.4 over the black plot; probed at a level between the -12 and -18 dB lines.
void expectOneKilohertzLine (const juce::Image& image, int width, int height, const char* what)
{
    const double plotWidth = width - 56, plotHeight = height - 48;
    const int x = static_cast<int> (28.0 + 0.5433 * plotWidth);
    const int y = static_cast<int> (26.0 + (12.0 + 15.0) / 132.0 * plotHeight);
    const auto alpha = juce::roundToInt (0.4f * 255.0f) / 255.0f;
    const auto line = juce::Colours::black.interpolatedWith (juce::Colour (0xff353c46), alpha);
    EXPECT_LE (channelDistance (image.getPixelAt (x, y), line), 3) << what << " at x " << x;
    EXPECT_LE (channelDistance (image.getPixelAt (x + 4, y), juce::Colours::black), 3) << what;
    EXPECT_LE (channelDistance (image.getPixelAt (x - 4, y), juce::Colours::black), 3) << what;
}
} // namespace

//==================================================================================================
TEST (FFTMeterSettings, SettersClampAndShowTheirTexts)
{
    Analyser a;
    auto& m = *a.analyser;

    struct TiltCase { int index; float value; const char* text; };
    for (const auto& c : { TiltCase { -3, -4.5f, "-4.5" }, TiltCase { 2, -1.5f, "-1.5" }, TiltCase { 3, 0.0f, "FLAT" },
                           TiltCase { 12, 6.0f, "+6.0" }, TiltCase { 4, 1.5f, "+1.5" } })
    {
        m.setTilt (c.index);
        EXPECT_FLOAT_EQ (m.tilt.load(), c.value) << c.index;
        EXPECT_EQ (m.getTiltButton().getButtonText(), c.text) << c.index;
        EXPECT_EQ (m.getTiltIndex(), std::clamp (c.index, 0, 7));
    }

    struct ReadoutCase { int index; int stored; const char* text; };
    for (const auto& c : { ReadoutCase { -5, -1, "OFF" }, ReadoutCase { -1, -1, "OFF" }, ReadoutCase { 0, 0, "Medium" },
                           ReadoutCase { 2, 2, "X-Large" }, ReadoutCase { 9, 3, "XX-Large" } })
    {
        m.setReadoutSize (c.index);
        EXPECT_EQ (m.readoutSize.load(), c.stored);
        EXPECT_EQ (m.getReadoutButton().getButtonText(), c.text);
    }

    // MAX H seeds the peak trace at once (no worker runs the analysis here); RESET clears it.
    m.setSourceMode (9);
    EXPECT_EQ (m.sourceMode.load(), 4);
    EXPECT_TRUE (m.isPeakValid());
    m.resetView();
    EXPECT_FALSE (m.isPeakValid());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (m.getSourceButton (i).getToggleState(), i == 4);

    // TIPS with the value it already has changes nothing (no new frame).
    const auto salt = m.viewSalt.load();
    m.setTipsOn (true);
    EXPECT_EQ (m.viewSalt.load(), salt);
    m.setTipsOn (false);
    EXPECT_NE (m.viewSalt.load(), salt);
    EXPECT_FALSE (m.getControlRow().tipsButton.getToggleState());
}

TEST (FFTMeterSettings, BothTransformsRunOnTheProgramsFftEngine)
{
    Analyser a;
    const auto before = sorbel::fftEngineInstancesCreated();
    FFTMeterComponent second (a.processor, a.processor.getValueTreeState());
    EXPECT_EQ (sorbel::fftEngineInstancesCreated() - before, 2);
}

TEST (FFTMeterSettings, ViewStateIsClampedAndAnUnusableStoredViewFallsBack)
{
    Analyser a;
    auto& m = *a.analyser;
    using VS = FFTMeterComponent::ViewState;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { VS in; VS out; const char* floorText; };
    const Case cases[] = {
        { { 0.0f, 5.0f, 0.0f, 1.0f, 0 }, { 1.0f, 5.0f, 0.0f, 1.0f, 0 }, "-120" },
        { { 30000.0f, 20000.0f, 0.0f, 1.0f, 0 }, { 30000.0f, 30001.0f, 0.0f, 1.0f, 0 }, "-120" },
        { { 20.0f, 90000.0f, 3.0f, 0.01f, 7 }, { 20.0f, 48000.0f, 3.0f, 0.05f, 3 }, "N FLOOR" },
        { { 20.0f, 20000.0f, -6.0f, 3.0f, -2 }, { 20.0f, 20000.0f, -6.0f, 1.0f, 0 }, "-120" },
        { { 20.0f, 20000.0f, 0.0f, 0.5f, 2 }, { 20.0f, 20000.0f, 0.0f, 0.5f, 2 }, "-36" },
        // Non-finite values never reach the mapping: the built-in view instead.
        { { nan, 20000.0f, 0.0f, 0.5f, 2 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 }, "-120" },
        { { 20.0f, inf, 0.0f, 0.5f, 1 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 }, "-120" },
        { { 20.0f, 2000.0f, nan, 0.5f, 1 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 }, "-120" },
    };
    for (const auto& c : cases)
    {
        m.setViewState (c.in);
        const auto v = m.getViewState();
        EXPECT_FLOAT_EQ (v.fMin, c.out.fMin);
        EXPECT_FLOAT_EQ (v.fMax, c.out.fMax);
        EXPECT_FLOAT_EQ (v.dbOffset, c.out.dbOffset);
        EXPECT_FLOAT_EQ (v.dbSpan, c.out.dbSpan);
        EXPECT_EQ (v.rangeIndex, c.out.rangeIndex);
        EXPECT_EQ (m.getFloorButton().getButtonText(), c.floorText);
    }

    // A stored start-up view: used when usable (clamped), else the built-in view.
    struct Stored { VS stored; VS expected; };
    const Stored stored[] = {
        { { 20.0f, 20000.0f, -3.0f, 0.5f, 1 }, { 20.0f, 20000.0f, -3.0f, 0.5f, 1 } },
        { { 0.5f, 60000.0f, 0.0f, 2.0f, 9 }, { 1.0f, 48000.0f, 0.0f, 1.0f, 3 } },
        { { 5000.0f, 100.0f, 0.0f, 1.0f, 0 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 } },
        { { 5000.0f, 5000.0f, 0.0f, 1.0f, 0 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 } },
        { { nan, 100.0f, 0.0f, 1.0f, 0 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 } },
        { { 20.0f, 100.0f, 0.0f, inf, 0 }, { 10.0f, 48000.0f, 0.0f, 1.0f, 0 } },
    };
    for (const auto& s : stored)
    {
        m.onLoadStartupView = [s] (VS& v) { v = s.stored; return true; };
        m.resetView();
        const auto v = m.getViewState();
        EXPECT_FLOAT_EQ (v.fMin, s.expected.fMin);
        EXPECT_FLOAT_EQ (v.fMax, s.expected.fMax);
        EXPECT_FLOAT_EQ (v.dbOffset, s.expected.dbOffset);
        EXPECT_FLOAT_EQ (v.dbSpan, s.expected.dbSpan);
        EXPECT_EQ (v.rangeIndex, s.expected.rangeIndex);
    }

    // The shorter callback name is the same function.
    m.loadStartupView = nullptr;
    EXPECT_FALSE (static_cast<bool> (m.onLoadStartupView));
    m.resetView();
    EXPECT_FLOAT_EQ (m.getViewState().fMin, 10.0f);
}

TEST (FFTMeterSettings, TheEditorsRestoreStoresTheRestoredSettingsOnce)
{
    Analyser a;
    auto& m = *a.analyser;

    // What the editor's callback would store (the view state's analyser elements: source, on, resolution,
    // render, display priority, speed, readout size + 1, tilt).
    std::vector<std::array<int, 8>> stored;
    m.onSettingsChanged = [&] {
        stored.push_back ({ m.sourceMode.load(), m.analyserOn.load() ? 1 : 0, m.resolution.load(), m.engineChoice.load(),
                            m.displayPriority.load(), m.speedIndex.load(), m.readoutSize.load() + 1, m.getTiltIndex() });
    };

    // The editor's order: every setter of the restore runs before the message loop does.
    m.applySettings (2, false, 1);
    m.setEngineChoice (2);
    m.setDisplayPriority (1);
    m.speedIndex = 3;
    m.setReadoutSize (3 - 1);
    m.setTilt (6);
    EXPECT_TRUE (stored.empty()) << "a callback during the restore stores defaults of what is not restored yet";

    pumpMessages (50);
    ASSERT_EQ (stored.size(), 1u);
    const std::array<int, 8> expected { 2, 0, 1, 2, 1, 3, 3, 6 };
    EXPECT_EQ (stored[0], expected);

    // After the restore every change is stored at once.
    m.setSourceMode (1);
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored[1][0], 1);

    // A restore that asks for STANDARD while HIGH RES is active leaves HIGH RES.
    m.applySettings (0, true, 0);
    EXPECT_EQ (m.resolution.load(), 1);
}

TEST (FFTMeterRenderPath, EngineChoicesGiveTheirLogLinesAndStatusTexts)
{
    Analyser a;
    auto& m = *a.analyser;
    m.finishSettingsRestore();

    // Not on screen: the message thread renders.
    EXPECT_FALSE (m.isWorkerAttached());
    EXPECT_EQ (m.getEngineStatusText(), "CPU (AUTO) - no Metal GPU on this system");

    const auto before = logCount ("analyser engine choice -> GPU");
    m.setEngineChoice (1);
    EXPECT_EQ (logCount ("analyser engine choice -> GPU"), before + 1);
    EXPECT_EQ (m.getEngineStatusText(), "CPU - no Metal GPU on this system");
    m.setEngineChoice (1); // unchanged: no line
    EXPECT_EQ (logCount ("analyser engine choice -> GPU"), before + 1);

    m.setEngineChoice (7);
    EXPECT_EQ (m.engineChoice.load(), 3);
    EXPECT_TRUE (logHas ("analyser engine choice -> GPU+CPU"));
    m.setEngineChoice (2);
    EXPECT_EQ (m.getEngineStatusText(), "CPU - selected");
    EXPECT_TRUE (logHas ("analyser engine choice -> CPU"));

    const auto priorityLines = logCount ("display priority -> FRAME RATE");
    m.setDisplayPriority (5);
    EXPECT_EQ (m.displayPriority.load(), 1);
    EXPECT_EQ (logCount ("display priority -> FRAME RATE"), priorityLines + 1);
    m.setDisplayPriority (1);
    EXPECT_EQ (logCount ("display priority -> FRAME RATE"), priorityLines + 1);
    m.setDisplayPriority (0);
    EXPECT_TRUE (logHas ("display priority -> RESOLUTION"));
}

TEST (FFTMeterRenderPath, OnScreenTheWorkerRendersAndCpuHandsTheFramesBack)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = a.showRestored();

    // No GPU layer here: AUTO runs the worker without it.
    ASSERT_TRUE (m.isWorkerAttached());
    EXPECT_FALSE (m.isGpuAttached());
    EXPECT_EQ (m.getEngineStatusText(), "CPU worker thread (no GPU) (AUTO) - no Metal GPU on this system");
    EXPECT_EQ (threadsNamed ("SORBEL analyser").count, 1);

    // A second decision with everything in place changes nothing and logs nothing.
    const auto lines = getEventLog().getLines().size();
    m.updateRenderPath();
    EXPECT_EQ (getEventLog().getLines().size(), lines);

    m.setEngineChoice (2);
    EXPECT_FALSE (m.isWorkerAttached());
    EXPECT_EQ (m.getEngineStatusText(), "CPU - selected");

    // The message thread's frames draw their traces on the spectrum render thread.
    feedProgramme (a.processor, 0.5);
    ASSERT_TRUE (waitFor ([] { return threadsNamed ("SORBEL spectrum").count == 1; }));

    m.setEngineChoice (0);
    EXPECT_TRUE (m.isWorkerAttached());
}

// A finished frame is picked up at the window's next refresh, which paints right after its
// listeners: while the analyser's window refreshes, a frame posts no message of its own (each
// only woke the message thread to mark an area for that same paint). Off screen, where no
// refresh comes, it posts its repaint. Each frame is drawn just after a refresh (a probe of the
// test's own on the window), the way the worker's frames fall between refreshes.
TEST (FFTMeterRenderPath, AFrameWaitsForTheWindowsRefreshOnScreenAndPostsItsRepaintOffScreen)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = *a.analyser;
    m.finishSettingsRestore();
    feedProgramme (a.processor, 0.5);
    ASSERT_TRUE (m.drawWorkerFrame (1.0f));
    EXPECT_TRUE (m.isUpdatePending()) << "off screen: no refresh picks the frame up";
    m.cancelPendingUpdate();

    a.show();
    m.setEngineChoice (2); // frames drawn by the test on this thread, not by the worker
    ASSERT_FALSE (m.isWorkerAttached());
    int refreshes = 0;
    double refreshedMs = 0.0;
    const juce::VBlankAttachment probe (&m, [&] {
        ++refreshes;
        refreshedMs = sorbel::highResolutionMs();
    });
    int posted = 0, inTime = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        const int before = refreshes;
        ASSERT_TRUE (waitFor ([&] { return refreshes > before; }));
        feedProgramme (a.processor, 0.05); // new levels: every frame differs from the last
        m.cancelPendingUpdate();            // the message-thread path's own frames
        ASSERT_TRUE (m.drawWorkerFrame (1.0f));
        // A frame finished longer after the refresh than the refreshes' gap (as every frame is
        // under a race detector's slowdown) finds them stopped and rightly posts its own repaint.
        if (sorbel::highResolutionMs() - refreshedMs < 0.8 * sorbel::RefreshPickUp::gapMs)
        {
            ++inTime;
            posted += m.isUpdatePending() ? 1 : 0;
        }
    }
    EXPECT_LE (posted, 1) << "on screen the refresh picks the frames up";
#if ! defined(SORBEL_SANITIZER_BUILD) // every sanitizer slows the frames past the refreshes' gap
    EXPECT_GE (inTime, 3) << "frames drawn within the refreshes' gap";
#endif
    m.setEngineChoice (0);
}

TEST (FFTMeterRenderPath, DiagnosticsGiveTheirLinesBeforeAnyFrame)
{
    Analyser a;
    auto& m = *a.analyser;
    auto& state = a.processor.getValueTreeState();
    const auto v = [&] (const juce::String& id) { return state.getRawParameterValue (id)->load(); };
    const auto onOff = [&] (const juce::String& id) { return juce::String (v (id) > 0.5f ? "on" : "off"); };

    juce::StringArray expected;
    expected.add ("analyser resolution : STANDARD (8192)");
    expected.add ("engine choice       : AUTO");
    expected.add ("engine active       : CPU (AUTO) - no Metal GPU on this system");
    expected.add ("metal supported     : no");
    expected.add ("vblank interval     : 1000000000.00 ms (measured)");
    expected.add ("paint cost EMA      : 0.00 ms, quality tier 0   tier changes 0 / worst tier 0 / EMA worst 0.0 ms  no changes");
    expected.add ("tick rate           : 0.0 /s   (supply: vblank 0.0 /s, timer 0.0 /s, pump 0.0 /s)");
    expected.add ("present rate        : 0.0 /s   skipped 0.0 /s");
    expected.add ("snapshot cost EMA   : 0.00 ms   render scale 1.00   cycle 16.6 ms");
    expected.add ("over detail         : prep 0.00 / chrome 0.00 / accum 0.00 / bands 0.00 / eq 0.00 / misc 0.00 / readout 0.00 ms");
    expected.add ("eq config           : model " + juce::String ((int) v ("eq_model")) + "  HQ " + onOff ("eq_hq") + "  locut "
                  + onOff ("locut_en") + " " + juce::String (v ("locut_freq"), 0) + "Hz sl" + juce::String ((int) v ("locut_slope"))
                  + "  hicut " + onOff ("hicut_en") + " " + juce::String (v ("hicut_freq"), 0) + "Hz sl"
                  + juce::String ((int) v ("hicut_slope")));
    for (int b = 0; b < 5; ++b)
    {
        const juce::String i (b);
        expected.add ("  band " + i + (v ("eq_en" + i) > 0.5f ? " ON " : " off") + "  type " + juce::String ((int) v ("eq_type" + i))
                      + "  f " + juce::String (v ("eq_freq" + i), 0) + "  g " + juce::String (v ("eq_gain" + i), 1) + "  q "
                      + juce::String (v ("eq_q" + i), 2) + "  weight " + juce::String (v ("eq_wgt" + i), 2) + "  wmode "
                      + juce::String ((int) v ("eq_wmode" + i)));
    }
    expected.add ("eq curve            : rebuilds 0.0 /s   rebuild 0.00 ms   per-frame 0.00 (stroke 0.00 blit 0.00 fade 0/0 box 0x0 strips 0 -) ms   route mask 0x0");
    expected.add ("eq detail           : haze 0.00 / cut 0.00 / strings 0.00 / tails 0.00 ms");
    expected.add ("native stages       : mesh 0.00 / under 0.00 (0.0 up/s) / over 0.00 ms");

    juce::String text;
    m.appendDiagnostics (text);
    EXPECT_TRUE (text.endsWith ("\n"));
    juce::StringArray lines;
    lines.addLines (text.trimEnd());
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (m.appendDiagnostics(), text);

    m.setResolution (1);
    m.setEngineChoice (3);
    const auto second = m.appendDiagnostics();
    EXPECT_TRUE (second.startsWith ("analyser resolution : HIGH RES (16384)\nengine choice       : GPU+CPU\n"));
}

//==================================================================================================
TEST (FFTMeterThreads, HighResChosenWhileTheWorkerRunsIsStoredAndApplied)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = a.showRestored();
    ASSERT_TRUE (m.isWorkerAttached());

    int storedResolution = -1;
    m.onSettingsChanged = [&] { storedResolution = m.resolution.load(); };
    m.setResolution (1);
    EXPECT_EQ (storedResolution, 1);
    EXPECT_TRUE (waitFor ([&] { return m.getAppliedResolution() == 1; }));
}

TEST (FFTMeterThreads, ADegeneratePlotDoesNotKeepAThreadBusy)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const long ticksPerSecond = sysconf (_SC_CLK_TCK);
    for (int engine : { 2, 0 })
    {
        for (auto size : { juce::Point<int> (58, 50), juce::Point<int> (2, 2) })
        {
            Analyser a (size.x, size.y);
            auto& m = *a.analyser;
            m.finishSettingsRestore();
            m.setEngineChoice (engine);
            a.show();
            feedProgramme (a.processor, 0.3);
            pumpMessagesFor (300);

            const auto name = engine == 2 ? "SORBEL spectrum" : "SORBEL analyser";
            const auto before = threadsNamed (name).ticks;
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < 10; ++i)
            {
                feedProgramme (a.processor, 0.1);
                pumpMessagesFor (100);
            }
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
            const auto busy = static_cast<double> (threadsNamed (name).ticks - before) / ticksPerSecond / seconds;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
            // Instrumented, every frame costs several times its plain figure: the share says
            // nothing there (the run is for the sanitizer's reports).
            (void) busy;
#else
            EXPECT_LT (busy, 0.25) << name << " at " << size.x << "x" << size.y;
#endif
        }
    }
}

TEST (FFTMeterThreads, DestructionWaitsForAFrameInsteadOfKillingTheWorker)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = a.showRestored();
    ASSERT_TRUE (m.isWorkerAttached());

    // A frame that takes longer than any time-out a stop might use.
    m.injectedFrameDelayMs = 3500.0;
    feedProgramme (a.processor, 0.2);
    const auto frames = m.getWorkerFrameCount();
    ASSERT_TRUE (waitFor ([&] { return threadsNamed ("SORBEL analyser").ticks >= 0 && m.getWorkerFrameCount() == frames; }));
    juce::Thread::sleep (300); // well inside the slow frame now

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    a.window.reset();
    a.analyser.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_GT (waited, 2500.0) << "the worker was not waited for";
    // The worker's own function has returned by now; the system takes its thread's entry away a
    // moment later (on a busy machine after the destructor has returned).
    EXPECT_TRUE (waitFor ([] { return threadsNamed ("SORBEL analyser").count == 0; }, 1000)) << "the worker's thread is gone";
}

TEST (FFTMeterThreads, PaintNeverDrawsAFrameWhileTheWorkerDrawsOne)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = *a.analyser;
    m.finishSettingsRestore();
    m.injectedFrameDelayMs = 800.0;
    a.show();
    ASSERT_TRUE (m.isWorkerAttached());

    // The worker is inside its first frame (no finished frame yet): paint shows the background.
    juce::Thread::sleep (100);
    const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
    const int x = static_cast<int> (28.0 + 0.5433 * (m.getWidth() - 56));
    const int y = static_cast<int> (26.0 + 27.0 / 132.0 * (m.getHeight() - 48));
    EXPECT_EQ (m.getWorkerFrameCount(), 0);
    EXPECT_LE (channelDistance (image.getPixelAt (x, y), juce::Colours::black), 1);
    m.injectedFrameDelayMs = 0.0;
}

TEST (FFTMeterThreads, TheWorkerDrawsNoFrameThatNoPaintWillShowButKeepsAnalysing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    Analyser a;
    auto& m = a.showRestored();
    ASSERT_TRUE (m.isWorkerAttached());
    feedProgramme (a.processor, 0.3);
    ASSERT_TRUE (waitFor ([&] { return m.getFramesShown() > 0; }));

    // The message loop stands still (this thread is the message thread): nothing is painted, so
    // the worker draws at most the frame it was drawing and one per time-out, while the
    // programme goes on arriving and every pass analyses it. The stillness lasts at least 2.2 s
    // and until 60 passes have been held for paint (bounded), however slowly an instrumented
    // build makes its passes.
    const auto drawn = m.getWorkerFrameCount();
    const auto held = m.getPassesHeldForPaint();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto stillFor = [&] { return juce::Time::getMillisecondCounterHiRes() - start; };
    while (stillFor() < 30000.0 && (stillFor() < 2200.0 || m.getPassesHeldForPaint() - held < 60))
    {
        feedProgramme (a.processor, 0.01);
        juce::Thread::sleep (10);
    }
    const auto stillMs = stillFor();
    const auto passesHeld = m.getPassesHeldForPaint() - held;
    const auto drawnWhileStill = m.getWorkerFrameCount() - drawn;
    EXPECT_LE (drawnWhileStill, 2 + static_cast<int> (stillMs / 100.0)) << "frames drawn that no paint showed";
    EXPECT_GE (passesHeld, 60);
    // The tick rate of the last whole second, every second of it without a paint: the full pace,
    // or in an instrumented build (whose passes are slow) no slower than the stillness's passes
    // came on average, so the ticks did not fade while nothing was painted.
    const auto report = m.appendDiagnostics();
    const auto tickRate = report.fromFirstOccurrenceOf ("tick rate           : ", false, false).getDoubleValue();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    EXPECT_GT (tickRate, 0.5 * passesHeld * 1000.0 / stillMs) << report;
#else
    EXPECT_GT (tickRate, 40.0) << report;
#endif

    // Painted again, the frames come at the pace of the paints: ten of them come, however long a
    // slow (instrumented) build takes to paint ten.
    const auto shown = m.getFramesShown();
    const auto drawnBefore = m.getWorkerFrameCount();
    const auto tenShownAndDrawn = [&]
    {
        feedProgramme (a.processor, 0.01);
        return m.getFramesShown() - shown >= 10 && m.getWorkerFrameCount() - drawnBefore >= 10;
    };
    EXPECT_TRUE (waitFor (tenShownAndDrawn, 20000)) << m.getFramesShown() - shown << " shown, "
                                                   << m.getWorkerFrameCount() - drawnBefore << " drawn";
}

TEST (FFTMeterThreads, TheGovernorChangesTierUnderASlowPaint)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the governor answers to paint times, which an instrumented build multiplies";
#endif

    Analyser a;
    auto& m = *a.analyser;
    m.finishSettingsRestore();
    m.setEngineChoice (2); // the message thread paints
    a.show();

    m.injectedPaintDelayMs = 16.0;
    ASSERT_TRUE (waitFor ([&] { m.repaint(); return m.getQualityTier() == 1; }, 4000));
    EXPECT_EQ (m.getGovernor().getChangeCount(), 1);
    const auto diagnostics = m.appendDiagnostics();
    EXPECT_TRUE (diagnostics.contains ("quality tier 1   tier changes 1 / worst tier 1")) << diagnostics;
    EXPECT_TRUE (diagnostics.contains (" s ago")) << diagnostics;
    // The way back down depends on how fast this machine paints; the governor's own test covers it.
    m.injectedPaintDelayMs = 0.0;
}

//==================================================================================================
TEST (FFTMeterPlot, TheOneKilohertzGridLineSitsWhereTheMappingPutsIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    for (int engine : { 2, 0 }) // message thread, then worker frames
    {
        for (int width : { 876, 1100 })
        {
            Analyser a (width, 420);
            // The EQ off: band 3's node at its default 1 kHz would draw its hairline over the line.
            a.processor.getValueTreeState().getParameter ("eq_power")->setValueNotifyingHost (0.0f);
            auto& m = *a.analyser;
            m.finishSettingsRestore();
            m.setEngineChoice (engine);
            a.show();
            if (engine == 0)
            {
                ASSERT_TRUE (waitFor ([&] { return m.getWorkerFrameCount() > 0; }));
            }
            const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
            expectOneKilohertzLine (image, width, 420, engine == 0 ? "worker frame" : "message-thread frame");
        }
    }
}

TEST (FFTMeterPlot, EveryPaintCoversEachPixelAsAnOpaqueComponentMust)
{
    // The window paints nothing under an opaque component: a pixel its paint leaves out shows
    // whatever the window's buffer held. Painted over a transparent image, every pixel of every
    // paint path must come out opaque: before the first worker frame, from worker frames and
    // from the message thread's own frames.
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const auto uncovered = [] (FFTMeterComponent& m)
    {
        juce::Image image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
        {
            juce::Graphics g (image);
            m.paint (g);
        }
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 255)
                    ++count;
        return count;
    };

    for (int engine : { 0, 2 }) // worker frames, then the message thread's
    {
        Analyser a (900, 400);
        a.processor.setRateAndBufferSizeDetails (48000.0, 512);
        a.processor.prepareToPlay (48000.0, 512);
        auto& m = *a.analyser;
        ASSERT_TRUE (m.isOpaque());
        EXPECT_EQ (uncovered (m), 0) << "engine " << engine << ", before it is shown";
        m.finishSettingsRestore();
        m.setEngineChoice (engine);
        a.show();
        if (engine == 0)
        {
            ASSERT_TRUE (waitFor ([&] { return m.getWorkerFrameCount() > 0; }));
        }
        for (int i = 0; i < 6; ++i)
        {
            feedProgramme (a.processor, 0.05);
            pumpMessagesFor (50);
        }
        EXPECT_EQ (uncovered (m), 0) << "engine " << engine << ", with programme";
    }
}

TEST (FFTMeterPlot, FrequencyMappingAndFsHalfShade)
{
    Analyser a;
    auto& m = *a.analyser;
    // 10 Hz .. 48 kHz over 820 px: 1 kHz at 820 * ln 100 / ln 4800.
    EXPECT_NEAR (m.frequencyToX (1000.0f, 820.0f), 820.0 * std::log (100.0) / std::log (4800.0), 0.01);
    EXPECT_EQ (m.frequencyToX (1000.0f, 0.0f), 0.0f);
    EXPECT_NEAR (m.dbToY (-54.0f, 132.0f), 66.0f, 1e-3);
    EXPECT_EQ (m.dbToY (-500.0f, 132.0f), 132.0f);

    // The fs/2 shade: at 48 kHz from 24 kHz to the plot's right edge, darker than the plot left of it.
    a.processor.setRateAndBufferSizeDetails (48000.0, 512);
    a.processor.prepareToPlay (48000.0, 512);
    m.setSize (876, 420);
    const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
    const int xNyquist = static_cast<int> (28.0f + m.frequencyToX (24000.0f, 820.0f));
    const int y = 26 + 300;
    EXPECT_LT (image.getPixelAt (xNyquist + 10, 200).getBrightness(), 0.2f);
    // The dashed line is drawn on every other 3 px: some pixel of the column is lit.
    int lit = 0;
    for (int yy = 26; yy < 26 + 40; ++yy)
        if (channelDistance (image.getPixelAt (xNyquist, yy), juce::Colours::black) > 10)
            ++lit;
    EXPECT_GT (lit, 5);
    (void) y;
}

// The level mapping over zoomed, shifted views of every floor: the visible range starts at the
// floor's top plus the offset and spans the floor's full range times the vertical zoom. Expected
// offsets worked out by hand from the floors (+12..-120, +12..-72, +12..-36, -60..-150 dB).
TEST (FFTMeterPlot, LevelMappingFollowsTheVerticalZoomAndOffsetOfEveryFloor)
{
    struct Row
    {
        int rangeIndex;
        float dbOffset, dbSpan, db, plotHeight, expectedY;
    };
    const Row rows[] = {
        { 0, 0.0f, 0.5f, -21.0f, 132.0f, 66.0f },    // +12..-54
        { 0, 0.0f, 0.5f, -54.0f, 132.0f, 132.0f },   // the zoomed bottom
        { 0, 0.0f, 0.5f, -90.0f, 132.0f, 132.0f },   // below it: held at the plot's bottom
        { 0, -6.0f, 0.25f, -10.5f, 132.0f, 66.0f },  // +6..-27
        { 0, -6.0f, 0.25f, 6.0f, 132.0f, 0.0f },
        { 0, 10.0f, 0.75f, -17.0f, 396.0f, 156.0f }, // +22..-77: 39 dB of 99
        { 1, 0.0f, 0.5f, -9.0f, 84.0f, 42.0f },      // +12..-30
        { 1, -12.0f, 0.05f, -2.1f, 100.0f, 50.0f },  // 0..-4.2, the deepest zoom
        { 2, 0.0f, 0.25f, 9.0f, 120.0f, 30.0f },     // +12..0
        { 3, 10.0f, 0.1f, -54.5f, 90.0f, 45.0f },    // -50..-59
        { 3, -20.0f, 0.5f, -102.5f, 90.0f, 45.0f },  // -80..-125
    };
    Analyser a;
    auto& m = *a.analyser;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rangeIndex) + " offset " + juce::String (row.dbOffset) + " zoom " + juce::String (row.dbSpan)
                      + " at " + juce::String (row.db) + " dB");
        const sorbel::PlotView view { 10.0f, 48000.0f, row.dbOffset, row.dbSpan, row.rangeIndex };
        EXPECT_NEAR (sorbel::dbToY (view, row.db, row.plotHeight), row.expectedY, 1.0e-3);

        FFTMeterComponent::ViewState state;
        state.dbOffset = row.dbOffset;
        state.dbSpan = row.dbSpan;
        state.rangeIndex = row.rangeIndex;
        m.setViewState (state);
        EXPECT_NEAR (m.dbToY (row.db, row.plotHeight), row.expectedY, 1.0e-3) << "the analyser's own view";
    }

    // A zoom drag widens the span up to twice the floor's range.
    const sorbel::PlotView wide { 10.0f, 48000.0f, 0.0f, 2.0f, 0 };
    EXPECT_NEAR (sorbel::dbToY (wide, -120.0f, 264.0f), 132.0f, 1.0e-3);
}

TEST (FFTMeterPlot, RendersInEverySkin)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    MasteringLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    std::vector<juce::Image> shots;
    for (int skin = 0; skin < sorbel::numThemes; ++skin)
    {
        lookAndFeel.setTheme (skin);
        sorbel::test::paintOnThisThreadIn (skin); // no editor: the test thread paints in the skin
        Analyser a (1100, 460);
        a.processor.setRateAndBufferSizeDetails (48000.0, 512);
        a.processor.prepareToPlay (48000.0, 512);
        auto& m = *a.analyser;
        m.setSkin (skin); // its render threads paint in the skin an editor would give them
        m.finishSettingsRestore();
        a.show();
        m.speedIndex = 1;
        for (int i = 0; i < 20; ++i)
        {
            feedProgramme (a.processor, 0.05);
            pumpMessagesFor (50);
        }
        shots.push_back (m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f));
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("sorbel-analyser-" + sorbel::themeName (skin).toLowerCase() + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (shots.back(), stream);

        // The 1 kHz tone stands out of the plot near the top, in the trace colour, not black.
        const int x = static_cast<int> (28.0f + m.frequencyToX (1000.0f, 1100.0f - 56.0f));
        int lit = 0;
        for (int y = 26; y < 26 + 140; ++y)
            if (shots.back().getPixelAt (x, y).getBrightness() > 0.3f)
                ++lit;
        EXPECT_GT (lit, 3) << sorbel::themeName (skin);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    sorbel::test::paintOnThisThreadIn (0);

    for (size_t i = 1; i < shots.size(); ++i)
    {
        int differing = 0;
        for (int y = 0; y < shots[0].getHeight(); y += 3)
            for (int x = 0; x < shots[0].getWidth(); x += 3)
                if (shots[0].getPixelAt (x, y) != shots[i].getPixelAt (x, y))
                    ++differing;
        EXPECT_GT (differing, 500) << i;
    }
}
