#pragma once

#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/AnalyserSpinLock.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace sorbel
{
// The analyser's backdrop: the background (fill, level grid, tip line) and the frequency grid
// (lines, labels, the fs/2 shade), each kept as an image at the target's physical resolution and
// redrawn only when its key changes; while the grid is not shifted the two are drawn as one
// composite. A small pan of the frequency view reuses the grid image shifted. The message thread and the analyser worker both draw it: the caches are guarded by
// the backdrop lock, held for the whole draw.
class AnalyserBackdrop
{
public:
    struct Inputs
    {
        PlotView view;
        int componentWidth = 0, componentHeight = 0;
        int theme = 0;
        double sampleRate = 0.0;                 // 0 or below: the fs/2 marker sits at 22050 Hz
        juce::Rectangle<int> tipLine;            // where the gesture help line goes
        std::uint64_t viewSalt = 0;
        bool tipsOn = true;
        // The tip of the control under the pointer, shown in the tip line in place of the
        // gesture help while TIPS is on; empty for none. Its signature tells tips apart.
        juce::String tipText;
        std::uint64_t tipSignature = 0;
    };

    // Draws the backdrop into g (any scale).
    void draw (juce::Graphics& g, const Inputs& in);

    // The same picture as draw, for a g that draws into the whole of `target` (a fresh context on
    // it, scaled only): the composite's rows are copied straight into the image instead of being
    // converted pixel by pixel. False, with nothing drawn, when the copy cannot stand in for
    // draw (a shifted grid, another size or pixel format): the caller then draws.
    bool copyInto (juce::Graphics& g, juce::Image& target, const Inputs& in);
    // The same for the pixels of `area` (image pixels) only: the rest of target is left as it is.
    // `copied`: set to the number of the composite copied (a new one with every rebuild), so that
    // what is learnt about its pixels can be kept while it stays.
    bool copyInto (juce::Graphics& g, juce::Image& target, const Inputs& in, juce::Rectangle<int> area,
                   std::uint64_t* copied = nullptr);

    // The vertical lines and frequency labels of the view inside the plot rectangle, and the
    // fs/2 shade (what fills the grid image).
    static void drawFrequencyGrid (juce::Graphics& g, const PlotView& view, juce::Rectangle<float> plot, double sampleRate);

    // The frequency labels under the plot, in the order they were placed (tier by tier, each in
    // table order): a label crowded by earlier ones is skipped or, partly crowded, drawn fainter
    // (strength below 1), as long as its text keeps minimumLabelGap pixels from every other.
    struct FrequencyLabel
    {
        float hz = 0, x = 0, halfWidth = 0, strength = 0;
        int tier = 0;
        bool major = false;
    };
    struct FrequencyLabels
    {
        std::array<FrequencyLabel, 82> labels {};
        int count = 0;
    };
    static constexpr float minimumLabelGap = 3.0f;
    static FrequencyLabels placeFrequencyLabels (const PlotView& view, juce::Rectangle<float> plot);
    static juce::Font frequencyLabelFont (bool major);

    // The level lines and their labels on both sides of the plot.
    static void drawLevelGrid (juce::Graphics& g, const PlotView& view, juce::Rectangle<float> plot);

    // The tip line: the given tip, or without one the gesture help, as many items as fit.
    static void drawTipLine (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& tip = {});

    // How often each image was redrawn (tests of the caches).
    int backgroundRedraws = 0, gridRedraws = 0, gridShiftedReuses = 0;

private:
    // Brings the images up to date for the inputs at scale s; returns whether the grid is drawn
    // shifted, and by how much.
    bool updateCaches (const Inputs& in, float s, float& shift);

    AnalyserSpinLock lock;
    juce::Image background, grid, composite;
    juce::Image compositeArgb; // the composite as the frame's format holds it, made on first copy
    bool compositeValid = false, compositeArgbValid = false;
    std::uint64_t backgroundKey = 0, gridKey = 0, gridStaticKey = 0, compositeBuilds = 0;
    float gridFLo = 0.0f, gridFHi = 0.0f;
    double gridTimeMs = 0.0;
};
} // namespace sorbel
