#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// What the editor's content paints cost and where they land, for the diagnostic data: paint
// time, paints per second, which views and children the clip touched, and every 16th paint a
// sample of the clip region in 32 x 32 tiles. Kept by the content's two paint passes. Message
// thread only.
namespace sorbel
{
struct RepaintStatistics
{
    enum Region { analyserRegion, imageViewRegion, loudnessRegion, unitsRegion, numRegions };

    double paintStartMs = 0.0;
    double paintTimeAvgMs = 0.0;
    double paintTimeWorstMs = 0.0;
    double paintsPerSecond = 0.0;
    int paintsThisSecond = 0;
    juce::uint32 paintSecondStart = 0;
    std::array<int, numRegions> regionPaints {};
    std::vector<int> childPaints;
    int paintSampleCounter = 0;
    juce::Rectangle<int> lastClipBounds;
    double touchedTileShare = 0.0;
    double clipAreaShare = 0.0;

    // The areas the region counters look at, in content coordinates; an empty rectangle is a
    // hidden view.
    struct Areas
    {
        juce::Rectangle<int> analyser, imageView, loudness;
        std::vector<juce::Rectangle<int>> units;
    };

    // The content paint's first step, with the content's graphics context (its clip).
    void notePaintStart (double nowMs, const juce::Graphics& g, const juce::Component& content, const Areas& areas);

    // The content's paint over children: the paint's time and the paints-per-second window
    // (millisecondCounter: JUCE's millisecond counter).
    void notePaintEnd (double nowMs, juce::uint32 millisecondCounter);
};
} // namespace sorbel
