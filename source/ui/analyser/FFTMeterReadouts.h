#pragma once

#include "ui/raster/OverlayLayer.h"
#include "ui/raster/OffThreadGraphics.h"

#include <juce_graphics/juce_graphics.h>

namespace sorbel
{
class FFTMeterComponent;

/*  The analyser's text layers: the view readouts under RESET, the cursor readout, the dragged
    edge's frequency tag, the pressed node's label and the zoom box.

    It reads the analyser's settings, view and parameter values and what its pointer shows, all
    through the analyser's public interface, and writes nothing of the analyser's.

    Threads: every draw runs on the thread that paints a frame (the analyser's render lock); the
    view readouts' kept stamp and laid-out lines are that thread's too.
*/
class FFTMeterReadouts
{
public:
    explicit FFTMeterReadouts (const FFTMeterComponent& o) : owner (o) {}

    // The view readouts for an analyser of the given size. With the worker's frame and its scale,
    // they come from the kept stamp when what lies under them is as it was when it was drawn;
    // glyphShapes is the frame's glyph cache. Returns the frame's pixels they may have changed
    // (empty without a frame).
    juce::Rectangle<int> drawViewReadouts (juce::Graphics&, juce::Image* frame, float scale, int componentWidth, int componentHeight,
                           sorbel::GlyphShapeCache& glyphShapes);
    void drawCursorReadout (juce::Graphics&, juce::Rectangle<float> plot);
    void drawDragFrequencyTag (juce::Graphics&, juce::Rectangle<float> plot);
    void drawNodeLabel (juce::Graphics&, juce::Rectangle<float> plot);
    void drawBoxZoomRect (juce::Graphics&);

    // The view readouts drawn from the kept stamp, and the stamp forgotten (the next frame draws
    // them anew). Painting thread, or while no frame is painted.
    int getStampReuses() const noexcept { return readoutStamp.getReuses(); }
    void forgetStamp() noexcept { readoutStamp.invalidate(); }

private:
    const FFTMeterComponent& owner;

    sorbel::TextLineCache readoutTextLines;
    sorbel::KeptStamp readoutStamp;
    sorbel::InputList readoutInputs;
};
} // namespace sorbel
