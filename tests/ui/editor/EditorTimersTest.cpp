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

    // The wake-ups are taken as the quietest of three one-second windows: on a loaded machine the
    // thread's waits for its lock add switches of their own now and then, while a timer that
    // should not run adds its wake-ups to every window.
    const int refreshesBefore = refreshes;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto wakeUpsPerSecond = HUGE_VAL;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const auto windowStart = juce::Time::getMillisecondCounterHiRes();
        sorbel::test::pumpMessagesFor (1000);
        const auto windowSeconds = (juce::Time::getMillisecondCounterHiRes() - windowStart) / 1000.0;
        wakeUpsPerSecond = std::min (wakeUpsPerSecond, static_cast<double> (timerThreadWakeUps() - wakeUpsBefore) / windowSeconds);
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto refreshesPerSecond = (refreshes - refreshesBefore) / seconds;

    RecordProperty ("refreshesPerSecond", static_cast<int> (refreshesPerSecond));
    RecordProperty ("timerWakeUpsPerSecond", static_cast<int> (wakeUpsPerSecond));

    // 62.5 a second, fewer on a loaded machine; the 100 Hz fallback gives about 100.
    EXPECT_GE (refreshesPerSecond, 20.0);
    EXPECT_LE (refreshesPerSecond, 75.0);
    // Each refresh costs the timer thread one wake-up, its wait running out: about 62 a second,
    // the rest a few slow timers. At 100 Hz it was about 300; at 60 Hz about 220 while JUCE's timer
    // thread woke three or four times for each callback, about 125 while it woke for the message's
    // answer too, and as many while the frame clock's pushed-back timer fell due before the next
    // refresh whenever the timer thread planned its sleep.
    EXPECT_LE (wakeUpsPerSecond, 90.0);
}

// JUCE's timer thread wakes once for each timer callback: its wait for the timer running out.
// JUCE 7.0.5's own woke three or four times (a zero time-out's check that slept until a timer
// interrupt, the answer's signal under the mutex the waiter takes next, the answer under the timer
// list's lock) and then twice (the wait, the answer); the build patches it (cmake/patches): it no
// longer waits for the message thread's answer but plans its next wait without it. Counted with a
// plain timer at a refresh's rate and no window: the quietest of three one-second windows, as above.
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
    int callsInWindow = 0;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const auto callsBefore = timer.calls;
        sorbel::test::pumpMessagesFor (1000);
        callsInWindow = timer.calls - callsBefore;
        if (callsInWindow > 0)
            wakeUpsPerCall = std::min (wakeUpsPerCall, static_cast<double> (timerThreadWakeUps() - wakeUpsBefore) / callsInWindow);
    }
    timer.stopTimer();

    RecordProperty ("wakeUpsPerCallTimes100", static_cast<int> (wakeUpsPerCall * 100.0));
    EXPECT_GE (callsInWindow, 20) << "the timer runs";
    EXPECT_LE (wakeUpsPerCall, 1.3);
}

// The timer thread plans its next wait before the message thread has called the timers due, so
// it must count them from their periods again, keep the timers that were not due, and hear of a
// timer that a callback starts to fall due before that plan. Two timers of different periods keep
// their rates (the best of three one-second windows: a loaded machine only makes timers late) with
// one wake-up for each message at most; and a short timer that a slow timer's callback starts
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

    int bestFast = 0, bestSlow = 0;
    auto wakeUpsPerCall = HUGE_VAL;
    for (int round = 0; round < 3; ++round)
    {
        const auto wakeUpsBefore = timerThreadWakeUps();
        const auto fastBefore = fast.calls, slowBefore = slow.calls;
        sorbel::test::pumpMessagesFor (1000);
        bestFast = std::max (bestFast, fast.calls - fastBefore);
        bestSlow = std::max (bestSlow, slow.calls - slowBefore);
        const auto calls = fast.calls - fastBefore + slow.calls - slowBefore;
        if (calls > 0)
            wakeUpsPerCall = std::min (wakeUpsPerCall, static_cast<double> (timerThreadWakeUps() - wakeUpsBefore) / calls);
    }
    fast.stopTimer();
    slow.stopTimer();

    RecordProperty ("fastCallsPerSecond", bestFast);
    RecordProperty ("slowCallsPerSecond", bestSlow);
    // JUCE counts a period from the callback's message, so a timer runs a little slower than its
    // period says (about 60 and 24 a second here), never faster.
    EXPECT_GE (bestFast, 50);
    EXPECT_LE (bestFast, 63);
    EXPECT_GE (bestSlow, 22);
    EXPECT_LE (bestSlow, 25);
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
// new input gain within 150 ms (the median of five changes, so one stall of a loaded machine
// does not decide it), as it did before the editor's timers were thinned.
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

    std::vector<double> delays;
    for (const float normalised : { 0.30f, 0.70f, 0.45f, 0.85f, 0.20f })
    {
        const auto expected = static_cast<double> (parameter->convertFrom0to1 (normalised));
        ASSERT_FALSE (showsValue (expected));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread host ([parameter, normalised] { parameter->setValueNotifyingHost (normalised); });
        host.join();
        const bool arrived = sorbel::test::pumpUntil ([&] { return showsValue (expected); }, 2000);
        delays.push_back (arrived ? juce::Time::getMillisecondCounterHiRes() - start : 1.0e9);
    }
    std::sort (delays.begin(), delays.end());
    RecordProperty ("medianDelayMs", static_cast<int> (delays[2]));
    EXPECT_LE (delays[2], 150.0) << "the input fader follows the host's change";
}
} // namespace
