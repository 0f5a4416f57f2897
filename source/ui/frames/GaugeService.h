#pragma once

#include "ui/frames/RefreshPickUp.h"
#include "ui/frames/ThreadedGauge.h"
#include "ui/style/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The gauge service: one thread per editor ("SORBEL gauges") that draws every registered gauge
// into a fresh image about 60 times a second and hands the image to the gauge's owner, whose
// paint on the message thread only copies it. The editor registers the gauges, installs the
// per-frame hook (the meter feed), activates and deactivates the service from its tick and shuts
// it down before it destroys the gauges.
//
// Flow of one frame: under serviceLock the frame hook runs, then each gauge pulls its values,
// advances and draws itself into its back image, and each finished image becomes the gauge's
// front image (the hand-off stays under the lock, since a zoom's frame on the message thread
// draws and hands off too). The gauges' window picks the changed areas up at its next refresh
// and repaints them there; where that window has not refreshed for collectGapMs (no window yet,
// a stalled display) each hand-off posts an asynchronous repaint of its owner instead. Frames
// follow a fixed 16.67 ms schedule that makes up short lateness and restarts after a stall of
// more than 50 ms instead of catching up.
namespace sorbel
{
class GaugeService : public juce::Thread
{
public:
    // The high-resolution millisecond time; tests inject their own clock.
    using Clock = std::function<double()>;

    // The wait between two frames, in ms. By default the thread sleeps (a shutdown wakes it);
    // tests inject their own, which with their clock runs the schedule in a time of their own.
    using Pause = std::function<void (int ms)>;

    // The frame deadlines of the service loop.
    struct FrameSchedule
    {
        static constexpr double periodMs = 16.666666666666668;
        static constexpr double maxLatenessMs = 50.0;

        // While inactive: the next frame starts a new schedule.
        void reset() noexcept { deadlineMs = 0.0; }

        // At the start of a frame: a new schedule when none runs or the deadline is more than
        // 50 ms behind, so a stall is not followed by a burst of frames.
        void startFrame (double nowMs) noexcept
        {
            if (deadlineMs <= 0.0 || nowMs - deadlineMs > maxLatenessMs)
                deadlineMs = nowMs;
        }

        // After the hand-off: the wait before the next frame in ms, never below 1.
        int finishFrame (double nowMs) noexcept
        {
            deadlineMs += periodMs;
            return juce::jmax (1, static_cast<int> (std::floor (deadlineMs - nowMs)));
        }

        double deadlineMs = 0.0;
    };

    explicit GaugeService (Clock clock = {}, Pause pause = {});
    ~GaugeService() override;

    // Message thread, before the first activate: registers a gauge (not owned). Gauges are
    // drawn in registration order.
    void addGauge (ThreadedGauge* gauge);

    // Message thread: the skin of the service's editor, which every frame from the next on is
    // drawn in.
    void setSkin (int skin) noexcept { frameSkin.set (skin); }

    // Message thread: the function run once per active frame on the service thread, under the
    // service lock, before any gauge is drawn.
    void setFrameHook (std::function<void()> hook);

    // Message thread: starts the thread when needed and hands every gauge's drawing to it.
    // Does nothing once the service was shut down.
    void activate();

    // Message thread, from each refresh of the gauges' window (the first gauge's, which every
    // gauge shares): repaints what the pictures handed off since the last refresh changed. The
    // window paints right after its refresh listeners, so a picture shows at the same refresh
    // as when its hand-off posted a message of its own (each such message only woke the message
    // thread to mark an area that the next refresh painted).
    void collectHandOffs();

    // No refresh for this long: hand-offs post their repaints again.
    static constexpr double collectGapMs = sorbel::RefreshPickUp::gapMs;

    // Message thread, right after the gauges' render sizes changed (a zoom): waits for a frame in
    // progress, then draws each gauge whose size or scale changed at its new one, as the last
    // frame left it, and hands it off. The window's next paint then shows every gauge at the new
    // scale instead of the old picture stretched until the thread's next frame and the window's
    // refresh after it. The gauges are drawn on a helper thread while `alongside` (work of the
    // same zoom that takes no lock of the service, such as the analyser's frame) runs on the
    // calling thread, so the window's first paint waits for the longer of the two, not for
    // both; when no helper thread can be started they are drawn here, after `alongside`.
    // While inactive it only runs `alongside` (the owners paint themselves then).
    void drawResizedNow (const std::function<void()>& alongside = {});

    // Message thread: waits for a frame in progress, then every owner paints itself again.
    void deactivate();

    // A test's stand-in for the thread, which must never have been started: activateWithoutThread
    // hands the gauges to the service as activate does, and drawOneFrame then runs one frame as
    // the thread runs it (the hook, every gauge's drawing and hand-off).
    void activateWithoutThread();
    void drawOneFrame();

    // Message thread; at most once (later calls return at once): deactivates and stops the
    // thread, waiting up to shutdownTimeoutMs for it.
    void shutdown();

    static constexpr int shutdownTimeoutMs = 2000;

    // The number of gauges presented through the GPU layer: gauges never are, so 0.
    int countGpuAttached() const noexcept { return 0; }

    bool isActive() const noexcept { return active.load(); }

    // Message thread: how many gauges are registered.
    int getGaugeCount() const noexcept { return static_cast<int> (gauges.size()); }

    // Any thread: the lock held for the frame hook and the drawing pass.
    juce::CriticalSection& getServiceLock() noexcept { return serviceLock; }

    // Diagnostics kept by the editor tick (message thread).
    int peakGpuAttached = 0;
    juce::ComponentPeer* lastPeer = nullptr;

    void run() override;

private:
    double now() const;

    const Clock clock;
    const Pause pause;
    std::function<void()> frameHook;
    std::vector<ThreadedGauge*> gauges;
    juce::CriticalSection serviceLock;
    std::atomic<bool> active { false };
    std::atomic<bool> shutdownDone { false };
    sorbel::PainterSkin frameSkin;

    // The refreshes that pick the hand-offs up, made at the first activation (message thread),
    // and the time of the last one (the service's clock).
    std::unique_ptr<juce::VBlankAttachment> refreshPickUp;
    sorbel::RefreshPickUp pickUp;

    JUCE_DECLARE_NON_COPYABLE (GaugeService)
};
} // namespace sorbel
