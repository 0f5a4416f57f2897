#include "ui/frames/FrameClock.h"
#include "ui/frames/VBlankDriver.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::FrameClock;

// A view's frame work as the panels run it: the gate first, then the frame.
struct PacedView
{
    explicit PacedView (juce::Component& c)
    {
        driver.attach (c, [this] {
            if (driver.isFrameDue())
                ++frames;
        });
    }
    VBlankDriver driver;
    int frames = 0;
};

// The most frames a gate of 12.5 ms, and the most runs a duty of 100 ms, fit in the given time:
// rates are checked by counting to a number and comparing the time it took with the fastest pace,
// so that a loaded machine only takes longer.
int mostFramesIn (double milliseconds)
{
    return static_cast<int> (milliseconds / 12.5) + 2;
}

int mostRunsIn (double milliseconds)
{
    return static_cast<int> (milliseconds / 100.0) + 2;
}

struct Duty : sorbel::FrameClockHook
{
    Duty() : FrameClockHook ([this] { ++runs; }) {}
    int runs = 0;
};

// Off any window no refresh comes: the one timer ticks at the frame rate for the views and at
// a duty's own interval when only duties are left.
TEST (FrameClock, TicksForViewsAndDutiesOffScreen)
{
    ASSERT_EQ (FrameClock::getTimerInterval(), 0) << "no clock without clients";
    {
        Duty duty;
        duty.joinFrameClockEvery (100);
        EXPECT_EQ (FrameClock::getTimerInterval(), 100) << "a duty alone needs no frame-rate ticks";
        {
            juce::Component panel;
            PacedView view (panel);
            EXPECT_EQ (FrameClock::getTimerInterval(), FrameClock::tickMs);
            // 60 ticks a second give 60 frames (none closer than 12.5 ms); a loaded machine
            // delivers fewer, never more. The duty runs on the first tick 100 ms after its last:
            // one run in at most eight ticks, however slowly they come.
            const auto elapsed = sorbel::test::pumpUntilTimed ([&] { return view.frames >= 40; });
            ASSERT_GE (elapsed, 0.0) << "the timer stopped";
            EXPECT_LE (view.frames, mostFramesIn (elapsed)) << "over " << elapsed << " ms";
            EXPECT_GE (duty.runs, view.frames / 8);
            EXPECT_LE (duty.runs, mostRunsIn (elapsed)) << "over " << elapsed << " ms";
        }
        sorbel::test::pumpMessagesFor (120);
        EXPECT_EQ (FrameClock::getTimerInterval(), 100) << "back to the duty's interval when the view goes";
    }
    EXPECT_EQ (FrameClock::getTimerInterval(), 0) << "the timer goes with the last client";
}

// On a window the refreshes pace the views and push the timer back, so it does not fire at all;
// a view hidden on the window gets no frame work; the duties ride on the refreshes.
TEST (FrameClock, RefreshesPaceShownViewsAndHiddenOnesStop)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component window, shownChild, hiddenChild;
    window.setSize (120, 80);
    for (auto* c : { &shownChild, &hiddenChild })
    {
        c->setBounds (0, 0, 60, 40);
        window.addChildComponent (c);
    }
    shownChild.setVisible (true);
    sorbel::test::DesktopHost host (window);

    PacedView shown (shownChild), hidden (hiddenChild);
    Duty duty;
    duty.joinFrameClockEvery (100);
    sorbel::test::pumpMessagesFor (1500); // the refresh interval settles

    const int framesBefore = shown.frames, runsBefore = duty.runs;
    const auto ticksBefore = FrameClock::getTimerTicks();
    const auto elapsed = sorbel::test::pumpUntilTimed ([&] { return shown.frames - framesBefore >= 40; });
    const int frames = shown.frames - framesBefore;
    const int runs = duty.runs - runsBefore;
    const auto ticks = FrameClock::getTimerTicks() - ticksBefore;

    EXPECT_GE (elapsed, 0.0) << "the refreshes pace the shown view";
    EXPECT_LE (frames, mostFramesIn (elapsed)) << "never more than one frame per 12.5 ms";
    EXPECT_EQ (hidden.frames, 0);
    EXPECT_EQ (hidden.driver.getDeliveries(), 0u) << "a hidden view gets no calls at all";
    // A refresh comes at least every 12.5 ms of frames, so one in about nine carries the duty.
    EXPECT_GE (runs, frames / 12);
    EXPECT_LE (runs, mostRunsIn (elapsed)) << "over " << elapsed << " ms";
    // Without refreshes the timer would tick beside every frame; while they come it stays quiet
    // but for the odd gap.
    EXPECT_LE (static_cast<int> (ticks) * 4, frames + 8) << "while refreshes come, the shared timer stays quiet";
    EXPECT_EQ (FrameClock::getTimerInterval(), FrameClock::coverAfterMs);

    // Shown again, it runs again from the next refreshes.
    hiddenChild.setVisible (true);
    EXPECT_TRUE (sorbel::test::pumpUntil ([&] { return hidden.frames >= 10; }, 3000));
    RecordProperty ("frames", frames);
    RecordProperty ("timerTicks", static_cast<int> (ticks));
    RecordProperty ("watchedMs", static_cast<int> (elapsed));
}
} // namespace
