/*
 * Turns a pair of calls around each paint into running cost figures. The start call stamps the
 * time and counts what the clip touches, and the end call turns that stamp into smoothed and worst
 * durations and closes the rate window. They must come in that order, because the end consumes the
 * stamp the start left.
 */
#include "ui/editor/RepaintStatistics.h"

namespace sorbel
{
void RepaintStatistics::notePaintStart (double nowMs, const juce::Graphics& g, const juce::Component& content, const Areas& areas)
{
    paintStartMs = nowMs;

    const auto touches = [&g] (juce::Rectangle<int> area) { return ! area.isEmpty() && g.clipRegionIntersects (area); };

    if (touches (areas.analyser))
        ++regionPaints[analyserRegion];
    if (touches (areas.imageView))
        ++regionPaints[imageViewRegion];
    if (touches (areas.loudness))
        ++regionPaints[loudnessRegion];
    if (std::any_of (areas.units.begin(), areas.units.end(), touches))
        ++regionPaints[unitsRegion];

    // Counts belong to a child's index; resizing keeps the existing ones and starts new slots at
    // zero.
    const auto children = content.getNumChildComponents();
    if (static_cast<int> (childPaints.size()) != children)
        childPaints.resize (static_cast<size_t> (children), 0);

    for (int i = 0; i < children; ++i)
        if (const auto* child = content.getChildComponent (i); child != nullptr && child->isVisible() && touches (child->getBounds()))
            ++childPaints[static_cast<size_t> (i)];

    if (paintSampleCounter % 16 == 0)
    {
        const auto w = content.getWidth(), h = content.getHeight();
        int touched = 0, all = 0;

        for (int y = 0; y < h; y += 32)
            for (int x = 0; x < w; x += 32)
            {
                // Tiles at the right and bottom edges are cut to the content: at width 100 the
                // last column is 4 wide.
                ++all;
                if (g.clipRegionIntersects ({ x, y, std::min (32, w - x), std::min (32, h - y) }))
                    ++touched;
            }

        // Each sample moves the average a tenth of the way: from 0, two full repaints give 10,
        // then 19.
        if (all > 0)
            touchedTileShare += 0.1 * (touched * 100.0 / all - touchedTileShare);

        lastClipBounds = g.getClipBounds();
        if (w * h > 0)
            clipAreaShare += 0.1 * (static_cast<double> (lastClipBounds.getWidth()) * lastClipBounds.getHeight() * 100.0 / (w * h) - clipAreaShare);
    }

    ++paintsThisSecond;
    ++paintSampleCounter;
}

void RepaintStatistics::notePaintEnd (double nowMs, juce::uint32 millisecondCounter)
{
    if (paintStartMs > 0.0)
    {
        const auto elapsed = nowMs - paintStartMs;
        paintTimeAvgMs += 0.1 * (elapsed - paintTimeAvgMs);
        paintTimeWorstMs = std::max (paintTimeWorstMs, elapsed);
        paintStartMs = 0.0;
    }

    if (paintSecondStart == 0)
    {
        paintSecondStart = millisecondCounter;
    }
    else if (millisecondCounter - paintSecondStart >= 1000)
    {
        // Dividing by the window's real length keeps late ends correct: 30 paints in 1200 ms give
        // 25.
        paintsPerSecond = paintsThisSecond * 1000.0 / (millisecondCounter - paintSecondStart);
        paintsThisSecond = 0;
        paintSecondStart = millisecondCounter;
    }
}
} // namespace sorbel
