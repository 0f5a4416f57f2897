// What the open editor's timers cost while it shows and only its animation moves: how often the
// window refreshes and how often JUCE's timer thread wakes (each timer that falls due is a
// wake-up of that thread and a message to the message thread).

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace sorbel;

namespace
{
// The wake-ups so far of this process's JUCE timer threads: the kernel's count of the times each
// gave up the processor to wait.
long long timerThreadWakeUps()
{
    long long total = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
            continue;
        juce::StringArray status;
        status.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : status)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}

// The display's refresh rate as the window sees it; 0 when the display gives none (the virtual
// display the tests run on).
double displayRate (const juce::Component& c)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds());
    const auto rate = display != nullptr ? display->verticalFrequencyHz.value_or (0.0) : 0.0;
    return std::isfinite (rate) && rate >= 1.0 ? rate : 0.0;
}

// The editor's window where the display gives no refresh rate: the window refreshes as a 60 Hz
// display does (every 16 ms), not at 100 Hz, where most refreshes found nothing new to show; and
// JUCE's timer thread wakes for little else. Counted by probes of the test's own: a refresh
// listener on the editor and the kernel's count of the timer thread's wake-ups.
TEST (EditorTimers, WhereTheDisplayGivesNoRateTheOpenEditorRefreshesAtSixtyHertzAndTheTimerThreadStaysQuiet)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    MasteringChainProcessor processor;
    sorbel::test::EditorWindow window (processor);
    auto& editor = *window.operator->();
    if (displayRate (editor) > 0.0)
        GTEST_SKIP() << "the display gives its refresh rate; the bounds are for one that gives none";

    int refreshes = 0;
    const juce::VBlankAttachment probe (&editor, [&] { ++refreshes; });
    sorbel::test::pumpMessagesFor (1000); // past the opening's one-off timers

    // Each refresh costs the timer thread one wake-up, its wait running out; the rest are a few
    // slow timers, which wake it so many times a second whatever the refreshes do. So a window's
    // wake-ups beyond one a refresh may be 0.4 a refresh and 20 a second: about 62 refreshes and
    // 90 wake-ups a second here. At 100 Hz it was about 300 a second; at 60 Hz about 220 while
    // JUCE's timer thread woke three or four times for each callback, about 125 while it woke for
    // the message's answer too, and as many while the frame clock's pushed-back timer fell due
    // before the next refresh whenever the timer thread planned its sleep. Taken as the quietest
    // of three windows of 60 refreshes (on a loaded machine the thread's waits for its lock add
    // switches of their own now and then, while a timer that should not run adds its wake-ups to
    // every window); a window ends with its refreshes, not after a fixed time.
    const int refreshesBefore = refreshes;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto extraShare = HUGE_VAL;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const int windowStart = refreshes;
        const auto ms = sorbel::test::pumpUntilTimed ([&] { return refreshes - windowStart >= 60; });
        ASSERT_GE (ms, 0.0) << "the window stopped refreshing";
        const auto windowRefreshes = refreshes - windowStart;
        const auto extra = static_cast<double> (timerThreadWakeUps() - wakeUpsBefore - windowRefreshes);
        extraShare = std::min (extraShare, extra / (0.4 * windowRefreshes + 20.0 * ms / 1000.0));
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto refreshesPerSecond = (refreshes - refreshesBefore) / seconds;

    RecordProperty ("refreshesPerSecond", static_cast<int> (refreshesPerSecond));
    RecordProperty ("extraWakeUpsOfTheirAllowanceTimes100", static_cast<int> (extraShare * 100.0));

    // 62.5 a second, fewer on a loaded machine; the 100 Hz fallback gives about 100.
    EXPECT_LE (refreshesPerSecond, 75.0);
    EXPECT_LE (extraShare, 1.0) << "timer thread wake-ups beyond one a refresh";
}

// JUCE's timer thread wakes once for each timer callback: its wait for the timer running out.
// JUCE 7.0.5's own woke three or four times (a zero time-out's check that slept until a timer
// interrupt, the answer's signal under the mutex the waiter takes next, the answer under the timer
// list's lock) and then twice (the wait, the answer); the build patches it (cmake/patches): it no
// longer waits for the message thread's answer but plans its next wait without it. Counted with a
// plain timer at a refresh's rate and no window: the quietest of three windows of 60 calls, as above.
TEST (EditorTimers, TheTimerThreadWakesOnceForEachTimerCallback)
{
    struct CountingTimer : juce::Timer
    {
        void timerCallback() override { ++calls; }
        int calls = 0;
    } timer;
    timer.startTimer (16);
    sorbel::test::pumpMessagesFor (300);

    auto wakeUpsPerCall = HUGE_VAL;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const auto callsBefore = timer.calls;
        ASSERT_GE (sorbel::test::pumpUntilTimed ([&] { return timer.calls - callsBefore >= 60; }), 0.0) << "the timer runs";
        wakeUpsPerCall = std::min (wakeUpsPerCall, static_cast<double> (timerThreadWakeUps() - wakeUpsBefore) / (timer.calls - callsBefore));
    }
    timer.stopTimer();

    RecordProperty ("wakeUpsPerCallTimes100", static_cast<int> (wakeUpsPerCall * 100.0));
    EXPECT_LE (wakeUpsPerCall, 1.3);
}

// The timer thread plans its next wait before the message thread has called the timers due, so
// it must count them from their periods again, keep the timers that were not due, and hear of a
// timer that a callback starts to fall due before that plan. Two timers of different periods keep
// their rates (never faster than their periods, and the slow one's calls a steady share of the fast
// one's: a loaded machine only makes timers late) with one wake-up for each message at most; and a short timer that a slow timer's callback starts
// fires after its own interval, not at the end of the slow timer's period (the median of five).
TEST (EditorTimers, TimersKeepTheirRatesAndATimerStartedInACallbackIsNotHeldBack)
{
    struct CountingTimer : juce::Timer
    {
        void timerCallback() override { ++calls; }
        int calls = 0;
    } fast, slow;
    fast.startTimer (16);
    slow.startTimer (41);
    sorbel::test::pumpMessagesFor (300);

    // Windows of 60 fast calls: a loaded machine makes every call late and a window longer, so
    // the rates are checked against the fastest the periods allow, and against each other.
    auto wakeUpsPerCall = HUGE_VAL;
    double fastestFast = 0.0, fastestSlow = 0.0, lowestShare = HUGE_VAL, highestShare = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const auto fastBefore = fast.calls, slowBefore = slow.calls;
        const auto ms = sorbel::test::pumpUntilTimed ([&] { return fast.calls - fastBefore >= 60; });
        ASSERT_GE (ms, 0.0) << "the fast timer stopped";
        const auto fastCalls = fast.calls - fastBefore, slowCalls = slow.calls - slowBefore;
        fastestFast = std::max (fastestFast, 1000.0 * fastCalls / ms);
        fastestSlow = std::max (fastestSlow, 1000.0 * slowCalls / ms);
        // JUCE counts a period from the callback's message, so a timer runs a little slower than
        // its period says (about 60 and 24 a second here), never faster; a window's edges may
        // cut a period of each.
        EXPECT_LE (fastCalls, ms / 16.0 + 2.0) << "over " << ms << " ms";
        EXPECT_LE (slowCalls, ms / 41.0 + 2.0) << "over " << ms << " ms";
        const auto share = static_cast<double> (slowCalls) / fastCalls;
        lowestShare = std::min (lowestShare, share);
        highestShare = std::max (highestShare, share);
        wakeUpsPerCall = std::min (wakeUpsPerCall, static_cast<double> (timerThreadWakeUps() - wakeUpsBefore) / (fastCalls + slowCalls));
    }
    fast.stopTimer();
    slow.stopTimer();

    RecordProperty ("fastCallsPerSecond", static_cast<int> (fastestFast));
    RecordProperty ("slowCallsPerSecond", static_cast<int> (fastestSlow));
    RecordProperty ("slowCallsPerFastCallTimes100", static_cast<int> (lowestShare * 100.0));
    // The slow timer keeps its share: about 16/41 of the fast one's calls, nearer one when every
    // call is late by the same few ms. A slow timer whose plan was lost gets none; a fast one held
    // back to the slow one's wake-ups gets no more calls than it.
    EXPECT_GE (lowestShare, 0.3);
    EXPECT_LE (highestShare, 0.75);
    EXPECT_LE (wakeUpsPerCall, 1.3);

    struct ShortTimer : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            firedAt = juce::Time::getMillisecondCounterHiRes();
        }
        double firedAt = 0.0;
    } shortTimer;
    struct SlowTimer : juce::Timer
    {
        explicit SlowTimer (ShortTimer& s) : shortOne (s) {}
        void timerCallback() override
        {
            stopTimer();
            startedAt = juce::Time::getMillisecondCounterHiRes();
            shortOne.startTimer (5);
        }
        ShortTimer& shortOne;
        double startedAt = 0.0;
    } starter (shortTimer);

    std::vector<double> delays;
    for (int trial = 0; trial < 5; ++trial)
    {
        shortTimer.firedAt = 0.0;
        starter.startTimer (150);
        const bool fired = sorbel::test::pumpUntil ([&] { return shortTimer.firedAt > 0.0; }, 2000);
        delays.push_back (fired ? shortTimer.firedAt - starter.startedAt : 1.0e9);
    }
    std::sort (delays.begin(), delays.end());
    RecordProperty ("shortTimerDelayMs", static_cast<int> (delays[2]));
    // Held back to the slow timer's next planned wake-up it took 100 ms (the longest wait).
    EXPECT_LE (delays[2], 40.0) << "the short timer fires after its own interval";
}

// Every OverlayFader in the editor (the header's faders).
void collectFaders (juce::Component& c, std::vector<juce::Slider*>& faders)
{
    if (auto* fader = dynamic_cast<OverlayFader*> (&c))
        faders.push_back (fader);
    for (auto* child : c.getChildren())
        collectFaders (*child, faders);
}

// A host's change of a parameter arrives on a thread of the host's; the control bound to it
// follows on the message thread without waiting for any slow timer: the input fader shows each
// new input gain within nine refreshes of the window (150 ms at 60 Hz; the median of five changes,
// so one stall does not decide it), as it did before the editor's timers were thinned. Counted in
// the window's refreshes, not in ms: a loaded machine delays those as much as the change.
TEST (EditorTimers, AHostsParameterChangeReachesItsControlWithinAFewFrames)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    MasteringChainProcessor processor;
    sorbel::test::EditorWindow window (processor);
    auto& editor = *window.operator->();
    sorbel::test::pumpMessagesFor (300);

    auto* parameter = processor.getValueTreeState().getParameter (sorbel::pid::inGain);
    ASSERT_NE (parameter, nullptr);
    std::vector<juce::Slider*> faders;
    collectFaders (editor, faders);
    ASSERT_FALSE (faders.empty());

    const auto showsValue = [&] (double value)
    {
        return std::any_of (faders.begin(), faders.end(), [&] (juce::Slider* f) { return std::abs (f->getValue() - value) < 1.0e-3; });
    };

    int refreshes = 0;
    const juce::VBlankAttachment probe (&editor, [&] { ++refreshes; });
    std::vector<int> delays;
    for (const float normalised : { 0.30f, 0.70f, 0.45f, 0.85f, 0.20f })
    {
        const auto expected = static_cast<double> (parameter->convertFrom0to1 (normalised));
        ASSERT_FALSE (showsValue (expected));
        const int start = refreshes;
        std::thread host ([parameter, normalised] { parameter->setValueNotifyingHost (normalised); });
        host.join();
        const bool arrived = sorbel::test::pumpUntil ([&] { return showsValue (expected) || refreshes - start > 200; }, 60000)
                             && showsValue (expected);
        delays.push_back (arrived ? refreshes - start : 1000000);
    }
    std::sort (delays.begin(), delays.end());
    RecordProperty ("medianDelayRefreshes", delays[2]);
    EXPECT_LE (delays[2], 9) << "the input fader follows the host's change";
}
} // namespace
