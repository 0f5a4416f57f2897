#pragma once

#include "ui/analyser/AnalyserSpinLock.h"
#include "ui/analyser/FrameStartDamage.h"
#include "ui/raster/FrameDamage.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace sorbel
{
/*  The hand-off of the analyser's finished frames from the thread that draws them to the paint
    that shows them: the frame on screen and its scale, what the frames handed over since the
    last repaint changed, and which hand-over the drawing thread waits to see painted.

    A hand-over swaps the drawn image with the one on screen (which the drawing thread draws into
    next) and notes only the places where the two differ, so that the message thread repaints
    those.

    Threads: the front frame, its serials and the areas to repaint are shared between the drawing
    thread (the worker, or the message thread under the analyser's render lock) and the message
    thread's paint and repaint, always under the hand-off lock, which nobody holds for longer than
    a copy or a swap. The damage finder and the awaited paint are the drawing thread's; the list
    being repainted is the message thread's.
*/
class FFTMeterFrameHandOff
{
public:
    // The frame on screen and its scale (image pixels per unit), counted as shown the first time
    // a paint takes it. Message thread (paint).
    std::pair<juce::Image, float> takeForPaint();

    // Repaints, through repaintAll() or repaintArea (component units) for each area, what the
    // frames handed over since the last call changed. Message thread.
    template <typename RepaintAll, typename RepaintArea>
    void repaintChanged (RepaintAll&& repaintAll, RepaintArea&& repaintArea)
    {
        bool whole = false;
        {
            AnalyserSpinLock::Scoped spin (lock);
            whole = pendingWholeRepaint;
            pendingWholeRepaint = false;
            damageToRepaint.swapWith (pendingDamage);
        }
        FrameDamage::simplify (damageToRepaint, FrameDamage::rectanglesPerRepaint);
        if (whole)
            repaintAll();
        else
            for (const auto& area : damageToRepaint)
                repaintArea (area);
        damageToRepaint.clear();
    }

    // The whole analyser is to be repainted (a picture other than the frame changed). Any thread.
    void markWholeRepaint();

    // Whether a frame drawn at `scale` is on screen. Drawing thread.
    bool showsFrameAt (float scale);

    // Puts `frame`, drawn at `scale`, on screen; `frame` becomes the image shown before (the one
    // drawn into next). The frame start's damage learns where the frame differs from the one it
    // replaces (keptStart invalid: the frame did not start from the kept start). Returns whether
    // anything is left to repaint. Drawing thread.
    bool handOver (juce::Image& frame, float scale, FrameStartDamage& startDamage, const juce::Image& keptStart, int startKeeps);

    // The drawing thread waits for the paint of the frame it handed over last, and asks whether
    // it still does (until that paint or a later one, or for a time limit at most). Drawing thread.
    void awaitPaint();
    bool isHandedFrameUnshown (double nowMs);

    // A copy of the frame on screen (tests and benchmarks), and the frame dropped when the worker
    // stops (no paint is awaited for it). Message thread.
    juce::Image copyFrontFrame();
    void drop();

    int getFramesShown() const noexcept { return framesShown.load(); }

private:
    AnalyserSpinLock lock;

    // Under the lock: the frame on screen, the hand-overs counted, the last one a paint showed,
    // and what the hand-overs changed since the message thread last asked (component units), or
    // the whole analyser.
    juce::Image frontFrame;
    float frontFrameScale = 2.0f;
    std::uint32_t frontFrameSerial = 0, shownFrameSerial = 0;
    juce::RectangleList<int> pendingDamage;
    bool pendingWholeRepaint = true;
    std::atomic<int> framesShown { 0 };

    // The drawing thread's: the finder of what a hand-over changed, and the hand-over whose paint
    // it waits for, since when.
    FrameDamage frameDamage;
    std::uint32_t awaitedFrameSerial = 0;
    bool awaitingPaint = false;
    double awaitingPaintSinceMs = 0.0;

    // The message thread's list that it repaints from.
    juce::RectangleList<int> damageToRepaint;
};
} // namespace sorbel
