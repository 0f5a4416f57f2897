#pragma once

#include "ui/raster/FrameDamage.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace sorbel
{
// Where the worker's two frame images differ from the kept frame start (FrameBase's pixels), so
// that a frame drawn into the image of the frame before last puts back only what that frame drew
// over: the traces, the overlays and the readouts cover about half of it, the rest is still the
// start. Per strip of FrameDamage::stripWidth pixel columns, the rows from the first to the last
// that differ from the start.
//
// A frame's rows are found at its hand-over without reading it all: where it equals the frame
// it replaces on screen (what FrameDamage found) and that frame equals the start, it equals the
// start too. So the rows of the frame before and the rows that changed bound them; from that
// bound's ends inward the frame is compared with the start to where it first differs. What is not
// known (a new image, a start kept anew, frames not compared) is copied whole, and a frame after
// one not known is compared from its top and bottom.
//
// Images double-buffered: the image drawn into is the one that showed the frame before last. The
// start changing inside an area (the de-esser's columns kept again) widens both frames' rows by
// it; the frame drawn then keeps that bound in those columns instead of comparing them. One owner
// thread (the one that draws the frames, under its render lock).
class FrameStartDamage
{
public:
    // Nothing is known of the image drawn into next (it is new, or it was drawn into without a
    // hand-over).
    void forgetDrawingImage() noexcept { back.valid = false; }
    void forgetAll() noexcept { front.valid = back.valid = false; }

    // The start (whose keeps are `startKeeps`) changed inside area (image pixels).
    void startChangedIn (juce::Rectangle<int> area, int startKeeps);

    // Makes `frame` the start (`start`, kept `startKeeps` times) but inside `except` (image
    // pixels), which the caller draws anew: only the rows the frame last drawn into this image
    // left different, or all of it.
    void restore (const juce::Image& start, int startKeeps, juce::Image& frame, juce::Rectangle<int> except = {});

    // At a hand-over: `frame`, just drawn, goes on screen in place of `shown`, whose image is the
    // one drawn into next. `compared`: the finder that has just compared shown with frame, or
    // nullptr. `start` invalid: no start is kept.
    void handOver (const juce::Image& start, int startKeeps, const juce::Image& shown, const juce::Image& frame,
                   const FrameDamage* compared);

    // The last hand-over's rows (for tests and benchmarks): per strip [first, end), and the
    // share of the frame's pixels they cover (1 when not known).
    const std::vector<int>& frontFirstRows() const noexcept { return front.first; }
    const std::vector<int>& frontEndRows() const noexcept { return front.end; }
    double frontShare() const noexcept;
    // Restores that copied everything.
    int getWholeRestores() const noexcept { return wholeRestores; }

private:
    struct Record
    {
        const void* pixels = nullptr;
        int width = 0, height = 0, keeps = -1;
        juce::Image::PixelFormat format = juce::Image::UnknownFormat;
        bool valid = false;
        std::vector<int> first, end;
    };
    static bool describes (const Record& r, const juce::Image& image, int keeps) noexcept;

    Record front, back;
    juce::Rectangle<int> changedArea; // where the start changed since the last hand-over
    std::vector<int> marks;                 // restore's band edges
    std::vector<std::pair<int, int>> runs;  // a band's runs of columns [first, end)
    int wholeRestores = 0;
};
} // namespace sorbel
