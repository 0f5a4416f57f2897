#include "ui/editor/EditorGauges.h"

#include "ui/editor/MeterPassRules.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>

namespace sorbel
{
EditorGauges::EditorGauges (const juce::Component& strip) : meterStrip (strip), meterStripShowing (gaugeRemeasureTicks)
{
}

void EditorGauges::add (ThreadedGauge& gauge)
{
    gauges.push_back (&gauge);
    service.addGauge (&gauge);
}

void EditorGauges::update()
{
    if (gauges.empty())
        return;
    static const bool workerSwitchedOff = sorbel::isEnvZero ("SORBEL_GAUGEWORKER");

    // A new window peer (a host that re-creates its window, full screen) deactivates first, so no
    // frame of the old peer is drawn; the same tick activates on the new one.
    auto* peer = gauges.front()->getOwner().getPeer();
    if (peer != service.lastPeer)
    {
        if (service.isActive())
            service.deactivate();
        service.lastPeer = peer;
    }
    // The gauge thread draws only while the meters show; hidden, each gauge paints itself again
    // on the message thread and the meter pass feeds them.
    if (workerSwitchedOff || peer == nullptr || ! meterStripShowing.isShowing (meterStrip))
    {
        if (service.isActive())
            service.deactivate();
    }
    else if (! service.isActive())
    {
        service.activate();
    }

    for (auto* gauge : gauges)
    {
        gauge->noteValueChanged();
        measure (*gauge, false);
        gauge->updateGpuAttachment (false);
    }
    service.peakGpuAttached = std::max (service.peakGpuAttached, service.countGpuAttached());
}

void EditorGauges::measure (ThreadedGauge& gauge, bool now)
{
    auto& owner = gauge.getOwner();
    const juce::Rectangle<int> local (0, 0, owner.getWidth(), owner.getHeight());
    const auto screen = owner.localAreaToGlobal (local);
    auto& cache = gauge.measureCache;
    if (cache.ownerBounds == local && cache.screenBounds == screen && (now || ++cache.unchangedTicks < sorbel::gaugeRemeasureTicks))
        return;
    cache.unchangedTicks = 0;
    cache.ownerBounds = local;
    cache.screenBounds = screen;
    const auto size = sorbel::measureGaugePixels (local.getWidth(), local.getHeight(), sorbel::deviceTransformOf (owner));
    gauge.setRenderSize (local.getWidth(), local.getHeight(), size.width, size.height, size.scale, size.phase);
}

void EditorGauges::drawAtNewScale (const std::function<void()>& alongside)
{
    // Left to the tick, the gauges would show their old pictures stretched through the window's
    // first paint at the new scale, until the gauge thread's next frame and the refresh after it.
    if (service.isActive())
        for (auto* gauge : gauges)
            measure (*gauge, true);
    service.drawResizedNow (alongside);
}
} // namespace sorbel
