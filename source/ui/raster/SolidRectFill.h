#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace sorbel
{
// Rectangles filled in a colour straight into an image's pixels (RGB or ARGB), pixel for pixel as
// a JUCE software context drawing into that image fills a Rectangle<float> (Graphics::fillRect in
// a colour) through a scale or a whole-pixel move and a clip of one rectangle: the same fixed-point
// edges, edge and corner levels and the renderer's own pixel arithmetic, with the whole runs
// blended sixteen pixels at a time instead of one. One owner thread per object.
class SolidRectFill
{
public:
    // Rows drawn once for all the rows alike: the fills are held back until share(), then each
    // group of rows that held the same pixels before them (over the clip's columns) and that they
    // cover alike (the same runs and pixels at the same levels in the same colours, in the same
    // order) is drawn in its first row and copied to the others. The pixels are those of the fills
    // drawn one by one. Kept by the owner from frame to frame (it grows to the clip's height once);
    // one thread at a time.
    class SharedRows
    {
    public:
        // For each row of the clip (from its top): the first row of the clip whose pixels over the
        // clip's columns are the same as its own (the row itself when none before it is).
        std::vector<int> like;

    private:
        friend class SolidRectFill;
        struct Held
        {
            juce::Rectangle<float> area; // image pixels
            juce::PixelARGB colour;
        };
        // One step of the renderer's walk on a row: a run (level >= 0) or a single pixel (level < 0).
        struct Step
        {
            int x, width, level;
            juce::uint32 colour;
            bool operator== (const Step& o) const noexcept { return x == o.x && width == o.width && level == o.level && colour == o.colour; }
        };
        // A step taken on every row of [from, to) (rows counted from the clip's top).
        struct Event
        {
            int from, to;
            Step step;
        };
        std::vector<Held> held;
        std::vector<Event> events;
        std::vector<Step> steps;
        std::vector<int> cuts, segmentOf, firstStep, source, groups, drawnRows;
        std::vector<std::uint64_t> segmentKeys;
        // What the groups were found for: they follow from the clip, the rows alike, the fills'
        // areas and which fills share a colour, not from the colours themselves.
        std::vector<juce::Rectangle<float>> groupedAreas;
        std::vector<int> colourOf, groupedColourOf, groupedLike;
        juce::Rectangle<int> groupedClip;
        bool grouped = false;
    };

    // `clip`: the context's clip (image pixels); `transform`: what was added to the fresh context
    // (design pixels to image pixels). With `shared`, fills wait for share() (its `like` sized to
    // the clip's height, after the clip is kept inside the image).
    SolidRectFill (juce::Image::BitmapData& dest, juce::Rectangle<int> clip, const juce::AffineTransform& transform,
                   SharedRows* shared = nullptr);

    // Fills `area` (design pixels) in `colour`. False, with nothing drawn, for what it does not
    // take (a transform that rotates or mirrors, an area of negative size or too far out, an image
    // of another format): the caller fills that through the context (what was held back is drawn
    // first and the later fills go straight in, so the order holds).
    bool fill (juce::Rectangle<float> area, juce::Colour colour) const;

    // Draws what was held back (nothing without SharedRows).
    void share() const;

    // The clip as it is used (within the image).
    juce::Rectangle<int> getClip() const noexcept { return clip; }

private:
    bool refuse() const;
    // Finds the groups of rows for what is held (drawnRows, and source for every row).
    void groupRows (SharedRows&) const;

    juce::Image::BitmapData& dest;
    juce::Rectangle<int> clip;
    juce::AffineTransform transform;
    juce::Point<int> offset;
    SharedRows* shared = nullptr;
    mutable bool holding = true;
    bool onlyTranslated = true, usable = true;
};
} // namespace sorbel
