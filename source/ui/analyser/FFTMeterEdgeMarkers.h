#pragma once

#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/analyser/AnalyserSpinLock.h"
#include "ui/analyser/EdgeMarkerShapes.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel
{
class FFTMeterComponent;

/*  The handles on every filter edge the pointer can drag (the EQ's cuts, the compressor's band
    and key, the saturator's band and post filter, the de-esser's two frequencies), drawn at the
    plot's top or bottom edge.

    Each frame that draws the overlays lists the markers again from the parameters and the view,
    and hands the list to the mouse handling when a marker came, went or moved.

    Threads: paint() and the painted shapes belong to the thread that paints a frame (the
    analyser's render lock). It alone writes the hand-over list, under the marker lock; the
    message thread's hit tests and getEdgeMarkers() read it under the same lock.
*/
class FFTMeterEdgeMarkers
{
public:
    using EdgeMarker = sorbel::EdgeMarker;

    // Reads the analyser's parameter values and view mapping only.
    explicit FFTMeterEdgeMarkers (const FFTMeterComponent& o) : owner (o) {}

    // Lists the markers shown and draws them into the plot. Painting thread.
    void paint (juce::Graphics&, juce::Rectangle<float> plot);

    // The marker under p (analyser pixels) as drawn last: its index or parameter ID, -1 or empty
    // for none; and the whole list. Message thread.
    int indexAt (juce::Point<float> p) const;
    juce::String labelAt (juce::Point<float> p) const;
    std::vector<EdgeMarker> get() const;

private:
    const FFTMeterComponent& owner;

    // The hand-over list: written whole by the painting thread, read by the mouse handling.
    mutable sorbel::AnalyserSpinLock markerLock;
    std::vector<EdgeMarker> edgeMarkers, markerScratch;
    // The painted markers' paths and glyphs, by their place in markerScratch (the painting thread's).
    std::vector<sorbel::EdgeMarkerShapes> markerShapes;
};
} // namespace sorbel
