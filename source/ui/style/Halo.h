#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glow halo of lit plates. A lit plate paints beyond its bounds, so it must paint unclipped and
// without a cached image while it glows; when the glow ends it goes back to buffered drawing. The
// plate painters record each change here; the buffering itself is switched by the editor tick
// (flushHaloBufferQueue), never from inside a paint. Message thread only.
namespace sorbel::ui
{
// Records the component's halo state. Marks it unclipped once; on a change stores "haloOn", queues
// the buffering change and posts a repaint of the parent area 34 px around the component.
void setComponentHalo (juce::Component&, bool on);

// Applies the queued buffering changes to the components that still exist, repaints them, and
// empties the queue.
void flushHaloBufferQueue();

// Forgets every queued change.
void clearHaloBufferQueue();

// Number of queued changes (for tests).
int haloBufferQueueSize();
} // namespace sorbel::ui
