#pragma once

#include "ui/frames/GaugeService.h"
#include "ui/frames/ShowingCheck.h"
#include "ui/frames/ThreadedGauge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace sorbel
{
// The editor's threaded gauges (the level meters, the units' trim strips, the compressor's bar,
// the saturator's meter and the limiter's gauge) and the gauge service that draws them on its own
// thread. Owns the service and the list of registered gauges; once a tick it lets the service
// draw while the meter strip shows (and not while it is hidden, its window is minimised or
// SORBEL_GAUGEWORKER=0 switches the worker off) and measures each gauge's pixels on screen. It
// reaches the gauges only through ThreadedGauge and reads nothing of the processor; what the
// gauges show is the meter pass's. Message thread; the service's own thread draws.
class EditorGauges
{
public:
    // meterStrip: the component whose showing decides whether the gauge thread draws.
    explicit EditorGauges (const juce::Component& meterStrip);

    // Registers a gauge with the service, in drawing order.
    void add (ThreadedGauge& gauge);
    // Once a tick: the service on or off, each gauge's value change noted and its pixels measured.
    void update();
    // Once the content's scale changed: every gauge drawn at it before the next paint, while
    // `alongside` (the analyser's frame at it) runs on this thread.
    void drawAtNewScale (const std::function<void()>& alongside);

    GaugeService& getService() noexcept { return service; }

private:
    // Measures a gauge's owner on screen and sets its render size; `now` measures whatever the
    // tick count (otherwise unchanged rectangles wait for the re-measure spacing).
    void measure (ThreadedGauge& gauge, bool now);

    const juce::Component& meterStrip;
    GaugeService service;
    std::vector<ThreadedGauge*> gauges; // every gauge registered with the service
    // Whether the meter strip shows: the window's minimised state asked again at the gauges'
    // re-measure spacing (twice a second).
    ShowingCheck meterStripShowing;

    JUCE_DECLARE_NON_COPYABLE (EditorGauges)
};
} // namespace sorbel
