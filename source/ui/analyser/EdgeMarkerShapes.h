#pragma once

#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/Fonts.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel
{
// An edge marker's shapes in the plot's coordinates: the handle's fill and outline, the label's
// box and its laid-out glyphs, as the Graphics calls that draw them would build them (a rounded
// rectangle's path, its stroke at the context's pixel scale, the text's curtailed and justified
// line). Kept while the marker's place, its label and the pixel scale stay, so a frame that draws
// the marker again only fills them: the pixels are those of the whole calls, which build the very
// same paths and glyphs on every call. Drawn through an OffThreadRenderer, each fill's runs are
// kept too (FillStamp) and played back while the shapes, the colour, the transform and the clip
// stay as they were: the edge tables are then neither built nor cut again. One owner thread (the
// one that paints the markers).
class EdgeMarkerShapes
{
public:
    static constexpr float handleCorner = 2.0f, outlineThickness = 0.6f, boxCorner = 2.5f, labelHeight = 7.5f;

    // The shapes of the marker at this place (rebuilt only when something they follow changed).
    const EdgeMarkerShapes& update (juce::Rectangle<float> handleArea, juce::Rectangle<float> boxArea, const juce::String& text,
                                    float pixelScale)
    {
        if (valid && handleArea == handle && boxArea == box && text == label && pixelScale == scale)
            return *this;
        handle = handleArea;
        box = boxArea;
        for (auto* stamp : { &handleStamp, &outlineStamp, &boxStamp, &labelStamp })
            stamp->valid = false;
        label = text;
        scale = pixelScale;
        handleFill.clear();
        handleFill.addRoundedRectangle (handle, handleCorner);
        handleOutline.clear();
        juce::PathStrokeType (outlineThickness).createStrokedPath (handleOutline, handleFill, {}, scale);
        boxFill.clear();
        glyphs.clear();
        if (label.isNotEmpty())
        {
            boxFill.addRoundedRectangle (box, boxCorner);
            glyphs.addCurtailedLineOfText (font(), label, 0.0f, 0.0f, box.getWidth(), false);
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                  juce::Justification::centred);
        }
        valid = true;
        ++builds;
        return *this;
    }

    // Fills them in the marker's colour as the whole calls would: the handle at 242 of 255 with a
    // black outline at 89, the label's box at 61 and its text at 242.
    void draw (juce::Graphics& g, juce::Colour colour) const
    {
        // JUCE builds each path's edge table over every row of the clip: clipped to the marker's
        // surroundings, the tables span its few rows instead of the plot's. The pixels stay those of
        // the wider clip: the new sides lie clear of every shape, so they cut none of them.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (reach().expanded (margin).getSmallestIntegerContainer());
        const auto values = { handle.getX(), handle.getY(), handle.getWidth(), handle.getHeight(), box.getX(), box.getY(),
                              box.getWidth(), box.getHeight(), scale };
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (242)));
        sorbel::fillKeptWherePossible (g, handleStamp, values, [&] { g.fillPath (handleFill); });
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (89)));
        sorbel::fillKeptWherePossible (g, outlineStamp, values, [&] { g.fillPath (handleOutline); });
        if (label.isEmpty())
            return;
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (61)));
        sorbel::fillKeptWherePossible (g, boxStamp, values, [&] { g.fillPath (boxFill); });
        g.setFont (font());
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (242)));
        // drawText's own test: nothing at all when the box lies outside the clip.
        if (g.clipRegionIntersects (box.getSmallestIntegerContainer()))
            sorbel::fillKeptWherePossible (g, labelStamp, values, [&] { glyphs.draw (g); });
    }

    static juce::Font font() { return sorbel::makeUiFont (labelHeight); }

    // What the shapes can touch: the handle and, with a label, its box (the outline reaches
    // outlineThickness / 2 beyond the handle, the glyphs stay inside the box).
    juce::Rectangle<float> reach() const { return label.isNotEmpty() ? handle.getUnion (box) : handle; }
    static constexpr float margin = 2.0f;

    int getBuilds() const noexcept { return builds; }

private:
    juce::Path handleFill, handleOutline, boxFill;
    juce::GlyphArrangement glyphs;
    // The label's stamp holds for this label only: every stamp is dropped when the shapes are built.
    mutable sorbel::FillStamp handleStamp, outlineStamp, boxStamp, labelStamp;
    juce::Rectangle<float> handle, box;
    juce::String label;
    float scale = 0.0f;
    bool valid = false;
    int builds = 0;
};
} // namespace sorbel
