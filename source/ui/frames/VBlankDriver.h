#pragma once

#include "ui/frames/FrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The frame gate of the animated panels and views. A panel's frame work runs from the display's
// refresh and from the editor's shared frame timer (sorbel::FrameClock, which ticks only
// while refreshes are missing); the gate lets refreshes pace the work once they arrive steadily
// and leaves the timer to cover only the gaps, so a frame is neither done twice nor skipped when
// refreshes stall, and never more often than once per 12.5 ms. A panel hidden on its window
// does no frame work.
//
// Refreshes come through juce::VBlankAttachment, which on this platform is driven by the window
// peer's own refresh timer. Message thread only.
namespace sorbel
{
class VBlankDriver : private sorbel::FrameClock::Client
{
public:
    // The high-resolution millisecond time; tests inject their own clock.
    using Clock = std::function<double()>;

    static constexpr double minFrameSpacingMs = 12.5;
    static constexpr double steadyIntervalMs = 18.000000000000004; // smoothed refresh interval that counts as steady
    static constexpr double refreshGapMs = 33.333333333333336;     // no refresh for this long: the timer takes over
    static constexpr double ignoredGapMs = 500.0;                  // gaps this long never enter the smoothed interval

    explicit VBlankDriver (Clock clock = {});
    ~VBlankDriver();

    // Stores the frame work and follows the component's display refresh (replacing an earlier
    // attachment). Panels call it last in their constructor.
    void attach (juce::Component& component, std::function<void()> onFrame);

    // The panel's own timer rate, for the shared timer's ticks (which come every 16 ms): a panel
    // that asks for 33 ms takes every second tick. Refreshes are not thinned by it.
    void setTimerIntervalMs (int ms) noexcept { timerIntervalMs = ms; }

    // First thing in the panel's timerCallback (which runs from the shared timer and from the
    // refreshes); the callback returns at once when this is false.
    bool isFrameDue();

    // One display refresh: the attachment's callback.
    void onVBlank();

    // The smoothed interval between refreshes in ms (1e9 until refreshes arrive).
    double getSmoothedIntervalMs() const noexcept { return vblankIntervalMs; }

    // Frames the gate let through.
    using sorbel::FrameClock::Client::getFramesDone;
    using sorbel::FrameClock::Client::getDeliveries;

private:
    // The frame work draws in the skin of the component's editor.
    int frameSkin() const;
    double now() const;
    void frameClockTick() override;

    Clock clock;
    std::function<void()> onFrame;
    std::unique_ptr<juce::VBlankAttachment> attachment;
    double lastVBlankMs = -1e9;
    double lastTickMs = -1e9;
    double lastClockTickMs = -1e9;
    int timerIntervalMs = sorbel::FrameClock::tickMs;
    double vblankIntervalMs = 1e9;
    bool inVBlank = false;

    JUCE_DECLARE_NON_COPYABLE (VBlankDriver)
};
} // namespace sorbel
