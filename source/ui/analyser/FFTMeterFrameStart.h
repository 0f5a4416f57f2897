#pragma once

#include "ui/analyser/FrameStartDamage.h"
#include "ui/raster/OverlayLayer.h"
#include "ui/raster/SolidRectFill.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

namespace sorbel
{
/*  The start of the analyser worker's frames (the backdrop and the overlays drawn on it before the
    traces), kept whole so that a frame whose inputs for it are unchanged starts as a copy, and one
    where only the de-esser's glow changed draws again just the columns the glow lies in.

    The analyser draws; this part decides how each frame starts, keeps the start and where the
    frame images differ from it, and holds what the glow's columns are drawn from (the de-esser's
    reductions read once for the frame, the backdrop's rows that repeat).

    Threads: everything belongs to the thread that draws the worker's frames (the analyser's render
    lock); the counters are atomics that tests read on the message thread.
*/
class FFTMeterFrameStart
{
public:
    // How this frame starts: drawn (not kept: a reduced scale), copied from the kept start, drawn
    // and then kept, or copied with the de-esser's columns drawn again (only its glow changed).
    enum class Mode
    {
        drawn,
        copied,
        keptAnew,
        glowRedrawn
    };

    // A frame begins with the de-esser's reductions (dB) its units glow with. Drawing thread.
    void beginFrame (float reduction1Db, float reduction2Db) noexcept;
    float deEsserDb (int unit) const noexcept { return deEsserReductionDb[unit]; }

    // For a frame at full scale: what the start shows (filled by the caller after clearing), then
    // the choice between copying, keeping anew and drawing the glow's columns again.
    InputList& clearedBaseInputs() noexcept;
    InputList& clearedGlowInputs() noexcept;
    void choose (const juce::Image& frame) noexcept;

    Mode getMode() const noexcept { return mode; }
    void setMode (Mode m) noexcept { mode = m; }
    // Whether the overlays under the traces are in the frame already (it started as a copy).
    bool startIsCopied() const noexcept { return mode == Mode::copied || mode == Mode::glowRedrawn; }
    // Whether the kept start's backdrop is the backdrop's composite (so that its columns can be
    // taken from there again).
    bool keptFromComposite() const noexcept { return keptStartFromComposite; }

    // Makes `frame` the kept start but inside `except` (image pixels), which the caller draws anew.
    // holdFills: the rows the image's last frame left under its fills alone may be held for the
    // traces to settle (FrameStartDamage::restore).
    void copyKeptStart (juce::Image& frame, juce::Rectangle<int> except = {}, bool holdFills = false);
    // The frame's backdrop came from the backdrop's composite (or was drawn).
    void setStartFromComposite (bool fromComposite) noexcept { startFromComposite = fromComposite; }
    // The start is in the frame: what the image showed before is gone, and what the frame draws
    // from here on goes into getDamage().layers().
    void startDrawn (const juce::Image& frame);
    // Keeps the frame as the start when this frame keeps it anew (after the overlays under the traces).
    void keepIfAnew (const juce::Image& frame);

    // The rows of the glow's columns that the backdrop fills alike (learnt from the composite
    // copied there), and the columns kept as drawn again.
    SolidRectFill::SharedRows& learnGlowRows (const juce::Image::BitmapData& pixels, juce::Rectangle<int> area, std::uint64_t composite);
    void keepGlowColumns (const juce::Image& frame, juce::Rectangle<int> area);

    // The kept start for the hand-over's damage (invalid when this frame did not start from it),
    // its keeps, and where the frame images differ from it.
    juce::Image startForHandOver() const;
    int getKeeps() const noexcept { return base.getKeeps(); }
    FrameStartDamage& getDamage() noexcept { return damage; }
    const FrameStartDamage& getDamage() const noexcept { return damage; }

    // The next frame draws its start anew.
    void forget() noexcept { base.invalidate(); }

    int getRebuilds() const noexcept { return rebuilds.load(); }       // the start kept anew
    int getGlowRedraws() const noexcept { return glowRedraws.load(); } // only the glow's columns drawn anew

private:
    FrameBase base;
    FrameStartDamage damage;
    Mode mode = Mode::drawn;
    bool fromStart = false;
    int seenAreaKeeps = 0;
    InputList baseInputs, glowInputs;
    bool keptStartFromComposite = false, startFromComposite = false;
    float deEsserReductionDb[2] {};

    SolidRectFill::SharedRows glowRows;
    juce::Rectangle<int> glowRowsArea;
    std::uint64_t glowRowsComposite = 0;
    juce::Image::PixelFormat glowRowsFormat = juce::Image::UnknownFormat;

    std::atomic<int> rebuilds { 0 }, glowRedraws { 0 };
};
} // namespace sorbel
