#pragma once

#include <juce_graphics/juce_graphics.h>

// The renderer the editor's windows paint through (the look-and-feel hands it to the window).
//
// JUCE's software renderer draws an image placed at a whole-pixel offset by building an edge
// table of the image's area, intersecting it with the clip and filling through it pixel span by
// pixel span; for the pictures the editor puts on its window in every frame (the analyser's, the
// gauges', the cached widgets') that edge-table work costs more than the copy itself, and an
// opaque RGB picture onto the window's ARGB image is copied through JUCE's general blend. Where
// the clip is a plain list of rectangles (the window's repaint region less the opaque children)
// and the image is drawn at full opacity, this renderer copies each clip rectangle's rows
// directly: the same pixels JUCE gives (every pixel of the area is either fully inside the clip or
// outside it, and an opaque source pixel replaces the window's). The rows use the processor's
// vectors where it has them: RGB pixels spread to ARGB by byte shuffles, ARGB pictures blended
// with JUCE's arithmetic eight (AVX2) or four (SSE2) pixels at a time, a group of opaque pixels
// stored as it is and a clear one skipped. Everything else is JUCE's own.
namespace sorbel::ui
{
class WindowRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    WindowRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);

    void drawImage (const juce::Image&, const juce::AffineTransform&) override;

    // Images drawn through the direct copy since the renderer was made (for tests).
    int getDirectCopies() const noexcept { return directCopies; }

    // The widest vectors the copies may use, in bytes, where the processor has them: 32 (the
    // default: AVX2), 16 (SSE2, SSSE3) or 0 (plain rows). Tests narrow it to check every row kind
    // against the same pictures.
    static void setWidestVectors (int bytes) noexcept;

private:
    bool copyUntransformed (const juce::Image& source, const juce::AffineTransform& transform);

    int directCopies = 0;
};
} // namespace sorbel::ui
