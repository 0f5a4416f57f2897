#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glow halo of lit plates. A lit plate paints beyond its bounds, so it paints unclipped, and a
// plain cached image (the size of the component) cannot hold it. Such a plate is drawn from a
// picture of its own that holds the halo too (haloReach px around it), made again only when the
// plate repaints itself or its size, scale, position within a device pixel, skin or style
// properties change: animated areas under a plate repaint it many times a second, and copying
// the picture costs far less than drawing glow, plate and glowing caption each time. The plate
// painters record each change of the glow here; the editor tick applies the queued changes
// (flushHaloBufferQueue), never from inside a paint. Message thread only.
namespace sorbel
{
// How far a halo reaches beyond its plate, in the plate's own units.
inline constexpr int haloReach = 16;

// Records the component's halo state. Marks it unclipped once (and gives it its picture, unless it
// is drawn from another cached image: then the tick swaps them); on a change stores "haloOn",
// queues the change and posts a repaint of the parent area 34 px around the component.
void setComponentHalo (juce::Component&, bool on);

// Applies the queued changes to the components that still exist: each is drawn from its halo
// picture from then on, and repainted. Empties the queue.
void flushHaloBufferQueue();

// Whether the component is drawn from a halo picture.
bool hasHaloPicture (const juce::Component&);

// How many halo pictures were drawn so far, in the process (for tests).
int haloPictureRenders();

// Forgets every queued change.
void clearHaloBufferQueue();

// Number of queued changes (for tests).
int haloBufferQueueSize();
} // namespace sorbel
