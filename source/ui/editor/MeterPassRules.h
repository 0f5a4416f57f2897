#pragma once

#include "dsp/loudness/LoudnessMeterState.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The rules of the editor's meter and status pass that need no window: captions, colours, fades,
// the saturator's stopped-stage watch and the loudness history copy. Message thread unless a
// function says otherwise.
namespace sorbel
{
// "x" and the meter pair's magnification 1 / zoom: one decimal below 9.95, none above. The
// decimal is rounded half up, so zoom 0.8 reads "x1.3" and not the "x1.2" that printing 1.25
// with one decimal gives.
juce::String meterZoomCaption (float zoom);

// The "+" and "-" buttons of a meter pair light while the pair is magnified (+) or shrunk (-).
struct ZoomButtonColours
{
    juce::Colour plus, minus;
};
ZoomButtonColours meterZoomButtonColours (float zoom);

// " (limGR -1.23 dB, lim on, monMode 0)": the limiter's state appended to the clip lamp lines.
juce::String limiterStatusText (float limiterGainReductionDb, bool limiterBypassed, int monitorModeNumber);

// One step of the meters' power fade: towards 1 (silence) by 0.04 while the chain is off, back
// towards 0 by 0.2 while it runs.
float stepPowerFade (float fade, bool chainOff) noexcept;

// v faded towards -100 dB by the fade.
inline float fadeLevel (float db, float fade) noexcept { return db + (-100.0f - db) * fade; }

// Tells a running saturator from a stopped one by its block counter: active while the counter
// moved within the last ten calls and the chain is on.
struct SaturatorFrameWatch
{
    int lastCounter = 0, unchangedCount = 0;
    bool step (int counter, bool chainOff) noexcept;
};

// The short-term loudness history copied for the limiter panel: at most 8 tries, else empty at
// the start-up step of 0.3 s.
struct LoudnessHistoryView
{
    LoudnessMeterState::HistoryCopy copy;
    float stepSeconds = 0.3f;
};
bool copyLoudnessHistory (const LoudnessMeterState& loudness, LoudnessHistoryView& out) noexcept;

// The device pixels a gauge of w x h component units is drawn in, for the transform that takes
// its units to the window's device pixels (the components' transforms, then the display's scale):
// the pixels its area touches, its scale, and where its origin lies within its first pixel. A
// picture drawn at that scale and phase lands on the window's pixels one for one and is copied
// there, not resampled. A scale outside 0.5..4 (clamped there) or a transform that rotates or
// stretches one way only gives a picture of w x h times the scale, phase 0, which is resampled.
// Each side at least 1 pixel.
struct GaugePixelSize
{
    int width = 1, height = 1;
    float scale = 1.0f;
    juce::Point<float> phase;
};
GaugePixelSize measureGaugePixels (int w, int h, const juce::AffineTransform& toDevice) noexcept;

// The transform from a component's units to the device pixels of its window's picture: through
// the transforms of its parents to its top-level component, then the window's scale. Message
// thread.
juce::AffineTransform deviceTransformOf (const juce::Component& component);

// Re-measure a gauge whose rectangles stayed the same on every 30th tick (a display's scale may
// change under it).
inline constexpr int gaugeRemeasureTicks = 30;
} // namespace sorbel
