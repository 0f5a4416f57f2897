#pragma once

#include "ui/analyser/FFTMeterComponent.h"

// The tests' reference analysers: what an analyser's worker frames keep from frame to frame,
// forgotten before a frame so that the frame draws it anew. Same thread and lock as the worker's
// frame (a test that draws the frames itself calls these between them).
namespace sorbel
{
struct AnalyserFrameProbe
{
    // The next frame copies its whole start instead of putting back only the rows the frame last
    // drawn into its image left different.
    static void forgetFrameStartRows (FFTMeterComponent& analyser) noexcept { analyser.renderer.frameStart.getDamage().forgetDrawingImage(); }

    // The kept start the frame just drawn started from (invalid when it did not start from one).
    static juce::Image keptStart (FFTMeterComponent& analyser) { return analyser.renderer.frameStart.startForHandOver(); }

    // The next frame draws its view readouts instead of taking them from the kept stamp.
    static void forgetReadoutStamp (FFTMeterComponent& analyser) noexcept { analyser.renderer.readouts.forgetStamp(); }

    // The analyser's frames fill the de-esser's glow through the context (JUCE's fills), as its
    // message-thread frames do, instead of straight into their pixels.
    static void fillGlowThroughContext (FFTMeterComponent& analyser) noexcept { analyser.renderer.moduleOverlays.setGlowThroughContext (true); }
};
} // namespace sorbel
