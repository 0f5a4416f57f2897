#pragma once

#include "processor/EqDisplayPublication.h"
#include "ui/analyser/FFTMeterEqCurve.h"
#include "ui/analyser/FFTMeterPartialOverlay.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

namespace sorbel
{
class FFTMeterComponent;
class MasteringChainProcessor;

/*  The EQ laid over the spectrum: the 0 dB line, the response curve with its channel layers
    (FFTMeterEqCurve), the cut markers and the band nodes, and the partial models' overlay
    (FFTMeterPartialOverlay) that fades in in the curve's place.

    It reads the analyser's parameter values, view, node gains, sample rate and the pointer's
    active band through the analyser's public interface, and the EQ's published display from the
    processor (whose analyser counters the curve writes).

    Threads: every draw, the fade and the display copy belong to the thread that paints a frame
    (the analyser's render lock); tests read the fade while no frame is painted. Whether the fade
    moves is an atomic the message thread's frame clock reads.
*/
class FFTMeterEqOverlay
{
public:
    FFTMeterEqOverlay (const FFTMeterComponent& o, MasteringChainProcessor& p) : owner (o), processor (p), partialOverlay (o, p) {}

    // Steps the fade between the curve and the partial overlay to now. Painting thread.
    void advancePartialFade();
    // The 0 dB line, then the curve or the partial overlay (after a fade step with advanceFade).
    void drawCurve (juce::Graphics&, juce::Rectangle<float> plot, bool advanceFade = true);
    // The cut markers and the band nodes with their badges. Painting thread.
    void drawNodes (juce::Graphics&, juce::Rectangle<float> plot);
    // Whether the curve last drawn was built for the display read last and the plot as it is now
    // (a rebuild waits at most 33 ms). Painting thread.
    bool isCurveSettled (juce::Rectangle<float> plot) const;

    // The fade (0 the curve .. 1 the partial overlay): painting thread, or while no frame is
    // painted. Whether it is still moving: any thread.
    float getPartialFade() const noexcept { return partialFade; }
    bool isFadeMoving() const noexcept { return fadeInMotion.load (std::memory_order_relaxed); }

    const FFTMeterEqCurve& getCurve() const noexcept { return eqCurve; }
    const FFTMeterPartialOverlay& getPartialOverlay() const noexcept { return partialOverlay; }

private:
    std::uint64_t computeCurveViewSignature (juce::Rectangle<float> plot, const EqDisplay&) const;

    const FFTMeterComponent& owner;
    MasteringChainProcessor& processor;

    FFTMeterEqCurve eqCurve;
    FFTMeterPartialOverlay partialOverlay;
    EqDisplay eqDisplayCopy;
    float partialFade = 0.0f;
    std::uint32_t partialFadeMs = 0;
    std::atomic<bool> fadeInMotion { false };
};
} // namespace sorbel
