#include "ui/frames/GaugeService.h"

#include "support/MessagePump.h"
#include "diagnostics/EventLog.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::GaugeService;
using sorbel::ThreadedGauge;

juce::RectangleList<int> changedAreaOf (ThreadedGauge& gauge)
{
    juce::RectangleList<int> area;
    gauge.takeChangedArea (area);
    return area;
}

// A gauge that fills itself with a colour the test chooses; its owner paints a colour of its own
// when the service is not drawing it.
struct FakeGauge : juce::Component, ThreadedGauge
{
    FakeGauge() : ThreadedGauge (static_cast<juce::Component&> (*this)) { setSize (40, 20); }

    bool advanceFrame() override
    {
        advances.fetch_add (1);
        return true;
    }

    void renderFrame (juce::Graphics& g, juce::Rectangle<int> area) override
    {
        if (onRender)
            onRender();
        if (const int ms = renderDelayMs.load(); ms > 0)
            juce::Thread::sleep (ms);
        g.setColour (juce::Colour (colour.load()));
        g.fillRect (area);
    }

    void paint (juce::Graphics& g) override
    {
        if (! paintFrontImage (g))
            g.fillAll (juce::Colour (selfColour));
    }

    juce::Colour pixelOnScreen()
    {
        return createComponentSnapshot (getLocalBounds(), true, 1.0f).getPixelAt (getWidth() / 2, getHeight() / 2);
    }

    std::atomic<juce::uint32> colour { 0xffff0000 };
    std::atomic<int> advances { 0 };
    std::atomic<int> renderDelayMs { 0 };
    juce::uint32 selfColour = 0xff0000ff;
    std::function<void()> onRender; // set before the service draws, on whichever thread draws
};

// Waits until the flag is up or the time runs out; whether it came up.
bool waitForFlag (const std::atomic<bool>& flag, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! flag.load() && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::yield();
    return flag.load();
}

// Runs the message loop until the gauge has drawn at least `frames` more frames (so the earlier
// ones were handed off) or the time runs out.
bool pumpUntilFramesDrawn (const ThreadedGauge& gauge, int frames, int timeoutMs = 2000)
{
    const int target = gauge.getFramesDrawn() + frames;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (gauge.getFramesDrawn() < target && juce::Time::getMillisecondCounterHiRes() < end)
        sorbel::test::pumpMessages (5);
    return gauge.getFramesDrawn() >= target;
}

TEST (GaugeService, DrawsSixtyFramesASecond)
{
    FakeGauge gauge;
    std::optional<sorbel::test::DesktopHost> host;
    if (sorbel::test::hasDisplay())
        host.emplace (gauge);

    // When each frame starts (the service thread writes, the test reads the entries counted).
    std::vector<double> starts (1000, 0.0);
    std::atomic<int> started { 0 };

    GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    service.setFrameHook ([&] {
        if (const int n = started.load(); n < static_cast<int> (starts.size()))
        {
            starts[static_cast<size_t> (n)] = juce::Time::getMillisecondCounterHiRes();
            started.store (n + 1);
        }
    });
    service.activate();
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 3));

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const int f0 = gauge.getFramesDrawn();
    sorbel::test::pumpMessages (1000);
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    const int f1 = gauge.getFramesDrawn();

    // The schedule is 60 Hz and makes up lateness below 50 ms, so a second holds 60 frames give
    // or take the frame at either edge of the window; frames that fell due before the window but
    // were held up by the load are made up inside it (at most the three that fit in 50 ms). A
    // loaded machine can hold the thread up for longer (a frame more than 50 ms past its
    // deadline); the schedule then starts afresh, and the frames due meanwhile are gone by design:
    // the time of such stalls beyond one period does not count. Stalls must stay rare, though: a
    // service that waits far too long looks like one.
    const double periodMs = GaugeService::FrameSchedule::periodMs;
    double stalledMs = 0.0, previous = t0;
    const int n = started.load();
    for (int i = 0; i <= n; ++i)
    {
        const double at = i < n ? starts[static_cast<size_t> (i)] : t1;
        if (at < t0 || at > t1)
            continue;
        if (at - previous > GaugeService::FrameSchedule::maxLatenessMs + periodMs)
            stalledMs += at - previous - periodMs;
        previous = at;
    }
    const double perSecond = (f1 - f0) * 1000.0 / (t1 - t0 - stalledMs);
    RecordProperty ("framesPerSecond", juce::String (perSecond, 2).toStdString());
    RecordProperty ("stalledMs", static_cast<int> (stalledMs));
#if ! (defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__))
    // Instrumented, a frame costs several times its plain figure: the rate says nothing there.
    EXPECT_LT (stalledMs, (t1 - t0) / 3.0) << "the thread stood still for much of the time";
    EXPECT_GE (perSecond, 56.0) << stalledMs << " ms of stalls left out";
    EXPECT_LE (perSecond, 64.0) << stalledMs << " ms of stalls left out";
#endif
    EXPECT_EQ (gauge.getLastSeenCounter(), gauge.getChangeCounter());

    service.shutdown();
    // Counted once the thread has stopped: while it runs, a frame can be between its advance and
    // its count.
    EXPECT_EQ (gauge.advances.load(), gauge.getFramesDrawn()); // one advance per drawn frame

    // The thread announced itself in the diagnostic event log with its system thread id.
    const auto lines = getEventLog().getLines();
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const juce::String& line) {
        const auto id = line.fromFirstOccurrenceOf ("gauge worker thread id ", false, false);
        return id.isNotEmpty() && id.containsOnly ("0123456789");
    }));
}

TEST (GaugeService, OwnerPaintsItselfUntilActivatedAndAfterDeactivation)
{
    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);

    EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (gauge.selfColour));

    service.activate();
    EXPECT_TRUE (gauge.isWorkerRendering());
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 2));
    EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (0xffff0000));

    service.deactivate();
    EXPECT_FALSE (gauge.isWorkerRendering());
    EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (gauge.selfColour));
    const int drawn = gauge.getFramesDrawn();
    sorbel::test::pumpMessages (100);
    EXPECT_EQ (gauge.getFramesDrawn(), drawn) << "no frames while inactive";

    service.shutdown();
}

TEST (GaugeService, GaugeWithoutAFrameYetPaintsBlack)
{
    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge); // no render size yet: nothing can be drawn
    service.activate();
    sorbel::test::pumpMessages (100);

    EXPECT_EQ (gauge.getFramesDrawn(), 0);
    EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (0xff000000));
    service.shutdown();
}

TEST (GaugeService, TooSmallGaugeIsSkippedAndKeepsItsLastImage)
{
    struct Size
    {
        int lw, lh, pw, ph;
    };
    const Size tooSmall[] = { { 40, 20, 1, 1 }, { 40, 20, 1, 20 }, { 40, 20, 40, 1 }, { 0, 20, 40, 20 }, { 40, 0, 40, 20 } };

    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    service.activate();

    for (const auto& s : tooSmall)
    {
        gauge.colour = 0xffff0000;
        gauge.setRenderSize (40, 20, 40, 20, 1.0f);
        ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 2));
        ASSERT_EQ (gauge.pixelOnScreen(), juce::Colour (0xffff0000));

        gauge.setRenderSize (s.lw, s.lh, s.pw, s.ph, 1.0f);
        pumpUntilFramesDrawn (gauge, 1, 100); // the frame in flight may still use the old size
        gauge.colour = 0xff00ff00;
        const int drawn = gauge.getFramesDrawn();
        const int advances = gauge.advances.load();
        sorbel::test::pumpMessages (120);

        EXPECT_EQ (gauge.getFramesDrawn(), drawn) << s.lw << "x" << s.lh << " units, " << s.pw << "x" << s.ph << " px";
        EXPECT_GT (gauge.advances.load(), advances) << "a skipped gauge still advances";
        EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (0xffff0000)) << "last image kept";
    }

    // Back to a drawable size, the new colour shows.
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 2));
    EXPECT_EQ (gauge.pixelOnScreen(), juce::Colour (0xff00ff00));
    service.shutdown();
}

TEST (GaugeService, DrawsAtThePhysicalScaleAndPaintsBackInComponentUnits)
{
    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);
    gauge.setUnderlayPainter ([] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colours::white);
        g.fillRect (area);
    });
    gauge.colour = 0x00000000; // transparent picture: the underlay shows through
    gauge.setRenderSize (40, 20, 80, 40, 2.0f);
    service.activate();
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 2));

    const auto shot = gauge.createComponentSnapshot (gauge.getLocalBounds(), true, 1.0f);
    // Drawn without the scale, the underlay would cover only the top-left quarter of the image.
    for (const auto& [x, y] : { std::pair { 5, 5 }, { 30, 15 }, { 37, 17 } })
        EXPECT_GE (shot.getPixelAt (x, y).getBrightness(), 0.97f) << "the 80 x 40 image covers the 40 x 20 gauge at " << x << ", " << y;
    service.shutdown();
}

// A zoom's first paint waits for the gauges drawn at the new scale and for the analyser's frame
// at it: the two are drawn at the same time, so it waits for the longer, not for both.
TEST (GaugeService, AZoomsGaugesAreDrawnWhileTheWorkGivenAlongsideRunsAndHandedOffAfterIt)
{
    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    service.activateWithoutThread();
    service.drawOneFrame();
    ASSERT_EQ (gauge.getFrontImage().getWidth(), 40);

    // Each side waits (bounded) to see the other under way: drawn one after the other, the first
    // to run never sees the second.
    std::atomic<bool> gaugeDrawing { false }, alongsideRunning { false }, gaugeSawAlongside { false };
    std::atomic<int> frontWidthAlongside { -1 };
    gauge.onRender = [&] {
        gaugeDrawing = true;
        gaugeSawAlongside = waitForFlag (alongsideRunning, 3000);
    };
    bool alongsideSawGauge = false;
    gauge.setRenderSize (40, 20, 60, 30, 1.5f);
    service.drawResizedNow ([&] {
        alongsideRunning = true;
        alongsideSawGauge = waitForFlag (gaugeDrawing, 3000);
        frontWidthAlongside = gauge.getFrontImage().getWidth();
    });
    gauge.onRender = nullptr;

    EXPECT_TRUE (alongsideSawGauge) << "the gauges are drawn while the work alongside runs";
    EXPECT_TRUE (gaugeSawAlongside.load());
    EXPECT_EQ (frontWidthAlongside.load(), 40) << "nothing handed off before the work alongside is done";
    float scale = 0.0f;
    EXPECT_EQ (gauge.getFrontImage (&scale).getWidth(), 60) << "handed off at the new size before the call returns";
    EXPECT_EQ (scale, 1.5f);

    // Inactive, the work alongside still runs.
    service.deactivate();
    bool ranInactive = false;
    service.drawResizedNow ([&] { ranInactive = true; });
    EXPECT_TRUE (ranInactive);
    service.shutdown();
}

TEST (GaugeService, FrameHookRunsBeforeTheGaugesUnderTheServiceLock)
{
    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);

    std::atomic<int> hookCalls { 0 }, advancesSeenByHook { -1 };
    std::atomic<bool> lockHeld { true }, onGaugeThread { true };
    service.setFrameHook ([&] {
        auto* thread = juce::Thread::getCurrentThread();
        onGaugeThread = onGaugeThread.load() && thread == &service && thread->getThreadName() == "SORBEL gauges";
        hookCalls.fetch_add (1);
        advancesSeenByHook = gauge.advances.load();
        const juce::ScopedTryLock tl (service.getServiceLock()); // re-entrant: succeeds only on the holder
        lockHeld = lockHeld.load() && tl.isLocked();
    });
    service.activate();
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 3));
    service.shutdown();

    EXPECT_GE (hookCalls.load(), 3);
    EXPECT_EQ (advancesSeenByHook.load(), hookCalls.load() - 1);
    EXPECT_TRUE (lockHeld.load());
    EXPECT_TRUE (onGaugeThread.load()) << "the hook runs on the \"SORBEL gauges\" thread";
}

TEST (GaugeService, ShutdownTwiceIsHarmlessAndReturnsWithinItsWait)
{
    FakeGauge gauge;
    auto service = std::make_unique<GaugeService>();
    service->addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    service->activate();
    ASSERT_TRUE (pumpUntilFramesDrawn (gauge, 2));

    // A slow frame in progress is finished, not abandoned.
    gauge.renderDelayMs = 300;
    sorbel::test::pumpMessages (40);

    auto t0 = juce::Time::getMillisecondCounterHiRes();
    service->shutdown();
    const auto first = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_LT (first, GaugeService::shutdownTimeoutMs);
    EXPECT_FALSE (service->isThreadRunning());
    EXPECT_FALSE (service->isActive());
    EXPECT_FALSE (gauge.isWorkerRendering());

    t0 = juce::Time::getMillisecondCounterHiRes();
    service->shutdown();
    service->activate(); // after shutdown nothing starts again
    service.reset();     // the destructor shuts down once more
    // A shutdown that waited again would take its time-out; returning at once takes a moment even
    // on a loaded machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, GaugeService::shutdownTimeoutMs / 2.0);
    RecordProperty ("firstShutdownMs", juce::String (first, 1).toStdString());
}

TEST (GaugeService, ShutdownOfAServiceThatNeverRanReturnsAtOnce)
{
    GaugeService service;
    service.shutdown();
    service.shutdown();
    EXPECT_FALSE (service.isThreadRunning());
}

TEST (GaugeService, AChangeOfWindowCountsAsAChangeAndNothingGoesThroughTheGpuLayer)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    FakeGauge gauge;
    GaugeService service;
    service.addGauge (&gauge);

    gauge.updateGpuAttachment (true);
    EXPECT_EQ (gauge.getChangeCounter(), 0) << "still no window";
    {
        sorbel::test::DesktopHost host (gauge);
        gauge.updateGpuAttachment (true);
        EXPECT_EQ (gauge.getChangeCounter(), 1);
        gauge.updateGpuAttachment (false);
        EXPECT_EQ (gauge.getChangeCounter(), 1) << "same window";
    }
    gauge.updateGpuAttachment (false);
    EXPECT_EQ (gauge.getChangeCounter(), 2) << "window gone";

    gauge.detachGpu (true);
    EXPECT_EQ (service.countGpuAttached(), 0);
    EXPECT_EQ (gauge.getFramesPresented(), 0);
    EXPECT_FALSE (gauge.hasGpuFallenBack());
}

// While the gauges' window refreshes, a hand-off posts no message: the refresh picks the changed
// area up (collectHandOffs, which the window's paint follows) and repaints it. Once no refresh
// has come for collectGapMs, each hand-off posts its repaint as before. Driven by the test with
// an injected clock, on no window: the service's refresh listener never fires, the test calls
// collectHandOffs where a refresh would.
TEST (GaugeService, HandOffsWaitForTheWindowsRefreshWhileItRefreshesAndPostTheirRepaintOtherwise)
{
    double virtualMs = 1000.0;
    FakeGauge gauge;
    GaugeService service ([&] { return virtualMs; }, [] (int) {});
    service.addGauge (&gauge);
    gauge.setRenderSize (40, 20, 40, 20, 1.0f);
    service.activateWithoutThread();

    juce::uint32 colour = 0xff000010;
    const auto drawChangedFrame = [&]
    {
        colour += 0x10; // every frame differs from the one before: each is handed off
        gauge.colour = colour;
        const int handedOff = gauge.getFramesHandedOff();
        service.drawOneFrame();
        return gauge.getFramesHandedOff() == handedOff + 1;
    };

    ASSERT_TRUE (drawChangedFrame());
    EXPECT_TRUE (gauge.isUpdatePending()) << "no refresh ever came: the hand-off posts";
    EXPECT_FALSE (changedAreaOf (gauge).isEmpty());
    gauge.cancelPendingUpdate();

    struct Case
    {
        double sinceRefreshMs;
        bool posts;
    };
    const Case cases[] = { { 0.0, false }, { 16.0, false }, { 33.0, false }, { GaugeService::collectGapMs - 1.0, false },
                           { GaugeService::collectGapMs, true }, { 500.0, true } };
    for (const auto& c : cases)
    {
        virtualMs += 1000.0;
        service.collectHandOffs();
        virtualMs += c.sinceRefreshMs;
        ASSERT_TRUE (drawChangedFrame());
        EXPECT_EQ (gauge.isUpdatePending(), c.posts) << c.sinceRefreshMs << " ms after the last refresh";
        EXPECT_FALSE (changedAreaOf (gauge).isEmpty()) << "the area waits for its repaint either way";
        gauge.cancelPendingUpdate();
    }

    // The refresh takes the area (and repaints it): nothing is left for a later one.
    virtualMs += 1000.0;
    service.collectHandOffs();
    virtualMs += 16.0;
    ASSERT_TRUE (drawChangedFrame());
    EXPECT_FALSE (gauge.isUpdatePending());
    service.collectHandOffs();
    EXPECT_TRUE (changedAreaOf (gauge).isEmpty());
    service.shutdown();
}

// The schedule with an injected clock: each step is a frame that starts at `startMs` and hands off
// at `endMs`; the deadline after the start and the wait after the hand-off are checked.
TEST (GaugeServiceSchedule, MakesUpShortLatenessAndRestartsAfterAStall)
{
    struct Step
    {
        const char* what;
        double startMs, endMs;
        double deadlineAtStart;
        int waitMs;
    };
    const double p = GaugeService::FrameSchedule::periodMs;
    const Step steps[] = {
        { "first frame starts the schedule", 1000.0, 1003.0, 1000.0, 13 },
        { "on time", 1000.0 + p + 0.2, 1000.0 + p + 3.0, 1000.0 + p, 13 },
        { "30 ms late: kept", 1000.0 + 2 * p + 30.0, 1000.0 + 2 * p + 31.0, 1000.0 + 2 * p, 1 },
        { "still behind: shortest wait", 1000.0 + 2 * p + 32.0, 1000.0 + 2 * p + 33.0, 1000.0 + 3 * p, 1 },
        { "caught up", 1000.0 + 4 * p + 0.5, 1000.0 + 4 * p + 1.5, 1000.0 + 4 * p, 15 },
        { "exactly 50 ms behind: kept", 1000.0 + 5 * p + 50.0, 1000.0 + 5 * p + 51.0, 1000.0 + 5 * p, 1 },
        { "stall of 80 ms: restarts at once", 1000.0 + 6 * p + 80.0, 1000.0 + 6 * p + 82.0, 1000.0 + 6 * p + 80.0, 14 },
        { "follows the new schedule", 1000.0 + 7 * p + 80.0, 1000.0 + 7 * p + 80.5, 1000.0 + 7 * p + 80.0, 16 },
    };

    GaugeService::FrameSchedule schedule;
    for (const auto& s : steps)
    {
        schedule.startFrame (s.startMs);
        EXPECT_NEAR (schedule.deadlineMs, s.deadlineAtStart, 1e-9) << s.what;
        EXPECT_EQ (schedule.finishFrame (s.endMs), s.waitMs) << s.what;
    }

    // Inactive spells reset it: the next frame starts a new schedule whatever the old deadline.
    schedule.reset();
    schedule.startFrame (5000.0);
    EXPECT_EQ (schedule.deadlineMs, 5000.0);
}

// The same rules through the running service, in a time of the test's own: the injected clock
// moves only by the injected pauses and by a jump while the sixth frame is drawn, which looks like
// a frame that took that long. A stall beyond 50 ms must not bring a burst of frames; a shorter
// one is made up by frames at the shortest wait. Nothing depends on how the machine schedules
// the thread.
TEST (GaugeServiceSchedule, RunningServiceFollowsTheInjectedClock)
{
    // Frames before the jump start at 1000, 1016, 1033, 1050, 1066 and 1083 ms (the waits are
    // whole ms, rounded down, to the next 16.67 ms deadline). The sixth frame ends `jumpMs` later.
    //  - 40 ms: 23 ms past its deadline (1100); then 1124 is 7.3 ms past 1116.7 (1 ms again) and
    //    1125 is 8.3 ms before 1133.3: the old deadlines are kept.
    //  - 200 ms: 1284 is far past 1100: a new schedule starts there, 16.67 ms a frame.
    const struct
    {
        double jumpMs;
        std::array<int, 3> waitsAfterJump;
    } cases[] { { 40.0, { 1, 1, 8 } }, { 200.0, { 1, 16, 17 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("clock jump of " + std::to_string (c.jumpMs) + " ms");
        constexpr int framesBeforeJump = 5;
        constexpr int waitsKept = 8;

        // Clock, pauses and hook all run on the service thread; the test reads what they kept
        // once the thread has stopped.
        double virtualMs = 1000.0;
        std::array<int, waitsKept> waits {};
        std::atomic<int> waitsAfterJump { -1 };
        GaugeService service ([&] { return virtualMs; },
                              [&] (int ms) {
                                  virtualMs += ms;
                                  const int after = waitsAfterJump.load();
                                  if (after < 0)
                                      return;
                                  if (after < waitsKept)
                                      waits[static_cast<size_t> (after)] = ms;
                                  else
                                      juce::Thread::sleep (1); // enough seen: idle until the test stops the service
                                  waitsAfterJump.store (after + 1);
                              });
        FakeGauge gauge;
        service.addGauge (&gauge);
        gauge.setRenderSize (40, 20, 40, 20, 1.0f);

        std::atomic<double> jumpedAtMs { 0.0 };
        service.setFrameHook ([&] {
            if (waitsAfterJump.load() < 0 && gauge.getFramesDrawn() == framesBeforeJump)
            {
                jumpedAtMs = virtualMs;
                virtualMs += c.jumpMs;
                waitsAfterJump = 0;
            }
        });
        service.activate();
        const auto end = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (waitsAfterJump.load() < waitsKept && juce::Time::getMillisecondCounterHiRes() < end)
            sorbel::test::pumpMessagesFor (5);
        service.shutdown();

        ASSERT_GE (waitsAfterJump.load(), waitsKept) << "the service drew its frames";
        EXPECT_EQ (jumpedAtMs.load(), 1083.0) << "the frames before the jump follow the 16.67 ms schedule";
        for (size_t i = 0; i < c.waitsAfterJump.size(); ++i)
            EXPECT_EQ (waits[i], c.waitsAfterJump[i]) << "wait " << i << " after the jump";

        // Afterwards every frame waits out a period of its own: no burst.
        for (size_t i = c.waitsAfterJump.size(); i < waits.size(); ++i)
            EXPECT_GE (waits[i], 16) << "wait " << i << " after the jump";
    }
}

// The hand-off's few rectangles against a plain model: every pixel of every rectangle added is
// held, never more than the capacity are kept, rectangles one holds add nothing and rectangles
// that hold earlier ones replace them, and one past the capacity joins all into their bounds.
TEST (ThreadedGaugeArea, FewRectanglesHoldEveryAddedPixelInAtMostTheirCapacity)
{
    using Few = ThreadedGauge::FewRectangles;
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        std::vector<R> added;
        std::vector<R> held; // in any order
    };
    const Case cases[] = {
        { "none", {}, {} },
        { "an empty one", { R (3, 3, 0, 5) }, {} },
        { "two apart", { R (0, 0, 4, 40), R (10, 2, 20, 3) }, { R (0, 0, 4, 40), R (10, 2, 20, 3) } },
        { "overlapping ones stay apart", { R (0, 0, 6, 40), R (5, 2, 20, 3) }, { R (0, 0, 6, 40), R (5, 2, 20, 3) } },
        { "one inside an earlier one", { R (0, 0, 10, 10), R (2, 2, 3, 3) }, { R (0, 0, 10, 10) } },
        { "the same twice", { R (1, 1, 5, 5), R (1, 1, 5, 5) }, { R (1, 1, 5, 5) } },
        { "one around earlier ones", { R (2, 2, 3, 3), R (7, 7, 1, 1), R (40, 0, 2, 2), R (0, 0, 10, 10) }, { R (40, 0, 2, 2), R (0, 0, 10, 10) } },
        { "as many as fit", { R (0, 0, 1, 1), R (2, 0, 1, 1), R (4, 0, 1, 1), R (6, 0, 1, 1), R (8, 0, 1, 1), R (10, 0, 1, 1), R (12, 0, 1, 1), R (14, 0, 1, 1) },
          { R (0, 0, 1, 1), R (2, 0, 1, 1), R (4, 0, 1, 1), R (6, 0, 1, 1), R (8, 0, 1, 1), R (10, 0, 1, 1), R (12, 0, 1, 1), R (14, 0, 1, 1) } },
        { "one more than fit", { R (0, 0, 1, 1), R (2, 0, 1, 1), R (4, 0, 1, 1), R (6, 0, 1, 1), R (8, 0, 1, 1), R (10, 0, 1, 1), R (12, 0, 1, 1), R (14, 0, 1, 1), R (3, 9, 1, 1) },
          { R (0, 0, 15, 10) } },
    };
    static_assert (Few::capacity == 8, "the cases fill exactly eight");
    const auto sorted = [] (std::vector<R> v)
    {
        std::sort (v.begin(), v.end(), [] (R a, R b) { return std::make_tuple (a.getX(), a.getY(), a.getWidth(), a.getHeight()) < std::make_tuple (b.getX(), b.getY(), b.getWidth(), b.getHeight()); });
        return v;
    };
    for (const auto& c : cases)
    {
        Few few;
        for (const auto& r : c.added)
            few.add (r);
        EXPECT_EQ (sorted ({ few.begin(), few.end() }), sorted (c.held)) << c.name;
    }

    // Random rectangles on a small grid: each added pixel stays held, the count stays within the
    // capacity.
    juce::Random random (9031);
    for (int run = 0; run < 300; ++run)
    {
        Few few;
        std::vector<R> added;
        for (int i = random.nextInt (20); i >= 0; --i)
        {
            const R r (random.nextInt (30), random.nextInt (30), random.nextInt (12), random.nextInt (12));
            few.add (r);
            added.push_back (r);
            ASSERT_LE (few.count, Few::capacity);
        }
        for (const auto& r : added)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    ASSERT_TRUE (std::any_of (few.begin(), few.end(), [x, y] (R h) { return h.contains (x, y); }))
                        << "run " << run << ": pixel " << x << ", " << y << " of " << r.toString() << " lost";
    }
}
} // namespace
