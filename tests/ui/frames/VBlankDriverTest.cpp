#include "ui/frames/VBlankDriver.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

namespace
{
// One event of a scenario: a display refresh or a timer tick at a time in ms, and whether the
// frame work should run for it.
struct Event
{
    enum Kind { vblank, timer } kind;
    double atMs;
    bool frameDone;
};

struct Scenario
{
    const char* name;
    int warmUpRefreshes;      // refreshes at 60 Hz before the events, ending at time 0
    std::vector<Event> events;
};

constexpr double refresh60 = 1000.0 / 60.0;

// Runs a scenario against a driver on a fake clock; the frame work is the panel's timerCallback,
// which asks the gate first, as the panels do.
void runScenario (const Scenario& s)
{
    double nowMs = 0.0;
    juce::Component panel; // outlives the driver's attachment to it
    VBlankDriver driver ([&] { return nowMs; });

    int framesDone = 0;
    bool lastWasDone = false;
    auto timerCallback = [&] {
        lastWasDone = driver.isFrameDue();
        if (lastWasDone)
            ++framesDone;
    };

    // Drive the refreshes directly: onVBlank is what the attachment calls.
    driver.attach (panel, timerCallback);

    for (int i = s.warmUpRefreshes; i > 0; --i)
    {
        nowMs = -(i - 1) * refresh60;
        driver.onVBlank();
    }

    for (size_t i = 0; i < s.events.size(); ++i)
    {
        const auto& e = s.events[i];
        nowMs = e.atMs;
        lastWasDone = false;
        if (e.kind == Event::vblank)
            driver.onVBlank();
        else
            timerCallback();
        EXPECT_EQ (lastWasDone, e.frameDone) << s.name << ", event " << i << " at " << e.atMs << " ms";
    }
}

TEST (VBlankDriver, GatesFrameWorkBetweenTimerAndRefresh)
{
    using E = Event;
    const Scenario scenarios[] = {
        { "before convergence the timer paces the panel at 12.5 ms spacing",
          0,
          { { E::timer, 0.0, true }, { E::timer, 16.0, true }, { E::vblank, 20.0, false }, { E::timer, 32.0, true },
            { E::timer, 40.0, false }, { E::vblank, 45.0, true }, { E::timer, 50.0, false }, { E::timer, 60.0, true } } },
        { "after 50 refreshes the estimate has not come down yet: timer ticks still work",
          50,
          { { E::timer, 5.0, false }, { E::timer, 13.0, true }, { E::timer, 29.0, true } } },
        { "after convergence timer ticks between refreshes are refused",
          120,
          { { E::timer, 5.0, false }, { E::vblank, refresh60, true }, { E::timer, 25.0, false },
            { E::vblank, 2 * refresh60, true }, { E::timer, 2 * refresh60 + 33.0, false } } },
        { "after convergence the timer covers a stall of more than 33.3 ms",
          120,
          { { E::timer, 33.4, true }, { E::timer, 40.0, false }, { E::timer, 46.0, true } } },
        { "a refresh within 12.5 ms of the last frame does no work (above 80 Hz thinned)",
          120,
          { { E::vblank, 8.0, false }, { E::vblank, 16.0, true }, { E::vblank, 24.0, false }, { E::vblank, 32.0, true },
            { E::vblank, 40.0, false } } },
        { "a refresh right after a timer frame does no work",
          0,
          { { E::timer, 0.0, true }, { E::vblank, 12.0, false }, { E::vblank, 12.6, true } } },
        { "a gap of 500 ms or more does not enter the smoothed interval",
          120,
          { { E::vblank, 600.0, true }, { E::timer, 620.0, false } } },
        { "a gap just under 500 ms does enter it and the timer takes over again",
          120,
          { { E::vblank, 499.0, true }, { E::timer, 519.0, true } } },
    };

    for (const auto& s : scenarios)
        runScenario (s);
}

TEST (VBlankDriver, SmoothedIntervalFollowsTheRefreshRateByQuarters)
{
    double nowMs = 0.0;
    VBlankDriver driver ([&] { return nowMs; });
    EXPECT_EQ (driver.getSmoothedIntervalMs(), 1e9);

    driver.onVBlank(); // first refresh: gap from -1e9 is far beyond 500 ms
    EXPECT_EQ (driver.getSmoothedIntervalMs(), 1e9);

    nowMs = 20.0;
    driver.onVBlank();
    EXPECT_DOUBLE_EQ (driver.getSmoothedIntervalMs(), 1e9 + (20.0 - 1e9) * 0.25);

    // Geometric convergence: about 70 refreshes at 60 Hz bring it to the steady threshold.
    int n = 1;
    while (driver.getSmoothedIntervalMs() > VBlankDriver::steadyIntervalMs && n < 1000)
    {
        nowMs += refresh60;
        driver.onVBlank();
        ++n;
    }
    EXPECT_GE (n, 65);
    EXPECT_LE (n, 75);
}
} // namespace

namespace
{
// On this platform JUCE drives the refresh callbacks of a window from a timer of its peer; the
// driver must receive them once its component is on screen.
TEST (VBlankDriver, ReceivesTheWindowsRefreshesOnceAttached)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component panel;
    panel.setSize (60, 40);
    sorbel::test::DesktopHost host (panel);

    VBlankDriver driver;
    int frames = 0, refreshes = 0;
    driver.attach (panel, [&] {
        ++refreshes;
        if (driver.isFrameDue())
            ++frames;
    });
    sorbel::test::pumpMessages (1500);

    EXPECT_GT (refreshes, 30);
    EXPECT_GT (frames, 30);
    EXPECT_LT (driver.getSmoothedIntervalMs(), 40.0) << "refresh interval settles to the display's";
    RecordProperty ("refreshes", refreshes);
    RecordProperty ("smoothedIntervalMs", juce::String (driver.getSmoothedIntervalMs(), 2).toStdString());
}
} // namespace
