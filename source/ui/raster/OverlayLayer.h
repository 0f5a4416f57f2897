#pragma once

#include "ui/raster/DrawnRows.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace sorbel
{
// The values a drawing depends on, kept as they were read (bit patterns), so that "the same as
// last time" is an exact comparison and not a hash that two different sets of values could share.
// One owner thread; the list keeps its capacity, so filling it again allocates nothing.
class InputList
{
public:
    void clear() noexcept { words.clear(); }
    InputList& add (float v);
    InputList& add (double v);
    InputList& add (std::uint64_t v);
    InputList& add (int v) { return add (static_cast<std::uint64_t> (static_cast<std::int64_t> (v))); }
    InputList& add (bool v) { return add (static_cast<std::uint64_t> (v ? 1 : 0)); }
    InputList& add (juce::Colour c) { return add (static_cast<std::uint64_t> (c.getARGB())); }

    bool operator== (const InputList& o) const noexcept { return words == o.words; }
    bool operator!= (const InputList& o) const noexcept { return words != o.words; }
    void swapWith (InputList& o) noexcept { words.swap (o.words); }

private:
    std::vector<std::uint32_t> words;
};

// A picture of overlays that stays put while the spectrum under it moves: drawn once into an
// image with alpha the size of the frame (premultiplied, over transparent), then laid over each
// frame as drawing it there would lay it (source over: a picture of shapes laid over a frame
// gives the frame with the shapes drawn on it, up to the renderer's rounding of one level per
// overlapping shape). Only the picture's covered runs are kept and blended, so laying it over a
// frame costs what it covers. One owner thread (the one that paints the analyser's frames).
class OverlayLayer
{
public:
    // Whether the picture was drawn from these inputs at this size.
    bool holds (const InputList& inputs, int width, int height) const noexcept
    {
        return valid && inputs == key && width == image.getWidth() && height == image.getHeight();
    }

    // A cleared image of the size to draw the picture into (reused while the size stays).
    juce::Image& begin (int width, int height);
    // Keeps what was drawn into the image under these inputs (the list is taken over).
    void finish (InputList& inputs);
    void invalidate() noexcept { valid = false; }

    // Blends the picture into a frame of the size it was drawn for (RGB or ARGB); drawn: the
    // pixels it covers go there too.
    void composite (juce::Image& frame, DrawnRows* drawn = nullptr) const;

    int getCoveredPixels() const noexcept { return static_cast<int> (pixels.size()); }

    // A block of covered pixels: `count` along each of `rows` rows from (x, y); their picture
    // pixels row by row from pixels[first] on.
    struct Run
    {
        int x, y, count, rows, first;
    };

private:
    juce::Image image;
    std::vector<Run> runs;
    std::vector<juce::PixelARGB> pixels;
    // The covered pixels laid out as the bytes of a frame of each format (RGB: 3 a pixel, ARGB: 4),
    // in the runs' order, with each byte's picture alpha beside it: a row of a run is then blended
    // byte by byte, many bytes a step, with no pixel taken apart.
    std::vector<juce::uint8> rgbBytes, rgbAlphas, argbBytes, argbAlphas;
    std::vector<int> openBlock; // per column, the block last extended by a run starting there
    InputList key;
    bool valid = false;
};
// The start of a frame kept whole: the backdrop with the overlays drawn on it before the traces,
// as a copy of the frame's own pixels at that point. A frame with the same inputs starts as a copy
// of it, pixel for pixel what drawing it again gives. A part of it that changes more often than
// the rest (and only within columns the still inputs fix) has inputs of its own: a frame whose
// still inputs match starts as the copy and draws just that part's area again, which is then kept
// in turn. One owner thread.
class FrameBase
{
public:
    bool holds (const InputList& inputs, const juce::Image& frame) const noexcept
    {
        return valid && inputs == key && frame.getFormat() == image.getFormat() && frame.getBounds() == image.getBounds();
    }
    // Whether the kept pixels show the changing part as drawn from these inputs.
    bool showsPart (const InputList& partInputs) const noexcept { return valid && partInputs == partKey; }
    // Keeps the frame's pixels under these inputs (both lists are taken over).
    void keep (const juce::Image& frame, InputList& inputs, InputList& partInputs);
    // Keeps the frame's pixels inside area (image pixels), where the changing part was drawn
    // again from these inputs (the list is taken over); the rest stays as kept.
    void keepArea (const juce::Image& frame, juce::Rectangle<int> area, InputList& partInputs);
    // Copies the kept pixels into a frame that holds() said matches.
    void copyInto (juce::Image& frame) const;
    // The same but for the pixels inside `except` (image pixels), which the caller draws anew.
    void copyInto (juce::Image& frame, juce::Rectangle<int> except) const;
    void invalidate() noexcept { valid = false; }
    int getKeeps() const noexcept { return keeps; }
    int getAreaKeeps() const noexcept { return areaKeeps; }
    // The kept pixels (valid or not), and the area of the last keepArea.
    const juce::Image& getKeptImage() const noexcept { return image; }
    bool isValid() const noexcept { return valid; }
    juce::Rectangle<int> getLastKeptArea() const noexcept { return lastArea; }

private:
    juce::Image image;
    juce::Rectangle<int> lastArea;
    InputList key, partKey;
    bool valid = false;
    int keeps = 0, areaKeeps = 0;
};

// A small drawing at a fixed place of a frame (text laid over whatever lies there) whose pixels
// follow from its inputs and from the pixels under it alone. Kept as the area's pixels before
// and after one drawing: a later frame whose area holds, under the same inputs, the pixels it was
// drawn over takes the pixels after as they are, pixel for pixel what drawing again gives. One
// owner thread.
class KeptStamp
{
public:
    // Whether the frame's area held the pixels the kept drawing was made over, under these
    // inputs and at this size: the kept result is then copied in and true returned. Otherwise
    // the area's pixels are kept as the ones the caller now draws over, and false returned.
    bool apply (juce::Image& frame, juce::Rectangle<int> area, const InputList& inputs);
    // Keeps the frame's area as drawn (after a false apply() on the same frame and area).
    void keep (const juce::Image& frame, InputList& inputs);
    void invalidate() noexcept { valid = false; }
    int getReuses() const noexcept { return reuses; }

private:
    juce::Rectangle<int> place;
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;
    int frameWidth = 0, frameHeight = 0;
    std::vector<juce::uint8> before, after;
    InputList key;
    bool valid = false;
    int reuses = 0;
};
} // namespace sorbel
