#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing into an image on a thread other than the message thread.
//
// JUCE's software renderer draws upright text through one process-wide glyph cache that stamps
// every use of a cached glyph outside its lock, so two threads drawing text at once race there
// even when their typefaces are safe. This renderer draws the same pixels (the glyph's edge table
// at the same place, rows snapped to whole pixels as the cache does) without that cache.
//
// The rule for drawing threads: draw only into images, through a Graphics on this renderer, with
// fonts from makeUiFont / makeMonoFont or the embedded typefaces (immutable, any thread). JUCE's
// system typefaces load glyphs lazily and are message-thread only.
namespace sorbel::ui
{
class OffThreadRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit OffThreadRenderer (const juce::Image& target);

    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;
};
} // namespace sorbel::ui
