#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace sorbel
{
class FFTMeterComponent;

/*  The plot as an editor: dragging EQ nodes and filter edges, zooming and panning the view, the
    zoom box, the gauges beside and under the plot, and the hover readout.

    The analyser forwards its mouse callbacks here. The pointer changes the analyser's view and
    parameters only through the analyser's public interface, and starts and ends the host
    gestures and listen callbacks of its drags.

    Threads: the message thread runs every handler and alone touches the drag state. What the
    pointer shows (the hovered point, the active node, the dragged edge, the zoom box) is kept in
    the public atomics below: the message thread writes them, the thread painting a frame reads
    them for the readouts, and interactionSerial tells the frame that something it shows moved.
*/
class FFTMeterPointer
{
public:
    explicit FFTMeterPointer (FFTMeterComponent& owner);

    // The analyser's mouse callbacks (message thread).
    void mouseMove (const juce::MouseEvent&);
    void mouseDown (const juce::MouseEvent&);
    void mouseDrag (const juce::MouseEvent&);
    void mouseUp (const juce::MouseEvent&);
    void mouseDoubleClick (const juce::MouseEvent&);
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&);

    // Whether p (analyser pixels) lies on the level gauges beside the plot or the frequency gauge
    // under it. Message thread.
    bool hitSideGauge (juce::Point<float> p) const noexcept;
    bool hitBottomGauge (juce::Point<float> p) const noexcept;

    // What the pointer shows: written by the message thread, read by the painting thread.
    std::atomic<int> activeBand { -1 };
    std::atomic<float> edgeValue { -1.0f }, edgeX { 0.0f };
    std::atomic<bool> edgeDragActive { false };
    std::atomic<bool> boxZoomDragging { false };
    std::atomic<float> boxX { 0.0f }, boxY { 0.0f }, boxW { 0.0f }, boxH { 0.0f };
    std::atomic<bool> hoverReadoutVisible { false };
    std::atomic<float> hoverFreq { 1000.0f }, hoverDb { 0.0f }, hoverX { 0.0f }, hoverY { 0.0f };
    std::atomic<std::uint32_t> interactionSerial { 0 };

private:
    void interactionChanged();
    void repaintUnlessGpu();
    void endAllDrags();

    FFTMeterComponent& owner;

    // The drags (message thread).
    float nodeStartFreq = 0.0f, nodeStartGain = 0.0f, nodeStartY = 0.0f;
    bool nodeFreqLocked = false;
    std::array<juce::RangedAudioParameter*, 2> nodeGestures {};
    juce::RangedAudioParameter* edgeParam = nullptr;
    juce::String edgeParamId;
    float edgeStartX = 0.0f, edgeStartValue = 0.0f;
    int dragListenKind = 0;
    bool viewDragActive = false, viewDragPan = false;
    juce::Point<float> viewDragStart;
    float viewDragStartOffset = 0.0f, viewDragStartSpan = 1.0f, viewDragStartFMin = 10.0f, viewDragStartFMax = 48000.0f;
    float viewDragAnchorX = 0.5f, viewDragAnchorY = 0.5f, viewDragAnchorDb = 0.0f, viewDragAnchorLogF = 0.0f;
    bool sideGaugeDrag = false, bottomGaugeDrag = false;
    juce::Point<float> gaugeDragStart;
    float gaugeStartOffset = 0.0f, gaugeStartSpan = 1.0f, gaugeStartFMin = 10.0f, gaugeStartFMax = 48000.0f;
    bool boxZoomArmed = false;
    juce::Point<float> boxZoomStart;

    JUCE_DECLARE_NON_COPYABLE (FFTMeterPointer)
};
} // namespace sorbel
