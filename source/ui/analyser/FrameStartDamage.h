#pragma once

#include "ui/raster/DrawnRows.h"
#include "ui/raster/FrameDamage.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace sorbel
{
// Where the worker's two frame images differ from the kept frame start (FrameBase's pixels), so
// that a frame drawn into the image of the frame before last puts back only what that frame drew
// over, and a hand-over compares the new frame with the one on screen only where either drew: the
// traces, the overlays and the readouts cover about a third of it, the rest is still the start.
//
// Each frame records what its layers drew on the start (DrawnRows: per strip of
// FrameDamage::stripWidth pixel columns, the rows they drew), as they draw; a step that cannot
// say counts as having drawn everything, and a frame whose record is everything is not known.
// What is not known (a new image, a start kept anew, a frame not started from the start) is
// copied and compared whole.
//
// Images double-buffered: the image drawn into is the one that showed the frame before last. The
// start changing inside an area (the de-esser's columns kept again) widens both frames' rows by
// it. One owner thread (the one that draws the frames, under its render lock).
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
    // drew on its start, or all of it.
    //
    // With holdRows (and `except` empty), where that frame left the start under its fills alone
    // the rows are held instead: the fills of the frame drawn now make the same of them when
    // their key is the same, so those the new fills cover whole need neither the copy nor the
    // fills' blending. holdFills() then settles them before anything is drawn into the frame.
    void restore (const juce::Image& start, int startKeeps, juce::Image& frame, juce::Rectangle<int> except = {},
                  bool holdRows = false);

    // Settles the rows restore() held: `now`, the record of the frame being drawn once its fills'
    // curves are in it and nothing else, and fillRowEnd, the row from which its fills cover rows
    // in part or not at all. Per strip, the rows that both that record and the held ones keep as
    // the same fills alone make them, down to fillRowEnd, stay as they are, and the fills must
    // leave them so; the rest is copied from the start now. Returns per strip the first row to
    // leave (INT_MAX where none), or nullptr when nothing is left (now nullptr: all copied).
    const int* holdFills (juce::Image& frame, const DrawnRows* now, int fillRowEnd);
    // Copies whatever restore() holds still (before anything else draws into the frame).
    void releaseHeld (juce::Image& frame) { holdFills (frame, nullptr, 0); }
    // The start was drawn into the frame anew: nothing restore() held is wanted.
    void dropHeld() noexcept;

    // The start is in the frame being drawn (width x height image pixels): what its layers draw
    // from here on goes into the record returned (through DrawnRows::Step).
    DrawnRows& beginLayers (int width, int height);
    DrawnRows& layers() noexcept { return drawing; }

    // At a hand-over, before handOver(): the rows outside which `frame`, just drawn over `start`,
    // equals `shown`, the frame on screen; nullptr when that is not known (compare them whole).
    // `start` invalid: the frame did not start from the kept start.
    const DrawnRows* rowsToCompare (const juce::Image& start, int startKeeps, const juce::Image& shown, const juce::Image& frame);

    // At a hand-over: `frame`, just drawn, goes on screen in place of the frame shown, whose
    // image is the one drawn into next. `start` invalid: the frame did not start from the kept
    // start (or none is kept), so nothing is known of it.
    void handOver (const juce::Image& start, int startKeeps, const juce::Image& frame);

    // The last hand-over's rows (for tests and benchmarks): per strip [first, end), and the
    // share of the frame's pixels they cover (1 when not known).
    const std::vector<int>& frontFirstRows() const noexcept { return front.rows.firstRows(); }
    const std::vector<int>& frontEndRows() const noexcept { return front.rows.endRows(); }
    bool isFrontKnown() const noexcept { return front.valid; }
    double frontShare() const noexcept { return front.valid ? front.rows.share() : 1.0; }
    // Restores that copied everything.
    int getWholeRestores() const noexcept { return wholeRestores; }
    // Rows times strips left as held, neither copied nor filled again, so far.
    long long getRowsLeftHeld() const noexcept { return rowsLeftHeld; }

private:
    struct Record
    {
        const void* pixels = nullptr;
        int width = 0, height = 0, keeps = -1;
        juce::Image::PixelFormat format = juce::Image::UnknownFormat;
        bool valid = false;
        DrawnRows rows;
    };
    static bool describes (const Record& r, const juce::Image& image, int keeps) noexcept;

    Record front, back;
    DrawnRows drawing, compared;
    std::vector<int> marks;                 // restore's band edges
    std::vector<std::pair<int, int>> runs;  // a band's runs of columns [first, end)
    int wholeRestores = 0;
    // The rows restore() left out, per strip [heldFirst, heldEnd), the start to copy them from and
    // the fills' key of the frame that left them; what holdFills() leaves per strip.
    std::vector<int> heldFirst, heldEnd, leftFrom;
    std::vector<int> upperEnd, lowerFirst; // restore's rows copied per strip: [first, upperEnd) and [lowerFirst, end)
    juce::Image heldStart;
    std::uint64_t heldKey = 0;
    bool holding = false;
    long long rowsLeftHeld = 0;
};
} // namespace sorbel
