#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sorbel
{
// The one timer behind the editor's animated work.
//
// The animated views do their frame work from the window's display refresh. Where refreshes do
// not come (no window yet, a stalled display, a display slower than the animation) a timer has
// to cover the gaps. A timer per view made a dozen 16 ms timers of different phases, and JUCE's
// timer thread posts one message to the message thread for each time one falls due: far more
// wake-ups than the refreshes themselves (which this platform drives from a timer of its own
// anyway). So the views share this one: every refresh pushes it back, so it fires only after a
// gap of coverAfterMs without one, and then ticks every tickMs until refreshes return.
//
// A view whose component (or a parent) is hidden on a window gets no frame work at all, neither
// from refreshes nor from the timer; a component that is on no window keeps the timer (that is
// what a view under test that was never put on screen runs on). Message thread only.
class FrameClock
{
    class Driver;

public:
    static constexpr int tickMs = 16;      // the timer's rate while it covers for missing refreshes
    // No refresh for this long: the timer takes over. Longer than the gap between two refreshes
    // of a 50 Hz display: at 20 the pushed-back timer fell due together with each next refresh
    // there and ran beside every frame. And more than two refreshes of a 60 Hz one: JUCE's timer
    // thread plans its next sleep when it posts a refresh, before that refresh pushes this timer
    // back, so at 30 it woke once more for each refresh (at 14 ms, to find this timer moved on).
    // The first frame the timer gives comes no later for it: views take no timer frame until
    // VBlankDriver::refreshGapMs (33 ms) without a refresh, where ticks from 30 ms gave the first
    // at 46 ms.
    static constexpr int coverAfterMs = 40;

    class Client
    {
    public:
        Client() = default;
        virtual ~Client();

        // Joins (or leaves) the clock's timer. A client joins once its frame work is set up.
        void joinFrameClock (juce::Component& component);
        void leaveFrameClock();

        // Joins as a slow periodic duty (a poll, a safety net) in place of a timer of its own:
        // frameClockTick runs about every intervalMs, on whichever refresh or tick of the shared
        // timer comes first after that, hidden or not.
        void joinFrameClockEvery (int intervalMs);

        // What each refresh callback of a client calls first: pushes the shared timer back.
        // Returns false when the client's component is hidden (its frame work should not run).
        bool noteRefresh();

        // A tick of the shared timer (while refreshes are missing); not called while hidden.
        virtual void frameClockTick() = 0;

        juce::Component* getFrameComponent() const noexcept { return frameComponent; }
        int getPeriodMs() const noexcept { return periodMs; } // 0: a view's frame work

        // Calls of the client's frame work (from refreshes and ticks), and of those the frames
        // its own gate let through: for tests and the diagnostics.
        std::uint64_t getDeliveries() const noexcept { return deliveries; }
        std::uint64_t getFramesDone() const noexcept { return framesDone; }
        void countDelivery() noexcept { ++deliveries; }
        void countFrame() noexcept { ++framesDone; }

    private:
        friend class FrameClock::Driver;
        juce::Component* frameComponent = nullptr;
        bool joined = false;
        int periodMs = 0; // a periodic duty's interval; 0 for a view's frame work
        double lastPeriodicMs = -1.0e9;
        std::uint64_t deliveries = 0, framesDone = 0;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    // Hidden: on a window, with the component or one of its parents not visible. A check of
    // flags only (juce::Component::isShowing asks the display server about the window).
    static bool isHidden (const juce::Component& component);

    // The clients now joined, in the order they joined.
    static const std::vector<Client*>& getClients();

    // The shared timer's current interval in ms (0 while it does not run), and how many times it
    // has fired since the clock was made (each is a message to the message thread).
    static int getTimerInterval();
    static std::uint64_t getTimerTicks();
};
// A client whose tick calls a function: for an owner whose duty stays in its timerCallback.
class FrameClockHook : public FrameClock::Client
{
public:
    explicit FrameClockHook (std::function<void()> tick) : onTick (std::move (tick)) {}
    ~FrameClockHook() override { leaveFrameClock(); }
    void frameClockTick() override
    {
        if (onTick)
            onTick();
    }

private:
    std::function<void()> onTick;
};
} // namespace sorbel
